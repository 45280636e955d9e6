// Forms and controls over Qt widgets.
#include "vcl/controls.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <algorithm>

#include "vcl/application.h"
#include "vcl/qt_widgets_p.h"
#include "vcl/sjis.h"

namespace vcl {

namespace {

// Surface pixels are treated as 24 bits of colour with a top byte that does not count. OR-ing this
// in gives the full alpha that Qt expects of an opaque pixel.
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kColourBits = 0x00FFFFFFu;

QColor QColorOf(TColor c) {
  return QColor::fromRgb(kOpaque | ColorToPixel(c));
}

QRect ToQRect(const TRect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

TRect FromQRect(const QRect& r) {
  // Built from position and size on purpose: TRect's Right and Bottom are exclusive, while QRect's
  // right() and bottom() are one less than left plus width and top plus height.
  return Bounds(r.x(), r.y(), r.width(), r.height());
}

TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  // Rectangles that do not meet collapse to zero size instead of turning inside out: 0..10 against
  // 20..30 gives Left 20 and Right 10, and Right is then raised to 20.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

bool IsEmpty(const TRect& r) {
  return r.Width() <= 0 || r.Height() <= 0;
}

// Runs a handler as the message loop does: an exception is shown in the framework's box.
template <class F>
void Guarded(F&& f) {
  // Handlers run inside Qt's event dispatch, which does not support exceptions passing through it.
  // A throw ends f at that point, and the caller of Guarded carries on normally.
  try {
    f();
  } catch (...) {
    Application->HandleException();
  }
}

QWidget* ParentWidget(TWinControl* parent) {
  return parent ? parent->widget() : nullptr;
}

// Scratch bitmaps for the looks. Painting is never re-entered, so two are enough for everything.
TBitmap& Scratch(int i) {
  // The bitmaps are shared, so a reference is good only until the next user of the same slot. Slot
  // 0 holds the look being painted; slot 1 serves the white copy of a transparent label and the
  // measuring of text.
  static TBitmap bitmaps[2];
  return bitmaps[i];
}

// Sizes a look bitmap and puts its canvas in a known state.
TCanvas& PrepareLook(TBitmap& look, int w, int h) {
  look.SetSize(std::max(w, 0), std::max(h, 0));
  TCanvas& c = *look.Canvas();
  c.CopyMode = SRCCOPY;
  // The canvas still carries whatever the previous control left in it, so everything a look relies
  // on is set again here. The font is not: each look assigns its own before it writes text.
  c.Brush.Bitmap = nullptr;
  c.Brush.Color = clWhite;
  c.Pen.Color = clBlack;
  c.Pen.Width = 1;
  c.Pen.Mode = TPenMode::pmCopy;
  c.SetTextTransparent(false);
  return c;
}

void Fill(TCanvas& c, const TRect& r, TColor color) {
  c.Brush.Bitmap = nullptr;
  c.Brush.Color = color;
  c.FillRect(r);
}

void HLine(TCanvas& c, int x0, int x1, int y, TColor color) {
  // FillRect leaves out the right and bottom edges, so y to y + 1 is a line one pixel high that
  // stops just before x1.
  Fill(c, Rect(x0, y, x1, y + 1), color);
}
void VLine(TCanvas& c, int x, int y0, int y1, TColor color) {
  Fill(c, Rect(x, y0, x + 1, y1), color);
}

// A one-pixel frame just inside r.
void FrameRect(TCanvas& c, const TRect& r, TColor color) {
  HLine(c, r.Left, r.Right, r.Top, color);
  HLine(c, r.Left, r.Right, r.Bottom - 1, color);
  VLine(c, r.Left, r.Top, r.Bottom, color);
  VLine(c, r.Right - 1, r.Top, r.Bottom, color);
}

// The framework's 3D frame: top and left lines in top, right and bottom lines in bottom (which
// take the two corners they share with the others); r shrinks by one pixel on every side.
void Frame3D(TCanvas& c, TRect& r, TColor top, TColor bottom) {
  // For a 10 by 10 rectangle at 0,0 the top and left lines cover 0 to 8, and the right and bottom
  // lines cover 0 to 9 at position 9. The corners (9,0) and (0,9) therefore get the bottom colour,
  // and r becomes 1,1,9,9.
  const int l = r.Left, t = r.Top, rr = r.Right - 1, b = r.Bottom - 1;
  HLine(c, l, rr, t, top);
  VLine(c, l, t, b, top);
  VLine(c, rr, t, b + 1, bottom);
  HLine(c, l, rr + 1, b, bottom);
  r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
}

bool IsLeadByte(unsigned char b) {
  // Lead bytes of code page 932. The values between the two ranges, 0xA0 to 0xDF, stand for
  // single-byte characters and must not swallow the byte after them.
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// ASCII letters folded to upper case; the second byte of a double-byte character is kept as it is.
std::string FoldAscii(const std::string& s) {
  std::string out = s;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(b)) {
      // A second byte may fall in the range of 'a' to 'z'. Folding it would turn 0x83 0x61 into
      // 0x83 0x41, which is another character.
      ++i;
    } else if (b >= 'a' && b <= 'z') {
      out[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
  return out;
}

// Pieces of a line between which it may be broken: each double-byte character alone, and each
// run of single-byte characters with the blanks that follow it.
std::vector<std::string> BreakPieces(const std::string& s) {
  // The pieces joined together give back the whole text, blanks included: "ab  cd" becomes "ab  "
  // and "cd". Callers trim the blanks when they measure or finish a line.
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (IsLeadByte(b)) {
      // A lead byte at the very end of the text has no partner. It then becomes a piece of one
      // byte, and the step of two below simply ends the loop.
      pieces.push_back(s.substr(i, std::min<std::size_t>(2, s.size() - i)));
      i += 2;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && !IsLeadByte(static_cast<unsigned char>(s[j]))) ++j;
    while (j < s.size() && s[j] == ' ') ++j;
    if (j == i) ++j;
    pieces.push_back(s.substr(i, j - i));
    i = j;
  }
  return pieces;
}

// Going byte by byte is sound for double-byte text, because the second byte of such a character
// starts at 0x40 and so cannot be a blank.
std::string TrimTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TShiftState ShiftOf(Qt::KeyboardModifiers m) {
  TShiftState s = 0;
  if (m.testFlag(Qt::ShiftModifier)) s |= ssShift;
  if (m.testFlag(Qt::AltModifier)) s |= ssAlt;
  if (m.testFlag(Qt::ControlModifier)) s |= ssCtrl;
  return s;
}

// The virtual-key code of a Qt key event; 0 for keys the framework does not know.
WORD VirtualKey(const QKeyEvent& e) {
  const int key = e.key();
  const bool keypad = e.modifiers().testFlag(Qt::KeypadModifier);
  // This test has to come before the general digit test, since Qt uses the same key codes for both
  // rows of digits and tells them apart by the modifier alone. Keypad 5 gives VK_NUMPAD0 + 5.
  if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
    return static_cast<WORD>(VK_NUMPAD0 + (key - Qt::Key_0));
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    return static_cast<WORD>(key);  // Qt's codes of letters and digits are their upper-case ASCII
  }
  // Both sets of codes run without gaps, so the offset carries over: F5 gives VK_F1 + 4.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own. It is mapped to plain VK_TAB here, and
    // TForm::KeyDown takes the direction from the shift state.
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Clear:
      return VK_CLEAR;
    case Qt::Key_Asterisk:
      // The operator signs count only on the keypad. The same signs on the main keyboard give 0,
      // and the form's window drops such events.
      return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus:
      return keypad ? VK_ADD : 0;
    case Qt::Key_Minus:
      return keypad ? VK_SUBTRACT : 0;
    case Qt::Key_Period:
      return keypad ? VK_DECIMAL : 0;
    case Qt::Key_Slash:
      return keypad ? VK_DIVIDE : 0;
    default:
      return 0;
  }
}

TMouseButton ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

// A form's window: delivers keys, mouse buttons, activation and the window system's close.
class FormWidget : public ControlWidget {
 public:
  explicit FormWidget(TForm* form)
      : ControlWidget(form, nullptr, Qt::Window | Qt::FramelessWindowHint), form_(form) {
    // The form's window holds Qt's keyboard focus for all its controls. Which control gets a key
    // is decided by the form's own active control, not by Qt.
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not erase an opaque widget before painting, so TForm::paint has to cover the whole
    // dirty rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:  // every key, Tab included, goes to the form
        // Calling the key handlers directly goes round QWidget::event, which would use Tab and
        // Backtab to move Qt's own focus.
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
      case QEvent::KeyRelease:
        keyReleaseEvent(static_cast<QKeyEvent*>(e));
        return true;
      case QEvent::WindowActivate:
        form_->Activate();
        break;
      default:
        break;
    }
    return ControlWidget::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // The code is a local variable because handlers receive it by reference and may set it to 0 to
    // swallow the key. The Qt event itself is left unchanged.
    WORD key = VirtualKey(*e);
    if (key != 0) form_->KeyDown(key, ShiftOf(e->modifiers()));
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (e->isAutoRepeat()) return;  // a held key sends repeated presses and one release
    WORD key = VirtualKey(*e);
    if (key != 0) form_->KeyUp(key, ShiftOf(e->modifiers()));
  }
  void mousePressEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    form_->MouseDown(ButtonOf(e->button()), ShiftOf(e->modifiers()), p.x(), p.y());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    form_->MouseUp(ButtonOf(e->button()), ShiftOf(e->modifiers()), p.x(), p.y());
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the form hides itself (or ends the program) as its handlers decide
    Guarded([&] {
      // A handler here replaces the usual closing altogether, so the form stays open unless that
      // handler closes it. Without one, Close runs OnClose, hides the form and ends the program if
      // it is the main form.
      if (form_->OnCloseRequest) {
        form_->OnCloseRequest(form_);
      } else {
        form_->Close();
      }
    });
  }

