#include "vcl/wavemix.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "vcl/audio_device.h"
#include "vcl/clock.h"
#include "vcl/files.h"

namespace vcl {

namespace {

// A loaded wave in the output format: interleaved 16-bit stereo at the output rate.
struct Wave {
  std::vector<std::int16_t> samples;
  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / audio::kOutputChannels; }
};

std::uint32_t Le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
         static_cast<std::uint8_t>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}
std::uint16_t Le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1])
                                                                           << 8);
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw Exception("Cannot load the wave \"" + path + "\": " + why);
}

// Accepts a RIFF WAVE file whose format chunk says PCM (format tag 1) and nothing else.
void CheckPcmWave(const std::string& path, const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    Fail(path, "not a RIFF WAVE file");
  }
  std::size_t at = 12;
  while (bytes.size() >= 8 && at <= bytes.size() - 8) {
    const std::uint32_t size = Le32(bytes, at + 4);
    if (bytes.compare(at, 4, "fmt ") == 0) {
      if (size < 16 || size > bytes.size() - at - 8) Fail(path, "its format chunk is truncated");
      const std::uint16_t tag = Le16(bytes, at + 8);
      if (tag != 1) Fail(path, "not PCM data (format tag " + std::to_string(tag) + ")");
      return;
    }
    const std::uint64_t next = static_cast<std::uint64_t>(at) + 8 + size + (size & 1);
    if (next > bytes.size()) break;
    at = static_cast<std::size_t>(next);
  }
  Fail(path, "it has no format chunk");
}

// What a wave may cost: a file of at most 64 MB, the rates and channel counts that sound effects
// use, and at most five minutes of sound once converted to the output format (about 53 MB).
// Anything beyond is refused before it is converted.
constexpr int kLowestRate = 4000;
constexpr int kHighestRate = 192000;
constexpr int kMostChannels = 2;
constexpr std::uint64_t kMostOutputFrames = std::uint64_t{5} * 60 * audio::kRate;

}  // namespace

std::vector<std::int16_t> DecodeWave(const std::string& bytes, const std::string& path) {
  CheckPcmWave(path, bytes);
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    Fail(path, "the file is too large");
  SDL_AudioSpec format;
  Uint8* data = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1, &format, &data,
                      &len)) {
    Fail(path, SDL_GetError());
  }
  // The decoded data is released on every way out.
  std::unique_ptr<Uint8, void (*)(Uint8*)> held(data, [](Uint8* d) { SDL_FreeWAV(d); });
  if (format.freq < kLowestRate || format.freq > kHighestRate)
    Fail(path, "its rate of " + std::to_string(format.freq) + " Hz is not supported");
  if (format.channels < 1 || format.channels > kMostChannels)
    Fail(path, std::to_string(format.channels) + " channels are not supported");
  const std::uint64_t frame_bytes = std::uint64_t{SDL_AUDIO_BITSIZE(format.format) / 8u} * format.channels;
  if (frame_bytes == 0) Fail(path, "its sample format is not supported");
  const std::uint64_t out_frames = (len / frame_bytes) * audio::kRate / static_cast<std::uint64_t>(format.freq);
  if (out_frames > kMostOutputFrames) Fail(path, "it is longer than five minutes");

  std::vector<std::int16_t> samples;
  if (len == 0) return samples;  // an empty data chunk: a wave that ends at once
  try {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, format.format, format.channels, format.freq, AUDIO_S16SYS,
                          audio::kOutputChannels, audio::kRate) < 0) {
      Fail(path, SDL_GetError());
    }
    if (!cvt.needed) {
      samples.resize(len / (sizeof(std::int16_t) * audio::kOutputChannels) * audio::kOutputChannels);
      if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * sizeof(std::int16_t));
      return samples;
    }
    std::vector<Uint8> work(static_cast<std::size_t>(len) * static_cast<std::size_t>(cvt.len_mult));
    std::memcpy(work.data(), data, len);
    held.reset();
    cvt.buf = work.data();
    cvt.len = static_cast<int>(len);
    if (SDL_ConvertAudio(&cvt) < 0) Fail(path, SDL_GetError());
    const std::size_t frames =
        static_cast<std::size_t>(cvt.len_cvt) / (sizeof(std::int16_t) * audio::kOutputChannels);
    samples.resize(frames * audio::kOutputChannels);
    if (!samples.empty()) std::memcpy(samples.data(), work.data(), samples.size() * sizeof(std::int16_t));
  } catch (const std::bad_alloc&) {
    Fail(path, "not enough memory to convert it");
  }
  return samples;
}

namespace {

// Reads and decodes a PCM WAVE file in the output format.
std::shared_ptr<Wave> LoadWave(const std::string& path) {
  constexpr std::size_t kLargestFile = std::size_t{64} << 20;
  const std::string bytes = ReadRegularFile(path, kLargestFile);
  auto wave = std::make_shared<Wave>();
  wave->samples = DecodeWave(bytes, path);
  return wave;
}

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

  Impl() { finished.reserve(64); }

  bool live() const { return device && !device->silent(); }

  void MixInto(std::int16_t* out, std::size_t count) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (int ch = 0; ch < kMaxChannels; ++ch) {
      if (!(open_channels & (1u << ch))) continue;
      auto& queue = queues[static_cast<std::size_t>(ch)];
      std::size_t done = 0;
      while (done < count && !queue.empty()) {
        Queued& head = queue.front();
        const auto& samples = head.wave->samples;
        const std::size_t n = std::min(count - done, samples.size() - head.pos);
        for (std::size_t i = 0; i < n; ++i) {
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
    if (tap) tap(out, count);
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
      for (auto& queue : queues) {
        while (!queue.empty() && queue.front().end <= now) queue.pop_front();
      }
    }
    // release is destroyed after the lock is let go (declared before it)
  }

  void SetOpenChannels(std::uint32_t bits) {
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
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto& queue = impl_->queues[static_cast<std::size_t>(channel)];
  if (!impl_->live()) {
    const std::int64_t start = queue.empty() ? NowInFrames() : queue.back().end;
    item.end = start + item.wave->frames();
  }
  queue.push_back(std::move(item));
}

void TWaveMix::FreeWave(HWAVE wave) {
  impl_->Collect();
  impl_->waves.erase(wave);  // queued plays hold the wave until they have sounded
}

int TWaveMix::QueuedOn(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return 0;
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
