// The sound services: the wave mixer's queued channels and the media player's notifications, on the
// dummy audio driver (real SDL_mixer, real files) and in the silent mode used without a device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/media_files.h"
#include "vcl/application.h"
#include "vcl/mediaplayer.h"
#include "vcl/wavemix.h"

namespace {

using vcl::HWAVE;
using vcl::TMediaPlayer;
using vcl::TMPNotifyValues;
using vcl::TWaveMix;
using testenv::Be;
using testenv::ConstantWav;
using testenv::Le;
using testenv::EnvVar;
using testenv::Midi;
using testenv::NonZero;
using testenv::Wav;
using Bytes = std::string;

// Collects the left channel of everything the mixer puts out.
class Capture {
 public:
  // The returned function holds a bare pointer to this object, so the Capture has to outlive the
  // tap. The tests declare it before the Mixer, whose destructor removes the tap first.
  TWaveMix::OutputTap Tap() {
    return [this](const std::int16_t* s, std::size_t n) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Samples come interleaved, left then right, and n counts both, so a step of 2 keeps the
      // left ones: 1024 values give 512 entries.
      for (std::size_t i = 0; i < n; i += 2) left_.push_back(s[i]);
    };
  }
  // Hands over what was collected and leaves the store empty, so a second call returns only what
  // the mixer put out in between.
  std::vector<std::int16_t> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(left_);
  }

 private:
  // The tap fills left_ on the mixer's side while the test thread takes it, so both hold this
  // lock.
  std::mutex mutex_;
  std::vector<std::int16_t> left_;
};

// The output as runs of equal values, without the silence before and after.
std::vector<std::pair<int, int>> Runs(const std::vector<std::int16_t>& s) {
  // Neighbouring equal samples are folded into pairs of value and length: 0 0 1000 1000 2000 0
  // becomes {1000, 2}, {2000, 1}. Silence between two sounds stays as a run of 0, so a gap between
  // queued waves would show. Output that is silent throughout gives an empty list.
  std::vector<std::pair<int, int>> runs;
  for (std::int16_t v : s) {
    if (!runs.empty() && runs.back().first == v) {
      ++runs.back().second;
    } else {
      runs.push_back({v, 1});
    }
  }
  while (!runs.empty() && runs.front().first == 0) runs.erase(runs.begin());
  while (!runs.empty() && runs.back().first == 0) runs.pop_back();
  return runs;
}

int Count(const std::vector<std::int16_t>& s, int value) {
  return static_cast<int>(std::count(s.begin(), s.end(), value));
}

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Polls about once a millisecond of real time and does not move the virtual clock. The condition
// is tried before the time limit is looked at, so it runs at least once even with a limit of 0.
bool WaitUntil(const std::function<bool()>& pred, int timeout_ms) {
  const auto start = Clock::now();
  while (!pred()) {
    if (MsSince(start) > timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Returns when no channel has a wave queued. The assertion inside ends only this helper: after a
// timeout the test is marked as failed but its remaining lines still run.
void WaitIdle(const TWaveMix& mix) {
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (int ch = 0; ch < TWaveMix::kMaxChannels; ++ch)
          if (mix.QueuedOn(ch) != 0) return false;
        return true;
      },
      2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a buffer more of output
}

// A mixer as the game form has it: active, channels 0 to 3.
struct Mixer {
  explicit Mixer(Capture* capture = nullptr) {
    // The tap goes in before the mixer is activated, so a capture misses none of the output from
    // the first buffer on.
    if (capture) mix.SetOutputTap(capture->Tap());
    // A bit mask: 15 is binary 1111, which opens channels 0 to 3 and leaves channel 4 (value 16)
    // and those above closed.
    mix.Channels = 15;
    mix.Activated = true;
  }
  // Runs before the member mix is destroyed, and before anything declared ahead of the Mixer goes
  // away, so the tap never reaches a dead Capture.
  ~Mixer() { mix.SetOutputTap(nullptr); }
  TWaveMix mix;
};

// ---- the mixer with a device (dummy driver, real time) ----

TEST(WaveMixDevice, TakesTheDevice) {
  Mixer m;
  EXPECT_FALSE(m.mix.Silent());
}

TEST(WaveMixDevice, QueuedWavesFollowEachOtherSampleForSample) {
  testenv::World world(false);
  world.write("a.wav", ConstantWav(4410, 1000));  // 100 ms
  world.write("b.wav", ConstantWav(4410, 2000));
  Capture capture;
  Mixer m(&capture);
  const HWAVE a = m.mix.OpenWave(world.file("a.wav"));
  const HWAVE b = m.mix.OpenWave(world.file("b.wav"));
  const auto start = Clock::now();
  m.mix.Play(2, a);
  m.mix.Play(2, b);
  // The wave that is sounding counts as queued too, so two plays in a row give 2, and the count
  // falls to 1 only when the first has ended.
  EXPECT_EQ(m.mix.QueuedOn(2), 2);
  ASSERT_TRUE(WaitUntil([&] { return m.mix.QueuedOn(2) < 2; }, 1000));
  const double first_done = MsSince(start);
  ASSERT_TRUE(WaitUntil([&] { return m.mix.QueuedOn(2) == 0; }, 1000));
  const double second_done = MsSince(start);
  WaitIdle(m.mix);
  // The first wave took its 100 ms, the second followed it (the audio thread runs a buffer ahead
  // of the clock; the upper bounds only allow for a loaded machine).
  EXPECT_GT(first_done, 70);
  EXPECT_LT(first_done, 400);
  EXPECT_GT(second_done - first_done, 70);
  EXPECT_LT(second_done - first_done, 400);
  // In the output the second wave begins at the very sample after the first one's last.
  const std::vector<std::pair<int, int>> expected{{1000, 4410}, {2000, 4410}};
  EXPECT_EQ(Runs(capture.Take()), expected);
}

TEST(WaveMixDevice, AnotherChannelSoundsAtOnceMixedIn) {
  testenv::World world(false);
  world.write("a.wav", ConstantWav(4410, 1000));
  world.write("c.wav", ConstantWav(6615, 300));  // 150 ms
  Capture capture;
  Mixer m(&capture);
  const HWAVE a = m.mix.OpenWave(world.file("a.wav"));
  const HWAVE c = m.mix.OpenWave(world.file("c.wav"));
  m.mix.Play(2, a);
  m.mix.Play(3, c);
  EXPECT_EQ(m.mix.QueuedOn(2), 1);
  EXPECT_EQ(m.mix.QueuedOn(3), 1);
  WaitIdle(m.mix);
  const std::vector<std::int16_t> out = capture.Take();
  // 1000 + 300 = 1300 is the value of each sample in which both waves sound.
  const int both = Count(out, 1300);
  // Both start together (at most a buffer apart), are summed, and each plays its whole length.
  EXPECT_GE(both, 4410 - 512);
  // Each sample of the first wave comes out either alone as 1000 or mixed as 1300, so the two
  // counts add up to its length wherever the other wave began. With a common start that is 0 +
  // 4410 here and 2205 + 4410 = 6615 for the longer wave below.
  EXPECT_EQ(Count(out, 1000) + both, 4410);
  EXPECT_EQ(Count(out, 300) + both, 6615);
}

TEST(WaveMixDevice, LoudChannelsSaturateInsteadOfWrapping) {
  testenv::World world(false);
  world.write("loud.wav", ConstantWav(2205, 30000));
  Capture capture;
  Mixer m(&capture);
  const HWAVE w = m.mix.OpenWave(world.file("loud.wav"));
  m.mix.Play(0, w);
  m.mix.Play(1, w);
  WaitIdle(m.mix);
  const std::vector<std::int16_t> out = capture.Take();
  // 30000 + 30000 = 60000 is above the 16-bit range and must be held at 32767. The start of the
  // two waves may lie a buffer of 512 frames apart, and in that stretch only one of them sounds.
  EXPECT_GE(Count(out, 32767), 2205 - 512);
  // A sum that wrapped would come out as 60000 - 65536 = -5536, so a single negative sample gives
  // it away.
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](std::int16_t v) { return v < 0; }), 0);
}

