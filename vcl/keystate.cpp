// The key state of the X server: its key map (XQueryKeymap) read on a connection of our own, the
// virtual-key codes mapped to keycodes looked up once.
//
// A numeric-pad key is one physical keycode whatever Num Lock says; which virtual-key code it gives
// depends on Num Lock (read with XkbGetState) and on Shift: the digit code while Num Lock is on and
// Shift is up, the code of the key printed on it otherwise.
#include "vcl/keystate.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "vcl/controls.h"
#include "vcl/keyboard_focus.h"

// X11 comes last: its macros (None, Bool, Status, Success) clash with names in other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vcl {

namespace {

// A key whose code does not depend on any lock.
struct PlainKey {
  int vk;
  KeySym sym;
};

constexpr PlainKey kPlainKeys[] = {
    {VK_LEFT, XK_Left},         {VK_UP, XK_Up},
    {VK_RIGHT, XK_Right},       {VK_DOWN, XK_Down},
    {VK_HOME, XK_Home},         {VK_END, XK_End},
    {VK_PRIOR, XK_Prior},       {VK_NEXT, XK_Next},
    {VK_INSERT, XK_Insert},     {VK_DELETE, XK_Delete},
    {VK_SPACE, XK_space},       {VK_RETURN, XK_Return},
    {VK_RETURN, XK_KP_Enter},   {VK_ESCAPE, XK_Escape},
    {VK_SHIFT, XK_Shift_L},     {VK_SHIFT, XK_Shift_R},
    {VK_CONTROL, XK_Control_L}, {VK_CONTROL, XK_Control_R},
};

// A numeric-pad key: its keysyms with and without Num Lock, and the virtual-key codes it gives.
struct PadKey {
  KeySym digit_sym;
  KeySym other_sym;
  int vk_numlock;
  int vk_plain;
};

constexpr PadKey kPadKeys[] = {
    {XK_KP_0, XK_KP_Insert, VK_NUMPAD0, VK_INSERT},
    {XK_KP_1, XK_KP_End, VK_NUMPAD1, VK_END},
    {XK_KP_2, XK_KP_Down, VK_NUMPAD2, VK_DOWN},
    {XK_KP_3, XK_KP_Next, VK_NUMPAD3, VK_NEXT},
    {XK_KP_4, XK_KP_Left, VK_NUMPAD4, VK_LEFT},
    {XK_KP_5, XK_KP_Begin, VK_NUMPAD5, VK_CLEAR},
    {XK_KP_6, XK_KP_Right, VK_NUMPAD6, VK_RIGHT},
    {XK_KP_7, XK_KP_Home, VK_NUMPAD7, VK_HOME},
    {XK_KP_8, XK_KP_Up, VK_NUMPAD8, VK_UP},
    {XK_KP_9, XK_KP_Prior, VK_NUMPAD9, VK_PRIOR},
    {XK_KP_Decimal, XK_KP_Delete, VK_DECIMAL, VK_DELETE},
};

long queries = 0;
std::uint64_t moment = 1;  // the moment of the key state now (BeginKeyStateMoment)

class X11KeyState : public KeyState {
 public:
  ~X11KeyState() override {
    if (display_) XCloseDisplay(display_);
  }

  bool IsKeyDown(int vKey) override {
    if (vKey <= 0 || vKey >= 256 || !Open()) return false;
    const std::vector<KeyCode>& plain = plain_[vKey];
    const std::vector<PadCode>& pad = pad_[vKey];
    if (plain.empty() && pad.empty()) return false;

    const char* keys = KeyMap();
    for (KeyCode code : plain) {
      if (Down(keys, code)) return true;
    }
    bool pad_down = false;
    for (const PadCode& p : pad) pad_down = pad_down || Down(keys, p.code);
    if (!pad_down) return false;
    if (!numlock_known_) {
      numlock_on_ = NumLockOn();
      numlock_known_ = true;
    }
    const bool digits = numlock_on_ && !ShiftDown(keys);
    for (const PadCode& p : pad) {
      if (Down(keys, p.code) && p.with_numlock == digits) return true;
    }
    return false;
  }

