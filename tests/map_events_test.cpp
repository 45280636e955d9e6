// The map-event interpreter: every command's effect and the tick at which its step ends, the
// branch conditions, the flat step addressing, the yes/no question and the end of an event.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/random.h"
#include "tests/events_fixture.h"
#include "vcl/sjis.h"

namespace fieldtest {
namespace {

// Adds nothing to its base but a suite name. The tests write steps into the event table with
// set(event, step, ...), start the event, let ticks pass and then compare the global game state
// and the form's timers with what the command should have left.
class MapEventTest : public EventTest {};

// ---- every command ----

TEST_F(MapEventTest, EveryCommandHasItsEffectAndEndsItsStepAtItsTick) {
  // How the step is left: after `ticks` ticks by the interpreter itself, or the event ends.
  enum End { next_step, event_ends };
  // One row per command. setup runs before the event starts, player stands in for the person at
  // the keys or for the end of a battle, and check runs after the step has been left.
  struct Case {
    const char* name;
    tevent step;
    std::function<void()> setup;
    int ticks;  // ticks of the step, the one that ends it included
    End end;
    std::function<void()> check;
    // The empty default lets rows that need no outside action leave this member out.
    std::function<void(int)> player = {};  // acts after each tick
  };
  // The picture for the show_picture row has to exist as a file before the table runs; its
  // contents do not matter here, only the number of ticks.
  vcl::TBitmap picture;
  picture.SetSize(320, 224);
  picture.SaveToFile(world.file("slide.bmp"));
  const Case cases[] = {
      {"0 show_text", make_step(0, 1, 0, 0, "ab"), [] {}, 2, next_step,
       [this] {
         EXPECT_TRUE(form->moji.Visible);
         EXPECT_FALSE(form->moji_wait.Enabled);
       },
       [this](int) {
         // The first tick types "ab" and the second finds the text used up and opens the wait for
         // the button. Confirming at once makes the step last exactly 2 ticks.
         if (form->moji_wait.Enabled) confirm();
       }},
      {"5 show_picture", make_step(5, 0, 0, 0, "slide.bmp"), [] {}, 17, next_step, [] { EXPECT_FALSE(slide_bitmap); }},
      {"20 fixed_battle", make_step(20, 12, 3), [] {}, 4, next_step,
       [this] {
         EXPECT_TRUE(in_battle);
         // The step never ends by itself, so the count of 4 comes from the player function below,
         // which ends the battle after the fourth tick.
         EXPECT_EQ(calls, std::vector<std::string>(4, "battle_start_step 12"));
       },
       [this](int n) {
         if (n == 4) form->advance_event_step();  // the end of the battle
       }},
      {"99 random_battle", make_step(99), [] {
         characters[0].encounter_area = 3;
         set_random_seed(77);
       },
       2, next_step,
       [this] {
         // The same seed as in the setup replays the draws the step made. Area 3 gives enemies 20
         // to 29, and a new one is drawn at each of the two ticks, so two calls are expected.
         set_random_seed(77);
         const int first = Random(10) + 20, second = Random(10) + 20;
         EXPECT_EQ(calls, (std::vector<std::string>{"battle_start_step " + std::to_string(first),
                                                    "battle_start_step " + std::to_string(second)}));
       },
       [this](int n) {
         if (n == 2) form->advance_event_step();
       }},
      {"24 ask_yes_no", make_step(24, 41, 0), [] {}, 3, event_ends,
       [this] {
         // The yes answer leads to event 41, so the event the step belongs to is over while the
         // interpreter goes on running.
         EXPECT_EQ(map_event_no, 41);
         EXPECT_TRUE(map_event_running);
         EXPECT_FALSE(form->yesorno_box.Visible);
       },
       [this](int n) {
         // The answer is held back until the third tick to show that the open question waits
         // without leaving its step.
         if (n < 3) return;
         vcl::WORD key = vcl::VK_RETURN;
         form->yesornoKeyDown(form.get(), key, {});
       }},
      {"1 set_flag", make_step(1, 9), [] { flags[9] = 0; }, 1, next_step, [] { EXPECT_EQ(flags[9], 1); }},
      {"2 clear_flag", make_step(2, 9), [] { flags[9] = 1; }, 1, next_step, [] { EXPECT_EQ(flags[9], 0); }},
      {"3 give_item", make_step(3, 5), [] { items[5].count = 2; }, 1, next_step,
       [] { EXPECT_EQ(items[5].count, 3); }},
      {"4 take_item", make_step(4, 5), [] { items[5].count = 2; }, 1, next_step,
       [] { EXPECT_EQ(items[5].count, 1); }},
      {"6 redraw_view", make_step(6), [] { back_buffer->Canvas()->Brush.Color = vcl::clBlack;
         // The buffer is blacked out first, so a tile's colour in its corner can only come from
         // the redraw. With the player at (20, 20) the corner shows the map cell (10, 13).
         back_buffer->Canvas()->FillRect(vcl::Rect(0, 0, 640, 448)); },
       1, next_step,
       [] { EXPECT_EQ(back_buffer->surface().pixel(kTileBaseX, kTileBaseY), tile_colour(designed_tile(10, 13))); }},
      {"7 end_event", make_step(7), [] {}, 1, event_ends, [this] { expect_field_given_back(); }},
      {"8 show_actor", make_step(8, 3), [] { map_cell(6, 3)->occupant = 0; }, 1, next_step,
       [] {
         // The setup cleared the cell's mark, so both the actor's presence and its mark on the map
         // have to come from the command.
         EXPECT_EQ(actors[3].present, 1);
         EXPECT_EQ(map_cell(6, 3)->occupant, 3);
       }},
      {"9 hide_actor keeps the mark", make_step(9, 1), [] {}, 1, next_step,
       [] {
         EXPECT_EQ(actors[1].present, 0);
         // Unlike show_actor, hiding touches only the actor: the cell (3, 2) still names actor 1
         // as its occupant.
         EXPECT_EQ(map_cell(3, 2)->occupant, 1);
       }},
      {"10 move_actor_up", make_step(10, 0, 2), [] {}, 2, next_step,
       [] { EXPECT_EQ(actors[0].y * 100 + actors[0].x, 18 * 100 + 20); }},
      {"11 move_actor_right", make_step(11, 0, 2), [] {}, 2, next_step,
       [] { EXPECT_EQ(actors[0].y * 100 + actors[0].x, 20 * 100 + 22); }},
      {"12 move_actor_down", make_step(12, 0, 2), [] {}, 2, next_step,
       [] { EXPECT_EQ(actors[0].y * 100 + actors[0].x, 22 * 100 + 20); }},
      {"13 move_actor_left", make_step(13, 0, 2), [] {}, 2, next_step,
       [] { EXPECT_EQ(actors[0].y * 100 + actors[0].x, 20 * 100 + 18); }},
      {"14 add_stat", make_step(14, 1, 30, 2), [] { characters[2].hp = 10; }, 1, next_step,
       [] { EXPECT_EQ(characters[2].hp, 40); }},
      {"15 subtract_stat", make_step(15, 19, 250, 0), [] { characters[0].max_hp = 100; }, 1, next_step,
       [] { EXPECT_EQ(characters[0].max_hp, -150); }},
      {"16 warp_player", make_step(16, 30, 31), [] {}, 1, next_step,
       [] { EXPECT_EQ(actors[0].x * 100 + actors[0].y, 30 * 100 + 31); }},
      {"17 change_map", make_step(17, 0, 12, 14), [] {}, 1, event_ends,
       [this] {
         EXPECT_EQ(actors[0].x * 100 + actors[0].y, 12 * 100 + 14);
         EXPECT_EQ(characters[0].map_no, 0);
         expect_field_given_back();
       }},
      {"18 join_party", make_step(18, 4), [] { party_slot2 = party_slot3 = 0; }, 1, next_step,
       [] {
         EXPECT_EQ(party_slot2, 4);
         EXPECT_EQ(characters[4].in_party, 1);
       }},
      {"19 leave_party", make_step(19, 4),
       [] {
         party_slot2 = 4;
         party_slot3 = 0;
         characters[4].in_party = 1;
       },
       1, next_step,
       [] {
         EXPECT_EQ(party_slot2, 0);
         EXPECT_EQ(characters[4].in_party, 0);
       }},
      {"21 learn_magic", make_step(21, 2, 40), [] { characters[2].knows_magic[40] = 0; }, 1, next_step,
       [] { EXPECT_EQ(characters[2].knows_magic[40], 1); }},
      {"22 forget_magic", make_step(22, 2, 40), [] { characters[2].knows_magic[40] = 1; }, 1, next_step,
       [] { EXPECT_EQ(characters[2].knows_magic[40], 0); }},
      {"23 goto_event", make_step(23, 5), [] {}, 1, event_ends,
       [this] {
         // The jump replaces the event without stopping the interpreter: step and tick counter
         // start from 0 again and Timer3 stays on.
         EXPECT_TRUE(map_event_running);
         EXPECT_EQ(map_event_no, 5);
         EXPECT_EQ(map_event_step, 0);
         EXPECT_EQ(map_step_ticks, 0);
         EXPECT_TRUE(form->Timer3.Enabled);
         EXPECT_EQ(form->Timer3.Interval, 90u) << "the new event's first tick comes at the idle interval";
       }},
      {"23 goto_event 0", make_step(23, 0), [] {}, 1, event_ends, [this] { expect_field_given_back(); }},
      {"25 set_encounter_area", make_step(25, 3), [] { steps_since_battle = 12; }, 1, next_step,
       [] {
         EXPECT_EQ(characters[0].encounter_area, 3);
         EXPECT_EQ(steps_since_battle, 0);
       }},
      {"26 screen_effect", make_step(26, 4), [] {}, 1, next_step,
       [this] { EXPECT_EQ(calls, std::vector<std::string>{"play_screen_transition 4"}); }},
      {"27 play_wave", make_step(27, 0, 0, 0, "missing.wav"), [] {}, 1, next_step,
       [this] { EXPECT_EQ(world.dialogs.shown, std::vector<std::string>{SJ("wavファイルロード失敗です")}); }},
      {"28 play_music stops the music", make_step(28), [] { current_music = "field.mid"; }, 1, next_step,
       [] { EXPECT_EQ(current_music, ""); }},
      {"29 full_heal", make_step(29),
       [] {
         // HP and MP are set to different values below their maxima, so a swap of the two or a
         // partial heal would show in the packed numbers.
         for (auto& c : characters) {
           c.hp = 1;
           c.mp = 2;
           c.max_hp = 50;
           c.max_mp = 20;
         }
       },
       1, next_step,
       [] {
         // Only the characters 0 to 9 are covered by the heal; the next check pins that limit with
         // character 10.
         for (int i = 0; i < 10; ++i) EXPECT_EQ(characters[i].hp * 100 + characters[i].mp, 50 * 100 + 20) << i;
         EXPECT_EQ(characters[10].hp * 100 + characters[10].mp, 1 * 100 + 2) << "character 10 is not healed";
       }},
      {"30 shake_screen", make_step(30), [] {}, 1, next_step,
       [this] { EXPECT_EQ(calls, std::vector<std::string>{"shake_form -1"}); }},
      {"31 is no command", make_step(31, 9), [] {}, 1, next_step, [] { EXPECT_EQ(flags[9], 0); }},
      {"98 is no command", make_step(98), [] {}, 1, next_step, [] {}},
      {"100 is no command", make_step(100), [] {}, 1, next_step, [] {}},
      {"255 is no command", make_step(255), [] {}, 1, next_step, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.dialogs.shown.clear();
    // The rows alter flags, party, map and actors, so each starts from a fresh state and a
    // reloaded map. calls is cleared after that, which leaves only what the row itself records.
    reset_game_state();
    reload();
    calls.clear();
    place_player(20, 20);
    // Both are switched on beforehand, so that finding them off after the step is a real result
    // and not just their initial state.
    form->Timer1.Enabled = form->Timer4.Enabled = true;
    form->Timer3.Interval = 90;
    set(40, 3, c.step);
    set(40, 4, make_step(24));  // the next step waits at a question
    c.setup();
    start(40);
    // start begins at step 0, so the position is moved to the step under test afterwards.
    // Beginning at 3 also makes the expected 4 differ from a step number that was merely reset.
    map_event_step = 3;
    const int ticks = ticks_until_step_ends(400, c.player);
    EXPECT_EQ(ticks, c.ticks);
    // Step 4 has not run a tick yet at this point, hence the tick counter of 0. The 7 ms interval
    // is that of a running event, in contrast to the 90 ms at which a new one begins.
    if (c.end == next_step) {
      EXPECT_TRUE(map_event_running);
      EXPECT_EQ(map_event_no, 40);
      EXPECT_EQ(map_event_step, 4);
      EXPECT_EQ(map_step_ticks, 0);
      EXPECT_TRUE(form->Timer3.Enabled);
      EXPECT_EQ(form->Timer3.Interval, 7u);
      EXPECT_FALSE(form->Timer1.Enabled);
      EXPECT_FALSE(form->Timer4.Enabled);
      EXPECT_EQ(form->Timer2.Interval, 10u);
    }
    c.check();
  }
}

// Typing and leaving are separate: the ticks write two bytes at a time, then Timer3 goes off and
// moji_wait comes on. Only the confirmation moves the event to step 1 and starts Timer3 again.
TEST_F(MapEventTest, TextStepsEndByTheButton) {
  set(1, 0, make_step(0, 1, 0, 0, "abcd"));
  set(1, 1, make_step(7));
  start(1);
  int ticks = 0;
  // The bound of 20 keeps a text that never reaches its wait from hanging the test.
  while (form->Timer3.Enabled && ticks < 20) {
    tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(map_event_step, 0);
  EXPECT_TRUE(form->moji_wait.Enabled);
  EXPECT_EQ(map_step_ticks, 3);  // "ab", "cd" and the empty piece
  confirm();
  EXPECT_EQ(map_event_step, 1);
  EXPECT_TRUE(form->Timer3.Enabled);
  EXPECT_FALSE(form->moji_wait.Enabled);
  EXPECT_TRUE(form->moji.Visible) << "the text stays until the next text or the end";
  tick();
  expect_field_given_back();
}

TEST_F(MapEventTest, BattlesCallTheBattleStartOnEveryTickUntilTheBattleEndsTheStep) {
  struct Case {
    const char* name;
    tevent step;
    uint8_t area;
  } cases[] = {
      {"fixed_battle", make_step(20, 12, 3), 1},
      {"random_battle in area 2", make_step(99), 2},
      {"random_battle in area 26 wraps", make_step(99), 26},
      {"random_battle in area 0 wraps", make_step(99), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // Reset for each row, so that in_battle being true afterwards is the work of this row's calls.
    in_battle = false;
    characters[0].encounter_area = c.area;
    set(40, 0, c.step);
    start(40);
    set_random_seed(1234);
    std::vector<std::string> expected;
    for (int k = 0; k < 3; ++k) {
      int enemy = c.step.param_a;
      if (c.step.command == 99) {
        // The enemy is worked out before the tick by drawing from the generator and then putting
        // the seed back, so that the tick draws the same number. This holds only while the step
        // makes one draw per tick.
        const uint32_t seed = random_seed();
        // Enemy numbers are bytes. Area 2 gives 10 to 19; area 26 gives 250 to 259, of which the
        // last four wrap to 0 to 3; area 0 gives -10 to -1, which becomes 246 to 255.
        enemy = (Random(10) + (c.area - 1) * 10 + 256) % 256;
        set_random_seed(seed);
      }
      expected.push_back("battle_start_step " + std::to_string(enemy));
      tick();
    }
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(in_battle);
    EXPECT_EQ(map_event_step, 0);
    EXPECT_EQ(map_step_ticks, 0) << "the battle start counts its ticks itself";
    form->advance_event_step();  // the end of the battle
    EXPECT_EQ(map_event_step, 1);
    form->stop_event();
  }
}

// ---- addressing ----

TEST_F(MapEventTest, StepsRunOnIntoTheNextEventAndWrapAfter255) {
  set(1, 20, make_step(1, 30));
  set(2, 0, make_step(1, 31));
  set(2, 1, make_step(7));
  start(1);
  // A step's flat address is event x 21 + step. Event 1's step 20 is 41, and the following 42 is
  // also event 2's step 0, so running on reaches that event while map_event_no stays 1.
  map_event_step = 20;
  tick();
  EXPECT_EQ(flags[30], 1);
  EXPECT_EQ(map_event_step, 21);
  EXPECT_EQ(map_event_no, 1);
  tick();
  EXPECT_EQ(flags[31], 1) << "event 1's step 21 is event 2's step 0";
  tick();
  EXPECT_FALSE(map_event_running);

  // Event 0's step 255 is flat address 255 (event 12, step 3): after it comes step 0.
  set(0, 0, make_step(1, 33));
  set(12, 3, make_step(1, 32));
  // The position is set by hand, since start would put the step at 0. The step number is a byte,
  // so 255 is followed by 0 within the same event.
  map_event_running = true;
  map_event_no = 0;
  map_event_step = 255;
  tick();
  EXPECT_EQ(flags[32], 1);
  EXPECT_EQ(map_event_step, 0);
  tick();
  EXPECT_EQ(flags[33], 1);
}

TEST_F(MapEventTest, AStepPastTheTableEndsTheEvent) {
  map_event_running = true;
  map_event_no = 255;
  map_event_step = 250;  // 255 x 21 + 250 = 5,605: past the 5,376 steps
  // The event was not begun through start, so the timer is switched on here; otherwise finding it
  // off afterwards would prove nothing.
  form->Timer3.Enabled = true;
  tick();
  expect_field_given_back();
}

// ---- conditions ----

TEST_F(MapEventTest, BranchConditionsAreTestedBeforeTheCommand) {
  struct Case {
    const char* name;
    // Fills in the step's condition and the game state it is tested against together, which is why
    // it has to run after the state is cleared and before the step is stored.
    std::function<void(tevent&)> condition;
    bool branches;
  } cases[] = {
      {"flag set", [](tevent& s) { s.cond_flag = 3; flags[3] = 1; }, true},
      {"flag clear", [](tevent& s) { s.cond_flag = 3; flags[3] = 0; }, false},
      {"flag 0 is no condition", [](tevent& s) { s.cond_flag = 0; flags[0] = 1; }, false},
      {"item held", [](tevent& s) { s.cond_item = 4; items[4].count = 1; }, true},
      {"item not held", [](tevent& s) { s.cond_item = 4; items[4].count = 0; }, false},
      {"item 0 is no condition", [](tevent& s) { s.cond_item = 0; items[0].count = 9; }, false},
      {"gold equal", [](tevent& s) { s.cond_gold = 100; characters[0].gold = 100; }, true},
      {"gold above", [](tevent& s) { s.cond_gold = 50; characters[0].gold = 100; }, true},
      {"gold below", [](tevent& s) { s.cond_gold = 150; characters[0].gold = 100; }, false},
      {"gold 0 is no condition", [](tevent& s) { s.cond_gold = 0; characters[0].gold = 100; }, false},
      {"negative gold amount", [](tevent& s) { s.cond_gold = -5; characters[0].gold = -5; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a flag, item or gold amount from an earlier row could decide a later one, and
    // flag 9 could already be set by a command that ran before.
    flags.fill(0);
    for (auto& i : items) i.count = 0;
    characters[0].gold = 0;
    tevent s = make_step(1, 9);
    s.branch_event = 6;
    c.condition(s);
    set(1, 0, s);
    set(6, 0, make_step(24));
    start(1);
    tick();
    // The command under test is set_flag 9, so a flag still at 0 means that the branch was taken
    // in place of the command and not after it.
    EXPECT_EQ(flags[9], c.branches ? 0 : 1) << "the command runs only without a branch";
    EXPECT_EQ(map_event_no, c.branches ? 6 : 1);
    EXPECT_EQ(map_event_step, c.branches ? 0 : 1);
    EXPECT_TRUE(map_event_running);
    EXPECT_TRUE(form->Timer3.Enabled);
    EXPECT_EQ(form->Timer3.Interval, c.branches ? 90u : 7u);
    form->stop_event();
  }
}

TEST_F(MapEventTest, ConditionsAreTestedOnEveryTickOfAStepAndABranchToZeroEnds) {
  // A step of five ticks, so that the condition can become true in the middle of it.
  tevent s = make_step(10, 0, 5);  // five cells up
  s.cond_flag = 3;
  s.branch_event = 0;
  set(1, 0, s);
  start(1);
  tick();
  tick();
  EXPECT_EQ(actors[0].y, 18);
  flags[3] = 1;
  tick();
  // The third tick tests the condition before it walks: y stays at 18, the remaining three cells
  // are dropped, and a branch to event 0 ends the event.
  EXPECT_EQ(actors[0].y, 18);
  expect_field_given_back();
  EXPECT_EQ(map_event_no, 0);
}

// The two tables read the same field in opposite directions. With 100 gold and an amount of 50, a
// map event branches because 100 is at least 50, while an item event does not because 100 is more
// than 50. Equal amounts branch in both.
TEST_F(MapEventTest, TheGoldConditionOfItemEventsHoldsAtOrBelowTheAmount) {
  struct Case {
    int32_t gold, amount;
    bool map_branches, item_branches;
  } cases[] = {{100, 100, true, true}, {100, 50, true, false}, {40, 50, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gold) + " gold, condition " + std::to_string(c.amount));
    characters[0].gold = c.gold;
    for (const EventTable* table : {&map_event_table(), &item_event_table()}) {
      tevent s = make_step(1, 9);
      s.cond_gold = c.amount;
      *table->step_at(1, 0) = s;
      // The flag is cleared for each table, as a command run for the first table would otherwise
      // hide a branch in the second.
      flags[9] = 0;
      start_event(*form, *table, 1);
      run_event_tick(*form, *table);
      EXPECT_EQ(flags[9] == 0, table->item_events ? c.item_branches : c.map_branches) << table->item_events;
      form->stop_event();
    }
  }
}

// ---- edges of the commands ----

TEST_F(MapEventTest, ItemCountsStayWithinAByte) {
  struct Case {
    uint8_t command;
    uint8_t before, after;
  } cases[] = {{3, 254, 255}, {3, 255, 255}, {4, 0, 0}, {4, 1, 0}};
  // The count stops at the ends of its range: 255 plus one stays 255 where a plain byte would
  // become 0, and 0 minus one stays 0 where it would become 255.
  for (const Case& c : cases) {
    items[7].count = c.before;
    set(1, 0, make_step(c.command, 7));
    start(1);
    tick();
    EXPECT_EQ(items[7].count, c.after) << int(c.command) << " on " << int(c.before);
    form->stop_event();
  }
}

TEST_F(MapEventTest, StatIndicesThatNameNoStatChangeNothing) {
  for (int index : {17, 18, 21, 22, 100, 255}) {
    for (uint8_t command : {14, 15}) {
      SCOPED_TRACE(std::to_string(index) + " / " + std::to_string(command));
      characters[1].hp = 5;
      // The whole record is copied and compared byte by byte, so a write to any field of character
      // 1 is noticed, not only one to its HP.
      const tcharacter before = characters[1];
      set(1, 0, make_step(command, static_cast<uint8_t>(index), 9, 1));
      start(1);
      EXPECT_EQ(ticks_until_step_ends(), 1);
      EXPECT_EQ(std::memcmp(&before, &characters[1], sizeof before), 0);
      form->stop_event();
    }
  }
  // The other indices change their field (the table itself is the state's stat_field) and no other.
  for (int index = 0; index <= 20; ++index) {
    if (index == 17 || index == 18) continue;
    // A zeroed record leaves the chosen field as the only one in use: it starts at 3, the command
    // adds 7, and 10 must result.
    characters[3] = tcharacter{};
    *stat_field(characters[3], index) = 3;
    set(1, 0, make_step(14, static_cast<uint8_t>(index), 7, 3));
    start(1);
    tick();
    EXPECT_EQ(*stat_field(characters[3], index), 10) << index;
    // The expected record is built through stat_field as well. The loop therefore shows that the
    // command changes just the field of that index, but not which index means which stat.
    tcharacter expected{};
    *stat_field(expected, index) = 10;
    EXPECT_EQ(std::memcmp(&expected, &characters[3], sizeof expected), 0) << index << ": no other field";
    form->stop_event();
  }
}

TEST_F(MapEventTest, WalkingCommandsWalkOneCellATickWithAPause) {
  struct Case {
    // A count of 0 still walks one cell and takes one tick, the same as a count of 1.
    uint8_t cells;
    int ticks;
    std::function<void()> setup;
    int x;
  } cases[] = {
      {0, 1, [] {}, 21},
      {1, 1, [] {}, 21},
      {3, 3, [] {}, 23},
      {3, 3, [] { map_cell(22, 20)->tile = kTileWater; }, 21},  // refused cells take their ticks all the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.cells));
    // Brings back the map's own tiles and actors, so that changes made by an earlier row do not
    // carry over.
    reload();
    place_player(20, 20);
    c.setup();
    set(1, 0, make_step(11, 0, c.cells));
    start(1);
    const int64_t t0 = world.clock.Milliseconds();
    EXPECT_EQ(ticks_until_step_ends(), c.ticks);
    // The walk pauses 50 ms per tick on the test clock, refused cells included: three cells take
    // 150 ms even if water stops the player after the first.
    EXPECT_EQ(world.clock.Milliseconds() - t0, 50 * c.ticks);
    EXPECT_EQ(actors[0].x, c.x);
    // The two frame numbers are packed into one value: 23 means first frame 2 and last frame 3,
    // the pair for walking right.
    EXPECT_EQ(actors[0].first_frame * 10 + actors[0].last_frame, 23);
    form->stop_event();
  }
  // Another actor, with its frames; an actor number past the table changes nothing.
  set(1, 0, make_step(13, 2, 1));
  set(1, 1, make_step(10, 31, 1));
  start(1);
  tick();
  EXPECT_EQ(actors[2].x, 51);
  // Packed as first, last and current frame: actor 2 walks left with frames 6 and 7 and stands on
  // 6.
  EXPECT_EQ(actors[2].first_frame * 100 + actors[2].last_frame * 10 + actors[2].frame, 676);
  // The actor number 31 lies outside the table, yet the step still ends after one tick, so a wrong
  // number cannot hold up an event.
  EXPECT_EQ(ticks_until_step_ends(), 1);
}

TEST_F(MapEventTest, AWalkHidesTheMessageButNotTheFaceAndEndsSlowTyping) {
  set(1, 0, make_step(0, 2, 0, 0, "xxab"));
  set(1, 1, make_step(12, 0, 1));
  start(1);
  while (form->Timer3.Enabled) tick();
  // The slow typing interval is still set while the text waits for the button. Neither the
  // confirmation nor the end of the text restores it; the first tick of the walk brings it back to
  // 7.
  EXPECT_EQ(form->Timer3.Interval, 130u);
  confirm();
  EXPECT_TRUE(form->moji.Visible);
  EXPECT_TRUE(form->kao.Visible);
  tick();
  EXPECT_FALSE(form->moji.Visible);
  EXPECT_TRUE(form->kao.Visible);
  EXPECT_EQ(form->Timer3.Interval, 7u);
  EXPECT_EQ(actors[0].y, 21);
}

TEST_F(MapEventTest, PartySlotsWhenMembersJoinAndLeave) {
  struct Case {
    const char* name;
    uint8_t command, who;
    uint8_t slot2, slot3;  // before
    uint8_t slot2_after, slot3_after;
    const char* message;  // UTF-8, or nullptr
    uint8_t in_party_after;
  } cases[] = {
      {"join into slot 2", 18, 4, 0, 0, 4, 0, nullptr, 1},
      {"join into slot 3", 18, 4, 2, 0, 2, 4, nullptr, 1},
      {"join a full party", 18, 4, 2, 3, 2, 3, "パーティはいっぱいです。", 0},
      {"leave slot 2 alone", 19, 2, 2, 0, 0, 0, nullptr, 0},
      {"leave slot 2: slot 3 moves up", 19, 2, 2, 3, 3, 0, nullptr, 0},
      {"leave slot 3", 19, 3, 2, 3, 2, 0, nullptr, 0},
      {"leave: not a member", 19, 5, 2, 3, 2, 3, "そんな人は仲間にいません", 0},
      {"character 11 joins nothing", 18, 11, 0, 0, 0, 0, nullptr, 0},
      {"character 200 leaves nothing", 19, 200, 200, 0, 200, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.dialogs.shown.clear();
    for (auto& ch : characters) ch.in_party = 0;
    characters[0].in_party = 0;
    // The in_party marks are derived from the row's slots, so both records of the party agree
    // before the command runs. Character 4 is in no slot to begin with.
    characters[2].in_party = c.slot2 == 2;
    characters[3].in_party = c.slot3 == 3;
    party_slot2 = c.slot2;
    party_slot3 = c.slot3;
    current_member = 9;
    set(1, 0, make_step(c.command, c.who));
    start(1);
    EXPECT_EQ(ticks_until_step_ends(), 1);
    // Both slots are packed into one number, slot 2 in the thousands, so a failure shows them
    // together. Removing the member in slot 2 of the pair 2, 3 gives 3000: slot 3 has moved up and
    // is empty.
    EXPECT_EQ(party_slot2 * 1000 + party_slot3, c.slot2_after * 1000 + c.slot3_after);
    // character_at may give no character for a number outside the table, in which case there is no
    // mark to check.
    if (tcharacter* ch = character_at(c.who)) EXPECT_EQ(ch->in_party, c.in_party_after);
    // The boxes show CP932 text, so the row's UTF-8 message is converted before comparing. Rows
    // without a message demand that no box opened at all.
    EXPECT_EQ(world.dialogs.shown,
              c.message ? std::vector<std::string>{vcl::Utf8ToCp932(c.message)} : std::vector<std::string>{});
    form->stop_event();
  }
  // After a member leaves, the lowest member still in the party is the current one.
  characters[0].in_party = 0;
  characters[3].in_party = 1;
  characters[6].in_party = 1;
  party_slot2 = 6;
  party_slot3 = 0;
  set(1, 0, make_step(19, 6));
  start(1);
  tick();
  EXPECT_EQ(current_member, 3);
}

TEST_F(MapEventTest, ChangeMapKeepsThePresenceRowsAndResetsThePlayer) {
  struct Case {
    uint8_t map;
    int32_t from_map;
    bool new_game_state;
  } cases[] = {{0, 1, false}, {7, 2, false}, {99, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.map));
    reset_game_state();
    reload();
    characters[0].map_no = c.from_map;
    actors[5].present = 0;
    actors[6].present = 1;
    // The value 2 serves as a filler that the actors' own 0 and 1 cannot be confused with: the 0
    // and 1 found in the old map's row later must have been saved by the command.
    std::memset(actor_presence, 2, sizeof actor_presence);
    // Gives actor 1 a different entry from the filler in map 0's row, so that applying this row
    // can be told from leaving the presence as the map file has it.
    actor_presence[0][1] = 0;
    actors[0].frame = 1;
    set(1, 0, make_step(17, c.map, 15, 16));
    set(1, 1, make_step(1, 9));
    start(1);
    EXPECT_EQ(ticks_until_step_ends(), 1);
    // Map 99 replaces the state with that of a new game, so the saved row is checked only for the
    // other maps.
    if (!c.new_game_state) {
      EXPECT_EQ(actor_presence[c.from_map][5], 0) << "the old map's row saved";
      EXPECT_EQ(actor_presence[c.from_map][6], 1);
    }
    EXPECT_EQ(characters[0].map_no, c.map);
    EXPECT_EQ(actors[0].x * 100 + actors[0].y, 15 * 100 + 16);
    // Frames 4, 5 and 4 are the reset pose. The frame was set to 1 before the change, so it cannot
    // be a leftover.
    EXPECT_EQ(actors[0].first_frame * 100 + actors[0].last_frame * 10 + actors[0].frame, 454);
    EXPECT_EQ(actors[0].screen_left * 1000 + actors[0].screen_top, 320 * 1000 + 224);
    if (c.map == 0) {
      EXPECT_EQ(actors[1].present, 0) << "the new map's row applied";
      // The filler itself arrives as the presence of actor 6, which shows that the value of the
      // row is copied as it stands.
      EXPECT_EQ(actors[6].present, 2);
    } else if (c.map == 7) {
      EXPECT_EQ(actors[1].present, 1) << "no row for map 7: the map file's presence";
    }
    if (c.new_game_state) EXPECT_NE(characters[0].max_hp, 0) << "map 99 loads the new-game state";
    // Step 1 of event 1 held a set_flag before the change. Finding command 0 in its place means
    // that the table was replaced while the event was still running from it.
    EXPECT_EQ(map_events[1 * 21 + 1].command, 0) << "the events of the loaded map";
    expect_field_given_back();
    EXPECT_EQ(flags[9], 0) << "no step after change_map runs";
    EXPECT_TRUE(world.dialogs.shown.empty());
  }
}

TEST_F(MapEventTest, AMapThatCannotBeLoadedEndsTheEventWithTheErrorBox) {
  world.remove("map0.eve");
  characters[0].map_no = 0;
  set(1, 0, make_step(17, 7, 15, 16));  // map 7 reads the current map's files again
  start(1);
  tick();
  // Exactly one box may open; a second would mean that the failed event had been tried again or
  // had gone on.
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  expect_field_given_back();
  EXPECT_EQ(characters[0].map_no, 0);
  world.scheduler.Advance(500);  // the field runs on
}

TEST_F(MapEventTest, ShowPictureSlidesInOverSeventeenTicks) {
  vcl::TBitmap picture;
  picture.SetSize(320, 224);
  // Four differently coloured quarters let single pixels tell position and scale. A unit is 4
  // pixels here, so 40 by 28 units fill 160 by 112 of the 320 by 224 picture.
  fill_units(picture, 0, 0, 40, 28, 0xFF0000);
  fill_units(picture, 40, 0, 40, 28, 0x00FF00);
  fill_units(picture, 0, 28, 40, 28, 0x0000FF);
  fill_units(picture, 40, 28, 40, 28, 0xFFFF00);
  picture.SaveToFile(world.file("slide.bmp"));
  set(1, 0, make_step(5, 0, 0, 0, "slide.bmp"));
  start(1);
  vcl::TCanvas* c = form->Canvas();
  // Black shows which pixels the picture has not reached yet, and at the end that nothing was
  // drawn beyond 640 by 448.
  c->Brush.Color = vcl::clBlack;
  c->FillRect(vcl::Rect(0, 0, 800, 600));
  for (int k = 0; k < 8; ++k) tick();
  // k = 7 drew the picture into (-360, -252)-(280, 196).
  EXPECT_EQ(c->Pixel(279, 195), 0xFFFF00u);
  EXPECT_EQ(c->Pixel(281, 197), 0u);
  EXPECT_EQ(map_step_ticks, 8);
  int ticks = 8;
  // The limit of 40 ends the loop if the step is never left.
  while (map_event_step == 0 && ticks < 40) {
    tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 17);
  EXPECT_EQ(c->Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(c->Pixel(639, 0), 0x00FF00u);
  EXPECT_EQ(c->Pixel(0, 447), 0x0000FFu);
  EXPECT_EQ(c->Pixel(639, 447), 0xFFFF00u);
  EXPECT_EQ(c->Pixel(640, 448), 0u);
  EXPECT_FALSE(slide_bitmap) << "freed at the end";
  EXPECT_TRUE(form->Timer3.Enabled);
}

TEST_F(MapEventTest, APictureThatCannotBeLoadedEndsTheEventWithTheErrorBox) {
  set(1, 0, make_step(5, 0, 0, 0, "missing.bmp"));
  set(1, 1, make_step(1, 9));
  start(1);
  tick();
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  expect_field_given_back();
  // A further tick after the event has ended must not reach step 1, which would set flag 9.
  tick();
  EXPECT_EQ(flags[9], 0);
}

// ---- the yes/no question ----

TEST_F(MapEventTest, TheQuestionOpensOnYesAndWaitsForAnAnswerWithAnEvent) {
  // In the VCL a control on an invisible form cannot take the focus, and this test depends on
  // yesorno being focused to receive the keys.
  form->Show();
  set(1, 0, make_step(24, 7, 0));
  set(7, 0, make_step(24));
  start(1);
  // Put on the second line first, so that the 0 checked below must have been set by opening the
  // question.
  form->yesorno.ItemIndex = 1;
  tick();
  EXPECT_TRUE(form->yesorno_box.Visible);
  EXPECT_EQ(form->yesorno.ItemIndex, 0);
  EXPECT_EQ(form->yesorno.Items()[0], SJ("はい"));
  EXPECT_EQ(form->yesorno.Items()[1], SJ("いいえ"));
  EXPECT_TRUE(form->yesorno.Focused());
  // Waiting neither counts ticks nor leaves the step: map_step_ticks stays at the 1 of the tick
  // that opened the box.
  for (int k = 0; k < 5; ++k) tick();
  EXPECT_EQ(map_step_ticks, 1);
  EXPECT_EQ(map_event_step, 0);

  // "いいえ" has no event: the question stays open.
  vcl::WORD key = vcl::VK_DOWN;
  form->KeyDown(key, {});
  EXPECT_EQ(form->yesorno.ItemIndex, 1);
  key = vcl::VK_RETURN;
  form->KeyDown(key, {});
  EXPECT_TRUE(form->yesorno_box.Visible);
  EXPECT_TRUE(form->yesorno.Focused());
  // The no answer carries event 0, which here counts as no event to go to; unlike goto_event 0 it
  // does not end the running event.
  EXPECT_EQ(map_event_no, 1);
  tick();
  EXPECT_EQ(map_step_ticks, 1);

  // Other keys are the list's own; "はい" with Space starts event 7.
  key = vcl::VK_UP;
  // Moves back to the first line, so that the Space below answers yes.
  form->KeyDown(key, {});
  key = 'Z';
  form->KeyDown(key, {});
  EXPECT_EQ(map_event_no, 1);
  key = vcl::VK_SPACE;
  form->KeyDown(key, {});
  EXPECT_FALSE(form->yesorno_box.Visible);
  EXPECT_EQ(map_event_no, 7);
  EXPECT_EQ(map_event_step, 0);
  EXPECT_TRUE(map_event_running);
  EXPECT_EQ(form->Timer3.Interval, 90u);
  EXPECT_TRUE(form->Timer3.Enabled);
}

// ---- ticks and modal boxes ----

TEST_F(MapEventTest, NoTickRunsInsideATickThatHoldsAMessageBox) {
  int depth = 0, deepest = 0, input_ticks = 0;
  // Wraps the real handler to count how deep it is nested. A tick started from inside another one
  // would raise deepest to 2.
  form->Timer3.OnTimer = [&](vcl::TObject* s) {
    deepest = std::max(deepest, ++depth);
    form->Timer3Timer(s);
    --depth;
  };
  // Replaces the input handler by a counter, which gives proof that time really passed for the
  // other timers while the box was open.
  form->Timer2.OnTimer = [&](vcl::TObject*) { ++input_ticks; };
  // Time runs on inside the message box, as it does under a modal loop. 200 ms covers at least two
  // Timer3 intervals even at the slower 90 ms, so an unguarded handler would be entered again.
  world.dialogs.while_open = [&] { world.scheduler.Advance(200); };
  // Both slots are taken, so join_party refuses character 4 with a message box, and that box opens
  // in the middle of a tick.
  party_slot2 = 2;
  party_slot3 = 3;
  set(1, 0, make_step(18, 4));
  set(1, 1, make_step(7));
  start(1);
  world.scheduler.Advance(100);
  world.dialogs.while_open = nullptr;
  EXPECT_EQ(deepest, 1);
  EXPECT_GT(input_ticks, 5) << "the other timers tick while the box is open";
  // Once the box has closed the interpreter picks up again and runs the end_event of step 1, so
  // the guard against nested ticks does not leave the event stuck.
  EXPECT_FALSE(map_event_running);
}

}  // namespace
}  // namespace fieldtest