TEST(WaveMixDevice, FreedWaveStillPlaysToItsEnd) {
  testenv::World world(false);
  world.write("a.wav", ConstantWav(4410, 1000));
  Capture capture;
  Mixer m(&capture);
  const HWAVE a = m.mix.OpenWave(world.file("a.wav"));
  m.mix.Play(2, a);
  m.mix.Play(2, a);
  // Freeing ends the handle at once, so the next Play with it throws, but the two plays already
  // queued keep their sound: 2 * 4410 = 8820 samples without a gap.
  m.mix.FreeWave(a);
  EXPECT_THROW(m.mix.Play(2, a), vcl::Exception);
  EXPECT_EQ(m.mix.QueuedOn(2), 2);
  WaitIdle(m.mix);
  const std::vector<std::pair<int, int>> expected{{1000, 8820}};
  EXPECT_EQ(Runs(capture.Take()), expected);
}

TEST(WaveMixDevice, SleepsWhileNothingSoundsAndWakesWithinABufferForTheNextWave) {
  testenv::World world(false);
  world.write("a.wav", ConstantWav(441, 1234));  // 10 ms
  // 512 frames at 44100 Hz last about 11.61 ms.
  constexpr double kBufferMs = 512 * 1000.0 / 44100;
  std::mutex mutex;
  // The zero time point stands for "not heard yet". It is set again before each round.
  Clock::time_point heard{};
  Mixer m;
  // A tap of its own, because this test needs the moment at which the wave is mixed and not the
  // samples. The lock is taken only when the wave's value 1234 turns up.
  m.mix.SetOutputTap([&](const std::int16_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (s[i] == 1234) {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the first hit of a round counts, as the 441 frames of the wave may be spread over
        // two buffers.
        if (heard == Clock::time_point{}) heard = Clock::now();
        return;
      }
    }
  });
  const HWAVE a = m.mix.OpenWave(world.file("a.wav"));
  std::vector<double> delays;
  for (int round = 0; round < 5; ++round) {
    // Nothing sounds: within a few buffers the device sleeps and mixes (almost) nothing.
    ASSERT_TRUE(WaitUntil([&] { return m.mix.DeviceSleeping(); }, 1000)) << "round " << round;
    const long mixed = m.mix.BuffersMixed();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Awake it would have mixed 17 buffers; asleep it looks once every half second at most.
    EXPECT_LE(m.mix.BuffersMixed() - mixed, 1) << "round " << round;
    {
      std::lock_guard<std::mutex> lock(mutex);
      heard = Clock::time_point{};
    }
    // Taken before the call to Play, so the measured delay includes the time spent in the call
    // itself.
    const Clock::time_point played = Clock::now();
    m.mix.Play(2, a);
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return heard != Clock::time_point{};
        },
        1000));
    std::lock_guard<std::mutex> lock(mutex);
    delays.push_back(std::chrono::duration<double, std::milli>(heard - played).count());
  }
  // After sorting the five delays, index 2 is the median and the last one the worst. The strict
  // limit of one buffer applies to the median, so that one late thread does not fail the test.
  std::sort(delays.begin(), delays.end());
  std::printf("a wave played on a sleeping device is mixed after: median %.2f ms, worst %.2f ms (a buffer is %.2f ms)\n",
              delays[2], delays.back(), kBufferMs);
  EXPECT_LE(delays[2], kBufferMs);
  EXPECT_LE(delays.back(), 3 * kBufferMs);  // a loaded machine may be late to run the thread
  m.mix.SetOutputTap(nullptr);
}

