// The message window: event text typed a piece a tick with its control pairs, the button wait
// after it, faces, and the blocking message printer with its pauses, its hold and its button wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "game/message_window.h"
#include "tests/events_fixture.h"
#include "vcl/clock.h"
#include "vcl/sjis.h"

namespace fieldtest {
namespace {

// Tests start a text with text_event, run it to its pause or end with type_to_the_wait, then press
// a button with confirm and look at what moved on.
class MessageTest : public EventTest {
 protected:
  // Ticks while the interpreter's timer is on (as the timer would); returns their number.
  int type_to_the_wait(int max = 400) {
    int n = 0;
    // The limit turns text that never stops into a wrong count instead of a hang.
    while (form->Timer3.Enabled && n < max) {
      tick();
      ++n;
    }
    return n;
  }
  // Builds event 1 from the text under test, a second text and a step of kind 7. The second text
  // keeps the event going after the first, so a test can see map_event_step reach 1 while typing
  // starts again.
  void text_event(const bytes& text, uint8_t face = 0) {
    set(1, 0, make_step(0, face, 0, 0, text));
    set(1, 1, make_step(0, face, 0, 0, "ab"));
    set(1, 2, make_step(7));
    message_cursor = 0;  // as every finished step leaves it
    start(1);
  }
  // The first row of cell c that is not black, or -1.
  int first_lit_row(int c, int pitch) {
    // Columns are limited to the 26 pixels of the cell, but rows run from the top of its line to
    // the bottom of the picture. The answer can therefore lie in a lower line, and callers check
    // its range.
    const vcl::TSurface& s = form->moji.Picture()->surface();
    for (int y = (c / 18) * pitch; y < s.height(); ++y)
      for (int x = (c % 18) * 26; x < (c % 18) * 26 + 26; ++x)
        if (s.pixel(x, y) != 0) return y;
    return -1;
  }
};

// A clock that holds a key down from a given moment on, and watches the wait mark.
class PressingClock : public vcl::VirtualClock {
 public:
  // Keeps a reference to the key state, which must outlive the clock; the callback may be left
  // out.
  PressingClock(vcl::FakeKeyState& keys, int key, int64_t at, std::function<void()> each = {})
      : keys_(keys), key_(key), at_(at), each_(std::move(each)) {}
  // The blocking printer does not return to the test while it waits, so the test acts from inside
  // its sleeps. Time moves first, so the key goes down in the sleep that reaches the given moment,
  // and the callback sees the state after that.
  void Sleep(uint32_t ms) override {
    VirtualClock::Sleep(ms);
    if (Milliseconds() >= at_) keys_.Press(key_);
    if (each_) each_();
  }