 private:
  // Not owned: the control owns the widget, and TControl's destructor deletes it.
  TForm* form_;
};

// Paints rect r of a surface, the pixels of colour key left out.
void PaintKeyed(QPainter& painter, const TSurface& s, TRect r, std::uint32_t key) {
  // The rectangle is clipped to the surface first, because the loop below reads rows through raw
  // pointers with no check of its own.
  r = Intersect(r, Rect(0, 0, s.width(), s.height()));
  if (IsEmpty(r)) return;
  QImage image(r.Width(), r.Height(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < r.Height(); ++y) {
    const std::uint32_t* src = s.row(r.Top + y) + r.Left;
    auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < r.Width(); ++x) {
      const std::uint32_t p = src[x] & kColourBits;
      // In the premultiplied format 0 is a fully transparent pixel, and a colour at full alpha is
      // stored unchanged. The key is compared after the top byte is masked off, so it matches only
      // if its own top byte is 0.
      dst[x] = p == key ? 0u : (p | kOpaque);
    }
  }
  painter.drawImage(r.Left, r.Top, image);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct TForm::Impl {
  // Null means that the form itself has the focus and gets the keys. The pointer is not owned, so
  // defocus is called when a control is hidden, disabled or destroyed.
  TWinControl* active = nullptr;
  // These two flags let DoCreate and DoDestroy run their handlers at most once for a form.
  bool created = false;
  bool destroyed = false;
  TColor surface_color = clBtnFace;  // the colour the surface was last filled with
};

// Here r is in the surface's own coordinates, and x, y is where the surface's corner lies on the
// painter. With x 10 and r.Left 5 the pixels land at 15. A rectangle that lies outside the surface
// paints nothing.
void PaintSurface(QPainter& painter, int x, int y, const TSurface& surface, TRect r) {
  r = Intersect(r, Rect(0, 0, surface.width(), surface.height()));
  if (IsEmpty(r)) return;
  QImage image(r.Width(), r.Height(), QImage::Format_RGB32);
  for (int row = 0; row < r.Height(); ++row) {
    const std::uint32_t* src = surface.row(r.Top + row) + r.Left;
    auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(row));
    for (int col = 0; col < r.Width(); ++col) dst[col] = src[col] | kOpaque;
  }
  painter.drawImage(x + r.Left, y + r.Top, image);
}

ControlWidget::ControlWidget(TControl* control, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), control_(control) {
  // A control must not take Qt's focus when clicked, or keys would stop reaching the form's
  // window. FormWidget sets its own policy after this constructor has run.
  setFocusPolicy(Qt::NoFocus);
}

void ControlWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // This virtual call is the way from Qt to every control. The base version renders the control's
  // look into a bitmap and copies the dirty part; controls that mix with what lies behind them, or
  // have a surface of their own, override it.
  control_->paint(painter, FromQRect(event->rect()));
}

// ---------------------------------------------------------------------------------------------

void TStrings::Add(const AnsiString& s) {
  lines_.push_back(s);
  // The notice goes out after the list has changed, so that a listener such as
  // TListBox::ItemsChanged sees the new count.
  if (OnChange) OnChange();
}

void TStrings::Clear() {
  lines_.clear();
  if (OnChange) OnChange();
}

const AnsiString& TStrings::operator[](int index) const {
  // The check has to precede the cast below, which would turn -1 into a huge index.
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return lines_[static_cast<std::size_t>(index)];
}

