/*
 * Opens one SDL audio output, mixes the program's own sources into it, and picks the synthesiser's
 * soundfont. Users share the device through shared pointers while only a weak one is kept here, so
 * the last release closes the output. SDL's audio thread calls PostMix for each buffer; it may
 * first sleep, then lets the sources add their samples and counts idle buffers. One mutex guards
 * the source list and another the sleep state, so sources can be added while the thread sleeps.
 */
#include "vcl/audio_device.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "vcl/sdl_setup.h"

namespace vcl::audio {

namespace {

std::mutex g_acquire_mutex;
std::weak_ptr<Device> g_device;

// Buffers in a row with nothing to play before the device goes to sleep (about 46 ms), and how long
// it sleeps before it looks again without being woken.
constexpr int kIdleBuffersBeforeSleep = 4;
// After a sleep times out one buffer is mixed; if it is silent too, the count goes from 4 to 5 and
// the next buffer sleeps again.
constexpr auto kLongestSleep = std::chrono::milliseconds(500);

void ReportSilence(const std::string& reason) {
  std::fprintf(stderr, "tuvane: no audio device (%s); sound is off\n", reason.c_str());
}

}  // namespace

std::string ChooseSoundFont() {
  if (const char* env = std::getenv("SDL_SOUNDFONTS"); env && *env) {
    // A list separated by ';' as SDL_mixer reads it: its first file that exists.
    std::string list = env;
    // When no file exists, "a;;b" gives "a", an empty piece that is skipped, and "b", which ends
    // at the list's size, 4; start becomes 5 and the loop ends.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(';', start), list.size());
      const std::string path = list.substr(start, end - start);
      std::error_code ec;
      if (!path.empty() && std::filesystem::is_regular_file(path, ec)) return path;
      start = end + 1;
    }
    // A list that names no existing file gives an empty answer; the fonts below are not tried.
    return {};
  }
  for (const char* path : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                           "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
  }
  return {};
}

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
    // Cleared only once both steps have succeeded, so the destructor closes nothing that was not
    // opened.
    device->silent_ = false;
    Mix_AllocateChannels(0);  // effects are mixed by our own sources, not by SDL_mixer's channels
    Mix_SetPostMix(&Device::PostMix, device.get());
  }
  g_device = device;
  return device;
}

Device::~Device() {
  if (silent_) return;
  {
    std::lock_guard<std::mutex> lock(sleep_mutex_);
    closing_ = true;  // the audio thread must be able to end: it sleeps no more
  }
  Wake();
  Mix_SetPostMix(nullptr, nullptr);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Device::AddSource(Source* source, bool music) {
  std::lock_guard<std::mutex> lock(mutex_);
  sources_.insert(music ? sources_.begin() : sources_.end(), source);
}

void Device::RemoveSource(Source* source) {
  // PostMix holds this mutex while it mixes, so removal waits for a mix in progress; calling this
  // from MixInto would deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void Device::Wake() {
  {
    std::lock_guard<std::mutex> lock(sleep_mutex_);
    idle_buffers_ = 0;
  }
  wake_.notify_all();
}

void Device::PostMix(void* self, std::uint8_t* stream, int len) {
  auto* device = static_cast<Device*>(self);
  auto* samples = reinterpret_cast<std::int16_t*>(stream);
  const std::size_t count = static_cast<std::size_t>(len) / sizeof(std::int16_t);
  {
    std::unique_lock<std::mutex> lock(device->sleep_mutex_);
    if (device->idle_buffers_ >= kIdleBuffersBeforeSleep && !device->closing_) {
      device->sleeping_ = true;
      device->wake_.wait_for(lock, kLongestSleep,
                             [device] { return device->idle_buffers_ < kIdleBuffersBeforeSleep || device->closing_; });
      device->sleeping_ = false;
    }
  }
  bool sounding = Mix_PlayingMusic() != 0;
  {
    std::lock_guard<std::mutex> lock(device->mutex_);
    // MixInto stands first so that each source is mixed even when an earlier one already sounds.
    for (Source* source : device->sources_) sounding = source->MixInto(samples, count) || sounding;
  }
  ++device->buffers_;
  std::lock_guard<std::mutex> lock(device->sleep_mutex_);
  device->idle_buffers_ = sounding ? 0 : device->idle_buffers_ + 1;
}

}  // namespace vcl::audio
