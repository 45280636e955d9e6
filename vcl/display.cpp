// The display over the X server: screen modes through RandR (its screen-size interface, which also
// resizes the root window), the taskbar entry through the window manager's _NET_WM_STATE, and the
// input method through Qt. Only a program on Qt's X11 platform touches the X server; on any other
// platform (offscreen tests) the real display lists no mode and changes nothing.
#include "vcl/display.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QObject>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "vcl/application.h"
#include "vcl/controls.h"
#include "vcl/keyboard_focus.h"

// X11 comes last: its macros (None, Bool, Status, Success) clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace vcl {

namespace {

bool OnX11() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
         QGuiApplication::platformName() == QLatin1String("xcb");
}

// A connection of our own to the X server Qt shows the windows on; opened on first use.
::Display* Connection() {
  static ::Display* display = nullptr;
  static bool tried = false;
  if (!tried && OnX11()) {
    tried = true;
    const char* name = std::getenv("DISPLAY");
    if (name && *name) display = XOpenDisplay(nullptr);
  }
  return display;
}

// Catches the X errors of the requests made while it lives, so that a refused request is an answer
// and never ends the program.
int last_x_error = 0;
int RecordXError(::Display*, XErrorEvent* e) {
  last_x_error = e->error_code;
  return 0;
}

class XErrorTrap {
 public:
  explicit XErrorTrap(::Display* d) : d_(d) {
    XSync(d_, False);
    last_x_error = 0;
    previous_ = XSetErrorHandler(RecordXError);
  }
  ~XErrorTrap() {
    XSync(d_, False);
    XSetErrorHandler(previous_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  bool Failed() {
    XSync(d_, False);
    return last_x_error != 0;
  }

 private:
  ::Display* d_;
  int (*previous_)(::Display*, XErrorEvent*);
};

bool HasRandR(::Display* d) {
  int event_base = 0, error_base = 0;
  return XRRQueryExtension(d, &event_base, &error_base) != 0;
}

bool Turned(Rotation r) {
  return (r & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

// The screen's sizes with their rates, as RandR's screen configuration lists them.
class X11DisplaySettings : public DisplaySettings {
 public:
  std::vector<DisplayMode> Modes() override {
    std::vector<DisplayMode> out;
    ::Display* d = Connection();
    if (!d || !HasRandR(d)) return out;
    XErrorTrap trap(d);
    XRRScreenConfiguration* config = XRRGetScreenInfo(d, DefaultRootWindow(d));
    if (!config) return out;
    Rotation rotation = 0;
    XRRConfigCurrentConfiguration(config, &rotation);
    int n = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &n);
    for (int i = 0; i < n; ++i) {
      int w = sizes[i].width, h = sizes[i].height;
      if (Turned(rotation)) std::swap(w, h);
      int rate_count = 0;
      const short* rates = XRRConfigRates(config, i, &rate_count);
      if (rate_count == 0) out.push_back({w, h, 0, i});
      for (int j = 0; j < rate_count; ++j) out.push_back({w, h, rates[j], i});
    }
    XRRFreeScreenConfigInfo(config);
    return out;
  }

  bool Change(const DisplayMode& mode) override {
    ::Display* d = Connection();
    if (!d || !HasRandR(d)) return false;
    XErrorTrap trap(d);
    const Window root = DefaultRootWindow(d);
    XRRScreenConfiguration* config = XRRGetScreenInfo(d, root);
    if (!config) return false;
    Rotation rotation = 0;
    XRRConfigCurrentConfiguration(config, &rotation);
    int n = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &n);
    auto fits = [&](int i) {
      int w = sizes[i].width, h = sizes[i].height;
      if (Turned(rotation)) std::swap(w, h);
      return w == mode.width && h == mode.height;
    };
    // The size by its number; should the list have changed since, by its width and height.
    int index = mode.size >= 0 && mode.size < n && fits(mode.size) ? mode.size : -1;
    for (int i = 0; index < 0 && i < n; ++i) {
      if (fits(i)) index = i;
    }
    Status status = RRSetConfigFailed;
    if (index >= 0) {
      int rate_count = 0;
      const short* rates = XRRConfigRates(config, index, &rate_count);
      const bool rate_listed =
          mode.rate > 0 && std::find(rates, rates + rate_count, mode.rate) != rates + rate_count;
      status = rate_listed ? XRRSetScreenConfigAndRate(d, config, root, index, rotation,
                                                       static_cast<short>(mode.rate), CurrentTime)
                           : XRRSetScreenConfig(d, config, root, index, rotation, CurrentTime);
    }
    XRRFreeScreenConfigInfo(config);
    return index >= 0 && status == RRSetConfigSuccess && !trap.Failed();
  }

  std::optional<DisplayMode> Current() override {
    ::Display* d = Connection();
    if (!d || !HasRandR(d)) return std::nullopt;
    XErrorTrap trap(d);
    XRRScreenConfiguration* config = XRRGetScreenInfo(d, DefaultRootWindow(d));
    if (!config) return std::nullopt;
    Rotation rotation = 0;
    const int index = XRRConfigCurrentConfiguration(config, &rotation);
    int n = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &n);
    std::optional<DisplayMode> out;
    if (index >= 0 && index < n) {
      int w = sizes[index].width, h = sizes[index].height;
      if (Turned(rotation)) std::swap(w, h);
      out = DisplayMode{w, h, XRRConfigCurrentRate(config), index};
    }
    XRRFreeScreenConfigInfo(config);
    return out;
  }
};

DisplaySettings* installed_settings = nullptr;

// The screen's size as the X server has it now (the root window's), else Qt's primary screen's.
class RealScreenSize : public ScreenSize {
 public:
  int Width() override { return Read().first; }
  int Height() override { return Read().second; }

