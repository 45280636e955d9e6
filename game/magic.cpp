// Magic, the special attacks ("特殊攻撃") of battle: the list of what the member has learned, its
// key handler, and the cast with its MP, messages, animation and effect.
#include <string>
#include <vector>

#include "game/battle_rules.h"
#include "game/random.h"
#include "game/tuvane_u1.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

namespace {

// The battle timer's pause after a cast (phases 50 and 51, then 52 passes the turn on).
constexpr int32_t kPhaseCastPause = 50;

constexpr uint8_t kCancelSound = 0, kConfirmSound = 1;

// The effect classes by kind; every other kind damages the enemy.
enum class Effect { heal_caster, heal_party, revive, damage };
// Kinds 14 and 20 have no case here and count as damage. For kind 20 cast_special_attack sets the
// power to 0 first, so the damage branch takes nothing from the enemy.
Effect effect_of(int32_t kind) {
  switch (kind) {
    case 8:
    case 12:
      return Effect::heal_caster;
    case 9:
    case 13:
      return Effect::heal_party;
    case 10:
    case 18:
      return Effect::revive;
    default:
      return Effect::damage;
  }
}
constexpr int32_t kKindDrain = 14, kKindNothing = 20;

// The characters of the three party slots in order: slot 1 always, slots 2 and 3 when set; a slot
// that names no character is passed over.
std::vector<uint8_t> slot_members() {
  std::vector<uint8_t> v;
  // Slot 1 is not tested for 0, because character 0 may stand there; in slots 2 and 3 a 0 means
  // empty.
  if (character_at(party_slot1) != nullptr) v.push_back(party_slot1);
  for (uint8_t s : {party_slot2, party_slot3})
    if (s != 0 && character_at(s) != nullptr) v.push_back(s);
  return v;
}

}  // namespace

void TForm1::build_special_attack_controls() {
  for (TListBox* list : {&tokusyu_menu, &tokusyu_mp})
    list->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { tokusyu_menuKeyDown(s, k, sh); };
}

void TForm1::open_battle_magic_list() {
  tokusyu_box.Visible = true;
  tokusyu_menu.SetFocus();
  list_known_magics(tokusyu_menu, tokusyu_mp, current_member);
  Timer5Timer(this);
}

// Serves two windows, told apart by state_box.Visible: in the status window the list can only be
// read, in battle Return or Space casts.
void TForm1::tokusyu_menuKeyDown(TObject*, WORD& Key, TShiftState) {
  magic_about2.Caption = AnsiString();
  if (Key == VK_ESCAPE) {
    play_sound_effect(kCancelSound);
    if (state_box.Visible) {
      state_name.SetFocus();
      magic_about.Caption = AnsiString();
    } else {
      tokusyu_box.Visible = false;
      enemy_com_box.Visible = true;
      // The battle timer rests while the command menu waits for a choice.
      Timer7.Enabled = false;
      magic_about.Caption = AnsiString();
      enemy_com_menu.SetFocus();
    }
    return;
  }
  if (Key != VK_RETURN && Key != VK_SPACE) return;
  play_sound_effect(kConfirmSound);
  if (state_box.Visible) return;
  // Tested before magics[selected_magic] is read, since an empty list offers nothing to select.
  if (tokusyu_menu.Items().Count() == 0) {
    magic_about2.Caption = SJ("なにもおぼえてない");
    return;
  }
  const tcharacter* caster = character_at(current_member);
  if (caster == nullptr) return;
  // The cost is five MP per level: level 3 needs 15, so 15 MP is enough and 14 is refused.
  // cast_special_attack subtracts the cost without testing it again.
  if (caster->mp < wrap_mul(magics[selected_magic].level, 5)) {
    magic_about2.Caption = SJ("ＭＰがたらない");
    return;
  }
  tokusyu_box.Visible = false;
  enemy_com_box.Visible = false;
  cast_special_attack();
  // Read only after the cast, because a killing blow calls win_battle inside it.
  if (in_battle) {
    battle_phase = kPhaseCastPause;
    Timer7.Enabled = true;
    Timer7Timer(this);
  }
}

void TForm1::cast_special_attack() {
  tcharacter* c = character_at(current_member);
  if (c == nullptr) return;
  const tmagic& s = magics[selected_magic];
  const bytes& caster_name = character_names[current_member];
  battle_message(caster_name + SJ("は「") + s.name + SJ("」を詠唱した"));
  // With a draw of 4, intelligence 12 and level 3 the power is 4 + 12 + 30 = 46. Only the damage
  // branch uses it; healing and revival draw again.
  int32_t p = wrap_add(wrap_add(Random(10), c->intelligence), wrap_mul(s.level, 10));
  c->mp = wrap_sub(c->mp, wrap_mul(s.level, 5));
  if (s.kind == kKindNothing) {
    p = 0;
    battle_message(SJ("何もおこらなかった・・・・"));
  }

  switch (effect_of(s.kind)) {
    case Effect::heal_caster: {
      animate_special_attack();
      // Healing counts 13 per level instead of 10: a draw of 4, intelligence 12 and level 3 give 4
      // + 12 + 39 = 55.
      const int32_t h = wrap_add(wrap_add(Random(10), c->intelligence), wrap_mul(s.level, 13));
      c->hp = wrap_add(c->hp, h);
      battle_message(caster_name + SJ("の体力が") + number_text(h) + SJ("回復した"));
      break;
    }
    case Effect::heal_party:
      animate_special_attack();
      for (uint8_t m : slot_members()) {
        tcharacter& x = characters[m];
        // Healing passes over the fallen and the revive branch takes only them, so no member is
        // served by both. The amount comes from the member's own intelligence, not the caster's.
        if (x.in_party != 1 || fallen[m] == 1) continue;
        const int32_t h = wrap_add(wrap_add(Random(10), x.intelligence), wrap_mul(s.level, 13));
        x.hp = wrap_add(x.hp, h);
        battle_message(character_names[m] + SJ("の体力が") + number_text(h) + SJ("回復した"));
      }
      break;
    case Effect::revive:
      animate_special_attack();
      for (uint8_t m : slot_members()) {
        tcharacter& x = characters[m];
        if (x.in_party != 1 || fallen[m] != 1) continue;
        const int32_t r = wrap_add(wrap_add(Random(10), x.intelligence), s.level);
        x.hp = wrap_add(x.hp, r);
        fallen[m] = 0;
        battle_message(character_names[m] + SJ("が復活した"));
      }
      break;
    case Effect::damage:
      // The HP is taken before the animation, but the bar and the caption change only after it.
      enemy_hp = wrap_sub(enemy_hp, p);
      animate_special_attack();
      blink_enemy();
      if (enemy_hp < 1) enemy_hp = 0;
      Timer5Timer(this);
      enemy_hp2.Progress = enemy_hp;
      enemy_hp1.Caption = std::to_string(enemy_hp);
      battle_message(number_text(p) + SJ("のダメージを与えた"));
      enemy_box.Visible = true;
      // The caster gains the full power, even when the enemy had less HP left: a hit of 46 on an
      // enemy with 10 HP still gives 46.
      if (s.kind == kKindDrain) {
        battle_message(number_text(p) + SJ("のＨＰを吸い取った"));
        c->hp = wrap_add(c->hp, p);
      }
      // Comes last, so that the damage and drain messages and the caster's gain are done before
      // the battle is won.
      if (enemy_hp < 1) win_battle();
      break;
  }
}

}  // namespace tuvane