// The comparison ignores the case of ASCII letters only, and the first of several equal lines
// wins. The result is -1 if none matches.
int TStrings::IndexOf(const AnsiString& s) const {
  const std::string folded = FoldAscii(s);
  for (int i = 0; i < Count(); ++i) {
    if (FoldAscii(lines_[static_cast<std::size_t>(i)]) == folded) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------

TControl::TControl(TWinControl* parent) : parent_(parent) {
  // The hooks make plain assignments act at once: setting Left moves the widget. Until attach has
  // supplied a widget the base sync methods do nothing, so properties may be set earlier and are
  // applied by attach.
  Left.SetHook([this](const int&) { sync_geometry(); });
  Top.SetHook([this](const int&) { sync_geometry(); });
  Width.SetHook([this](const int&) { sync_geometry(); });
  Height.SetHook([this](const int&) { sync_geometry(); });
  Visible.SetHook([this](const bool& v) {
    // A control that disappears must give up the focus, or the form would go on sending keys to
    // it. This also covers a container whose child has the focus, because defocus looks at the
    // active control's parents.
    if (!v && parent_) {
      if (TForm* form = ParentForm()) form->defocus(this);
    }
    if (!widget_) return;
    if (parent_) {
      widget_->setVisible(v);
    } else if (auto* form = dynamic_cast<TForm*>(this)) {
      if (v) {
        // OnShow runs only on the change from hidden to shown, and before the first tab stop is
        // chosen. A handler may thus set the focus itself, since focus_first_tab_stop leaves an
        // existing choice alone.
        if (!widget_->isVisible() && form->OnShow) form->OnShow(form);
        form->focus_first_tab_stop();
        widget_->show();
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
          widget_->raise();  // it has no stacking
        widget_->activateWindow();
        widget_->setFocus();
      } else {
        widget_->hide();
      }
    }
  });
  Enabled.SetHook([this](const bool& v) {
    if (!v && parent_) {
      if (TForm* form = ParentForm()) form->defocus(this);
    }
    if (widget_) widget_->setEnabled(v);
  });
  Caption.SetHook([this](const AnsiString&) { sync_look(); });
  Color.SetHook([this](const TColor&) {
    // A colour assigned directly ends the link to the parent. A colour handed down arrives with
    // following_parent_ set, so the link survives it. SetQuietly stores the value without running
    // the ParentColor hook.
    if (!following_parent_) ParentColor.SetQuietly(false);
    sync_look();
    if (auto* w = dynamic_cast<TWinControl*>(this)) {
      // Each child that takes the colour runs this same hook for its own children, so a change
      // spreads down the tree and stops at controls whose ParentColor is off.
      for (TControl* c : w->controls_) {
        if (c->ParentColor) c->take_parent_color();
      }
    }
  });
  Font.OnChange = [this]() {
    // Fonts are handed down by the same rule as colours.
    if (!following_parent_) ParentFont.SetQuietly(false);
    sync_look();
    if (auto* w = dynamic_cast<TWinControl*>(this)) {
      for (TControl* c : w->controls_) {
        if (c->ParentFont) c->take_parent_font();
      }
    }
  };
  ParentColor.SetHook([this](const bool& v) {
    // Turning the link on copies the parent's colour at once; turning it off keeps the current
    // one.
    if (v) take_parent_color();
  });
  ParentFont.SetHook([this](const bool& v) {
    if (v) take_parent_font();
  });
  if (parent_) {
    // The list is in creation order, which attach uses to find the lowest windowed sibling and
    // tab_stops uses to order buttons of equal TabOrder.
    parent_->controls_.push_back(this);
    take_parent_color();
    take_parent_font();
  }
}

TControl::~TControl() {
  if (parent_) {
    if (TForm* form = ParentForm()) form->defocus(this);
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // Qt deletes child widgets along with their parent. By now ~TWinControl has taken the widgets of
  // remaining child controls out of this one, so those stay with their own controls.
  delete widget_;
}

// The assignment runs the hook, so it also redraws this control and passes the colour on. The flag
// belongs to this control alone; children further down set their own.
void TControl::take_parent_color() {
  if (!parent_) return;
  following_parent_ = true;
  Color = parent_->Color.get();
  following_parent_ = false;
}

void TControl::take_parent_font() {
  if (!parent_) return;
  following_parent_ = true;
  Font.Assign(parent_->Font);
  following_parent_ = false;
}

// Storing quietly and syncing once moves the widget in a single step. Four plain assignments would
// pass through intermediate positions, and on a form each could resize the surface.
void TControl::SetBounds(int left, int top, int width, int height) {
  Left.SetQuietly(left);
  Top.SetQuietly(top);
  Width.SetQuietly(width);
  Height.SetQuietly(height);
  sync_geometry();
}

// Climbs to the topmost parent. The result is null if that is not a form, as for a control whose
// parent has been destroyed, so callers check it.
TForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

bool TControl::Showing() const {
  return widget_ && widget_->isVisible();
}

void TControl::Repaint() {
  // Repaint paints before it returns, while Invalidate only queues a paint that Qt may merge with
  // others. Update delivers the queued ones at once.
  if (widget_) widget_->repaint();
}

void TControl::Invalidate() {
  if (widget_) widget_->update();
}

void TControl::Update() {
  // Qt posts the pending update request to the top-level window, not to the child widget, hence
  // window().
  if (widget_) QCoreApplication::sendPostedEvents(widget_->window(), QEvent::UpdateRequest);
}

void TControl::Grab(TBitmap& into) const {
  const int w = std::max<int>(Width, 0), h = std::max<int>(Height, 0);
  // The target takes the control's size even when there is no widget to grab, so a caller can
  // count on its dimensions in either case.
  into.SetSize(w, h);
  if (!widget_ || w == 0 || h == 0) return;
  const QImage image = widget_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  TSurface& s = into.surface();
  // The loops stop at the smaller of the two sizes, because the grabbed image need not have
  // exactly the control's dimensions.
  for (int y = 0; y < std::min(h, image.height()); ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    std::uint32_t* row = s.row(y);
    for (int x = 0; x < std::min(w, image.width()); ++x) row[x] = line[x] & kColourBits;
  }
}

// The last step of building a control: the constructor of the concrete class makes the widget and
// hands it over here. From then on the control owns it and keeps it in step with its properties.
void TControl::attach(QWidget* widget) {
  widget_ = widget;
  if (parent_) {
    if (dynamic_cast<TWinControl*>(this)) {
      widget->raise();
    } else {
      // Below every windowed sibling, above the plain ones made before.
      QWidget* lowest_windowed = nullptr;
      for (TControl* c : parent_->controls_) {
        if (c != this && c->widget_ && dynamic_cast<TWinControl*>(c)) {
          // Each windowed control is raised when it is attached, so the first one in creation
          // order is the lowest. A label made after two panels goes below the first panel, and so
          // below both.
          lowest_windowed = c->widget_;
          break;
        }
      }
      if (lowest_windowed) {
        widget->stackUnder(lowest_windowed);
      } else {
        widget->raise();
      }
    }
  }
  // The properties may have been set before the widget existed, so their current values are pushed
  // to it now.
  widget->setEnabled(Enabled);
  sync_geometry();
  // Qt keeps a child widget added to a visible parent hidden until it is shown explicitly. Forms
  // are left out: they appear through the Visible hook with its OnShow and focus steps.
  if (parent_) widget->setVisible(Visible);
}

void TControl::sync_geometry() {
  if (widget_) widget_->setGeometry(Left, Top, std::max<int>(Width, 0), std::max<int>(Height, 0));
}

void TControl::sync_look() {
  if (widget_) widget_->update();
}

void TControl::render(TBitmap&) {}

void TControl::paint(QPainter& painter, const TRect& dirty) {
  TBitmap& look = Scratch(0);
  // The whole look is rendered on every paint, and only the dirty part is copied to the screen. A
  // render method therefore need not care about clipping.
  PrepareLook(look, Width, Height);
  render(look);
  PaintSurface(painter, 0, 0, look.surface(), dirty);
}

// ---------------------------------------------------------------------------------------------

TWinControl::TWinControl(TWinControl* parent) : TControl(parent) {}

TWinControl::~TWinControl() {
  // Controls that outlive their parent are taken off the screen and forget it.
  for (TControl* c : controls_) {
    // Without this, the child's own destructor would later try to remove itself from the list of a
    // parent that no longer exists.
    c->parent_ = nullptr;
    if (c->widget_) {
      c->widget_->hide();
      // Unlinking the widget keeps Qt from deleting it along with this control's widget while the
      // child control still points to it.
      c->widget_->setParent(nullptr);
    }
  }
  controls_.clear();
}

// Every control from this one up to the form must be visible and enabled. The form's own state is
// not looked at, so a focus can be chosen before the form is shown. Outside a form the answer is
// false.
bool TWinControl::CanFocus() const {
  const TControl* c = this;
  while (c && !dynamic_cast<const TForm*>(c)) {
    if (!c->Visible || !c->Enabled) return false;
    c = c->Parent();
  }
  return c != nullptr;
}

void TWinControl::SetFocus() {
  TForm* form = ParentForm();
  if (!form) return;
  // The focus is only this pointer in the form; Qt's focus stays with the form's window. Calling
  // SetFocus on the form clears the pointer, which sends keys to the form itself.
  TWinControl* const before = form->impl_->active;
  if (form != this) {
    if (!CanFocus()) return;
    form->impl_->active = this;
  } else {
    form->impl_->active = nullptr;
  }
  if (before != form->impl_->active) {  // controls that draw their focus show the change
    if (before) before->Invalidate();
    if (form->impl_->active) form->impl_->active->Invalidate();
  }
  QWidget* window = form->widget();
  // A hidden window is left alone here, as the Visible hook activates it when it is shown.
  if (window && window->isVisible() && !window->isActiveWindow()) window->activateWindow();
}

bool TWinControl::Focused() const {
  const TForm* form = ParentForm();
  if (!form) return false;
  // The form counts as focused exactly when no control in it is active.
  if (form == this) return form->impl_->active == nullptr;
  return form->impl_->active == this;
}

void TWinControl::key_down(WORD& key, TShiftState shift) {
  // The key is passed by reference so that a handler can set it to 0. Overrides call this first
  // and act on what is left of the key, which lets a handler suppress the built-in reaction.
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::key_up(WORD& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

// ---------------------------------------------------------------------------------------------

TForm::TForm()
    : TWinControl(nullptr), surface_(std::make_unique<TBitmap>()), impl_(std::make_unique<Impl>()) {
  // A form starts hidden. The quiet store avoids the hook, which would treat this as a request to
  // hide a window.
  Visible.SetQuietly(false);
  impl_->surface_color = Color;
  // Drawing on a visible form shows at once, limited to the rectangle that changed. Drawing on a
  // hidden one stays in the surface and appears with its first paint.
  surface_->Canvas()->OnChange = [this](const TRect& r) {
    if (widget() && widget()->isVisible()) widget()->repaint(ToQRect(r));
  };
  // Attaching also syncs the geometry, and that gives the surface its first size and fills it with
  // the form's colour.
  attach(new FormWidget(this));
}

TForm::~TForm() {
  Application->forget(this);
}

TCanvas* TForm::Canvas() {
  return surface_->Canvas();
}

void TForm::resize_surface() {
  const int w = std::max<int>(Width, 0), h = std::max<int>(Height, 0);
  TSurface& s = surface_->surface();
  // The old size must be read before SetSize, as s refers to the very surface that is being
  // resized.
  const int old_w = s.width(), old_h = s.height();
  if (w == old_w && h == old_h) return;
  surface_->SetSize(w, h);
  // What was drawn stays; the new part shows the form's colour.
  const std::uint32_t px = ColorToPixel(Color);
  // Growing from 100x50 to 120x60 fills columns 100 to 119 in rows 0 to 49, and all of rows 50 to
  // 59. Shrinking fills nothing.
  for (int y = 0; y < h; ++y) {
    std::uint32_t* row = s.row(y);
    for (int x = y < old_h ? std::min(old_w, w) : 0; x < w; ++x) row[x] = px;
  }
}

void TForm::sync_geometry() {
  // The surface is resized first, so that it already has the new size when the moved window asks
  // to be painted.
  resize_surface();
  TControl::sync_geometry();
}

void TForm::sync_look() {
  // Changes of caption and font come through here too. Comparing with the last fill colour keeps
  // them from wiping what was drawn on the form.
  if (Color != impl_->surface_color) {
    // A new colour erases the surface, as the framework's background erase does.
    impl_->surface_color = Color;
    auto& px = surface_->surface().data();
    // This writes the pixels directly and so raises no canvas notice; the update below brings the
    // change to the screen.
    std::fill(px.begin(), px.end(), ColorToPixel(Color));
  }
  if (widget()) {
    widget()->setWindowTitle(QString::fromStdString(Cp932ToUtf8(Caption)));
    widget()->update();
  }
}

void TForm::paint(QPainter& painter, const TRect& dirty) {
  const TSurface& s = surface_->surface();
  const TRect inside = Intersect(dirty, Rect(0, 0, s.width(), s.height()));
  // Any part of the dirty rectangle that lies beyond the surface has to be filled here, as Qt does
  // not erase this opaque widget.
  if (inside != dirty) painter.fillRect(ToQRect(dirty), QColorOf(Color));
  PaintSurface(painter, 0, 0, s, inside);
}

void TForm::Show() {
  Visible = true;
}

void TForm::Hide() {
  Visible = false;
}

void TForm::Close() {
  int action = caHide;
  if (OnClose) OnClose(this, action);
  Hide();
  if (Application->MainForm() == this) Application->Terminate();
}

void TForm::DoCreate() {
  if (impl_->created) return;
  // The flag is set before the handler runs, so neither a nested call nor an exception in the
  // handler can make it run a second time. DoDestroy works the same way.
  impl_->created = true;
  if (OnCreate) Guarded([&] { OnCreate(this); });
}

void TForm::DoDestroy() {
  if (impl_->destroyed) return;
  impl_->destroyed = true;
  if (OnDestroy) Guarded([&] { OnDestroy(this); });
}

void TForm::Release() {
  // The handler runs while the form is still whole; if DoDestroy has already run, this call does
  // nothing. The form must have been created with new, and no one may use it after this returns.
  DoDestroy();
  delete this;
}

TWinControl* TForm::ActiveControl() const {
  return impl_->active;
}

void TForm::SetActiveControl(TWinControl* control) {
  if (control) {
    control->SetFocus();
  } else {
    SetFocus();
  }
}

void TForm::defocus(const TControl* control) {
  // The walk upwards from the active control means that hiding a group box also takes the focus
  // from a button inside it. Afterwards the form itself receives the keys.
  for (const TControl* c = impl_->active; c; c = c->Parent()) {
    if (c == control) {
      impl_->active->Invalidate();
      impl_->active = nullptr;
      return;
    }
  }
}

void TForm::Activate() {
  Guarded([&] {
    if (OnActivate) OnActivate(this);
  });
}

void TForm::KeyDown(WORD& Key, TShiftState Shift) {
  Guarded([&] {
    // A Tab that moves the focus is used up here and reaches no handler. With Ctrl or Alt held, or
    // when the form has no tab stop, it goes on as an ordinary key.
    if (Key == VK_TAB && (Shift & (ssAlt | ssCtrl)) == 0 && select_next_tab_stop((Shift & ssShift) != 0))
      return;
    // The target is fixed before any handler runs, so a preview handler that moves the focus does
    // not redirect the current press.
    TWinControl* target = impl_->active;
    if (!target) {
      key_down(Key, Shift);
      return;
    }
    // With KeyPreview the form's handler sees the key before the control does and can keep it back
    // by setting it to 0. With no active control the form is the target and is called once.
    if (KeyPreview) {
      key_down(Key, Shift);
      if (Key == 0) return;
    }
    target->key_down(Key, Shift);
  });
}

void TForm::KeyUp(WORD& Key, TShiftState Shift) {
  Guarded([&] {
    // Tab gets no special treatment on release. After a Tab that moved the focus, the release goes
    // to the control that has just received it.
    TWinControl* target = impl_->active;
    if (!target) {
      key_up(Key, Shift);
      return;
    }
    if (KeyPreview) {
      key_up(Key, Shift);
      if (Key == 0) return;
    }
    target->key_up(Key, Shift);
  });
}

void TForm::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  Guarded([&] {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
  });
}

void TForm::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  Guarded([&] {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
  });
}

// ---------------------------------------------------------------------------------------------

TImage::TImage(TWinControl* parent) : TControl(parent) {
  // A drawing on the picture shows at once; the picture's own change notice follows each drawing
  // and is then not shown a second time.
  bitmap_.Canvas()->OnChange = [this](const TRect& r) {
    // Set before the visibility test, so that the notice that follows is used up even while the
    // picture is hidden. Otherwise the flag would be out of step.
    canvas_change_shown_ = true;
    if (!widget() || !widget()->isVisible()) return;
    // The changed rectangle is in the picture's coordinates. Once the picture is stretched these
    // no longer match the widget's, so everything is painted again.
    if (Stretch) {
      widget()->repaint();
    } else {
      widget()->repaint(ToQRect(r));
    }
  };
  bitmap_.OnChange = [this]() {
    if (canvas_change_shown_) {
      canvas_change_shown_ = false;
      return;
    }
    // A change that did not come from a canvas drawing carries no rectangle, so the whole control
    // is repainted.
    if (widget() && widget()->isVisible()) widget()->repaint();
  };
  Stretch.SetHook([this](const bool&) { Invalidate(); });
  Transparent.SetHook([this](const bool&) { Invalidate(); });
  attach(new ControlWidget(this, ParentWidget(parent)));
}

TCanvas* TImage::Canvas() {
  // An empty picture takes the control's size the first time its canvas is asked for, so there is
  // something to draw on. A picture that already has a size keeps it.
  if (bitmap_.Empty() && Width > 0 && Height > 0) bitmap_.SetSize(Width, Height);
  return bitmap_.Canvas();
}

void TImage::paint(QPainter& painter, const TRect& dirty) {
  if (bitmap_.Empty()) return;  // nothing to show: what is below shows through
  // This points either at the picture itself or at the shared scratch bitmap, so it is good for
  // this one paint only.
  const TSurface* shown = &bitmap_.surface();
  if (Stretch) {
    TBitmap& look = Scratch(0);
    TCanvas& c = PrepareLook(look, Width, Height);
    c.StretchDraw(Rect(0, 0, Width, Height), &bitmap_);
    shown = &look.surface();
  }
  if (Transparent) {
    // The transparent colour is the bottom-left pixel of the picture, read from the original and
    // not from the stretched copy.
    PaintKeyed(painter, *shown, dirty, bitmap_.surface().pixel(0, bitmap_.surface().height() - 1));
  } else {
    PaintSurface(painter, 0, 0, *shown, dirty);
  }
}

// ---------------------------------------------------------------------------------------------

TLabel::TLabel(TWinControl* parent) : TControl(parent) {
  Transparent.SetHook([this](const bool& v) {
    // While the label is marked opaque, Qt may skip painting what lies behind it. A transparent
    // label needs that background to be there.
    if (widget()) widget()->setAttribute(Qt::WA_OpaquePaintEvent, !v);
    Invalidate();
  });
  AutoSize.SetHook([this](const bool&) { sync_look(); });
  WordWrap.SetHook([this](const bool&) { sync_look(); });
  Alignment.SetHook([this](const TAlignment&) { sync_look(); });
  auto* w = new ControlWidget(this, ParentWidget(parent));
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  attach(w);
  // This comes after attach, so the measured size reaches the widget as well as the properties.
  adjust_bounds();
}

std::vector<AnsiString> TLabel::lines(TCanvas& canvas) const {
  std::vector<AnsiString> out;
  const std::string& text = Caption.get();
  std::vector<std::string> paragraphs;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      paragraphs.push_back(current);
      current.clear();
      // A CR LF pair is one break, while each character alone also makes one: "a\r\n\r\nb" gives
      // "a", an empty line and "b".
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += ch;
      if (IsLeadByte(static_cast<unsigned char>(ch)) && i + 1 < text.size()) current += text[++i];
    }
  }
  // The last paragraph is added even when it is empty, so there is always at least one line. An
  // empty caption thus still measures one line high.
  paragraphs.push_back(current);
  if (!WordWrap) return paragraphs;

  const int width = Width;
  for (const std::string& paragraph : paragraphs) {
    std::string line;
    for (const std::string& piece : BreakPieces(paragraph)) {
      // The first piece of a line is taken even if it is too wide, so no line is left empty before
      // it. Trailing blanks do not count: with room for five equal characters, "ab cd ef" breaks
      // into "ab cd" and "ef".
      if (line.empty() || canvas.TextWidth(TrimTrailingBlanks(line + piece)) <= width) {
        line += piece;
      } else {
        out.push_back(TrimTrailingBlanks(line));
        line = piece;
      }
    }
    out.push_back(TrimTrailingBlanks(line));
  }
  return out;
}

void TLabel::adjust_bounds() {
  // The flag is set around SetBounds, so a change of bounds that leads back here does not start
  // another round of measuring.
  if (!AutoSize || adjusting_) return;
  // Only the canvas is needed for measuring, so the bitmap has no pixels. Slot 1 is used so that a
  // look held in slot 0 stays untouched.
  TCanvas& c = PrepareLook(Scratch(1), 0, 0);
  c.Font.Assign(Font);
  const std::vector<AnsiString> text_lines = lines(c);
  int w = 0;
  // An empty line is measured as one blank, which keeps an empty label from shrinking to zero
  // width.
  for (const AnsiString& l : text_lines) w = std::max(w, c.TextWidth(l.empty() ? " " : l));
  const int h = std::max(1, Font.Height()) * static_cast<int>(text_lines.size());
  int left = Left;
  // A right-justified label keeps its right edge: with Left 100, Width 50 and a new width of 30,
  // Left becomes 120 and the edge stays at 150.
  if (Alignment == TAlignment::taRightJustify) left += Width - w;
  adjusting_ = true;
  SetBounds(left, Top, w, h);
  adjusting_ = false;
}

void TLabel::sync_look() {
  // The size is settled before the repaint is queued, because a new caption or font may change
  // both.
  adjust_bounds();
  TControl::sync_look();
}

void TLabel::draw_text(TCanvas& c) {
  c.Font.Assign(Font);
  // The text must leave its background alone: the opaque label has already filled it, and the
  // transparent one compares two backgrounds to find the text.
  c.SetTextTransparent(true);
  const int pitch = std::max(1, Font.Height());
  int y = 0;
  for (const AnsiString& l : lines(c)) {
    int x = 0;
    if (Alignment != TAlignment::taLeftJustify) {
      // This is negative when the text is wider than the label. Centred text then runs out on both
      // sides, and right-justified text on the left.
      const int free = Width - c.TextWidth(l);
      x = Alignment == TAlignment::taRightJustify ? free : free / 2;
    }
    c.TextOut(x, y, l);
    y += pitch;
  }
}

void TLabel::render(TBitmap& look) {
  TCanvas& c = *look.Canvas();
  Fill(c, Rect(0, 0, Width, Height), Color);
  draw_text(c);
}

void TLabel::paint(QPainter& painter, const TRect& dirty) {
  if (!Transparent) {
    TControl::paint(painter, dirty);
    return;
  }
  // The text alone: drawn on black and on white, the difference gives each pixel's coverage.
  TBitmap& on_black = Scratch(0);
  // Both copies go through the same draw_text with the same size, so any difference between them
  // comes from the background alone.
  TBitmap& on_white = Scratch(1);
  TCanvas& b = PrepareLook(on_black, Width, Height);
  Fill(b, Rect(0, 0, Width, Height), clBlack);
  draw_text(b);
  TCanvas& w = PrepareLook(on_white, Width, Height);
  Fill(w, Rect(0, 0, Width, Height), clWhite);
  draw_text(w);
  const TRect r = Intersect(dirty, Rect(0, 0, on_black.surface().width(), on_black.surface().height()));
  if (IsEmpty(r)) return;
  QImage image(r.Width(), r.Height(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < r.Height(); ++y) {
    const std::uint32_t* pb = on_black.surface().row(r.Top + y) + r.Left;
    const std::uint32_t* pw = on_white.surface().row(r.Top + y) + r.Left;
    auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < r.Width(); ++x) {
      int alpha = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int cb = static_cast<int>((pb[x] >> shift) & 0xFF);
        const int cw = static_cast<int>((pw[x] >> shift) & 0xFF);
        // Where the background shows fully, black gives 0 and white 255, so alpha is 0. Where the
        // text covers it both are equal and alpha is 255. Values of 0 and 127 give 128. The
        // strongest of the three channels sets the alpha of the pixel.
        alpha = std::max(alpha, 255 - std::max(0, cw - cb));
      }
      std::uint32_t out = static_cast<std::uint32_t>(alpha) << 24;
      for (int shift = 0; shift < 24; shift += 8) {
        // The copy on black already holds the colour scaled by its coverage, which is what a
        // premultiplied image stores. Such a format allows no channel above alpha, hence the
        // limit.
        const auto cb =
            static_cast<std::uint32_t>(std::min<int>(alpha, static_cast<int>((pb[x] >> shift) & 0xFF)));
        out |= cb << shift;
      }
      dst[x] = out;
    }
  }
  painter.drawImage(r.Left, r.Top, image);
}

