// The status refresh: the limits, level-ups and falls it applies, and the side panel it shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/random.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/field_fixture.h"
#include "tests/support/environment.h"
#include "vcl/keystate.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    form = std::make_unique<TForm1>();
    form->start_new_game();
    ASSERT_TRUE(world.dialogs.shown.empty());
    // A button held down answers every message at once.
    keys.Press('Z');
    vcl::SetKeyState(&keys);
    form->panel_message_recorder = [this](const bytes& t) { messages.push_back(vcl::Cp932ToUtf8(t)); };
  }
  void TearDown() override {
    vcl::SetKeyState(nullptr);
    form.reset();
  }
  void tick() { form->Timer5Timer(nullptr); }

  testenv::World world;
  vcl::FakeKeyState keys;
  std::unique_ptr<TForm1> form;
  std::vector<std::string> messages;
};

TEST_F(PanelTest, HpAndMpAreCutToTheMaximaOfPartySlotMembersOnly) {
  for (int c : {0, 2, 5}) {
    characters[c].hp = 150;
    characters[c].mp = 130;
  }
  characters[2].in_party = 1;
  party_slot2 = 2;
  tick();
  for (int c : {0, 2}) {
    EXPECT_EQ(characters[c].hp, 100) << c;
    EXPECT_EQ(characters[c].mp, 100) << c;
  }
  EXPECT_EQ(characters[5].hp, 150);
  EXPECT_EQ(characters[5].mp, 130);
  // Slot 2 is shown before it is cut: its number shows the cut value from the next refresh on.
  EXPECT_EQ(vcl::Cp932ToUtf8(form->hp_n2.Caption), "150");
  tick();
  EXPECT_EQ(vcl::Cp932ToUtf8(form->hp_n2.Caption), "100");
  EXPECT_EQ(form->hp_l.Progress, 100);
}

TEST_F(PanelTest, ALevelUpRaisesSixStatsWithSevenMessagesAndLeavesNoExperience) {
  set_random_seed(1234);
  characters[0].exp = 250;
  const tcharacter before = characters[0];
  tick();
  const tcharacter& after = characters[0];
  EXPECT_EQ(after.level, before.level + 1);
  EXPECT_EQ(after.exp, 0);
  ASSERT_EQ(messages.size(), 7u);
  EXPECT_EQ(messages[0], "コンラがレベルアップした！");
  struct Gain {
    const char* caption;
    int32_t tcharacter::*stat;
  };
  const Gain gains[] = {{"攻撃力が", &tcharacter::attack},         {"防御力が", &tcharacter::defence},
                        {"知力が", &tcharacter::intelligence},     {"魔法防御力が", &tcharacter::magic_defence},
                        {"最大ＨＰが", &tcharacter::max_hp},       {"最大ＭＰが", &tcharacter::max_mp}};
  for (int g = 0; g < 6; ++g) {
    const int32_t n = after.*gains[g].stat - before.*gains[g].stat;
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 6);
    EXPECT_EQ(messages[1 + g], std::string(gains[g].caption) + " " + std::to_string(n) + "あがった");
  }
  // Current HP and MP are not raised; the untouched stats stay.
  EXPECT_EQ(after.hp, before.hp);
  EXPECT_EQ(after.mp, before.mp);
  EXPECT_EQ(after.luck, before.luck);
  messages.clear();
  tick();
  EXPECT_TRUE(messages.empty());
}

TEST_F(PanelTest, OnlyPartyMembersLevelAndTwoLevelInIndexOrder) {
  characters[3].exp = 100;  // out of the party
  tick();
  EXPECT_EQ(characters[3].level, 1);
  EXPECT_EQ(characters[3].exp, 100);
  EXPECT_TRUE(messages.empty());

  characters[3].in_party = 1;
  characters[1].in_party = 1;
  characters[1].exp = 120;
  tick();
  ASSERT_EQ(messages.size(), 14u);
  EXPECT_EQ(messages[0], "ミー・ロウがレベルアップした！");
  EXPECT_EQ(messages[7], "クラがレベルアップした！");
  EXPECT_EQ(characters[1].level, 2);
  EXPECT_EQ(characters[3].level, 2);
  EXPECT_EQ(current_member, 3);
}

