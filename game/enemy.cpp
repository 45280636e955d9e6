// The enemy's turn: the choice between the normal attack and the special kind, the six families of
// special kinds with their announcements, and the party-wiped test with the end of the game.
#include "game/battle_rules.h"
#include "game/random.h"
#include "game/tuvane_u1.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

namespace {

// A message shown after a kind's announcement: on its own, or after the enemy's name.
struct Further {
  // Null marks an unused slot, which enemy_special_attack skips without showing a message.
  const char* text = nullptr;
  bool after_name = false;
};
// One row per kind, indexed directly by the kind's number, so the order of the rows below is part
// of the rules: moving a row gives a kind another kind's words.
struct KindText {
  const char* announcement;  // after the enemy's name
  // Shown in order. Only kind 59 fills both slots; a row written with {} fills neither.
  Further further[2];
};

// The announcements of the 60 special kinds (UTF-8).
const KindText kKinds[60] = {
    // 0..9: a blow at one member
    {"はパンチしてきた", {}},
    {"は石を投げてきた", {}},
    {"は体当たりしてきた", {}},
    {"は噛み付いてきた", {}},
    {"は火を吐いた", {}},
    {"は「不思議な拳法」を使ってきた", {}},
    {"から「高エネルギー」反応", {}},
    {"の手から「紅い光」が放たれた！", {}},
    {"に光が集束していく", {}},
    {"から「高放射能」反応", {}},
    // 10..19: a blow at the whole party
    {"はパンチを弾丸のように撃ってきた", {}},
    {"はがむしゃらに暴れだした", {}},
    {"は「レーザー」を放射した", {}},
    {"は「封力」を解放した", {}},
    {"の攻撃", {{"「ホーミングレーザー」"}}},
    {"の攻撃", {{"に「フィアナの血」が目覚める", true}}},
    {"は「縮対炉」を暴走させた！", {}},
    {"の攻撃", {{"「超新星爆発」"}}},
    {"は「シュワルツハイド」を創造した！", {}},
    {"の攻撃", {{"「ビックバン」"}}},
    // 20..29: a spell on the whole party
    {"は「広域念波」を放った", {}},
    {"に「ひのしっぽジル」の精霊が乗り移る", {}},
    {"は「キジーツの面」を掲げた", {}},
    {"は「占星術」を唱えた", {}},
    {"は何かの呪文を唱えている", {{"「七大天使」"}}},
    {"の攻撃", {{"に「ファブニール」の精霊が乗り移る", true}}},
    {"は「禁呪」を詠唱した！", {}},
    {"は「精神爆弾」を発破した！", {}},
    {"は「神福音」を詠唱した！", {}},
    {"は何かの呪文を唱えている", {{"「熾天使"}}},
    // 30..39: a spell on one member
    {"は「念波」を放射した", {}},
    {"は「霊魂」を放射した", {}},
    {"は何かの呪文を唱えている", {{"「神話」"}}},
    {"は「異教の祈り」を詠唱した！", {}},
    {"は何かの呪文を唱えている", {{"「天使」"}}},
    {"は何かの呪文を唱えている", {{"「ヴェーダーン哲学」"}}},
    {"は何かの呪文を唱えている", {{"「復活の火」"}}},
    {"は何かの呪文を唱えている", {{"「第３ヒエラルキア」"}}},
    {"は「悪魔」と交渉した", {{"「サタン」"}}},
    {"は何かの呪文を唱えている", {{"「黄道十二宮領域」"}}},
    // 40..49: a sermon to one member
    {"は「真実」を説いた", {}},
    {"は「正義」を説いた", {}},
    {"から黒い声が聞こえてくる", {{"「トラウマ」"}}},
    {"は「罪悪」を説いた", {}},
    {"から黒い声が聞こえてくる", {{"「ラブ」"}}},
    {"は「理由」を説いた", {}},
    {"から黒い声が聞こえてくる", {{"「カルネアデスの船」"}}},
    {"から黒い声が聞こえてくる", {{"「母」"}}},
    {"は「責任」を説いた", {}},
    {"から黒い声が聞こえてくる", {{"「カオス」"}}},
    // 50..59: single effects
    {"に「シルキー」の精霊が乗り移る", {{"「永遠の眠り」"}}},
    {"は「悪魔」と交渉した", {{"「ハデス」"}}},
    {"から黒い声が聞こえてくる", {{"「未来」"}}},
    {"は「悪魔」と交渉した", {{"「ヴァンパイア」"}}},
    {"は「悪魔」と交渉した", {{"「インプ」"}}},
    {"は「薬草」を使った", {}},
    {"は「本」を取り出した", {{"「ルカ福音書」"}}},
    {"は「再生」した", {}},
    {"は何かの呪文を唱えている", {{"「宇宙七星七大天使参上」", true}}},
    {"は「本」を取り出した", {{"「創世記」"}, {"天地が逆転する・・・・！"}}},
};

// The seven hits of kind 58, in order.
const char* const kAngels[7] = {"「ミカエル」", "「オリフィエル」", "「アナエル」", "「ザカリエル」",
                                "「ラファエル」", "「サマエル」",   "「ガブリエル」"};

// The table's texts are UTF-8, while names and SJ texts are CP932 bytes, so each is converted
// before it is joined to them.
bytes cp(const char* utf8) { return Utf8ToCp932(utf8); }

}  // namespace

