// The framework's message boxes: scripted answers, and timers that tick while a box is open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/sjis.h"
#include "vcl/timers.h"

namespace {

using vcl::TModalResult;

// Each test gets a fresh world, whose scripted dialogs answer and record boxes and whose scheduler
// moves time by hand.
class Boxes : public ::testing::Test {
 protected:
  testenv::World world{false};
};

TEST_F(Boxes, QuestionsTakeTheScriptedAnswersInOrderThenOk) {
  world.dialogs.answers = {vcl::mrCancel, vcl::mrOk, vcl::mrCancel};
  std::vector<TModalResult> got;
  for (int i = 0; i < 5; ++i)
    got.push_back(vcl::CurrentDialogs().Confirm(vcl::Utf8ToCp932("セーブしますか？")));
  // Three answers are scripted for five questions; once they run out, each further question gets
  // OK.
  EXPECT_EQ(got, (std::vector<TModalResult>{vcl::mrCancel, vcl::mrOk, vcl::mrCancel, vcl::mrOk, vcl::mrOk}));
  EXPECT_EQ(world.dialogs.shown.size(), 5u);
  EXPECT_EQ(world.dialogs.shown[0], vcl::Utf8ToCp932("セーブしますか？"));
}

TEST_F(Boxes, MessagesAndExceptionsAreRecordedInOrder) {
  vcl::ShowMessage(vcl::Utf8ToCp932("パーティはいっぱいです。"));
  vcl::Application->ShowException(vcl::EInOutError("Invalid numeric input"));
  try {
    // HandleException takes no argument and has to find the exception being handled, so it is
    // called inside the catch block. An int carries no text, hence the fixed "Unknown exception".
    throw std::runtime_error("plain failure");
  } catch (...) {
    vcl::Application->HandleException();
  }
  try {
    throw 42;
  } catch (...) {
    vcl::Application->HandleException();
  }
  EXPECT_EQ(world.dialogs.shown,
            (std::vector<std::string>{vcl::Utf8ToCp932("パーティはいっぱいです。"), "Invalid numeric input",
                                      "plain failure", "Unknown exception"}));
}

TEST_F(Boxes, TimersTickWhileABoxIsOpenButNotTheOneThatOpenedIt) {
  vcl::TTimer opener, other;
  opener.Interval = 50;
  other.Interval = 10;
  std::vector<std::string> log;
  // Stands for the time the box stays open: 100 ms pass before ShowMessage returns.
  world.dialogs.while_open = [&] { world.scheduler.Advance(100); };
  int opened = 0;
  opener.OnTimer = [&](vcl::TObject*) {
    log.push_back("opener " + std::to_string(world.scheduler.Now()));
    // Only the first tick opens a box; otherwise the tick at 150 would open another.
    if (opened++ == 0) vcl::ShowMessage("open");
  };
  other.OnTimer = [&](vcl::TObject*) { log.push_back("other " + std::to_string(world.scheduler.Now())); };
  // Passes the other timer's ticks at 10 to 40, which are then cleared from the log.
  world.scheduler.Advance(40);
  log.clear();
  world.scheduler.Advance(30);  // the opener fires at 50 and its box stays open until 150
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "opener 50");
  // The other timer, due at 50 too, and then every 10 ms under the box.
  std::vector<std::string> expected = {"opener 50"};
  for (int t = 50; t <= 150; t += 10) expected.push_back("other " + std::to_string(t));
  EXPECT_EQ(log, expected);
  // The advance aimed at 70, but the box had already carried the clock to 150, and it is not set
  // back.
  EXPECT_EQ(world.scheduler.Now(), 150);
  // The opener's own tick, due at 100 under the box, comes once, after the box has closed.
  world.scheduler.Advance(0);
  expected.push_back("opener 150");
  EXPECT_EQ(log, expected);
}

TEST_F(Boxes, BoxOpenedWhileTheHookRunsDoesNotRunItAgain) {
  int hooks = 0;
  world.dialogs.while_open = [&] {
    ++hooks;
    vcl::ShowMessage("inner");
    EXPECT_EQ(vcl::CurrentDialogs().Confirm("inner question"), vcl::mrOk);
  };
  vcl::ShowMessage("outer");
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(world.dialogs.shown, (std::vector<std::string>{"outer", "inner", "inner question"}));
  // The block on the hook ends with the outer box, so a later box runs it again.
  vcl::ShowMessage("again");
  EXPECT_EQ(hooks, 2);
}

TEST_F(Boxes, WithoutAScriptTheRealBoxesAreInUse) {
  EXPECT_EQ(&vcl::CurrentDialogs(), &world.dialogs);
  vcl::SetDialogs(nullptr);
  EXPECT_NE(&vcl::CurrentDialogs(), &world.dialogs);
  EXPECT_EQ(dynamic_cast<vcl::ScriptedDialogs*>(&vcl::CurrentDialogs()), nullptr);
  // Puts the scripted dialogs back before the fixture is torn down.
  vcl::SetDialogs(&world.dialogs);
}

}  // namespace
