// The MIDI synthesiser as the audio thread drives it: its sound, pause and resume, restart, halt,
// and mixing with saturation, rendered buffer by buffer into our own buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/media_files.h"
#include "vcl/midi_synth.h"

namespace {

using testenv::NonZero;
using vcl::audio::MidiSynth;
using Samples = std::vector<std::int16_t>;

constexpr std::size_t kBuffer = 2 * 512;  // one mixing call: 512 stereo frames, half a device buffer

// Load, then Restart, then the wait: with the rendering finished, the buffers mixed afterwards
// hold no gaps and can be compared sample for sample. Returns null when no synthesiser can be
// made, which the tests check before they use it. A timeout is recorded as a failure, but the
// synthesiser is still returned.
std::unique_ptr<MidiSynth> Playing(const std::string& midi) {
  auto synth = MidiSynth::Make(vcl::audio::ChooseSoundFont());
  if (!synth) return nullptr;
  synth->Load(midi);
  synth->Restart();
  EXPECT_TRUE(synth->WaitRendered(std::chrono::seconds(20)));
  return synth;
}

// buffers output buffers mixed into silence (or into `under`, each buffer starting from it).
Samples Mix(MidiSynth& synth, int buffers, std::int16_t under = 0, bool* sounding = nullptr) {
  Samples out;
  for (int i = 0; i < buffers; ++i) {
    // Filled afresh for each call because MixInto adds to what the buffer already holds.
    Samples buffer(kBuffer, under);
    const bool s = synth.MixInto(buffer.data(), buffer.size());
    // Overwritten on each pass, so the caller gets the answer for the last buffer.
    if (sounding) *sounding = s;
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

// Positions and lengths count buffers, not samples: Slice(whole, 20, 40) is samples 20480 up to
// 61440. The range has to lie inside s, as nothing here clamps it.
Samples Slice(const Samples& s, int from_buffer, int buffers) {
  return Samples(s.begin() + from_buffer * static_cast<long>(kBuffer),
                 s.begin() + (from_buffer + buffers) * static_cast<long>(kBuffer));
}

// Eight quarter notes at 120 bpm: 4 s of melody.
const std::string kTune = testenv::Midi(500000, 8, 480);

TEST(MidiSynth, ThePieceSoundsAsItIsRendered) {
  auto synth = Playing(kTune);
  ASSERT_NE(synth, nullptr) << "no General MIDI soundfont is installed";
  bool sounding = false;
  const Samples out = Mix(*synth, 40, 0, &sounding);  // about 460 ms
  EXPECT_TRUE(sounding);
  // At least half of the samples must be nonzero, which a few stray clicks in silence would not
  // reach.
  EXPECT_GT(NonZero(out), static_cast<long>(out.size()) / 2);
  const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
  // The distance between the lowest and the highest sample, so a constant offset does not count as
  // loudness.
  EXPECT_GT(*hi - *lo, 2000) << "the piece is too quiet";
}

TEST(MidiSynth, PauseSilencesAndResumeGoesOnWhereItStood) {
  auto reference = Playing(kTune);
  auto synth = Playing(kTune);
  ASSERT_NE(synth, nullptr);
  // Plays the same piece without a pause, as the measure for both halves of the other one.
  const Samples whole = Mix(*reference, 60);
  EXPECT_EQ(Mix(*synth, 20), Slice(whole, 0, 20));
  synth->Pause();
  bool sounding = false;
  // The silence has to begin with the first buffer after Pause; a fade-out would leave nonzero
  // samples here.
  EXPECT_EQ(NonZero(Mix(*synth, 30, 0, &sounding)), 0);
  EXPECT_TRUE(sounding) << "paused music keeps the device awake";
  synth->Resume();
  // The thirty buffers mixed during the pause do not move the position: the piece goes on at
  // buffer 20, not 50.
  EXPECT_EQ(Mix(*synth, 40), Slice(whole, 20, 40)) << "the piece did not go on from where it paused";
}

// A note of 100 ms at the start, then a rest of 2.9 s before the next one (120 bpm, 480 a quarter).
std::string NoteThenRest() {
  using testenv::Be;
  using testenv::VarLen;
  // Built from lists of chars because a string literal given to std::string would end at its first
  // zero byte.
  std::string t = VarLen(0) + std::string{'\xC0', '\x00'};
  t += VarLen(0) + std::string{'\x90', '\x3C', '\x64'} + VarLen(96) + std::string{'\x80', '\x3C', '\x00'};
  // 2784 ticks are 5.8 quarters of 0.5 s, or 2.9 s. With the 96 ticks of the first note, the
  // second one starts at tick 2880, 3 s into the piece.
  t += VarLen(2784) + std::string{'\x90', '\x40', '\x64'} + VarLen(96) + std::string{'\x80', '\x40', '\x00'};
  t += VarLen(0) + std::string{'\xFF', '\x2F', '\x00'};
  // Format 0 with one track and no tempo event, so the default of 120 quarters a minute applies.
  // The length is taken from t, which must be complete by now.
  return "MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(480, 2) + "MTrk" + Be(static_cast<std::uint32_t>(t.size()), 4) + t;
}

// Summed as double: one sample's square can reach 2^30, and a few of those would overflow an int.
double Energy(const Samples& s) {
  double e = 0;
  for (std::int16_t v : s) e += static_cast<double>(v) * v;
  return e;
}

TEST(MidiSynth, RestartPlaysFromTheStartAgain) {
  auto reference = Playing(NoteThenRest());
  auto synth = Playing(NoteThenRest());
  ASSERT_NE(synth, nullptr);
  const Samples start = Mix(*reference, 30);
  // Three buffers are about 35 ms. The first note must be heard there, or its return after the
  // restart would prove nothing.
  ASSERT_GT(NonZero(Slice(start, 0, 3)), 0);
  // 100 buffers are 51200 frames, about 1.16 s: well past the note of 100 ms and well before the
  // next one at 3 s.
  Mix(*synth, 100);  // into the rest
  ASSERT_EQ(NonZero(Mix(*synth, 10)), 0) << "the first note still rings";
  synth->Restart();
  const Samples again = Mix(*synth, 30);
  EXPECT_GT(NonZero(Slice(again, 0, 3)), 0) << "the first note did not sound again";
  // Compares loudness over 30 buffers with a tolerance of a tenth, so a note that rang on from the
  // first play and added to the new one would show.
  EXPECT_NEAR(Energy(again) / Energy(start), 1.0, 0.1);
}

TEST(MidiSynth, HaltSilencesWhatStillRings) {
  auto synth = Playing(testenv::Midi(500000, 1, 1920));  // one note of 2 s
  ASSERT_NE(synth, nullptr);
  EXPECT_GT(NonZero(Mix(*synth, 20)), 0);
  synth->Halt();
  // Starts as true so that the false expected below has to come from MixInto.
  bool sounding = true;
  EXPECT_EQ(NonZero(Mix(*synth, 20, 0, &sounding)), 0);
  EXPECT_FALSE(sounding) << "a halted piece lets the device sleep";
  // Halt keeps the piece loaded: Restart alone makes it sound again.
  synth->Restart();
  EXPECT_GT(NonZero(Mix(*synth, 20)), 0);
}

TEST(MidiSynth, AnEndedPieceStopsSoundingOnceItsNotesHaveDied) {
  auto synth = Playing(testenv::Midi(500000, 1, 48));  // one note of 50 ms
  ASSERT_NE(synth, nullptr);
  bool sounding = true;
  int buffers = 0;
  // The count is bounded so that a piece that does not end fails the test instead of hanging it.
  while (sounding && buffers < 500) {  // at most about 6 s
    Mix(*synth, 1, 0, &sounding);
    ++buffers;
  }
  EXPECT_FALSE(sounding);
  // The note lasts 2205 frames, about 4.3 buffers, so the end cannot properly be reported before
  // the fifth.
  EXPECT_GT(buffers, 4);
}

TEST(MidiSynth, AddsToTheOutputSaturating) {
  auto reference = Playing(kTune);
  ASSERT_NE(reference, nullptr);
  const Samples alone = Mix(*reference, 40);
  // 32000 leaves room for 767 more before the upper limit and -32000 for 768 below, so ordinary
  // samples clip; 1234 shows plain addition.
  for (const std::int16_t under : {std::int16_t{32000}, std::int16_t{-32000}, std::int16_t{1234}}) {
    auto synth = Playing(kTune);
    const Samples mixed = Mix(*synth, 40, under);
    ASSERT_EQ(mixed.size(), alone.size());
    long clipped = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
      // Added as int, where two 16-bit samples cannot overflow: 32000 + 2000 = 34000, which the
      // clamp brings to 32767.
      const int sum = under + alone[i];
      ASSERT_EQ(mixed[i], std::clamp(sum, -32768, 32767)) << "sample " << i << " over " << under;
      clipped += sum != mixed[i];
    }
    if (under != 1234) {
      EXPECT_GT(clipped, 0) << "the case does not reach the limits";
    }
  }
}

TEST(MidiSynth, ARestartReplaysTheFirstPlaySampleForSample) {
  auto synth = Playing(kTune);
  ASSERT_NE(synth, nullptr);
  bool sounding = true;
  Samples first;
  // Collects the play up to and including the buffer at which MixInto first reports the end.
  while (sounding && first.size() < 800 * kBuffer) {  // at most about 9 s
    const Samples buffer = Mix(*synth, 1, 0, &sounding);
    first.insert(first.end(), buffer.begin(), buffer.end());
  }
  ASSERT_FALSE(sounding) << "the piece did not end";
  const int buffers = static_cast<int>(first.size() / kBuffer);
  ASSERT_GT(buffers, 340);  // 4 s of melody, then its last note dies away
  synth->Restart();
  EXPECT_EQ(Mix(*synth, 100), Slice(first, 0, 100)) << "the first play again";
  // This restart comes 100 buffers into the piece, so it also has to drop a position and notes
  // that are still in use.
  synth->Restart();  // in the middle of the play
  EXPECT_EQ(Mix(*synth, buffers), first) << "the whole of it again";
  // One more buffer past the recorded end must still report that nothing sounds.
  Mix(*synth, 1, 0, &sounding);
  EXPECT_FALSE(sounding);
}

// A frame of the output: left and right samples.
using Frame = std::pair<std::int16_t, std::int16_t>;

std::vector<Frame> Frames(const Samples& s) {
  std::vector<Frame> out;
  // Takes the samples in pairs; the i + 1 test leaves out an odd sample at the end.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.emplace_back(s[i], s[i + 1]);
  return out;
}

TEST(MidiSynth, WhileThePieceIsFirstRenderedItsSoundComesLateButWhole) {
  const std::string piece = testenv::Midi(500000, 240, 480);  // 2 minutes
  auto reference = Playing(piece);
  ASSERT_NE(reference, nullptr);
  auto synth = MidiSynth::Make(vcl::audio::ChooseSoundFont());
  synth->Load(piece);
  synth->Restart();
  Samples early = Mix(*synth, 1);
  // A wait of zero just asks for the state. If the rendering had already finished, the gaps this
  // test is about could not occur.
  ASSERT_FALSE(synth->WaitRendered(std::chrono::milliseconds(0))) << "the case does not mix during the rendering";
  while (!synth->WaitRendered(std::chrono::milliseconds(0))) {
    const Samples buffer = Mix(*synth, 1);
    early.insert(early.end(), buffer.begin(), buffer.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // some 20 times as fast as it sounds
  }
  // Mixed after the rendering is complete, so these fifty buffers should hold no gaps.
  const Samples more = Mix(*synth, 50);
  early.insert(early.end(), more.begin(), more.end());
  // What was mixed is the piece from its start, with silent frames put in where its frames were
  // not rendered yet.
  const std::vector<Frame> got = Frames(early);
  const std::vector<Frame> want = Frames(Mix(*reference, static_cast<int>(early.size() / kBuffer)));
  // j is the next frame of the piece still awaited. It moves on a match alone, so a lost, repeated
  // or altered frame leaves the two out of step and fails at the first sounding frame. Since j is
  // at most i and both lists are equally long, want[j] stays in range.
  std::size_t j = 0, gaps = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[j]) {
      ++j;
    } else {
      ASSERT_EQ(got[i], Frame(0, 0)) << "output frame " << i << ", frame " << j << " of the piece";
      ++gaps;
    }
  }
  // 50 * 1024 / 2 = 25600 frames is what the last fifty buffers hold, so more than that many must
  // have matched.
  EXPECT_GT(j, 50 * kBuffer / 2) << "too little of the piece was mixed";
}

// A new piece, or the synthesiser's end, stops the rendering of a long one at once; the new piece
// sounds as it does alone, with nothing of the long one in it.
TEST(MidiSynth, ANewPieceOrTheEndCancelsTheRenderingAtOnce) {
  using Clock = std::chrono::steady_clock;
  const std::string long_piece = testenv::Midi(500000, 1300, 480);  // 11 minutes, rendered 10
  auto reference = Playing(NoteThenRest());
  ASSERT_NE(reference, nullptr);
  const Samples alone = Mix(*reference, 30);
  auto synth = MidiSynth::Make(vcl::audio::ChooseSoundFont());
  // The second round loads the long piece again after its rendering was cancelled once.
  for (int round = 0; round < 2; ++round) {
    synth->Load(long_piece);
    synth->Restart();
    Mix(*synth, 3);
    // Gives the rendering time to get under way, so that the next Load has something to cancel.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = Clock::now();
    // Timed alone: it has to return without waiting for the rendering it replaces.
    synth->Load(NoteThenRest());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    EXPECT_LT(ms, 100) << "the load waited for the rendering of the long piece";
    synth->Restart();
    ASSERT_TRUE(synth->WaitRendered(std::chrono::seconds(20)));
    const Samples start = Mix(*synth, 30);
    EXPECT_GT(NonZero(Slice(start, 0, 3)), 0) << "round " << round;
    EXPECT_NEAR(Energy(start) / Energy(alone), 1.0, 0.1) << "round " << round;
    // Together with the 30 buffers above this makes 100, about 1.16 s, which lies in the rest. The
    // ten that follow must be silent, or sound of the long piece has leaked in.
    Mix(*synth, 70);
    EXPECT_EQ(NonZero(Mix(*synth, 10)), 0) << "round " << round << ": the long piece sounds on in the rest";
  }
  synth->Load(long_piece);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto t0 = Clock::now();
  // Destroys the synthesiser while the long piece may still be rendering; the destructor has to
  // stop that work, not wait for its end.
  synth.reset();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  EXPECT_LT(ms, 100) << "the synthesiser waited for the rendering of the long piece";
}

// The renderings of the last two pieces are kept: the field's and the battle's music alternate.
TEST(MidiSynth, TheLastTwoPiecesAreKeptRendered) {
  const std::string field = testenv::Midi(500000, 240, 480);  // 2 minutes
  const std::string battle = NoteThenRest();
  auto synth = Playing(field);
  ASSERT_NE(synth, nullptr);
  const Samples first = Mix(*synth, 50);
  for (int round = 0; round < 2; ++round) {
    synth->Load(battle);
    synth->Restart();
    ASSERT_TRUE(synth->WaitRendered(std::chrono::seconds(20)));
    EXPECT_GT(NonZero(Mix(*synth, 3)), 0);
    synth->Load(field);
    // Asked with no waiting time right after Load: true means the kept rendering was taken up
    // again.
    EXPECT_TRUE(synth->WaitRendered(std::chrono::milliseconds(0))) << "round " << round << ": rendered again";
    synth->Restart();
    EXPECT_EQ(Mix(*synth, 50), first) << "round " << round;
  }
  // Field and battle are kept at this point. Loading kTune pushes out battle, the older of the
  // two, and loading battle again pushes out field.
  for (const std::string& other : {kTune, battle}) {  // two more pieces: the first is dropped
    synth->Load(other);
    ASSERT_TRUE(synth->WaitRendered(std::chrono::seconds(20)));
  }
  synth->Load(field);
  // The field's two minutes must now be rendered anew, which cannot be finished by the time of
  // this call.
  EXPECT_FALSE(synth->WaitRendered(std::chrono::milliseconds(0)));
}

TEST(MidiSynth, APieceIsRenderedTenMinutesLongAtMost) {
  auto synth = Playing(testenv::Midi(500000, 1300, 480));  // about 11 minutes
  ASSERT_NE(synth, nullptr);
  bool sounding = true;
  std::size_t frames = 0;
  // Stops after twelve minutes of sound, so a missing limit fails the check below instead of
  // running on.
  while (sounding && frames < 12 * 60 * 44100) {
    Samples buffer(kBuffer);
    sounding = synth->MixInto(buffer.data(), buffer.size());
    frames += kBuffer / 2;
  }
  // 1300 quarters of 0.5 s are 650 s, so an end near 600 s comes from the limit and not from the
  // piece.
  EXPECT_NEAR(static_cast<double>(frames) / 44100, 600, 0.5);
}

TEST(MidiSynth, NoSoundFontMakesNoSynthesiserAndSaysSoOnce) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MidiSynth::Make(""), nullptr);
  EXPECT_EQ(MidiSynth::Make("/nonexistent/none.sf2"), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  // The whole captured text is compared, so a repeated or additional message fails too.
  EXPECT_EQ(said,
            "tuvane: no soundfont found; MIDI music is silent\n"
            "tuvane: cannot load the soundfont \"/nonexistent/none.sf2\"; MIDI music is silent\n");
}

TEST(MidiSynth, TheSoundFontNamedByTheUserComesFirst) {
  {
    // The variable holds a list separated by semicolons, and the first entry that exists is taken.
    // This expects that soundfont to be installed at that path.
    testenv::EnvVar named("SDL_SOUNDFONTS", "/nonexistent/a.sf2;/usr/share/sounds/sf2/TimGM6mb.sf2");
    EXPECT_EQ(vcl::audio::ChooseSoundFont(), "/usr/share/sounds/sf2/TimGM6mb.sf2");
  }
  {
    testenv::EnvVar named("SDL_SOUNDFONTS", "/nonexistent/a.sf2");
    // When the user's list names no existing file the answer is empty; there is no fall-back to an
    // installed soundfont.
    EXPECT_EQ(vcl::audio::ChooseSoundFont(), "");
  }
  testenv::EnvVar unset("SDL_SOUNDFONTS", nullptr);
  EXPECT_NE(vcl::audio::ChooseSoundFont(), "");
}

}  // namespace
