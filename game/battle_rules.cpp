/*
 * Computes the outcomes of a battle from the game's tables: who is standing, who is hit, and how
 * much damage or reward results. The functions keep no state of their own and leave storing the
 * results to the caller. The party tests build on slot_character, which turns an unusable slot
 * into 0, so its result can index the tables directly. Those that involve chance draw from one
 * shared generator, so the order of calls decides which draw each one gets.
 */
#include "game/battle_rules.h"

#include <climits>
#include <string>

#include "game/random.h"

namespace tuvane {

// Signed overflow is undefined in C++, so the sum is made on unsigned values: 2147483647 + 1 gives
// -2147483648.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t wrap_div(int32_t a, int32_t b) {
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}

bytes number_text(int32_t n) {
  bytes s = std::to_string(n);
  // A minus sign counts as a character: 7 becomes " 7", while 42 and -5 stay as they are.
  if (s.size() % 2 == 1) s.insert(s.begin(), ' ');
  return s;
}

int32_t item_power(int32_t i) {
  if (i < 0 || i >= static_cast<int32_t>(items.size())) return 0;
  return items[static_cast<std::size_t>(i)].value;
}

uint8_t slot_character(int slot) {
  const uint8_t c = slot == 1 ? party_slot1 : slot == 2 ? party_slot2 : slot == 3 ? party_slot3 : 0;
  if (c >= kCharacterCount) return 0;
  // Slot 3 is set only while slot 2 is, and holds another character.
  if (slot == 3 && (slot_character(2) == 0 || slot_character(2) == c)) return 0;
  return c;
}

bool has_fallen(int32_t c) {
  return c >= 0 && c < kCharacterCount && fallen[static_cast<std::size_t>(c)] == 1;
}

bool slot_standing(int slot) {
  // Slot 1 is exempt because its character may be 0, which marks an empty slot elsewhere.
  if (slot != 1 && slot_character(slot) == 0) return false;
  return !has_fallen(slot_character(slot));
}

MemberList standing_members() {
  MemberList list;
  auto visit = [&](uint8_t c) {
    for (int i = 0; i < list.count; ++i)
      if (list.member[static_cast<std::size_t>(i)] == c) return;
    if (fallen[c] != 0) return;
    list.member[static_cast<std::size_t>(list.count++)] = c;
  };
  if (characters[slot_character(1)].in_party == 1) visit(slot_character(1));
  if (slot_character(2) != 0) visit(slot_character(2));
  if (slot_character(3) != 0) visit(slot_character(3));
  return list;
}

std::optional<uint8_t> pick_random_target() {
  auto standing = [](int32_t r) { return characters[static_cast<std::size_t>(r)].in_party != 0 && !has_fallen(r); };
  // The limit keeps the loop from running for ever when nobody stands; the scan below then settles
  // the answer.
  for (int draw = 0; draw < 1000; ++draw) {
    const int32_t r = Random(9);
    if (standing(r)) return static_cast<uint8_t>(r);
  }
  for (int32_t r = 0; r < 9; ++r)
    if (standing(r)) return static_cast<uint8_t>(r);
  return std::nullopt;
}

bool party_wiped() {
  for (int slot = 1; slot <= 3; ++slot) {
    if (slot != 1 && slot_character(slot) == 0) continue;
    if (!has_fallen(slot_character(slot))) return false;
  }
  return true;
}

bool member_misses(int32_t luck) { return Random(wrap_mul(2, luck)) == 0; }

bool member_critical(int32_t luck) { return Random(wrap_sub(200, luck)) == 0; }

int32_t member_damage(int32_t attack, int32_t weapon_power, bool critical) {
  // An attack of 20 with a weapon power of 15 gives 50, so a hit does 50 to 59 and a critical one
  // 100 to 109.
  const int32_t power = wrap_add(attack, wrap_mul(2, weapon_power));
  return wrap_add(Random(10), critical ? wrap_mul(2, power) : power);
}

bool flight_succeeds(int32_t luck) { return Random(wrap_sub(100, luck) / 5) == 0; }

int32_t exp_reward(const tenemy& e) { return wrap_mul(e.attack_base, 3); }
int32_t gold_reward(const tenemy& e) { return wrap_mul(e.hp_base, 5); }
int32_t enemy_full_hp(const tenemy& e) { return wrap_mul(e.hp_base, 36); }

int32_t exp_share(int32_t e, int32_t level) { return wrap_div(e, level == 0 ? 1 : level); }

int32_t base_value(int32_t kind, int32_t a) {
  // C++ remainders take the sign of the dividend, so 10 is added to bring a negative kind into
  // 0..9: -3 gives 7, and 53 gives 3.
  switch (((kind % 10) + 10) % 10) {
    case 0:
      return a;
    case 1:
      return wrap_add(a, a / 4);
    case 2:
      return wrap_add(a / 3, a);
    case 3:
      return wrap_add(a, a / 2);
    case 4:
      return wrap_mul(2, a);
    case 5:
      return wrap_add(a / 3, wrap_mul(2, a));
    case 6:
      return wrap_add(wrap_mul(2, a), a / 2);
    case 7:
      return wrap_mul(3, a);
    case 8:
      return wrap_mul(4, a);
    default:
      return wrap_mul(5, a);
  }
}

bool member_avoids(int32_t luck) { return Random(wrap_sub(100, luck)) == 0; }

int32_t scale_by_stat(int32_t v, int32_t s) {
  // With v = 60, s = 30 gives 60 x 2 = 120 and s = 70 gives 60 / 3 = 20. From 50 on the divisor is
  // at least 1.
  if (s < 50) return wrap_mul(v, 5 - s / 10);
  return v / (s / 10 - 4);
}

int32_t enemy_attack_value(int32_t a) { return wrap_add(Random(10), wrap_mul(8, a)); }

NormalHit enemy_normal_damage(int32_t x, const tcharacter& target) {
  NormalHit hit{};
  hit.critical = Random(wrap_mul(2, target.luck)) == 0;
  // A critical hit ignores defence but not armour. With x = 100, defence 40 and armour power 10,
  // the damage is 60, or 180 when critical.
  int32_t d = hit.critical ? wrap_mul(2, x) : wrap_sub(x, half(target.defence));
  d = wrap_sub(d, wrap_mul(2, item_power(target.armour)));
  hit.damage = at_least_zero(d);
  return hit;
}

int32_t drain_amount(int32_t max, int32_t faith) {
  // The quotient is truncated before the multiplication: max 190 and faith 40 give 4 x 10 = 40,
  // plus 0 to 9.
  return wrap_add(Random(10), wrap_mul(wrap_div(max, faith == 0 ? 1 : faith), 10));
}

}  // namespace tuvane
