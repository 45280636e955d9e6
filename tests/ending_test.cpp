// The ending in virtual time: the order and timing of the slides, holds, narration lines and
// dissolves, the timers it stops, and the game form closed at the end, also after a missing picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "tests/support/watched_clock.h"
#include "vcl/clock.h"
#include "vcl/graphics.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

// The narration after each picture, as the game's story has it.
const std::vector<std::vector<std::string>> kNarration = {
    {"・・・・時は層暦１万４９２年・・・・", "選ばれた者たちは星の海へ渡っていった"},
    {"そして残された者たちは土に身を潜め", "陽と永遠の別れを告げた"},
    {"一度だけ、ソラの彼方から彼らが帰ってきたことがあった",
     "彼らはノーサンバランドの民を星界へと誘ったが、私たちは故郷を捨てることを拒んだ"},
    {"彼らの胸には羊の頭を象ったような首飾りがあった", "ノーサンバランドの民は彼らを「羊使い」と呼んだ",
     "それが何を意味していたかはついぞ分からなかった", "１７の私は、星界への旅に憧れたが、厳格な父は許さなかった",
     "・・・・ネヴェ最後の生き残り、トァン・マッカラルの手記より"},
    {},
};

// A solid colour for each test picture.
uint32_t picture_colour(int n) { return 0x204080u + 0x301000u * static_cast<uint32_t>(n); }


// A sleep as a word of the timeline: the frames of a dissolve (16 or 17 ms) are "frame".
std::string word(uint32_t ms) { return ms == 16 || ms == 17 ? "frame" : std::to_string(ms); }

// Runs of equal words: "frame x17", "10 x17", "5000".
std::vector<std::string> runs(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t j = i;
    while (j < words.size() && words[j] == words[i]) ++j;
    out.push_back(j - i == 1 ? words[i] : words[i] + " x" + std::to_string(j - i));
    i = j;
  }
  return out;
}

// The timeline the ending must follow, the pictures in `shown` slid in and the others missing.
std::vector<std::string> expected_timeline(const std::vector<bool>& shown) {
  std::vector<std::string> w;
  auto add = [&](const std::string& s, int times) { w.insert(w.end(), times, s); };
  add("frame", 17);  // the first dissolve
  add("5000", 1);
  for (int n = 0; n < 5; ++n) {
    if (!shown[n]) continue;
    add("10", 17);  // 17 slide ticks, 10 ms each
    add(n < 4 ? "10000" : "9000", 1);
    add("frame", 17);
    for (const std::string& line : kNarration[n]) {
      const std::size_t bytes = vcl::Utf8ToCp932(line).size();
      add("150", static_cast<int>(bytes / 2 + 1));  // 150 ms a character, the empty last piece too
      add("3000", 1);
    }
  }
  return runs(w);
}

class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    for (int n = 0; n < 5; ++n) {
      vcl::TBitmap b;
      b.SetSize(320, 224);
      b.Canvas()->Brush.Color = vcl::PixelToColor(picture_colour(n));
      b.Canvas()->FillRect(vcl::Rect(0, 0, 320, 224));
      b.SaveToFile(world.file("ending0" + std::to_string(n) + ".bmp"));
    }
    form = std::make_unique<TForm1>();
    ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
    vcl::SetClock(&clock);
    // In play, from a running map event: field, input, wandering and status timers on.
    map_event_running = true;
    for (vcl::TTimer* t : {&form->Timer1, &form->Timer2, &form->Timer4, &form->Timer5, &form->Timer3})
      t->Enabled = true;
    form->kao.Visible = true;
    form->Show();
  }
  void TearDown() override {
    vcl::SetClock(&world.clock);
    form.reset();
  }
  uint32_t at(int x, int y) { return form->Canvas()->Pixel(x, y); }
  bool view_all(uint32_t pixel) {
    for (int y = 0; y < 448; y += 4)
      for (int x = 0; x < 640; x += 4)
        if (at(x, y) != pixel) return false;
    return true;
  }
  std::vector<std::string> timeline() {
    std::vector<std::string> w;
    for (uint32_t ms : clock.sleeps) w.push_back(word(ms));
    return runs(w);
  }
  // Checks the state at each long hold: the timers off, the view as it should be.
  void watch_holds() {
    clock.on_sleep = [this](int, uint32_t ms) {
      if (ms == 10000 || ms == 9000 || ms == 5000) {
        EXPECT_TRUE(ending_running);
        EXPECT_FALSE(form->Timer1.Enabled);
        EXPECT_FALSE(form->Timer2.Enabled);
        EXPECT_FALSE(form->Timer5.Enabled);
        EXPECT_FALSE(form->kao.Visible);
      }
      if (ms == 5000) {
        EXPECT_TRUE(view_all(0)) << "the first dissolve leaves the view black";
      }
      if (ms == 10000 || ms == 9000) {
        // The picture covers the view, stretched to 640 x 448.
        held_colours.push_back(at(0, 0));
        EXPECT_TRUE(view_all(at(0, 0)));
        EXPECT_TRUE(map_event_running);
      }
      if (ms == 3000) {
        // A narration line is held over the dissolved view, with no button pressed.
        EXPECT_TRUE(form->moji.Visible);
        EXPECT_TRUE(view_all(0));
        ++lines_held;
      }
    };
  }

  testenv::World world{true};
  testenv::WatchedClock clock{&world.clock};
  std::unique_ptr<TForm1> form;
  std::vector<uint32_t> held_colours;
  int lines_held = 0;
};

