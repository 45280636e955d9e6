// The enemy's turn: the choice, the normal attack, the six families of special kinds with their
// messages and draws in order, and the party-wiped test with the end of the game.
#include <gtest/gtest.h>

#include "tests/battle_fixture.h"

namespace fieldtest {
namespace {

class EnemyTest : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    start_battle();
    enemy_hp = 3600;
    items[3].value = 3;
  }
  // The enemy's turn with kind k, the draws seeded as given (the first is the choice, Random(5)).
  void act(int32_t kind, const std::vector<std::pair<int32_t, int32_t>>& draws) {
    enemies[kFoe].special_kind = kind;
    seed_drawing(draws);
    log.clear();
    battle_phase = 151;
    form->enemy_action();
  }
  std::vector<bytes> texts(std::initializer_list<const char*> utf8) {
    std::vector<bytes> v;
    for (const char* t : utf8) v.push_back(sj(t));
    return v;
  }
};

TEST_F(EnemyTest, NormalAttackWithACriticalHit) {
  characters[0].luck = 0;  // Random(0): always critical
  characters[0].armour = 3;
  characters[0].defence = 40;
  characters[0].hp = characters[0].max_hp = 1000;
  // normal, x = 4 + 80, target 0, not avoided, (critical: Random(0))
  act(55, {{5, 1}, {10, 4}, {9, 0}, {100, 7}});
  EXPECT_EQ(log, texts({"Foeの攻撃", "クリティカルヒット！", "M0は 162のダメージをうけた"}));  // 2 x 84 - 6
  EXPECT_EQ(characters[0].hp, 1000 - 162);
  EXPECT_EQ(battle_phase, 151);
}

TEST_F(EnemyTest, NormalAttackAvoidedOrPlain) {
  characters[0].luck = 99;
  act(55, {{5, 2}});
  EXPECT_EQ(log, texts({"Foeの攻撃", "Foeはミスしてしまった"}));
  EXPECT_EQ(characters[0].hp, 100);
  characters[0].luck = 5;
  characters[0].defence = 5;
  characters[0].armour = 3;
  // x = 9 + 80, target 0, not avoided, not critical: 89 - 2 - 6
  act(55, {{5, 3}, {10, 9}, {9, 0}, {95, 4}, {10, 1}});
  EXPECT_EQ(log, texts({"Foeの攻撃", "M0は81のダメージをうけた"}));
  EXPECT_EQ(characters[0].hp, 19);
}

TEST_F(EnemyTest, KindsZeroToNineStrikeOneMemberPastHalfItsMagicDefence) {
  characters[0].magic_defence = 20;
  characters[0].hp = characters[0].max_hp = 1000;
  // kind 4: B = 20, x = 3 + 160, target 0, not avoided: 163 - 10
  act(4, {{5, 0}, {10, 3}, {9, 0}, {95, 1}});
  EXPECT_EQ(log, texts({"Foeは火を吐いた", "M0は 153のダメージをうけた"}));
  EXPECT_EQ(characters[0].hp, 847);
  characters[0].hp = 100;
  characters[0].magic_defence = 10000;  // floored at 0: the number 0 with a blank
  act(0, {{5, 0}, {10, 3}, {9, 0}, {95, 1}});
  EXPECT_EQ(log, texts({"Foeはパンチしてきた", "M0は 0のダメージをうけた"}));
  EXPECT_EQ(characters[0].hp, 100);
}

TEST_F(EnemyTest, KindsTenToNineteenStrikeEveryStandingMember) {
  join(2, 1);
  characters[0].magic_defence = 10;
  characters[1].magic_defence = 0;
  // kind 10: N = 80; M0 not avoided, 2 + 80 - 5; M1 not avoided, 9 + 80
  act(10, {{5, 0}, {95, 3}, {10, 2}, {95, 5}, {10, 9}});
  EXPECT_EQ(log, texts({"Foeはパンチを弾丸のように撃ってきた", "M0は77のダメージをうけた", "M1は89のダメージをうけた"}));
  EXPECT_EQ(characters[0].hp, 23);
  EXPECT_EQ(characters[1].hp, 11);
  // A fallen member is not reached; luck 99 always avoids.
  fall(1);
  characters[0].luck = 99;
  act(14, {{5, 0}});
  EXPECT_EQ(log, texts({"Foeの攻撃", "「ホーミングレーザー」", "M0は身をかわした"}));
}

