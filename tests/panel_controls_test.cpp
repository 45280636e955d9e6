// Gauges, speed-button groups, edit and spin boxes, and list scrolling: the controls of the game's
// side panel and menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/buttons.h"
#include "vcl/controls.h"
#include "vcl/edits.h"
#include "vcl/gauges.h"
#include "vcl/graphics.h"

namespace {

using namespace vcl;

class PanelControls : public ::testing::Test {
 protected:
  // Black is neither of the gauge's colours, so a run of pixels ends at the gauge's edge.
  void SetUp() override {
    form.Color = clBlack;
    form.SetBounds(0, 0, 200, 100);
    form.Show();
  }
  void TearDown() override { Application->DestroyForms(); }
  // Pixels of one colour along row y of the form as it shows, from x0 on, until another colour.
  int run_of(std::uint32_t pixel, int x0, int y) {
    // Grabbed anew on each call, so the run shows the properties as they were last set.
    form.Grab(shot);
    int n = 0;
    while (x0 + n < shot.Width && shot.Canvas()->Pixel(x0 + n, y) == pixel) ++n;
    return n;
  }
  // Declared before the form, so it is constructed first and destroyed last, after the form and
  // the bitmap.
  testenv::World world{false};
  TForm form;
  TBitmap shot;
};

TEST_F(PanelControls, GaugeHoldsItsProgressInsideZeroToMaximum) {
  TGauge g(&form);
  g.SetBounds(10, 10, 100, 12);
  g.ForeColor = clRed;
  g.BackColor = clMaroon;
  struct Case {
    int max, progress;
    int held_max, held_progress, filled;
  };
  // Progress is held between 0 and the maximum, and a negative maximum becomes 0. The fill is
  // rounded down: 1 of 3 in a width of 100 gives 33. With a maximum of 0 nothing is filled and
  // there is no division by it.
  const std::vector<Case> cases = {
      {100, 40, 100, 40, 40},   {100, 150, 100, 100, 100}, {100, -5, 100, 0, 0},
      {200, 50, 200, 50, 25},   {-30, 10, 0, 0, 0},        {0, 0, 0, 0, 0},
      {3, 1, 3, 1, 33},
  };
  for (const Case& c : cases) {
    // The maximum is set first so that the progress meets its own case's limit; the other way
    // round, the last case's 1 would meet the 0 left by the case before.
    g.MaxValue = c.max;
    g.Progress = c.progress;
    SCOPED_TRACE("max " + std::to_string(c.max) + " progress " + std::to_string(c.progress));
    EXPECT_EQ(g.MaxValue, c.held_max);
    EXPECT_EQ(g.Progress, c.held_progress);
    EXPECT_EQ(g.FilledWidth(), c.filled);
    // Row 15 crosses the gauge, which covers rows 10 to 21. The filled and the empty run together
    // must make up its full width of 100.
    EXPECT_EQ(run_of(ColorToPixel(clRed), 10, 15), c.filled);
    EXPECT_EQ(run_of(ColorToPixel(clMaroon), 10 + c.filled, 15), 100 - c.filled);
  }
  // A lower maximum takes the progress down with it.
  g.MaxValue = 100;
  g.Progress = 80;
  g.MaxValue = 50;
  EXPECT_EQ(g.Progress, 50);
}

TEST_F(PanelControls, SpeedButtonsOfOneGroupAreDownOneAtATime) {
  TSpeedButton on(&form), off(&form), alone(&form);
  on.GroupIndex = 1;
  off.GroupIndex = 1;
  off.Down = true;
  alone.Down = true;
  int clicks = 0;
  on.OnClick = [&](TObject* s) {
    EXPECT_EQ(s, &on);
    ++clicks;
  };
  on.Click();
  EXPECT_TRUE(on.Down);
  EXPECT_FALSE(off.Down);
  EXPECT_TRUE(alone.Down);  // another group
  EXPECT_EQ(clicks, 1);
  off.Down = true;  // pressed by code: no click
  EXPECT_FALSE(on.Down);
  EXPECT_EQ(clicks, 1);
  // The button is up after off was pressed: the first click presses it, the second finds it down.
  // Both run OnClick, which brings the count to 3.
  on.Click();
  on.Click();  // a grouped button stays down
  EXPECT_TRUE(on.Down);
  EXPECT_EQ(clicks, 3);
}

TEST_F(PanelControls, EditRunsOnChangeOnlyForADifferentText) {
  TEdit e(&form);
  std::vector<std::string> changes;
  e.OnChange = [&](TObject*) { changes.push_back(e.Text); };
  e.Text = "12";
  e.Text = "12";
  e.Text = "3";
  EXPECT_EQ(changes, (std::vector<std::string>{"12", "3"}));

  char k = '4';
  e.KeyPress(k);
  EXPECT_EQ(e.Text.get(), "34");
  k = '\b';
  e.KeyPress(k);
  EXPECT_EQ(e.Text.get(), "3");
  e.OnKeyPress = [](TObject*, char& key) {
    // Setting the key to 0 in the handler swallows it, and the caller sees the 0 as well.
    if (key == '\r') key = 0;
  };
  k = '\r';
  e.KeyPress(k);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(e.Text.get(), "3");
  // The four texts are 12, 3, 34 and 3; neither the repeated 12 nor the swallowed Return adds one.
  EXPECT_EQ(changes.size(), 4u);
}

TEST_F(PanelControls, SpinEditReadsItsTextAsANumberInsideItsLimits) {
  TSpinEdit s(&form);
  s.MinValue = 0;
  s.MaxValue = 255;
  EXPECT_EQ(s.Value(), 0);
  int changes = 0;
  s.OnChange = [&](TObject*) { ++changes; };
  struct Case {
    const char* text;
    int value;
  };
  // Each text differs from the one before it, so five changes are due. Reading the value limits it
  // without raising a further change.
  for (const Case& c : {Case{"17", 17}, Case{"300", 255}, Case{"-4", 0}, Case{"x1", 0}, Case{"", 0}}) {
    s.Text = c.text;
    EXPECT_EQ(s.Value(), c.value) << c.text;
  }
  EXPECT_EQ(changes, 5);
  // Here the limit is applied before writing, so the text itself becomes 255.
  s.SetValue(999);
  EXPECT_EQ(s.Text.get(), "255");
}

TEST_F(PanelControls, ListScrollsToAGivenTopLineInsideItsLines) {
  TListBox list(&form);
  // Without a border the height of 48 holds exactly two lines of 24.
  list.BorderStyle = TBorderStyle::bsNone;
  list.SetBounds(0, 0, 50, 48);
  list.ItemHeight = 24;
  for (int i = 0; i < 6; ++i) list.Items().Add(std::to_string(i));
  list.SetTopIndex(3);
  EXPECT_EQ(list.TopIndex(), 3);
  list.SetTopIndex(40);
  // The last line may stand at the top, so the limit is 5 and not the 4 that would keep the view
  // full.
  EXPECT_EQ(list.TopIndex(), 5);
  list.SetTopIndex(-2);
  EXPECT_EQ(list.TopIndex(), 0);
  // Moving the highlight down past the view scrolls it.
  list.ItemIndex = 0;
  list.SetFocus();
  for (int i = 0; i < 3; ++i) {
    WORD key = VK_DOWN;
    form.KeyDown(key, 0);
  }
  EXPECT_EQ(list.ItemIndex, 3);
  EXPECT_EQ(list.TopIndex(), 2);
}

}  // namespace
