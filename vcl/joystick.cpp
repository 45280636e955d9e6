// Joysticks over SDL's joystick API. The subsystem starts on the first query; devices are opened
// when first asked for and reopened after they were unplugged. The state is refreshed on every
// query (SDL_JoystickUpdate), so no event loop is needed.
#include "vcl/joystick.h"

#include <SDL.h>

#include "vcl/sdl_setup.h"

namespace vcl {

namespace {

constexpr std::uint32_t kDevices = 2;
constexpr std::uint32_t kAxisMax = 65535;  // SDL's -32768..32767 shifted to 0..65535

class SdlJoysticks : public Joysticks {
 public:
  ~SdlJoysticks() override {
    if (!started_) return;
    for (SDL_Joystick*& joystick : open_) {
      if (joystick) SDL_JoystickClose(joystick);
      joystick = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  MMRESULT GetDevCaps(std::uint32_t id, JOYCAPS& caps) override {
    if (!Start()) return MMSYSERR_NODRIVER;
    if (id >= kDevices) return JOYERR_PARMS;
    SDL_Joystick* joystick = Device(id);
    if (!joystick) return JOYERR_PARMS;
    caps = JOYCAPS{};
    caps.wXmin = 0;
    caps.wXmax = kAxisMax;
    caps.wYmin = 0;
    caps.wYmax = kAxisMax;
    const int buttons = SDL_JoystickNumButtons(joystick);
    caps.wNumButtons = buttons > 0 ? static_cast<std::uint32_t>(buttons) : 0;
    return JOYERR_NOERROR;
  }

  MMRESULT GetPos(std::uint32_t id, JOYINFO& info) override {
    if (!Start()) return MMSYSERR_NODRIVER;
    if (id >= kDevices) return JOYERR_PARMS;
    SDL_Joystick* joystick = Device(id);
    if (!joystick) return JOYERR_UNPLUGGED;
    info = JOYINFO{};
    const int axes = SDL_JoystickNumAxes(joystick);
    info.wXpos = Axis(axes > 0 ? SDL_JoystickGetAxis(joystick, 0) : 0);
    info.wYpos = Axis(axes > 1 ? SDL_JoystickGetAxis(joystick, 1) : 0);
    info.wZpos = Axis(axes > 2 ? SDL_JoystickGetAxis(joystick, 2) : 0);
    const int buttons = SDL_JoystickNumButtons(joystick);
    for (int b = 0; b < buttons && b < 32; ++b) {
      if (SDL_JoystickGetButton(joystick, b)) info.wButtons |= 1u << b;
    }
    return JOYERR_NOERROR;
  }

 private:
  static std::uint32_t Axis(Sint16 value) { return static_cast<std::uint32_t>(value + 32768); }

  bool Start() {
    if (!tried_) {
      tried_ = true;
      PrepareSdl();
      started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
      // Nobody reads SDL's event queue: keep joystick events out of it.
      if (started_) SDL_JoystickEventState(SDL_IGNORE);
    }
    return started_;
  }

  // The open device of joystick id (the id-th device SDL lists), or nullptr when there is none.
  SDL_Joystick* Device(std::uint32_t id) {
    SDL_JoystickUpdate();  // also notices devices plugged in or out
    SDL_Joystick*& joystick = open_[id];
    if (joystick && !SDL_JoystickGetAttached(joystick)) {
      SDL_JoystickClose(joystick);
      joystick = nullptr;
    }
    if (!joystick && static_cast<int>(id) < SDL_NumJoysticks()) {
      joystick = SDL_JoystickOpen(static_cast<int>(id));
    }
    return joystick;
  }

  bool tried_ = false;
  bool started_ = false;
  SDL_Joystick* open_[kDevices] = {nullptr, nullptr};
};

Joysticks* installed = nullptr;

Joysticks& RealJoysticks() {
  static SdlJoysticks real;
  return real;
}

}  // namespace

Joysticks& CurrentJoysticks() {
  return installed ? *installed : RealJoysticks();
}

void SetJoysticks(Joysticks* joysticks) {
  installed = joysticks;
}

}  // namespace vcl
