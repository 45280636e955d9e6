// The display switch to 800 x 600 and its undo, over a fake list of display modes; the placement of
// the credits form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/state.h"
#include "game/tuvane_u1.h"
#include "game/tuvane_u2.h"
#include "game/tuvane_u3.h"
#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/display.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

using vcl::DisplayMode;
using vcl::FakeDisplaySettings;

// The defaulted comparison goes through all four fields, so one EXPECT_EQ checks a form's place
// and size together.
struct Box {
  int left, top, width, height;
  bool operator==(const Box&) const = default;
};

// Lets a failed EXPECT_EQ print a box as, for example, (112,64 800x600) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.left << "," << b.top << " " << b.width << "x" << b.height << ")";
}

Box box_of(const vcl::TControl& c) {
  return {c.Left, c.Top, c.Width, c.Height};
}

// Modes told apart by their rate and size number, as a display lists them.
DisplayMode mode(int w, int h, int rate, int size) {
  return DisplayMode{w, h, rate, size};
}

// Fixture for the display tests. Each test calls start() itself, because the desktop size and the
// mode list have to be in place before the forms are built.
class DisplayModeTest : public ::testing::Test {
 protected:
  // The mode flags are globals that outlive a test, so each test begins from the same state: in
  // desktop mode, no mode remembered, an empty mode list.
  void SetUp() override {
    reset_game_state();
    display_in_desktop_mode = true;
    display_mode_known = false;
    desktop_mode_index = 0;
    display_modes.clear();
  }
  // The globals are cleared before the objects they point to go away. The fake display is still
  // alive here and is destroyed with the fixture, so its registration must end first.
  void TearDown() override {
    vcl::SetDisplaySettings(nullptr);
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
    credits.reset();
    launcher.reset();
    game.reset();
  }

  // The forms on a desktop of the given size, with the fake display's modes.
  void start(int width, int height, std::vector<DisplayMode> modes, int current) {
    // The size is set before the forms are constructed because the game form already has its place
    // when start() returns: (112,64) on a 1024 x 768 desktop.
    world.screen.width = width;
    world.screen.height = height;
    display = std::make_unique<FakeDisplaySettings>(std::move(modes), current);
    // Ties the fake display to the screen the forms measure, so applying a mode also changes the
    // screen's size. Without this link a switch would leave the forms measuring the old desktop.
    display->screen = &world.screen;
    vcl::SetDisplaySettings(display.get());
    game = std::make_unique<TForm1>();
    Form1 = game.get();
    launcher = std::make_unique<TForm2>();
    Form2 = launcher.get();
    // Drops any message from building the forms, so the tests see only what the switch or restore
    // says.
    world.dialogs.shown.clear();
  }

  Box game_box() const { return box_of(*game); }
  Box launcher_box() const { return box_of(*launcher); }
  std::vector<std::string> list_texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < game->list1.Items().Count(); ++i) out.push_back(game->list1.Items()[i]);
    return out;
  }

  // Declared first and therefore destroyed last: the fake display keeps a pointer to this world's
  // screen.
  testenv::World world;
  std::unique_ptr<FakeDisplaySettings> display;
  std::unique_ptr<TForm1> game;
  std::unique_ptr<TForm2> launcher;
  std::unique_ptr<TForm3> credits;
};

// A 1024 x 768 desktop with several modes of both sizes, in no particular order.
std::vector<DisplayMode> mixed_modes() {
  // The expected values below rest on these positions, counted from 0: 800 x 600 stands at 1, 3
  // and 6, and 1024 x 768 at 2, 5 and 7.
  return {mode(640, 480, 60, 0), mode(800, 600, 56, 1),   mode(1024, 768, 60, 2),
          mode(800, 600, 60, 1), mode(1280, 1024, 60, 3), mode(1024, 768, 70, 2),
          mode(800, 600, 75, 1), mode(1024, 768, 75, 2),  mode(640, 480, 75, 0)};
}