TEST_F(EnemyTest, KindNineteenHurtsTheEnemyFirst) {
  characters[0].luck = 99;
  act(19, {{5, 0}});
  EXPECT_EQ(enemy_hp, 3200);  // 8B = 400 with A = 10
  EXPECT_EQ(log, texts({"Foeの攻撃", "「ビックバン」", "Foeは 400のダメージを受けた", "M0は身をかわした"}));
  EXPECT_TRUE(form->enemy_box.Visible);
  enemy_hp = 100;  // below 1 afterwards: the battle goes on
  act(19, {{5, 0}});
  EXPECT_EQ(enemy_hp, -300);
  EXPECT_TRUE(in_battle);
}

TEST_F(EnemyTest, KindsTwentyToTwentyNineScaleByEachMembersOwnFaith) {
  join(2, 1);
  characters[0].faith = 0;   // x 5
  characters[1].faith = 50;  // x 1
  characters[0].hp = characters[1].hp = characters[0].max_hp = characters[1].max_hp = 1000;
  act(20, {{5, 0}, {95, 1}, {10, 3}, {95, 1}, {10, 4}});
  EXPECT_EQ(log, texts({"Foeは「広域念波」を放った", "M0は 403のダメージをうけた", "M1は84のダメージをうけた"}));
  characters[0].luck = 99;
  // kind 25: 8B = 184; M0 avoids (its draw Random(1) is made all the same), M1 takes 184 + 3
  act(25, {{5, 0}, {1, 0}, {95, 2}, {10, 3}});
  EXPECT_EQ(log, texts({"Foeの攻撃", "Foeに「ファブニール」の精霊が乗り移る", "M0は耐え抜いた", "M1は 187のダメージをうけた"}));
}

TEST_F(EnemyTest, KindsThirtyToFortyNineScaleTheBlowByFaithOrJustice) {
  characters[0].faith = 30;    // x 2
  characters[0].justice = 75;  // div 3
  characters[0].hp = characters[0].max_hp = 1000;
  // kind 30: x = 5 + 80, target 0, not avoided, x 2, + 7
  act(30, {{5, 0}, {10, 5}, {9, 0}, {95, 1}, {10, 7}});
  EXPECT_EQ(log, texts({"Foeは「念波」を放射した", "M0は 177のダメージをうけた"}));
  characters[0].hp = 100;
  act(42, {{5, 0}, {10, 5}, {9, 0}, {95, 1}, {10, 7}});  // B = 13: x = 109, div 3 = 36, + 7
  EXPECT_EQ(log, texts({"Foeから黒い声が聞こえてくる", "「トラウマ」", "M0は43のダメージをうけた"}));
  characters[0].luck = 99;
  act(40, {{5, 0}});
  EXPECT_EQ(log, texts({"Foeは「真実」を説いた", "M0には効かなかった"}));
  act(38, {{5, 0}});
  EXPECT_EQ(log, texts({"Foeは「悪魔」と交渉した", "「サタン」", "M0は耐え抜いた"}));
}