 private:
  vcl::FakeKeyState& keys_;
  int key_;
  int64_t at_;
  std::function<void()> each_;
};

// ---- the text step ----

TEST_F(MessageTest, ATextOf2nBytesTakesNPlusOneTicksAnd2nPlusOneNPlusTwo) {
  // Text is cut into two-byte pieces, a lone last byte makes a piece of its own, and an empty
  // piece ends it. So "abde" is "ab", "de" and the empty one, 3 ticks, and "abd" takes 3 as well.
  struct Case {
    bytes text;
    int ticks;
  } cases[] = {{"", 1}, {"ab", 2}, {"abde", 3}, {"abdefg", 4}, {"a", 2}, {"abd", 3}, {"abdef", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    text_event(c.text, 1);
    EXPECT_EQ(type_to_the_wait(), c.ticks);
    EXPECT_TRUE(form->moji_wait.Enabled);
    EXPECT_EQ(message_cursor, c.ticks) << "every piece counts a cell, the empty last one too";
    EXPECT_TRUE(form->moji.Visible);
    EXPECT_TRUE(form->kao.Visible);
    EXPECT_EQ(map_event_step, 0);
    confirm();
    EXPECT_EQ(map_event_step, 1) << "one button finishes the step";
    EXPECT_FALSE(form->moji_wait.Enabled);
    EXPECT_TRUE(form->Timer3.Enabled);
    // Ends the event before its second text runs, so the next case can start the same event again.
    form->stop_event();
  }
}

TEST_F(MessageTest, TheWindowOpensClearedWithTheStepsFace) {
  // Something left in the window and the face: the first character clears and redraws them.
  form->moji.Canvas()->Brush.Color = vcl::clWhite;
  form->moji.Canvas()->FillRect(vcl::Rect(0, 0, 485, 149));
  text_event(SJ("あい"), 2);
  tick();
  EXPECT_TRUE(cell_drawn(0));
  EXPECT_FALSE(cell_drawn(1));
  // Far from the typed cells, so black here means the whole window was cleared and not just the
  // cell drawn on.
  EXPECT_EQ(window_pixel(480, 140), 0u);
  EXPECT_EQ(face_pixel(0, 0), kFace2);
  EXPECT_EQ(face_pixel(151, 151), kFace2);
  EXPECT_EQ(form->kao.Picture()->surface().width(), 152);

  // Face 0 hides the face for the whole step.
  form->stop_event();
  // Shown by hand, so that the hiding has to come from the step itself.
  form->kao.Visible = true;
  text_event(SJ("あいう"), 0);
  tick();
  EXPECT_FALSE(form->kao.Visible);
  type_to_the_wait();
  EXPECT_FALSE(form->kao.Visible);
}

TEST_F(MessageTest, CellsLieOnTheGridOfEighteenByFiveLines) {
  bytes text;
  // Twenty characters fill the first line of 18 and put two on the second, in cells 18 and 19.
  for (int k = 0; k < 20; ++k) text += SJ("■");
  text_event(text, 0);
  type_to_the_wait();
  EXPECT_TRUE(cell_drawn(17));
  EXPECT_TRUE(cell_drawn(18)) << "the 19th character begins the second line";
  EXPECT_TRUE(cell_drawn(19));
  EXPECT_FALSE(cell_drawn(20));
  const int map_row = first_lit_row(18, 28);
  EXPECT_GE(map_row, 28);
  EXPECT_LT(map_row, 56);

  // Item events use a line pitch of 27.
  form->stop_event();
  // The event before was stopped during its button wait, so the cursor still holds its count and
  // must be reset by hand.
  message_cursor = 0;
  *item_event_step_at(1, 0) = make_step(0, 0, 0, 0, text);
  start_event(*form, item_event_table(), 1);
  while (form->Timer6.Enabled) run_event_tick(*form, item_event_table());
  // The same character one line down starts at 27 instead of 28, so its first lit row is one
  // higher. The cursor ends at 21: twenty characters and the empty piece.
  EXPECT_EQ(first_lit_row(18, 27), map_row - 1);
  EXPECT_EQ(message_cursor, 21);
}

TEST_F(MessageTest, RrAsTheLastPieceWaitsTwice) {
  text_event("abrr", 1);
  // "ab" takes the first tick and "rr" the second, which pauses the text before its empty piece is
  // reached.
  EXPECT_EQ(type_to_the_wait(), 2);
  EXPECT_TRUE(message_paused);
  confirm();
  EXPECT_EQ(map_event_step, 0) << "the first button resumes the text";
  EXPECT_FALSE(message_paused);
  EXPECT_TRUE(form->Timer3.Enabled);
  EXPECT_EQ(type_to_the_wait(), 1) << "the next tick ends it";
  EXPECT_FALSE(message_paused);
  confirm();
  EXPECT_EQ(map_event_step, 1) << "a second button finishes the step";
}

TEST_F(MessageTest, CcClearsOnlyAfterTheButtonAndDrawsTheFaceAgain) {
  text_event(SJ("あい") + "cc" + SJ("う"), 1);
  // Three ticks: two characters and the "cc" pair. The cursor goes back to 0 at once, while the
  // picture keeps the old page.
  EXPECT_EQ(type_to_the_wait(), 3);
  EXPECT_TRUE(message_paused);
  EXPECT_EQ(message_cursor, 0);
  EXPECT_TRUE(cell_drawn(1)) << "the page stays until the button";
  // Blacks out the face, so that finding its colour again proves it was redrawn with the new page.
  form->kao.Canvas()->Brush.Color = vcl::clBlack;
  form->kao.Canvas()->FillRect(vcl::Rect(0, 0, 152, 152));
  confirm();
  EXPECT_TRUE(cell_drawn(1)) << "the button alone clears nothing";
  tick();
  EXPECT_TRUE(cell_drawn(0));
  EXPECT_FALSE(cell_drawn(1)) << "cleared just before the next character";
  EXPECT_EQ(face_pixel(70, 70), kFace1);
  EXPECT_EQ(type_to_the_wait(), 1);
  EXPECT_EQ(map_event_step, 0);
  confirm();
  EXPECT_EQ(map_event_step, 1);
}

TEST_F(MessageTest, ControlPairsCountOnlyWherePiecesStart) {
  // "xx" slows typing to 130 ms, "yy" brings back 7 ms; "a" shifts "rr" off the grid.
  text_event("xxab" + std::string("yy") + "arrb", 0);
  tick();
  EXPECT_EQ(form->Timer3.Interval, 130u);
  tick();
  EXPECT_EQ(form->Timer3.Interval, 130u) << "slow typing survives the next tick";
  tick();
  EXPECT_EQ(form->Timer3.Interval, 7u);
  // The pieces are "xx", "ab", "yy", "ar", "rb" and the empty one, so the "rr" in "arrb" is split
  // over two pieces and does not pause. The cursor ends at 4 because "xx" and "yy" take a tick
  // each but no cell.
  EXPECT_EQ(type_to_the_wait(), 3);  // "ar", "rb" and the empty piece
  EXPECT_FALSE(message_paused);
  EXPECT_EQ(message_cursor, 4);
}

TEST_F(MessageTest, TheWaitMarkBlinksWhileTheTextWaits) {
  text_event("ab", 0);
  type_to_the_wait();
  EXPECT_FALSE(form->wait_mark.Visible);
  std::string seen;
  for (int k = 0; k < 4; ++k) {
    // Calls the timer handler directly: without a button each call flips the mark, starting from
    // hidden, and with a button down the same call finishes the step.
    form->moji_waitTimer(form.get());
    seen += form->wait_mark.Visible ? '1' : '0';
  }
  EXPECT_EQ(seen, "1010");
  button2_down = true;  // button 2 confirms as well
  form->moji_waitTimer(form.get());
  button2_down = false;
  EXPECT_EQ(map_event_step, 1);
  EXPECT_FALSE(form->wait_mark.Visible);
  EXPECT_EQ(form->wait_mark.Caption.get(), SJ("▼"));
}

TEST_F(MessageTest, AHeldButtonConfirmsEachTextOnTheNextWaitTick) {
  set(1, 0, make_step(0, 1, 0, 0, "abcd"));
  set(1, 1, make_step(0, 1, 0, 0, "ef"));
  set(1, 2, make_step(7));
  // Pressed before the event starts and not released, so both texts find the button already down.
  keys.Press('Z');
  start(1);
  std::vector<int64_t> waits, steps;  // when the wait began, when the step moved on
  uint8_t last_step = 0;
  bool waiting = false;
  const int64_t t0 = world.scheduler.Now();
  for (int ms = 0; ms < 1000 && map_event_running; ++ms) {
    world.scheduler.Advance(1);
    // Records only the change from off to on, so each wait is noted once, to the millisecond.
    if (form->moji_wait.Enabled && !waiting) waits.push_back(world.scheduler.Now() - t0);
    waiting = form->moji_wait.Enabled;
    if (map_event_step != last_step) {
      steps.push_back(world.scheduler.Now() - t0);
      last_step = map_event_step;
    }
  }
  EXPECT_FALSE(map_event_running);
  ASSERT_EQ(waits.size(), 2u);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0] - waits[0], 50) << "the wait timer's first tick confirms";
  EXPECT_EQ(steps[1] - waits[1], 50);
  // "ab", "cd" and the empty piece: the first tick comes after 90 ms and the other two 7 ms apart,
  // 104 ms in all.
  EXPECT_EQ(waits[0], 90 + 2 * 7) << "three pieces: the first tick at the idle interval";
  expect_field_given_back();
}

// ---- the blocking message printer ----

TEST_F(MessageTest, TypeMessageWithAButtonAlreadyDownReturnsAfterTheTyping) {
  // A cursor left at 7 must not matter: typing starts at cell 0, which is why cell 7 is checked to
  // be empty below.
  message_cursor = 7;
  form->moji.Canvas()->Brush.Color = vcl::clWhite;
  form->moji.Canvas()->FillRect(vcl::Rect(0, 0, 485, 149));
  form->kao.Visible = true;
  button2_down = true;
  const int64_t t0 = world.clock.Milliseconds();
  form->type_message(SJ("ＨＰ") + message_number(7));
  // The two wide characters are a piece each and " 7" is the third; with the empty piece that
  // makes 4 * 5 = 20 ms. The button already down adds no wait.
  EXPECT_EQ(world.clock.Milliseconds() - t0, 4 * 5) << "three pieces and the empty one, 5 ms each";
  EXPECT_FALSE(button1_down);
  EXPECT_FALSE(button2_down);
  EXPECT_EQ(message_cursor, 0);
  EXPECT_TRUE(form->moji.Visible) << "the message stays";
  EXPECT_TRUE(form->kao.Visible) << "the face is not touched";
  EXPECT_TRUE(cell_drawn(2)) << "\" 7\" is one cell";
  EXPECT_FALSE(cell_drawn(3));
  EXPECT_FALSE(cell_drawn(7)) << "the window was cleared";
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(MessageTest, TypeMessageWaitsForAButtonReadFromTheKeys) {
  struct Case {
    int key;
    int64_t at;
  } cases[] = {{'Z', 3000}, {vcl::VK_SPACE, 40}, {'X', 1000}, {vcl::VK_RETURN, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    keys.ReleaseAll();
    int shown = 0, hidden = 0;
    // Each sleep counts the mark as shown or hidden. For the 3000 ms case both counts must pass
    // 750, so a mark that stays on or off fails.
    PressingClock clock(keys, c.key, c.at, [&] { ++(form->wait_mark.Visible ? shown : hidden); });
    vcl::SetClock(&clock);
    form->type_message(SJ("はい"));
    const int64_t returned = clock.Milliseconds();
    // The clock is local to this loop pass, so the shared one must be back in place before it goes
    // out of scope.
    vcl::SetClock(&world.clock);
    EXPECT_GE(returned, c.at);
    EXPECT_LE(returned, c.at + 5) << "the keys are read every 5 ms";
    EXPECT_FALSE(button1_down || button2_down);
    EXPECT_FALSE(form->wait_mark.Visible);
    // The short waits are left out, as they may end before both phases of the blink are seen.
    if (c.at >= 1000) {
      EXPECT_GT(shown, c.at / 4) << "the mark blinks while the message waits";
      EXPECT_GT(hidden, c.at / 4);
    }
  }
  // Keys other than the buttons do not end the wait.
  keys.ReleaseAll();
  // The arrow key is held from the start, so the message has to last until Z goes down at 500 ms.
  keys.Press(vcl::VK_LEFT);
  PressingClock late(keys, 'Z', 500);
  vcl::SetClock(&late);
  form->type_message("ab");
  EXPECT_GE(late.Milliseconds(), 500);
  vcl::SetClock(&world.clock);
}

TEST_F(MessageTest, AutomaticModeTypesSlowlyHoldsThreeSecondsAndNeverWaits) {
  ending_running = true;
  // With no key down, a wait for a button would not end, so returning at all shows that there is
  // none.
  keys.ReleaseAll();
  message_cursor = 3;
  const int64_t t0 = world.clock.Milliseconds();
  form->type_message(SJ("おわり"));
  // Three characters and the empty piece at 150 ms each are 600 ms, and the hold makes it 3600.
  EXPECT_EQ(world.clock.Milliseconds() - t0, 4 * 150 + 3000);
  EXPECT_EQ(message_cursor, 0);
  EXPECT_FALSE(form->wait_mark.Visible);
  ending_running = false;
}

TEST_F(MessageTest, NumbersKeepTheTwoByteGrid) {
  struct Case {
    int32_t n;
    // A blank goes in front when the length would be odd: 123 gets one, while -5 and the ten
    // digits of the largest value do not. An odd length would shift the text after it off the
    // two-byte pieces.
    const char* text;
  } cases[] = {{7, " 7"}, {10, "10"}, {0, " 0"}, {-5, "-5"}, {-12, " -12"}, {123, " 123"}, {2147483647, "2147483647"}};
  for (const Case& c : cases) EXPECT_EQ(message_number(c.n), c.text) << c.n;
}

TEST_F(MessageTest, ClearingTheWindowLeavesCursorFaceAndFont) {
  text_event(SJ("あい"), 1);
  tick();
  // A value that one tick of typing would not leave, so a reset or a recount by the clearing would
  // show.
  message_cursor = 5;
  form->clear_message_window();
  EXPECT_FALSE(cell_drawn(0));
  EXPECT_EQ(message_cursor, 5);
  EXPECT_TRUE(form->kao.Visible);
  EXPECT_EQ(form->moji.Canvas()->Font.Color.get(), vcl::clWhite);
}

// ---- a picture of the window ----

TEST_F(MessageTest, GoldenTypedWindowWithAFace) {
  // The sample game's faces, Tuan (face 7) speaking.
  vcl::TBitmap faces;
  faces.LoadFromFile((testenv::ContentFolder() / "faces.bmp").string());
  // Saved into the test's own folder before reload, so that the form picks up these faces.
  faces.SaveToFile(world.file("field_faces.bmp"));
  reload();
  form->Show();
  // The first sentence has 12 characters and the six wide blanks fill the line to 18, so the
  // second sentence starts on the second line.
  text_event(vcl::Utf8ToCp932("コンラ、ここにいたのね。　　　　　　父さんが呼んでるよ。１２３"), 7);
  type_to_the_wait();
  form->moji_waitTimer(form.get());  // the mark shown
  vcl::TBitmap whole;
  form->Grab(whole);
  // The face and the window: form (0, 452) to (640, 600).
  vcl::TBitmap picture;
  picture.SetSize(640, 148);
  picture.Canvas()->CopyRect(vcl::Rect(0, 0, 640, 148), whole.Canvas(), vcl::Rect(0, 452, 640, 600));

  // Checks of their own: the face is face 7 enlarged, the text lies in its cells.
  // Each pixel of kao (at form x = -4) shows a pixel of face 7 near its place scaled by 64 / 152.
  int off_face = 0;
  for (int y = 0; y < 148; y += 7) {
    for (int x = 0; x < 148; x += 7) {
      // Column 0 of the picture is column 4 of kao, because kao starts at -4; 4 * 64 / 152 gives
      // face column 1. The search one pixel around it allows for rounding in the enlargement. The
      // faces lie one below the other, so face 7 starts at row 6 * 64 = 384.
      const int fx = (x + 4) * 64 / 152, fy = y * 64 / 152;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          near = near || picture.surface().pixel(x, y) ==
                             faces.surface().pixel(std::clamp(fx + dx, 0, 63), 6 * 64 + std::clamp(fy + dy, 0, 63));
      off_face += !near;
    }
  }
  EXPECT_EQ(off_face, 0);
  const int window_x = 164, window_y = 460 - 452;
  auto lit = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (picture.surface().pixel(x, y) != 0) return true;
    return false;
  };
  EXPECT_TRUE(lit(window_x, window_y, 26, 28));
  // Set in by two pixels on each side, so that edges of neighbouring characters do not count.
  EXPECT_FALSE(lit(window_x + 12 * 26 + 2, window_y + 2, 6 * 26 - 4, 24)) << "blanks after the first line";
  EXPECT_TRUE(lit(window_x, window_y + 28, 26, 28));
  EXPECT_FALSE(lit(window_x, window_y + 2 * 28 + 2, 400, 2 * 28)) << "nothing below the second line";

  const std::filesystem::path golden =
      std::filesystem::path(TUVANE_SOURCE_DIR) / "tests" / "golden" / "message_window_face.bmp";
  // In update mode the picture is written and the comparison skipped; the checks above have run by
  // then and still report a wrong picture.
  if (updating_goldens()) {
    picture.SaveToFile(golden.string());
    std::printf("golden written: %s\n", golden.c_str());
    return;
  }
  vcl::TBitmap want;
  ASSERT_NO_THROW(want.LoadFromFile(golden.string())) << "missing golden " << golden;
  // The sizes are asserted first because the loop below reads both pictures at the same
  // coordinates.
  ASSERT_EQ(want.surface().width(), 640);
  ASSERT_EQ(want.surface().height(), 148);
  // Counts every differing pixel instead of stopping at the first, so the message tells a small
  // difference from a wholly different picture.
  int wrong = 0;
  for (int y = 0; y < 148; ++y)
    for (int x = 0; x < 640; ++x) wrong += want.surface().pixel(x, y) != picture.surface().pixel(x, y);
  EXPECT_EQ(wrong, 0) << wrong << " pixels differ from " << golden;
}

}  // namespace
}  // namespace fieldtest
