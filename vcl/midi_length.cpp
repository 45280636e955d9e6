/*
 * Works out when the last event of a Standard MIDI File falls, without playing it. ReadMidiTiming
 * checks the header, walks the chunks and hands each track's body to ReadTrack through a Reader
 * that cannot leave that chunk. The tracks add to one shared list of tempo changes, and the
 * greatest end tick among them is kept. TicksToMicroseconds runs after the last track, since a
 * later track may still change the tempo of earlier ticks. Malformed input ends in Fail, which
 * throws.
 */
#include "vcl/midi_length.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vcl {

namespace {

constexpr std::uint32_t kDefaultTempo = 500000;  // microseconds a quarter note: 120 beats a minute

// The tick counts from the start of the track, so changes of different tracks can be sorted into
// one map.
struct TempoChange {
  std::int64_t tick;
  std::uint32_t us_per_quarter;
};

[[noreturn]] void Fail(const std::string& what) {
  throw Exception("Not a valid MIDI file: " + what);
}

// A cursor over the bytes from begin up to, not including, end. It refers to the string without
// copying it, so the string must outlive it.
class Reader {
 public:
  Reader(const std::string& bytes, std::size_t begin, std::size_t end) : s_(bytes), pos_(begin), end_(end) {}
  bool AtEnd() const { return pos_ >= end_; }
  std::size_t pos() const { return pos_; }
  std::uint8_t Byte(const char* what) {
    if (pos_ >= end_) Fail(std::string("it ends inside ") + what);
    return static_cast<std::uint8_t>(s_[pos_++]);
  }
  std::uint8_t Peek(const char* what) {
    if (pos_ >= end_) Fail(std::string("it ends inside ") + what);
    return static_cast<std::uint8_t>(s_[pos_]);
  }
  std::uint32_t Big(int n, const char* what) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | Byte(what);
    return v;
  }
  // A variable-length quantity: at most four bytes, seven bits each.
  std::uint32_t VarLen(const char* what) {
    // The high bit marks that another byte follows: 0x81 0x48 gives (1 << 7) | 0x48 = 200.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = Byte(what);
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return v;
    }
    Fail(std::string("a variable-length number longer than four bytes in ") + what);
  }
  void Skip(std::uint32_t n, const char* what) {
    // Comparing with what is left, instead of adding to pos_ first, cannot overflow; pos_ never
    // passes end_, so the subtraction cannot wrap.
    if (n > end_ - pos_) Fail(std::string("it ends inside ") + what);
    pos_ += n;
  }

 private:
  const std::string& s_;
  std::size_t pos_;
  std::size_t end_;
};

// Reads one track's events; returns the tick of its last event and collects its tempo changes.
std::int64_t ReadTrack(Reader& r, std::vector<TempoChange>& tempos) {
  std::int64_t tick = 0;
  std::uint8_t running = 0;  // running status; 0 when there is none
  while (!r.AtEnd()) {
    tick += r.VarLen("an event time");
    // Only peeked at: under running status this byte is already the event's first data byte and
    // must stay unread.
    std::uint8_t status = r.Peek("an event");
    if (status < 0x80) {
      if (running == 0) Fail("a data byte without a status (running status with nothing to run on)");
      status = running;
    } else {
      r.Byte("an event");
    }
    if (status == 0xFF) {
      running = 0;
      const std::uint8_t type = r.Byte("a meta event");
      const std::uint32_t len = r.VarLen("a meta event");
      // A tempo event longer than three bytes is accepted and its surplus skipped; a shorter one
      // is skipped whole.
      if (type == 0x51 && len >= 3) {
        const std::uint32_t tempo = r.Big(3, "a tempo event");
        r.Skip(len - 3, "a tempo event");
        // A tempo of 0 would make the rest of the piece take no time: it reads as the default.
        tempos.push_back({tick, tempo == 0 ? kDefaultTempo : tempo});
      } else {
        r.Skip(len, "a meta event");
      }
      if (type == 0x2F) return tick;  // end of track
    } else if (status == 0xF0 || status == 0xF7) {
      running = 0;
      r.Skip(r.VarLen("a system-exclusive event"), "a system-exclusive event");
    } else if (status >= 0xF0) {
      Fail("a system message that a file may not hold");
    } else {
      running = status;
      const std::uint8_t kind = status & 0xF0;
      // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
      // events two.
      const int data = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
      for (int i = 0; i < data; ++i) {
        if (r.Byte("a channel event") & 0x80) Fail("a status byte where a data byte belongs");
      }
    }
  }
  return tick;  // a track without its end-of-track event ends with its chunk
}

std::int64_t TicksToMicroseconds(std::int64_t last_tick, int division, std::vector<TempoChange>& tempos) {
  // Stable, so of several changes at one tick the last one read wins: those before it span no
  // ticks.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  // Sums ticks times tempo and divides once at the end, so rounding does not build up. With 480
  // ticks a quarter, a last tick of 960 and a change to 250000 at 480, it is (480 * 500000 + 480 *
  // 250000) / 480 = 750000.
  __int128 us = 0;
  std::int64_t at = 0;
  std::uint32_t tempo = kDefaultTempo;
  for (const TempoChange& change : tempos) {
    if (change.tick >= last_tick) break;
    us += static_cast<__int128>(change.tick - at) * tempo;
    at = change.tick;
    tempo = change.us_per_quarter;
  }
  us += static_cast<__int128>(last_tick - at) * tempo;
  us /= division;
  // The cap leaves room for LastEventMs to add its 500 without overflow.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 4;
  return us > kLimit ? kLimit : static_cast<std::int64_t>(us);
}

}  // namespace

MidiTiming ReadMidiTiming(const std::string& bytes) {
  Reader header(bytes, 0, bytes.size());
  if (bytes.size() < 14 || bytes.compare(0, 4, "MThd") != 0) Fail("no MThd header");
  header.Skip(4, "the header");
  const std::uint32_t header_len = header.Big(4, "the header");
  if (header_len < 6) Fail("a header shorter than six bytes");
  MidiTiming t;
  t.format = static_cast<int>(header.Big(2, "the header"));
  const int track_count = static_cast<int>(header.Big(2, "the header"));
  const std::uint32_t division = header.Big(2, "the header");
  if (t.format > 2) Fail("unknown format " + std::to_string(t.format));
  if (division & 0x8000) Fail("SMPTE time division is not supported");
  if (division == 0) Fail("a time division of zero ticks");
  t.ticks_per_quarter = static_cast<int>(division);
  header.Skip(header_len - 6, "the header");

  std::vector<TempoChange> tempos;
  std::size_t pos = header.pos();
  // Only MTrk chunks count towards the header's number, so other chunks may stand between them.
  while (t.tracks < track_count) {
    if (bytes.size() - pos < 8)
      Fail("it holds " + std::to_string(t.tracks) + " of its " + std::to_string(track_count) + " tracks");
    Reader chunk(bytes, pos, bytes.size());
    chunk.Skip(4, "a chunk header");
    const std::uint32_t len = chunk.Big(4, "a chunk header");
    const std::size_t body = pos + 8;
    if (len > bytes.size() - body) Fail("a chunk longer than the rest of the file");
    if (bytes.compare(pos, 4, "MTrk") == 0) {
      Reader track(bytes, body, body + len);
      t.last_tick = std::max(t.last_tick, ReadTrack(track, tempos));
      ++t.tracks;
    }  // chunks of other types are skipped
    pos = body + len;
  }
  t.last_event_us = TicksToMicroseconds(t.last_tick, t.ticks_per_quarter, tempos);
  return t;
}

}  // namespace vcl
