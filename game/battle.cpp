// Battles: the battle step of an event, the command menu, the battle timer and the turn order, the
// party's attack and flight, the victory and the end of a battle, the shake and the blink.
#include "game/battle_rules.h"
#include "game/random.h"
#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/blocking_wait.h"
#include "vcl/files.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

namespace {

// An odd count: starting from a visible picture, 11 toggles end on hidden, which is why
// blink_enemy shows the picture again afterwards. The whole blink holds for 11 x 10 = 110 ms.
constexpr int kBlinkToggles = 11;
constexpr std::uint32_t kBlinkMs = 10;
// Each move goes left and comes back, with a hold after both, so a shake lasts 6 x 2 x 17 = 204
// ms.
constexpr int kShakeMoves = 6;
constexpr int kShakeOffset = 10;
constexpr std::uint32_t kShakeFrameMs = 17;  // one frame, about 1/60 s

// Lines of the command menu.
constexpr int kFight = 0, kSpecial = 1, kFlee = 2;

// Phases of the battle timer.
constexpr int32_t kPhaseAnnounceAttack = 0, kPhaseAttack = 1, kPhaseAttackDone = 2;
constexpr int32_t kPhaseAnnounceFlight = 100, kPhaseFlee = 101, kPhaseFlightDone = 102;
constexpr int32_t kPhaseEnemy = 150, kPhaseEnemyDone = 151;
constexpr int32_t kPhaseCastPause = 50, kPhaseCastPause2 = 51, kPhaseCastDone = 52;
constexpr int32_t kPhaseSpecialList = 200;

// Returns a reference, so an index outside the table gets a static empty string, which outlives
// the call.
const bytes& name_of(uint8_t c) {
  static const bytes none;
  return c < kCharacterCount ? character_names[c] : none;
}

}  // namespace

void TForm1::build_battle_controls() {
  enemy_com_menu.SetBounds(8, 28, 117, 185);
  enemy_com_menu.Color = clBlack;
  enemy_com_menu.BorderStyle = TBorderStyle::bsNone;
  enemy_com_menu.Font.Name = Utf8ToCp932("ＭＳ Ｐ明朝");
  enemy_com_menu.Font.SetHeight(21);
  enemy_com_menu.Font.Color = clWhite;
  enemy_com_menu.ItemHeight = 30;
  // The order of these lines must match kFight, kSpecial and kFlee, because the key handler
  // switches on the index of the highlighted line.
  for (const char* line : {"たたかう", "特殊攻撃", "にげる"}) enemy_com_menu.Items().Add(Utf8ToCp932(line));
  enemy_com_menu.OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) { enemy_com_menuKeyDown(s, key, shift); };
  Timer7.OnTimer = [this](TObject* s) { Timer7Timer(s); };
}

void TForm1::battle_message(const bytes& text) {
  if (battle_log != nullptr) battle_log->push_back(text);
  type_message(text);
}

// Runs once per tick of the event step. The tick count read on entry picks the work: 0 only
// counts, 1 plays the transition and loads the enemy, 2 opens the command menu, and later ticks do
// nothing more here. When both kinds of event run, the item event's tick and kind win, as they are
// read last.
void TForm1::battle_start_step(uint8_t enemy) {
  int32_t t = 0;
  uint8_t kind = 0;
  if (map_event_running) {
    t = map_step_ticks;
    if (const tevent* step = map_event_step_at(map_event_no, map_event_step)) kind = step->param_b;
  }
  if (item_event_running) {
    t = item_step_ticks;
    if (const tevent* step = item_event_step_at(item_event_no, item_event_step)) kind = step->param_b;
  }
  // The counters advance before the work, so the early return after a failed picture still leads
  // to tick 2 and the menu opens.
  if (map_event_running) map_step_ticks = wrap_add(map_step_ticks, 1);
  if (item_event_running) item_step_ticks = wrap_add(item_step_ticks, 1);
  // Replaces the kind given by the event. The draw is made on every call of a random encounter,
  // also on ticks that do not use it, so it shifts the shared generator's sequence.
  if (random_encounter) kind = static_cast<uint8_t>(Random(3));

  if (t == 1) {
    kao.Visible = false;
    play_screen_transition(kind);
    // Must be saved before the battle music starts; end_battle plays it again.
    music_before_battle = current_music;
    play_music_file("oct04.mid");
    current_enemy = enemy;
    enemy_hp = enemy_full_hp(enemies[enemy]);
    Timer5Timer(this);
    FlushRepaints();
    try {
      enemy_box.Picture()->LoadFromFile(PathForReading(enemies[enemy].picture_file));
    } catch (const Exception& e) {
      // The battle goes on with the picture the box held before.
      Application->ShowException(e);
      return;
    }
    FlushRepaints();
  } else if (t == 2) {
    enemy_box.Visible = true;
    enemy_com_box.Visible = true;
    enemy_com_menu.SetFocus();
    current_member = slot_character(1);
    reset_battle_menu();
  }
}

