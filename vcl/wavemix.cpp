/*
 * Keeps one queue of plays per channel and mixes them into the device's buffers, or lets them run
 * out by the clock when there is no sounding device. A wave is decoded once into a handle table,
 * and each queued play shares ownership of its samples. The GUI side and the audio thread meet
 * only in the queues, the open-channel bits, the finished list and the tap, all under one mutex.
 * Activating must come before playing, and most GUI calls first clear away what has ended.
 */
#include "vcl/wavemix.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "vcl/audio_device.h"
#include "vcl/clock.h"
#include "vcl/files.h"
#include "vcl/wave_file.h"

namespace vcl {

namespace {

// A loaded wave in the output format: interleaved 16-bit stereo at the output rate.
struct Wave {
  std::vector<std::int16_t> samples;
  // A left and right sample together make one frame, so 88200 samples are 44100 frames.
  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / audio::kOutputChannels; }
};

// Reads and decodes a PCM WAVE file in the output format.
std::shared_ptr<Wave> LoadWave(const std::string& path) {
  constexpr std::size_t kLargestFile = std::size_t{64} << 20;
  const std::string bytes = ReadRegularFile(path, kLargestFile);
  auto wave = std::make_shared<Wave>();
  wave->samples = DecodeWave(bytes, path);
  return wave;
}

// The clock's milliseconds as output frames, rounded down: at 44.1 kHz, 10 ms is 441 frames.
std::int64_t NowInFrames() {
  return CurrentClock().Milliseconds() * audio::kRate / 1000;
}

}  // namespace

struct TWaveMix::Impl : audio::Source {
  struct Queued {
    std::shared_ptr<const Wave> wave;
    std::size_t pos = 0;   // samples already mixed (with a device)
    std::int64_t end = 0;  // frame on the clock at which it ends (silent)
  };

  std::shared_ptr<audio::Device> device;  // held while activated
  std::map<HWAVE, std::shared_ptr<const Wave>> waves;
  HWAVE next_handle = 1;

  // Shared with the audio thread.
  mutable std::mutex mutex;
  std::array<std::deque<Queued>, kMaxChannels> queues;
  std::uint32_t open_channels = 0;
  std::vector<std::shared_ptr<const Wave>> finished;  // released on the GUI thread, never on the audio thread
  OutputTap tap;

  // Room set aside here lets the audio thread hand over up to 64 ended waves without allocating in
  // its callback.
  Impl() { finished.reserve(64); }

  // Also false while not activated, since no device is held then.
  bool live() const { return device && !device->silent(); }

  // Adds to what out already holds; count is in samples, not frames. Returns whether an open
  // channel still has something queued after this buffer.
  bool MixInto(std::int16_t* out, std::size_t count) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (int ch = 0; ch < kMaxChannels; ++ch) {
      if (!(open_channels & (1u << ch))) continue;
      auto& queue = queues[static_cast<std::size_t>(ch)];
      std::size_t done = 0;
      // Several waves can share one buffer: with count 1000 and 300 samples left in the head, the
      // next wave starts at out[300].
      while (done < count && !queue.empty()) {
        Queued& head = queue.front();
        const auto& samples = head.wave->samples;
        const std::size_t n = std::min(count - done, samples.size() - head.pos);
        for (std::size_t i = 0; i < n; ++i) {
          // Summed as int and clamped, so 30000 + 10000 gives 32767 instead of wrapping to a
          // negative sample.
          const int sum = out[done + i] + samples[head.pos + i];
          out[done + i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
        }
        done += n;
        head.pos += n;
        if (head.pos >= samples.size()) {
          finished.push_back(std::move(head.wave));
          queue.pop_front();
        }
      }
    }
    // Runs with the mutex held, so a tap must not call back into mixer methods that lock it.
    if (tap) tap(out, count);
    for (int ch = 0; ch < kMaxChannels; ++ch) {
      if ((open_channels & (1u << ch)) && !queues[static_cast<std::size_t>(ch)].empty()) return true;
    }
    return false;
  }

