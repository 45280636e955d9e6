// Timers: virtual time (deadline order, late ticks, changes inside handlers) and one run on Qt's
// real timers to show that a blocking handler does not cause a burst of ticks.
#include "vcl/timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/clock.h"

namespace {

using vcl::TTimer;

// The ticks seen: which timer, at what virtual time.
using Log = std::vector<std::pair<std::string, std::int64_t>>;

class VirtualTimers : public ::testing::Test {
 protected:
  void record(TTimer& t, const std::string& name) {
    t.OnTimer = [this, name](vcl::TObject*) { log.emplace_back(name, world.scheduler.Now()); };
  }
  testenv::World world{false};
  Log log;
};

TEST_F(VirtualTimers, TicksComeInDeadlineOrderWithTiesInCreationOrder) {
  TTimer a, b, c;  // created in this order
  a.Interval = 30;
  b.Interval = 20;
  c.Interval = 20;
  record(a, "a");
  record(b, "b");
  record(c, "c");
  world.scheduler.Advance(60);
  const Log expected = {{"b", 20}, {"c", 20}, {"a", 30}, {"b", 40},
                        {"c", 40}, {"a", 60}, {"b", 60}, {"c", 60}};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(world.scheduler.Now(), 60);
}

TEST_F(VirtualTimers, NewTimerIsOnWithAOneSecondInterval) {
  TTimer t;
  record(t, "t");
  EXPECT_TRUE(t.Enabled);
  EXPECT_EQ(t.Interval, 1000u);
  world.scheduler.Advance(999);
  EXPECT_TRUE(log.empty());
  world.scheduler.Advance(1);
  EXPECT_EQ(log, (Log{{"t", 1000}}));
}

TEST_F(VirtualTimers, LateTicksAfterASleepInAHandlerComeOnceEach) {
  TTimer a, b;
  a.Interval = 10;
  b.Interval = 10;
  bool slept = false;
  a.OnTimer = [&](vcl::TObject*) {
    log.emplace_back("a", world.scheduler.Now());
    if (!slept) {
      slept = true;
      vcl::Sleep(35);  // blocks for three and a half intervals of both timers
    }
  };
  record(b, "b");
  world.scheduler.Advance(70);
  // b was due at 10, 20, 30 and 40 while a slept: one tick at 45. Both count on from 45.
  const Log expected = {{"a", 10}, {"b", 45}, {"a", 45}, {"a", 55}, {"b", 55}, {"a", 65}, {"b", 65}};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(world.scheduler.Now(), 70);
}

TEST_F(VirtualTimers, TicksDueOnlyBecauseAHandlerSleptPastTheEndWaitForTheNextAdvance) {
  TTimer a, b;
  a.Interval = 10;
  b.Interval = 15;
  a.OnTimer = [&](vcl::TObject*) {
    log.emplace_back("a", world.scheduler.Now());
    a.Enabled = false;
    vcl::Sleep(20);
  };
  record(b, "b");
  world.scheduler.Advance(12);
  EXPECT_EQ(log, (Log{{"a", 10}}));
  EXPECT_EQ(world.scheduler.Now(), 30);  // the sleep moved time past the end of the advance
  world.scheduler.Advance(0);
  EXPECT_EQ(log, (Log{{"a", 10}, {"b", 30}}));
}

TEST_F(VirtualTimers, TimerSwitchedOffInsideItsHandlerDoesNotFireAgain) {
  TTimer t;
  t.Interval = 10;
  int ticks = 0;
  t.OnTimer = [&](vcl::TObject*) {
    if (++ticks == 2) t.Enabled = false;
  };
  world.scheduler.Advance(1000);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(world.scheduler.ActiveCount(), 0);
}

TEST_F(VirtualTimers, ChangesRestartThePeriodButTheSameValueChangesNothing) {
  struct Case {
    const char* what;
    void (*change)(TTimer&);
    std::int64_t first_tick;  // the timer runs from 0 with interval 100; the change comes at 50
  } cases[] = {
      {"new interval", [](TTimer& t) { t.Interval = 30; }, 80},
      {"same interval", [](TTimer& t) { t.Interval = 100; }, 100},
      {"switched on again", [](TTimer& t) { t.Enabled = true; }, 100},
      {"off and on",
       [](TTimer& t) {
         t.Enabled = false;
         t.Enabled = true;
       },
       150},
  };
  for (const Case& c : cases) {
    testenv::World w(false);
    TTimer t;
    t.Interval = 100;
    std::vector<std::int64_t> ticks;
    t.OnTimer = [&](vcl::TObject*) { ticks.push_back(w.scheduler.Now()); };
    w.scheduler.Advance(50);
    c.change(t);
    w.scheduler.Advance(150);
    ASSERT_FALSE(ticks.empty()) << c.what;
    EXPECT_EQ(ticks.front(), c.first_tick) << c.what;
  }
}

TEST_F(VirtualTimers, IntervalChangedInsideItsHandlerCountsFromThen) {
  TTimer t;
  t.Interval = 50;
  t.OnTimer = [&](vcl::TObject*) {
    log.emplace_back("t", world.scheduler.Now());
    t.Interval = 7;
  };
  world.scheduler.Advance(65);
  EXPECT_EQ(log, (Log{{"t", 50}, {"t", 57}, {"t", 64}}));
}

TEST_F(VirtualTimers, IntervalZeroNeverFires) {
  TTimer t;
  t.Interval = 0;
  record(t, "t");
  world.scheduler.Advance(100000);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(world.scheduler.ActiveCount(), 0);
  t.Interval = 5;  // and a real interval brings it back
  world.scheduler.Advance(5);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(VirtualTimers, TimerDestroyedInItsOwnHandlerStops) {
  auto* doomed = new TTimer;
  doomed->Interval = 10;
  TTimer other;
  other.Interval = 10;
  record(other, "other");
  int ticks = 0;
  doomed->OnTimer = [&](vcl::TObject*) {
    ++ticks;
    delete doomed;
  };
  world.scheduler.Advance(30);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(world.scheduler.ActiveCount(), 1);
}

TEST_F(VirtualTimers, ExceptionInAHandlerIsShownAndTheTimerGoesOn) {
  TTimer t;
  t.Interval = 10;
  t.OnTimer = [](vcl::TObject*) {
    throw vcl::EFOpenError("Cannot open file \"x.bmp\". No such file or directory");
  };
  world.scheduler.Advance(20);
  ASSERT_EQ(world.dialogs.shown.size(), 2u);
  EXPECT_EQ(world.dialogs.shown[0], "Cannot open file \"x.bmp\". No such file or directory");
}

TEST_F(VirtualTimers, AdvanceUntilStopsWhenTheConditionHolds) {
  TTimer t;
  t.Interval = 25;
  int ticks = 0;
  t.OnTimer = [&](vcl::TObject*) { ++ticks; };
  EXPECT_TRUE(world.scheduler.AdvanceUntil([&] { return ticks == 3; }, 1000));
  EXPECT_EQ(world.scheduler.Now(), 75);
  EXPECT_FALSE(world.scheduler.AdvanceUntil([&] { return ticks == 100; }, 100, 10));
}

// Qt's timers: a handler that blocks for three intervals gets one catch-up tick, not three.
TEST(RealTimers, BlockingHandlerGetsOneCatchUpTickNotABurst) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto ms_since_start = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  std::vector<long long> ticks;
  TTimer t;
  t.Interval = 40;
  t.OnTimer = [&](vcl::TObject*) {
    ticks.push_back(ms_since_start());
    if (ticks.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(130));
  };
  while (ms_since_start() < 260 && ticks.size() < 4) {
    vcl::Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.Enabled = false;
  ASSERT_GE(ticks.size(), 3u);
  const long long block_end = ticks[0] + 130;
  // One tick comes right after the block; the next one a whole interval later, not in a burst.
  EXPECT_LT(ticks[1] - block_end, 25);
  EXPECT_GE(ticks[2] - ticks[1], 25);
}

}  // namespace
