#pragma once
// The key state at this moment: whether a key, named by its Windows virtual-key code, is held down
// now. It is read from the display server's key map, not from key events, so it also answers inside
// loops that dispatch no messages.
//
// Keys known: letters 'A'..'Z', digits '0'..'9', VK_SPACE, VK_RETURN (either Enter key), VK_ESCAPE,
// VK_SHIFT, VK_CONTROL, the arrows, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_INSERT, VK_DELETE and the
// numeric pad. As on Windows, the numeric pad's digit keys give VK_NUMPAD0..VK_NUMPAD9 (and its
// decimal key VK_DECIMAL) while Num Lock is on, and the codes of the keys printed on them while it
// is off: 8 VK_UP, 2 VK_DOWN, 4 VK_LEFT, 6 VK_RIGHT, 7 VK_HOME, 1 VK_END, 9 VK_PRIOR, 3 VK_NEXT,
// 0 VK_INSERT, 5 VK_CLEAR, decimal VK_DELETE. Any other code reads up.
#include <bitset>
#include <cstdint>

namespace vcl {

class KeyState {
 public:
  virtual ~KeyState() = default;
  // Whether the key is down at this moment.
  virtual bool IsKeyDown(int vKey) = 0;
};

// The installed key state (the display server's unless a test installed another). Without a
// display every key reads up.
KeyState& CurrentKeyState();
// nullptr restores the real key state.
void SetKeyState(KeyState* state);

// The key's state as the Windows call gives it: bit 15 (0x8000) set while the key is down and the
// program has the keyboard (vcl/keyboard_focus.h); every key reads up while another program has it.
// The bit that tells a press since the previous call is never set.
std::int16_t GetAsyncKeyState(int vKey);

// Keys a test holds down.
class FakeKeyState : public KeyState {
 public:
  bool IsKeyDown(int vKey) override { return vKey >= 0 && vKey < 256 && down_[vKey]; }
  void SetDown(int vKey, bool down) {
    if (vKey >= 0 && vKey < 256) down_[vKey] = down;
  }
  void Press(int vKey) { SetDown(vKey, true); }
  void Release(int vKey) { SetDown(vKey, false); }
  void ReleaseAll() { down_.reset(); }

 private:
  std::bitset<256> down_;
};

}  // namespace vcl
