// Walking: the input tick, the move rules of the player and the other actors, the events a move
// starts, wandering and the random encounters.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/random.h"
#include "tests/field_fixture.h"
#include "vcl/keyboard_focus.h"

namespace fieldtest {
namespace {

using vcl::WORD;

// Z is button 1 and X is button 2. The space bar and the return key stand for the same two, as the
// cases below show.
constexpr WORD kZ = 'Z', kX = 'X';

// A game form that notes each tick of the map-event interpreter, run by its timer or called by a
// routine, with the number of times the player had been drawn by then.
class WatchedForm : public TForm1 {
 public:
  // The draw count is noted before the real handler runs, so anything that handler draws is not
  // included. The number means draws only after count_draws() has been called.
  void Timer3Timer(vcl::TObject* Sender) override {
    draws_at_tick.push_back(actors[0].anim_tick);
    TForm1::Timer3Timer(Sender);
  }
  // One entry for each tick, so its size is also the number of ticks so far.
  std::vector<int32_t> draws_at_tick;
};

// Most tests here set up cells and actors, hold keys and call tick(), which runs the input handler
// directly. Scheduler time passes only where a test advances it, which separates what happens
// inside a move from what waits for a timer.
class WalkingTest : public FieldTest {
 protected:
  void SetUp() override {
    FieldTest::SetUp();
    // Has to follow the base SetUp, which loads the events that this call changes.
    waiting_events();
    // The routine's name and its argument are joined into one string, such as "battle_start_step
    // 4", so that a test can compare whole lists.
    form->cross_call_recorder = [this](const char* routine, int argument) {
      battles.push_back(std::string(routine) + " " + std::to_string(argument));
    };
  }
  // Every event but the encounter event waits at a question without answers: an event that a
  // step starts keeps running, its first tick (run at once) leaves the interpreter's timer on.
  void waiting_events() {
    // Event 0 means no event in a cell, so the loop starts at 1. The encounter event keeps its own
    // first step, because the encounter tests let it run and check its contents.
    for (int e = 1; e < kEventCount; ++e)
      if (e != encounter_event) map_event_step_at(e, 0)->command = 24;
  }
  // The base fixture builds its form through this, and the cast in watched() relies on the form
  // being of this type.
  std::unique_ptr<TForm1> make_form() override { return std::make_unique<WatchedForm>(); }
  WatchedForm& watched() { return static_cast<WatchedForm&>(*form); }
  int timer3_ticks() { return static_cast<int>(watched().draws_at_tick.size()); }
  // From now on the player's animation counter counts the times it is drawn.
  static void count_draws() {
    // With so long a delay the counter does not reach its limit and start over during a test, so
    // every drawing of the player simply adds one.
    actors[0].anim_delay = 1000000;
    actors[0].anim_tick = 0;
  }
  static int draws() { return actors[0].anim_tick; }
  // The map as loaded, nothing running.
  void fresh() {
    // Loading overwrites the event table, so waiting_events() must come after it. The running
    // flags and counters are globals that would otherwise carry over from the previous case.
    reload();
    waiting_events();
    map_event_running = item_event_running = in_battle = random_encounter = walk_anim_started = false;
    map_event_no = map_event_step = 0;
    steps_since_battle = 0;
    // An event of the previous case may have left this timer on; its ticks would disturb the next
    // one.
    form->Timer3.Enabled = false;
  }
  void hold(std::initializer_list<WORD> list) {
    // Replaces the held keys rather than adding to them.
    keys.ReleaseAll();
    for (WORD k : list) keys.Press(k);
  }
  void tick() { form->Timer2Timer(form.get()); }
  // Actor a stands at (x, y), marked there.
  void stand(int a, int x, int y) {
    // Only a mark of the actor's own is removed, so standing one actor up does not wipe another's
    // mark. The old position may lie off the map, hence the null test; the new one must be on it.
    if (tmapcell* old = map_cell(actors[a].x, actors[a].y); old && old->occupant == a) old->occupant = 0;
    actors[a].x = x;
    actors[a].y = y;
    map_cell(x, y)->occupant = static_cast<uint8_t>(a);
  }
  void expect_event_started(uint8_t e) {
    EXPECT_EQ(map_event_no, e);
    // Still 0 even after a first tick inside the move, because the first command of the event
    // waits at its question.
    EXPECT_EQ(map_event_step, 0);
    EXPECT_TRUE(map_event_running);
    EXPECT_TRUE(form->Timer3.Enabled);
  }
  void expect_no_event() {
    EXPECT_FALSE(map_event_running);
    EXPECT_FALSE(form->Timer3.Enabled);
  }
  // A seed whose first Random(n) gives r.
  static uint32_t seed_drawing(int32_t n, int32_t r) {
    // Tries seeds from 1 upwards and ends only if r lies in the range of Random(n). The generator
    // is left one draw further on, so callers set the returned seed again before the code they
    // test.
    for (uint32_t s = 1;; ++s) {
      set_random_seed(s);
      if (Random(n) == r) return s;
    }
  }
  std::vector<std::string> battles;  // the battle starts the interpreter reported
};

// ---- the input tick ----

TEST_F(WalkingTest, HeldDirectionsMoveThePlayerInOrder) {
  // The table shows the order left, up, right, down: the direction handled last decides the
  // facing, so all four keys end with the frames of down. Opposite moves cancel in position but
  // count as steps, which is why left and right together give 2. Both buttons at once move one
  // cell left without turning the player.
  struct Case {
    const char* name;
    std::vector<WORD> keys;
    int x, y;   // from (20, 20)
    int steps;  // counted
    // The two frames of the walk cycle for the facing: down 0 and 1, right 2 and 3, up 4 and 5,
    // left 6 and 7.
    int first, last;
  } cases[] = {
      {"left", {vcl::VK_LEFT}, 19, 20, 1, 6, 7},
      {"up", {vcl::VK_UP}, 20, 19, 1, 4, 5},
      {"right", {vcl::VK_RIGHT}, 21, 20, 1, 2, 3},
      {"down", {vcl::VK_DOWN}, 20, 21, 1, 0, 1},
      {"numeric pad 4", {vcl::VK_NUMPAD4}, 19, 20, 1, 6, 7},
      {"left and right", {vcl::VK_LEFT, vcl::VK_RIGHT}, 20, 20, 2, 2, 3},
      {"left and up", {vcl::VK_LEFT, vcl::VK_UP}, 19, 19, 2, 4, 5},
      {"all four", {vcl::VK_LEFT, vcl::VK_UP, vcl::VK_RIGHT, vcl::VK_DOWN}, 20, 20, 4, 0, 1},
      {"both buttons", {kZ, kX}, 19, 20, 1, 9, 9},
      {"button 1 alone", {kZ}, 20, 20, 0, 9, 9},
      {"right and both buttons", {vcl::VK_RIGHT, vcl::VK_SPACE, vcl::VK_RETURN}, 20, 20, 2, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    place_player(20, 20);
    actors[0].first_frame = 9;  // a facing that no walk sets
    actors[0].last_frame = 9;
    steps_since_battle = 0;
    keys.ReleaseAll();
    for (WORD k : c.keys) keys.Press(k);
    tick();
    EXPECT_EQ(actors[0].x, c.x);
    EXPECT_EQ(actors[0].y, c.y);
    EXPECT_EQ(steps_since_battle, c.steps);
    EXPECT_EQ(actors[0].first_frame, c.first);
    EXPECT_EQ(actors[0].last_frame, c.last);
    EXPECT_EQ(map_cell(actors[0].x, actors[0].y)->occupant, 0) << "the player never marks a cell";
    expect_no_event();
  }
}

TEST_F(WalkingTest, FirstDirectionStartsTheWalkCycle) {
  place_player(20, 20);
  // Frame 1 belongs to the cycle of down. As no walk has started, the first move must put the
  // frame at 6, the start of left.
  actors[0].frame = 1;
  actors[0].anim_tick = 0;
  walk_anim_started = false;
  hold({vcl::VK_LEFT});
  tick();
  EXPECT_EQ(actors[0].frame, 6);
  EXPECT_TRUE(walk_anim_started);
  // The redraw after the move shows the new facing.
  EXPECT_EQ(frame_of(0, form->Canvas()->Pixel(320 + kBodyX, 224 + kBodyY)), 6);

  // Once started, the frame is left to the animation.
  actors[0].frame = 7;
  // The cycle of up is 4 to 5, but the frame was left at 7. The move must not correct it: it is
  // drawn once as 7, and the drawing then takes it back to 4.
  hold({vcl::VK_UP});
  tick();
  EXPECT_EQ(actors[0].first_frame, 4);
  // The player's cell is column 10, row 7 of the view at 32 pixels a cell, which gives 320 and
  // 224. One pixel of the body there tells which frame was drawn.
  EXPECT_EQ(frame_of(0, form->Canvas()->Pixel(320 + kBodyX, 224 + kBodyY)), 7);
  EXPECT_EQ(actors[0].frame, 4) << "past the cycle the drawing takes it back to the first frame";
  EXPECT_FALSE(walk_anim_started);
}

TEST_F(WalkingTest, WhileSomethingRunsTheTickOnlyRecordsTheButtons) {
  bool* flags_to_set[] = {&map_event_running, &item_event_running, &in_battle};
  for (bool* flag : flags_to_set) {
    fresh();
    map_event_running = item_event_running = in_battle = false;
    *flag = true;
    place_player(20, 20);
    // Both flags start opposite to the keys held, so the test sees one being set and the other
    // being cleared.
    button1_down = false;
    button2_down = true;
    hold({vcl::VK_LEFT, kZ});
    tick();
    EXPECT_EQ(actors[0].x, 20);
    EXPECT_TRUE(button1_down);
    EXPECT_FALSE(button2_down);
    hold({vcl::VK_RETURN});
    tick();
    EXPECT_FALSE(button1_down);
    EXPECT_TRUE(button2_down);
  }
  // With nothing running the buttons are not recorded.
  map_event_running = item_event_running = in_battle = false;
  button1_down = false;
  hold({kZ});
  tick();
  EXPECT_FALSE(button1_down);
}

TEST_F(WalkingTest, InputTimerIsWiredAndPollsEveryFiftyMilliseconds) {
  place_player(20, 20);
  form->Timer2.Enabled = true;
  hold({vcl::VK_RIGHT});
  // Nothing may happen up to 49 ms; the 50th brings the first step, and the next 100 bring two
  // more, from 21 to 23.
  world.scheduler.Advance(49);
  EXPECT_EQ(actors[0].x, 20);
  world.scheduler.Advance(1);
  EXPECT_EQ(actors[0].x, 21);
  world.scheduler.Advance(100);
  EXPECT_EQ(actors[0].x, 23);
  form->Timer2.Enabled = false;
}

// ---- events started by the player's moves ----

TEST_F(WalkingTest, WalkingIntoACharacterWithATalkEventStartsItOnTheNextInterpreterTick) {
  place_player(20, 20);
  stand(1, 19, 20);
  actors[1].talk_event = 9;
  steps_since_battle = 3;
  count_draws();
  // Left is handled first and starts the talk. The right key would then carry the player to 21,
  // but a running event ends the walking for this tick.
  hold({vcl::VK_LEFT, vcl::VK_RIGHT});
  tick();
  EXPECT_EQ(actors[0].x, 20) << "the player stays; the right key is not walked after the event started";
  EXPECT_EQ(actors[0].y, 20);
  EXPECT_EQ(steps_since_battle, 3) << "no step";
  EXPECT_EQ(map_cell(19, 20)->occupant, 1);
  EXPECT_EQ(actors[0].first_frame, 6) << "the player turned to the character";
  expect_event_started(9);
  EXPECT_EQ(draws(), 2) << "drawn when sent back, and at the end of the move";
  EXPECT_EQ(timer3_ticks(), 0) << "no tick inside the move";
  // Unlike an event that is stepped on, a talk has to wait for the interpreter's timer to come
  // round.
  world.scheduler.Advance(form->Timer3.Interval);
  EXPECT_EQ(timer3_ticks(), 1);
}

// Arriving on an event cell differs from talking or bumping: here the first interpreter tick runs
// within the move itself, so the view has to be drawn before it for the player to be seen on the
// new cell.
TEST_F(WalkingTest, AnEventSteppedOnRunsItsFirstTickInsideTheMoveAfterARedraw) {
  place_player(20, 20);
  map_cell(19, 20)->event = 5;
  count_draws();
  hold({vcl::VK_LEFT});
  tick();
  expect_event_started(5);
  EXPECT_EQ(actors[0].x, 19);
  ASSERT_EQ(timer3_ticks(), 1) << "the first tick runs inside the move";
  EXPECT_EQ(watched().draws_at_tick[0], 1) << "the view was drawn just before it";
  EXPECT_EQ(draws(), 2) << "and again at the end of the move";
}

TEST_F(WalkingTest, EveryMoveEndsByCarryingOutTheFormsPendingRepaints) {
  // The form has to be shown to receive paint events at all.
  form->Show();
  QWidget* window = form->widget();
  ASSERT_NE(window, nullptr);
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      // Returning false lets the window handle the event as usual; the filter just counts.
      return false;
    }
  } counter;
  window->installEventFilter(&counter);
  // Lets the paints caused by showing the window go by before counting begins.
  QCoreApplication::processEvents();
  // A wanderer's move draws nothing itself; its end still carries out the repaint waiting.
  for (uint8_t a : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(int(a));
    if (a == 1) stand(1, 30, 30);
    // This only queues a repaint. No events are processed by the test afterwards, so a paint that
    // is counted was carried out by the move.
    window->update();
    counter.paints = 0;
    form->move_actor(a, 1, 1);
    EXPECT_GE(counter.paints, 1);
  }
  // The counter is local to this test while the window belongs to the form, which lives on until
  // the fixture is torn down.
  window->removeEventFilter(&counter);
}

TEST_F(WalkingTest, AMoveShiftsTheTrailOfAnActorWithItsTrailOn) {
  struct Case {
    uint8_t actor;
    // Only the value 1 switches the trail on: a 2 has to leave it alone just as 0 does.
    uint8_t trail_on;
    bool refused;  // the move is refused: the trail shifts all the same
  } cases[] = {{0, 1, false}, {1, 1, false}, {1, 1, true}, {0, 0, false}, {1, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.actor) + " trail " + std::to_string(c.trail_on) +
                 (c.refused ? " refused" : ""));
    fresh();
    place_player(20, 20);
    stand(1, 30, 30);
    tactor& t = actors[c.actor];
    // Water makes the move fail. Otherwise the neighbour gets the tile the actor stands on, so
    // that the ground does not decide the outcome.
    map_cell(t.x + 1, t.y)->tile = c.refused ? kTileWater : map_cell(t.x, t.y)->tile;
    t.trail_on = c.trail_on;
    for (int k = 0; k < 3; ++k) {
      t.trail_left[k] = 11 + k;
      t.trail_top[k] = 21 + k;
    }
    // The position on the screen before the move goes into slot 0. The left values 11, 12, 13
    // become 101, 11, 12, and the oldest drops out.
    t.screen_left = 101;
    t.screen_top = 202;
    form->move_actor(c.actor, 1, 1);
    const std::vector<int32_t> left(std::begin(t.trail_left), std::end(t.trail_left));
    const std::vector<int32_t> top(std::begin(t.trail_top), std::end(t.trail_top));
    if (c.trail_on == 1) {
      EXPECT_EQ(left, (std::vector<int32_t>{101, 11, 12}));
      EXPECT_EQ(top, (std::vector<int32_t>{202, 21, 22}));
    } else {
      EXPECT_EQ(left, (std::vector<int32_t>{11, 12, 13}));
      EXPECT_EQ(top, (std::vector<int32_t>{21, 22, 23}));
    }
  }
}