TEST_F(PanelTest, AFallInBattleIsNoticedOnceAndOutsideBattleNobodyStaysBelowOneHp) {
  in_battle = true;
  characters[0].hp = -7;
  characters[6].hp = 0;  // not in the party: falls too
  const int32_t soul = characters[0].soul;
  tick();
  EXPECT_EQ(messages, (std::vector<std::string>{"コンラは死んでしまった", "トァンは死んでしまった"}));
  EXPECT_EQ(characters[0].soul, soul - 3);
  EXPECT_EQ(characters[0].hp, 0);
  EXPECT_EQ(fallen[0], 1);
  tick();
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(characters[0].soul, soul - 3);
  // Brought back above 0 HP, it stands again, and can fall again.
  characters[0].hp = 5;
  tick();
  EXPECT_EQ(fallen[0], 0);
  characters[0].hp = 0;
  characters[0].soul = -1;  // nothing limits the soul
  tick();
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_EQ(characters[0].soul, -4);

  in_battle = false;
  messages.clear();
  characters[4].hp = -20;
  characters[4].mp = -3;  // not the current member: its MP stays
  characters[0].mp = -3;
  tick();
  for (const tcharacter& c : characters) EXPECT_GE(c.hp, 1);
  EXPECT_EQ(characters[0].mp, 0);
  EXPECT_EQ(characters[4].mp, -3);
  EXPECT_TRUE(messages.empty());
}

TEST_F(PanelTest, GaugesClampWhileTheNumbersDoNot) {
  characters[0].attack = 140;
  characters[0].luck = -9;
  characters[0].weapon = 3;
  items[3].value = 40;
  items[3].name = SJ("大剣");
  characters[0].gold = 123456;
  characters[0].max_hp = -10;  // a negative maximum: an empty gauge
  tick();
  EXPECT_EQ(form->att_l.Progress, 100);
  EXPECT_EQ(form->luck_l.Progress, 0);
  EXPECT_EQ(form->buki_l.Progress, 25);
  EXPECT_EQ(vcl::Cp932ToUtf8(form->buki_name.Caption), "大剣");
  EXPECT_EQ(vcl::Cp932ToUtf8(form->gold_l.Caption), "123456");
  EXPECT_EQ(form->hp_l.FilledWidth(), 0);
  EXPECT_EQ(characters[0].hp, 1);  // cut to the maximum, then floored
  EXPECT_EQ(form->stress_l.Progress, 50);

  // The enemy panel shows while the enemy's picture does.
  enemies[2].attack_base = 13;
  enemies[2].hp_base = 10;
  enemies[2].name = SJ("大蛇");
  current_enemy = 2;
  enemy_hp = 180;
  form->enemy_box.Visible = true;
  tick();
  EXPECT_TRUE(form->enemy_name.Visible);
  EXPECT_EQ(vcl::Cp932ToUtf8(form->enemy_att2.Caption), "104");
  EXPECT_EQ(form->enemy_att.Progress, 100);
  EXPECT_EQ(form->enemy_hp2.MaxValue, 360);
  EXPECT_EQ(form->enemy_hp2.Progress, 180);
  EXPECT_EQ(vcl::Cp932ToUtf8(form->enemy_hp1.Caption), "180");
  form->enemy_com_box.Visible = true;
  form->enemy_box.Visible = false;
  tick();
  EXPECT_FALSE(form->enemy_name.Visible);
  EXPECT_FALSE(form->enemy_com_box.Visible);
}

TEST_F(PanelTest, SlotsTwoAndThreeShowOnlyWhileSet) {
  tick();
  EXPECT_FALSE(form->name_l2.Visible);
  EXPECT_FALSE(form->hp_l3.Visible);
  characters[1].in_party = 1;
  characters[1].hp = 42;
  party_slot2 = 1;
  party_slot3 = 77;  // names no character: shown as empty
  tick();
  EXPECT_TRUE(form->name_l2.Visible);
  EXPECT_TRUE(form->exp_ln2.Visible);
  EXPECT_EQ(vcl::Cp932ToUtf8(form->name_l2.Caption), "ミー・ロウ");
  EXPECT_EQ(form->hp_l2.Progress, 42);
  EXPECT_FALSE(form->mp_n3.Visible);
}