// Takes d as it is, without clamping it or the resulting HP, so callers that subtract a defence
// clamp first. The refresh and the wiped test are left to the caller, which lets a kind hit
// several times before either.
void TForm1::hit_member(uint8_t m, int32_t d) {
  tcharacter& c = characters[m];
  c.hp = wrap_sub(c.hp, d);
  shake_form();
  battle_message(character_names[m] + SJ("は") + number_text(d) + SJ("のダメージをうけた"));
}

// Returns false and changes nothing while someone still stands. Otherwise it plays the defeat
// through to the closing of the form and returns true. The callers here ignore the result, so the
// call has to be the last act of each path.
bool TForm1::check_party_wiped() {
  if (!party_wiped()) return false;
  Timer5Timer(this);
  battle_message(SJ("全滅した"));
  // Stopped before the field is drawn, so that no tick of it falls into the transition.
  Timer5.Enabled = false;
  draw_field();
  play_screen_transition(3);
  Close();
  // The game is over: nothing may tick on the closed form.
  stop_all_timers();
  return true;
}

// One draw in five, when Random(5) gives 0, leads to the enemy's special kind; the others give the
// normal attack.
void TForm1::enemy_action() {
  if (Random(5) != 0) {
    enemy_normal_attack();
    return;
  }
  const int32_t kind = enemies[current_enemy].special_kind;
  // The range test protects the lookup in kKinds, which has no check of its own. An enemy with a
  // kind outside 0..59 does nothing this turn.
  if (kind >= 0 && kind <= 59) enemy_special_attack(kind);
  else check_party_wiped();
}

void TForm1::enemy_normal_attack() {
  const bytes& name = enemies[current_enemy].name;
  battle_message(name + SJ("の攻撃"));
  // Drawn before the target and the avoidance roll; changing the order would change which random
  // number each of them receives.
  const int32_t x = enemy_attack_value(enemies[current_enemy].attack_base);
  const std::optional<uint8_t> t = pick_random_target();
  // With nobody to hit, the turn ends after the announcement.
  if (!t) return;
  if (member_avoids(characters[*t].luck)) {
    battle_message(name + SJ("はミスしてしまった"));
    return;
  }
  const NormalHit hit = enemy_normal_damage(x, characters[*t]);
  if (hit.critical) battle_message(SJ("クリティカルヒット！"));
  play_sound_effect(3);
  hit_member(*t, hit.damage);
  Timer5Timer(this);
  check_party_wiped();
}

