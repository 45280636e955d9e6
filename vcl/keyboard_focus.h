#pragma once
// Whether the keyboard is the program's: one of its own windows has the keyboard focus or, where
// the focus follows the pointer (an X server without a window manager), lies under the pointer.
// The key state reads every key up while it is not (keys typed into another program must not act
// here).
namespace vcl {

class KeyboardFocus {
 public:
  virtual ~KeyboardFocus() = default;
  virtual bool ProgramHasKeyboard() = 0;
};

// The real one asks the X server and keeps the answer for a short while (about 50 ms), so that a
// loop polling keys every millisecond does not ask each round; on a platform other than X11 (the
// offscreen tests) it always answers yes. Tests install a FakeKeyboardFocus.
KeyboardFocus& CurrentKeyboardFocus();
// nullptr restores the real one.
void SetKeyboardFocus(KeyboardFocus* focus);

class FakeKeyboardFocus : public KeyboardFocus {
 public:
  bool ProgramHasKeyboard() override {
    ++looks;
    return has_keyboard;
  }
  bool has_keyboard = true;
  int looks = 0;
};

}  // namespace vcl
