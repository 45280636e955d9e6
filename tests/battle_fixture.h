#pragma once
// A battle on the synthetic field: a game form whose map event 1 is a battle step (command 20), a
// party and an enemy set up by the test, button 1 held so that every battle message is confirmed
// as soon as it is typed, and the battle messages recorded.
#include <string>
#include <vector>

#include "game/battle_rules.h"
#include "game/random.h"
#include "tests/field_fixture.h"
#include "vcl/sjis.h"

namespace fieldtest {

class BattleTest : public FieldTest {
 protected:
  void SetUp() override {
    FieldTest::SetUp();
    form->Show();
    form->battle_log = &log;
    keys.Press('Z');
    vcl::TBitmap picture;
    picture.SetSize(40, 30);
    picture.SaveToFile(world.file("foe.bmp"));
    for (int c = 0; c < kCharacterCount; ++c) {
      tcharacter& m = characters[c];
      m = tcharacter{};
      m.hp = m.max_hp = 100;
      m.mp = m.max_mp = 20;
      m.level = 1;
      m.luck = 5;
      m.attack = 10;
      m.faith = 50;
      m.justice = 50;
      character_names[c] = "M" + std::to_string(c);
    }
    characters[0].in_party = 1;
    party_slot1 = 0;
    party_slot2 = party_slot3 = 0;
    tenemy& e = enemies[kFoe];
    e = tenemy{};
    e.name = "Foe";
    e.picture_file = "foe.bmp";
    e.hp_base = 100;
    e.attack_base = 10;
    e.special_kind = 55;  // the herb: a special turn that harms nobody
    set_random_seed(20261219);
  }
  void TearDown() override {
    form->battle_log = nullptr;
    FieldTest::TearDown();
  }

  static constexpr uint8_t kFoe = 7;

  // Member c joins the party in slot 2 or 3.
  void join(int slot, uint8_t c) {
    characters[c].in_party = 1;
    (slot == 2 ? party_slot2 : party_slot3) = c;
  }

  // Character c has fallen in this battle (as the status refresh leaves a fallen member).
  void fall(int c) {
    fallen[c] = 1;
    characters[c].hp = 0;
  }

  // Map event 1 with a battle step against kFoe as its first step, run through ticks 0, 1 and 2.
  void start_battle(uint8_t transition = 0) {
    tevent* step = map_event_step_at(1, 0);
    *step = tevent{};
    step->command = 20;
    step->param_a = kFoe;
    step->param_b = transition;
    map_event_no = 1;
    map_event_step = 0;
    map_event_running = true;
    map_step_ticks = 0;
    for (int t = 0; t < 3; ++t) {
      in_battle = true;
      form->battle_start_step(kFoe);
    }
    log.clear();
  }

  // Enter on the command menu line.
  void choose(int line) {
    form->enemy_com_menu.ItemIndex = line;
    vcl::WORD key = vcl::VK_RETURN;
    form->KeyDown(key, 0);
  }
  // Lets the battle timer tick until the command menu waits again (or the battle has ended).
  void run_until_menu() {
    for (int i = 0; i < 50 && form->Timer7.Enabled; ++i) world.scheduler.Advance(300);
  }

  // A seed whose draws, from the first, give exactly these results (each for its bound).
  static uint32_t seed_drawing(const std::vector<std::pair<int32_t, int32_t>>& draws) {
    for (uint32_t s = 1;; ++s) {
      set_random_seed(s);
      bool ok = true;
      for (const auto& [bound, want] : draws) {
        if (Random(bound) != want) {
          ok = false;
          break;
        }
      }
      if (ok) {
        set_random_seed(s);
        return s;
      }
    }
  }

  static bytes sj(const char* utf8) { return vcl::Utf8ToCp932(utf8); }

  // The enemy's turns in the log: its normal attacks and its herb.
  int enemy_turns() const {
    int n = 0;
    for (const bytes& l : log) n += (l == sj("Foeの攻撃") || l == sj("Foeは「薬草」を使った")) ? 1 : 0;
    return n;
  }

  std::vector<bytes> log;
};

}  // namespace fieldtest
