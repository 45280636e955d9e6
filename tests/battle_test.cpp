// The battle machine: the battle step's ticks, the command menu, the battle timer and the turn
// order, the party's attack with the victory and its rewards, flight, and the end of a battle.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/battle_fixture.h"

namespace fieldtest {
namespace {

using vcl::WORD;

bytes attack_of(int c) { return "M" + std::to_string(c) + vcl::Utf8ToCp932("の攻撃！"); }

int count_of(const std::vector<bytes>& log, const bytes& text) {
  return static_cast<int>(std::count(log.begin(), log.end(), text));
}

TEST_F(BattleTest, TheBattleStepOpensOnTicksOneAndTwo) {
  current_music = "field_plains.mid";
  form->kao.Visible = true;
  tevent* step = map_event_step_at(1, 0);
  *step = tevent{};
  step->command = 20;
  step->param_a = kFoe;
  map_event_no = 1;
  map_event_running = true;
  map_step_ticks = 0;
  in_battle = true;

  form->battle_start_step(kFoe);  // tick 0: nothing
  EXPECT_EQ(map_step_ticks, 1);
  EXPECT_TRUE(form->kao.Visible);
  EXPECT_EQ(current_music, "field_plains.mid");

  form->battle_start_step(kFoe);  // tick 1
  EXPECT_EQ(map_step_ticks, 2);
  EXPECT_FALSE(form->kao.Visible);
  EXPECT_EQ(music_before_battle, "field_plains.mid");
  EXPECT_EQ(current_music, "oct04.mid");
  EXPECT_EQ(current_enemy, kFoe);
  EXPECT_EQ(enemy_hp, 3600);
  EXPECT_EQ(form->enemy_box.Picture()->Width, 40);
  EXPECT_FALSE(form->enemy_box.Visible);
  EXPECT_FALSE(form->enemy_com_box.Visible);

  form->battle_start_step(kFoe);  // tick 2
  EXPECT_TRUE(form->enemy_box.Visible);
  EXPECT_TRUE(form->enemy_com_box.Visible);
  EXPECT_TRUE(form->enemy_com_menu.Focused());
  EXPECT_EQ(form->enemy_com_menu.ItemIndex, 0);
  EXPECT_EQ(form->enemy_com_box.Caption.get(), "M0");
  EXPECT_EQ(current_member, 0);
  EXPECT_FALSE(form->Timer7.Enabled);

  enemy_hp = 5;
  form->battle_start_step(kFoe);  // tick 3 and later: nothing
  EXPECT_EQ(enemy_hp, 5);
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(BattleTest, AMissingPictureIsReportedAndTheBattleGoesOn) {
  enemies[kFoe].picture_file = "nowhere.bmp";
  start_battle();
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_EQ(enemy_hp, 3600);
  EXPECT_TRUE(form->enemy_com_box.Visible);
}

TEST_F(BattleTest, TheCommandMenuTakesEnterOrSpaceOnlyWhileTheBattleWaits) {
  start_battle();
  form->enemy_com_menu.ItemIndex = 0;
  WORD other = 'A';
  form->KeyDown(other, 0);
  EXPECT_FALSE(form->Timer7.Enabled);
  in_battle = false;
  choose(0);
  EXPECT_FALSE(form->Timer7.Enabled);
  EXPECT_TRUE(log.empty());
  in_battle = true;

  // The special-attack line: the list opens, phase 200, the timer on without a tick, the box stays.
  choose(1);
  EXPECT_EQ(battle_phase, 200);
  EXPECT_TRUE(form->Timer7.Enabled);
  EXPECT_TRUE(form->enemy_com_box.Visible);
  world.scheduler.Advance(900);
  EXPECT_EQ(battle_phase, 200);
  EXPECT_TRUE(log.empty());
  choose(0);  // locked while the timer runs
  EXPECT_EQ(battle_phase, 200);
  EXPECT_TRUE(log.empty());
}

TEST_F(BattleTest, AFullCycleSkipsFallenMembers) {
  join(2, 1);
  join(3, 2);
  for (int c : {0, 1, 2}) characters[c].luck = 99;  // the enemy's attacks are always avoided
  start_battle();

  choose(0);  // the hero: announced at once
  ASSERT_EQ(log, std::vector<bytes>{attack_of(0)});
  EXPECT_FALSE(form->enemy_com_box.Visible);
  EXPECT_EQ(battle_phase, 1);
  run_until_menu();
  EXPECT_EQ(current_member, 1);  // slot 2's turn
  EXPECT_EQ(form->enemy_com_box.Caption.get(), "M1");
  EXPECT_TRUE(form->enemy_com_box.Visible);
  EXPECT_EQ(battle_phase, 0);

  fall(2);  // slot 3 has fallen: after slot 2 the enemy acts at once
  log.clear();
  choose(0);
  run_until_menu();
  EXPECT_EQ(log.front(), attack_of(1));
  EXPECT_EQ(enemy_turns(), 1);
  EXPECT_EQ(current_member, 0);
  EXPECT_EQ(form->enemy_com_box.Caption.get(), "M0");
  EXPECT_FALSE(form->Timer7.Enabled);

  // Slot 2 fallen, slot 3 standing again: the hero, then slot 3, then the enemy at the next tick.
  fall(1);
  fallen[2] = 0;
  characters[2].hp = 100;
  log.clear();
  choose(0);
  run_until_menu();
  EXPECT_EQ(current_member, 2);
  choose(0);
  run_until_menu();
  EXPECT_EQ(log.front(), attack_of(0));
  EXPECT_EQ(count_of(log, attack_of(2)), 1);
  EXPECT_EQ(count_of(log, attack_of(1)), 0);
  EXPECT_EQ(enemy_turns(), 1);
  EXPECT_EQ(current_member, 0);

  // The hero fallen: the next cycle starts with the first standing member; the timer passes over
  // a fallen current member as if it had acted.
  fall(0);
  fallen[1] = 0;
  characters[1].hp = 100;
  current_member = 0;
  log.clear();
  form->Timer7.Enabled = true;
  form->Timer7Timer(form.get());
  EXPECT_EQ(current_member, 1);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(form->Timer7.Enabled);
}

TEST_F(BattleTest, AfterSlotThreeTheEnemyActsAtTheNextTick) {
  join(2, 1);
  join(3, 2);
  for (int c : {0, 1, 2}) characters[c].luck = 99;
  start_battle();
  current_member = 2;
  fall(0);
  form->next_turn();
  EXPECT_EQ(battle_phase, 150);
  EXPECT_TRUE(form->Timer7.Enabled);
  EXPECT_EQ(current_member, 1);  // slot 1 has fallen
  EXPECT_TRUE(log.empty());
  world.scheduler.Advance(300);
  EXPECT_EQ(battle_phase, 151);
  EXPECT_EQ(enemy_turns(), 1);
  world.scheduler.Advance(300);
  EXPECT_EQ(battle_phase, 0);
  EXPECT_FALSE(form->Timer7.Enabled);
  EXPECT_TRUE(form->enemy_com_box.Visible);
  EXPECT_EQ(form->enemy_com_box.Caption.get(), "M1");

  // Slots 1 and 2 fallen: slot 3 begins the next cycle.
  current_member = 2;
  fall(1);
  form->next_turn();
  EXPECT_EQ(current_member, 2);
  EXPECT_EQ(battle_phase, 150);
}

TEST_F(BattleTest, WithEveryMemberFallenTheTurnEndsTheGameInsteadOfGoingRound) {
  // Only a damaged state gets here: every member has fallen while the enemy's turn did not run.
  join(2, 1);
  start_battle();
  fall(0);
  fall(1);
  choose(0);
  EXPECT_FALSE(form->Visible);
  EXPECT_EQ(log, std::vector<bytes>{sj("全滅した")});
  EXPECT_FALSE(form->Timer7.Enabled);
}

TEST_F(BattleTest, TheEnemyActsAtOnceAlsoWhenTheMemberPassedOverHasFallen) {
  join(2, 1);
  characters[0].luck = 99;
  start_battle();
  current_member = 1;
  fall(1);
  choose(0);
  EXPECT_EQ(enemy_turns(), 1);
  EXPECT_EQ(current_member, 0);
  EXPECT_TRUE(form->Visible);
  run_until_menu();
  EXPECT_EQ(battle_phase, 0);
  EXPECT_FALSE(form->Timer7.Enabled);
}

TEST_F(BattleTest, VictorySharesExpByLevel) {
  enemies[kFoe].attack_base = 5;  // E = 15
  enemies[kFoe].hp_base = 1;      // 36 HP, G = 5
  join(2, 1);
  join(3, 2);
  characters[0].attack = 100;
  characters[0].luck = -1;  // never misses
  characters[0].exp = 3;
  characters[1].level = 2;
  characters[1].exp = 0;
  characters[2].exp = 0;
  characters[0].gold = 10;
  fall(2);
  characters[2].hp = -4;
  start_battle();
  const uint8_t step_before = map_event_step;

  choose(0);
  run_until_menu();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 2], sj("Foeを倒した！"));
  EXPECT_EQ(log.back(), sj("お金 5ゴールドと、経験値15を獲得した"));
  EXPECT_EQ(characters[0].exp, 18);
  EXPECT_EQ(characters[1].exp, 7);
  EXPECT_EQ(characters[2].exp, 0);  // fallen: nothing
  EXPECT_EQ(characters[0].gold, 15);
  EXPECT_EQ(enemy_hp, 0);
  // The end of the battle.
  EXPECT_FALSE(in_battle);
  EXPECT_FALSE(form->Timer7.Enabled);
  EXPECT_EQ(battle_phase, 0);
  EXPECT_FALSE(form->enemy_box.Visible);
  EXPECT_FALSE(form->enemy_com_box.Visible);
  EXPECT_EQ(fallen[2], 0);
  EXPECT_EQ(characters[2].hp, 1);
  EXPECT_EQ(map_event_step, step_before + 1);
  EXPECT_EQ(map_step_ticks, 0);
}

TEST_F(BattleTest, TheHeroAloneGetsTheWholeShareAndLevelZeroCountsAsOne) {
  enemies[kFoe].attack_base = 5;
  enemies[kFoe].hp_base = 1;
  characters[0].attack = 100;
  characters[0].luck = -1;
  characters[0].level = 0;
  characters[0].exp = 0;
  start_battle();
  choose(0);
  run_until_menu();
  EXPECT_EQ(characters[0].exp, 15);
  EXPECT_FALSE(in_battle);
}

TEST_F(BattleTest, ABattleFromCommand20CannotBeFled) {
  characters[0].luck = 99;
  start_battle();
  choose(2);
  EXPECT_EQ(log, std::vector<bytes>{sj("M0は逃げ出そうとした！")});
  run_until_menu();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], sj("しかし、この敵からは逃げられそうもなかった"));
  EXPECT_EQ(enemy_turns(), 1);  // the turn passed on to the enemy
  EXPECT_TRUE(in_battle);
  EXPECT_EQ(battle_phase, 0);
}

