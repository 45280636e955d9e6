// The content compiler: MIDI, BMP and WAV writers, the source languages, and the files it built.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tools/bmp_writer.h"
#include "tools/content_build.h"
#include "tools/effect_sheet.h"
#include "tools/midi_compiler.h"
#include "tools/source_text.h"
#include "tools/wav_synth.h"

namespace {

namespace fs = std::filesystem;
using content::Bytes;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A chunk of a MIDI file: id, big-endian length, body.
Bytes Chunk(const std::string& id, const Bytes& body) {
  // The length field counts the body alone, not the eight bytes of id and length in front of it.
  Bytes out = Text(id);
  content::PutU32BE(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Reads four bytes, lowest first, so at + 3 must lie inside b. The top byte is widened to unsigned
// before its shift: as a plain int, a byte of 0x80 or more moved up by 24 would not fit.
std::uint32_t U32LE(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t U16LE(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

using testenv::TempFolder;

// ---------------------------------------------------------------------------------------------
// MIDI

TEST(MidiVlq, EncodesTheEdgeValues) {
  // A VLQ holds seven bits a byte, highest group first, with the top bit set on all bytes but the
  // last. The values sit on both sides of each change in length: 127 fits one byte, while 128 is 1
  // * 128 + 0 and becomes 81 00. 0x0FFFFFFF is 28 set bits, the most that four bytes can carry.
  const struct {
    std::uint32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) EXPECT_EQ(content::EncodeVlq(c.value), c.bytes) << c.value;
  // One more than the largest value needs a 29th bit, so it must be refused rather than cut short.
  EXPECT_THROW(content::EncodeVlq(0x10000000), std::out_of_range);
}

TEST(MidiCompiler, TwoNotePieceGivesTheExactFile) {
  const auto midi = content::CompileMidi(
      "tempo 120\n"
      "time 4/4\n"
      "track lead channel=1 program=1\n"
      "  c4/2 e4/2 |\n",
      "two.notes");
  // A half note is 960 ticks: VLQ 87 40. The bar is 1920 ticks: VLQ 8F 00.
  const Bytes conductor = {
      0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,  // 4/4, 24 clocks a click, 8 32nds a quarter
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500000 us a quarter
      0x8F, 0x00, 0xFF, 0x2F, 0x00,                    // End-of-Track at the bar line
  };
  // Every event carries its delta and its own status byte; running status is not used. The
  // note-offs are real 0x80 events with release velocity 64, and where two notes meet the off is
  // written first, with the next on at delta 0.
  const Bytes lead = {
      0x00, 0xFF, 0x03, 0x04, 'l',  'e', 'a', 'd',  // track name
      0x00, 0xC0, 0x00,                             // program 1
      0x00, 0xB0, 0x07, 0x64,                       // volume 100
      0x00, 0xB0, 0x0A, 0x40,                       // pan centre
      0x00, 0x90, 0x3C, 0x64,                       // c4 on
      0x87, 0x40, 0x80, 0x3C, 0x40,                 // c4 off at 960, before the next note
      0x00, 0x90, 0x40, 0x64,                       // e4 on
      0x87, 0x40, 0x80, 0x40, 0x40,                 // e4 off at 1920
      0x00, 0xFF, 0x2F, 0x00,                       // End-of-Track at the same tick
  };
  // The header body says format 1, two tracks (conductor and lead), and 01 E0, which is 480 ticks
  // a quarter.
  const Bytes expected = Concat(
      {Chunk("MThd", {0x00, 0x01, 0x00, 0x02, 0x01, 0xE0}), Chunk("MTrk", conductor), Chunk("MTrk", lead)});
  EXPECT_EQ(midi.bytes, expected);
  EXPECT_EQ(midi.end_tick, 1920u);
  EXPECT_EQ(midi.bars, 1);
  // 1920 ticks are four quarters of 480, each lasting 500000 us, which makes two seconds.
  EXPECT_DOUBLE_EQ(midi.seconds, 2.0);
}

TEST(MidiCompiler, ChordTieAndGateGiveTheExactTrack) {
  const auto midi = content::CompileMidi(
      "track t channel=2 program=33\n"
      "  gate=50 [c4 e4]/2 g4/4~ g4/4 |\n",
      "chord.notes");
  // 83 60 is 3 * 128 + 96 = 480 ticks. The gate shortens what sounds, not where the next note
  // starts: the chord stops at 480 but g4 still waits until 960. For the tied pair the gate works
  // on the joined length, 480 + 480 = 960, so the note stops at 1440 and the last 480 ticks are
  // silent.
  const Bytes track = {
      0x00, 0xFF, 0x03, 0x01, 't',   //
      0x00, 0xC1, 0x20,              // program 33 on channel 2
      0x00, 0xB1, 0x07, 0x64,        //
      0x00, 0xB1, 0x0A, 0x40,        //
      0x00, 0x91, 0x3C, 0x64,        // c4 and e4 together
      0x00, 0x91, 0x40, 0x64,        //
      0x83, 0x60, 0x81, 0x3C, 0x40,  // half of the half note: both off at 480
      0x00, 0x81, 0x40, 0x40,        //
      0x83, 0x60, 0x91, 0x43, 0x64,  // g4 at 960, one note for the tied pair
      0x83, 0x60, 0x81, 0x43, 0x40,  // half of 960 ticks
      0x83, 0x60, 0xFF, 0x2F, 0x00,  // the bar ends at 1920
  };
  // Only the end of the file is compared. The source sets no tempo or time, so the conductor track
  // is left out of this check.
  const Bytes tail = Chunk("MTrk", track);
  ASSERT_GE(midi.bytes.size(), tail.size());
  EXPECT_EQ(Bytes(midi.bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), midi.bytes.end()), tail);
}

TEST(MidiCompiler, NotationsThatMeanTheSameCompileAlike) {
  // Each row writes one bar in two ways. An item without a duration takes the one before it, or a
  // quarter at the start of the track. An octave number belongs to the written letter, so cb4 is
  // b3 and b#3 is c4. A dot adds half: c4/4. is 480 + 240 = 720 ticks, the same as a quarter tied
  // to an eighth. Three c4/8t notes of 160 ticks fill one quarter.
  const struct {
    const char* a;
    const char* b;
  } cases[] = {
      {"bb3/4 a#3 n58 n58", "a#3/4 a#3 a#3 a#3"},
      {"cb4/4 b#3 e#4 fb4", "b3/4 c4 f4 e4"},
      {"kick/4 snare hat crash", "n36/4 n38 n42 n49"},
      {"c4/4. d4/8 e4/2", "c4/4~ c4/8 d4/8 e4/4~ e4/4"},
      {"c4/2+4 d4/4", "c4/2. d4/4"},
      {"repeat 3 { c4/8t d4 e4 } c4/4", "c4/8t d4 e4 c4 d4 e4 c4 d4 e4 c4/4"},
      {"c4 d4 e4 f4", "c4/4 d4/4 e4/4 f4/4"},
      {"r/2 c4/2", "r/4 r/4 c4/2"},
  };
  for (const auto& c : cases) {
    const std::string head = "track t channel=1\n  ";
    // Whole files are compared, so a difference in one tick or in the order of events fails. The
    // two source names differ on purpose of the call and must leave no trace in the bytes.
    EXPECT_EQ(content::CompileMidi(head + c.a + " |\n", "a.notes").bytes,
              content::CompileMidi(head + c.b + " |\n", "b.notes").bytes)
        << c.a << "  vs  " << c.b;
  }
}

TEST(MidiCompiler, PatternsPlayTransposedAndNested) {
  // Transpositions are in semitones and add up through the nesting. The pattern two plays c4 e4,
  // then the same seven higher, g4 b4. Played as @two-12, its inner +7 becomes -5, which turns c4
  // into g3.
  const std::string patterns =
      "pattern step\n  c4/8 e4\n"
      "pattern two\n  @step @step+7\n";
  const auto with =
      content::CompileMidi(patterns + "track t channel=1\n  repeat 2 { @two @two-12 } |\n", "p.notes");
  // Sixteen eighths make two bars with a single bar line at the end. That is accepted because a
  // bar line has to fall on a bar boundary, not close every bar.
  const auto written = content::CompileMidi(
      "track t channel=1\n  c4/8 e4 g4 b4 c3 e3 g3 b3 c4 e4 g4 b4 c3 e3 g3 b3 |\n", "w.notes");
  EXPECT_EQ(with.bytes, written.bytes);
}

TEST(MidiCompiler, TempoChangesGoToTheFirstTrackAndTimeTheLength) {
  // The tempo changes stand in two different tracks, at 1920 in a and at 1920 + 960 = 2880 in b.
  // They have to be merged into one list in tick order.
  const auto midi = content::CompileMidi(
      "tempo 120\n"
      "track a channel=1\n  c4/1 | tempo=60 d4/1 |\n"
      "track b channel=2\n  r/1 | r/2 tempo=240 e4/2 |\n",
      "tempo.notes");
  const content::MidiFileInfo info = content::ReadMidi(midi.bytes);
  // Tempos are stored as microseconds a quarter, 60000000 divided by the beats a minute: 60 gives
  // 1000000 and 240 gives 250000.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> tempos = {
      {0, 500000}, {1920, 1000000}, {2880, 250000}};
  EXPECT_EQ(info.tempos, tempos);
  // Bar 1 at 120 (2 s), half a bar at 60 (2 s), half a bar at 240 (0.5 s).
  EXPECT_DOUBLE_EQ(midi.seconds, 4.5);
  // The reader works the length out from the file's bytes, so this checks the compiler's own
  // figure against what was really written.
  EXPECT_DOUBLE_EQ(info.SecondsAt(info.end_tick), 4.5);
  // The change at bar 2 in the conductor track: delta 1920 (8F 00), FF 51 03 0F 42 40.
  const Bytes change = {0x8F, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
  EXPECT_NE(std::search(midi.bytes.begin(), midi.bytes.end(), change.begin(), change.end()),
            midi.bytes.end());
  // The conductor track comes first, ahead of the two written ones.
  ASSERT_EQ(info.tracks.size(), 3u);
  for (const auto& t : info.tracks) EXPECT_EQ(t.end_tick, 3840u);
}

TEST(MidiCompiler, ShorterTracksEndWithThePiece) {
  // The second c4 keeps the whole-note length, so track a fills two bars while b has only one.
  const auto midi =
      content::CompileMidi("track a channel=1\n  c4/1 | c4 |\ntrack b channel=2\n  e4/1 |\n", "x.notes");
  const content::MidiFileInfo info = content::ReadMidi(midi.bytes);
  for (const auto& t : info.tracks) {
    EXPECT_EQ(t.end_tick, 3840u) << t.name;
    EXPECT_TRUE(t.ends_with_end_of_track);
  }
  // Track 2 is b, after the conductor and a. Its note still stops at the end of bar 1: the track
  // is filled up with silence, and the note is not stretched.
  EXPECT_EQ(info.tracks[2].last_note_off_tick, 1920u);
}

TEST(MidiCompiler, FaultsNameTheirLine) {
  const struct {
    const char* source;
    int line;
    const char* message;
  } cases[] = {
      {"track t channel=1\n  c4 d4\n  h4 e4 |\n", 3, "unknown note or item 'h4'"},
      {"track t channel=1\n  c4/3 d4 e4 f4 |\n", 2, "unknown duration '/3'"},
      {"track t channel=1\n  c4/1\n  d4/4 e4 |\n", 3, "bar line 1/2 into bar 2"},
      {"track t channel=1\n  c4/1 |\n  d4/2\n", 3, "ends 1/2 into bar 2"},
      {"track t channel=1\n  c4/4 @missing |\n", 2, "unknown pattern 'missing'"},
      {"track t channel=1\n  c4/2~ d4/2 |\n", 2, "same pitch"},
      {"track t channel=1\n  [c4 c4]/1 |\n", 2, "the same note twice"},
      {"track t channel=1\n\n  repeat 2 { c4/1 |\n", 3, "'{' without '}'"},
      {"track t program=3\n  c4/1 |\n", 1, "needs a channel"},
      {"track t channel=17\n  c4/1 |\n", 1, "out of range 1..16"},
      {"track t channel=1\n  c4/1 |\ntempo 90\n", 3, "head of the file"},
      {"pattern p\n  @q\npattern q\n  @p\ntrack t channel=1\n  @p |\n", 4, "without end"},
      {"track t channel=1\n  a9/1 |\n", 2, "outside MIDI notes"},
      {"track t channel=1\n  c4/4 vel=0 d4 e4 f4 |\n", 2, "out of range 1..127"},
      {"time 5/6\ntrack t channel=1\n  c4/1 |\n", 1, "beat note"},
      {"tempo 120\n", 1, "no track"},
  };
  for (const auto& c : cases) {
    try {
      content::CompileMidi(c.source, "bad.notes");
      // Reached only when the compiler accepted the source. Another type of exception is not
      // caught here, and googletest then reports it as a failure of the test.
      ADD_FAILURE() << "no error for:\n" << c.source;
    } catch (const content::SourceError& e) {
      EXPECT_EQ(e.file(), "bad.notes");
      EXPECT_EQ(e.line(), c.line) << c.source;
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
      // The search may match only at position 0, so this tests that the full text begins with
      // file, line and colon. The message itself is checked above as a fragment, which leaves its
      // wording free elsewhere.
      EXPECT_EQ(std::string(e.what()).rfind("bad.notes:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(MidiReader, RejectsDamagedFiles) {
  const Bytes good = content::CompileMidi("track t channel=1\n  c4/1 |\n", "t.notes").bytes;
  // Thirty bytes keep the 14-byte header chunk and 16 bytes after it, too few for the two tracks
  // that the header announces.
  EXPECT_THROW(content::ReadMidi(Bytes(good.begin(), good.begin() + 30)), std::runtime_error);
  EXPECT_THROW(content::ReadMidi(Text("RIFF....")), std::runtime_error);
  // The undamaged bytes must pass, or the two checks above would also hold for a reader that
  // refuses everything.
  EXPECT_NO_THROW(content::ReadMidi(good));
}

// ---------------------------------------------------------------------------------------------
// BMP

TEST(BmpWriter, HeaderFields) {
  const Bytes b = content::EncodeBmp24(content::Image(3, 2, content::Rgb{1, 2, 3}));
  // The headers take 14 + 40 = 54 bytes, and a row of three pixels is 9 bytes padded to 12. This
  // is an assertion because the reads below index straight into the buffer.
  ASSERT_EQ(b.size(), 54u + 12u * 2u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32LE(b, 2), b.size());  // file size
  EXPECT_EQ(U32LE(b, 10), 54u);      // pixel data offset
  EXPECT_EQ(U32LE(b, 14), 40u);      // BITMAPINFOHEADER
  EXPECT_EQ(U32LE(b, 18), 3u);       // width
  EXPECT_EQ(U32LE(b, 22), 2u);       // height, positive: bottom-up
  EXPECT_EQ(U16LE(b, 26), 1u);       // planes
  EXPECT_EQ(U16LE(b, 28), 24u);      // bits a pixel
  EXPECT_EQ(U32LE(b, 30), 0u);       // BI_RGB
  EXPECT_EQ(U32LE(b, 34), 24u);      // image size
}

TEST(BmpWriter, RowsArePaddedToFourBytes) {
  // The stride is width * 3 rounded up to a multiple of four: width 1 gives 3 and so 4, width 5
  // gives 15 and so 16. Width 4 is exactly 12 and needs no padding.
  const struct {
    int width;
    std::uint32_t stride;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(content::BmpRowStride24(c.width), c.stride) << c.width;
    const Bytes b = content::EncodeBmp24(content::Image(c.width, 3, content::Rgb{9, 9, 9}));
    EXPECT_EQ(b.size(), 54u + c.stride * 3) << c.width;
    // The pixels are filled with 9, so a pixel byte that slipped into the padding would show up as
    // something other than zero. The inner loop starts just past the row's last pixel byte and
    // does not run at all for width 4.
    for (int row = 0; row < 3; ++row) {
      for (std::uint32_t i = static_cast<std::uint32_t>(c.width) * 3; i < c.stride; ++i) {
        EXPECT_EQ(b[54 + row * c.stride + i], 0) << "padding of width " << c.width;
      }
    }
  }
}

TEST(BmpWriter, RowsAreStoredBottomUpInBlueGreenRed) {
  // Pixels that are never set keep the image's default, pure white, which is why FF FF FF appears
  // beside both coloured pixels below.
  content::Image image(2, 3);
  image.set(0, 0, {0xFF, 0x00, 0x00});  // top-left red
  image.set(1, 2, {0x00, 0x00, 0xFF});  // bottom-right blue
  const Bytes b = content::EncodeBmp24(image);
  // Two pixels are 6 bytes, padded to 8. The three stored rows therefore begin at 54, 62 and 70.
  const std::uint32_t stride = 8;
  // First stored row is the bottom one: white, then blue (B G R = FF 00 00).
  EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 60), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  // Last stored row is the top one: red (00 00 FF), then white.
  EXPECT_EQ(Bytes(b.begin() + 54 + 2 * stride, b.begin() + 54 + 2 * stride + 6),
            (Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(BmpWriter, ReadsBackWhatItWrote) {
  // These widths cover every amount of padding: 1, 2, 3 and 0 bytes for widths 1 to 4, and 3 again
  // for 7.
  for (const int width : {1, 2, 3, 4, 7}) {
    content::Image image(width, 5);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < width; ++x) {
        // Each channel depends on the position in its own way, so flipped rows, swapped columns or
        // swapped channels would all be noticed. The largest values, 6 * 40 = 240 and 4 * 50 =
        // 200, still fit a byte.
        image.set(x, y,
                  {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 50),
                   static_cast<std::uint8_t>(x * y)});
      }
    }
    const content::Image back = content::DecodeBmp(content::EncodeBmp24(image));
    ASSERT_EQ(back.width(), width);
    ASSERT_EQ(back.height(), 5);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < width; ++x) EXPECT_EQ(back.at(x, y), image.at(x, y)) << x << "," << y;
    }
  }
}

TEST(BmpReader, RejectsDamagedFiles) {
  const Bytes good = content::EncodeBmp24(content::Image(4, 4));
  // A single missing byte at the end, the last one of the pixel data, is already enough to refuse
  // the file.
  EXPECT_THROW(content::DecodeBmp(Bytes(good.begin(), good.end() - 1)), std::runtime_error);
  EXPECT_THROW(content::DecodeBmp(Bytes(good.begin(), good.begin() + 20)), std::runtime_error);
  Bytes wrong = good;
  wrong[0] = 'X';
  EXPECT_THROW(content::DecodeBmp(wrong), std::runtime_error);
  Bytes huge = good;
  // The width is stored little-endian at 18 to 21, so byte 21 is its highest. At three bytes a
  // pixel a row would need about 6.4 billion bytes, which overflows 32 bits, while the file holds
  // 102 in all. The reader has to refuse such a size instead of working with a wrapped one.
  huge[21] = 0x7F;  // width 0x7F000004
  EXPECT_THROW(content::DecodeBmp(huge), std::runtime_error);
}

// ---------------------------------------------------------------------------------------------
// WAV

TEST(WavWriter, HeaderSizes) {
  content::PcmSound sound;
  sound.sample_rate = 22050;
  sound.samples.assign(100, 0);
  // A negative sample shows both the sign and the byte order: -2 is FFFE in two's complement,
  // stored as FE FF.
  sound.samples[0] = -2;
  const Bytes b = content::EncodeWav(sound);
  // The 44 bytes are 12 for the RIFF header, 24 for the fmt chunk and 8 for the data chunk's head;
  // 100 samples of two bytes follow.
  ASSERT_EQ(b.size(), 44u + 200u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 244 - 8 = 236.
  EXPECT_EQ(U32LE(b, 4), 36u + 200u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32LE(b, 16), 16u);     // fmt chunk size
  EXPECT_EQ(U16LE(b, 20), 1u);      // PCM
  EXPECT_EQ(U16LE(b, 22), 1u);      // mono
  EXPECT_EQ(U32LE(b, 24), 22050u);  // sample rate
  EXPECT_EQ(U32LE(b, 28), 44100u);  // bytes a second
  EXPECT_EQ(U16LE(b, 32), 2u);      // block align
  EXPECT_EQ(U16LE(b, 34), 16u);     // bits
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(U32LE(b, 40), 200u);
  EXPECT_EQ(b[44], 0xFE);  // -2, little-endian
  EXPECT_EQ(b[45], 0xFF);

  const content::WavInfo info = content::DecodeWav(b);
  EXPECT_EQ(info.frames, 100u);
  EXPECT_EQ(info.samples, sound.samples);
}

TEST(WavSynth, SampleCountFollowsTheDuration) {
  // The count is ms * rate / 1000, rounded to the nearest whole sample: 150 ms at 22050 is 3307.5
  // and gives 3308, while 1 ms is 22.05 and gives 22.
  const struct {
    double ms;
    int rate;
    std::size_t samples;
  } cases[] = {{200, 22050, 4410}, {80, 44100, 3528}, {150, 22050, 3308}, {1, 22050, 22}, {0, 22050, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(content::SampleCount(c.ms, c.rate), c.samples) << c.ms << " ms at " << c.rate;
    // std::to_string writes a double with six decimals, such as 200.000000, so the parser must
    // also take a length with a fraction.
    const std::string source =
        "rate " + std::to_string(c.rate) + "\nlength " + std::to_string(c.ms) + "\nlayer sine\n  freq 440\n";
    // Zero is checked on SampleCount alone; no sound of zero length is sent through the parser.
    if (c.ms > 0) {
      EXPECT_EQ(content::Synthesize(content::ParseSoundSpec(source, "s.txt")).samples.size(), c.samples);
    }
  }
}

TEST(WavSynth, StartsAndEndsSilentAndReachesThePeak) {
  // With attack and release at 0 the layer brings no ramp of its own, and a square wave has no
  // gentle start. The silent first and last samples must therefore come from the synthesis itself.
  const auto sound = content::Synthesize(content::ParseSoundSpec(
      "length 120\npeak 0.5\nlayer square\n  freq 300 100\n  attack 0\n  release 0\n", "s.txt"));
  ASSERT_FALSE(sound.samples.empty());
  EXPECT_EQ(sound.samples.front(), 0);
  EXPECT_EQ(sound.samples.back(), 0);
  int peak = 0;
  for (const auto s : sound.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  // Half of full scale is 16383.5, which no sample can hold, so a difference of one allows for
  // rounding either way.
  EXPECT_NEAR(peak, 0.5 * 32767, 1);
}

TEST(WavSynth, NoiseIsTheSameEveryBuildAndFollowsItsSeed) {
  const std::string source = "length 50\nlayer noise\n  seed 7\n";
  // Two separate runs must agree sample by sample, which rules out a generator seeded by the clock
  // or one that carries its state from call to call. The third run, with another seed, shows that
  // the seed is really used.
  const auto a = content::Synthesize(content::ParseSoundSpec(source, "n.txt"));
  const auto b = content::Synthesize(content::ParseSoundSpec(source, "n.txt"));
  const auto c = content::Synthesize(content::ParseSoundSpec("length 50\nlayer noise\n  seed 8\n", "n.txt"));
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_NE(a.samples, c.samples);
}

TEST(WavSynth, FaultsNameTheirLine) {
  const struct {
    const char* source;
    int line;
    const char* message;
  } cases[] = {
      {"length 100\nlayer sine\n  freq 440\n  wobble 3\n", 4, "unknown layer setting 'wobble'"},
      {"length 100\nlayer organ\n", 2, "unknown waveform 'organ'"},
      {"length 100\nlayer sine\n", 2, "needs a 'freq'"},
      {"length 100\nlayer sine\n  freq 440 x\n", 3, "is no number"},
      {"layer sine\n  freq 440\n", 1, "needs a 'length'"},
      {"length 100\nlayer noise\n  rate 8000\n", 3, "before the first layer"},
      {"rate 8000\nlength 100\nlayer noise\n  lowpass 5000\n", 3, "half the sample rate"},
  };
  for (const auto& c : cases) {
    try {
      content::ParseSoundSpec(c.source, "bad.txt");
      ADD_FAILURE() << "no error for:\n" << c.source;
    } catch (const content::SourceError& e) {
      EXPECT_EQ(e.line(), c.line) << c.source;
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Effect sheet sources

std::set<std::pair<int, int>> Drawn(const content::Image& image) {
  // Collects the (x, y) positions whose colour is not the transparent one. A pixel painted in pure
  // white could not be told from an untouched one, which is why the strip language refuses that
  // colour.
  std::set<std::pair<int, int>> drawn;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.at(x, y) != content::kTransparent) drawn.emplace(x, y);
    }
  }
  return drawn;
}

TEST(EffectStrip, ShapesCoverThePixelsWhoseCentresLieInside) {
  const auto art = content::DrawStrip(
      "size 8 8\ncolour r ff0000\n"
      "frame 0\n  disc 4 4 2 r\n"
      "frame 1\n  poly r 1 1 5 1 5 3 1 3\n",
      "s.txt");
  ASSERT_EQ(art.frames.size(), 2u);
  // Centres (x + 0.5, y + 0.5) within 2 of (4, 4): the 4 x 4 block 2..5 less its corners.
  std::set<std::pair<int, int>> disc;
  for (int y = 2; y <= 5; ++y) {
    for (int x = 2; x <= 5; ++x) {
      // The corner pixel (2, 2) has its centre at (2.5, 2.5), about 2.12 from (4, 4) and so
      // outside. Its neighbour (3, 2) is about 1.58 away and is drawn.
      if ((x == 2 || x == 5) && (y == 2 || y == 5)) continue;
      disc.emplace(x, y);
    }
  }
  EXPECT_EQ(Drawn(art.frames[0]), disc);
  // The polygon runs from 1 to 5 across and 1 to 3 down. Centres at 1.5 to 4.5 and at 1.5 and 2.5
  // lie inside, so column 5 and row 3 stay empty.
  std::set<std::pair<int, int>> box;
  for (int y = 1; y <= 2; ++y) {
    for (int x = 1; x <= 4; ++x) box.emplace(x, y);
  }
  EXPECT_EQ(Drawn(art.frames[1]), box);
  EXPECT_EQ(art.frames[1].at(1, 1), (content::Rgb{0xFF, 0, 0}));
}

TEST(EffectStrip, GlyphsTurnAndOutlinesFollowTheEdge) {
  // The numbers after the glyph's name are x, y, size and quarter turns; frame 1 leaves the turns
  // out and gets none. The disc of radius 0.5 around (2.5, 2.5) covers the centre of just one
  // pixel, (2, 2).
  const auto art = content::DrawStrip(
      "size 6 6\ncolour a 110000\ncolour b 002200\ncolour k 000033\n"
      "glyph pair\n  ab\nend\n"
      "frame 0\n  glyph pair 2 2 1 1\n"
      "frame 1\n  glyph pair 1 1 2\n"
      "frame 2\n  disc 2.5 2.5 0.5 a\n  outline k\n",
      "g.txt");
  const content::Rgb a{0x11, 0, 0}, b{0, 0x22, 0}, k{0, 0, 0x33};
  // A quarter turn clockwise stands the pair upright: a above b.
  EXPECT_EQ(art.frames[0].at(2, 2), a);
  EXPECT_EQ(art.frames[0].at(2, 3), b);
  EXPECT_EQ(Drawn(art.frames[0]).size(), 2u);
  // Twice the size: each pixel a 2 x 2 block.
  EXPECT_EQ(Drawn(art.frames[1]).size(), 8u);
  // At double size a fills columns 1 and 2 and b fills columns 3 and 4, both on rows 1 and 2.
  EXPECT_EQ(art.frames[1].at(2, 2), a);
  EXPECT_EQ(art.frames[1].at(3, 1), b);
  // The rim takes the four side neighbours of the single pixel, not the corners.
  EXPECT_EQ(art.frames[2].at(2, 2), a);
  for (const auto& [x, y] : {std::pair{1, 2}, {3, 2}, {2, 1}, {2, 3}}) EXPECT_EQ(art.frames[2].at(x, y), k);
  EXPECT_EQ(art.frames[2].at(1, 1), content::kTransparent);
  EXPECT_EQ(Drawn(art.frames[2]).size(), 5u);
}

TEST(EffectStrip, OutlineClosesPinholes) {
  // A ring one pixel wide around a single transparent pixel: the hole is filled, the outside is not.
  const auto art = content::DrawStrip(
      "size 9 9\ncolour a 440000\ncolour k 000044\n"
      "frame 0\n  poly a 3 3 6 3 6 6 3 6\n  disc 4.5 4.5 0.5 .\n  outline k\n",
      "h.txt");
  // The polygon covers pixels 3 to 5 both ways, and the disc in colour '.' makes the middle one
  // transparent again. That hole touches drawn pixels on its sides, so the outline fills it like
  // any other rim pixel.
  EXPECT_EQ(art.frames[0].at(4, 4), (content::Rgb{0, 0, 0x44}));
  EXPECT_EQ(art.frames[0].at(0, 0), content::kTransparent);
  // The shape's top row is 3 and the rim lies on row 2, so row 1 stays clear: the outline is one
  // pixel thick.
  EXPECT_EQ(art.frames[0].at(4, 1), content::kTransparent);
}

TEST(EffectStrip, FaultsNameTheirLine) {
  // Frames must be numbered in order from 0. A glyph without its 'end' is reported at the line
  // that opened it, but a row of the wrong length at the row itself.
  const struct {
    const char* source;
    int line;
    const char* message;
  } cases[] = {
      {"size 8 8\ncolour w ffffff\n", 2, "pure white"},
      {"size 8 8\ncolour r ff0000\nframe 0\n  disc 4 4 2 q\n", 4, "unknown colour 'q'"},
      {"size 8 8\nframe 1\n", 2, "expected frame 0"},
      {"size 8 8\nframe 0\n  blob 1 2 3\n", 3, "unknown command 'blob'"},
      {"size 8 8\nframe 0\n  disc 1 2\n", 3, "write 'disc X Y R C'"},
      {"size 8 8\ncolour r ff0000\nglyph g\n  rr\n  r\nend\n", 5, "differ in length"},
      {"size 8 8\ncolour r ff0000\nglyph g\n  rr\n", 3, "no 'end'"},
      {"frame 0\n", 1, "'size' must come before"},
      {"size 8 8\n  disc 1 1 1 .\n", 2, "before drawing"},
  };
  for (const auto& c : cases) {
    try {
      content::DrawStrip(c.source, "bad.txt");
      ADD_FAILURE() << "no error for:\n" << c.source;
    } catch (const content::SourceError& e) {
      EXPECT_EQ(e.line(), c.line) << c.source;
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(EffectLayout, StripsMayNotOverlap) {
  // Strip a takes rows 0 to 7, so a strip that starts at row 8 touches it without sharing a row.
  EXPECT_NO_THROW(
      content::ParseSheetLayout("sheet z.bmp\nstrip a top=0 width=8 height=8 frames=2 source=a.txt\n"
                                "strip b top=8 width=4 height=4 frames=3 source=b.txt\n",
                                "l.txt"));
  try {
    // With top=7 both strips claim row 7. The fault is put on the later strip's line and names the
    // earlier one.
    content::ParseSheetLayout(
        "sheet z.bmp\nstrip a top=0 width=8 height=8 frames=2 source=a.txt\n"
        "strip b top=7 width=4 height=4 frames=3 source=b.txt\n",
        "l.txt");
    ADD_FAILURE() << "overlap not found";
  } catch (const content::SourceError& e) {
    EXPECT_EQ(e.line(), 3);
    EXPECT_NE(e.message().find("overlaps strip 'a'"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// The build as a whole

TEST(ContentBuild, WritesEveryKindOfFile) {
  TempFolder src, out;
  src.write("effects/layout.txt", "sheet fx.bmp\nstrip dot top=2 width=4 height=3 frames=2 source=dot.txt\n");
  src.write("effects/dot.txt",
            "size 4 3\ncolour r 800000\nframe 0\n  disc 2 1.5 1 r\nframe 1\n  disc 1 1.5 1 r\n");
  src.write("sounds/blip.txt", "length 10\nlayer sine\n  freq 1000\n");
  src.write("music/tune.notes", "track t channel=1\n  c4/1 |\n");
  // The bin folder does not exist yet, so the build has to create it.
  const auto written = content::BuildContent(src.path(), out.path() / "bin");
  // The returned names come in a fixed order of kinds: effects, then sounds, then music.
  EXPECT_EQ(written, (std::vector<std::string>{"fx.bmp", "blip.wav", "tune.mid"}));
  const content::Image sheet = content::DecodeBmp(content::ReadBinaryFile(out.path() / "bin" / "fx.bmp"));
  // Two frames of width 4 stand side by side, and the height is the strip's top plus its own
  // height, 2 + 3.
  EXPECT_EQ(sheet.width(), 8);
  EXPECT_EQ(sheet.height(), 5);
  // The disc in frame 0 covers the centre of pixel (1, 1) of its frame, which lands on the sheet
  // at (1, 2 + 1). The one in frame 1 covers (0, 1) and lands at (4, 3).
  EXPECT_NE(sheet.at(1, 3), content::kTransparent);  // frame 0 at (0, 2)
  EXPECT_NE(sheet.at(4, 3), content::kTransparent);  // frame 1 at (4, 2)
  EXPECT_EQ(sheet.at(1, 1), content::kTransparent);  // above the strip
  // Without a rate line the sound uses 22050, and 10 ms of that is 220.5 samples, rounded to 221.
  EXPECT_EQ(content::DecodeWav(content::ReadBinaryFile(out.path() / "bin" / "blip.wav")).frames, 221u);
  EXPECT_EQ(content::ReadMidi(content::ReadBinaryFile(out.path() / "bin" / "tune.mid")).end_tick, 1920u);
}

TEST(ContentBuild, ALayoutThatDisagreesWithItsStripIsAFault) {
  TempFolder src, out;
  // The layout promises three frames, but the strip source draws only two.
  src.write("effects/layout.txt", "sheet fx.bmp\nstrip dot top=0 width=4 height=4 frames=3 source=dot.txt\n");
  src.write("effects/dot.txt", "size 4 4\nframe 0\nframe 1\n");
  EXPECT_THROW(content::BuildContent(src.path(), out.path()), content::SourceError);
  src.write("effects/layout.txt",
            "sheet fx.bmp\nstrip dot top=0 width=4 height=4 frames=1 source=gone.txt\n");
  try {
    content::BuildContent(src.path(), out.path());
    ADD_FAILURE() << "missing source not reported";
  } catch (const content::SourceError& e) {
    // The fault names the source that could not be opened, not the layout that refers to it.
    EXPECT_EQ(e.file(), (src.path() / "effects" / "gone.txt").string());
    EXPECT_NE(e.message().find("cannot open"), std::string::npos);
  }
}

TEST(ContentTool, ASourceFaultStopsTheBuildWithFileAndLine) {
  TempFolder src, out;
  src.write("music/bad.notes", "track t channel=1\n  c4/4 d4 q4 e4 |\n");
  const fs::path log = out.path() / "stderr.txt";
  // Runs the real tool through the shell. The quotes keep paths with spaces whole, and stderr goes
  // to a file so that its exact text can be compared.
  const std::string command = std::string("'") + TUVANE_CONTENT_TOOL + "' build '" + src.path().string() +
                              "' '" + (out.path() / "bin").string() + "' 2>'" + log.string() + "' >/dev/null";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. The code can be read from it only if the
  // process ended by itself and was not killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string message = content::ReadTextFile(log);
  // The whole of stderr is compared, so the tool must print this one line and nothing more.
  EXPECT_EQ(message, (src.path() / "music" / "bad.notes").string() + ":2: unknown note or item 'q4'\n");
  // A source that failed must leave no music file behind.
  EXPECT_FALSE(fs::exists(out.path() / "bin" / "bad.mid"));
}

// ---------------------------------------------------------------------------------------------
// The compiled sample content

const fs::path kBin = TUVANE_BIN_DIR;
const fs::path kSource = TUVANE_SOURCE_DIR;

TEST(SampleContent, EffectSheetFramesStandOnPureWhite) {
  const auto layout_path = kSource / "content" / "effects" / "layout.txt";
  // The layout is read from the source tree but the sheet from the compiled output, so a sheet
  // built from an older layout with other dimensions fails the size checks below.
  const auto layout = content::ParseSheetLayout(content::ReadTextFile(layout_path), layout_path.string());
  const content::Image sheet = content::DecodeBmp(content::ReadBinaryFile(kBin / layout.output));
  ASSERT_EQ(layout.output, "zanzou.bmp");
  ASSERT_EQ(sheet.width(), layout.width);
  ASSERT_EQ(sheet.height(), layout.height);
  EXPECT_GE(layout.strips.size(), 10u);

  // One flag a pixel, row by row, set for everything inside a frame box. The last loop uses it to
  // find stray pixels.
  std::vector<char> in_frame(static_cast<std::size_t>(sheet.width() * sheet.height()), 0);
  for (const auto& s : layout.strips) {
    // The volley patterns show frame 5 of any strip.
    EXPECT_GE(s.frames, 6) << s.name;
    for (int f = 0; f < s.frames; ++f) {
      const int x0 = f * s.width, y0 = s.top;
      int drawn = 0;
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          in_frame[static_cast<std::size_t>((y0 + y) * sheet.width() + x0 + x)] = 1;
          const bool edge = x == 0 || y == 0 || x == s.width - 1 || y == s.height - 1;
          const bool white = sheet.at(x0 + x, y0 + y) == content::kTransparent;
          if (!white) ++drawn;
          // A transparent rim round every frame: no shape is cut off by its box.
          if (edge) {
            EXPECT_TRUE(white) << s.name << " frame " << f << " touches its edge at " << x << "," << y;
          }
        }
      }
      // More than a fortieth of the box must be drawn. For a 32 x 32 frame, 1024 / 40 is 25 in
      // whole numbers, so 26 pixels are the least that pass.
      EXPECT_GT(drawn, s.width * s.height / 40) << s.name << " frame " << f << " is (nearly) empty";

      // Transparent pixels walled in by the sprite: the see-through ones must be real openings
      // (a ring's middle), not pinholes such as a pure white highlight would make.
      std::vector<char> seen(static_cast<std::size_t>(s.width * s.height), 0);
      // Flood fill: each transparent pixel not yet seen starts a new region, which is followed to
      // its end before the scan goes on. The reported position is thus the region's first pixel in
      // reading order.
      for (int sy = 0; sy < s.height; ++sy) {
        for (int sx = 0; sx < s.width; ++sx) {
          if (seen[static_cast<std::size_t>(sy * s.width + sx)] ||
              sheet.at(x0 + sx, y0 + sy) != content::kTransparent) {
            continue;
          }
          std::vector<std::pair<int, int>> stack{{sx, sy}};
          // Pixels are marked when they are pushed, not when they are popped. Otherwise one with
          // several neighbours could enter the stack more than once and be counted twice in size.
          seen[static_cast<std::size_t>(sy * s.width + sx)] = 1;
          std::size_t size = 0;
          bool open = false;
          while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            ++size;
            // A region that reaches the border of its box is background, so its size does not
            // matter.
            if (x == 0 || y == 0 || x == s.width - 1 || y == s.height - 1) open = true;
            // Only the four side neighbours are followed, so a gap that is open merely across a
            // corner still counts as closed.
            for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}) {
              // Stops the fill at the frame's own box, so it does not run on into the next frame,
              // and keeps the index into seen in range.
              if (nx < 0 || ny < 0 || nx >= s.width || ny >= s.height) continue;
              auto& mark = seen[static_cast<std::size_t>(ny * s.width + nx)];
              if (mark || sheet.at(x0 + nx, y0 + ny) != content::kTransparent) continue;
              mark = 1;
              stack.emplace_back(nx, ny);
            }
          }
          // Closed regions of one to four pixels fail; from five on they count as a real opening.
          EXPECT_TRUE(open || size > 4) << s.name << " frame " << f << ": a pinhole of " << size
                                        << " white pixels at " << sx << "," << sy;
        }
      }
    }
  }
  // Outside every frame box the sheet is pure white.
  for (int y = 0; y < sheet.height(); ++y) {
    for (int x = 0; x < sheet.width(); ++x) {
      if (!in_frame[static_cast<std::size_t>(y * sheet.width() + x)]) {
        // An assertion, so that the first stray pixel ends the test instead of one message
        // following for every wrong pixel.
        ASSERT_EQ(sheet.at(x, y), content::kTransparent) << "stray pixel at " << x << "," << y;
      }
    }
  }
}

TEST(SampleContent, SoundEffectsAreShortCleanPcm) {
  const struct {
    const char* name;
    double min_ms, max_ms;
  } cases[] = {{"kougeki0.wav", 150, 250}, {"kougeki1.wav", 150, 300}, {"button0.wav", 60, 100},
               {"button1.wav", 60, 100},   {"door.wav", 100, 1500},    {"chime.wav", 100, 2000},
               {"heal.wav", 100, 2000}};
  for (const auto& c : cases) {
    const content::WavInfo w = content::DecodeWav(content::ReadBinaryFile(kBin / c.name));
    EXPECT_EQ(w.format, 1) << c.name;
    EXPECT_EQ(w.channels, 1) << c.name;
    EXPECT_EQ(w.bits, 16) << c.name;
    EXPECT_TRUE(w.sample_rate == 22050 || w.sample_rate == 44100) << c.name;
    // Turns frames into milliseconds: 4410 frames at 22050 are 200 ms.
    const double ms = 1000.0 * static_cast<double>(w.frames) / w.sample_rate;
    EXPECT_GE(ms, c.min_ms) << c.name;
    EXPECT_LE(ms, c.max_ms) << c.name;
    // front() and back() below need at least one sample, so an empty sound must end the test here.
    ASSERT_FALSE(w.samples.empty()) << c.name;
    // Fades at both ends: no click when the sound starts or stops.
    EXPECT_EQ(w.samples.front(), 0) << c.name;
    EXPECT_EQ(w.samples.back(), 0) << c.name;
    int peak = 0;
    for (const auto s : w.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 8000) << c.name << " is too quiet";
    // The bound is strict: a sample at full scale already counts as clipped.
    EXPECT_LT(peak, 32767) << c.name << " clips";
  }
}

TEST(SampleContent, MusicLoopsOnItsLastBarLine) {
  const struct {
    const char* name;
    double min_s, max_s;
  } cases[] = {{"oct04.mid", 40, 60},
               {"oct06.mid", 50, 70},
               {"field_village.mid", 30, 90},
               {"field_plains.mid", 30, 90},
               {"field_dungeon.mid", 30, 90}};
  for (const auto& c : cases) {
    const content::MidiFileInfo m = content::ReadMidi(content::ReadBinaryFile(kBin / c.name));
    EXPECT_EQ(m.format, 1) << c.name;
    EXPECT_GE(m.tracks.size(), 4u) << c.name << ": a conductor and at least three parts";
    // The length of a bar in ticks; the division is ticks a quarter, hence the 4. Multiplying
    // first keeps the whole-number division exact: at 480 ticks, 3/4 gives 480 * 4 * 3 / 4 = 1440.
    const std::uint32_t bar = static_cast<std::uint32_t>(m.division) * 4 *
                              static_cast<std::uint32_t>(m.time_numerator) /
                              static_cast<std::uint32_t>(m.time_denominator);
    EXPECT_EQ(m.end_tick % bar, 0u) << c.name << " does not end on a bar line";
    std::size_t notes = 0;
    for (const auto& t : m.tracks) {
      EXPECT_TRUE(t.ends_with_end_of_track) << c.name << " " << t.name;
      // Every track must last as long as the piece, so that all parts come round together when the
      // music repeats.
      EXPECT_EQ(t.end_tick, m.end_tick) << c.name << " " << t.name << " ends early";
      // A note-on without its note-off would leave the note sounding.
      EXPECT_EQ(t.unmatched_note_ons, 0u) << c.name << " " << t.name;
      EXPECT_LE(t.last_note_off_tick, m.end_tick) << c.name << " " << t.name;
      notes += t.notes;
    }
    EXPECT_GT(notes, 100u) << c.name;
    // Follows the tempo changes in the file, so pieces that change speed are measured correctly
    // too.
    const double seconds = m.SecondsAt(m.end_tick);
    EXPECT_GE(seconds, c.min_s) << c.name;
    EXPECT_LE(seconds, c.max_s) << c.name;
  }
}

}  // namespace