// The caption keeps the previous name while the current member has fallen, since Timer7Timer is
// about to pass that member over.
void TForm1::reset_battle_menu() {
  enemy_com_menu.ItemIndex = 0;
  if (!has_fallen(current_member)) enemy_com_box.Caption = name_of(current_member);
}

void TForm1::enemy_com_menuKeyDown(TObject*, WORD& Key, TShiftState) {
  // Timer7 doubles as the lock of the menu: while it is enabled an action is still running its
  // phases, and keys are ignored.
  if (Timer7.Enabled || !in_battle || (Key != VK_RETURN && Key != VK_SPACE)) return;
  play_sound_effect(1);
  switch (enemy_com_menu.ItemIndex) {
    case kFight:
      enemy_com_box.Visible = false;
      battle_phase = kPhaseAnnounceAttack;
      // Enabled before the direct call, which runs the first phase without waiting for an
      // interval. The handler may switch the timer off itself, and enabling it afterwards would
      // undo that.
      Timer7.Enabled = true;
      Timer7Timer(this);
      break;
    case kSpecial:
      open_battle_magic_list();
      battle_phase = kPhaseSpecialList;
      Timer7.Enabled = true;
      break;
    case kFlee:
      enemy_com_box.Visible = false;
      battle_phase = kPhaseAnnounceFlight;
      Timer7.Enabled = true;
      Timer7Timer(this);
      break;
    default:
      break;
  }
}

