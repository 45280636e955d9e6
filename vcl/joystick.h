#pragma once
// Joysticks 0 and 1 as the Windows multimedia joystick calls see them: the capabilities (axis
// limits, buttons) and the position (x, y, button bits). Both answer an error code, JOYERR_NOERROR
// on success.
//
// The real service is SDL's joystick API: joystick id N is the N-th device SDL lists, its axes 0 and
// 1 are x and y, reported on a 0..65535 scale, and bit n of the buttons is button n + 1.
#include <array>
#include <cstdint>

namespace vcl {

using MMRESULT = std::uint32_t;
constexpr MMRESULT JOYERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;   // no joystick support at all
constexpr MMRESULT JOYERR_PARMS = 165;      // no such joystick
constexpr MMRESULT JOYERR_UNPLUGGED = 167;  // the joystick is not connected

constexpr std::uint32_t JOYSTICKID1 = 0;
constexpr std::uint32_t JOYSTICKID2 = 1;
constexpr std::uint32_t JOY_BUTTON1 = 0x0001;
constexpr std::uint32_t JOY_BUTTON2 = 0x0002;

struct JOYCAPS {
  std::uint32_t wXmin = 0;
  std::uint32_t wXmax = 0;
  std::uint32_t wYmin = 0;
  std::uint32_t wYmax = 0;
  std::uint32_t wNumButtons = 0;
};

struct JOYINFO {
  std::uint32_t wXpos = 0;
  std::uint32_t wYpos = 0;
  std::uint32_t wZpos = 0;
  std::uint32_t wButtons = 0;
};

class Joysticks {
 public:
  virtual ~Joysticks() = default;
  virtual MMRESULT GetDevCaps(std::uint32_t id, JOYCAPS& caps) = 0;
  virtual MMRESULT GetPos(std::uint32_t id, JOYINFO& info) = 0;
};

// The installed joysticks (SDL's unless a test installed others).
Joysticks& CurrentJoysticks();
// nullptr restores the real joysticks.
void SetJoysticks(Joysticks* joysticks);

inline MMRESULT joyGetDevCaps(std::uint32_t id, JOYCAPS* caps) {
  return caps ? CurrentJoysticks().GetDevCaps(id, *caps) : JOYERR_PARMS;
}
inline MMRESULT joyGetPos(std::uint32_t id, JOYINFO* info) {
  return info ? CurrentJoysticks().GetPos(id, *info) : JOYERR_PARMS;
}

// Joysticks a test sets up: ids 0 and 1, each absent until connected.
class FakeJoysticks : public Joysticks {
 public:
  struct Device {
    bool connected = false;
    bool caps_fail = false;  // connected, but the capability query fails
    bool pos_fail = false;   // connected, but the position read fails
    JOYCAPS caps;
    JOYINFO pos;
  };

  MMRESULT GetDevCaps(std::uint32_t id, JOYCAPS& caps) override {
    if (id >= devices.size() || !devices[id].connected) return JOYERR_PARMS;
    if (devices[id].caps_fail) return JOYERR_UNPLUGGED;
    caps = devices[id].caps;
    return JOYERR_NOERROR;
  }
  MMRESULT GetPos(std::uint32_t id, JOYINFO& info) override {
    if (id >= devices.size() || !devices[id].connected || devices[id].pos_fail) return JOYERR_UNPLUGGED;
    info = devices[id].pos;
    return JOYERR_NOERROR;
  }

  std::array<Device, 2> devices{};
};

}  // namespace vcl