 private:
  struct PadCode {
    KeyCode code;
    bool with_numlock;  // the key gives this code while Num Lock is on (and Shift up)
  };

  // The key map of this moment, read from the server at the first key asked for in it: one input
  // update costs one round trip, not one per key.
  const char* KeyMap() {
    if (!keys_valid_ || keys_moment_ != moment) {
      XQueryKeymap(display_, keys_);
      ++queries;
      keys_moment_ = moment;
      keys_valid_ = true;
      numlock_known_ = false;
    }
    return keys_;
  }

  static bool Down(const char* keys, KeyCode code) {
    return (static_cast<unsigned char>(keys[code >> 3]) >> (code & 7)) & 1;
  }

  // Connects on the first query; without a display every key reads up from then on.
  bool Open() {
    if (tried_) return display_ != nullptr;
    tried_ = true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;

    std::vector<KeyCode> pad_codes;
    for (const PadKey& key : kPadKeys) {
      KeyCode code = XKeysymToKeycode(display_, key.digit_sym);
      if (code == 0) code = XKeysymToKeycode(display_, key.other_sym);
      if (code == 0) continue;
      pad_codes.push_back(code);
      pad_[key.vk_numlock].push_back({code, true});
      pad_[key.vk_plain].push_back({code, false});
    }
    auto add_plain = [&](int vk, KeySym sym) {
      const KeyCode code = XKeysymToKeycode(display_, sym);
      if (code == 0) return;
      for (KeyCode p : pad_codes) {
        if (p == code) return;  // a pad key is mapped by the Num Lock rule only
      }
      plain_[vk].push_back(code);
    };
    for (const PlainKey& key : kPlainKeys) add_plain(key.vk, key.sym);
    for (int i = 0; i < 26; ++i) add_plain('A' + i, XK_a + i);
    for (int i = 0; i < 10; ++i) add_plain('0' + i, XK_0 + i);
    for (KeySym sym : {XK_Shift_L, XK_Shift_R}) {
      const KeyCode code = XKeysymToKeycode(display_, sym);
      if (code != 0) shift_codes_.push_back(code);
    }
    numlock_mask_ = XkbKeysymToModifiers(display_, XK_Num_Lock);
    if (numlock_mask_ == 0) numlock_mask_ = Mod2Mask;
    return true;
  }

  bool ShiftDown(const char* keys) const {
    for (KeyCode code : shift_codes_) {
      if (Down(keys, code)) return true;
    }
    return false;
  }

  bool NumLockOn() {
    XkbStateRec state;
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
      return (state.locked_mods & numlock_mask_) != 0;
    }
    // No keyboard extension: the core pointer query also tells the modifiers.
    Window root, child;
    int root_x, root_y, x, y;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y, &mask);
    return (mask & numlock_mask_) != 0;
  }

  Display* display_ = nullptr;
  bool tried_ = false;
  char keys_[32] = {};
  bool keys_valid_ = false;
  std::uint64_t keys_moment_ = 0;
  bool numlock_known_ = false;
  bool numlock_on_ = false;
  std::array<std::vector<KeyCode>, 256> plain_;
  std::array<std::vector<PadCode>, 256> pad_;
  std::vector<KeyCode> shift_codes_;
  unsigned numlock_mask_ = 0;
};

KeyState* installed = nullptr;

KeyState& RealKeyState() {
  static X11KeyState real;
  return real;
}

}  // namespace

KeyState& CurrentKeyState() {
  return installed ? *installed : RealKeyState();
}

void SetKeyState(KeyState* state) {
  installed = state;
}

void BeginKeyStateMoment() {
  ++moment;
}

long KeyMapQueries() {
  return queries;
}

std::int16_t GetAsyncKeyState(int vKey) {
  if (!CurrentKeyboardFocus().ProgramHasKeyboard()) return 0;  // the keys belong to another program
  return CurrentKeyState().IsKeyDown(vKey) ? static_cast<std::int16_t>(0x8000) : 0;
}

}  // namespace vcl