TEST_F(EnemyTest, KindsFiftyToFiftyTwoThresholds) {
  // A companion with luck enough keeps the party from being wiped when the hero's soul is taken.
  join(2, 1);
  auto revive = [] {
    fallen.fill(0);
    characters[0].hp = characters[1].hp = 100;
  };
  for (int32_t stress : {98, 99, 100, 101}) {
    revive();
    characters[0].stress = stress;
    act(50, {{5, 0}, {9, 0}});
    EXPECT_EQ(fallen[0], 1) << "stress " << stress;  // hp 0: the refresh notices the fall
    EXPECT_EQ(characters[0].hp, 0);
    EXPECT_EQ(log, texts({"Foeに「シルキー」の精霊が乗り移る", "「永遠の眠り」", "M0の心が真っ白になっていく"}));
  }
  for (int32_t faith : {-1, 0, 1, 2, 3}) {
    revive();
    characters[0].faith = faith;
    act(51, {{5, 0}, {9, 0}});
    EXPECT_EQ(fallen[0], 1) << "faith " << faith;
    EXPECT_EQ(log, texts({"Foeは「悪魔」と交渉した", "「ハデス」", "M0から魂が消えた"}));
  }
  // Below the threshold the draw decides: stress 0 gives Random(50).
  revive();
  characters[0].stress = 0;
  act(50, {{5, 0}, {9, 0}, {50, 1}});
  EXPECT_EQ(characters[0].hp, 100);
  EXPECT_EQ(log, texts({"Foeに「シルキー」の精霊が乗り移る", "「永遠の眠り」", "M0には効かなかった"}));
  // Kind 52 reaches every standing member: both lose their souls, and the party is wiped.
  revive();
  characters[0].justice = 98;
  characters[1].justice = 101;
  act(52, {{5, 0}});
  EXPECT_EQ(fallen[0], 1);
  EXPECT_EQ(fallen[1], 1);
  EXPECT_EQ(log, texts({"Foeから黒い声が聞こえてくる", "「未来」", "M0から魂が消えた", "M1から魂が消えた", "全滅した"}));
  EXPECT_FALSE(form->Visible);
}

TEST_F(EnemyTest, KindsFiftyThreeAndFiftyFourDrainByFaith) {
  characters[0].faith = 50;
  act(53, {{5, 0}, {9, 0}, {10, 3}});
  EXPECT_EQ(log, texts({"Foeは「悪魔」と交渉した", "「ヴァンパイア」", "M0はＨＰ23を吸い取られた"}));
  EXPECT_EQ(characters[0].hp, 77);
  EXPECT_EQ(enemy_hp, 3623);
  characters[0].faith = -50;  // a negative amount: the member gains, the enemy loses
  act(53, {{5, 0}, {9, 0}, {10, 3}});
  EXPECT_EQ(log.back(), sj("M0はＨＰ -17を吸い取られた"));
  EXPECT_EQ(characters[0].hp, 94);
  EXPECT_EQ(enemy_hp, 3606);
  characters[0].faith = 0;  // divides by 1
  characters[0].mp = characters[0].max_mp = 1000;
  act(54, {{5, 0}, {9, 0}, {10, 5}});
  EXPECT_EQ(log, texts({"Foeは「悪魔」と交渉した", "「インプ」", "M0はＭＰ 10005を失った"}));  // 1000 div 1 x 10 + 5
  EXPECT_EQ(characters[0].mp, 0);  // below 0: the refresh keeps it at 0
}

TEST_F(EnemyTest, KindsFiftyFiveToFiftySevenHealTheEnemy) {
  enemy_hp = 3600;
  act(55, {{5, 0}, {10, 4}});
  EXPECT_EQ(log, texts({"Foeは「薬草」を使った", "FoeのＨＰが34回復した"}));
  EXPECT_EQ(enemy_hp, 3634);  // no cap
  act(57, {{5, 0}, {10, 9}});
  EXPECT_EQ(log, texts({"Foeは「再生」した", "FoeのＨＰが69回復した"}));
  EXPECT_EQ(enemy_hp, 3703);
  for (int32_t before : {5, 99999, -40}) {
    enemy_hp = before;
    act(56, {{5, 0}});
    EXPECT_EQ(enemy_hp, 3600);
    EXPECT_EQ(log, texts({"Foeは「本」を取り出した", "「ルカ福音書」", "FoeのＨＰが完全回復した"}));
  }
}

TEST_F(EnemyTest, KindFiftyEightStrikesOneTargetSevenTimes) {
  join(2, 1);
  characters[1].hp = 5;
  characters[1].luck = 99;
  act(58, {{5, 0}, {9, 1}});
  ASSERT_EQ(log.size(), 16u);
  EXPECT_EQ(log[0], sj("Foeは何かの呪文を唱えている"));
  EXPECT_EQ(log[1], sj("Foe「宇宙七星七大天使参上」"));
  const char* angels[] = {"「ミカエル」", "「オリフィエル」", "「アナエル」", "「ザカリエル」",
                          "「ラファエル」", "「サマエル」",   "「ガブリエル」"};
  int total = 0;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(log[2 + 2 * i], sj("Foe") + sj(angels[i]));
    const bytes& hit = log[3 + 2 * i];
    ASSERT_EQ(hit.substr(0, 4), sj("M1は"));
    const int d = std::stoi(hit.substr(4));
    EXPECT_GE(d, 0);
    EXPECT_LE(d, 9);
    total += d;
  }
  // The hits go on below 1; the fall is noticed after the seventh.
  EXPECT_EQ(characters[1].hp, 5 - total < 1 ? 0 : 5 - total);
  EXPECT_EQ(fallen[1], 5 - total < 1 ? 1 : 0);
  EXPECT_EQ(characters[0].hp, 100);
}

