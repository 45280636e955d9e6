#include "vcl/music_length.h"

#include <limits>

#include "vcl/midi_length.h"

namespace vcl {

namespace {

std::uint64_t Le(const std::string& s, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

bool Has(const std::string& s, std::size_t at, const char* tag, std::size_t n) {
  return s.size() >= at + n && s.compare(at, n, tag, n) == 0;
}

[[noreturn]] void Fail(const std::string& what) {
  throw Exception(what);
}

// The chunks of a RIFF WAVE file: the byte rate of its format chunk and the size of its data (as
// much of it as the file holds).
MusicInfo WaveInfo(const std::string& s) {
  std::uint64_t byte_rate = 0;
  std::uint64_t data = 0;
  bool have_format = false, have_data = false;
  std::size_t at = 12;
  while (at + 8 <= s.size()) {
    const std::uint64_t size = Le(s, at + 4, 4);
    const std::size_t body = at + 8;
    const std::uint64_t held = std::min<std::uint64_t>(size, s.size() - body);
    if (Has(s, at, "fmt ", 4)) {
      if (held < 16) Fail("Not a valid WAV file: its format chunk is too short");
      byte_rate = Le(s, body + 8, 4);
      have_format = true;
    } else if (Has(s, at, "data", 4)) {
      data = held;
      have_data = true;
    }
    if (size > s.size() - body) break;
    at = body + static_cast<std::size_t>(size) + (size & 1);
  }
  if (!have_format || !have_data) Fail("Not a valid WAV file: it has no format or no data chunk");
  if (byte_rate == 0) Fail("Not a valid WAV file: its byte rate is 0");
  return {MusicKind::kWave, static_cast<std::int64_t>((data * 1000 + byte_rate / 2) / byte_rate)};
}

// An Ogg stream: the identification header in the first page's first packet, the sample position
// (granule) of the last page that ends a packet.
MusicInfo OggInfo(const std::string& s) {
  if (s.size() < 28) Fail("Not a valid Ogg file: it ends inside its first page");
  const std::size_t segments = static_cast<std::uint8_t>(s[26]);
  const std::size_t packet = 27 + segments;
  MusicInfo info;
  std::uint64_t rate = 0, skip = 0;
  if (Has(s, packet, "\x01vorbis", 7) && s.size() >= packet + 16) {
    info.kind = MusicKind::kOggVorbis;
    rate = Le(s, packet + 12, 4);
  } else if (Has(s, packet, "OpusHead", 8) && s.size() >= packet + 12) {
    info.kind = MusicKind::kOggOpus;
    rate = 48000;  // Opus positions count at 48 kHz whatever the input rate was
    skip = Le(s, packet + 10, 2);
  } else {
    Fail("Not a valid Ogg file: its stream is neither Vorbis nor Opus");
  }
  if (rate == 0) Fail("Not a valid Ogg file: its sample rate is 0");
  std::uint64_t granule = 0;
  bool found = false;
  for (std::size_t at = s.size() >= 27 ? s.size() - 27 : 0;; --at) {
    if (Has(s, at, "OggS", 4) && s[at + 4] == 0) {
      const std::uint64_t g = Le(s, at + 6, 8);
      if (g != std::numeric_limits<std::uint64_t>::max()) {
        granule = g;
        found = true;
        break;
      }
    }
    if (at == 0) break;
  }
  if (!found) Fail("Not a valid Ogg file: no page tells its length");
  const std::uint64_t samples = granule > skip ? granule - skip : 0;
  info.length_ms = static_cast<std::int64_t>((samples * 1000 + rate / 2) / rate);
  return info;
}

}  // namespace

MusicInfo ReadMusicInfo(const std::string& bytes) {
  if (Has(bytes, 0, "MThd", 4)) return {MusicKind::kMidi, ReadMidiTiming(bytes).LastEventMs()};
  if (Has(bytes, 0, "RIFF", 4) && Has(bytes, 8, "WAVE", 4)) return WaveInfo(bytes);
  if (Has(bytes, 0, "OggS", 4)) return OggInfo(bytes);
  Fail("Not a MIDI, WAV or Ogg file");
}

}  // namespace vcl