// ---------------------------------------------------------------------------------------------

TGroupBox::TGroupBox(TWinControl* parent) : TWinControl(parent) {
  auto* w = new ControlWidget(this, ParentWidget(parent));
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  attach(w);
}

void TGroupBox::render(TBitmap& look) {
  TCanvas& c = *look.Canvas();
  const int w = Width, h = Height;
  Fill(c, Rect(0, 0, w, h), Color);
  const int text_h = std::max(1, Font.Height());
  // The etched frame: a light line with a dark one just above and to the left of it.
  FrameRect(c, Rect(1, text_h / 2, w, h), clBtnHighlight);
  // The frame starts at half the text height so that its top line runs through the middle of the
  // caption. With a text height of 12 the light frame starts at 1,6 and the dark one at 0,5.
  FrameRect(c, Rect(0, text_h / 2 - 1, w - 1, h - 1), clBtnShadow);
  if (!Caption.get().empty()) {
    c.Font.Assign(Font);
    // Drawing the frame left the shadow colour in the brush. The caption is written with an opaque
    // background in the brush's colour, which interrupts the frame line behind it.
    c.Brush.Color = Color;
    c.SetTextTransparent(false);
    c.TextOut(8, 0, Caption);
  }
}

// ---------------------------------------------------------------------------------------------

