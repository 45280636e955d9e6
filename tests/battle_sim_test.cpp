// A seeded battle simulation of the sample game: each enemy is fought many times by the party it
// meets in the story, through the real battle code. The battle starts from a map event's battle
// step run by the event timer; the player always chooses "たたかう" on the command menu; button 1
// is held, so every message is confirmed once typed; time is virtual.
//
// TUVANE_SIM_FIGHTS sets the fights per enemy (default 4); TUVANE_SIM_TABLE=1 prints the table of
// content/README.md; TUVANE_SIM_FROM=N skips the enemies of the stages before enemy N.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/battle_rules.h"
#include "game/random.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "vcl/keystate.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

// Items of the sample game.
constexpr int32_t kStaff = 3, kWool = 4, kIronSword = 5, kLeather = 6, kSilverSword = 7, kStarSilver = 8;
// Characters.
constexpr uint8_t kConla = 0, kMiiRou = 1, kOgma = 2;

struct Member {
  uint8_t character;
  int32_t level;
  int32_t weapon;
  int32_t armour;
};

// Where the story meets an enemy, and the party it meets it with.
struct Stage {
  const char* where;
  int first_enemy, last_enemy;
  std::vector<Member> party;
};

const std::vector<Stage>& stages() {
  // The levels a player reaches who fights the encounters on the way: an encounter every 50 steps
  // or so, EXP shares of 3..12 divided by the level, a level every 100 EXP. Mii Rou joins at level 1.
  static const std::vector<Stage> list = {
      {"area 1: the meadow, the plains west of the river", 0, 9, {{kConla, 1, kStaff, kWool}}},
      {"area 2: the plains beyond the river", 10, 19,
       {{kConla, 2, kIronSword, kLeather}, {kOgma, 2, kStaff, kWool}}},
      {"area 3: the mine, the highlands, the shore", 20, 29,
       {{kConla, 3, kIronSword, kLeather}, {kOgma, 2, kStaff, kWool}}},
      {"set battle: the lord of the mine", 30, 30, {{kConla, 3, kIronSword, kLeather}, {kOgma, 3, kStaff, kWool}}},
      {"set battle: the shrine's guardian", 31, 31,
       {{kConla, 3, kSilverSword, kLeather}, {kOgma, 3, kIronSword, kWool}}},
      {"set battle: the shadow of the gate", 33, 33,
       {{kConla, 3, kSilverSword, kStarSilver}, {kOgma, 3, kIronSword, kLeather}, {kMiiRou, 1, kStaff, kWool}}},
      {"set battle: the beast of the void", 32, 32,
       {{kConla, 3, kSilverSword, kStarSilver}, {kOgma, 3, kIronSword, kLeather}, {kMiiRou, 1, kStaff, kWool}}},
  };
  return list;
}

// A member at a level: each level-up adds 1..6 (3.5 on average) to six stats.
void prepare(const Member& m) {
  tcharacter& c = characters[m.character];
  const int32_t gain = (7 * (m.level - 1)) / 2;
  c.level = m.level;
  c.attack = c.defence = c.intelligence = c.magic_defence = 5 + gain;
  c.max_hp = c.max_mp = 100 + gain;
  c.hp = c.max_hp;
  c.mp = c.max_mp;
  c.exp = 0;
  c.weapon = m.weapon;
  c.armour = m.armour;
  c.in_party = 1;
}

struct Result {
  int fights = 0, won = 0, lost = 0, undecided = 0;
  long enemy_turns = 0;
  long hp_left_percent = 0;  // summed over the won fights
};

constexpr uint8_t kBattleEvent = 200;