TEST_F(WalkingTest, WhileAnotherProgramHasTheKeyboardThePlayerDoesNotWalk) {
  vcl::FakeKeyboardFocus focus;
  // The key stays held throughout, so the focus is the one thing that changes between the two
  // ticks.
  vcl::SetKeyboardFocus(&focus);
  place_player(20, 20);
  hold({vcl::VK_LEFT});
  focus.has_keyboard = false;
  tick();
  EXPECT_EQ(actors[0].x, 20);
  focus.has_keyboard = true;
  tick();
  EXPECT_EQ(actors[0].x, 19);
  // The focus object is local, so it must be taken out of use before it goes out of scope.
  vcl::SetKeyboardFocus(nullptr);
}

TEST_F(WalkingTest, CellsAndCharactersThePlayerMovesOnto) {
  // A character with no talk event, or a hidden one, does not stop the player, who walks onto its
  // cell and wipes its mark. A blocked cell stops the player but still starts its event, without
  // counting a step. Tile numbers outside the passability table, such as 300 or -1, count as
  // blocked.
  struct Case {
    const char* name;
    std::function<void()> setup;  // around the player at (20, 20), walking left to (19, 20)
    int x;                        // the player's column after the step
    int steps;
    std::optional<uint8_t> event;  // the map event started, if any
  } cases[] = {
      {"character without a talk event",
       [&] {
         stand(1, 19, 20);
         actors[1].talk_event = 0;
       },
       19, 1, std::nullopt},
      {"character without a talk event, on a cell with an event",
       [&] {
         stand(1, 19, 20);
         actors[1].talk_event = 0;
         map_cell(19, 20)->event = 5;
       },
       19, 1, 5},
      {"hidden character with a talk event",
       [&] {
         stand(3, 19, 20);
         actors[3].talk_event = 9;
       },
       19, 1, std::nullopt},
      {"cell with an event", [&] { map_cell(19, 20)->event = 5; }, 19, 1, 5},
      {"blocked cell with an event",
       [&] {
         map_cell(19, 20)->tile = kTileWater;
         map_cell(19, 20)->event = 12;
       },
       20, 0, 12},
      {"blocked cell without an event", [&] { map_cell(19, 20)->tile = kTileWater; }, 20, 0, std::nullopt},
      {"tile number past the passability table", [&] { map_cell(19, 20)->tile = 300; }, 20, 0, std::nullopt},
      {"negative tile number", [&] { map_cell(19, 20)->tile = -1; }, 20, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    map_event_no = 0;
    place_player(20, 20);
    steps_since_battle = 0;
    // Runs after the reload and the placing, because it changes cells and actors that the reload
    // would put back.
    c.setup();
    hold({vcl::VK_LEFT});
    tick();
    EXPECT_EQ(actors[0].x, c.x);
    EXPECT_EQ(actors[0].y, 20);
    EXPECT_EQ(steps_since_battle, c.steps);
    if (c.event) {
      expect_event_started(*c.event);
    } else {
      expect_no_event();
      EXPECT_EQ(map_event_no, 0);
    }
    if (c.x == 19) {
      EXPECT_EQ(map_cell(19, 20)->occupant, 0) << "the player's step clears the mark";
    }
  }
}

// A bump leaves the player in place and draws once, at the end. A talk draws twice, since the
// player is first sent back, and neither runs a tick inside the move.
TEST_F(WalkingTest, BumpedEventStartsOnTheNextInterpreterTick) {
  place_player(20, 20);
  map_cell(19, 20)->tile = kTileWall;
  map_cell(19, 20)->event = 12;
  count_draws();
  hold({vcl::VK_LEFT});
  tick();
  expect_event_started(12);
  EXPECT_EQ(actors[0].x, 20);
  EXPECT_EQ(timer3_ticks(), 0) << "no tick inside the move";
  EXPECT_EQ(draws(), 1) << "drawn once, at the end of the move";
  world.scheduler.Advance(form->Timer3.Interval);
  EXPECT_EQ(timer3_ticks(), 1);
}

TEST_F(WalkingTest, MapEdgesStopThePlayerWithoutAStep) {
  struct Case {
    // Cells run from 0 to 98 on both axes, so each row starts on the last cell before an edge.
    int x, y;
    WORD key;
  } cases[] = {{0, 20, vcl::VK_LEFT}, {98, 20, vcl::VK_RIGHT}, {20, 0, vcl::VK_UP}, {20, 98, vcl::VK_DOWN}};
  for (const Case& c : cases) {
    fresh();
    map_cell(c.x, c.y)->tile = 1;  // an enterable cell (the map's own edge is wall)
    // The event lies on the player's own cell: being held at the edge must not count as stepping
    // onto it.
    map_cell(c.x, c.y)->event = 4;
    place_player(c.x, c.y);
    steps_since_battle = 0;
    hold({c.key});
    tick();
    EXPECT_EQ(actors[0].x, c.x) << c.x << "," << c.y;
    EXPECT_EQ(actors[0].y, c.y) << c.x << "," << c.y;
    EXPECT_EQ(steps_since_battle, 0) << c.x << "," << c.y;
    expect_no_event();
  }
}

TEST_F(WalkingTest, PlayerMovedByAnEventCommand) {
  // Moves made by a running event skip the triggers of a free walk: no event on arrival, no talk
  // and no step counted. Bumping a blocked cell with an event is the exception, and it replaces
  // the running event from step 0.
  struct Case {
    const char* name;
    std::function<void()> setup;  // the player at (20, 20) moves left while event 40 runs at step 3
    int x;
    uint8_t event_no, event_step;
  } cases[] = {
      {"onto a cell with an event: no trigger, no step", [&] { map_cell(19, 20)->event = 5; }, 19, 40, 3},
      {"into a blocked cell with an event: that event starts",
       [&] {
         map_cell(19, 20)->tile = kTileWater;
         map_cell(19, 20)->event = 12;
       },
       20, 12, 0},
      {"into a blocked cell without an event: the running event goes on",
       [&] { map_cell(19, 20)->tile = kTileWater; }, 20, 40, 3},
      {"into a character: sent back, no talk",
       [&] {
         stand(1, 19, 20);
         actors[1].talk_event = 9;
       },
       20, 40, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    place_player(20, 20);
    c.setup();
    // Set by hand to stand for event 40 in the middle of its work, so a changed number or step
    // shows that another event took over.
    map_event_running = true;
    map_event_no = 40;
    map_event_step = 3;
    steps_since_battle = 0;
    // Direction 3 is left; 0 is up, 1 right and 2 down.
    form->move_actor(0, 3, 1);
    EXPECT_EQ(actors[0].x, c.x);
    EXPECT_EQ(map_event_no, c.event_no);
    EXPECT_EQ(map_event_step, c.event_step);
    EXPECT_TRUE(map_event_running);
    EXPECT_EQ(steps_since_battle, 0);
  }
}

TEST_F(WalkingTest, PlayerAlwaysMovesOneCell) {
  place_player(20, 20);
  // The step of 5 is ignored for the player, while the other actors do use theirs.
  form->move_actor(0, 1, 5);
  EXPECT_EQ(actors[0].x, 21);
}

// ---- the other actors ----

TEST_F(WalkingTest, ActorMovesFollowTheRules) {
  struct Case {
    const char* name;
    std::function<void()> setup;  // actor 1 at (30, 30), the player at (20, 20)
    // An unknown value such as 7 leaves the actor where it is.
    uint8_t dir;
    // Cells between start and end are not looked at, so a step of 2 can pass over water. The
    // target is held to the map: 1000 down from row 30 ends at 98. The most negative value wraps
    // when it is subtracted from 30, giving a large negative column, so the actor ends at 0 and
    // not at 98.
    int32_t step;
    int x, y;  // where actor 1 ends
  } cases[] = {
      {"one cell right", [] {}, 1, 1, 31, 30},
      {"one cell up", [] {}, 0, 1, 30, 29},
      {"step 2 jumps over a blocked cell", [&] { map_cell(31, 30)->tile = kTileWater; }, 1, 2, 32, 30},
      {"step 2 onto a blocked cell", [&] { map_cell(32, 30)->tile = kTileWater; }, 1, 2, 30, 30},
      {"onto a blocked tile", [&] { map_cell(31, 30)->tile = kTileWall; }, 1, 1, 30, 30},
      {"onto the player", [&] { place_player(31, 30); }, 1, 1, 30, 30},
      {"onto the player's position when the player is hidden",
       [&] {
         // The player leaves no mark in a cell, so the position itself has to be compared, and it
         // blocks even while the player is hidden.
         place_player(31, 30);
         actors[0].present = 0;
       },
       1, 1, 30, 30},
      {"onto a cell marked by a present actor", [&] { stand(2, 31, 30); }, 1, 1, 30, 30},
      {"onto a cell marked by a hidden actor", [&] { stand(3, 31, 30); }, 1, 1, 30, 30},
      {"onto a mark that names no actor", [&] { map_cell(31, 30)->occupant = 77; }, 1, 1, 30, 30},
      {"onto a cell with an event: nothing starts", [&] { map_cell(31, 30)->event = 5; }, 1, 1, 31, 30},
      {"past the map's edge", [&] { stand(1, 98, 30); }, 1, 1, 98, 30},
      {"an unknown direction", [] {}, 7, 1, 30, 30},
      {"a step of 1000 stops at the edge", [] {}, 2, 1000, 30, 98},
      {"a negative step goes the other way", [] {}, 1, -1, 29, 30},
      {"the most negative step wraps as 32-bit values do", [&] { map_cell(0, 30)->tile = 1; }, 3,
       -2147483647 - 1, 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    place_player(20, 20);
    stand(1, 30, 30);
    c.setup();
    // Read after the setup, since one row stands the actor at the edge instead of at (30, 30).
    const int x0 = actors[1].x, y0 = actors[1].y;
    form->move_actor(1, c.dir, c.step);
    EXPECT_EQ(actors[1].x, c.x);
    EXPECT_EQ(actors[1].y, c.y);
    EXPECT_EQ(map_cell(c.x, c.y)->occupant, 1) << "the actor marks the cell it stands on";
    if (c.x != x0 || c.y != y0) {
      EXPECT_EQ(map_cell(x0, y0)->occupant, 0) << "and leaves its old cell";
    }
    if (c.step == 2 && c.x == 32) {
      EXPECT_EQ(map_cell(31, 30)->occupant, 0) << "the cell jumped over";
    }
    expect_no_event();
  }
}

TEST_F(WalkingTest, RefusedWandererStaysButTurns) {
  // Actor 1 at (30, 30) boxed in: the player left of it, water above, hidden actor 3 to the right
  // and the mark of actor 2 (which is hidden too, so its mark never goes away) below.
  struct Facing {
    // The number drawn is the direction, and the other three are the facing that goes with it: 0
    // is up, with frames 4 and 5.
    int r, first, last, frame;
  } facings[] = {{0, 4, 5, 4}, {1, 2, 3, 2}, {2, 0, 1, 0}, {3, 6, 7, 6}};
  for (const Facing& f : facings) {
    fresh();
    for (int a : {2, 4, 5}) actors[a].present = 0;
    stand(1, 30, 30);
    place_player(29, 30);
    map_cell(30, 29)->tile = kTileWater;
    stand(3, 31, 30);
    map_cell(30, 31)->occupant = 2;
    // Frame 3 starts none of the four cycles, so the jump to the first frame shows in every case.
    actors[1].frame = 3;
    // Finding the seed uses up a draw, so it is set again here for the wandering to draw f.r
    // first.
    set_random_seed(seed_drawing(4, f.r));
    form->wander_npcs();
    EXPECT_EQ(actors[1].x, 30) << f.r;
    EXPECT_EQ(actors[1].y, 30) << f.r;
    EXPECT_EQ(map_cell(30, 30)->occupant, 1);
    EXPECT_EQ(actors[1].first_frame, f.first) << f.r;
    EXPECT_EQ(actors[1].last_frame, f.last) << f.r;
    EXPECT_EQ(actors[1].frame, f.frame) << f.r;
  }
}

TEST_F(WalkingTest, WanderingDrawsOncePerPresentActorInIndexOrder) {
  for (int a = 1; a < kActorCount; ++a) actors[a].present = 0;
  const uint32_t s = 4242;
  set_random_seed(s);
  form->wander_npcs();
  // An unchanged seed is the sign that nothing was drawn; the encounter tests use the same check.
  EXPECT_EQ(random_seed(), s) << "no present actor, no draw";

  // Actors 7 and 30 present on open ground: each draws once, 7 first.
  stand(7, 30, 30);
  stand(30, 60, 30);
  actors[7].present = actors[30].present = 1;
  set_random_seed(s);
  // The expected directions are drawn beforehand from the same seed. The first goes to actor 7 and
  // the second to actor 30, so a different order of drawing would send them elsewhere.
  const int r7 = Random(4), r30 = Random(4);
  const int dx[] = {0, 1, 0, -1}, dy[] = {-1, 0, 1, 0};
  // Back to the same seed, so that the wandering repeats the two draws made above.
  set_random_seed(s);
  form->wander_npcs();
  EXPECT_EQ(actors[7].x, 30 + dx[r7]);
  EXPECT_EQ(actors[7].y, 30 + dy[r7]);
  EXPECT_EQ(actors[30].x, 60 + dx[r30]);
  EXPECT_EQ(actors[30].y, 30 + dy[r30]);
  EXPECT_EQ(map_cell(actors[30].x, actors[30].y)->occupant, 30);
  EXPECT_EQ(map_cell(60, 30)->occupant, 0);
}

TEST_F(WalkingTest, Actor30WandersOnTheWanderTimer) {
  for (int a = 1; a < kActorCount; ++a) actors[a].present = 0;
  stand(30, 60, 30);
  actors[30].present = 1;
  form->Timer4.Enabled = true;
  // One millisecond short of the 1500 at which the timer must fire.
  world.scheduler.Advance(1499);
  EXPECT_EQ(actors[30].x * 100 + actors[30].y, 60 * 100 + 30);
  world.scheduler.Advance(1);
  // The direction is left to chance, so the check is on the distance: one cell along one axis.
  EXPECT_EQ(std::abs(actors[30].x - 60) + std::abs(actors[30].y - 30), 1);
  EXPECT_EQ(map_cell(actors[30].x, actors[30].y)->occupant, 30);
  form->Timer4.Enabled = false;
}

// ---- random encounters ----

class EncounterTest : public WalkingTest {
 protected:
  void SetUp() override {
    WalkingTest::SetUp();
    // An area other than 0 is what makes encounters possible; with 0 the counter grows but nothing
    // is drawn.
    characters[0].encounter_area = 1;
    steps_since_battle = 0;
    place_player(20, 20);
  }
  // One step right or left, alternately, on open ground.
  void step() {
    // Goes back and forth between columns 20 and 21, so any number of steps can be taken on the
    // same two cells.
    hold({actors[0].x == 20 ? vcl::VK_RIGHT : vcl::VK_LEFT});
    tick();
  }
};

TEST_F(EncounterTest, NoDrawOnTheFirstSixteenStepsAndOneOnTheSeventeenth) {
  // Three fixed seeds, and one chosen so that its first Random(35) gives 0 and the battle branch
  // is certain to be tested.
  for (uint32_t s : {1u, 77u, 123456u, seed_drawing(35, 0)}) {
    fresh();
    place_player(20, 20);
    steps_since_battle = 0;
    // Set last, so that nothing in the preparation can use up a draw.
    set_random_seed(s);
    for (int k = 1; k <= 16; ++k) {
      step();
      ASSERT_EQ(random_seed(), s) << "step " << k;
      ASSERT_FALSE(map_event_running);
    }
    // Plays the expected draws through by hand: one of 35 for the battle and, if it is 0, one of
    // 10 for the enemy. The seed left afterwards is what the 17th step must leave as well.
    set_random_seed(s);
    const bool hit = Random(35) == 0;
    // A battle's first tick runs at once and draws its enemy from area 1: 0 to 9.
    const int32_t enemy = hit ? Random(10) : -1;
    const uint32_t after_draws = random_seed();
    set_random_seed(s);
    battles.clear();
    step();
    EXPECT_EQ(random_seed(), after_draws) << "the 17th step draws once, and once more for a battle";
    EXPECT_EQ(map_event_running, hit);
    EXPECT_EQ(random_encounter, hit);
    EXPECT_EQ(battles, hit ? std::vector<std::string>{"battle_start_step " + std::to_string(enemy)}
                           : std::vector<std::string>{});
    map_event_running = random_encounter = in_battle = false;
  }
}

TEST_F(EncounterTest, OneStepInThirtyFiveStartsABattle) {
  int hits = 0, trials = 0;
  for (uint32_t s : {11u, 2024u, 31337u, 900001u}) {
    set_random_seed(s);
    for (int k = 0; k < 10000; ++k) {
      // Runs from 17 to 66, past the 16 steps without a draw, so every call draws.
      steps_since_battle = 17 + k % 50;
      form->check_random_encounter();
      ++trials;
      if (map_event_running) {
        ++hits;
        EXPECT_EQ(steps_since_battle, 0);
        EXPECT_TRUE(in_battle);
        // Without clearing these, the check would do nothing from the first battle on.
        map_event_running = false;
        random_encounter = false;
        in_battle = false;
      }
    }
  }
  // Binomial: mean trials / 35, standard deviation about 33; four deviations either side.
  const double mean = trials / 35.0;
  EXPECT_NEAR(hits, mean, 4 * std::sqrt(mean * 34.0 / 35.0)) << hits << " battles in " << trials << " steps";
}

TEST_F(EncounterTest, StepOntoAnEventCellNeverStartsOne) {
  map_cell(21, 20)->event = 5;
  // Well past the 16 quiet steps and with a seed that would give a battle, so only the event cell
  // can be what prevents it.
  steps_since_battle = 100;
  const uint32_t s = seed_drawing(35, 0);
  set_random_seed(s);
  step();
  EXPECT_EQ(random_seed(), s);
  EXPECT_FALSE(random_encounter);
  expect_event_started(5);
}

TEST_F(EncounterTest, CounterAndHiddenLabel) {
  // A caption that the counter would not write, so any update of the label is noticed.
  form->w1.Caption = "-";
  EXPECT_FALSE(form->w1.Visible);
  characters[0].encounter_area = 0;
  const uint32_t s = 5;
  set_random_seed(s);
  // Goes past 16 on purpose: with area 0 not even the later steps may draw.
  for (int k = 0; k < 20; ++k) step();
  EXPECT_EQ(steps_since_battle, 20) << "the counter grows without encounters";
  EXPECT_EQ(form->w1.Caption.get(), "-");
  EXPECT_EQ(random_seed(), s);
  EXPECT_FALSE(map_event_running);

  characters[0].encounter_area = 3;
  steps_since_battle = 0;
  // Three steps stay below the first draw, so no battle can reset the count.
  for (int k = 1; k <= 3; ++k) {
    step();
    EXPECT_EQ(form->w1.Caption.get(), std::to_string(k));
  }
}

TEST_F(EncounterTest, NothingWhileAnEventOrABattleRuns) {
  for (bool* flag : {&map_event_running, &in_battle}) {
    map_event_running = in_battle = false;
    *flag = true;
    form->w1.Caption = "-";
    steps_since_battle = 40;
    // With 40 steps and this seed a battle would start if the check were not held back by the
    // flag.
    const uint32_t s = seed_drawing(35, 0);
    set_random_seed(s);
    form->check_random_encounter();
    EXPECT_EQ(random_seed(), s);
    EXPECT_EQ(form->w1.Caption.get(), "-");
    EXPECT_EQ(steps_since_battle, 40);
  }
  map_event_running = in_battle = false;
}

TEST_F(EncounterTest, BattleStartsEventTwoFiftyWithItsFirstTwoCommandsReplaced) {
  // Copied before the battle, so that the whole table can be searched for other changes
  // afterwards.
  std::vector<tevent> before(map_events.begin(), map_events.end());
  // The next step is the 17th, the first that draws.
  steps_since_battle = 16;
  set_random_seed(seed_drawing(35, 0));
  count_draws();
  step();
  EXPECT_EQ(steps_since_battle, 0);
  EXPECT_TRUE(random_encounter);
  expect_event_started(250);
  ASSERT_EQ(timer3_ticks(), 1) << "the battle's first tick runs inside the move";
  EXPECT_EQ(watched().draws_at_tick[0], 1) << "after the view was drawn once more";
  EXPECT_EQ(draws(), 2) << "and the move's own redraw after it";

  for (int s = 0; s < 3; ++s) {
    // The table is flat, with kMapEventSteps entries for each event, so step s of event 250 lies
    // at this index.
    const tevent& e = map_events[250 * kMapEventSteps + s];
    const tevent want = designed_encounter_step(s);
    // The first step's command becomes 99 and the second's 7; the third keeps its own. The other
    // fields of all three must be as designed.
    const uint8_t command = s == 0 ? 99 : s == 1 ? 7 : want.command;
    EXPECT_EQ(e.command, command) << s;
    EXPECT_EQ(e.text, want.text) << s;
    EXPECT_EQ(e.param_a, want.param_a) << s;
    EXPECT_EQ(e.param_b, want.param_b) << s;
    EXPECT_EQ(e.param_c, want.param_c) << s;
    EXPECT_EQ(e.cond_flag, want.cond_flag) << s;
    EXPECT_EQ(e.cond_item, want.cond_item) << s;
    EXPECT_EQ(e.cond_gold, want.cond_gold) << s;
    EXPECT_EQ(e.branch_event, want.branch_event) << s;
  }
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i].command != map_events[i].command) ++changed;
  EXPECT_EQ(changed, 2) << "nothing else is touched";

  // The next map load brings the event back from the file.
  map_event_running = false;
  // The replaced commands live in the loaded table alone, so loading again has to undo them.
  reload();
  EXPECT_EQ(map_events[250 * kMapEventSteps].command, designed_encounter_step(0).command);
}

// ---- the mouse ----

TEST_F(WalkingTest, MouseButtonIsRecorded) {
  mouse_down = false;
  form->MouseDown(vcl::mbLeft, 0, 10, 10);
  EXPECT_TRUE(mouse_down);
  form->MouseUp(vcl::mbLeft, 0, 10, 10);
  EXPECT_FALSE(mouse_down);
}

// ---- the sample game's maps ----

// The maps compiled from the sample game's sources, walked as a player would.
class SampleMapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    // Skipping here leaves the form unbuilt. TearDown still runs, and resetting an empty pointer
    // does no harm.
    if (!std::filesystem::exists(world.file("map0.dat"))) GTEST_SKIP() << "the sample game has no maps yet";
    form = std::make_unique<TForm1>();
    vcl::SetKeyState(&keys);
  }
  void TearDown() override {
    vcl::SetKeyState(nullptr);
    form.reset();
  }
  // The range is tested before the table is read, as a tile number from a map file could lie
  // outside its 256 entries.
  static bool enterable(int32_t tile) { return tile >= 0 && tile < 256 && tile_passable[tile] != 0; }

  testenv::World world{true};
  vcl::FakeKeyState keys;
  std::unique_ptr<TForm1> form;
};