TPanel::TPanel(TWinControl* parent) : TWinControl(parent) {
  // Assigning a colour turns ParentColor off through the hook, so a panel keeps this one when its
  // parent's colour changes.
  Color = clBtnFace;
  BevelOuter.SetHook([this](const TBevelCut&) { Invalidate(); });
  auto* w = new ControlWidget(this, ParentWidget(parent));
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  attach(w);
}

void TPanel::render(TBitmap& look) {
  TCanvas& c = *look.Canvas();
  TRect r = Rect(0, 0, Width, Height);
  Fill(c, r, Color);
  // Light on the top and left reads as raised; swapping the two colours makes the same frame look
  // sunken. Any other value of BevelOuter draws no edge.
  if (BevelOuter == TBevelCut::bvRaised) Frame3D(c, r, clBtnHighlight, clBtnShadow);
  if (BevelOuter == TBevelCut::bvLowered) Frame3D(c, r, clBtnShadow, clBtnHighlight);
  if (!Caption.get().empty()) {
    c.Font.Assign(Font);
    c.SetTextTransparent(true);
    c.TextOut((Width - c.TextWidth(Caption)) / 2, (Height - Font.Height()) / 2, Caption);
  }
}

// ---------------------------------------------------------------------------------------------

TShape::TShape(TWinControl* parent) : TControl(parent) {
  Shape.SetHook([this](const TShapeType&) { Invalidate(); });
  Brush.Color.SetHook([this](const TColor&) { Invalidate(); });
  Pen.Color.SetHook([this](const TColor&) { Invalidate(); });
  Pen.Width.SetHook([this](const int&) { Invalidate(); });
  Pen.Mode.SetHook([this](const TPenMode&) { Invalidate(); });
  BrushClear.SetHook([this](const bool&) { Invalidate(); });
  // Not opaque: the shape is painted over what its parent and the controls below it painted.
  attach(new ControlWidget(this, ParentWidget(parent)));
}