  // Drops what has ended: with a device, what the audio thread finished; silent, what the clock passed.
  void Collect() {
    std::vector<std::shared_ptr<const Wave>> release;
    std::lock_guard<std::mutex> lock(mutex);
    if (live()) {
      release.swap(finished);
      finished.reserve(64);
    } else {
      const std::int64_t now = NowInFrames();
      // Ends never decrease along a queue, so the first play still running stops the search.
      for (auto& queue : queues) {
        while (!queue.empty() && queue.front().end <= now) queue.pop_front();
      }
    }
    // release is destroyed after the lock is let go (declared before it)
  }

  void SetOpenChannels(std::uint32_t bits) {
    // Declared before the lock, so plays dropped from closed channels are released after it is let
    // go.
    std::array<std::deque<Queued>, kMaxChannels> closed;
    std::lock_guard<std::mutex> lock(mutex);
    open_channels = bits;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
      if (!(bits & (1u << ch)))
        closed[static_cast<std::size_t>(ch)].swap(queues[static_cast<std::size_t>(ch)]);
    }
  }

  void Activate(bool on, std::uint32_t channels) {
    if (on == static_cast<bool>(device)) return;
    if (on) {
      device = audio::Device::Acquire();
      SetOpenChannels(channels);
      device->AddSource(this);
    } else {
      // The source is withdrawn before its queues are emptied and the device is let go.
      device->RemoveSource(this);
      SetOpenChannels(0);
      {
        std::lock_guard<std::mutex> lock(mutex);
        finished.clear();
      }
      device.reset();
    }
  }
};

TWaveMix::TWaveMix() : impl_(std::make_unique<Impl>()) {
  Activated.SetHook([this](const bool& on) { impl_->Activate(on, Channels); });
  // While not activated the bits are only stored; activation applies them.
  Channels.SetHook([this](const std::uint32_t& bits) {
    if (Activated) impl_->SetOpenChannels(bits);
  });
}

TWaveMix::~TWaveMix() {
  impl_->Activate(false, 0);
}

HWAVE TWaveMix::OpenWave(const std::string& path) {
  impl_->Collect();
  std::shared_ptr<const Wave> wave = LoadWave(path);
  // Taken only after a successful load, counting up from 1, so 0 stays no wave.
  const HWAVE handle = impl_->next_handle++;
  impl_->waves.emplace(handle, std::move(wave));
  return handle;
}

void TWaveMix::Play(int channel, HWAVE wave, void* /*notify_window*/, unsigned /*flags*/, int /*loops*/) {
  impl_->Collect();
  if (!Activated) throw Exception("The wave mixer is not activated");
  if (channel < 0 || channel >= kMaxChannels || !(Channels.get() & (1u << channel))) {
    throw Exception("The wave mixer's channel " + std::to_string(channel) + " is not open");
  }
  const auto found = impl_->waves.find(wave);
  if (found == impl_->waves.end()) throw Exception("Invalid wave handle");
  Impl::Queued item;
  item.wave = found->second;
  impl_->device->Wake();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto& queue = impl_->queues[static_cast<std::size_t>(channel)];
  if (!impl_->live()) {
    // A play starts when the one before it ends: 22050 frames queued behind an end of 44100 end at
    // 66150. On an idle channel it starts now.
    const std::int64_t start = queue.empty() ? NowInFrames() : queue.back().end;
    item.end = start + item.wave->frames();
  }
  queue.push_back(std::move(item));
}

void TWaveMix::FreeWave(HWAVE wave) {
  impl_->Collect();
  impl_->waves.erase(wave);  // queued plays hold the wave until they have sounded
}

bool TWaveMix::DeviceSleeping() const {
  return impl_->device && impl_->device->Sleeping();
}

long TWaveMix::BuffersMixed() const {
  return impl_->device ? impl_->device->BuffersMixed() : 0;
}

int TWaveMix::QueuedOn(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return 0;
  // Ended plays are dropped first, so they are not counted.
  impl_->Collect();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<int>(impl_->queues[static_cast<std::size_t>(channel)].size());
}

bool TWaveMix::Silent() const {
  return !impl_->live();
}

void TWaveMix::SetOutputTap(OutputTap tap) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->tap = std::move(tap);
}

}  // namespace vcl