TEST(WaveMixDevice, EightBitMonoWaveIsConverted) {
  testenv::World world(false);
  world.write("low.wav", Wav(1, 1, 22050, 8, Bytes(2205, static_cast<char>(0xC0))));  // 100 ms
  Capture capture;
  Mixer m(&capture);
  m.mix.Play(2, m.mix.OpenWave(world.file("low.wav")));
  WaitIdle(m.mix);
  const std::vector<std::int16_t> out = capture.Take();
  // Unsigned 8-bit samples rest at 128, so 0xC0 = 192 lies 64 above the middle, which is 64 * 256
  // = 16384 in 16 bits. The threshold of 8000 is about half of that and leaves room for the edges
  // that resampling rounds off.
  const auto sounding = std::count_if(out.begin(), out.end(), [](std::int16_t v) { return v > 8000; });
  EXPECT_NEAR(static_cast<double>(sounding), 4410, 50);  // twice the frames at the doubled rate
}

// One call of Play that has to throw. When valid_handle is false the test passes a number that
// OpenWave did not return.
struct PlayFailure {
  const char* name;
  int channel;
  bool valid_handle;
};

TEST(WaveMix, PlayFailsOnClosedChannelsAndBadHandles) {
  testenv::World world(false);
  world.write("a.wav", ConstantWav(441, 1000));
  for (const bool silent : {false, true}) {
    // Declared before the mixer, so the setting is in place when the mixer is made and lasts until
    // it is gone. Each pass of the loop builds a new mixer for its mode.
    EnvVar audio("TUVANE_AUDIO", silent ? "off" : nullptr);
    Mixer m;
    const HWAVE a = m.mix.OpenWave(world.file("a.wav"));
    const PlayFailure cases[] = {
        {"channel 5 of 15", 5, true},   {"channel 4 of 15", 4, true}, {"channel 8", 8, true},
        {"negative channel", -1, true}, {"no wave", 2, false},
    };
    for (const PlayFailure& c : cases) {
      try {
        m.mix.Play(c.channel, c.valid_handle ? a : a + 1000);
        ADD_FAILURE() << c.name << " did not fail";
      } catch (const vcl::Exception& e) {
        EXPECT_FALSE(e.Message().empty()) << c.name;
      }
    }
    // Zero is no wave either: OpenWave reports its successes with other values.
    EXPECT_THROW(m.mix.Play(2, 0), vcl::Exception);
    // A play that throws must leave no trace in a queue, on the open channels as well as on the
    // closed ones.
    for (int ch = 0; ch < TWaveMix::kMaxChannels; ++ch) EXPECT_EQ(m.mix.QueuedOn(ch), 0);
    m.mix.Play(3, a);  // an open channel still plays
    EXPECT_EQ(m.mix.QueuedOn(3), 1);
    // Deactivating closes channel 3 too, and the wave queued there a moment ago goes with it. In
    // the silent pass the virtual clock stands still, so that wave cannot simply have run out.
    m.mix.Activated = false;
    EXPECT_THROW(m.mix.Play(3, a), vcl::Exception);
    EXPECT_EQ(m.mix.QueuedOn(3), 0);
  }
}

// A file that OpenWave must refuse, with a piece of the text its exception has to contain. An
// empty says matches every message.
struct BadWave {
  const char* name;
  Bytes bytes;  // empty: no file at all
  const char* says;
};

TEST(WaveMix, OpenWaveAcceptsOnlyPcmWaveFiles) {
  testenv::World world(false);
  const Bytes pcm = ConstantWav(100, 5);
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 8 of chunk header and 4 of content,
  // 16 in all. The only chunk is a LIST, so the reader reaches the end without having seen a
  // format.
  Bytes no_fmt = "RIFF" + Le(4 + 8 + 4, 4) + "WAVE" + "LIST" + Le(4, 4) + "INFO";
  // The format chunk breaks off after tag, channels and rate, which is 2 + 2 + 4 = 8 bytes, while
  // a PCM format needs 16.
  Bytes short_fmt =
      "RIFF" + Le(4 + 8 + 8, 4) + "WAVE" + "fmt " + Le(8, 4) + Le(1, 2) + Le(2, 2) + Le(44100, 4);
  // The header lengths matter for the cut files: 12 bytes of RIFF header and 24 of format chunk
  // make 36, so the first 36 bytes of a good file end just before its data chunk. The six minutes
  // are 8000 * 360 frames at 8000 Hz, 360 s against a limit of 300.
  const BadWave cases[] = {
      {"missing", "", "No such file"},
      {"float", Wav(3, 2, 44100, 32, Bytes(800, '\0')), "format tag 3"},
      {"extensible", Wav(0xFFFE, 2, 44100, 16, Bytes(400, '\0')), "format tag 65534"},
      {"adpcm", Wav(2, 1, 22050, 4, Bytes(256, '\0')), "format tag 2"},
      {"garbage", Bytes("this is no sound at all, only some text"), "not a RIFF WAVE"},
      {"midi", Bytes("MThd") + Be(6, 4) + Be(0, 2) + Be(0, 2) + Be(480, 2), "not a RIFF WAVE"},
      {"truncated header", pcm.substr(0, 10), "not a RIFF WAVE"},
      {"no format chunk", no_fmt, "no format chunk"},
      {"short format chunk", short_fmt, "format chunk"},
      {"no data chunk", pcm.substr(0, 36), ""},
      // What a wave may cost: a rate of 1 Hz would convert a few kB into gigabytes.
      {"1 Hz", Wav(1, 1, 1, 8, Bytes(4000, '\x80')), "rate of 1 Hz"},
      {"192.001 kHz", Wav(1, 1, 192001, 8, Bytes(4000, '\x80')), "rate of 192001 Hz"},
      {"three channels", Wav(1, 3, 44100, 16, Bytes(600, '\0')), "3 channels"},
      {"six minutes", Wav(1, 1, 8000, 8, Bytes(8000 * 360, '\x80')), "five minutes"},
      {"fifo", "", "Not a regular file"},  // made below: a FIFO is refused at once, never waited on
  };
  // The name has to match the one the loop builds from the case, "bad-" + "fifo" + ".wav". It is
  // made once ahead of both passes, since mkfifo fails on a name that exists.
  ASSERT_EQ(::mkfifo(world.file("bad-fifo.wav").c_str(), 0600), 0);
  for (const bool silent : {false, true}) {
    EnvVar audio("TUVANE_AUDIO", silent ? "off" : nullptr);
    Mixer m;
    for (const BadWave& c : cases) {
      const std::string name = std::string("bad-") + c.name + ".wav";
      // Cases with no bytes are not written, which keeps the missing file missing and leaves the
      // FIFO in place.
      if (!c.bytes.empty()) world.write(name, c.bytes);
      try {
        m.mix.OpenWave(world.file(name));
        ADD_FAILURE() << c.name << " was accepted";
      } catch (const vcl::Exception& e) {
        EXPECT_NE(e.Message().find(c.says), std::string::npos) << c.name << ": " << e.Message();
        EXPECT_NE(e.Message().find(name), std::string::npos) << c.name << ": " << e.Message();
      }
    }
    // The same mixer that refused all the files must still open a good one.
    world.write("good.wav", pcm);
    EXPECT_NE(m.mix.OpenWave(world.file("good.wav")), 0u);
  }
}

