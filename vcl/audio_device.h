#pragma once
// Private to vcl/: the one audio output shared by the wave mixer and the media player.
//
// The device is opened when the first user acquires it and closed when the last one lets it go.
// Output is always 44.1 kHz, 16-bit, stereo with a 512-frame buffer (about 12 ms), so that an
// effect sounds within a buffer of its call. When there is no device (no sound card, no server, a
// failing driver) or TUVANE_AUDIO=off is set, the device is silent: users keep their timing but
// nothing sounds, and one line on standard error says so.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vcl::audio {

constexpr int kRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kBufferFrames = 512;

// Something mixed into the output on the audio thread.
class Source {
 public:
  virtual ~Source() = default;
  // Adds its sound to samples (interleaved stereo, count values). Runs on the audio thread and must
  // not call SDL_mixer.
  virtual void MixInto(std::int16_t* samples, std::size_t count) = 0;
};

class Device {
 public:
  // The shared device, opened now if nobody holds it.
  static std::shared_ptr<Device> Acquire();
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool silent() const { return silent_; }
  // Sources are mixed after the music. Once RemoveSource has returned, the audio thread no longer
  // touches the source.
  void AddSource(Source* source);
  void RemoveSource(Source* source);

 private:
  Device() = default;
  static void PostMix(void* self, std::uint8_t* stream, int len);

  bool silent_ = true;
  std::mutex mutex_;
  std::vector<Source*> sources_;
};

}  // namespace vcl::audio
