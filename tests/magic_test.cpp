// Magic, the special attacks ("特殊攻撃") of battle: the list, its refusals and keys, the cast of
// every effect class, the pause after a cast and the victory by a cast; the same list in the
// status window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/battle_fixture.h"

namespace fieldtest {
namespace {

using vcl::WORD;

// The tests fill the global magics table, teach attacks through knows_magic, start a battle and
// drive the form by key presses. Results are read from the form's controls, the battle globals and
// log. Most fix the random draws first, so that the amounts can be stated exactly.
class SpecialAttackTest : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    // Every present of the view onto the form is counted: the animation's frames.
    form->present_watcher = [this] { ++presents; };
  }

  // Special attack m: its name, kind and level; the strip of the sample sheet's fire.
  void define(int m, const char* name, int32_t kind, int32_t level) {
    // The index goes into the description, so magic_about shows which entry is highlighted: attack
    // 2 reads "説明2". The level sets the price at 5 MP a level in these tests, so level 3 costs 15.
    magics[m] = tmagic{sj(name), sj("説明") + std::to_string(m), 0, 64, 64, kind, level, 0};
  }
  void learn(int c, int m) { characters[c].knows_magic[m] = 1; }

  void key(WORD k) { form->KeyDown(k, 0); }
  // The special-attack line of the command menu, then Enter on the highlighted attack.
  void open_list() {
    choose(1);
    ASSERT_TRUE(form->tokusyu_menu.Focused());
  }
  void cast_first() {
    open_list();
    // Reset only once the list is open, so that presents made while the battle and the list appear
    // are not counted as frames of the cast.
    presents = 0;
    key(vcl::VK_RETURN);
  }
  bytes caption2() const { return form->magic_about2.Caption.get(); }

  int presents = 0;
};

// The list follows the index and not the order of learning: 5 is learned first, yet 2 stands on
// top. The costs in tokusyu_mp run parallel to the names, 10 for level 2 and 15 for level 3.
TEST_F(SpecialAttackTest, TheListShowsWhatTheMemberLearnedWithItsCosts) {
  define(5, "ほのお", 1, 3);
  define(2, "かぜ", 2, 2);
  define(9, "こおり", 3, 1);
  learn(0, 5);
  learn(0, 2);
  learn(1, 9);                       // another member's
  characters[0].knows_magic[7] = 2;  // only 1 means learned
  start_battle();
  open_list();
  EXPECT_TRUE(form->tokusyu_box.Visible);
  EXPECT_TRUE(form->enemy_com_box.Visible);
  ASSERT_EQ(form->tokusyu_menu.Items().Count(), 2);
  EXPECT_EQ(form->tokusyu_menu.Items()[0], sj("かぜ"));
  EXPECT_EQ(form->tokusyu_menu.Items()[1], sj("ほのお"));
  ASSERT_EQ(form->tokusyu_mp.Items().Count(), 2);
  EXPECT_EQ(form->tokusyu_mp.Items()[0], "10");
  EXPECT_EQ(form->tokusyu_mp.Items()[1], "15");
  EXPECT_EQ(form->tokusyu_menu.ItemIndex, 0);
  // selected_magic holds the index into magics, not the row of the list: row 0 is attack 2 here.
  EXPECT_EQ(selected_magic, 2);
  EXPECT_EQ(form->magic_about.Caption.get(), sj("説明2"));
  EXPECT_EQ(battle_phase, 200);
  EXPECT_TRUE(form->Timer7.Enabled);
}

TEST_F(SpecialAttackTest, EscapeGoesBackToTheCommandMenu) {
  define(2, "かぜ", 2, 2);
  learn(0, 2);
  start_battle();
  open_list();
  key(vcl::VK_ESCAPE);
  EXPECT_FALSE(form->tokusyu_box.Visible);
  EXPECT_TRUE(form->enemy_com_box.Visible);
  EXPECT_FALSE(form->Timer7.Enabled);
  EXPECT_TRUE(form->magic_about.Caption.get().empty());
  EXPECT_TRUE(form->enemy_com_menu.Focused());
  EXPECT_EQ(battle_phase, 200);
  // Leaving the list costs no turn: nothing was logged, and the phase is still the 200 of the
  // menu.
  EXPECT_TRUE(log.empty());
  // The command menu takes keys again.
  choose(0);
  EXPECT_EQ(log, std::vector<bytes>{sj("M0の攻撃！")});
}