TEST_F(DisplayModeTest, SwitchAppliesEvery800x600ModeInListOrderAndRestoreTheLastDesktopEntry) {
  start(1024, 768, mixed_modes(), 7);
  EXPECT_EQ(game_box(), (Box{112, 64, 800, 600}));
  // Turned on beforehand so that finding it off after the switch shows that the switch turned it
  // off.
  vcl::SetInputMethodEnabled(*game, true);

  game->switch_display_mode();
  const std::vector<DisplayMode> all = mixed_modes();
  // Entries 1, 3 and 6 are applied one after another, so the display ends in entry 6, the 75 rate.
  EXPECT_EQ(display->changes, (std::vector<DisplayMode>{all[1], all[3], all[6]}));
  EXPECT_EQ(display->current, 6);
  EXPECT_EQ(list_texts(),
            (std::vector<std::string>{"640 x 480", "800 x 600", "1024 x 768", "800 x 600", "1280 x 1024",
                                      "1024 x 768", "800 x 600", "1024 x 768", "640 x 480"}));
  EXPECT_EQ(display_modes, all);
  // Entries 2, 5 and 7 all have the desktop's size; the last of them is the one remembered.
  EXPECT_EQ(desktop_mode_index, 7);
  EXPECT_TRUE(display_mode_known);
  EXPECT_FALSE(display_in_desktop_mode);
  EXPECT_EQ(game_box(), (Box{0, 0, 800, 600}));
  EXPECT_EQ(launcher_box(), (Box{0, 0, 800, 600}));
  EXPECT_TRUE(vcl::TaskbarEntryHidden());
  EXPECT_FALSE(vcl::InputMethodEnabled(*game));
  EXPECT_TRUE(world.dialogs.shown.empty());

  game->restore_display_mode();
  // Three changes from the switch and one from the restore. ASSERT stops the test here if the
  // count is off, before back() is read.
  ASSERT_EQ(display->changes.size(), 4u);
  EXPECT_EQ(display->changes.back(), all[7]);
  EXPECT_EQ(display->current, 7);
  EXPECT_TRUE(display_in_desktop_mode);
  // Left is (1024 - 800) / 2 = 112 and top is (768 - 600) / 2 - 20 = 64. The screen has to be
  // measured after the mode is back; at 800 x 600 the same sums would give (0,-20).
  EXPECT_EQ(game_box(), (Box{112, 64, 800, 600}));
  EXPECT_EQ(launcher_box(), (Box{112, 64, 800, 600}));
  EXPECT_TRUE(vcl::TaskbarEntryHidden());  // stays hidden, as the input method stays off
  EXPECT_FALSE(vcl::InputMethodEnabled(*game));
}

TEST_F(DisplayModeTest, TheSwitchAndTheRestoreReadTheDesktopSizeAtTheTimeTheyRun) {
  start(1024, 768, mixed_modes(), 7);
  // Another program (or the user's settings) makes the desktop 1280 x 1024 after the start.
  world.screen.width = 1280;
  world.screen.height = 1024;
  display->current = 4;
  game->switch_display_mode();
  // Entry 4 is the only 1280 x 1024 mode. A desktop size kept from the start would have led to
  // entry 7 instead.
  EXPECT_EQ(desktop_mode_index, 4);
  EXPECT_TRUE(display_mode_known);
  EXPECT_EQ(display->current, 6);
  EXPECT_EQ(game_box(), (Box{0, 0, 800, 600}));
  game->restore_display_mode();
  EXPECT_EQ(display->changes.back(), mixed_modes()[4]);
  // (1280 - 800) / 2 = 240 and (1024 - 600) / 2 - 20 = 192.
  EXPECT_EQ(game_box(), (Box{240, 192, 800, 600}));
  EXPECT_EQ(launcher_box(), (Box{240, 192, 800, 600}));
}

TEST(ScreenSize, EachReadingAsksTheScreenAfresh) {
  vcl::FakeScreenSize screen;
  vcl::SetScreenSize(&screen);
  screen.width = 1024;
  screen.height = 768;
  EXPECT_EQ(static_cast<int>(vcl::Screen->Width), 1024);
  screen.width = 1600;
  screen.height = 900;
  EXPECT_EQ(static_cast<int>(vcl::Screen->Width), 1600);
  EXPECT_EQ(static_cast<int>(vcl::Screen->Height), 900);
  // The fake is a local variable, so it is unregistered before it goes out of scope.
  vcl::SetScreenSize(nullptr);
}

TEST_F(DisplayModeTest, ASecondSwitchAndARestoreWithoutASwitchDoNothing) {
  start(1024, 768, mixed_modes(), 7);
  game->restore_display_mode();
  EXPECT_TRUE(display->changes.empty());
  // A restore without a switch does not even ask the display for its modes.
  EXPECT_EQ(display->enumerations, 0);
  EXPECT_EQ(game_box(), (Box{112, 64, 800, 600}));

  game->switch_display_mode();
  // A copy, not a reference, since a further change would be added to the same vector and the
  // comparison would then prove nothing.
  const auto changes = display->changes;
  game->Left = 5;  // moved since: a switch that does nothing does not place it again
  game->switch_display_mode();
  EXPECT_EQ(display->enumerations, 1);
  EXPECT_EQ(display->changes, changes);
  EXPECT_EQ(game->Left, 5);

  game->restore_display_mode();
  const auto restored = display->changes;
  game->restore_display_mode();
  EXPECT_EQ(display->changes, restored);
}