// One tick of the battle's state machine. An attack goes through phases 0, 1, 2 and a flight
// through 100, 101, 102, and both end in next_turn. The enemy's turn is 150, 151, after which the
// timer stops and the menu takes keys again.
void TForm1::Timer7Timer(TObject*) {
  // The enemy's turn that passing over a fallen member runs at once is the enemy's, whoever the
  // current member is: it is not passed over again.
  static bool passing_fallen_member = false;
  if (has_fallen(current_member) && !passing_fallen_member) {
    // With nobody left standing there is no one to pass the turn to (the turn would go round for
    // ever): the party is wiped out.
    if (party_wiped()) {
      Timer7.Enabled = false;
      check_party_wiped();
      return;
    }
    // A fallen member is passed over as if it had just acted.
    Timer7.Enabled = false;
    enemy_com_box.Visible = true;
    enemy_com_menu.SetFocus();
    battle_phase = kPhaseAnnounceAttack;
    // Sets the flag for the length of next_turn and clears it even if an exception leaves the
    // block. Without it the nested Timer7Timer call for the enemy would find the same fallen
    // member and pass it over again without end.
    struct Passing {
      Passing() { passing_fallen_member = true; }
      ~Passing() { passing_fallen_member = false; }
    } passing;
    next_turn();
    return;
  }
  // The phase moves on before an action runs, so that a battle the action ends stays ended.
  switch (battle_phase) {
    case kPhaseAnnounceAttack:
      battle_message(name_of(current_member) + SJ("の攻撃！"));
      battle_phase = kPhaseAttack;
      break;
    case kPhaseAttack:
      battle_phase = kPhaseAttackDone;
      member_attack();
      break;
    case kPhaseAttackDone:
    case kPhaseFlightDone:
      // The timer and phase are reset before next_turn, because next_turn may start the enemy's
      // turn by setting both again.
      Timer7.Enabled = false;
      battle_phase = kPhaseAnnounceAttack;
      next_turn();
      break;
    case kPhaseCastPause:  // two ticks of pause after a special attack
      battle_phase = kPhaseCastPause2;
      break;
    case kPhaseCastPause2:
      battle_phase = kPhaseCastDone;
      break;
    case kPhaseCastDone:
      Timer7.Enabled = false;
      magic_about2.Caption = AnsiString();
      battle_phase = kPhaseAnnounceAttack;
      next_turn();
      break;
    case kPhaseAnnounceFlight:
      battle_phase = kPhaseFlee;
      battle_message(name_of(current_member) + SJ("は逃げ出そうとした！"));
      break;
    case kPhaseFlee:
      battle_phase = kPhaseFlightDone;
      try_flee();
      break;
    case kPhaseEnemy:
      enemy_com_box.Visible = false;
      battle_phase = kPhaseEnemyDone;
      enemy_action();
      break;
    case kPhaseEnemyDone:
      Timer7.Enabled = false;
      enemy_com_box.Visible = true;
      enemy_com_menu.SetFocus();
      battle_phase = kPhaseAnnounceAttack;
      reset_battle_menu();
      break;
    case kPhaseSpecialList:  // the special-attack list is open: the timer only locks the menu
    default:
      break;
  }
}

// Passes the turn from slot 1 to 2 to 3 and then to the enemy, skipping empty slots and fallen
// members. With characters 0, 3 and 5 in the slots and 3 fallen, 0 is followed by 5.
void TForm1::next_turn() {
  const uint8_t s1 = slot_character(1), s2 = slot_character(2), s3 = slot_character(3);
  auto turn_of = [&](uint8_t x) {
    enemy_com_box.Visible = true;
    enemy_com_menu.SetFocus();
    current_member = x;
    reset_battle_menu();
  };
  auto enemy_at_once = [&] {
    battle_phase = kPhaseEnemy;
    Timer7.Enabled = true;
    Timer7Timer(this);
  };
  if (current_member == s1) {
    if (s2 != 0 && slot_standing(2)) {
      turn_of(s2);
    } else if (s2 != 0 && s3 != 0 && slot_standing(3)) {
      turn_of(s3);
    } else {
      enemy_at_once();
    }
  } else if (current_member == s2) {
    if (s3 != 0 && slot_standing(3)) {
      turn_of(s3);
    } else {
      enemy_at_once();
      // Moved only after the enemy has acted, so the nested timer call still tests the member that
      // has just had its turn. If slot 1 has fallen, Timer7Timer finds that when it next runs and
      // passes on.
      current_member = s1;
    }
  } else if (current_member == s3) {
    // Here the enemy waits for the next tick, and that tick tests the current member first. It
    // must therefore be a standing one, or the pass over a fallen member would overwrite
    // kPhaseEnemy and the enemy would lose its turn.
    battle_phase = kPhaseEnemy;
    Timer7.Enabled = true;
    current_member = s1;
    if (has_fallen(s1)) current_member = s2;
    if (has_fallen(s1) && has_fallen(s2)) current_member = s3;
  }
}