TEST_F(SpecialAttackTest, RefusalsLeaveTheListOpenUntilTheNextKey) {
  // Nothing learned.
  start_battle();
  // With nothing learned the list still opens and takes the focus; the refusal comes only when a
  // key tries to cast.
  open_list();
  EXPECT_EQ(form->tokusyu_menu.Items().Count(), 0);
  key(vcl::VK_SPACE);
  EXPECT_EQ(caption2(), sj("なにもおぼえてない"));
  EXPECT_TRUE(form->tokusyu_box.Visible);
  EXPECT_TRUE(form->tokusyu_menu.Focused());
  // The refusal text goes with the next key, even one that merely moves the highlight in an empty
  // list.
  key(vcl::VK_DOWN);
  EXPECT_TRUE(caption2().empty());

  // One MP short of the cost.
  key(vcl::VK_ESCAPE);
  // Level 3 costs 15, so 14 MP is the highest amount that must still be refused. The MP has to
  // stay at 14, because a refused cast takes nothing.
  define(4, "ほのお", 17, 3);
  learn(0, 4);
  characters[0].mp = 14;
  open_list();
  key(vcl::VK_RETURN);
  EXPECT_EQ(caption2(), sj("ＭＰがたらない"));
  EXPECT_EQ(characters[0].mp, 14);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(form->tokusyu_box.Visible);
  EXPECT_EQ(battle_phase, 200);
}

TEST_F(SpecialAttackTest, MpEqualToTheCostCastsThenTheTurnPassesAfterTwoTicks) {
  define(4, "きあい", 17, 3);
  learn(0, 4);
  characters[0].mp = 15;
  characters[0].intelligence = 7;
  start_battle();
  // Fixes the next draw out of 10 at 6. The power is that draw plus the intelligence plus 30 at
  // level 3: 6 + 7 + 30 = 43, which leaves the enemy 3557.
  seed_drawing({{10, 6}});
  cast_first();
  EXPECT_EQ(characters[0].mp, 0);
  const int32_t p = 6 + 7 + 30;
  EXPECT_EQ(enemy_hp, 3600 - p);
  EXPECT_EQ(log,
            (std::vector<bytes>{sj("M0は「きあい」を詠唱した"), number_text(p) + sj("のダメージを与えた")}));
  EXPECT_EQ(presents, 0);  // kind 17 has no animation
  EXPECT_FALSE(form->tokusyu_box.Visible);
  EXPECT_FALSE(form->enemy_com_box.Visible);
  EXPECT_TRUE(form->enemy_box.Visible);
  EXPECT_EQ(form->enemy_hp1.Caption.get(), std::to_string(3600 - p));
  EXPECT_EQ(form->enemy_hp2.Progress, 3600 - p);
  // Phase 50 ran at once; two ticks of pause, then the enemy's turn.
  EXPECT_EQ(battle_phase, 51);
  EXPECT_TRUE(form->Timer7.Enabled);
  // One tick of Timer7 moves phase 51 to 52, and the second one starts the enemy's turn. Checking
  // enemy_turns() in between shows that the enemy does not act early.
  world.scheduler.Advance(300);
  EXPECT_EQ(battle_phase, 52);
  EXPECT_EQ(enemy_turns(), 0);
  world.scheduler.Advance(300);
  EXPECT_EQ(enemy_turns(), 1);
  run_until_menu();
  EXPECT_TRUE(form->enemy_com_box.Visible);
  EXPECT_TRUE(caption2().empty());
  EXPECT_EQ(current_member, 0);
}

// The cast counts as a full turn: 5 of the 20 MP go, a damage line with 0 is logged although the
// enemy loses nothing, and the pause of phase 51 follows.
TEST_F(SpecialAttackTest, KindTwentyDoesNothingButSpendsItsMp) {
  define(20, "ねがい", 20, 1);
  learn(0, 20);
  start_battle();
  cast_first();
  EXPECT_EQ(log, (std::vector<bytes>{sj("M0は「ねがい」を詠唱した"), sj("何もおこらなかった・・・・"),
                                     sj(" 0のダメージを与えた")}));
  EXPECT_EQ(characters[0].mp, 15);
  EXPECT_EQ(enemy_hp, 3600);
  EXPECT_EQ(presents, 0);
  EXPECT_TRUE(form->enemy_box.Visible);
  EXPECT_TRUE(in_battle);
  EXPECT_EQ(battle_phase, 51);
}

