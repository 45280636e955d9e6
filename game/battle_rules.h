#pragma once
// The rules of a battle as free functions over the game state: the party's attack and flight, the
// rewards, the enemy's damage values, the targets and the wiped test. Each draw of the shared
// generator is made where the function says, so the battle code calls them in the order of its
// steps. All arithmetic on values from data wraps as 32-bit two's complement.
#include <array>
#include <cstdint>
#include <optional>

#include "game/state.h"

namespace tuvane {

// ---- 32-bit arithmetic that wraps instead of overflowing ----
int32_t wrap_add(int32_t a, int32_t b);
int32_t wrap_sub(int32_t a, int32_t b);
int32_t wrap_mul(int32_t a, int32_t b);
// Division truncated toward zero; the one quotient that does not fit (-2^31 div -1) wraps to -2^31.
// The divisor must not be 0.
int32_t wrap_div(int32_t a, int32_t b);
// Half of a value: v div 2.
inline int32_t half(int32_t v) { return v / 2; }

// The text of a number in a message: its decimal text, with one half-width blank in front when
// that text has an odd number of characters (messages are typed two bytes at a time).
bytes number_text(int32_t n);

// The power of item i (a weapon's or armour's value); an index outside the table has none.
int32_t item_power(int32_t i);

// ---- the party ----

// The character of party slot 1, 2 or 3; 0 for an empty slot 2 or 3. A slot that names no
// character counts as empty, and so does slot 3 while slot 2 is empty or holds the same character.
uint8_t slot_character(int slot);
// Standing in a battle: in a slot that is set (slot 1 always) and not fallen.
bool slot_standing(int slot);
// Whether character c has fallen in this battle (a character outside the table never has).
bool has_fallen(int32_t c);

// The members an attack on the whole party reaches, in slot order: slot 1's character when it is
// in the party, then those of slots 2 and 3 when set; each only while not fallen, none twice.
struct MemberList {
  std::array<uint8_t, 3> member{};
  int count = 0;
};
MemberList standing_members();

// A random standing member among characters 0..8 (in the party, not fallen): at most 1,000 draws of
// Random(9), then the first such character in index order; none when there is no such character.
std::optional<uint8_t> pick_random_target();

// The party is wiped out: every member of the occupied slots has fallen.
bool party_wiped();

// ---- the party's actions (one draw each, in this order) ----

// Random(2 x luck) = 0: the attack misses.
bool member_misses(int32_t luck);
// Random(200 - luck) = 0: a critical hit.
bool member_critical(int32_t luck);
// Random(10) + attack + 2 x weapon power, or Random(10) + 2 x (attack + 2 x weapon power) when critical.
int32_t member_damage(int32_t attack, int32_t weapon_power, bool critical);
// Random((100 - luck) div 5) = 0: the flight succeeds.
bool flight_succeeds(int32_t luck);

// Rewards of defeating an enemy: E = attack_base x 3, G = hp_base x 5; the share of E that a
// member gets is E div its level (a level of 0 counts as level 1).
int32_t exp_reward(const tenemy& e);
int32_t gold_reward(const tenemy& e);
int32_t enemy_full_hp(const tenemy& e);
int32_t exp_share(int32_t e, int32_t level);

// ---- the enemy's actions ----

// The base value B of a special kind from A = attack_base, by the kind's last digit.
int32_t base_value(int32_t kind, int32_t a);
// Random(100 - luck) = 0: the member avoids the attack.
bool member_avoids(int32_t luck);
// v scaled by a stat s (faith or justice): below 50 multiplied by 5 - s div 10, from 50 on divided
// by s div 10 - 4.
int32_t scale_by_stat(int32_t v, int32_t s);
// A damage floored at 0.
inline int32_t at_least_zero(int32_t d) { return d < 0 ? 0 : d; }

// The enemy's normal attack on a member: x = Random(10) + 8A is drawn first; then (after the
// target's avoid test) the critical draw Random(2 x luck), and the damage: 2x on a critical hit,
// else x - half the defence; either way minus 2 x the armour's power, at least 0.
int32_t enemy_attack_value(int32_t a);
struct NormalHit {
  bool critical;
  int32_t damage;
};
NormalHit enemy_normal_damage(int32_t x, const tcharacter& target);

// The fraction of a maximum (hp or mp) that kinds 53 and 54 take: Random(10) + (max div faith) x 10,
// a faith of 0 dividing by 1.
int32_t drain_amount(int32_t max, int32_t faith);

}  // namespace tuvane