 private:
  static std::pair<int, int> Read() {
    if (::Display* d = Connection()) {
      Window root = 0;
      int x = 0, y = 0;
      unsigned w = 0, h = 0, border = 0, depth = 0;
      if (XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &border, &depth) != 0 && w > 0 &&
          h > 0)
        return {static_cast<int>(w), static_cast<int>(h)};
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        if (g.width() > 0 && g.height() > 0) return {g.width(), g.height()};
      }
    }
    return {1024, 768};
  }
};

ScreenSize* installed_screen_size = nullptr;

// ---- the keyboard focus ----

// The X server's input focus (or, with the focus following the pointer, the window under the
// pointer), looked for among the program's own windows and their ancestors.
class X11KeyboardFocus : public KeyboardFocus {
 public:
  bool ProgramHasKeyboard() override {
    if (!OnX11()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!looked_ || now - last_look_ > kKeep) {
      answer_ = Look();
      looked_ = true;
      last_look_ = now;
    }
    return answer_;
  }

 private:
  static constexpr std::chrono::milliseconds kKeep{50};
  static constexpr std::size_t kMostVerdicts = 16;

  // One or two questions to the server: which window has the keyboard, and (where the keyboard
  // follows the pointer) which top-level window lies under the pointer. Whether that window is one
  // of ours or holds one is remembered, as long as our windows stay the same.
  bool Look() {
    ::Display* d = Connection();
    if (!d) return true;
    std::vector<Window> ours;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->internalWinId() != 0) ours.push_back(static_cast<Window>(w->internalWinId()));
    }
    if (ours.empty()) return false;
    if (ours != ours_) {
      ours_ = ours;
      verdicts_.clear();
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == 0) return false;  // None: no window has the keyboard
    Window key = focus;
    if (focus == PointerRoot) {
      Window root = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask) || child == 0)
        return false;  // the pointer is on the bare root window, which is nobody's
      key = child;
    }
    if (std::find(ours.begin(), ours.end(), key) != ours.end()) return true;
    for (const auto& [window, verdict] : verdicts_)
      if (window == key) return verdict;
    const bool verdict = HoldsOurs(d, focus, ours);
    if (verdicts_.size() >= kMostVerdicts) verdicts_.clear();
    verdicts_.emplace_back(key, verdict);
    return verdict;
  }

  // Whether the window with the keyboard (the deepest one under the pointer, for PointerRoot) is
  // one of ours or lies inside one.
  static bool HoldsOurs(::Display* d, Window focus, const std::vector<Window>& ours) {
    XErrorTrap trap(d);
    Window start = focus;
    if (focus == PointerRoot) {
      start = DefaultRootWindow(d);
      for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d, start, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == 0) break;
        start = child;
      }
    }
    for (Window w = start; w != 0;) {
      if (std::find(ours.begin(), ours.end(), w) != ours.end()) return true;
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (w == root) break;
      w = parent;
    }
    return false;
  }

  bool looked_ = false;
  bool answer_ = true;
  std::chrono::steady_clock::time_point last_look_;
  std::vector<Window> ours_;
  std::vector<std::pair<Window, bool>> verdicts_;
};

KeyboardFocus* installed_focus = nullptr;

// ---- the taskbar entry ----