TEST_F(SpecialAttackTest, ADamagingCastPlaysItsAnimation) {
  define(3, "こおり", 3, 1);
  learn(0, 3);
  start_battle();
  cast_first();
  EXPECT_EQ(presents, 23);  // 22 frames and the closing frame
  // The draw is not fixed in this test, so only the fact of a loss can be checked, not its size.
  EXPECT_LT(enemy_hp, 3600);
}

// The drain is not limited to what the enemy had left. With 3 HP remaining and a power of 4 + 5 +
// 30 = 39, the caster rises from 50 to 89, both log lines name 39, and the enemy stops at 0.
TEST_F(SpecialAttackTest, DrainTakesTheWholePowerAndADefeatingCastEndsTheBattle) {
  define(14, "吸魂", 14, 3);
  learn(0, 14);
  characters[0].intelligence = 5;
  characters[0].hp = 50;
  start_battle();
  enemy_hp = 3;
  seed_drawing({{10, 4}});
  cast_first();
  const int32_t p = 4 + 5 + 30;
  EXPECT_EQ(characters[0].hp, 50 + p);
  // Stops the test before log[1] to log[3] are read from a log that is too short. Only a lower
  // bound is asked for, since the victory may log further lines.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[1], number_text(p) + sj("のダメージを与えた"));
  EXPECT_EQ(log[2], number_text(p) + sj("のＨＰを吸い取った"));
  EXPECT_EQ(log[3], sj("Foeを倒した！"));
  EXPECT_EQ(presents, 29 + 1);  // the rise of kind 14, then the field drawn again after the battle
  EXPECT_FALSE(in_battle);
  EXPECT_EQ(enemy_hp, 0);
  EXPECT_EQ(battle_phase, 0);
  EXPECT_FALSE(form->Timer7.Enabled);
  const std::size_t lines = log.size();
  // 1200 ms is enough for four ticks of 300 ms, so a pause left running would have reached the
  // enemy's turn and lengthened the log.
  world.scheduler.Advance(1200);
  EXPECT_EQ(log.size(), lines);  // no pause phases, no next turn
}

TEST_F(SpecialAttackTest, HealingTheCasterMayPassItsMaximumUntilTheNextStatusTick) {
  define(8, "いやし", 8, 2);
  learn(0, 8);
  characters[0].hp = 95;
  characters[0].intelligence = 4;
  start_battle();
  // Two draws are set up, but only the second shows in the amount: 9 + 4 + 26 = 39, which takes
  // the caster from 95 to 134.
  seed_drawing({{10, 0}, {10, 9}});
  cast_first();
  const int32_t h = 9 + 4 + 26;
  EXPECT_EQ(characters[0].hp, 95 + h);
  EXPECT_EQ(log, (std::vector<bytes>{sj("M0は「いやし」を詠唱した"),
                                     sj("M0の体力が") + number_text(h) + sj("回復した")}));
  EXPECT_EQ(presents, 0);  // kind 8 has no animation
  EXPECT_EQ(enemy_hp, 3600);
  // The cast itself does not cap the HP; this status tick cuts 134 back to the maximum of 100.
  form->Timer5Timer(form.get());
  EXPECT_EQ(characters[0].hp, 100);
}

// The amounts differ by member because both the draw and the member's own intelligence enter them:
// 2 + 3 + 39 = 44 for the hero and 7 + 11 + 39 = 57 for character 2.
TEST_F(SpecialAttackTest, APartyHealGivesEachStandingMemberItsOwnAmount) {
  define(13, "星のいのり", 13, 3);
  learn(0, 13);
  join(2, 1);
  join(3, 2);
  characters[0].intelligence = 3;
  characters[2].intelligence = 11;
  characters[0].hp = characters[2].hp = 10;
  fall(1);
  start_battle();
  // The first draw shows in no amount. The fallen character 1 uses up none: the 2 goes to the hero
  // and the 7 that follows goes straight to character 2.
  seed_drawing({{10, 5}, {10, 2}, {10, 7}});
  cast_first();
  const int32_t h0 = 2 + 3 + 39, h2 = 7 + 11 + 39;
  EXPECT_EQ(characters[0].hp, 10 + h0);
  EXPECT_EQ(characters[1].hp, 0);
  EXPECT_EQ(characters[2].hp, 10 + h2);
  EXPECT_EQ(log, (std::vector<bytes>{sj("M0は「星のいのり」を詠唱した"),
                                     sj("M0の体力が") + number_text(h0) + sj("回復した"),
                                     sj("M2の体力が") + number_text(h2) + sj("回復した")}));
  EXPECT_EQ(presents, 29);  // kind 13's rise
}