TEST(WaveMix, AnEmptyDataChunkIsAWaveThatEndsAtOnce) {
  testenv::World world(false);
  world.write("empty16.wav", Wav(1, 2, 44100, 16, ""));  // the output format: nothing to convert
  world.write("empty8.wav", Wav(1, 1, 22050, 8, ""));    // converted
  world.write("odd.wav", Wav(1, 2, 44100, 16, "\x01"));  // less than one frame
  for (const bool silent : {false, true}) {
    EnvVar audio("TUVANE_AUDIO", silent ? "off" : nullptr);
    Mixer m;
    for (const char* name : {"empty16.wav", "empty8.wav", "odd.wav"}) {
      SCOPED_TRACE(name);
      const HWAVE w = m.mix.OpenWave(world.file(name));
      ASSERT_NE(w, 0u);
      m.mix.Play(2, w);
      // In the silent pass nothing advances the virtual clock, so the queue can only empty if a
      // wave without frames takes no time at all.
      WaitIdle(m.mix);
      EXPECT_EQ(m.mix.QueuedOn(2), 0);
    }
  }
}

// ---- the mixer without a device (virtual time) ----

TEST(WaveMixSilent, QueuesAdvanceWithTheWavesTrueLengths) {
  EnvVar audio("TUVANE_AUDIO", "off");
  testenv::World world(false);
  world.write("a.wav", ConstantWav(4410, 1000));                        // 100 ms
  world.write("b.wav", Wav(1, 1, 22050, 8, Bytes(2205, '\x80')));       // 100 ms, other format
  world.write("c.wav", Wav(1, 2, 11025, 16, Bytes(11025 * 4 * 2, 0)));  // 2 s
  Mixer m;
  EXPECT_TRUE(m.mix.Silent());
  const HWAVE a = m.mix.OpenWave(world.file("a.wav"));
  const HWAVE b = m.mix.OpenWave(world.file("b.wav"));
  const HWAVE c = m.mix.OpenWave(world.file("c.wav"));
  m.mix.Play(2, a);
  m.mix.Play(2, b);
  m.mix.Play(3, c);
  // The moments lie on both sides of each change. Channel 2 plays 100 + 100 ms one after the other
  // and drops at 100 and 200, while channel 3 runs beside it for its own 2000 ms.
  struct Step {
    std::int64_t at;
    int on2, on3;
  } steps[] = {{0, 2, 1}, {99, 2, 1}, {100, 1, 1}, {199, 1, 1}, {200, 0, 1}, {1999, 0, 1}, {2000, 0, 0}};
  for (const Step& s : steps) {
    // Advance takes a distance, so the target time is reduced by what the clock already shows.
    world.clock.Advance(s.at - world.clock.Milliseconds());
    EXPECT_EQ(m.mix.QueuedOn(2), s.on2) << "at " << s.at;
    EXPECT_EQ(m.mix.QueuedOn(3), s.on3) << "at " << s.at;
  }
  // An idle channel starts a wave when it is played; a freed wave still plays to its end.
  world.clock.Advance(500);
  // Channel 2 has been idle since 200 and it is now 2500. The wave must run from now to 2600;
  // counted from the end of the previous wave it would be over already.
  m.mix.Play(2, a);
  m.mix.FreeWave(a);
  world.clock.Advance(99);
  EXPECT_EQ(m.mix.QueuedOn(2), 1);
  world.clock.Advance(1);
  EXPECT_EQ(m.mix.QueuedOn(2), 0);
  EXPECT_THROW(m.mix.Play(2, a), vcl::Exception);
}