TEST_F(DisplayModeTest, SwitchRestoreSwitchEnumeratesAfreshAndRemembersTheDesktopAgain) {
  start(1024, 768, mixed_modes(), 7);
  game->switch_display_mode();
  game->restore_display_mode();
  // The display lists its modes differently now: the desktop's size comes earlier and once.
  display->modes = {mode(1024, 768, 60, 0), mode(800, 600, 60, 1), mode(640, 480, 60, 2)};
  display->current = 0;
  // Forgets the first round, so the list compared below holds the second switch alone.
  display->changes.clear();
  game->switch_display_mode();
  EXPECT_EQ(display->enumerations, 2);
  EXPECT_EQ(list_texts(), (std::vector<std::string>{"1024 x 768", "800 x 600", "640 x 480"}));
  // The index is found anew: the 7 of the first round would lie outside this list of three.
  EXPECT_EQ(desktop_mode_index, 0);
  EXPECT_EQ(display->changes, (std::vector<DisplayMode>{mode(800, 600, 60, 1)}));
  EXPECT_EQ(game_box(), (Box{0, 0, 800, 600}));
  game->restore_display_mode();
  EXPECT_EQ(display->changes.back(), mode(1024, 768, 60, 0));
  EXPECT_EQ(launcher_box(), (Box{112, 64, 800, 600}));
}

TEST_F(DisplayModeTest, AnUnlistedDesktopSizeTellsOnceAndLeavesBothButtonsDead) {
  start(1152, 864, mixed_modes(), 0);
  const Box before = game_box();
  launcher->Button5.Click();
  EXPECT_EQ(world.dialogs.shown, (std::vector<std::string>{SJ("画面モード変更ができません")}));
  EXPECT_TRUE(display->changes.empty());
  // The switch counts as made although no mode was applied, while no desktop mode is known. In
  // this state a further switch and a restore both do nothing, as the loop below checks.
  EXPECT_FALSE(display_in_desktop_mode);
  EXPECT_FALSE(display_mode_known);
  EXPECT_EQ(game_box(), before);

  // From then on neither button does anything, for the rest of the run.
  for (int i = 0; i < 3; ++i) {
    launcher->Button5.Click();
    launcher->Button6.Click();
  }
  // Closing the game form also restores a switched display, so it is tried as a third way in; it
  // changes nothing here either.
  int action = vcl::caHide;
  game->FormClose(game.get(), action);
  EXPECT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_EQ(display->enumerations, 1);
  EXPECT_TRUE(display->changes.empty());
  EXPECT_EQ(game_box(), before);
}

TEST_F(DisplayModeTest, WithoutAn800x600ModeTheFormsStillCoverTheScreenAndRestoreCentresThem) {
  start(1024, 768, {mode(640, 480, 60, 0), mode(1024, 768, 60, 1), mode(1024, 768, 85, 1)}, 2);
  game->switch_display_mode();
  EXPECT_TRUE(display->changes.empty());
  // With no mode applied the screen stays 1024 x 768, and the forms take its full size, not a
  // fixed 800 x 600.
  EXPECT_EQ(game_box(), (Box{0, 0, 1024, 768}));
  EXPECT_EQ(launcher_box(), (Box{0, 0, 1024, 768}));
  EXPECT_TRUE(vcl::TaskbarEntryHidden());
  EXPECT_TRUE(world.dialogs.shown.empty());

  game->restore_display_mode();
  // The restore applies the remembered entry even though the display never left it. Of the two
  // 1024 x 768 entries it is the last, at rate 85.
  EXPECT_EQ(display->changes, (std::vector<DisplayMode>{mode(1024, 768, 85, 1)}));
  EXPECT_EQ(game_box(), (Box{112, 64, 800, 600}));
  EXPECT_EQ(launcher_box(), (Box{112, 64, 800, 600}));
}

TEST_F(DisplayModeTest, RestoreOnAn800x600DesktopUsesTheFormulaWithoutTheSpecialCase) {
  start(800, 600, {mode(800, 600, 60, 0), mode(640, 480, 60, 1), mode(800, 600, 72, 0)}, 2);
  EXPECT_EQ(game_box(), (Box{0, 0, 800, 600}));
  game->switch_display_mode();
  EXPECT_EQ(desktop_mode_index, 2);
  EXPECT_EQ(display->changes, (std::vector<DisplayMode>{mode(800, 600, 60, 0), mode(800, 600, 72, 0)}));
  EXPECT_EQ(game_box(), (Box{0, 0, 800, 600}));
  game->restore_display_mode();
  EXPECT_EQ(display->changes.back(), mode(800, 600, 72, 0));
  // The restore's formula gives (800 - 800) / 2 = 0 and (600 - 600) / 2 - 20 = -20, whereas the
  // form was at (0,0) when it was built.
  EXPECT_EQ(game_box(), (Box{0, -20, 800, 600}));
  EXPECT_EQ(launcher_box(), (Box{0, -20, 800, 600}));
}

