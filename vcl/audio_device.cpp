#include "vcl/audio_device.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "vcl/sdl_setup.h"

namespace vcl::audio {

namespace {

std::mutex g_acquire_mutex;
std::weak_ptr<Device> g_device;

// The synthesiser's soundfont: the one the user named in SDL_SOUNDFONTS, else Debian's default
// General MIDI font, else the small one that is always installed with the synthesiser here.
void ChooseSoundFont() {
  if (const char* env = std::getenv("SDL_SOUNDFONTS"); env && *env) return;
  for (const char* path : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                           "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      Mix_SetSoundFonts(path);
      return;
    }
  }
}

void ReportSilence(const std::string& reason) {
  std::fprintf(stderr, "tuvane: no audio device (%s); sound is off\n", reason.c_str());
}

}  // namespace

std::shared_ptr<Device> Device::Acquire() {
  std::lock_guard<std::mutex> lock(g_acquire_mutex);
  if (auto held = g_device.lock()) return held;
  std::shared_ptr<Device> device(new Device());
  PrepareSdl();
  const char* forced = std::getenv("TUVANE_AUDIO");
  if (forced && std::string(forced) == "off") {
    ReportSilence("TUVANE_AUDIO=off");
  } else if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
    ReportSilence(SDL_GetError());
  } else if (Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kOutputChannels, kBufferFrames, nullptr, 0) < 0) {
    ReportSilence(Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  } else {
    device->silent_ = false;
    Mix_AllocateChannels(0);  // effects are mixed by our own sources, not by SDL_mixer's channels
    ChooseSoundFont();
    Mix_SetPostMix(&Device::PostMix, device.get());
  }
  g_device = device;
  return device;
}

Device::~Device() {
  if (silent_) return;
  Mix_SetPostMix(nullptr, nullptr);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Device::AddSource(Source* source) {
  std::lock_guard<std::mutex> lock(mutex_);
  sources_.push_back(source);
}

void Device::RemoveSource(Source* source) {
  std::lock_guard<std::mutex> lock(mutex_);
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void Device::PostMix(void* self, std::uint8_t* stream, int len) {
  auto* device = static_cast<Device*>(self);
  auto* samples = reinterpret_cast<std::int16_t*>(stream);
  const std::size_t count = static_cast<std::size_t>(len) / sizeof(std::int16_t);
  std::lock_guard<std::mutex> lock(device->mutex_);
  for (Source* source : device->sources_) source->MixInto(samples, count);
}

}  // namespace vcl::audio