TEST_F(EnemyTest, KindFiftyNineLeavesEveryoneAboveZero) {
  join(2, 1);
  join(3, 2);
  characters[0].hp = 100;
  characters[1].hp = 20;
  characters[2].hp = 19;
  const int left = form->Left;
  act(59, {{5, 0}});
  EXPECT_EQ(characters[0].hp, 6);
  EXPECT_EQ(characters[1].hp, 2);
  EXPECT_EQ(characters[2].hp, 1);
  EXPECT_EQ(form->Left, left);
  EXPECT_EQ(log, texts({"Foeは「本」を取り出した", "「創世記」", "天地が逆転する・・・・！", "M0は体力を失った",
                        "M1は体力を失った", "M2は体力を失った"}));
}

TEST_F(EnemyTest, AKindOutsideTheTableDoesNothing) {
  for (int32_t kind : {60, -1, 1000000, INT32_MIN}) {
    act(kind, {{5, 0}});
    EXPECT_TRUE(log.empty()) << kind;
    EXPECT_EQ(enemy_hp, 3600);
    EXPECT_EQ(characters[0].hp, 100);
    EXPECT_TRUE(form->Visible);
  }
}

TEST_F(EnemyTest, WithoutAStandingTargetAnAttackOnlyAnnouncesItself) {
  join(2, 9);  // characters 9 and 10 are never a single target
  fall(0);
  act(55, {{5, 1}});
  EXPECT_EQ(log, texts({"Foeの攻撃"}));
  EXPECT_EQ(characters[9].hp, 100);
  EXPECT_TRUE(form->Visible);
  act(10, {{5, 0}, {95, 1}, {10, 0}});  // the party-wide attacks reach slot 2
  EXPECT_EQ(log, texts({"Foeはパンチを弾丸のように撃ってきた", "M9は80のダメージをうけた"}));
}

struct WipeCase {
  const char* name;
  uint8_t slot2, slot3;
  std::vector<int> fallen_members;
  bool wiped;
};

class WipeTest : public EnemyTest, public ::testing::WithParamInterface<WipeCase> {
};

TEST_P(WipeTest, TheGameEndsOnlyWhenEveryMemberHasFallen) {
  const WipeCase& c = GetParam();
  join(2, 1);
  join(3, 2);
  party_slot2 = c.slot2;
  party_slot3 = c.slot3;
  for (int m : c.fallen_members) fall(m);
  form->Timer5.Enabled = true;
  form->Timer7.Enabled = true;
  act(-1, {{5, 0}});
  EXPECT_EQ(!form->Visible, c.wiped);
  EXPECT_EQ(log, c.wiped ? texts({"全滅した"}) : std::vector<bytes>{});
  EXPECT_EQ(form->Timer5.Enabled, !c.wiped);
  EXPECT_EQ(form->Timer7.Enabled, !c.wiped);
  EXPECT_EQ(battle_phase, 151);
}

INSTANTIATE_TEST_SUITE_P(Parties, WipeTest,
                         ::testing::Values(WipeCase{"HeroAloneFallen", 0, 0, {0}, true},
                                           WipeCase{"TwoHeroFallen", 1, 0, {0}, false},
                                           WipeCase{"TwoBothFallen", 1, 0, {0, 1}, true},
                                           WipeCase{"ThreeSlotThreeStanding", 1, 2, {0, 1}, false},
                                           WipeCase{"ThreeSlotTwoStanding", 1, 2, {0, 2}, false},
                                           WipeCase{"ThreeAllFallen", 1, 2, {0, 1, 2}, true}),
                         [](const ::testing::TestParamInfo<WipeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fieldtest