class BattleSimulation : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    vcl::SetKeyState(&keys);
    keys.Press('Z');
    new_form();
  }
  void TearDown() override {
    form.reset();
    vcl::SetKeyState(nullptr);
  }
  void new_form() {
    form = std::make_unique<TForm1>();
    form->start_new_game();
    form->battle_log = &log;
    ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
  }

  // One battle of a map event against enemy e; returns 1 for a victory, -1 for a wiped party,
  // 0 when it is still going after the turn limit.
  int fight(const Stage& stage, uint8_t e) {
    for (int c = 0; c < kCharacterCount; ++c) characters[c].in_party = 0;
    fallen.fill(0);
    for (const Member& m : stage.party) prepare(m);
    party_slot2 = stage.party.size() > 1 ? stage.party[1].character : 0;
    party_slot3 = stage.party.size() > 2 ? stage.party[2].character : 0;
    tevent* battle = map_event_step_at(kBattleEvent, 0);
    *battle = tevent{};
    battle->command = 20;
    battle->param_a = e;
    battle->param_b = 8;  // no transition
    *map_event_step_at(kBattleEvent, 1) = tevent{};
    map_event_step_at(kBattleEvent, 1)->command = 7;
    log.clear();
    in_battle = map_event_running = random_encounter = false;
    battle_phase = 0;
    map_step_ticks = 0;
    form->start_map_event(kBattleEvent);
    for (int round = 0; round < 400; ++round) {
      // Time runs until the command menu waits, the battle is over, or the game is.
      for (int i = 0; i < 200; ++i) {
        if (!in_battle && !map_event_running) return 1;
        if (in_battle && form->enemy_com_box.Visible && !form->Timer7.Enabled && map_step_ticks >= 3) break;
        if (in_battle && party_wiped() && !form->Timer5.Enabled) return -1;
        world.scheduler.Advance(10);
      }
      if (in_battle && party_wiped() && !form->Timer5.Enabled) return -1;
      if (!in_battle) continue;
      form->enemy_com_menu.ItemIndex = 0;
      vcl::WORD enter = vcl::VK_RETURN;
      form->enemy_com_menuKeyDown(form.get(), enter, 0);
    }
    return 0;
  }

  Result run(const Stage& stage, uint8_t e, int fights) {
    Result r;
    for (int f = 0; f < fights; ++f) {
      set_random_seed(1000u * e + static_cast<uint32_t>(f) + 1u);
      const int outcome = fight(stage, e);
      ++r.fights;
      for (const bytes& l : log) {
        if (l == enemies[e].name + vcl::Utf8ToCp932("の攻撃")) ++r.enemy_turns;
      }
      if (outcome == 1) {
        ++r.won;
        int32_t left = 0, full = 0;
        for (const Member& m : stage.party) {
          left += characters[m.character].hp;
          full += characters[m.character].max_hp;
        }
        r.hp_left_percent += 100L * left / full;
      } else if (outcome == -1) {
        ++r.lost;
        new_form();  // the game is over: a new one
      } else {
        ++r.undecided;
        new_form();
      }
    }
    return r;
  }

  testenv::World world{true};
  vcl::FakeKeyState keys;
  std::unique_ptr<TForm1> form;
  std::vector<bytes> log;
};

int fights_per_enemy() {
  const char* v = std::getenv("TUVANE_SIM_FIGHTS");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : 4;
}

TEST_F(BattleSimulation, EveryEnemyOfTheStoryCanBeBeatenByThePartyThatMeetsIt) {
  const int n = fights_per_enemy();
  const bool table = std::getenv("TUVANE_SIM_TABLE") != nullptr;
  if (table) std::printf("| enemy | name | HP | attack | special | party (levels) | won | HP left |\n|---|---|---|---|---|---|---|---|\n");
  const char* from = std::getenv("TUVANE_SIM_FROM");
  for (const Stage& stage : stages()) {
    if (from != nullptr && stage.first_enemy < std::atoi(from) && stage.last_enemy < std::atoi(from)) continue;
    int stage_won = 0, stage_fights = 0;
    for (int e = stage.first_enemy; e <= stage.last_enemy; ++e) {
      const Result r = run(stage, static_cast<uint8_t>(e), n);
      stage_won += r.won;
      stage_fights += r.fights;
      EXPECT_EQ(r.undecided, 0) << "enemy " << e << ": a battle that does not end";
      if (table) {
        std::string party;
        for (const Member& m : stage.party)
          party += (party.empty() ? "" : ", ") + vcl::Cp932ToUtf8(character_names[m.character]) + " " +
                   std::to_string(m.level);
        const tenemy& en = enemies[static_cast<size_t>(e)];
        std::printf("| %d | %s | %d | %d | %d | %s | %d%% | %ld%% |\n", e, vcl::Cp932ToUtf8(en.name).c_str(),
                    enemy_full_hp(en), en.attack_base * 8, en.special_kind, party.c_str(), 100 * r.won / r.fights,
                    r.won > 0 ? r.hp_left_percent / r.won : 0L);
      }
      EXPECT_GE(r.won * 2, r.fights) << "enemy " << e << " (" << stage.where << ")";
    }
    // Random battles are won nearly always; a set battle is a fair fight, with nothing but "たたかう".
    const bool set_battle = stage.first_enemy == stage.last_enemy;
    EXPECT_GE(stage_won * 100, stage_fights * (set_battle ? 50 : 90)) << stage.where;
  }
}

}  // namespace
}  // namespace tuvane
