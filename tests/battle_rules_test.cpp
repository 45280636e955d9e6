// The rules of a battle: draws by luck, damage values, base values, scaling, rewards, targets and
// the wiped test, with the shared generator seeded.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>

#include "game/battle_rules.h"
#include "game/random.h"

namespace tuvane {
namespace {

class BattleRules : public ::testing::Test {
 protected:
  void SetUp() override { reset_game_state(); }
  // How often f() holds over n seeded trials.
  static int count(int n, const std::function<bool()>& f) {
    set_random_seed(12345);
    int hits = 0;
    for (int i = 0; i < n; ++i) hits += f() ? 1 : 0;
    return hits;
  }
};

TEST_F(BattleRules, NumberTextKeepsTheTwoByteGrid) {
  struct Case {
    int32_t n;
    const char* text;
  } cases[] = {{5, " 5"}, {12, "12"}, {0, " 0"}, {-5, "-5"}, {-12, " -12"}, {100, " 100"}, {INT32_MIN, " -2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(number_text(c.n), c.text) << c.n;
}

TEST_F(BattleRules, WrappingArithmeticNeverOverflows) {
  EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrap_sub(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(wrap_mul(0x40000000, 4), 0);
  EXPECT_EQ(wrap_mul(-3, 7), -21);
  EXPECT_EQ(wrap_div(INT32_MIN, -1), INT32_MIN);
  EXPECT_EQ(wrap_div(-7, 2), -3);  // toward zero
}

// Miss: Random(2 x luck) = 0; critical: Random(200 - luck) = 0.
TEST_F(BattleRules, MissAndCriticalBoundsByLuck) {
  constexpr int kTrials = 4000;
  struct Case {
    int32_t luck;
    int min_misses, max_misses;  // out of kTrials
    int min_crits, max_crits;
  } cases[] = {
      {0, kTrials, kTrials, 0, 60},          // bound 0: every attack misses
      {-1, 0, 0, 0, 60},                     // negative bound: practically never
      {-100000, 0, 0, 0, 2},                 // both bounds huge
      {5, 350, 450, 0, 60},                  // 1 in 10
      {199, 0, 40, kTrials, kTrials},        // bound 1: always critical
      {200, 0, 40, kTrials, kTrials},        // bound 0
      {201, 0, 40, 0, 0},                    // bound -1: practically never
      {1000, 0, 40, 0, 0},
  };
  for (const Case& c : cases) {
    const int misses = count(kTrials, [&] { return member_misses(c.luck); });
    const int crits = count(kTrials, [&] { return member_critical(c.luck); });
    EXPECT_GE(misses, c.min_misses) << "luck " << c.luck;
    EXPECT_LE(misses, c.max_misses) << "luck " << c.luck;
    EXPECT_GE(crits, c.min_crits) << "luck " << c.luck;
    EXPECT_LE(crits, c.max_crits) << "luck " << c.luck;
  }
}

TEST_F(BattleRules, MemberDamageRanges) {
  // attack 10, weapon 4: 18..27, critical 36..45.
  std::set<int32_t> normal, critical;
  set_random_seed(7);
  for (int i = 0; i < 500; ++i) {
    normal.insert(member_damage(10, 4, false));
    critical.insert(member_damage(10, 4, true));
  }
  EXPECT_EQ(*normal.begin(), 18);
  EXPECT_EQ(*normal.rbegin(), 27);
  EXPECT_EQ(normal.size(), 10u);
  EXPECT_EQ(*critical.begin(), 36);
  EXPECT_EQ(*critical.rbegin(), 45);
  EXPECT_EQ(critical.size(), 10u);
}

// Random((100 - luck) div 5) = 0.
TEST_F(BattleRules, FlightByLuck) {
  for (int32_t luck = 91; luck <= 104; ++luck)
    EXPECT_EQ(count(300, [&] { return flight_succeeds(luck); }), 300) << "luck " << luck;
  EXPECT_EQ(count(3000, [] { return flight_succeeds(105); }), 0);  // bound -1
  EXPECT_EQ(count(3000, [] { return flight_succeeds(200); }), 0);
  // New-game luck 5: bound 19, one flight in 19.
  const int n = 190000;
  const int won = count(n, [] { return flight_succeeds(5); });
  EXPECT_NEAR(won, n / 19, n / 19 / 20);
  // Luck 90: bound 2, one in two.
  EXPECT_NEAR(count(4000, [] { return flight_succeeds(90); }), 2000, 150);
}

TEST_F(BattleRules, RewardsAndExpSharesByLevel) {
  tenemy e;
  e.attack_base = 5;
  e.hp_base = 7;
  EXPECT_EQ(exp_reward(e), 15);
  EXPECT_EQ(gold_reward(e), 35);
  EXPECT_EQ(enemy_full_hp(e), 252);
  struct Case {
    int32_t e, level, share;
  } cases[] = {{15, 1, 15}, {15, 2, 7}, {15, 3, 5}, {15, 16, 0}, {15, 0, 15}, {15, -2, -7}, {INT32_MIN, -1, INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(exp_share(c.e, c.level), c.share) << c.e << " / " << c.level;
  e.attack_base = INT32_MAX;
  e.hp_base = INT32_MIN;
  EXPECT_EQ(exp_reward(e), wrap_mul(INT32_MAX, 3));
  EXPECT_EQ(enemy_full_hp(e), 0);
}

TEST_F(BattleRules, BaseValueByLastDigit) {
  const int32_t want[10] = {10, 12, 13, 15, 20, 23, 25, 30, 40, 50};
  for (int32_t kind = 0; kind < 60; ++kind) EXPECT_EQ(base_value(kind, 10), want[kind % 10]) << "kind " << kind;
  EXPECT_EQ(base_value(9, INT32_MAX), wrap_mul(5, INT32_MAX));
}

TEST_F(BattleRules, ScalingByFaithOrJustice) {
  struct Case {
    int32_t s, scaled;  // of 60
  } cases[] = {{0, 300},  {9, 300},   {10, 240}, {19, 240}, {20, 180}, {30, 120}, {39, 120}, {40, 60},
               {49, 60},  {50, 60},   {59, 60},  {60, 30},  {69, 30},  {75, 20},  {80, 15},  {99, 12},
               {100, 10}, {-1, 300},  {-9, 300}, {-10, 360}, {-19, 360}, {-20, 420}, {INT32_MAX, 0}};
  for (const Case& c : cases) EXPECT_EQ(scale_by_stat(60, c.s), c.scaled) << "stat " << c.s;
  EXPECT_EQ(scale_by_stat(INT32_MAX, INT32_MIN), wrap_mul(INT32_MAX, 5 - INT32_MIN / 10));
}

TEST_F(BattleRules, AvoidByLuck) {
  EXPECT_EQ(count(500, [] { return member_avoids(99); }), 500);   // Random(1)
  EXPECT_EQ(count(500, [] { return member_avoids(100); }), 500);  // Random(0)
  EXPECT_EQ(count(5000, [] { return member_avoids(101); }), 0);   // negative bound
  EXPECT_NEAR(count(20000, [] { return member_avoids(5); }), 20000 / 95, 40);
}

// A = 10, defence 5, armour of power 3: 72..81, a critical hit 154..172.
TEST_F(BattleRules, EnemyNormalAttackRanges) {
  items[3].value = 3;
  tcharacter t{};
  t.defence = 5;
  t.armour = 3;
  t.luck = 5;
  std::set<int32_t> normal, critical;
  set_random_seed(99);
  for (int i = 0; i < 5000; ++i) {
    const int32_t x = enemy_attack_value(10);
    ASSERT_GE(x, 80);
    ASSERT_LE(x, 89);
    const NormalHit h = enemy_normal_damage(x, t);
    (h.critical ? critical : normal).insert(h.damage);
  }
  EXPECT_EQ(*normal.begin(), 72);
  EXPECT_EQ(*normal.rbegin(), 81);
  EXPECT_EQ(*critical.begin(), 154);
  EXPECT_EQ(*critical.rbegin(), 172);
  // Luck 0: every attack is critical; a damage below 0 is 0.
  t.luck = 0;
  EXPECT_TRUE(enemy_normal_damage(80, t).critical);
  t.luck = 5;
  t.defence = 1000;
  for (int i = 0; i < 50; ++i) {
    const NormalHit h = enemy_normal_damage(80, t);
    EXPECT_EQ(h.damage, h.critical ? 154 : 0);  // a critical hit ignores the defence, not the armour
  }
  t.armour = 100000;  // outside the item table: no armour
  t.defence = 0;
  set_random_seed(1);
  const NormalHit h = enemy_normal_damage(80, t);
  EXPECT_EQ(h.damage, h.critical ? 160 : 80);
}

TEST_F(BattleRules, DrainAmounts) {
  std::set<int32_t> seen;
  set_random_seed(3);
  for (int i = 0; i < 300; ++i) seen.insert(drain_amount(100, 50));
  EXPECT_EQ(*seen.begin(), 20);
  EXPECT_EQ(*seen.rbegin(), 29);
  seen.clear();
  for (int i = 0; i < 300; ++i) seen.insert(drain_amount(100, -50));
  EXPECT_EQ(*seen.begin(), -20);
  EXPECT_EQ(*seen.rbegin(), -11);
  seen.clear();
  for (int i = 0; i < 300; ++i) seen.insert(drain_amount(100, 0));  // divides by 1
  EXPECT_EQ(*seen.begin(), 1000);
  EXPECT_EQ(*seen.rbegin(), 1009);
  EXPECT_GE(drain_amount(INT32_MIN, -1), INT32_MIN);  // wraps, no overflow
}

TEST_F(BattleRules, WipedPartiesOfOneTwoAndThree) {
  struct Case {
    uint8_t slot2, slot3;
    std::array<uint8_t, kCharacterCount> fallen;
    bool wiped;
  } cases[] = {
      {0, 0, {1}, true},
      {0, 0, {0, 1, 1}, false},
      {2, 0, {1}, false},
      {2, 0, {1, 0, 1}, true},
      {2, 0, {0, 0, 1}, false},
      {2, 5, {1, 0, 1}, false},
      {2, 5, {1, 0, 1, 0, 0, 1}, true},
      {2, 5, {0, 0, 1, 0, 0, 1}, false},
      {200, 0, {1}, true},  // a slot naming no character is empty
      {0, 5, {1}, true},    // slot 3 without slot 2 is empty
      {5, 5, {1, 0, 0, 0, 0, 1}, true},  // and so is slot 3 holding slot 2's character
  };
  for (const Case& c : cases) {
    party_slot1 = 0;
    party_slot2 = c.slot2;
    party_slot3 = c.slot3;
    fallen = c.fallen;
    EXPECT_EQ(party_wiped(), c.wiped) << int(c.slot2) << " " << int(c.slot3) << " hero fallen " << int(c.fallen[0]);
  }
}

TEST_F(BattleRules, StandingMembersInSlotOrderOnce) {
  characters[0].in_party = 1;
  party_slot2 = 4;
  party_slot3 = 4;  // the same character twice
  auto list = standing_members();
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.member[0], 0);
  EXPECT_EQ(list.member[1], 4);
  fallen[0] = 1;
  party_slot3 = 9;
  list = standing_members();
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.member[0], 4);
  EXPECT_EQ(list.member[1], 9);
  characters[0].in_party = 0;  // the hero out of the party is not reached
  fallen[0] = 0;
  list = standing_members();
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.member[0], 4);
}

TEST_F(BattleRules, PickTargetAmongStandingCharactersZeroToEight) {
  characters[0].in_party = 1;
  characters[3].in_party = 1;
  characters[9].in_party = 1;
  std::set<int> seen;
  set_random_seed(5);
  for (int i = 0; i < 200; ++i) seen.insert(*pick_random_target());
  EXPECT_EQ(seen, (std::set<int>{0, 3}));
  fallen[0] = 1;
  for (int i = 0; i < 50; ++i) EXPECT_EQ(pick_random_target(), std::optional<uint8_t>(3));
  // Only character 9 (or 10) standing: exactly 1,000 draws, then none.
  fallen[3] = 1;
  characters[10].in_party = 1;
  set_random_seed(77);
  EXPECT_EQ(pick_random_target(), std::nullopt);
  const uint32_t after = random_seed();
  set_random_seed(77);
  for (int i = 0; i < 1000; ++i) Random(9);
  EXPECT_EQ(after, random_seed());
}

}  // namespace
}  // namespace tuvane
