// Fuzz target: battles with arbitrary enemy, character and item records, party slots, fallen flags
// and special kinds, fought through the real battle code of the game form for a bounded number of
// commands, in virtual time, with button 1 held so that every message is confirmed at once.
//
// The input gives, in order (FuzzedDataProvider): the generator's seed, the enemy record, the party
// slots, the eleven characters' stats, some item powers, the fallen flags, whether the battle is a
// random encounter, the special-attack records with the characters' learned attacks and the effect
// slots, then one byte per command (its line in the command menu; 3 chooses no line), with a line
// and a key of the special-attack list after "特殊攻撃".
// Checks, besides the sanitizers:
//  - a battle ends (victory, flight, game over) or waits at the command menu after each command;
//  - the state stays inside its tables: current_member names a character, the phase is a known one.
#include <fuzzer/FuzzedDataProvider.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/battle_rules.h"
#include "game/random.h"
#include "game/tuvane_u1.h"
#include "fuzz/fuzz_check.h"
#include "vcl/application.h"
#include "vcl/clock.h"
#include "vcl/files.h"
#include "vcl/keystate.h"
#include "vcl/timers.h"

namespace tuvane {
namespace {

constexpr int kMaxCommands = 24;
constexpr int kMaxTicksPerCommand = 80;

struct Harness {
  vcl::VirtualClock clock;
  vcl::VirtualScheduler scheduler{&clock};
  vcl::ScriptedDialogs dialogs;
  vcl::FakeKeyState keys;
  std::unique_ptr<TForm1> form;