TEST_F(SampleMapsTest, EveryMapHasGroundWallsEventsAndShownActorsAtTheirMarks) {
  form->load_map(99);
  ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
  // Kept from the state right after load_map(99), so the loop does not depend on what loading the
  // numbered maps does to the table.
  uint8_t presence[kPresenceMaps][kActorCount];
  std::memcpy(presence, actor_presence, sizeof presence);
  // The area may be set from the start or by a command 25 with a nonzero param_a on one of the
  // maps; either is enough.
  bool encounter_area_set = characters[0].encounter_area != 0;
  int shown_actors = 0;
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE("map " + std::to_string(n));
    form->load_map(static_cast<uint8_t>(n));
    ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
    const int sheet_tiles = (tile_sheet->surface().width() / 32) * (tile_sheet->surface().height() / 32);
    int open = 0, blocked = 0, event_cells = 0;
    for (int x = 0; x < 99; ++x)
      for (int y = 0; y < 99; ++y) {
        const tmapcell& c = *map_cell(x, y);
        // Tiles are numbered ten to a row of the sheet, so the last digit is the column and must
        // also lie within the sheet's width.
        ASSERT_TRUE(c.tile >= 0 && c.tile < sheet_tiles && c.tile % 10 < tile_sheet->surface().width() / 32)
            << "tile " << c.tile << " at " << x << "," << y << " is not on the sheet";
        (enterable(c.tile) ? open : blocked)++;
        if (c.event != 0) {
          ++event_cells;
          // An event counts as filled when its first step has a command or a text.
          const tevent& first = *map_event_step_at(c.event, 0);
          EXPECT_TRUE(first.command != 0 || !first.text.empty()) << "event " << int(c.event) << " is empty";
        }
      }
    EXPECT_GT(open, 99 * 99 / 10);
    EXPECT_GT(blocked, 0);
    EXPECT_GT(event_cells, 0);
    for (int a = 1; a < kActorCount; ++a) {
      if (presence[n][a] != 1) continue;
      ++shown_actors;
      const tactor& t = actors[a];
      // Fatal, because the checks below read the map cell at this position.
      ASSERT_TRUE(t.x >= 0 && t.x <= 98 && t.y >= 0 && t.y <= 98) << "actor " << a;
      EXPECT_EQ(map_cell(t.x, t.y)->occupant, a) << "actor " << a << " is not marked where it stands";
      EXPECT_TRUE(enterable(map_cell(t.x, t.y)->tile)) << "actor " << a;
      if (t.talk_event != 0) {
        const tevent& first = *map_event_step_at(t.talk_event, 0);
        EXPECT_TRUE(first.command != 0 || !first.text.empty()) << "actor " << a << "'s talk event is empty";
      }
    }
    for (const tevent& e : map_events)
      if (e.command == 25 && e.param_a != 0) encounter_area_set = true;
  }
  EXPECT_GT(shown_actors, 0);
  EXPECT_TRUE(encounter_area_set) << "no random encounters anywhere";
}