TEST_F(PanelTest, TheHiddenEditorsMirrorThePositionAndFlipFlags) {
  actors[0].x = 31;
  actors[0].y = 47;
  tick();
  EXPECT_EQ(form->x.Text.get(), "31");
  form->x.Text = "12";
  EXPECT_EQ(actors[0].x, 12);
  form->y.Text = "oops";
  EXPECT_EQ(actors[0].y, 47);
  char k = '\r';
  form->x.KeyPress(k);
  EXPECT_EQ(k, 0);

  flags[9] = 1;
  form->flug_n.SetValue(9);
  EXPECT_TRUE(form->flug_b.Down);
  form->flug_b2.Click();
  EXPECT_EQ(flags[9], 0);
  form->flug_n.SetValue(300);  // held inside the flags
  EXPECT_EQ(form->flug_n.Value(), 255);
  EXPECT_FALSE(form->flug_b.Down);
}

// The side panel of a party of three with the member panel of the second, as the form shows it.
TEST_F(PanelTest, SidePanelPicture) {
  for (int c : {1, 2}) characters[c].in_party = 1;
  party_slot2 = 1;
  party_slot3 = 2;
  characters[0].hp = 50;
  characters[1].mp = 25;
  characters[2].exp = 75;
  characters[1].attack = 60;
  current_member = 1;
  characters[0].gold = 321;
  items[3].name = SJ("杖");
  items[3].value = 10;
  form->Show();
  tick();
  vcl::TBitmap shot;
  form->Grab(shot);
  vcl::TCanvas* c = shot.Canvas();
  // The Part's numbers: the HP gauge of slot 1 at (684, 52), 109 wide, half full.
  const int filled = 109 * 50 / 100;
  EXPECT_EQ(c->Pixel(684, 57), vcl::ColorToPixel(vcl::clRed));
  EXPECT_EQ(c->Pixel(684 + filled - 1, 57), vcl::ColorToPixel(vcl::clRed));
  EXPECT_EQ(c->Pixel(684 + filled, 57), vcl::ColorToPixel(vcl::clMaroon));
  // Slot 2's MP gauge 100 pixels lower, a quarter full; slot 3's EXP gauge 200 lower.
  EXPECT_EQ(c->Pixel(684 + 109 / 4 - 1, 168 + 5), vcl::ColorToPixel(vcl::clBlue));
  EXPECT_EQ(c->Pixel(684 + 109 / 4, 168 + 5), vcl::ColorToPixel(vcl::clNavy));
  EXPECT_EQ(c->Pixel(684 + 109 * 3 / 4 - 1, 284 + 5), vcl::ColorToPixel(vcl::clLime));
  EXPECT_EQ(c->Pixel(684 + 109 * 3 / 4, 284 + 5), vcl::ColorToPixel(vcl::clGreen));
  // The member's attack gauge at (687, 354), 60 of 100; the weapon's at (686, 504), 10 of 25.
  EXPECT_EQ(c->Pixel(687 + 109 * 60 / 100 - 1, 358), vcl::ColorToPixel(vcl::clAqua));
  EXPECT_EQ(c->Pixel(687 + 109 * 60 / 100, 358), vcl::ColorToPixel(vcl::clTeal));
  EXPECT_EQ(c->Pixel(686 + 109 * 10 / 25 - 1, 508), vcl::ColorToPixel(vcl::clYellow));
  EXPECT_EQ(c->Pixel(686 + 109 * 10 / 25, 508), vcl::ColorToPixel(vcl::clOlive));

  vcl::TBitmap panel;
  panel.SetSize(156, 600);
  panel.Canvas()->CopyRect(vcl::Rect(0, 0, 156, 600), c, vcl::Rect(644, 0, 800, 600));
  const std::string golden = std::string(TUVANE_SOURCE_DIR) + "/tests/golden/side_panel.bmp";
  if (fieldtest::updating_goldens()) {
    panel.SaveToFile(golden);
    return;
  }
  vcl::TBitmap want;
  ASSERT_NO_THROW(want.LoadFromFile(golden));
  int differ = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 156; ++x) differ += panel.surface().pixel(x, y) != want.surface().pixel(x, y);
  // Text may be drawn a little differently by another version of the fonts; the gauges may not.
  EXPECT_LT(differ, 156 * 600 / 50) << differ << " pixels differ from " << golden;
}

}  // namespace
}  // namespace tuvane