void TShape::paint(QPainter& painter, const TRect&) {
  // The dirty rectangle is not used: the whole shape is painted each time, and Qt clips a paint
  // event's output to the region being updated.
  const int w = Width, h = Height;
  if (w <= 0 || h <= 0) return;
  // A pen width of 0 or less counts as 1. A very thick pen is limited to half the shape, rounded
  // up: width 6 with a pen of 10 gives 3, provided the height allows it.
  const int pw = std::min({std::max<int>(1, Pen.Width), (w + 1) / 2, (h + 1) / 2});
  // All modes but pmCopy combine with the pixels already on the screen, which is why this widget
  // must not be opaque. pmNot inverts those pixels whatever the pen colour is.
  switch (Pen.Mode.get()) {
    case TPenMode::pmCopy:
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      break;
    case TPenMode::pmMergeNotPen:
      painter.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination);
      break;
    case TPenMode::pmNot:
      painter.setCompositionMode(QPainter::RasterOp_NotDestination);
      break;
    case TPenMode::pmXor:
      painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      break;
  }
  // Each pixel once: the outline's four bands, then the inside.
  const QColor pen = QColorOf(Pen.Color);
  painter.fillRect(0, 0, w, pw, pen);
  if (h > pw) painter.fillRect(0, h - pw, w, pw, pen);
  // With size 10x8 and a pen of 2, the top and bottom bands take rows 0 to 1 and 6 to 7, the side
  // bands rows 2 to 5, and the inside is 6 by 4. The mode set above applies to the inside as well.
  const int inner_h = h - 2 * pw;
  if (inner_h > 0) {
    painter.fillRect(0, pw, pw, inner_h, pen);
    if (w > pw) painter.fillRect(w - pw, pw, pw, inner_h, pen);
    const int inner_w = w - 2 * pw;
    if (!BrushClear && inner_w > 0) painter.fillRect(pw, pw, inner_w, inner_h, QColorOf(Brush.Color));
  }
}

