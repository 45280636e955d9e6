// The sample game's story on the field, in virtual time: a new game, the walk into the first
// villager, her dialogue typed with her face and continued with the buttons, the field afterwards;
// and the faces that the events of the sample game name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "vcl/keystate.h"

namespace {

using namespace tuvane;

class StoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    if (!std::filesystem::exists(world.file("map0.dat"))) GTEST_SKIP() << "no sample game";
    vcl::SetKeyState(&keys);
    form = std::make_unique<TForm1>();
    ASSERT_TRUE(world.dialogs.shown.empty());
  }
  void TearDown() override {
    vcl::SetKeyState(nullptr);
    form.reset();
  }
  bool advance_until(const std::function<bool()>& done, int64_t ms) {
    return world.scheduler.AdvanceUntil(done, ms);
  }
  // A button pressed as a player does: down for 80 ms.
  void press(int key) {
    keys.Press(key);
    world.scheduler.Advance(80);
    keys.Release(key);
  }

  testenv::World world{true};
  vcl::FakeKeyState keys;
  std::unique_ptr<TForm1> form;
};

TEST_F(StoryTest, TheFirstVillagerTalksWithHerFaceAndTheFieldMovesAgain) {
  form->start_new_game();
  ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
  const int x0 = actors[0].x, y0 = actors[0].y;

  // Tuan stands two cells above the start: Up walks one cell and then into her.
  keys.Press(vcl::VK_UP);
  ASSERT_TRUE(advance_until([] { return map_event_running; }, 2000)) << "no event started";
  keys.Release(vcl::VK_UP);
  EXPECT_EQ(actors[0].x * 100 + actors[0].y, x0 * 100 + y0 - 1);
  const uint8_t talk = actors[1].talk_event;
  EXPECT_NE(talk, 0);
  EXPECT_EQ(map_event_no, talk);

  ASSERT_TRUE(advance_until([&]() -> bool { return form->moji_wait.Enabled; }, 2000)) << "the text was not typed";
  EXPECT_TRUE(form->moji.Visible);
  ASSERT_TRUE(form->kao.Visible);
  // The face of the step, from the sheet the map names, enlarged into kao.
  const tevent& first = *map_event_step_at(talk, 0);
  vcl::TBitmap faces;
  faces.LoadFromFile(world.file("faces.bmp"));
  const int top = 64 * (first.param_a - 1);
  EXPECT_EQ(form->kao.Picture()->surface().pixel(76, 76), faces.surface().pixel(32, top + 32));
  EXPECT_EQ(message_cursor, static_cast<int32_t>(first.text.size() / 2 + 1));
  EXPECT_FALSE(form->Timer1.Enabled) << "the field waits while the event runs";

  // Z continues with the next text; Space finishes the last one.
  press('Z');
  EXPECT_EQ(map_event_step, 1);
  ASSERT_TRUE(advance_until([&]() -> bool { return form->moji_wait.Enabled; }, 2000));
  EXPECT_EQ(map_event_step, 1);
  world.scheduler.Advance(500);
  EXPECT_EQ(map_event_step, 1) << "a text waits for its button";
  press(vcl::VK_SPACE);
  ASSERT_TRUE(advance_until([] { return !map_event_running; }, 2000));
  EXPECT_FALSE(form->moji.Visible);
  EXPECT_FALSE(form->kao.Visible);
  EXPECT_TRUE(form->Timer1.Enabled);
  EXPECT_EQ(form->Timer2.Interval, 50u);

  // The field moves again.
  keys.Press(vcl::VK_DOWN);
  world.scheduler.Advance(120);
  keys.Release(vcl::VK_DOWN);
  EXPECT_GT(actors[0].y, y0 - 1);
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(StoryTest, EveryTextOfTheSampleGameHasAFaceOfTheSheet) {
  vcl::TBitmap faces;
  faces.LoadFromFile(world.file("faces.bmp"));
  const int face_count = faces.surface().height() / 64;
  ASSERT_GE(face_count, 16);
  int texts = 0, with_face = 0;
  auto check = [&](const std::string& file, int steps_per_event) {
    std::vector<tevent> events(kEventCount * steps_per_event);
    std::ifstream f(world.file(file), std::ios::binary);
    TextReader in(std::string(std::istreambuf_iterator<char>(f), {}));
    read_events(in, events.data(), events.size());
    for (size_t k = 0; k < events.size(); ++k) {
      const tevent& s = events[k];
      if (s.command != 0 || s.text.empty()) continue;  // unused steps read as empty texts
      ++texts;
      with_face += s.param_a != 0;
      EXPECT_LE(s.param_a, face_count) << file << " event " << k / steps_per_event << " step " << k % steps_per_event;
    }
  };
  for (int m = 0; m < 5; ++m) check("map" + std::to_string(m) + ".eve", kMapEventSteps);
  check("item.eve", kItemEventSteps);
  EXPECT_GT(texts, 100);
  EXPECT_GT(with_face, texts / 2);
}

}  // namespace
