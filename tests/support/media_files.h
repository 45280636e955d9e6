#pragma once
// Small sound files written by tests, a count of the samples that sound, and a scoped environment
// variable.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

using Bytes = std::string;

inline Bytes Le(std::uint32_t v, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
inline Bytes Be(std::uint32_t v, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// A RIFF WAVE file with a 16-byte format chunk and a data chunk.
inline Bytes Wav(int tag, int channels, int rate, int bits, const Bytes& data) {
  const int block = channels * bits / 8;
  const Bytes fmt =
      Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * block, 4) + Le(block, 2) + Le(bits, 2);
  const Bytes body =
      "WAVE" + ("fmt " + Le(16, 4) + fmt) + ("data" + Le(static_cast<std::uint32_t>(data.size()), 4) + data);
  return "RIFF" + Le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// frames of 16-bit stereo at 44.1 kHz, every sample the same value, which makes it easy to find
// in the mixed output.
inline Bytes ConstantWav(int frames, std::int16_t value) {
  Bytes data;
  for (int i = 0; i < frames * 2; ++i) data += Le(static_cast<std::uint16_t>(value), 2);
  return Wav(1, 2, 44100, 16, data);
}

// One page of an Ogg stream holding one packet (or its first part) of fewer than 255 x 255 bytes.
inline Bytes OggPage(int header_type, std::uint64_t granule, std::uint32_t sequence, const Bytes& packet) {
  Bytes lacing;
  std::size_t left = packet.size();
  do {
    const std::size_t n = left < 255 ? left : 255;
    lacing.push_back(static_cast<char>(n));
    left -= n;
    if (n < 255) break;
  } while (true);
  return "OggS" + Bytes(1, '\0') + Bytes(1, static_cast<char>(header_type)) + Le(granule & 0xFFFFFFFF, 4) +
         Le(granule >> 32, 4) + Le(0x7475, 4) + Le(sequence, 4) + Le(0, 4) +
         Bytes(1, static_cast<char>(lacing.size())) + lacing + packet;
}

// The pages of an Ogg Vorbis stream at rate whose last page ends at sample `samples` (the audio
// packets are filler: only the headers and the positions are read).
inline Bytes OggVorbis(std::uint32_t rate, std::uint64_t samples) {
  const Bytes id = "\x01vorbis" + Le(0, 4) + Bytes(1, '\x02') + Le(rate, 4) + Le(0, 4) + Le(128000, 4) +
                   Le(0, 4) + Bytes{'\xB8', '\x01'};
  return OggPage(2, 0, 0, id) + OggPage(0, 0, 1, "\x03vorbis-comments") +
         OggPage(0, samples / 2, 2, Bytes(40, 'a')) + OggPage(0, ~std::uint64_t{0}, 3, Bytes(40, 'b')) +
         OggPage(4, samples, 4, Bytes(40, 'c'));
}

inline Bytes VarLen(std::uint32_t v) {
  Bytes out(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), static_cast<char>((v & 0x7F) | 0x80));
  return out;
}

// A one-track MIDI file: at us_per_quarter, notes one after another, each lasting ticks (480 a quarter).
inline Bytes Midi(std::uint32_t us_per_quarter, int notes, std::uint32_t ticks) {
  Bytes t =
      VarLen(0) + Bytes{'\xFF', '\x51', '\x03'} + Be(us_per_quarter, 3) + VarLen(0) + Bytes{'\xC0', '\x00'};
  for (int i = 0; i < notes; ++i) {
    const char key = static_cast<char>(60 + 2 * (i % 6));
    t += VarLen(0) + Bytes{'\x90', key, '\x64'} + VarLen(ticks) + Bytes{'\x80', key, '\x00'};
  }
  t += VarLen(0) + Bytes{'\xFF', '\x2F', '\x00'};
  return "MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(480, 2) + "MTrk" +
         Be(static_cast<std::uint32_t>(t.size()), 4) + t;
}

// How many of the samples are not silence.
inline long NonZero(const std::vector<std::int16_t>& s) {
  return std::count_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; });
}

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace testenv