// ---------------------------------------------------------------------------------------------

TListBox::TListBox(TWinControl* parent) : TWinControl(parent) {
  Color = clWindow;
  items_.OnChange = [this]() { ItemsChanged(); };
  ItemIndex.SetHook([this](const int& v) {
    // An index outside the list means no selection and is stored as -1. The quiet store keeps this
    // hook from calling itself.
    if (v < 0 || v >= items_.Count()) ItemIndex.SetQuietly(-1);
    keep_in_view();
    Invalidate();
  });
  ItemHeight.SetHook([this](const int&) {
    keep_in_view();
    Invalidate();
  });
  BorderStyle.SetHook([this](const TBorderStyle&) { Invalidate(); });
  auto* w = new ControlWidget(this, ParentWidget(parent));
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  attach(w);
}

void TListBox::ItemsChanged() {
  // When the list shrinks below the selected line, the selection is dropped and not moved to
  // another line. The first visible line is then brought back into range, ending at 0 for an empty
  // list.
  if (ItemIndex >= items_.Count()) ItemIndex.SetQuietly(-1);
  top_index_ = std::clamp(top_index_, 0, std::max(0, items_.Count() - 1));
  keep_in_view();
  Invalidate();
}

int TListBox::visible_rows() const {
  // The 4 is the two-pixel edge at top and bottom that render draws. Height 100 with lines of 16
  // leaves 96, or 6 rows. A partly visible row does not count, but the result is at least 1.
  const int inner = Height - (BorderStyle == TBorderStyle::bsSingle ? 4 : 0);
  return std::max(1, inner / std::max(1, static_cast<int>(ItemHeight)));
}

void TListBox::keep_in_view() {
  const int index = ItemIndex;
  if (index < 0) return;
  if (index < top_index_) {
    top_index_ = index;
  } else if (index >= top_index_ + visible_rows()) {
    top_index_ = index - visible_rows() + 1;
  }
}

void TListBox::key_down(WORD& key, TShiftState shift) {
  // The handler runs first, as it may clear the key or change the items; the count is read only
  // afterwards.
  TWinControl::key_down(key, shift);
  const int n = items_.Count();
  if (n == 0) return;
  if (key == VK_UP) {
    // With nothing selected, either arrow picks the first line. The assignment goes through the
    // ItemIndex hook, which scrolls and repaints; at either end of the list the selection stays
    // where it is.
    ItemIndex = ItemIndex < 0 ? 0 : std::max(0, ItemIndex - 1);
  } else if (key == VK_DOWN) {
    ItemIndex = ItemIndex < 0 ? 0 : std::min(n - 1, ItemIndex + 1);
  }
}

void TListBox::render(TBitmap& look) {
  TCanvas& c = *look.Canvas();
  const int w = Width, h = Height;
  Fill(c, Rect(0, 0, w, h), Color);
  const int inset = BorderStyle == TBorderStyle::bsSingle ? 2 : 0;
  const int item_h = std::max(1, static_cast<int>(ItemHeight));
  c.Font.Assign(Font);
  c.SetTextTransparent(true);
  for (int i = top_index_; i < items_.Count(); ++i) {
    const int y = inset + (i - top_index_) * item_h;
    if (y >= h - inset) break;
    const bool selected = i == ItemIndex;
    // The last line may be cut off by the lower edge, so its highlight is cut there too.
    if (selected) Fill(c, Rect(inset, y, w - inset, std::min(y + item_h, h - inset)), clHighlight);
    c.Font.Color = selected ? clHighlightText : static_cast<TColor>(Font.Color);
    c.TextOut(inset + 2, y + (item_h - Font.Height()) / 2, items_[i]);
  }
  if (inset) {
    // The sunken edge, drawn last so that no line of text runs over it.
    TRect r = Rect(0, 0, w, h);
    // The first call shrinks r by one pixel, so the second draws just inside it. Together they
    // fill the two pixels of inset.
    Frame3D(c, r, clBtnShadow, clBtnHighlight);
    Frame3D(c, r, cl3DDkShadow, clBtnFace);
  }
}

// ---------------------------------------------------------------------------------------------

