#pragma once
// The sound-effect mixer: WAV files in wave handles, played queued per channel, channels mixed.
#include <cstdint>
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

  // Loads a PCM WAV file. Throws Exception with the mixer's message when it cannot.
  HWAVE OpenWave(const std::string& path);
  // Queues the wave once on the channel behind what is queued there. Throws on a channel that is
  // not open or a handle that is no wave.
  void Play(int channel, HWAVE wave, void* notify_window = nullptr, unsigned flags = 0, int loops = 0);
  // Releases a handle; a play of it that is queued or sounding still plays to its end.
  void FreeWave(HWAVE wave);

  // For tests: waves queued or sounding on a channel (0 when idle), and whether output is silent.
  int QueuedOn(int channel) const;
  bool Silent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vcl
