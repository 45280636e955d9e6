// SDL's hints, and ALSA's library errors routed to nowhere. ALSA is reached through dlopen, as SDL
// itself reaches it: a system without it changes nothing.
#include "vcl/sdl_setup.h"

#include <SDL.h>
#include <dlfcn.h>

namespace vcl {

namespace {

extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

void SilenceAlsa() {
  // Kept open for the whole run: SDL opens the same library and shares its handler.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  if (auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(&IgnoreAlsaError);
  }
}

}  // namespace

void PrepareSdl() {
  static const bool done = [] {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SilenceAlsa();
    return true;
  }();
  (void)done;
}

}  // namespace vcl
