#pragma once
// The sound-effect mixer: WAV files in wave handles, played queued per channel, channels mixed.
//
// Each channel keeps its own queue of waves; the audio thread mixes the head of every open channel's
// queue into the output and goes on with the next queued wave at the very sample where the previous
// one ended. Without an audio device the queues advance by the clock (vcl/clock.h) with the waves'
// true lengths, and nothing sounds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vcl/property.h"
#include "vcl/types.h"

namespace vcl {

// A handle to a loaded wave; 0 is no wave.
using HWAVE = std::uintptr_t;

class TWaveMix : public TObject {
 public:
  static constexpr int kMaxChannels = 8;

  TWaveMix();
  ~TWaveMix() override;
  TWaveMix(const TWaveMix&) = delete;
  TWaveMix& operator=(const TWaveMix&) = delete;

  // true takes the audio device (falling back to a silent mixer when there is none).
  Property<bool> Activated{false};
  // Bit set of the open channels: 15 opens channels 0 to 3.
  Property<std::uint32_t> Channels{0};

  // Loads a PCM WAV file (mono or stereo, 4 to 192 kHz, at most five minutes,
  // a file of at most 64 MB).
  // Throws Exception with the mixer's message, naming the file, when it cannot.
  HWAVE OpenWave(const std::string& path);
  // Queues the wave once on the channel behind what is queued there. Throws on a channel that is
  // not open or a handle that is no wave.
  void Play(int channel, HWAVE wave, void* notify_window = nullptr, unsigned flags = 0, int loops = 0);
  // Releases a handle; a play of it that is queued or sounding still plays to its end.
  void FreeWave(HWAVE wave);

  // For tests: waves queued or sounding on a channel (0 when idle), and whether output is silent.
  int QueuedOn(int channel) const;
  bool Silent() const;
  // For tests: whether the audio device sleeps (nothing sounds), and how many buffers it has mixed.
  bool DeviceSleeping() const;
  long BuffersMixed() const;
  // For tests: receives each buffer the mixer puts out (interleaved 16-bit stereo at 44.1 kHz, the
  // music included), on the audio thread. Not called when silent.
  using OutputTap = std::function<void(const std::int16_t* samples, std::size_t count)>;
  void SetOutputTap(OutputTap tap);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vcl
