#pragma once
// The event tests' fixture: the synthetic field of field_fixture.h with a face sheet of two plain
// faces, the interpreter's timers as after a new game, and the calls of other concerns recorded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/event_interpreter.h"
#include "tests/field_fixture.h"

namespace fieldtest {

// The faces of the fixture's sheet (64 x 64 each, stacked): face 1 red, face 2 green.
constexpr uint32_t kFace1 = 0xC02020;
constexpr uint32_t kFace2 = 0x20A040;

inline tevent make_step(uint8_t command, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, const bytes& text = {}) {
  tevent s;
  s.command = command;
  s.param_a = a;
  s.param_b = b;
  s.param_c = c;
  s.text = text;
  return s;
}

class EventTest : public FieldTest {
 protected:
  void SetUp() override {
    FieldTest::SetUp();
    vcl::TBitmap faces;
    faces.SetSize(64, 128);
    fill_units(faces, 0, 0, 16, 16, kFace1);
    fill_units(faces, 0, 16, 16, 16, kFace2);
    faces.SaveToFile(world.file("field_faces.bmp"));
    reload();
    for (auto& s : map_events) s = tevent{};
    form->cross_call_recorder = [this](const char* routine, int argument) {
      calls.push_back(std::string(routine) + " " + std::to_string(argument));
    };
    // The field as a new game leaves it: field timers on, the interpreter idle.
    form->Timer1.Enabled = true;
    form->Timer2.Enabled = true;
    form->Timer4.Enabled = true;
    place_player(20, 20);
  }
  void set(int e, int s, const tevent& step) { *map_event_step_at(e, s) = step; }
  void start(uint8_t e) { form->start_map_event(e); }
  void tick() { form->Timer3Timer(form.get()); }
  // Ticks until the current step is left (the step, the event or its running flag changes);
  // returns the number of ticks, or -1 after max ticks.
  // A player's part may act after each tick (after_tick(n) after tick n): a button, an answer.
  int ticks_until_step_ends(int max = 400, const std::function<void(int)>& after_tick = {}) {
    const uint8_t e = map_event_no, s = map_event_step;
    for (int n = 1; n <= max; ++n) {
      tick();
      if (after_tick) after_tick(n);
      if (!map_event_running || map_event_no != e || map_event_step != s) return n;
    }
    return -1;
  }
  // The wait for a button after event text, answered by a button.
  void confirm() {
    button1_down = true;
    form->moji_waitTimer(form.get());
    button1_down = false;
  }
  void expect_field_given_back() {
    EXPECT_FALSE(map_event_running);
    EXPECT_EQ(map_step_ticks, 0);
    EXPECT_FALSE(form->Timer3.Enabled);
    EXPECT_EQ(form->Timer3.Interval, 90u);
    EXPECT_TRUE(form->Timer1.Enabled);
    EXPECT_TRUE(form->Timer4.Enabled);
    EXPECT_EQ(form->Timer2.Interval, 50u);
    EXPECT_FALSE(form->moji.Visible);
    EXPECT_FALSE(form->kao.Visible);
  }
  // A pixel of the message window's picture and of the face.
  uint32_t window_pixel(int x, int y) { return form->moji.Picture()->surface().pixel(x, y); }
  uint32_t face_pixel(int x, int y) { return form->kao.Picture()->surface().pixel(x, y); }
  // Whether any pixel of cell c of the window is not black (glyphs may reach a pixel or two into
  // the next cells: only the cell's inside is looked at).
  bool cell_drawn(int c, int pitch = 28) {
    const vcl::TSurface& s = form->moji.Picture()->surface();
    for (int y = (c / 18) * pitch + 3; y < (c / 18) * pitch + pitch - 3 && y < s.height(); ++y)
      for (int x = (c % 18) * 26 + 3; x < (c % 18) * 26 + 23 && x < s.width(); ++x)
        if (s.pixel(x, y) != 0) return true;
    return false;
  }

  std::vector<std::string> calls;  // the calls of other concerns, "routine argument"
};

}  // namespace fieldtest