TEST_F(BattleTest, AfterAFlightTheEnemyPictureStays) {
  characters[0].luck = 95;  // bound 1: always
  start_battle();
  random_encounter = true;
  const uint8_t step_before = map_event_step;
  choose(2);
  run_until_menu();
  EXPECT_EQ(log.back(), sj("逃走成功！"));
  EXPECT_FALSE(in_battle);
  EXPECT_FALSE(random_encounter);
  EXPECT_TRUE(form->enemy_box.Visible);
  EXPECT_FALSE(form->enemy_com_box.Visible);
  EXPECT_EQ(map_event_step, step_before + 1);
  form->stop_event();  // the event's next step ends it
  EXPECT_FALSE(form->enemy_box.Visible);
}

TEST_F(BattleTest, AFailedFlightPassesTheTurnOn) {
  characters[0].luck = -1000;  // bound 220: practically always fails
  characters[0].hp = 100000;
  start_battle();
  random_encounter = true;
  choose(2);
  run_until_menu();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], sj("逃走失敗！"));
  EXPECT_TRUE(in_battle);
  EXPECT_EQ(battle_phase, 0);
  EXPECT_TRUE(form->enemy_com_box.Visible);
}

TEST_F(BattleTest, TheFieldMusicComesBackAndWithoutItTheBattleMusicGoesOn) {
  struct Case {
    bytes before;
    bytes after;
  } cases[] = {{"field_plains.mid", "field_plains.mid"}, {"", "oct04.mid"}};
  for (const Case& c : cases) {
    current_music = c.before;
    enemies[kFoe].hp_base = 1;
    characters[0].attack = 100;
    characters[0].luck = -1;
    start_battle();
    EXPECT_EQ(current_music, "oct04.mid");
    choose(0);
    run_until_menu();
    EXPECT_FALSE(in_battle);
    EXPECT_EQ(current_music, c.after) << "before: " << c.before;
  }
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(BattleTest, AMissAndACriticalHit) {
  characters[0].luck = 0;  // Random(0): every attack misses
  start_battle();
  choose(0);
  world.scheduler.Advance(300);
  EXPECT_EQ(log.back(), sj("ミスしてしまった"));
  EXPECT_EQ(enemy_hp, 3600);

  start_battle();
  characters[0].luck = 200;  // never misses (bound 400 aside), always critical
  characters[0].attack = 10;
  items[4].value = 3;
  characters[0].weapon = 4;
  // miss draw Random(400) != 0, then critical Random(0), then Random(10) = 6
  seed_drawing({{400, 1}, {0, 0}, {10, 6}});
  form->enemy_com_menu.ItemIndex = 0;
  battle_phase = 1;
  form->member_attack();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], sj("クリティカルヒット！"));
  EXPECT_EQ(log[1], sj("38のダメージを与えた"));  // 6 + 2 x (10 + 2 x 3)
  EXPECT_EQ(enemy_hp, 3600 - 38);
  EXPECT_TRUE(form->enemy_box.Visible);
}

