// The item-event interpreter: the item events' own forms of their commands, addressing over the
// 11-step table, branches and questions on Timer6, and an item used from the menu to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/events_fixture.h"
#include "vcl/sjis.h"

namespace fieldtest {
namespace {

// Drives the item-event interpreter by hand: steps are written straight into the event table, an
// event is started on it, and each item_tick() is one call of the Timer6 handler, so a test
// decides exactly how many steps have run. Steps, flags, characters and the running event are
// shared globals.
class ItemEventTest : public EventTest {
 protected:
  void set_item_step(int e, int s, const tevent& step) { *item_event_step_at(e, s) = step; }
  void start_item(uint8_t e) { start_event(*form, item_event_table(), e); }
  void item_tick() { form->Timer6Timer(form.get()); }
};

// The target is current_member (2). The other member named by a step's parameters, 5 for add_stat
// and 4 for learn_magic, has to stay untouched.
TEST_F(ItemEventTest, CommandsActOnTheMemberTheItemWasUsedOn) {
  current_member = 2;
  struct Case {
    const char* what;
    tevent step;
    std::function<bool()> done;
  };
  const std::vector<Case> cases = {
      {"add_stat ignores param_c", make_step(14, 1, 30, 5), [] { return characters[2].hp == 130 && characters[5].hp == 100; }},
      {"subtract_stat", make_step(15, 5, 3, 0), [] { return characters[2].attack == 2 && characters[0].attack == 5; }},
      {"learn_magic ignores param_a", make_step(21, 4, 77), [] {
         return characters[2].knows_magic[77] == 1 && characters[4].knows_magic[77] == 0;
       }},
      {"forget_magic", make_step(22, 0, 77), [] { return characters[2].knows_magic[77] == 0; }},
      {"a stat index that names nothing", make_step(14, 17, 9), [] { return characters[2].map_no == 0; }},
  };
  // Values are set once, before the loop, so the cases build on each other: forget_magic proves
  // something only because learn_magic has just set knows_magic[77] to 1. Stat 1 is hp (100 + 30 =
  // 130) and stat 5 is attack (5 - 3 = 2).
  for (auto& c : characters) {
    c.hp = 100;
    c.attack = 5;
    c.map_no = 0;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_item_step(3, 0, c.step);
    start_item(3);
    item_tick();
    EXPECT_TRUE(c.done());
    EXPECT_EQ(item_event_step, 1);  // the step is over
    // No case has an ending step, so the event is stopped by hand before the next one starts at
    // step 0.
    form->stop_event();
  }
}

TEST_F(ItemEventTest, ShowActorIsSeenOnlyAtTheNextDrawingAndRandomBattleIsNoCommand) {
  const int a = 3;  // hidden at (6, 3), marked there in the map file
  // The mark is cleared first, so an occupant of 0 after the show step means the command left the
  // cell alone.
  map_cell(6, 3)->occupant = 0;
  place_player(6, 5);
  form->redraw_field();
  // The actor stands two rows above the player, 5 - 3 = 2, which is 64 pixels up at 32 a row. The
  // pixel is taken before the event as the value to compare with.
  const uint32_t before = view()->Pixel(320 + kBodyX, 224 - 64 + kBodyY);
  set_item_step(1, 0, make_step(8, a));
  // Command 99 does nothing here but still uses up its tick: the step counter goes from 1 to 2.
  set_item_step(1, 1, make_step(99));
  set_item_step(1, 2, make_step(9, a));
  start_item(1);
  item_tick();
  EXPECT_EQ(actors[a].present, 1);
  EXPECT_EQ(map_cell(6, 3)->occupant, 0);  // no cell marked
  EXPECT_EQ(view()->Pixel(320 + kBodyX, 224 - 64 + kBodyY), before);  // not redrawn
  item_tick();
  EXPECT_TRUE(calls.empty());  // no battle
  EXPECT_EQ(item_event_step, 2);
  item_tick();
  EXPECT_EQ(actors[a].present, 0);
  EXPECT_TRUE(item_event_running);
}

TEST_F(ItemEventTest, AnEventLongerThanElevenStepsRunsIntoTheNext) {
  // Steps 0 to 10 set flags 10 to 20 and fill the event's whole row. Step 11 of event 1 is then
  // the same table entry as step 0 of event 2, which sets flag 60.
  for (int s = 0; s < 11; ++s) set_item_step(1, s, make_step(1, 10 + s));
  set_item_step(2, 0, make_step(1, 60));
  set_item_step(2, 1, make_step(7));
  start_item(1);
  for (int n = 0; n < 12; ++n) item_tick();
  EXPECT_EQ(flags[20], 1);
  EXPECT_EQ(flags[60], 1);
  // The event number stays 1 while the step counts on to 12; the thirteenth tick reads event 2's
  // step 1, the end command.
  EXPECT_EQ(item_event_no, 1);
  EXPECT_EQ(item_event_step, 12);
  item_tick();
  EXPECT_FALSE(item_event_running);
}

TEST_F(ItemEventTest, BranchesGotoAndAnswersContinueOnTimer6WithTimer3Off) {
  tevent branching = make_step(1, 30);
  // With flag 5 set, the step jumps to event 8 in place of running its own command, so flag 30
  // stays 0.
  branching.cond_flag = 5;
  branching.branch_event = 8;
  set_item_step(1, 0, branching);
  set_item_step(8, 0, make_step(23, 9));  // goto 9
  // The question carries one event for each answer: index 0 leads to 12, index 1 to 13.
  set_item_step(9, 0, make_step(24, 12, 13));
  set_item_step(13, 0, make_step(1, 31));
  flags[5] = 1;
  start_item(1);
  const auto on_timer6 = [&](uint8_t e) {
    EXPECT_TRUE(item_event_running);
    EXPECT_FALSE(map_event_running);
    EXPECT_EQ(item_event_no, e);
    EXPECT_TRUE(form->Timer6.Enabled);
    EXPECT_FALSE(form->Timer3.Enabled);
  };
  item_tick();
  EXPECT_EQ(flags[30], 0);
  on_timer6(8);
  item_tick();
  on_timer6(9);
  item_tick();
  EXPECT_TRUE(form->yesorno_box.Visible);
  EXPECT_EQ(form->yesorno.ItemIndex, 0);  // "はい"
  item_tick();
  EXPECT_EQ(item_step_ticks, 1);  // idles
  // Choosing the second answer and pressing Enter moves to event 13 at once, before another tick.
  form->yesorno.ItemIndex = 1;
  vcl::WORD enter = vcl::VK_RETURN;
  form->yesornoKeyDown(form.get(), enter, 0);
  on_timer6(13);
  item_tick();
  EXPECT_EQ(flags[31], 1);
}

TEST_F(ItemEventTest, EveryTickTakesTheFieldTimersAndGivesBackInput) {
  set_item_step(1, 0, make_step(1, 1));
  // Timer2 starts off so that finding it on after one tick shows the tick itself enabled it.
  form->Timer2.Enabled = false;  // as the command menu leaves it
  start_item(1);
  item_tick();
  EXPECT_FALSE(form->Timer1.Enabled);
  EXPECT_FALSE(form->Timer4.Enabled);
  EXPECT_TRUE(form->Timer2.Enabled);
  EXPECT_EQ(form->Timer2.Interval, 10u);
  EXPECT_EQ(form->Timer6.Interval, 7u);
}

// A herb used from the menu on the second member: the event runs on its timer and gives the field back.
TEST_F(ItemEventTest, AnItemUsedFromTheMenuRunsItsEventOnTheMemberAndClosesEverything) {
  items[10].name = SJ("薬草");
  items[10].kind = 0;
  items[10].count = 1;
  // The item's value picks its event: 4 here, the event filled in below.
  items[10].value = 4;
  character_names[0] = SJ("コンラ");
  character_names[1] = SJ("ミー・ロウ");
  characters[0].in_party = 1;
  characters[1].in_party = 1;
  for (int c : {0, 1}) {
    characters[c].max_hp = 100;
    characters[c].hp = 100;
  }
  characters[1].hp = 20;
  party_slot2 = 1;
  set_item_step(4, 0, make_step(14, 1, 30));
  set_item_step(4, 1, make_step(7));
  form->Timer5.Enabled = true;
  auto key = [&](vcl::WORD k) { form->KeyDown(k, 0); };
  key(vcl::VK_RETURN);  // the menu
  key(vcl::VK_RETURN);  // items
  key(vcl::VK_RETURN);  // the herbs
  // Simulated time passes between the keys, letting the form's timers run before the next press.
  world.scheduler.Advance(60);
  key(vcl::VK_RETURN);  // the member list
  key(vcl::VK_DOWN);
  world.scheduler.Advance(60);
  key(vcl::VK_RETURN);  // used on the second member
  EXPECT_TRUE(item_event_running);
  EXPECT_EQ(items[10].count, 0);
  // Here the scheduler fires Timer6 itself, with 2000 as the limit should the event not end. The
  // herb is already spent before the event's first effect is checked: hp goes from 20 to 50.
  EXPECT_TRUE(world.scheduler.AdvanceUntil([] { return !item_event_running; }, 2000));
  EXPECT_EQ(characters[1].hp, 50);
  EXPECT_EQ(characters[0].hp, 100);
  EXPECT_FALSE(form->command_on_l.Visible);
  EXPECT_FALSE(form->item_l_on.Visible);
  EXPECT_FALSE(form->state_box.Visible);
  EXPECT_FALSE(form->Timer6.Enabled);
  EXPECT_TRUE(form->Timer1.Enabled);
  EXPECT_TRUE(form->Timer2.Enabled);
  EXPECT_TRUE(form->Timer4.Enabled);
}

}  // namespace
}  // namespace fieldtest
