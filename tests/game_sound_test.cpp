// The game's sound routines: effects on their channels, event WAV files, and the looping music.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "tests/support/media_files.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

using testenv::ConstantWav;
using testenv::Midi;

// Polls in real time, for sound queues that empty as the wave plays and not by a test clock. False
// means that the time ran out, so callers wrap the call in ASSERT_TRUE to stop there.
bool wait_until(const std::function<bool()>& pred, int timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  while (!pred()) {
    // The deadline is looked at only after pred has failed, so a condition that already holds
    // succeeds even with a timeout of 0.
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeout_ms)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class GameSoundTest : public ::testing::Test {
 protected:
  // The form is built last, on a reset game state and with the music files in place. The check for
  // dialogs lets the tests count from zero.
  void SetUp() override {
    reset_game_state();
    world.write("short.mid", Midi(500000, 2, 480));  // 1000 ms at 120 bpm
    world.write("other.mid", Midi(500000, 4, 480));  // 2000 ms
    form = std::make_unique<TForm1>();
    ASSERT_TRUE(world.dialogs.shown.empty());
  }
  // The form goes while the world it was built in still exists.
  void TearDown() override { form.reset(); }

  testenv::World world;
  std::unique_ptr<TForm1> form;
};

// QueuedOn counts the wave that is sounding as well as those waiting: two cancel sounds give 2 on
// channel 2, then 1 when the first ends, then 0.
TEST_F(GameSoundTest, CancelSoundsQueueOnTheirChannelWhileConfirmSoundsAtOnce) {
  // A cancel sound of 100 ms, so that the queue can be watched in real time.
  world.write("button1.wav", ConstantWav(4410, 500));
  form->play_sound_effect(0);
  // Kept to show that the second play puts a new handle in cancel_wave while the first wave is
  // still in the queue.
  const vcl::HWAVE first = cancel_wave;
  form->play_sound_effect(0);
  form->play_sound_effect(1);
  EXPECT_NE(cancel_wave, first);
  EXPECT_EQ(form->WaveMix1.QueuedOn(2), 2);
  EXPECT_EQ(form->WaveMix1.QueuedOn(3), 1);
  // The second cancel sound starts when the first has ended.
  ASSERT_TRUE(wait_until([&] { return form->WaveMix1.QueuedOn(2) == 1; }, 1000));
  ASSERT_TRUE(wait_until([&] { return form->WaveMix1.QueuedOn(2) == 0; }, 1000));
  form->play_sound_effect(2);
  form->play_sound_effect(3);
  EXPECT_EQ(form->WaveMix1.QueuedOn(0), 1);
  EXPECT_EQ(form->WaveMix1.QueuedOn(1), 1);
  // Effects have the numbers 0 to 3; a number past them, up to the largest byte, must pass without
  // an exception or a dialog.
  form->play_sound_effect(4);
  form->play_sound_effect(255);
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(GameSoundTest, EventWaveFilesThatFailAreReportedAndTheCancelSoundGoesOn) {
  world.write("garbage.wav", "RIFF\x20\0\0\0WAVEnot really a wave file");
  std::string float_data(4000, '\0');
  // Samples in 32-bit floating point (format 3): a wave with proper headers that the loader must
  // still refuse.
  world.write("float.wav", testenv::Wav(3, 1, 22050, 32, float_data));
  for (const char* name : {"missing.wav", "garbage.wav", "float.wav", "../kougeki0.wav"}) {
    SCOPED_TRACE(name);
    // Cleared in each round, so that the single dialog expected below belongs to this name alone.
    world.dialogs.shown.clear();
    const vcl::HWAVE before = cancel_wave;
    form->play_wave_file(name);
    ASSERT_EQ(world.dialogs.shown.size(), 1u);
    EXPECT_EQ(world.dialogs.shown[0], SJ("wavファイルロード失敗です"));
    EXPECT_EQ(cancel_wave, before);
  }
  world.dialogs.shown.clear();
  // Four failed loads must leave effect 0 able to load and queue its own wave.
  form->play_sound_effect(0);
  EXPECT_TRUE(world.dialogs.shown.empty());
  EXPECT_GE(form->WaveMix1.QueuedOn(2), 1);
  // A good event WAV file becomes the cancel wave.
  const vcl::HWAVE before = cancel_wave;
  form->play_wave_file("door.wav");
  EXPECT_TRUE(world.dialogs.shown.empty());
  EXPECT_NE(cancel_wave, before);
}

// The form already exists when the file is removed, so the exception shows that effect 0 reads
// button1.wav when it is played. Unlike play_wave_file, it throws instead of showing a dialog.
TEST_F(GameSoundTest, MissingCancelSoundFailsWithTheMixersMessage) {
  world.remove("button1.wav");
  EXPECT_THROW(form->play_sound_effect(0), vcl::Exception);
}

TEST_F(GameSoundTest, EmptyNameStopsTheMusicAndAStopWithNothingOpenShowsNothing) {
  // Nothing has been played yet, so this stop has no open piece to close.
  form->play_music_file("");
  EXPECT_TRUE(world.dialogs.shown.empty());
  EXPECT_TRUE(current_music.empty());
  form->play_music_file("short.mid");
  EXPECT_EQ(current_music, "short.mid");
  EXPECT_TRUE(form->mid_p.Playing());
  form->play_music_file("");
  EXPECT_TRUE(current_music.empty());
  EXPECT_FALSE(form->mid_p.Playing());
  // A stopped piece never comes back.
  world.scheduler.Advance(5000);
  // 5000 ms is five lengths of the piece, so a restart left pending by the stop would have shown
  // itself by now.
  EXPECT_FALSE(form->mid_p.Playing());
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(GameSoundTest, APiecePlayedToItsEndStartsAgainFromItsBeginning) {
  form->play_music_file("short.mid");
  EXPECT_EQ(form->mid_p.LengthMs(), 1000);
  // 1 ms before the end of the first pass. The lower bound of 990 leaves a little room for
  // rounding in the player.
  world.scheduler.Advance(999);
  EXPECT_GE(form->mid_p.PositionMs(), 990);
  // 1001 ms in all: the piece has wrapped and stands about 1 ms into its second pass.
  world.scheduler.Advance(2);
  EXPECT_TRUE(form->mid_p.Playing());
  EXPECT_LE(form->mid_p.PositionMs(), 2);
  // And again, without end.
  world.scheduler.Advance(3000);
  EXPECT_TRUE(form->mid_p.Playing());
  EXPECT_EQ(current_music, "short.mid");
}

TEST_F(GameSoundTest, AWavePieceIsMusicToo) {
  // 44100 * 3 / 4 is 33075 samples, which last 750 ms at 44100 a second.
  world.write("field.wav", testenv::ConstantWav(44100 * 3 / 4, 50));  // 750 ms
  form->play_music_file("field.wav");
  EXPECT_TRUE(world.dialogs.shown.empty());
  EXPECT_EQ(form->mid_p.LengthMs(), 750);
  world.scheduler.Advance(749);
  EXPECT_GE(form->mid_p.PositionMs(), 740);
  world.scheduler.Advance(2);
  EXPECT_TRUE(form->mid_p.Playing());
  EXPECT_LE(form->mid_p.PositionMs(), 2) << "it started again from its beginning";
  world.scheduler.Advance(3000);
  EXPECT_TRUE(form->mid_p.Playing());
  EXPECT_EQ(current_music, "field.wav");
}

TEST_F(GameSoundTest, TheSamePieceAskedForTwiceRestartsAndAReplacedPieceNeverComesBack) {
  form->play_music_file("other.mid");
  world.scheduler.Advance(700);
  EXPECT_GE(form->mid_p.PositionMs(), 690);
  form->play_music_file("other.mid");
  // Without a restart the position would be about 701 here, not 1.
  world.scheduler.Advance(1);
  EXPECT_LE(form->mid_p.PositionMs(), 2);
  form->play_music_file("short.mid");
  EXPECT_EQ(form->mid_p.LengthMs(), 1000);
  // Long past the end of the replaced piece: only the new one plays, looping on its own length.
  world.scheduler.Advance(4500);
  EXPECT_EQ(form->mid_p.LengthMs(), 1000);
  EXPECT_EQ(current_music, "short.mid");
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(GameSoundTest, MissingMidiFileIsReportedStopsTheMusicAndKeepsItsName) {
  form->play_music_file("short.mid");
  // The name is recorded although the load fails, and the piece that was playing is stopped first
  // or last, but in any case does not loop on.
  form->play_music_file("nothere.mid");
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_EQ(world.dialogs.shown[0], SJ("midiファイルロード失敗です"));
  EXPECT_EQ(current_music, "nothere.mid");
  EXPECT_FALSE(form->mid_p.Playing());
  world.scheduler.Advance(3000);
  EXPECT_FALSE(form->mid_p.Playing());
  world.write("bad.mid", "MThd garbage");
  form->play_music_file("bad.mid");
  // The list was not cleared, so 2 means one more dialog for contents that are not MIDI.
  EXPECT_EQ(world.dialogs.shown.size(), 2u);
  EXPECT_EQ(current_music, "bad.mid");
}

TEST(GameSoundSilent, EachEffectPlaysItsOwnWaveOnItsOwnChannel) {
  // Without a device the queues advance by the clock with the waves' lengths, so each effect's wave
  // is told by how long it stays queued.
  testenv::EnvVar driver("SDL_AUDIODRIVER", "no-such-driver");
  // The driver variable is set before the world and the form exist, because the mixer looks for
  // its device while the form is built.
  testenv::World world;
  reset_game_state();
  struct Case {
    std::uint8_t sound;
    const char* file;
    int channel;
    int length_ms;
  } cases[] = {{0, "button1.wav", 2, 400},
               {1, "button0.wav", 3, 300},
               {2, "kougeki0.wav", 0, 100},
               {3, "kougeki1.wav", 1, 200}};
  // Samples for the length at 44100 a second: 400 ms gives 400 * 441 / 10 = 17640.
  for (const Case& c : cases) world.write(c.file, ConstantWav(c.length_ms * 441 / 10, 100));
  testing::internal::CaptureStderr();
  auto form = std::make_unique<TForm1>();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(world.dialogs.shown.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    form->play_sound_effect(c.sound);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(form->WaveMix1.QueuedOn(ch), ch == c.channel ? 1 : 0) << ch;
    // Looks 20 ms before and 20 ms after the expected end, for 400 ms at 380 and 420. The four
    // lengths lie 100 ms apart, so no other effect's wave could pass.
    world.clock.Advance(c.length_ms - 20);
    EXPECT_EQ(form->WaveMix1.QueuedOn(c.channel), 1);
    world.clock.Advance(40);
    EXPECT_EQ(form->WaveMix1.QueuedOn(c.channel), 0);
  }
}

TEST(GameSoundSilent, TheGameStartsAndPlaysWithTheAudioDriverFailing) {
  testenv::EnvVar driver("SDL_AUDIODRIVER", "no-such-driver");
  testenv::World world;
  reset_game_state();
  testing::internal::CaptureStderr();
  auto form = std::make_unique<TForm1>();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("sound is off"), std::string::npos) << said;
  EXPECT_TRUE(world.dialogs.shown.empty());
  EXPECT_TRUE(form->WaveMix1.Silent());
  // Waves still get handles without a device, so the game code needs no special case.
  EXPECT_NE(confirm_wave, 0u);
  form->play_sound_effect(0);
  form->play_sound_effect(1);
  EXPECT_EQ(form->WaveMix1.QueuedOn(2), 1);
  world.clock.Advance(2000);
  EXPECT_EQ(form->WaveMix1.QueuedOn(2), 0);
  world.write("short.mid", Midi(500000, 2, 480));
  form->play_music_file("short.mid");
  // 1500 ms into a looping piece of 1000 ms is 500 ms into its second pass, hence the bound of 510
  // below.
  world.scheduler.Advance(1500);
  EXPECT_TRUE(form->mid_p.Playing());
  EXPECT_LE(form->mid_p.PositionMs(), 510);
  EXPECT_TRUE(world.dialogs.shown.empty());
}

}  // namespace
}  // namespace tuvane
