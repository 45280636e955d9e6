// Fuzz target: special attacks in battle with arbitrary records.
//
// The input sets up a battle as play can reach it (the hero standing, every member with HP): the
// special-attack records (every field arbitrary, kinds and effect sizes often small, sometimes any 32-bit
// value), the effect slots left from earlier animations, the members' values, the party slots, the fallen
// marks and the enemy's HP; then a bounded list of actions drives the battle: the command menu's "特殊攻撃"
// and "たたかう", keys on the special-attack list, status refreshes, casts of any entry and ticks of the
// battle timer. The game form runs headless in virtual time over the compiled sample game (its
// program folder is $TUVANE_FUZZ_CONTENT); every message is confirmed at once.
//
// Built with AddressSanitizer, UBSan and the standard library's own index checks, so that a read
// or a write outside any table or surface stops the run. Checks of its own, after every action:
//  - the back buffer keeps its 640 x 448 pixels while the form is open;
//  - a battle that has ended has its timer off;
//  - the battle phase is one the battle timer knows, or a value the input put there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "vcl/keystate.h"
#include "vcl/timers.h"

namespace tuvane {
namespace {

constexpr int kMaxActions = 24;
constexpr int kMaxRecords = 8;

using fuzzsupport::Input;

// Mostly a small value around the useful range, now and then any 32-bit value.
int32_t value(Input& in, int32_t lo, int32_t span) {
  const uint8_t b = in.byte();
  return (b & 0xE0) == 0xE0 ? in.int32() : lo + static_cast<int32_t>(b % span);
}

struct Harness : fuzzsupport::Services {
  vcl::FakeKeyState keys;
  std::unique_ptr<TForm1> form;
};

Harness* harness = nullptr;

// A game form with an enemy picture; made again when a wiped party has closed the last one.
void make_form() {
  harness->form.reset();
  harness->form = std::make_unique<TForm1>();
  vcl::TBitmap* picture = harness->form->enemy_box.Picture();
  picture->SetSize(160, 128);
  picture->Canvas()->Brush.Color = vcl::clGray;
  picture->Canvas()->FillRect(vcl::Rect(0, 0, 160, 128));
}

void set_up() {
  harness = new Harness;
  fuzzsupport::StartHeadless(*harness);
  vcl::SetKeyState(&harness->keys);
  harness->keys.Press('Z');  // every message is confirmed as soon as it is typed
  make_form();
}

bool known_phase(int32_t p) {
  for (int32_t k : {0, 1, 2, 50, 51, 52, 100, 101, 102, 150, 151, 200})
    if (p == k) return true;
  return false;
}

void key(TForm1& form, vcl::WORD k) {
  if (form.tokusyu_menu.Focused() || form.tokusyu_mp.Focused()) {
    form.tokusyu_menuKeyDown(&form, k, {});
  } else {
    form.enemy_com_menuKeyDown(&form, k, {});
  }
}

void run(Input& in) {
  if (!back_buffer) make_form();
  TForm1& form = *harness->form;
  reset_game_state();
  harness->dialogs.shown.clear();

  // What earlier animations left in the effect slots.
  for (teffect& e : effects) {
    uint8_t raw[sizeof(teffect)];
    for (uint8_t& b : raw) b = in.byte();
    std::memcpy(&e, raw, sizeof e);
  }
  // The special attacks.
  const int records = 1 + in.byte() % kMaxRecords;
  for (int r = 0; r < records; ++r) {
    tmagic& m = magics[in.byte()];
    m.name = in.text(7);
    m.description = in.text(7);
    m.kind = value(in, -2, 24);
    m.level = value(in, 0, 8);
    m.effect_top = value(in, 0, 600);
    m.effect_width = value(in, -4, 100);
    m.effect_height = value(in, -4, 100);
  }
  // The party.
  for (int c = 0; c < kCharacterCount; ++c) {
    tcharacter& m = characters[c];
    m.hp = value(in, 1, 200);
    m.max_hp = value(in, 1, 200);
    m.mp = value(in, 0, 100);
    m.max_mp = value(in, 0, 100);
    m.intelligence = value(in, 0, 60);
    m.level = value(in, 0, 10);
    m.luck = value(in, 0, 100);
    // At least 1 HP and a maximum of at least 1, which the status refresh holds it to.
    m.hp = std::max(m.hp, 1);
    m.max_hp = std::max(m.max_hp, 1);
    m.in_party = in.byte() & 1;
    for (int k = 0; k < 4; ++k) m.knows_magic[in.byte()] = in.byte() & 1 ? 1 : 2;
    character_names[c] = "M" + std::to_string(c);
    fallen[c] = in.byte() & 1;
  }
  // A battle as play reaches it, the hero's turn first: the hero stands (a party whose last member falls is
  // wiped out by the enemy's turn, which ends the game), and every member has HP.
  characters[0].in_party = 1;
  fallen[0] = 0;
  // Slot 3 is taken only after slot 2, as joining fills them.
  party_slot2 = in.byte() % kCharacterCount;
  party_slot3 = in.byte() % kCharacterCount;
  if (party_slot2 == 0) party_slot3 = 0;
  current_member = party_slot1;
  current_enemy = in.byte();
  tenemy& foe = enemies[current_enemy];
  foe.name = "Foe";
  foe.hp_base = value(in, 0, 100);
  foe.attack_base = value(in, 0, 30);
  foe.special_kind = value(in, 0, 70);
  enemy_hp = value(in, -5, 400);
  selected_magic = in.byte();

  in_battle = true;
  battle_phase = 0;
  form.enemy_box.Visible = true;
  form.enemy_com_box.Visible = true;
  form.tokusyu_box.Visible = false;
  form.enemy_com_menu.SetFocus();
  form.Timer7.Enabled = false;

  for (int a = 0; a < kMaxActions && !in.empty() && back_buffer; ++a) {
    const uint8_t action = in.byte();
    const int32_t before = battle_phase;
    switch (action % 7) {
      case 0:  // "特殊攻撃"
        form.enemy_com_menu.ItemIndex = 1;
        key(form, vcl::VK_RETURN);
        break;
      case 1: {  // a key on whichever list has the focus
        static const vcl::WORD keys[] = {vcl::VK_RETURN, vcl::VK_SPACE, vcl::VK_ESCAPE,
                                         vcl::VK_UP,     vcl::VK_DOWN,  'A'};
        key(form, keys[(action >> 3) % 6]);
        break;
      }
      case 2:
        form.tokusyu_menu.ItemIndex = static_cast<int>(in.byte() % 6) - 1;
        form.Timer5Timer(&form);
        break;
      case 3:
        harness->scheduler.Advance(300);
        break;
      case 4:  // a cast of any entry, whatever the list says
        selected_magic = in.byte();
        form.cast_special_attack();
        break;
      case 5:
        form.animate_special_attack();
        break;
      case 6:  // "たたかう"
        form.enemy_com_menu.ItemIndex = 0;
        key(form, vcl::VK_RETURN);
        break;
    }
    if (!back_buffer) break;  // the party was wiped out: the form has closed
    FUZZ_CHECK(back_buffer->Width == 640 && back_buffer->Height == 448);
    FUZZ_CHECK(in_battle || !form.Timer7.Enabled);
    FUZZ_CHECK(known_phase(battle_phase) || battle_phase == before);
  }
  form.Timer7.Enabled = false;
  form.Timer5.Enabled = false;
  in_battle = false;
}

}  // namespace
}  // namespace tuvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tuvane::harness == nullptr) tuvane::set_up();
  tuvane::Input in(data, size);
  tuvane::run(in);
  return 0;
}