TEST_F(BattleTest, TheBlinkAndTheShakeLeaveThingsWhereTheyWere) {
  start_battle();
  const int left = form->Left;
  const int64_t t0 = world.clock.Milliseconds();
  form->shake_form();
  EXPECT_EQ(form->Left, left);
  EXPECT_GE(world.clock.Milliseconds() - t0, 12 * 16);  // each position held about a frame
  const int64_t t1 = world.clock.Milliseconds();
  form->enemy_box.Visible = false;
  form->blink_enemy();
  EXPECT_TRUE(form->enemy_box.Visible);
  EXPECT_GE(world.clock.Milliseconds() - t1, 110);
}

// The EXP of a victory can level a member whose stats come from a damaged state file: the gains
// wrap at the limits of the 32-bit values instead of overflowing.
TEST_F(BattleTest, ALevelUpAtTheLimitsWraps) {
  characters[0].exp = 100;
  characters[0].level = INT32_MAX;
  characters[0].attack = INT32_MAX;
  characters[0].soul = INT32_MIN;
  characters[0].hp = 0;
  in_battle = true;
  form->Timer5Timer(form.get());
  EXPECT_EQ(characters[0].level, INT32_MIN);
  EXPECT_LT(characters[0].attack, INT32_MIN + 7);
  EXPECT_GT(characters[0].soul, INT32_MAX - 3);  // the fall's loss of soul
}

}  // namespace
}  // namespace fieldtest