TEST_F(EndingTest, PlaysPicturesNarrationAndDissolvesInOrderThenClosesTheGameForm) {
  watch_holds();
  form->play_screen_transition(7);

  EXPECT_EQ(timeline(), expected_timeline({true, true, true, true, true}));
  EXPECT_EQ(held_colours, (std::vector<uint32_t>{picture_colour(0), picture_colour(1), picture_colour(2),
                                                 picture_colour(3), picture_colour(4)}));
  EXPECT_EQ(lines_held, 11);
  // Well over a minute: 5 s, four holds of 10 s and one of 9 s, the lines, slides and dissolves.
  EXPECT_GT(world.clock.Milliseconds(), 54000 + 11 * 3000);
  EXPECT_TRUE(world.dialogs.shown.empty());
  // The game form was closed: its close handler released the work bitmaps.
  EXPECT_FALSE(form->Visible);
  EXPECT_FALSE(back_buffer);
  EXPECT_TRUE(ending_running);
  EXPECT_FALSE(form->Timer1.Enabled);
  EXPECT_FALSE(form->Timer2.Enabled);
  EXPECT_FALSE(form->Timer5.Enabled);
}

TEST_F(EndingTest, AMissingPictureIsReportedAndTheEndingGoesOnToTheClose) {
  world.remove("ending02.bmp");
  watch_holds();
  form->play_screen_transition(7);

  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_NE(world.dialogs.shown[0].find("ending02.bmp"), std::string::npos) << world.dialogs.shown[0];
  EXPECT_EQ(timeline(), expected_timeline({true, true, false, true, true}));
  EXPECT_EQ(held_colours,
            (std::vector<uint32_t>{picture_colour(0), picture_colour(1), picture_colour(3), picture_colour(4)}));
  // The failed slide gave nothing back to play: the field and wandering timers stayed as they were.
  EXPECT_FALSE(form->Timer1.Enabled);
  EXPECT_FALSE(form->Visible);
  EXPECT_FALSE(back_buffer);
}

// ---- the sample game ----

TEST(SampleEnding, TheLastEventOfTheShoreOfHeavenPlaysTheEndingAndClosesTheGame) {
  reset_game_state();
  testenv::World world(true);
  testenv::WatchedClock clock(&world.clock);
  auto form = std::make_unique<TForm1>();
  form->load_map(4);
  ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
  vcl::SetClock(&clock);
  form->Show();
  int long_holds = 0;
  clock.on_sleep = [&](int, uint32_t ms) {
    if (ms == 10000 || ms == 9000) {
      ++long_holds;
      // The sample's own ending picture covers the view.
      EXPECT_NE(form->Canvas()->Pixel(320, 224), 0u);
    }
  };
  // The departure: two lines of text, each confirmed by a held button, a sound, then the ending.
  button1_down = true;
  form->start_map_event(13);
  form->Timer3Timer(form.get());
  const bool closed = world.scheduler.AdvanceUntil([&] { return !form->Visible; }, 200000, 10);
  vcl::SetClock(&world.clock);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(ending_running);
  EXPECT_EQ(long_holds, 5);
  EXPECT_FALSE(back_buffer);
  EXPECT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
}

}  // namespace
}  // namespace tuvane