  Harness() {
    vcl::SetClock(&clock);
    vcl::SetScheduler(&scheduler);
    vcl::SetDialogs(&dialogs);
    vcl::SetKeyState(&keys);
    keys.Press('Z');
  }
  // A game form with the sample game's map 0 and tables loaded (a closed form is made anew).
  TForm1& ready_form() {
    if (!form || back_buffer == nullptr) {
      form.reset();
      form = std::make_unique<TForm1>();
      form->start_new_game();
      // The field's timers stay off: the battle drives itself.
      for (vcl::TTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4, &form->Timer5,
                             &form->Timer6, &form->moji_wait})
        t->Enabled = false;
    }
    return *form;
  }
};

Harness* harness = nullptr;

bool known_phase(int32_t p) {
  switch (p) {
    case 0: case 1: case 2: case 50: case 51: case 52: case 100: case 101: case 102: case 150: case 151: case 200:
      return true;
    default:
      return false;
  }
}

}  // namespace
}  // namespace tuvane

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("TUVANE_AUDIO", "off", 1);  // a silent device: no synthesiser to start for each battle's music
  static QApplication* app = new QApplication(*argc, *argv);
  (void)app;
  // The compiled sample game: TUVANE_FUZZ_CONTENT, or build/bin below the working folder.
  const char* content = std::getenv("TUVANE_FUZZ_CONTENT");
  vcl::SetProgramFolder(std::string(content != nullptr ? content : "build/bin") + "/");
  tuvane::harness = new tuvane::Harness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tuvane;
  FuzzedDataProvider in(data, size);
  Harness& h = *harness;
  TForm1& form = h.ready_form();
  h.dialogs.shown.clear();

  // The world of this battle.
  set_random_seed(in.ConsumeIntegral<uint32_t>());
  const uint8_t e = in.ConsumeIntegral<uint8_t>();
  tenemy& enemy = enemies[e];
  enemy.name = in.ConsumeRandomLengthString(12);
  enemy.picture_file = in.ConsumeBool() ? "enemy00.bmp" : in.ConsumeRandomLengthString(16);
  enemy.hp_base = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 20) : in.ConsumeIntegral<int32_t>();
  enemy.attack_base = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 20) : in.ConsumeIntegral<int32_t>();
  enemy.special_kind = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 59) : in.ConsumeIntegral<int32_t>();
  party_slot1 = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint8_t>();
  party_slot2 = in.ConsumeIntegral<uint8_t>() % 16;
  party_slot3 = in.ConsumeIntegral<uint8_t>() % 16;
  for (tcharacter& c : characters) {
    c.in_party = in.ConsumeIntegral<uint8_t>() % 3;
    for (int32_t* v : {&c.hp, &c.mp, &c.max_hp, &c.max_mp, &c.luck, &c.attack, &c.defence, &c.magic_defence,
                       &c.faith, &c.justice, &c.stress, &c.level, &c.weapon, &c.armour, &c.exp, &c.gold}) {
      *v = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-5, 120) : in.ConsumeIntegral<int32_t>();
    }
  }
  for (int k = 0; k < 4; ++k) items[in.ConsumeIntegral<uint8_t>()].value = in.ConsumeIntegral<int32_t>();
  for (auto& f : fallen) f = in.ConsumeIntegral<uint8_t>() % 3;
  random_encounter = in.ConsumeBool();
  current_music = in.ConsumeBool() ? "" : "field_plains.mid";
  // Special attacks: records with any fields (often among the first eight), learned by any
  // characters (often among the same eight), and what earlier animations left in an effect slot.
  auto magic_index = [&] {
    return in.ConsumeBool() ? in.ConsumeIntegral<uint8_t>() % 8 : in.ConsumeIntegral<uint8_t>();
  };
  for (int k = 0; k < 3; ++k) {
    tmagic& m = magics[magic_index()];
    m.name = in.ConsumeRandomLengthString(8);
    m.kind = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 21) : in.ConsumeIntegral<int32_t>();
    m.level = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-1, 8) : in.ConsumeIntegral<int32_t>();
    for (int32_t* v : {&m.effect_top, &m.effect_width, &m.effect_height})
      *v = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-4, 600) : in.ConsumeIntegral<int32_t>();
  }
  for (tcharacter& c : characters) c.knows_magic[magic_index()] = in.ConsumeIntegral<uint8_t>() % 3;
  if (in.ConsumeBool()) {
    teffect& slot = effects[in.ConsumeIntegral<uint8_t>() % kEffectSlots];
    const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(sizeof(teffect));
    slot = teffect{};
    if (!raw.empty()) std::memcpy(&slot, raw.data(), raw.size());
  }

  // The battle step of a map event: its ticks 0, 1 and 2.
  tevent* step = map_event_step_at(1, 0);
  *step = tevent{};
  step->command = 20;
  step->param_a = e;
  step->param_b = 8;  // no transition
  map_event_no = 1;
  map_event_step = 0;
  map_event_running = true;
  item_event_running = false;
  map_step_ticks = 0;
  battle_phase = 0;
  form.Timer7.Enabled = false;
  for (int t = 0; t < 3; ++t) {
    in_battle = true;
    form.battle_start_step(e);
  }

  for (int command = 0; command < kMaxCommands && in.remaining_bytes() > 0; ++command) {
    if (!in_battle || back_buffer == nullptr) break;
    const int line = in.ConsumeIntegral<uint8_t>() % 4;
    form.enemy_com_menu.ItemIndex = line == 3 ? -1 : line;
    vcl::WORD key = in.ConsumeBool() ? vcl::VK_RETURN : vcl::VK_SPACE;
    form.enemy_com_menuKeyDown(&form, key, 0);
    if (battle_phase == 200 && form.tokusyu_box.Visible) {
      // The special-attack list: a line (or none), the status refresh that picks its attack, a key;
      // a list still open afterwards (a refusal, another key) is left with Esc.
      form.tokusyu_menu.ItemIndex = static_cast<int>(in.ConsumeIntegral<uint8_t>() % 4) - 1;
      form.Timer5Timer(&form);
      static const vcl::WORD list_keys[] = {vcl::VK_RETURN, vcl::VK_SPACE, vcl::VK_ESCAPE, vcl::VK_DOWN, 'A'};
      vcl::WORD list_key = list_keys[in.ConsumeIntegral<uint8_t>() % 5];
      form.tokusyu_menuKeyDown(&form, list_key, 0);
      if (back_buffer != nullptr && form.tokusyu_box.Visible) {
        vcl::WORD esc = vcl::VK_ESCAPE;
        form.tokusyu_menuKeyDown(&form, esc, 0);
      }
    }
    for (int tick = 0; tick < kMaxTicksPerCommand && form.Timer7.Enabled && back_buffer != nullptr; ++tick)
      h.scheduler.Advance(300);
    if (back_buffer == nullptr) break;  // the game is over: the form closed
    FUZZ_CHECK(!form.Timer7.Enabled);
    FUZZ_CHECK(known_phase(battle_phase));
    FUZZ_CHECK(current_member < kCharacterCount);
  }

  // Whatever happened, the next input starts outside a battle.
  if (back_buffer != nullptr && in_battle) form.end_battle();
  in_battle = false;
  map_event_running = false;
  random_encounter = false;
  battle_phase = 0;
  fallen.fill(0);
  if (back_buffer != nullptr) form.Timer7.Enabled = false;
  return 0;
}