TEST_F(DisplayModeTest, ARefusedChangeIsNotReportedAndTheFormsArePlacedAllTheSame) {
  start(1024, 768, mixed_modes(), 7);
  display->refuse = true;
  game->switch_display_mode();
  // The fake records refused requests too, so this counts attempts: a refusal does not stop the
  // remaining 800 x 600 entries from being tried.
  EXPECT_EQ(display->changes.size(), 3u);
  EXPECT_TRUE(world.dialogs.shown.empty());
  EXPECT_EQ(game_box(), (Box{0, 0, 1024, 768}));  // the screen kept its size
  game->restore_display_mode();
  EXPECT_EQ(game_box(), (Box{112, 64, 800, 600}));
}

TEST_F(DisplayModeTest, TheDesktopEntryPast255IsRestoredExactly) {
  std::vector<DisplayMode> many;
  // The fillers differ by their rate, so restoring a wrong entry would show. An index cut to eight
  // bits would turn 280 into 24, which is a 640 x 480 filler.
  for (int i = 0; i < 300; ++i) many.push_back(mode(640, 480, i, 0));
  many[10] = mode(800, 600, 60, 1);
  many[280] = mode(1024, 768, 60, 2);
  start(1024, 768, many, 280);
  game->switch_display_mode();
  EXPECT_EQ(desktop_mode_index, 280);
  game->restore_display_mode();
  EXPECT_EQ(display->changes, (std::vector<DisplayMode>{many[10], many[280]}));
  EXPECT_EQ(display->current, 280);
}

TEST_F(DisplayModeTest, ClosingTheGameFormRestoresTheDesktopModeOnlyWhenSwitched) {
  start(1024, 768, mixed_modes(), 7);
  int action = vcl::caHide;
  game->FormClose(game.get(), action);
  EXPECT_TRUE(display->changes.empty());

  // The new form is built before the old one is destroyed by the assignment, and Form1 must then
  // be pointed at the new one.
  game = std::make_unique<TForm1>();
  Form1 = game.get();
  game->switch_display_mode();
  EXPECT_EQ(world.screen.width, 800);
  game->Close();
  EXPECT_EQ(display->changes.back(), mixed_modes()[7]);
  // The width follows the mode applied by the close handler, which shows that the display itself
  // went back and not just the flag.
  EXPECT_EQ(world.screen.width, 1024);
  EXPECT_TRUE(display_in_desktop_mode);
  EXPECT_FALSE(back_buffer);  // and the work bitmaps are released after it
}

TEST_F(DisplayModeTest, TheLaunchersDisplayButtonsCallTheSwitchAndTheRestore) {
  start(1024, 768, mixed_modes(), 7);
  launcher->Button5.Click();
  EXPECT_EQ(display->current, 6);
  launcher->Button6.Click();
  EXPECT_EQ(display->current, 7);
}

// ---- the credits form ----

TEST_F(DisplayModeTest, CreditsArePlacedEachTimeTheyAreShown) {
  // A screen exactly 800 wide is covered from the origin at its full height. Other widths use the
  // centring formula, which may go negative: for 1024 x 500 the top is (500 - 600) / 2 - 20 = -70.
  struct Case {
    int screen_w, screen_h;
    Box expected;
  } cases[] = {
      {800, 600, {0, 0, 800, 600}},     {800, 1000, {0, 0, 800, 1000}},  // exactly 800 wide: full height
      {1024, 768, {112, 64, 800, 600}}, {1280, 1024, {240, 192, 800, 600}}, {1024, 500, {112, -70, 800, 600}},
  };
  start(1024, 768, mixed_modes(), 7);
  credits = std::make_unique<TForm3>();
  Form3 = credits.get();
  for (const Case& c : cases) {
    world.screen.width = c.screen_w;
    world.screen.height = c.screen_h;
    // One form serves all the cases, so its place must be worked out on showing; hiding it
    // afterwards makes the next Show a new showing.
    credits->Show();
    EXPECT_EQ(box_of(*credits), c.expected) << c.screen_w << "x" << c.screen_h;
    credits->Hide();
  }
}

TEST_F(DisplayModeTest, CreditsShownAfterASwitchTo800x600StandAtTheOrigin) {
  start(1024, 768, mixed_modes(), 7);
  credits = std::make_unique<TForm3>();
  Form3 = credits.get();
  launcher->Button5.Click();
  launcher->Button7.Click();
  EXPECT_TRUE(credits->Visible);
  // After the switch the screen is 800 wide, so the credits cover it instead of standing at the
  // formula's top of -20.
  EXPECT_EQ(box_of(*credits), (Box{0, 0, 800, 600}));
  credits->Button6.Click();
  launcher->Button6.Click();
  launcher->Button7.Click();
  EXPECT_EQ(box_of(*credits), (Box{112, 64, 800, 600}));
}

}  // namespace
}  // namespace tuvane