// The view (20 x 14 cells, the player at column 10, row 7) never shows black inside a map; on
// the village's map it never shows ground that cannot be walked to from where the player stands
// (the rooms of the houses, reached only through their doors, and the meadow and the village).
TEST_F(SampleMapsTest, NoViewShowsBlackInsideTheMapOrGroundOfAnotherPart) {
  form->load_map(99);
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE("map " + std::to_string(n));
    form->load_map(static_cast<uint8_t>(n));
    ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
    const vcl::TSurface& sheet = tile_sheet->surface();
    // A tile that looks like the black beyond the map: every pixel of it near black.
    auto all_black = [&](int32_t tile) {
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          // Tile 23 is column 3 of row 2 on the sheet, so its pixels start at (96, 64).
          const uint32_t p = sheet.row((tile / 10) * 32 + y)[(tile % 10) * 32 + x];
          if (((p >> 16) & 0xFF) >= 0x40 || ((p >> 8) & 0xFF) >= 0x40 || (p & 0xFF) >= 0x40) return false;
        }
      return true;
    };
    // The parts of the ground: cells joined by walking (events and characters aside).
    std::vector<int> part(kMapSize * kMapSize, -1);
    int parts = 0;
    for (int start = 0; start < kMapSize * kMapSize; ++start) {
      if (part[start] >= 0 || !enterable(map_cell(start / kMapSize, start % kMapSize)->tile)) continue;
      // A list of cells to visit is used in place of recursion, which could go thousands of calls
      // deep on open ground.
      std::vector<int> todo = {start};
      part[start] = parts;
      while (!todo.empty()) {
        const int c = todo.back();
        todo.pop_back();
        const int x = c / kMapSize, y = c % kMapSize;
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& p : next) {
          if (p[0] < 0 || p[1] < 0 || p[0] > 98 || p[1] > 98) continue;
          const int k = p[0] * kMapSize + p[1];
          if (part[k] < 0 && enterable(map_cell(p[0], p[1])->tile)) {
            // Numbered when it is put on the list, not when it is taken off, so no cell is listed
            // twice.
            part[k] = parts;
            todo.push_back(k);
          }
        }
      }
      ++parts;
    }
    int black_seen = 0, other_part_seen = 0;
    for (int x = 0; x < 99; ++x)
      for (int y = 0; y < 99; ++y) {
        const int here = part[x * kMapSize + y];
        // Blocked cells have no part, and the player cannot look out from them.
        if (here < 0) continue;
        // The view runs from 10 columns left of the player to 9 right, and from 7 rows above to 6
        // below.
        for (int vx = x - 10; vx < x + 10; ++vx)
          for (int vy = y - 7; vy < y + 7; ++vy) {
            if (vx < 0 || vy < 0 || vx > 98 || vy > 98) continue;  // beyond the map: black is right
            const tmapcell& c = *map_cell(vx, vy);
            // Every sighting is counted but only the first is reported, since one bad cell can be
            // seen from hundreds of places.
            if (all_black(c.tile) && black_seen++ == 0)
              ADD_FAILURE() << "black at " << vx << "," << vy << " seen from " << x << "," << y;
            const int there = part[vx * kMapSize + vy];
            // Blocked cells have part -1 and do not count as foreign ground, so walls between two
            // parts may be in view.
            if (n == 0 && there >= 0 && there != here && other_part_seen++ == 0)
              ADD_FAILURE() << "ground at " << vx << "," << vy << " seen from " << x << "," << y;
          }
      }
    EXPECT_EQ(black_seen, 0);
    EXPECT_EQ(other_part_seen, 0);
  }
}

