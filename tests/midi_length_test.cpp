// The timing of music files: a MIDI file's last event through its tempo map; WAV and Ogg by their own
// lengths.
#include "vcl/midi_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/media_files.h"
#include "vcl/music_length.h"

namespace {

using Bytes = std::string;

// Takes ints because a value from 0x80 up would be a narrowing error in a list of signed chars.
// The cast keeps the low eight bits, so 0xFF becomes the byte FF.
Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The most significant byte comes first, as MIDI files store their numbers: Big(480, 2) gives 480
// >> 8 = 0x01, then 480 & 0xFF = 0xE0. Bits above the n bytes are dropped.
Bytes Big(std::uint32_t v, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

Bytes VarLen(std::uint32_t v) {
  // The last byte keeps its high bit clear, which ends the number; the loop then puts the higher
  // groups of seven bits in front with that bit set. 960 is 7 * 128 + 64 and becomes 87 40, while
  // 0 still gives the one byte 00.
  Bytes out(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), static_cast<char>((v & 0x7F) | 0x80));
  return out;
}

// The track count is written as given and not compared with the chunks that follow, so a case can
// promise more tracks than it holds.
Bytes Header(int format, int tracks, int division) {
  return "MThd" + Big(6, 4) + Big(format, 2) + Big(tracks, 2) + Big(division, 2);
}

// The length is taken from the body and therefore fits it; the case with a chunk longer than its
// file has to write the chunk header by hand.
Bytes Chunk(const std::string& id, const Bytes& body) {
  return id + Big(static_cast<std::uint32_t>(body.size()), 4) + body;
}
// Adds no end-of-track event, so that a case can leave it out.
Bytes Track(const Bytes& events) {
  return Chunk("MTrk", events);
}

// Events, each with its delta time in ticks.
Bytes Ev(std::uint32_t delta, const Bytes& event) {
  return VarLen(delta) + event;
}
// A meta event with three data bytes, the microseconds in a quarter note: 500000 becomes 07 A1 20,
// which is 120 quarters a minute.
Bytes Tempo(std::uint32_t delta, std::uint32_t us_per_quarter) {
  return Ev(delta, B({0xFF, 0x51, 0x03}) + Big(us_per_quarter, 3));
}
Bytes End(std::uint32_t delta = 0) {
  return Ev(delta, B({0xFF, 0x2F, 0x00}));
}
Bytes On(std::uint32_t delta, int key) {
  return Ev(delta, B({0x90, key, 100}));
}
Bytes Off(std::uint32_t delta, int key) {
  return Ev(delta, B({0x80, key, 0}));
}

struct TimingCase {
  const char* name;
  Bytes file;
  // The sum of the deltas in the track that reaches furthest, not a sum over the tracks.
  std::int64_t last_tick;
  std::int64_t ms;
};

// GoogleTest finds this by the argument's namespace and prints the name of a failing case with it
// instead of a dump of the struct.
void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}

class MidiTimingCases : public ::testing::TestWithParam<TimingCase> {};

// The tick and the time are checked apart, so a failure tells a wrong sum of deltas from a wrong
// use of the tempo map.
TEST_P(MidiTimingCases, LastEventTime) {
  const TimingCase& c = GetParam();
  const vcl::MidiTiming t = vcl::ReadMidiTiming(c.file);
  EXPECT_EQ(t.last_tick, c.last_tick);
  EXPECT_EQ(t.LastEventMs(), c.ms);
}