bool taskbar_hidden = false;

Atom AtomOf(::Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

bool WindowManagerRunning(::Display* d) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(d, DefaultRootWindow(d), AtomOf(d, "_NET_SUPPORTING_WM_CHECK"), 0, 1,
                                     False, XA_WINDOW, &type, &format, &count, &after, &data);
  const bool running = got == 0 && type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return running;
}

// Adds the skip-taskbar state to a window. A mapped window under a window manager asks it (the
// manager owns the state of mapped windows); otherwise the window's own property gets the state,
// which the manager reads when the window is mapped (Qt keeps states it did not set).
void SkipTaskbar(WId id, bool mapped) {
  ::Display* d = Connection();
  if (!d || id == 0) return;
  XErrorTrap trap(d);
  const auto window = static_cast<Window>(id);
  const Atom state = AtomOf(d, "_NET_WM_STATE");
  const Atom skip = AtomOf(d, "_NET_WM_STATE_SKIP_TASKBAR");
  if (mapped && WindowManagerRunning(d)) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(skip);
    e.xclient.data.l[2] = 0;
    e.xclient.data.l[3] = 1;  // asked by an application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    return;
  }
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool present = false;
  if (XGetWindowProperty(d, window, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          0 &&
      type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    present = std::find(atoms, atoms + count, skip) != atoms + count;
  }
  if (data) XFree(data);
  if (!present) {
    XChangeProperty(d, window, state, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(&skip), 1);
  }
}

// Marks each window of the program as it is about to be shown (before Qt maps it): a window
// manager drops the state of a window that was hidden.
class TaskbarFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow()) SkipTaskbar(w->winId(), false);
    }
    return false;
  }
};

}  // namespace

DisplaySettings& CurrentDisplaySettings() {
  static X11DisplaySettings real;
  return installed_settings ? *installed_settings : real;
}

void SetDisplaySettings(DisplaySettings* settings) {
  installed_settings = settings;
}

ScreenSize& CurrentScreenSize() {
  static RealScreenSize real;
  return installed_screen_size ? *installed_screen_size : real;
}

void SetScreenSize(ScreenSize* size) {
  installed_screen_size = size;
}

KeyboardFocus& CurrentKeyboardFocus() {
  static X11KeyboardFocus real;
  return installed_focus ? *installed_focus : real;
}

void SetKeyboardFocus(KeyboardFocus* focus) {
  installed_focus = focus;
}

TScreen::Side::operator int() const {
  ScreenSize& size = CurrentScreenSize();
  return width_ ? size.Width() : size.Height();
}

// ---------------------------------------------------------------------------------------------

FakeDisplaySettings::FakeDisplaySettings(std::vector<DisplayMode> modes_, int current_)
    : modes(std::move(modes_)), current(current_) {}

std::vector<DisplayMode> FakeDisplaySettings::Modes() {
  ++enumerations;
  return modes;
}

bool FakeDisplaySettings::Change(const DisplayMode& mode) {
  changes.push_back(mode);
  if (refuse) return false;
  const auto at = std::find(modes.begin(), modes.end(), mode);
  if (at == modes.end()) return false;
  current = static_cast<int>(at - modes.begin());
  if (screen != nullptr) {
    screen->width = mode.width;
    screen->height = mode.height;
  }
  return true;
}

std::optional<DisplayMode> FakeDisplaySettings::Current() {
  if (current < 0 || current >= static_cast<int>(modes.size())) return std::nullopt;
  return modes[static_cast<std::size_t>(current)];
}

// ---------------------------------------------------------------------------------------------

void HideTaskbarEntry() {
  taskbar_hidden = true;
  if (!Connection()) return;
  static TaskbarFilter* filter = nullptr;
  if (!filter) {
    filter = new TaskbarFilter;
    QCoreApplication::instance()->installEventFilter(filter);
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) {
      SkipTaskbar(w->winId(), true);
    } else if (w->internalWinId() != 0) {
      SkipTaskbar(w->internalWinId(), false);
    }
  }
}

bool TaskbarEntryHidden() {
  return taskbar_hidden;
}

void SetInputMethodEnabled(TForm& form, bool enabled) {
  QWidget* w = form.widget();
  if (!w) return;
  w->setAttribute(Qt::WA_InputMethodEnabled, enabled);
  if (w->hasFocus() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

bool InputMethodEnabled(const TForm& form) {
  const QWidget* w = form.widget();
  return w && w->testAttribute(Qt::WA_InputMethodEnabled);
}

}  // namespace vcl
