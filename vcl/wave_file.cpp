// Decoding PCM WAVE files into the mixer's output format.
#include "vcl/wave_file.h"

#include <SDL.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "vcl/audio_device.h"
#include "vcl/types.h"

namespace vcl {

namespace {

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

}  // namespace vcl
