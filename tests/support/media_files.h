#pragma once
// Small sound files written by tests, and a scoped environment variable.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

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