// The draws come in a fixed order: miss, critical, then the damage. A miss returns before the
// other two are made.
void TForm1::member_attack() {
  const tcharacter* m = character_at(current_member);
  if (m == nullptr) return;
  if (member_misses(m->luck)) {
    battle_message(SJ("ミスしてしまった"));
    return;
  }
  const bool critical = member_critical(m->luck);
  if (critical) battle_message(SJ("クリティカルヒット！"));
  const int32_t d = member_damage(m->attack, item_power(m->weapon), critical);
  play_sound_effect(2);
  enemy_hp = wrap_sub(enemy_hp, d);
  blink_enemy();
  // A hit of 52 on 30 hp leaves -22, which becomes 0 before the display is refreshed and the
  // victory is tested.
  if (enemy_hp < 1) enemy_hp = 0;
  Timer5Timer(this);
  battle_message(number_text(d) + SJ("のダメージを与えた"));
  enemy_box.Visible = true;
  if (enemy_hp < 1) win_battle();
}

void TForm1::win_battle() {
  const tenemy& e = enemies[current_enemy];
  battle_message(e.name + SJ("を倒した！"));
  enemy_box.Visible = false;
  const int32_t exp = exp_reward(e), gold = gold_reward(e);
  // The shares must be given before end_battle, which clears the fallen marks that exclude a
  // member. An attack_base of 20 gives 60 points, so a member of level 4 gets 15.
  for (int slot : {2, 3, 1}) {
    const uint8_t c = slot_character(slot);
    // Character 0 means an empty slot in slots 2 and 3, but is a real character in slot 1.
    if (slot != 1 && c == 0) continue;
    tcharacter& member = characters[c];
    if (member.in_party == 1 && !has_fallen(c)) member.exp = wrap_add(member.exp, exp_share(exp, member.level));
  }
  // The party's gold is kept in the record of character 0, whoever won the battle.
  characters[0].gold = wrap_add(characters[0].gold, gold);
  battle_message(SJ("お金") + number_text(gold) + SJ("ゴールドと、経験値") + number_text(exp) + SJ("を獲得した"));
  end_battle();
}

// Only a random encounter can be fled. A refused or failed flight leaves the phase at
// kPhaseFlightDone, so the member's turn is used up.
void TForm1::try_flee() {
  const tcharacter* m = character_at(current_member);
  if (!random_encounter || m == nullptr) {
    battle_message(SJ("しかし、この敵からは逃げられそうもなかった"));
    return;
  }
  if (flight_succeeds(m->luck)) {
    battle_message(SJ("逃走成功！"));
    end_battle();
  } else {
    battle_message(SJ("逃走失敗！"));
  }
}

// Shared end of a victory and a flight. The phase and timer are reset here, so callers must not
// set them afterwards.
void TForm1::end_battle() {
  in_battle = false;
  Timer7.Enabled = false;
  // The enemy picture stays: a victory has hidden it, and after a flight the event's end hides it.
  for (TControl* c : std::initializer_list<TControl*>{&enemy_name, &enemy_hp_l, &enemy_att_l, &enemy_hp2, &enemy_att,
                                                      &enemy_hp1, &enemy_att2, &enemy_about, &enemy_com_box})
    c->Visible = false;
  random_encounter = false;
  if (!music_before_battle.empty()) play_music_file(music_before_battle);
  message_cursor = 0;
  battle_phase = 0;
  clear_message_window();
  redraw_field();
  SetFocus();
  // Fallen members return with 1 hp, and clearing every mark lets the next battle start with all
  // members standing.
  for (int c = 0; c < kCharacterCount; ++c) {
    if (fallen[c] == 1) characters[c].hp = 1;
    fallen[c] = 0;
  }
  // Comes last, so the event moves on only after the battle's state has been cleared.
  advance_event_step();
}

void TForm1::shake_form() {
  for (int i = 0; i < kShakeMoves; ++i) {
    Left = Left - kShakeOffset;
    HoldFor(kShakeFrameMs);
    Left = Left + kShakeOffset;
    HoldFor(kShakeFrameMs);
  }
}

void TForm1::blink_enemy() {
  for (int i = 0; i < kBlinkToggles; ++i) {
    enemy_box.Visible = !enemy_box.Visible;
    HoldFor(kBlinkMs);
  }
  enemy_box.Visible = true;
}

}  // namespace tuvane