TEST(AudioSilent, OneLineSaysSoundIsOff) {
  EnvVar audio("TUVANE_AUDIO", "off");
  // The capture starts before mixer and player are made and is read after both are gone, so it
  // holds what either of them says. Both turn silent, yet one line must serve for the two.
  testing::internal::CaptureStderr();
  {
    Mixer m;
    TMediaPlayer player;
    EXPECT_TRUE(m.mix.Silent());
    EXPECT_TRUE(player.Silent());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tuvane: no audio device (TUVANE_AUDIO=off); sound is off\n");
}

TEST(AudioSilent, WithoutACardTheSoundLibraryAddsNoLinesOfItsOwn) {
  EnvVar driver("SDL_AUDIODRIVER", "alsa");
  EnvVar card("ALSA_CARD", "tuvane-no-such-card");
  testing::internal::CaptureStderr();
  {
    Mixer m;
    EXPECT_TRUE(m.mix.Silent());
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  // A search backwards from position 0 can match only at the very start, so this checks how the
  // text begins. The reason in the brackets depends on the driver and is left open.
  EXPECT_EQ(said.rfind("tuvane: no audio device (", 0), 0u) << said;
}

TEST(AudioSilent, AFailingDriverGivesTheSilentMode) {
  EnvVar driver("SDL_AUDIODRIVER", "no-such-driver");
  testenv::World world(false);
  world.write("a.wav", ConstantWav(4410, 1000));
  world.write("m.mid", Midi(500000, 2, 480));
  testing::internal::CaptureStderr();
  Mixer m;
  TMediaPlayer player;
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m.mix.Silent());
  EXPECT_TRUE(player.Silent());
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(said.rfind("tuvane: no audio device (", 0), 0u) << said;
  EXPECT_NE(said.find("); sound is off\n"), std::string::npos) << said;
  m.mix.Play(1, m.mix.OpenWave(world.file("a.wav")));
  EXPECT_EQ(m.mix.QueuedOn(1), 1);
  // 4410 frames at 44100 Hz are 100 ms, so the queue must empty exactly here.
  world.clock.Advance(100);
  EXPECT_EQ(m.mix.QueuedOn(1), 0);
  int successes = 0;
  player.OnNotify = [&](vcl::TObject*) {
    successes += player.NotifyValue() == TMPNotifyValues::nvSuccessful;
  };
  player.FileName = world.file("m.mid");
  player.Open();
  player.Play();
  // The piece is two quarters of 500 ms. It starts when Play is called, so the 100 ms already
  // spent on the wave do not count.
  world.scheduler.Advance(1000);
  EXPECT_EQ(successes, 1);
}

// ---- the media player (virtual time; with the device and silent) ----

enum class Mode { kDevice, kSilent };
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in its
// messages.
void PrintTo(Mode m, std::ostream* os) {
  *os << (m == Mode::kDevice ? "with the device" : "silent");
}

class MediaPlayerTest : public ::testing::TestWithParam<Mode> {
 protected:
  MediaPlayerTest()
      : audio_("TUVANE_AUDIO", GetParam() == Mode::kSilent ? "off" : nullptr), world_(false), player_() {
    world_.write("one.mid", Midi(500000, 2, 480));      // 2 quarters at 120 bpm: 1000 ms
    world_.write("two.mid", Midi(750000, 2, 480));      // 2 quarters at 80 bpm: 1500 ms
    world_.write("half.wav", ConstantWav(22050, 100));  // 22,050 frames at 44.1 kHz: 500 ms
    player_.OnNotify = [this](vcl::TObject* sender) {
      EXPECT_EQ(sender, &player_);
      // The report is stored before on_success_ runs, since that may play the piece again. The
      // time is virtual, so tests can compare it exactly.
      got_.push_back({player_.NotifyValue(), world_.scheduler.Now()});
      if (on_success_ && player_.NotifyValue() == TMPNotifyValues::nvSuccessful) on_success_();
    };
  }

  // Starts a piece the way most of these tests need it: without waiting, with a report, and with a
  // rewind at the end. SetWait and SetNotify come after Open and right before Play because they
  // hold for one command only.
  void OpenAndPlay(const std::string& name) {
    player_.FileName = world_.file(name);
    player_.Open();
    player_.SetWait(false);
    player_.SetNotify(true);
    player_.AutoRewind = true;
    player_.Play();
  }

  using Report = std::pair<TMPNotifyValues, std::int64_t>;
  // Members are built in this order and destroyed in reverse, so the player is made with the audio
  // setting and the virtual clock already in place and is gone before either is taken back.
  EnvVar audio_;
  testenv::World world_;
  TMediaPlayer player_;
  std::vector<Report> got_;
  // Run by the handler after each successful end. Left empty, the piece simply stops there.
  std::function<void()> on_success_;
};

// What the reports mean in these tests: successful when a play reached its end or a notifying stop
// was carried out, aborted when a stop, open or close cut the play short, superseded when another
// notifying play took over its report.
constexpr auto kSuccessful = TMPNotifyValues::nvSuccessful;
constexpr auto kAborted = TMPNotifyValues::nvAborted;
constexpr auto kSuperseded = TMPNotifyValues::nvSuperseded;

TEST_P(MediaPlayerTest, ModeIsAsAsked) {
  EXPECT_EQ(player_.Silent(), GetParam() == Mode::kSilent);
}

TEST_P(MediaPlayerTest, PlayToTheEndReportsSuccessAtTheLastEvent) {
  OpenAndPlay("one.mid");
  EXPECT_EQ(player_.LengthMs(), 1000);
  EXPECT_TRUE(player_.Playing());
  world_.scheduler.Advance(999);
  EXPECT_TRUE(got_.empty());
  EXPECT_EQ(player_.PositionMs(), 999);
  world_.scheduler.Advance(1);
  EXPECT_EQ(got_, (std::vector<Report>{{kSuccessful, 1000}}));
  EXPECT_FALSE(player_.Playing());
  EXPECT_EQ(player_.PositionMs(), 1000);
  // The player does not loop by itself: without a new Play there is no second report, however much
  // time passes.
  world_.scheduler.Advance(5000);
  EXPECT_EQ(got_.size(), 1u);
}

TEST_P(MediaPlayerTest, PlayingAgainAtTheEndLoopsFromTheBeginning) {
  on_success_ = [this] { player_.Play(); };
  OpenAndPlay("one.mid");
  // Three full rounds of 1000 ms and 500 ms of the fourth. The ends fall on exact multiples, so a
  // restart from inside the handler loses no time.
  world_.scheduler.Advance(3500);
  EXPECT_EQ(got_, (std::vector<Report>{{kSuccessful, 1000}, {kSuccessful, 2000}, {kSuccessful, 3000}}));
  EXPECT_TRUE(player_.Playing());
  EXPECT_EQ(player_.PositionMs(), 500);
}

TEST_P(MediaPlayerTest, AWavePieceEndsAtItsOwnLengthAndLoops) {
  on_success_ = [this] { player_.Play(); };
  OpenAndPlay("half.wav");
  EXPECT_EQ(player_.LengthMs(), 500);
  world_.scheduler.Advance(499);
  EXPECT_TRUE(got_.empty());
  // 499 + 1301 = 1800 ms, which is three rounds of 500 and 300 into the fourth.
  world_.scheduler.Advance(1301);
  EXPECT_EQ(got_, (std::vector<Report>{{kSuccessful, 500}, {kSuccessful, 1000}, {kSuccessful, 1500}}));
  EXPECT_TRUE(player_.Playing());
  EXPECT_EQ(player_.PositionMs(), 300);
  // A MIDI piece opened after it is timed as MIDI again.
  OpenAndPlay("one.mid");
  EXPECT_EQ(player_.LengthMs(), 1000);
}

TEST_P(MediaPlayerTest, OpeningAnotherFileAbortsTheOldPlay) {
  on_success_ = [this] { player_.Play(); };
  OpenAndPlay("one.mid");
  world_.scheduler.Advance(400);
  OpenAndPlay("two.mid");
  EXPECT_TRUE(got_.empty());  // reports come as events, not from inside the command
  EXPECT_EQ(player_.PositionMs(), 0);
  EXPECT_EQ(player_.LengthMs(), 1500);
  world_.scheduler.Advance(1600);
  // The abort happened at 400 and is delivered by the scheduler's next step, at 401. The new piece
  // began at 400 and ends at 400 + 1500 = 1900. The handler plays again only on success, so the
  // abort does not restart anything.
  EXPECT_EQ(got_, (std::vector<Report>{{kAborted, 401}, {kSuccessful, 1900}}));
}

TEST_P(MediaPlayerTest, TheSamePieceOpenedAgainStartsFromItsBeginning) {
  OpenAndPlay("one.mid");
  world_.scheduler.Advance(600);
  OpenAndPlay("one.mid");
  EXPECT_EQ(player_.PositionMs(), 0);
  world_.scheduler.Advance(1000);
  EXPECT_EQ(got_, (std::vector<Report>{{kAborted, 601}, {kSuccessful, 1600}}));
}

TEST_P(MediaPlayerTest, StopAbortsThePlayAndKeepsThePosition) {
  on_success_ = [this] { player_.Play(); };
  OpenAndPlay("one.mid");
  world_.scheduler.Advance(300);
  player_.Stop();
  EXPECT_TRUE(got_.empty());
  EXPECT_FALSE(player_.Playing());
  world_.scheduler.Advance(5000);
  EXPECT_EQ(got_, (std::vector<Report>{{kAborted, 301}}));
  EXPECT_EQ(player_.PositionMs(), 300);
  // A play after a stop goes on from where it stopped.
  on_success_ = nullptr;
  player_.Play();
  world_.scheduler.Advance(700);
  // The stop left 700 of the 1000 ms to play. At 5300 the piece goes on from 300 and so ends at
  // 6000. The rewind applies only to a piece that stands at its end.
  EXPECT_EQ(got_.back(), (Report{kSuccessful, 6000}));
}

TEST_P(MediaPlayerTest, ANotifyingStopReportsAfterTheAbortedPlay) {
  OpenAndPlay("one.mid");
  world_.scheduler.Advance(100);
  // The flag set for the play is used up, so the stop has to ask for its own report. Both arrive
  // at 101, the aborted play first.
  player_.SetNotify(true);
  player_.Stop();
  world_.scheduler.Advance(10);
  EXPECT_EQ(got_, (std::vector<Report>{{kAborted, 101}, {kSuccessful, 101}}));
  player_.Stop();  // a stop of a stopped piece reports nothing by default
  world_.scheduler.Advance(10);
  EXPECT_EQ(got_.size(), 2u);
}

TEST_P(MediaPlayerTest, ASecondNotifyingPlaySupersedesTheFirst) {
  OpenAndPlay("one.mid");
  world_.scheduler.Advance(200);
  player_.Play();  // goes on playing; the first play's report is taken over
  EXPECT_EQ(player_.PositionMs(), 200);
  world_.scheduler.Advance(1000);
  // The second play did not start over: the end stays at 1000 and not 1200, and its report belongs
  // to the second play alone.
  EXPECT_EQ(got_, (std::vector<Report>{{kSuperseded, 201}, {kSuccessful, 1000}}));
}

TEST_P(MediaPlayerTest, FlagsHoldForTheNextCommandOnly) {
  player_.FileName = world_.file("one.mid");
  player_.Open();
  player_.SetNotify(false);
  player_.Play();
  world_.scheduler.Advance(1500);
  EXPECT_TRUE(got_.empty());
  // The position stays at the length of the piece, although 1500 ms have passed.
  EXPECT_EQ(player_.PositionMs(), 1000);
  player_.Play();  // notifies by default; at the end it rewinds
  // AutoRewind is not set anywhere in this test, so the rewind is the default. The play begins at
  // 1500 and ends at 2500.
  EXPECT_EQ(player_.PositionMs(), 0);
  world_.scheduler.Advance(1000);
  EXPECT_EQ(got_, (std::vector<Report>{{kSuccessful, 2500}}));
}

TEST_P(MediaPlayerTest, WithoutAutoRewindAPlayAtTheEndReportsAtOnce) {
  OpenAndPlay("one.mid");
  player_.AutoRewind = false;
  world_.scheduler.Advance(1000);
  player_.Play();
  // The position is already at the end and nothing rewinds it, so no playing time is left. The
  // success still comes as an event, one step later at 1001.
  EXPECT_FALSE(player_.Playing());
  world_.scheduler.Advance(1);
  EXPECT_EQ(got_, (std::vector<Report>{{kSuccessful, 1000}, {kSuccessful, 1001}}));
  EXPECT_EQ(player_.PositionMs(), 1000);
}

TEST_P(MediaPlayerTest, AWaitingPlayReturnsAtTheEnd) {
  player_.FileName = world_.file("two.mid");
  player_.Open();
  player_.SetWait(true);
  player_.Play();
  // No line of the test moves the clock before this, so the waiting Play itself brought the
  // virtual time to the end of the piece.
  EXPECT_EQ(world_.clock.Milliseconds(), 1500);
  EXPECT_FALSE(player_.Playing());
  EXPECT_EQ(player_.PositionMs(), 1500);
  // Even a play that waited gives its report as an event, so the scheduler has to run once more
  // before the handler is called.
  world_.scheduler.Advance(1);
  EXPECT_EQ(got_, (std::vector<Report>{{kSuccessful, 1501}}));
}

TEST_P(MediaPlayerTest, CommandsWithoutAnOpenFileThrow) {
  EXPECT_THROW(player_.Stop(), vcl::Exception);
  EXPECT_THROW(player_.Play(), vcl::Exception);
  player_.Close();  // nothing to close
  OpenAndPlay("one.mid");
  player_.Close();
  EXPECT_THROW(player_.Stop(), vcl::Exception);
  world_.scheduler.Advance(2000);
  // The commands that threw reported nothing. Only the play cut short by Close did, one step after
  // time 0.
  EXPECT_EQ(got_, (std::vector<Report>{{kAborted, 1}}));
}

TEST_P(MediaPlayerTest, AFileThatCannotBeOpenedThrowsAndLeavesNothingOpen) {
  const Bytes good = Midi(500000, 2, 480);
  Bytes smpte = good;
  // In a MIDI file header bytes 12 and 13 hold the time division. With the top bit of the first
  // one set it means SMPTE frames and not ticks per quarter note.
  smpte[12] = '\xE7';
  smpte[13] = '\x28';
  const struct {
    const char* name;
    Bytes bytes;  // empty: missing
  } cases[] = {
      {"missing.mid", ""},
      {"garbage.mid", "not a piece of music"},
      {"wave_without_data.mid", ConstantWav(100, 1).substr(0, 36)},
      {"truncated.mid", good.substr(0, good.size() - 5)},
      {"smpte.mid", smpte},
      {"fifo.mid", ""},  // a FIFO in place of the file: refused at once, never waited on
  };
  ASSERT_EQ(::mkfifo(world_.file("fifo.mid").c_str(), 0600), 0);
  for (const auto& c : cases) {
    // Each case begins with a piece playing, so the failing Open has something to close.
    OpenAndPlay("one.mid");
    if (!c.bytes.empty()) world_.write(c.name, c.bytes);
    player_.FileName = world_.file(c.name);
    try {
      player_.Open();
      ADD_FAILURE() << c.name << " was opened";
    } catch (const vcl::Exception& e) {
      EXPECT_NE(e.Message().find(c.name), std::string::npos) << e.Message();
    }
    // Stop throws when no file is open, which shows that neither the old piece nor the bad file
    // was left behind.
    EXPECT_THROW(player_.Stop(), vcl::Exception) << c.name;
    EXPECT_FALSE(player_.Playing());
  }
  // Long enough for a piece of 1000 ms that was wrongly left playing to reach its end and report a
  // success.
  world_.scheduler.Advance(3000);
  EXPECT_EQ(got_.size(), 6u);
  for (const Report& r : got_) EXPECT_EQ(r.first, kAborted);  // each open closed the playing piece first
}

TEST_P(MediaPlayerTest, APieceOfNoLengthRestartsAtMostEveryTenthOfASecond) {
  // Tempo 0 reads as the default tempo; a piece whose events all fall at its start lasts 100 ms.
  world_.write("zero_tempo.mid", Midi(0, 2, 480));
  world_.write("empty.mid", Midi(500000, 0, 0));
  player_.FileName = world_.file("zero_tempo.mid");
  player_.Open();
  EXPECT_EQ(player_.LengthMs(), 1000);
  // The first piece was only opened and not played, so replacing it adds no report. From here each
  // end starts the piece again, and only the minimum of 100 ms keeps that from going round without
  // time passing.
  on_success_ = [this] { player_.Play(); };  // loops, as the game does
  OpenAndPlay("empty.mid");
  EXPECT_EQ(player_.LengthMs(), 100);
  world_.scheduler.Advance(1000);
  ASSERT_EQ(got_.size(), 10u);
  for (std::size_t i = 0; i < got_.size(); ++i) {
    EXPECT_EQ(got_[i], Report(kSuccessful, 100 * static_cast<std::int64_t>(i + 1)));
  }
}

INSTANTIATE_TEST_SUITE_P(Audio, MediaPlayerTest, ::testing::Values(Mode::kDevice, Mode::kSilent),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           // Test names may hold only letters, digits and underscores, so the text
                           // from PrintTo, with its spaces, cannot serve here.
                           return std::string(info.param == Mode::kDevice ? "Device" : "Silent");
                         });

