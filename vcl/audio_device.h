#pragma once
// Private to vcl/: the one audio output shared by the wave mixer and the media player.
//
// The device is opened when the first user acquires it and closed when the last one lets it go.
// Output is always 44.1 kHz, 16-bit, stereo with a 1024-frame buffer (about 23 ms): an effect
// sounds within a buffer of its call, and the audio thread wakes some 43 times a second.
//
// While nothing sounds (no source has had anything to mix and no music has played for a few
// buffers) the device sleeps: the audio thread waits in its mixing, waking twice a second instead
// of every buffer. Wake() lets it go at once, and the buffer it was about to mix carries the sound.
// Wake() must come before anything is queued or played and before every call into SDL_mixer (the
// sleeping thread holds the mixer's lock). When there is no device (no sound card, no server, a
// failing driver) or TUVANE_AUDIO=off is set, the device is silent: users keep their timing but
// nothing sounds, and one line on standard error says so.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vcl::audio {

constexpr int kRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kBufferFrames = 1024;

// Something mixed into the output on the audio thread.
class Source {
 public:
  virtual ~Source() = default;
  // Adds its sound to samples (interleaved stereo, count values); returns whether it has more to
  // mix. Runs on the audio thread and must not call SDL_mixer.
  virtual bool MixInto(std::int16_t* samples, std::size_t count) = 0;
};

// The General MIDI soundfont for the synthesiser: the first existing file of the list the user named
// in SDL_SOUNDFONTS (separated by ';'), else Debian's default General MIDI font, else the small one
// that is always installed with the project. Empty when there is none.
std::string ChooseSoundFont();

class Device {
 public:
  // The shared device, opened now if nobody holds it.
  static std::shared_ptr<Device> Acquire();
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool silent() const { return silent_; }
  // Sources are mixed after SDL_mixer's music, music sources first (so that the effects' sources
  // see the music beneath them). Once RemoveSource has returned, the audio thread no longer touches
  // the source.
  void AddSource(Source* source, bool music = false);
  void RemoveSource(Source* source);

  // Wakes the device (see above).
  void Wake();
  // For tests: whether the device sleeps now, and how many buffers it has mixed.
  bool Sleeping() const { return sleeping_.load(); }
  long BuffersMixed() const { return buffers_.load(); }

 private:
  Device() = default;
  static void PostMix(void* self, std::uint8_t* stream, int len);

  bool silent_ = true;
  std::mutex mutex_;
  std::vector<Source*> sources_;
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
  int idle_buffers_ = 0;  // buffers in a row with nothing to play; under sleep_mutex_
  bool closing_ = false;  // under sleep_mutex_
  std::atomic<bool> sleeping_{false};
  std::atomic<long> buffers_{0};
};

}  // namespace vcl::audio
