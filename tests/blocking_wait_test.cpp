// Blocking waits: virtual time, no ticks while the thread is held, the rounds sleep, and the key
// messages queued meanwhile are dropped when the loop runs again.
#include "vcl/blocking_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <csignal>

#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/controls.h"
#include "vcl/timers.h"

namespace {

// Runs an event loop until it has waited idle for a moment, as the program's loop does between
// messages.
void idle() {
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(BlockingWait, RoundsSleepOnTheClockUntilDoneAndDispatchNoTicks) {
  testenv::World world(false);
  vcl::TTimer timer;
  timer.Interval = 10;
  int ticks = 0;
  timer.OnTimer = [&](vcl::TObject*) { ++ticks; };
  int rounds = 0;
  const bool held = vcl::WaitUntil([&] { return ++rounds == 250; });
  EXPECT_TRUE(held);
  EXPECT_EQ(rounds, 250);
  EXPECT_EQ(world.clock.Milliseconds(), 249);  // one 1 ms sleep between two tests of done()
  EXPECT_EQ(ticks, 0);                          // 24 ticks fell due, none ran inside the wait
  world.scheduler.Advance(0);
  EXPECT_EQ(ticks, 1);  // a late tick comes once, after the wait
}

TEST(BlockingWait, TimeoutGivesUpAndHoldSleepsItsTime) {
  testenv::World world(false);
  EXPECT_FALSE(vcl::WaitUntil([] { return false; }, 30));
  EXPECT_EQ(world.clock.Milliseconds(), 30);
  EXPECT_TRUE(vcl::WaitUntil([] { return true; }, 0));  // done is tested before the time-out
  EXPECT_EQ(world.clock.Milliseconds(), 30);
  vcl::HoldFor(3000);
  EXPECT_EQ(world.clock.Milliseconds(), 3030);
}

TEST(BlockingWait, KeysQueuedDuringAWaitAreDroppedAndLaterOnesDelivered) {
  testenv::World world(false);
  vcl::TForm form;
  form.Width = 100;
  form.Height = 100;
  int keys = 0;
  form.OnKeyDown = [&](vcl::TObject*, vcl::WORD&, vcl::TShiftState) { ++keys; };
  form.Show();
  QWidget* window = form.widget();
  ASSERT_NE(window, nullptr);
  auto post_enter = [&] {
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  };
  idle();
  post_enter();
  QCoreApplication::processEvents();
  ASSERT_EQ(keys, 1) << "a press outside a wait is delivered";
  keys = 0;
  // Pressed while the thread is held: queued, then dropped when the loop runs.
  vcl::WaitUntil([&] {
    post_enter();
    return true;
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(keys, 0);
  // Once the loop has idled, a new press is delivered.
  idle();
  EXPECT_FALSE(vcl::DroppingQueuedInput());
  post_enter();
  QCoreApplication::processEvents();
  EXPECT_EQ(keys, 1);
}

// A termination signal ends a wait that would never end by itself; the event loop then takes it
// (no main form here: the application is terminated). Last in this program: it keeps the handlers.
TEST(BlockingWait, ATerminationSignalEndsTheWaitAndReachesTheEventLoop) {
  testenv::World world(false);
  vcl::Application->TakeTerminationSignals();
  EXPECT_FALSE(vcl::Application->TerminationPending());
  EXPECT_FALSE(vcl::WaitUntil([] { return false; }, 20));
  EXPECT_EQ(world.clock.Milliseconds(), 20);
  int rounds = 0;
  EXPECT_FALSE(vcl::WaitUntil(
      [&] {
        if (++rounds == 5) std::raise(SIGTERM);
        return false;
      },
      60000));
  EXPECT_EQ(rounds, 5);
  EXPECT_EQ(world.clock.Milliseconds(), 24);
  EXPECT_TRUE(vcl::Application->TerminationPending());
  EXPECT_FALSE(vcl::Application->Terminated());
  QCoreApplication::processEvents();
  EXPECT_FALSE(vcl::Application->TerminationPending());
  EXPECT_TRUE(vcl::Application->Terminated());
  vcl::Application->DestroyForms();  // as new again
}

}  // namespace