// ---- the media player with the device, in real time ----

TEST(MediaPlayerDevice, ThePieceSoundsAndStopsSounding) {
  testenv::World world(false);
  world.write("tune.mid", Midi(500000, 8, 240));  // 2 s
  Capture capture;
  Mixer m(&capture);  // its output includes the music
  TMediaPlayer player;
  ASSERT_FALSE(player.Silent());
  player.FileName = world.file("tune.mid");
  player.Open();
  player.Play();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::vector<std::int16_t> out = capture.Take();
  // 400 ms are 17640 samples of the left channel. A quarter of them is enough, which allows for a
  // slow start and for quiet stretches.
  EXPECT_GT(NonZero(out), 4410);
  player.Stop();
  // Buffers mixed before the stop may still come out, so the output of the next 60 ms is thrown
  // away before silence is demanded.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  capture.Take();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  out = capture.Take();
  // Shows that the mixer was still putting out samples, as otherwise the count of zero below would
  // prove nothing.
  EXPECT_GT(out.size(), 2000u);
  EXPECT_EQ(NonZero(out), 0);
  player.Close();
}

// The output of the next `ms`, what came before it dropped.
std::vector<std::int16_t> Next(Capture& capture, int ms) {
  capture.Take();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return capture.Take();
}

// The piece's end comes by the player's clock (virtual here) while the synthesiser sounds in real
// time: a play after the end starts the piece again, a stop after the end silences its last notes.
TEST(MediaPlayerDevice, AfterTheEndPlayStartsAgainAndStopSilences) {
  testenv::World world(false);
  world.write("silence.wav", ConstantWav(4 * 44100, 0));  // keeps the device awake, adds nothing
  world.write("short.mid", Midi(500000, 1, 96));            // one note of 100 ms
  world.write("long.mid", Midi(500000, 1, 1920));           // one note of 2 s
  Capture capture;
  Mixer m(&capture);
  // The pauses of this test add up to about 1.7 s, well within the 4 s of this wave.
  m.mix.Play(0, m.mix.OpenWave(world.file("silence.wav")));
  TMediaPlayer player;
  player.FileName = world.file("short.mid");
  player.Open();
  player.Play();
  // Real time for the short note to sound and die away. The virtual clock has not moved, so for
  // the player the piece is still at its start.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  std::vector<std::int16_t> out = Next(capture, 150);
  ASSERT_GT(out.size(), 2000u);
  ASSERT_EQ(NonZero(out), 0) << "the note still rings";
  world.scheduler.Advance(100);
  ASSERT_FALSE(player.Playing());
  player.Play();  // from the start
  EXPECT_GT(NonZero(Next(capture, 150)), 2000) << "the piece did not start again";

  player.FileName = world.file("long.mid");
  player.Open();
  player.Play();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // For the player the 2 s are over, while in real time only about 200 ms of the note have
  // sounded.
  world.scheduler.Advance(2000);  // its end by the clock, its note still sounding
  ASSERT_FALSE(player.Playing());
  ASSERT_GT(NonZero(Next(capture, 50)), 0);
  // By the clock the piece has already ended, so Stop must silence the synthesiser even though
  // nothing counts as playing.
  player.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  out = Next(capture, 100);
  EXPECT_GT(out.size(), 2000u);
  EXPECT_EQ(NonZero(out), 0) << "the last note rang on after the stop";
  player.Close();
}