// Needs a kind from 0 to 59. The tens digit selects the family: kind 37 gives 3, a spell on one
// member scaled by faith.
void TForm1::enemy_special_attack(int32_t kind) {
  const tenemy& e = enemies[current_enemy];
  const bytes& name = e.name;
  const int32_t b = base_value(kind, e.attack_base);
  // The attacks on the whole party start from this fixed value instead of a drawn one; only the
  // Random(10) added per member varies.
  const int32_t eight_b = wrap_mul(8, b);
  const KindText& text = kKinds[kind];

  battle_message(name + cp(text.announcement));
  for (const Further& f : text.further) {
    if (f.text != nullptr) battle_message((f.after_name ? name : bytes()) + cp(f.text));
  }

  const int family = kind / 10;
  if (family == 0 || family == 3 || family == 4) {
    // One member: x drawn before the target.
    int32_t x = enemy_attack_value(b);
    const std::optional<uint8_t> t = pick_random_target();
    if (!t) return;
    tcharacter& target = characters[*t];
    if (member_avoids(target.luck)) {
      if (family == 0) battle_message(name + SJ("はミスしてしまった"));
      else if (family == 3) battle_message(character_names[*t] + SJ("は耐え抜いた"));
      else battle_message(character_names[*t] + SJ("には効かなかった"));
      // Nothing has changed, so the refresh and the wiped test are skipped.
      return;
    }
    int32_t d;
    if (family == 0) {
      d = wrap_sub(x, half(target.magic_defence));
    } else {
      // Spells scale with the target's faith, sermons with its justice. Unlike family 0, neither
      // subtracts magic defence.
      x = scale_by_stat(x, family == 3 ? target.faith : target.justice);
      d = wrap_add(x, Random(10));
    }
    // The clamp keeps a strong defence from healing: x = 20 against a half defence of 30 gives
    // -10, which becomes 0.
    hit_member(*t, at_least_zero(d));
    Timer5Timer(this);
    check_party_wiped();
    return;
  }

  if (family == 1 || family == 2) {
    // The enemy pays first, so it loses eight_b even if every member then avoids the blow.
    if (kind == 19) {
      enemy_hp = wrap_sub(enemy_hp, eight_b);
      blink_enemy();
      battle_message(name + SJ("は") + number_text(eight_b) + SJ("のダメージを受けた"));
    }
    const MemberList members = standing_members();
    for (int i = 0; i < members.count; ++i) {
      const uint8_t m = members.member[static_cast<std::size_t>(i)];
      tcharacter& c = characters[m];
      if (member_avoids(c.luck)) {
        battle_message(character_names[m] + (family == 1 ? SJ("は身をかわした") : SJ("は耐え抜いた")));
        continue;
      }
      // For b = 12, eight_b is 96; with a draw of 4 and a half defence of 20, family 1 deals 80.
      const int32_t d = family == 1 ? wrap_sub(wrap_add(Random(10), eight_b), half(c.magic_defence))
                                    : wrap_add(scale_by_stat(eight_b, c.faith), Random(10));
      hit_member(m, at_least_zero(d));
      Timer5Timer(this);
    }
    // Tested once after the loop, so the form cannot close while members are still being hit.
    check_party_wiped();
    return;
  }

  // 50..59: one effect each, then one refresh and the wiped test.
  switch (kind) {
    case 50:
    case 51: {
      const std::optional<uint8_t> t = pick_random_target();
      if (!t) return;
      tcharacter& c = characters[*t];
      // The smaller the bound, the likelier the effect. Stress 40 gives 50 - 20 = 30, one chance
      // in 30, and more stress raises the risk; for kind 51 more faith lowers it.
      const int32_t bound = kind == 50 ? wrap_sub(50, half(c.stress)) : half(c.faith);
      if (Random(bound) == 0) {
        battle_message(character_names[*t] + (kind == 50 ? SJ("の心が真っ白になっていく") : SJ("から魂が消えた")));
        c.hp = 0;
      } else {
        battle_message(character_names[*t] + SJ("には効かなかった"));
      }
      break;
    }
    case 52: {
      const MemberList members = standing_members();
      for (int i = 0; i < members.count; ++i) {
        const uint8_t m = members.member[static_cast<std::size_t>(i)];
        // Each member rolls separately, and higher justice makes the bound smaller and the loss
        // likelier.
        if (Random(wrap_sub(50, half(characters[m].justice))) == 0) {
          battle_message(character_names[m] + SJ("から魂が消えた"));
          characters[m].hp = 0;
        } else {
          battle_message(character_names[m] + SJ("には効かなかった"));
        }
      }
      break;
    }
    case 53:
    case 54: {
      const std::optional<uint8_t> t = pick_random_target();
      if (!t) return;
      tcharacter& c = characters[*t];
      // Based on the maximum, not on what the member has left.
      const int32_t n = drain_amount(kind == 53 ? c.max_hp : c.max_mp, c.faith);
      if (kind == 53) {
        battle_message(character_names[*t] + SJ("はＨＰ") + number_text(n) + SJ("を吸い取られた"));
        c.hp = wrap_sub(c.hp, n);
        // Only the HP drain feeds the enemy; the MP taken by kind 54 is simply lost.
        enemy_hp = wrap_add(enemy_hp, n);
      } else {
        battle_message(character_names[*t] + SJ("はＭＰ") + number_text(n) + SJ("を失った"));
        c.mp = wrap_sub(c.mp, n);
      }
      break;
    }
    case 55:
    case 57: {
      // Gives 30..39 for kind 55 and 60..69 for kind 57.
      const int32_t n = Random(10) + (kind == 55 ? 30 : 60);
      battle_message(name + SJ("のＨＰが") + number_text(n) + SJ("回復した"));
      enemy_hp = wrap_add(enemy_hp, n);
      break;
    }
    case 56:
      battle_message(name + SJ("のＨＰが完全回復した"));
      enemy_hp = enemy_full_hp(e);
      break;
    case 58: {
      // Picked once, so all seven hits of 0..9 land on the same member, 63 at most, with no
      // avoidance roll.
      const std::optional<uint8_t> t = pick_random_target();
      if (!t) return;
      for (const char* angel : kAngels) {
        battle_message(name + cp(angel));
        hit_member(*t, Random(10));
      }
      break;
    }
    case 59: {
      const MemberList members = standing_members();
      for (int i = 0; i < members.count; ++i) {
        const uint8_t m = members.member[static_cast<std::size_t>(i)];
        shake_form();
        // Integer division keeps a twentieth, and the 1 keeps a standing member alive: 95 becomes
        // 5, and 10 becomes 1.
        characters[m].hp = characters[m].hp / 20 + 1;
        battle_message(character_names[m] + SJ("は体力を失った"));
      }
      break;
    }
    default:
      break;
  }
  // Reached by the kinds that break out of the switch; those that found no target have already
  // returned.
  Timer5Timer(this);
  check_party_wiped();
}

}  // namespace tuvane