// The widget of a push button: takes the left mouse button (a press on it, the release on it is a
// click). Like every control widget it never takes Qt's focus, so keys keep going through the form.
class ButtonWidget : public ControlWidget {
 public:
  struct Actions {
    // This one may be empty, as it is for TSpeedButton, and is tested before use. The other two
    // are called without a test and must be set.
    std::function<void()> pressed;       // the press, before the button is drawn down
    std::function<void(bool)> set_down;  // drawn pushed in while the mouse holds it over the button
    std::function<void()> click;
  };
  ButtonWidget(TControl* button, QWidget* parent, Actions actions)
      : ControlWidget(button, parent), actions_(std::move(actions)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Other buttons are ignored here, but the event stays accepted, so Qt does not pass it on to
    // the parent widget.
    if (e->button() != Qt::LeftButton) return;
    // Set from a left press on this widget until its release. Qt sends the moves in between here
    // even when the pointer is outside, which lets the button rise when the mouse leaves it and go
    // down again when it returns.
    tracking_ = true;
    if (actions_.pressed) actions_.pressed();
    actions_.set_down(true);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (tracking_) actions_.set_down(rect().contains(e->position().toPoint()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !tracking_) return;
    tracking_ = false;
    const bool inside = rect().contains(e->position().toPoint());
    // The button is drawn up and tracking has ended before the click runs, since a click handler
    // may take long or open another window. Nothing in the widget is used after the handler.
    actions_.set_down(false);
    if (inside) Guarded([&] { actions_.click(); });
  }

 private:
  Actions actions_;
  bool tracking_ = false;
};

namespace {

// The look of a push button: its face, a raised edge (a black frame around it when focused or
// held down, and a plain shadow line when held down), the caption centred and moved by a pixel
// while held down, greyed when disabled, and the dotted focus rectangle when focused.
void DrawButtonLook(TBitmap& look, const TControl& b, bool focused, bool down) {
  TCanvas& c = *look.Canvas();
  const int w = b.Width, h = b.Height;
  TRect r = Rect(0, 0, w, h);
  Fill(c, r, b.Color);
  if (focused || down) {
    FrameRect(c, r, clBlack);
    // Unlike Frame3D, FrameRect leaves its rectangle as it was, so the step inwards is made here.
    r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  }
  if (down) {
    FrameRect(c, r, clBtnShadow);
  } else {
    Frame3D(c, r, clBtnHighlight, cl3DDkShadow);
    Frame3D(c, r, clBtnFace, clBtnShadow);
  }
  const int shift = down ? 1 : 0;
  if (!b.Caption.get().empty()) {
    c.Font.Assign(b.Font);
    c.SetTextTransparent(true);
    const int x = (w - c.TextWidth(b.Caption)) / 2 + shift;
    const int y = (h - b.Font.Height()) / 2 + shift;
    // Disabled text is written twice: a light copy one pixel down and to the right, then the
    // shadow-coloured one at the normal place by the common call below. This makes it look
    // engraved.
    if (!b.Enabled) {
      c.Font.Color = clBtnHighlight;
      c.TextOut(x + 1, y + 1, b.Caption);
      c.Font.Color = clBtnShadow;
    }
    c.TextOut(x, y, b.Caption);
  }
  if (focused) {
    // The dotted focus rectangle four pixels inside the edge: every other pixel of its outline.
    const TRect f = Rect(4, 4, w - 4, h - 4);
    auto dot = [&](int x, int y) {
      // Testing the sum of the coordinates carries the pattern evenly round the corners, and a
      // corner visited by both loops gets the same answer each time.
      if ((x + y) % 2 == 0) c.SetPixel(x, y, clBlack);
    };
    for (int x = f.Left; x < f.Right; ++x) {
      dot(x, f.Top);
      dot(x, f.Bottom - 1);
    }
    for (int y = f.Top; y < f.Bottom; ++y) {
      dot(f.Left, y);
      dot(f.Right - 1, y);
    }
  }
}

}  // namespace

TButton::TButton(TWinControl* parent) : TWinControl(parent) {
  Color = clBtnFace;
  // A press first takes the focus and then draws the button down, so the repaint for the pressed
  // look already shows the focus frame.
  attach(new ButtonWidget(this, ParentWidget(parent),
                          {[this] { SetFocus(); }, [this](bool d) { set_down(d); }, [this] { Click(); }}));
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TButton::set_down(bool down) {
  // Mouse moves report the state again and again; only a real change is worth an immediate
  // repaint.
  if (down_ == down) return;
  down_ = down;
  Repaint();
}

void TButton::key_down(WORD& key, TShiftState shift) {
  TWinControl::key_down(key, shift);
  // The handler has already run, so one that set the key to 0 prevents the click.
  if (key == VK_RETURN || key == VK_SPACE) Click();
}

void TButton::render(TBitmap& look) {
  DrawButtonLook(look, *this, Focused(), down_);
}

TSpeedButton::TSpeedButton(TWinControl* parent) : TControl(parent) {
  Color = clBtnFace;
  Down.SetHook([this](const bool& down) {
    // Within a parent, pressing one button of a group releases the others that share its
    // GroupIndex. Releasing runs this hook for the other button with false, which skips the loop,
    // so it goes no further. GroupIndex 0 means no group.
    if (down && GroupIndex != 0 && Parent()) {
      for (int i = 0; i < Parent()->ControlCount(); ++i) {
        auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
        if (other && other != this && other->GroupIndex == GroupIndex && other->Down) other->Down = false;
      }
    }
    Repaint();
  });
  attach(new ButtonWidget(this, ParentWidget(parent),
                          {nullptr, [this](bool d) { set_pressed(d); }, [this] { Click(); }}));
}

void TSpeedButton::Click() {
  // A click presses a grouped button but does not release one that is already down. Down is set
  // before OnClick, so the handler sees the new state.
  if (GroupIndex != 0 && !Down) Down = true;
  if (OnClick) OnClick(this);
}

void TSpeedButton::set_pressed(bool pressed) {
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  Repaint();
}

void TSpeedButton::render(TBitmap& look) {
  // A speed button is a plain control and cannot hold the focus, so no focus frame is asked for.
  // It looks pushed in while the mouse holds it or while it is the chosen one of its group.
  DrawButtonLook(look, *this, false, pressed_ || Down);
}

// ---------------------------------------------------------------------------------------------

std::vector<TWinControl*> TForm::tab_stops() const {
  // Only TButton controls are tab stops; others, such as a list box, get the focus through
  // SetFocus. TabOrder is compared across the whole form, not separately within each box.
  std::vector<TButton*> buttons;
  std::vector<const TWinControl*> pending{this};
  while (!pending.empty()) {
    // The most recently added container is taken first, so among nested boxes of one parent the
    // later made comes earlier when TabOrder is equal.
    const TWinControl* w = pending.back();
    pending.pop_back();
    for (TControl* c : w->controls_) {
      if (auto* b = dynamic_cast<TButton*>(c)) buttons.push_back(b);
      if (auto* inner = dynamic_cast<TWinControl*>(c)) pending.push_back(inner);
    }
  }
  // Creation order within a parent; buttons of nested boxes follow those of the form.
  std::stable_sort(buttons.begin(), buttons.end(),
                   [](const TButton* a, const TButton* b) { return a->TabOrder < b->TabOrder; });
  std::vector<TWinControl*> out;
  for (TButton* b : buttons) {
    // Hidden or disabled buttons are left out, as are those inside a hidden or disabled box.
    if (b->CanFocus()) out.push_back(b);
  }
  return out;
}

bool TForm::select_next_tab_stop(bool backwards) {
  const std::vector<TWinControl*> stops = tab_stops();
  if (stops.empty()) return false;
  const auto n = static_cast<int>(stops.size());
  const auto at = std::find(stops.begin(), stops.end(), impl_->active);
  int next;
  // If the form itself or a control that is not a tab stop has the focus, Tab starts at the first
  // stop and Shift+Tab at the last.
  if (at == stops.end()) {
    next = backwards ? n - 1 : 0;
  } else {
    const int i = static_cast<int>(at - stops.begin());
    // Adding n keeps the remainder from going negative: going back from the first of 3 stops gives
    // (0 + 3 - 1) % 3, which is 2, the last one.
    next = backwards ? (i + n - 1) % n : (i + 1) % n;
  }
  stops[static_cast<std::size_t>(next)]->SetFocus();
  return true;
}

void TForm::focus_first_tab_stop() {
  // A focus that is already set stays, whether it comes from OnShow or from an earlier showing of
  // the form.
  if (impl_->active) return;
  const std::vector<TWinControl*> stops = tab_stops();
  if (!stops.empty()) stops.front()->SetFocus();
}

}  // namespace vcl