// Without a soundfont a MIDI piece opens and keeps its times and reports, silently, and one line
// says so.
TEST(MediaPlayerDevice, WithoutASoundFontMidiKeepsItsTimesSilently) {
  EnvVar fonts("SDL_SOUNDFONTS", "/nonexistent/none.sf2");
  testenv::World world(false);
  world.write("silence.wav", ConstantWav(44100, 0));
  world.write("one.mid", Midi(500000, 2, 480));  // 1000 ms
  Capture capture;
  Mixer m(&capture);
  m.mix.Play(0, m.mix.OpenWave(world.file("silence.wav")));
  TMediaPlayer player;
  ASSERT_FALSE(player.Silent());
  std::vector<std::int64_t> ends;
  player.OnNotify = [&](vcl::TObject*) {
    if (player.NotifyValue() != TMPNotifyValues::nvSuccessful) return;
    ends.push_back(world.scheduler.Now());
    player.Play();
  };
  testing::internal::CaptureStderr();
  player.FileName = world.file("one.mid");
  player.Open();
  // Opened a second time on purpose: the line about the missing soundfont must still appear only
  // once.
  player.Open();
  player.SetNotify(true);
  player.Play();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tuvane: no soundfont found; MIDI music is silent\n");
  // Two ends and 500 ms of the third round, the same times as with a soundfont.
  world.scheduler.Advance(2500);
  EXPECT_EQ(ends, (std::vector<std::int64_t>{1000, 2000}));
  EXPECT_EQ(player.PositionMs(), 500);
  const std::vector<std::int16_t> out = Next(capture, 150);
  EXPECT_GT(out.size(), 2000u);
  EXPECT_EQ(NonZero(out), 0);
  // Stopping, playing again and closing must also work for a piece that has no sound.
  player.Stop();
  player.Play();
  player.Close();
}