// The expected times follow from ticks / division * quarter length. With the tempo change in the
// other track, 960 ticks at the default 0.5 s a quarter take 1 s and the next 960 at 1 s a quarter
// take 2 s, hence 3000 ms. The running-status case adds 48 + 48 + 96 + 96 = 288 ticks, three
// quarters of 96, hence 1500 ms.
std::vector<TimingCase> Cases() {
  std::vector<TimingCase> cases;
  // Two quarters at the default 120 beats a minute.
  cases.push_back({"DefaultTempo", Header(0, 1, 480) + Track(On(0, 60) + Off(960, 60) + End()), 960, 1000});
  // 480 ticks at 0.5 s a quarter, then 960 ticks at 1 s a quarter.
  cases.push_back(
      {"TempoChangeMidPiece",
       Header(0, 1, 480) + Track(Tempo(0, 500000) + On(0, 60) + Tempo(480, 1000000) + Off(960, 60) + End()),
       1440, 2500});
  // The tempo track is first; the latest event is in the third track.
  cases.push_back({"LastEventInLaterTrack",
                   Header(1, 3, 480) + Track(Tempo(0, 600000) + End()) +
                       Track(On(0, 60) + Off(480, 60) + End()) + Track(On(0, 64) + Off(1920, 64) + End()),
                   1920, 2400});
  // A tempo change written in another track than the notes still applies to them.
  cases.push_back(
      {"TempoInOtherTrackAppliesToAll",
       Header(1, 2, 480) + Track(On(0, 60) + Off(1920, 60) + End()) + Track(Tempo(960, 1000000) + End()),
       1920, 3000});
  // Running status, for note events (two data bytes) and program changes (one data byte).
  cases.push_back(
      {"RunningStatus",
       Header(0, 1, 96) + Track(Ev(0, B({0x90, 60, 100})) + Ev(48, B({62, 100})) + Ev(48, B({64, 100})) +
                                Ev(0, B({0xC1, 5})) + Ev(96, B({6})) + Ev(96, B({7})) + End()),
       288, 1500});
  // The end-of-track event counts: a rest after the last note belongs to the piece.
  cases.push_back(
      {"EndOfTrackAfterRest", Header(0, 1, 480) + Track(On(0, 60) + Off(480, 60) + End(480)), 960, 1000});
  // System-exclusive and meta events with payloads are stepped over; their deltas count.
  cases.push_back(
      {"SysExAndMetaSkipped",
       Header(0, 1, 480) + Track(Ev(0, B({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})) +
                                 Ev(240, B({0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'})) +
                                 Ev(240, B({0xF7, 0x02, 0x01, 0x02})) + On(0, 60) + Off(480, 60) + End()),
       960, 1000});
  // Chunks of unknown type are skipped; a track may end with its chunk, without end-of-track.
  cases.push_back({"UnknownChunkAndMissingEnd",
                   Header(1, 2, 480) + Chunk("XFIH", B({1, 2, 3})) + Track(On(0, 60) + Off(240, 60)) +
                       Track(On(0, 62) + Off(480, 62) + End()),
                   480, 500});
  // Sub-millisecond timing is rounded to the nearest millisecond: 1 tick of 96 at 120 bpm is 5.208 ms.
  cases.push_back({"RoundsToMillisecond", Header(0, 1, 96) + Track(On(0, 60) + Off(1, 60) + End()), 1, 5});
  // A tempo change at the very last tick does not change the time up to it.
  cases.push_back(
      {"TempoAtLastTick", Header(0, 1, 480) + Track(On(0, 60) + Tempo(480, 2000000) + End()), 480, 500});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Midi, MidiTimingCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                           // The name becomes part of the test's name, so it has to be unique in
                           // its list and made of letters and digits, without spaces.
                           return std::string(info.param.name);
                         });

struct BadCase {
  const char* name;
  Bytes file;
  const char* says;  // a part of the message
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class MidiBadFiles : public ::testing::TestWithParam<BadCase> {};

// Catches vcl::Exception alone: an exception of another type leaves the body and GoogleTest
// reports it as a failure.
TEST_P(MidiBadFiles, ThrowsWithReason) {
  const BadCase& c = GetParam();
  try {
    vcl::ReadMidiTiming(c.file);
    // Reached when the read returns normally; FAIL records the failure and returns from the test.
    FAIL() << "no error for " << c.name;
  } catch (const vcl::Exception& e) {
    // Looks for a fragment, so the wording around it may change without breaking the case.
    EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
  }
}

// Each file has one fault, named by the case. The division 0xE728 has its top bit set, which marks
// SMPTE frames instead of ticks per quarter. The long variable-length number has four bytes with
// the continuation bit set before its fifth. The long meta event announces 0x20 = 32 bytes and
// holds one.
std::vector<BadCase> BadCases() {
  // Sound events shared by the cases whose fault lies in the header or in the chunk's length, so
  // that nothing else can cause their error.
  const Bytes note = On(0, 60) + Off(480, 60) + End();
  return {
      {"Empty", "", "MThd"},
      {"WaveFile", "RIFF" + Big(100, 4) + "WAVEfmt " + Bytes(20, '\0'), "MThd"},
      {"SmpteDivision", Header(0, 1, 0xE728) + Track(note), "SMPTE"},
      {"ZeroDivision", Header(0, 1, 0) + Track(note), "division"},
      {"UnknownFormat", Header(3, 1, 480) + Track(note), "format"},
      {"FewerTracksThanHeaderSays", Header(1, 2, 480) + Track(note), "1 of its 2 tracks"},
      {"ChunkLongerThanFile", Header(0, 1, 480) + "MTrk" + Big(100, 4) + note, "longer"},
      {"EventCutByChunkEnd", Header(0, 1, 480) + Track(Ev(0, B({0x90, 60}))), "ends inside"},
      {"RunningStatusWithoutStatus", Header(0, 1, 480) + Track(Ev(0, B({60, 100})) + End()),
       "running status"},
      {"RunningStatusAfterMeta",
       Header(0, 1, 480) + Track(On(0, 60) + Ev(0, B({0xFF, 0x01, 0x00})) + Ev(0, B({62, 100})) + End()),
       "running status"},
      {"VarLenTooLong", Header(0, 1, 480) + Track(B({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100})),
       "four bytes"},
      {"RealTimeByteInFile", Header(0, 1, 480) + Track(Ev(0, B({0xF8})) + End()), "system message"},
      {"StatusWhereDataBelongs", Header(0, 1, 480) + Track(Ev(0, B({0x90, 0x90, 100})) + End()), "data byte"},
      {"MetaLongerThanTrack", Header(0, 1, 480) + Track(Ev(0, B({0xFF, 0x01, 0x20, 'a'}))), "ends inside"},
  };
}

INSTANTIATE_TEST_SUITE_P(Midi, MidiBadFiles, ::testing::ValuesIn(BadCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                           return std::string(info.param.name);
                         });

// The second track reaches tick 120 + 360 + 240 = 720, and its last event is the end of the track.
// Both the note-on and the note-off are followed by an event in running status, so damaged or cut
// copies also pass through that path.
Bytes SampleFile() {
  return Header(1, 2, 480) + Track(Tempo(0, 400000) + Ev(0, B({0xFF, 0x03, 0x02, 'h', 'i'})) + End()) +
         Track(Ev(0, B({0xC0, 10})) + On(0, 60) + Ev(120, B({62, 90})) + Off(360, 60) + Ev(0, B({62, 0})) +
               Ev(0, B({0xB0, 7, 100})) + End(240));
}

TEST(MidiTiming, SampleFileReadsAsExpected) {
  const vcl::MidiTiming t = vcl::ReadMidiTiming(SampleFile());
  EXPECT_EQ(t.format, 1);
  EXPECT_EQ(t.tracks, 2);
  EXPECT_EQ(t.ticks_per_quarter, 480);
  EXPECT_EQ(t.last_tick, 720);
  EXPECT_EQ(t.last_event_us, 600000);  // 1.5 quarters at 0.4 s
}

// The full length is left out because that file is valid. Every shorter one must fail: the header
// promises two tracks, and the last byte of the file belongs to the second track's last event.
TEST(MidiTiming, EveryTruncationIsAnErrorNotACrash) {
  const Bytes file = SampleFile();
  for (std::size_t n = 0; n < file.size(); ++n) {
    EXPECT_THROW(vcl::ReadMidiTiming(file.substr(0, n)), vcl::Exception) << "cut at " << n;
  }
}

TEST(MidiTiming, DamagedBytesGiveATimeOrAnError) {
  const Bytes file = SampleFile();
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(12345);
  int errors = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = file;
    // One to four bytes are replaced. A new value can equal the old one, so an undamaged copy is
    // possible and has to read normally.
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] = static_cast<char>(rng() & 0xFF);
    try {
      const vcl::MidiTiming t = vcl::ReadMidiTiming(damaged);
      // Damage to a delta or the tempo can give nearly any length, so no exact time is expected,
      // just one that has not gone negative.
      EXPECT_GE(t.last_event_us, 0);
    } catch (const vcl::Exception&) {
      ++errors;
    }
  }
  // Shows that the damage reached the error paths; without it the loop would also pass if nothing
  // were ever refused.
  EXPECT_GT(errors, 0);
}

// ---- music of any kind the player takes ----

TEST(MusicLength, EachKindIsToldByItsContentsAndTimedByItsOwnLength) {
  using testenv::Le;
  using testenv::Wav;
  const Bytes stereo = Wav(1, 2, 44100, 16, Bytes(44100 * 4 / 2, '\0'));  // half a second
  // The Opus identification header: version 1, two channels, a pre-skip of 312 samples, the input
  // rate, then zero gain and channel mapping. The input rate of 44100 must not be used for timing,
  // as Opus positions count at 48000 a second.
  const Bytes opus_id =
      "OpusHead" + Bytes(1, '\x01') + Bytes(1, '\x02') + Le(312, 2) + Le(44100, 4) + Le(0, 3);
  // The last page's position includes the pre-skip: (144312 - 312) / 48000 gives 3 s.
  const Bytes opus =
      testenv::OggPage(2, 0, 0, opus_id) + testenv::OggPage(4, 48000 * 3 + 312, 1, Bytes(20, 'x'));
  Bytes odd_chunk = Wav(1, 1, 8000, 8, Bytes(4000, '\x80'));
  // Offset 12 is just past "RIFF", the size and "WAVE". The three bytes of content are followed by
  // a padding byte, and a reader that does not step over it looks for the format chunk one byte
  // too early.
  odd_chunk.insert(12, "LIST" + Le(3, 4) + "abc" + Bytes(1, '\0'));  // an odd-sized chunk before the format
  // The cut WAV keeps 44 header bytes and 44100 of its 88200 data bytes, so 250 ms comes from the
  // data present, not from the size the header states. The Vorbis position 22050 * 7 / 4 is cut to
  // 38587 samples, which is 1749.98 ms and needs rounding to give 1750.
  const struct Case {
    const char* name;
    Bytes bytes;
    vcl::MusicKind kind;
    std::int64_t ms;
  } cases[] = {
      {"MIDI", testenv::Midi(500000, 4, 480), vcl::MusicKind::kMidi, 2000},
      {"WAV, 16-bit stereo", stereo, vcl::MusicKind::kWave, 500},
      {"WAV, 8-bit mono after another chunk", odd_chunk, vcl::MusicKind::kWave, 500},
      {"WAV whose data is cut short", stereo.substr(0, 44 + 44100), vcl::MusicKind::kWave, 250},
      {"Ogg Vorbis", testenv::OggVorbis(22050, 22050 * 7 / 4), vcl::MusicKind::kOggVorbis, 1750},
      {"Ogg Opus, its pre-skip left out", opus, vcl::MusicKind::kOggOpus, 3000},
  };
  for (const Case& c : cases) {
    const vcl::MusicInfo info = vcl::ReadMusicInfo(c.bytes);
    EXPECT_EQ(info.kind, c.kind) << c.name;
    EXPECT_EQ(info.length_ms, c.ms) << c.name;
  }
}

TEST(MusicLength, FilesThatCannotBeTimedAreRefused) {
  using testenv::Le;
  Bytes no_data = testenv::Wav(1, 2, 44100, 16, "");
  // Keeps the RIFF header (12), the format chunk's header (8) and its body (16), and cuts off the
  // data chunk.
  no_data.resize(12 + 8 + 16);
  // A complete file whose format fields are all zero: with no sample rate and no frame size there
  // is nothing to divide the data length by.
  const Bytes zero_rate =
      "RIFF" + Le(36, 4) + "WAVE" + "fmt " + Le(16, 4) + Bytes(16, '\0') + "data" + Le(0, 4);
  // An Ogg stream whose first packet is neither a Vorbis nor an Opus header.
  const Bytes ogg_other = testenv::OggPage(2, 0, 0, "\x80theora" + Bytes(30, '\0'));
  const Bytes refused[] = {
      "",
      "not music at all",
      "RIFF....AVI LIST",
      no_data,
      zero_rate,
      ogg_other,
      testenv::OggPage(2, 0, 0, "\x01vorbis" + Le(0, 4) + Bytes(1, '\x02') + Le(0, 4) + Bytes(9, '\0')),
      "OggS",
      Bytes("MThd") + "garbage"};
  for (const Bytes& b : refused) EXPECT_THROW(vcl::ReadMusicInfo(b), vcl::Exception) << b;
  // A good file from the same helper is still timed, so the Ogg cases above are not refused merely
  // for being Ogg.
  EXPECT_EQ(vcl::ReadMusicInfo(testenv::OggVorbis(44100, 44100)).length_ms, 1000);
}

}  // namespace