TEST_F(SampleMapsTest, NewGameWalksFromTheStartToTheNearestEvent) {
  form->load_map(99);
  ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
  characters[0].encounter_area = 0;  // this walk is about the ground, not about battles
  const int sx = actors[0].x, sy = actors[0].y;
  ASSERT_TRUE(enterable(map_cell(sx, sy)->tile)) << "the start cannot be entered";
  EXPECT_EQ(map_cell(sx, sy)->occupant, 0);

  // Breadth first over the cells the player can step on without starting anything; the nearest move
  // that starts an event (onto or into a cell with one, or into a character with a talk event) is the
  // goal of the walk.
  const int dx[] = {0, 1, 0, -1}, dy[] = {-1, 0, 1, 0};
  // Same order as dx and dy, so a direction found by the search can be pressed as a key.
  const WORD key[] = {vcl::VK_UP, vcl::VK_RIGHT, vcl::VK_DOWN, vcl::VK_LEFT};
  std::vector<int> from(kMapSize * kMapSize, -1), dir_in(kMapSize * kMapSize, -1);
  std::vector<int> queue = {sx * kMapSize + sy};
  // The start is its own predecessor, which is what ends the walk back along the path.
  from[queue[0]] = queue[0];
  int goal = -1, goal_dir = -1, reached = 0;
  uint8_t goal_event = 0;
  bool goal_enters = false;
  // Goes by index because the queue grows inside the loop, which could invalidate iterators.
  for (size_t q = 0; q < queue.size(); ++q) {
    ++reached;
    const int x = queue[q] / kMapSize, y = queue[q] % kMapSize;
    for (int d = 0; d < 4; ++d) {
      const int nx = x + dx[d], ny = y + dy[d];
      if (nx < 0 || ny < 0 || nx > 98 || ny > 98) continue;
      const tmapcell& c = *map_cell(nx, ny);
      const tactor* other = c.occupant != 0 ? actor_at(c.occupant) : nullptr;
      // A present character with a talk event comes before the event of the cell it stands on.
      const uint8_t starts =
          other && other->present == 1 && other->talk_event != 0 ? other->talk_event : c.event;
      if (starts != 0) {
        // The first find is the nearest, as cells are visited in order of distance. The search
        // still goes on, so that reached counts the whole ground.
        if (goal >= 0) continue;
        goal = queue[q];
        goal_dir = d;
        goal_event = starts;
        // True when the last move ends on the cell; false for a bump into a blocked cell or a
        // talk, neither of which counts as a step.
        goal_enters = enterable(c.tile) && !(other && other->present == 1 && other->talk_event != 0);
      } else if (enterable(c.tile) && c.occupant == 0 && from[nx * kMapSize + ny] < 0) {
        from[nx * kMapSize + ny] = queue[q];
        dir_in[nx * kMapSize + ny] = d;
        queue.push_back(nx * kMapSize + ny);
      }
    }
  }
  EXPECT_GE(reached, 200) << "the ground around the start is too small";
  ASSERT_GE(goal, 0) << "no event can be reached from the start (" << reached << " cells reached)";
  std::vector<int> path = {goal_dir};
  // Follows the predecessors from the goal to the start and puts each direction in front, so the
  // path reads forwards.
  for (int c = goal; c != from[c]; c = from[c]) path.insert(path.begin(), dir_in[c]);

  for (size_t k = 0; k < path.size(); ++k) {
    // The event may start on the last move alone; one starting earlier would mean that the search
    // and the game disagree about a cell.
    ASSERT_FALSE(map_event_running) << "an event started on the way, at step " << k;
    keys.ReleaseAll();
    keys.Press(key[path[k]]);
    form->Timer2Timer(form.get());
  }
  EXPECT_TRUE(map_event_running);
  EXPECT_EQ(map_event_no, goal_event);
  // Every move is a step, except a last one that bumps or talks.
  EXPECT_EQ(static_cast<size_t>(steps_since_battle), path.size() - (goal_enters ? 0 : 1));
}

}  // namespace
}  // namespace fieldtest