// From the computed last event of a short piece to its restart by the notification handler, with
// the real clock and timers and messages dispatched as the program's loop does.
TEST(MediaPlayerDevice, RestartLatencyAtTheEndOfAPiece) {
  ASSERT_NE(vcl::Application, nullptr);
  testenv::World world(false);  // for the folder; the real clock and timers are put back below
  vcl::SetScheduler(nullptr);
  vcl::SetClock(nullptr);
  world.write("short.mid", Midi(500000, 3, 120));  // 3 eighth notes: 375 ms
  TMediaPlayer player;
  player.FileName = world.file("short.mid");
  player.Open();
  ASSERT_EQ(player.LengthMs(), 375);
  std::vector<double> latencies;
  Clock::time_point started;
  player.OnNotify = [&](vcl::TObject*) {
    if (player.NotifyValue() != TMPNotifyValues::nvSuccessful) return;
    // The end is reckoned from the moment of the last restart, so each latency stands alone and a
    // late round does not add to the next.
    const auto due = started + std::chrono::milliseconds(player.LengthMs());
    player.Play();
    // Read after Play returns, so the latency includes the restart itself.
    const auto restarted = Clock::now();
    latencies.push_back(std::chrono::duration<double, std::milli>(restarted - due).count());
    started = restarted;
  };
  started = Clock::now();
  player.Play();
  const auto begin = Clock::now();
  // Four rounds of 375 ms take about 1.5 s. The limit of 3 s ends the loop if the reports fail to
  // come.
  while (latencies.size() < 4 && MsSince(begin) < 3000) {
    // The reports arrive as messages, so without this call the handler would not run and the piece
    // would not be restarted.
    vcl::Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  player.Stop();
  ASSERT_EQ(latencies.size(), 4u);
  const double worst = *std::max_element(latencies.begin(), latencies.end());
  std::printf("restart latency after the last event: worst %.2f ms of", worst);
  for (double l : latencies) std::printf(" %.2f", l);
  std::printf(" ms\n");
  EXPECT_LE(worst, 50.0);
  EXPECT_GE(*std::min_element(latencies.begin(), latencies.end()), -2.0);  // not before the end either
}

}  // namespace