TEST_F(SpecialAttackTest, ARevivalRaisesOnlyTheFallenAndSaysNothingWhenNobodyIs) {
  define(10, "よみがえり", 10, 4);
  learn(0, 10);
  join(2, 1);
  // Level 4 costs 20, so 40 MP pays for both casts of this test. The first is spent although
  // nobody is fallen.
  characters[0].mp = characters[0].max_mp = 40;
  characters[1].intelligence = 6;
  start_battle();
  cast_first();
  EXPECT_EQ(log, std::vector<bytes>{sj("M0は「よみがえり」を詠唱した")});
  EXPECT_EQ(characters[0].mp, 20);
  run_until_menu();
  // Slot 2's turn: back to the hero after the enemy, then the hero revives slot 2.
  ASSERT_EQ(current_member, 1);
  choose(0);
  run_until_menu();
  ASSERT_EQ(current_member, 0);
  // Slot 2 falls only now, since it had to be standing to take the turn that brings the hero round
  // again.
  fall(1);
  log.clear();
  seed_drawing({{10, 0}, {10, 8}});
  cast_first();
  EXPECT_EQ(log, (std::vector<bytes>{sj("M0は「よみがえり」を詠唱した"), sj("M1が復活した")}));
  EXPECT_EQ(fallen[1], 0);
  // A revived member does not come back with full HP: the draw of 8, its own intelligence of 6 and
  // 4 more make 18.
  EXPECT_EQ(characters[1].hp, 8 + 6 + 4);
}

TEST_F(SpecialAttackTest, OfTwoEqualNamesTheHigherIndexIsTestedAndCast) {
  define(3, "同名", 17, 1);
  define(9, "同名", 17, 4);
  learn(0, 3);
  learn(0, 9);
  // 19 MP would pay for attack 3 at 5 but not for attack 9 at 20. The refusal therefore shows that
  // the price tested belongs to the higher index, whichever of the two rows is highlighted.
  characters[0].mp = 19;
  start_battle();
  open_list();
  EXPECT_EQ(form->tokusyu_menu.Items().Count(), 2);
  EXPECT_EQ(selected_magic, 9);
  key(vcl::VK_RETURN);
  EXPECT_EQ(caption2(), sj("ＭＰがたらない"));
  characters[0].mp = 20;
  key(vcl::VK_RETURN);
  EXPECT_EQ(characters[0].mp, 0);
  EXPECT_EQ(log.front(), sj("M0は「同名」を詠唱した"));
}

TEST_F(SpecialAttackTest, InTheStatusWindowEnterOnlySoundsAndEscapeGoesBackToTheMembers) {
  define(2, "かぜ", 2, 2);
  learn(0, 2);
  // No battle runs here, so the window is put together by hand: both boxes visible, the list
  // filled for character 0 and focused. The status tick of Timer5 then supplies the description.
  form->state_box.Visible = true;
  form->tokusyu_box.Visible = true;
  list_known_magics(form->tokusyu_menu, form->tokusyu_mp, 0);
  form->tokusyu_menu.SetFocus();
  form->Timer5Timer(form.get());
  EXPECT_EQ(form->magic_about.Caption.get(), sj("説明2"));
  key(vcl::VK_RETURN);
  // The attack is affordable, so the untouched 20 MP and the empty caption2 show that the key was
  // neither taken as a cast nor refused.
  EXPECT_EQ(characters[0].mp, 20);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(caption2().empty());
  EXPECT_TRUE(form->tokusyu_box.Visible);
  EXPECT_EQ(presents, 0);
  key(vcl::VK_ESCAPE);
  EXPECT_TRUE(form->state_name.Focused());
  EXPECT_TRUE(form->magic_about.Caption.get().empty());
  EXPECT_FALSE(form->Timer7.Enabled);
}

}  // namespace
}  // namespace fieldtest
