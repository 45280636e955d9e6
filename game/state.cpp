/*
 * Holds the single copy of the game's tables and scalars, and hands out pointers into some of the
 * tables by checked index. Other parts of the engine read and write these variables directly, so a
 * change made in one place is seen at once in the others. The access functions answer an index
 * outside their table with nullptr, which the caller has to test for.
 */
#include "game/state.h"

#include <cstring>

namespace tuvane {

std::array<tmapcell, kMapSize * kMapSize> map_cells{};
std::array<uint8_t, 256> tile_passable{};
std::array<tactor, kActorCount> actors{};
uint8_t actor_presence[kPresenceMaps][kActorCount]{};
std::array<tevent, kEventCount * kMapEventSteps> map_events{};
std::array<tevent, kEventCount * kItemEventSteps> item_events{};
std::array<uint8_t, 256> flags{};
std::array<titem, 256> items{};
std::array<tenemy, 256> enemies{};
std::array<tmagic, 256> magics{};
std::array<tcharacter, kCharacterCount> characters{};
std::array<bytes, kCharacterCount> character_names{};

bool map_event_running = false;
uint8_t map_event_no = 0;
uint8_t map_event_step = 0;
int32_t map_step_ticks = 0;
bool item_event_running = false;
uint8_t item_event_no = 0;
uint8_t item_event_step = 0;
int32_t item_step_ticks = 0;
// Cells typed so far in the message window; at 0 text_step opens and clears the window before it
// types.
int32_t message_cursor = 0;
bool message_paused = false;
bool button1_down = false;
bool button2_down = false;
bool walk_anim_started = false;
bool ending_running = false;
bool in_battle = false;
bool random_encounter = false;
int32_t steps_since_battle = 0;
uint8_t current_enemy = 0;
int32_t enemy_hp = 0;
int32_t battle_phase = 0;
std::array<uint8_t, kCharacterCount> fallen{};
uint8_t current_member = 0;
uint8_t party_slot1 = 0;
uint8_t party_slot2 = 0;
uint8_t party_slot3 = 0;
uint8_t selected_item = 0;
uint8_t selected_magic = 0;
uint8_t saved_x = 0;
uint8_t saved_y = 0;
bytes current_music;
bytes music_before_battle;
bytes map_file_path;
int32_t fade_pattern = 0;

// Gives each variable defined above its starting value again, so a variable added there needs a
// line here too.
void reset_game_state() {
  map_cells.fill(tmapcell{});
  tile_passable.fill(0);
  actors.fill(tactor{});
  // A plain C array has no fill, so its 6 x 31 bytes are cleared as one block.
  std::memset(actor_presence, 0, sizeof actor_presence);
  map_events.fill(tevent{});
  item_events.fill(tevent{});
  flags.fill(0);
  items.fill(titem{});
  enemies.fill(tenemy{});
  magics.fill(tmagic{});
  characters.fill(tcharacter{});
  character_names.fill(bytes{});

  map_event_running = false;
  map_event_no = 0;
  map_event_step = 0;
  map_step_ticks = 0;
  item_event_running = false;
  item_event_no = 0;
  item_event_step = 0;
  item_step_ticks = 0;
  message_cursor = 0;
  message_paused = false;
  button1_down = false;
  button2_down = false;
  walk_anim_started = false;
  ending_running = false;
  in_battle = false;
  random_encounter = false;
  steps_since_battle = 0;
  current_enemy = 0;
  enemy_hp = 0;
  battle_phase = 0;
  fallen.fill(0);
  current_member = 0;
  party_slot1 = 0;
  party_slot2 = 0;
  party_slot3 = 0;
  selected_item = 0;
  selected_magic = 0;
  saved_x = 0;
  saved_y = 0;
  current_music.clear();
  music_before_battle.clear();
  map_file_path.clear();
  fade_pattern = 0;
}

tmapcell* map_cell(int32_t x, int32_t y) {
  if (x < 0 || x >= kMapSize || y < 0 || y >= kMapSize) return nullptr;
  // Cells are stored column by column, x first: cell (2, 5) is entry 205.
  return &map_cells[static_cast<std::size_t>(x) * kMapSize + static_cast<std::size_t>(y)];
}

tcharacter* character_at(int32_t i) {
  if (i < 0 || i >= kCharacterCount) return nullptr;
  return &characters[static_cast<std::size_t>(i)];
}

tactor* actor_at(int32_t i) {
  if (i < 0 || i >= kActorCount) return nullptr;
  return &actors[static_cast<std::size_t>(i)];
}

tevent* map_event_step_at(int32_t e, int32_t s) {
  const long flat = static_cast<long>(e) * kMapEventSteps + s;
  // The signs are tested apart from the flat address, because e = 1, s = -1 would give 20, a valid
  // entry of event 0. A step past 20 is not refused: e = 3, s = 21 gives 84, the first step of
  // event 4.
  if (e < 0 || s < 0 || flat >= static_cast<long>(map_events.size())) return nullptr;
  return &map_events[static_cast<std::size_t>(flat)];
}

tevent* item_event_step_at(int32_t e, int32_t s) {
  const long flat = static_cast<long>(e) * kItemEventSteps + s;
  if (e < 0 || s < 0 || flat >= static_cast<long>(item_events.size())) return nullptr;
  return &item_events[static_cast<std::size_t>(flat)];
}

int32_t* stat_field(tcharacter& c, int32_t index) {
  // The position in this list is the stat index, so reordering it changes which stat an index
  // reaches.
  int32_t* const fields[] = {&c.spare_stat, &c.hp,    &c.mp,         &c.exp,           &c.gold,
                             &c.attack,     &c.intelligence, &c.defence, &c.magic_defence, &c.luck,
                             &c.courage,    &c.faith, &c.love,       &c.morality,      &c.stress,
                             &c.soul,       &c.justice};
  if (index >= 0 && index <= 16) return fields[index];
  // 19 and 20 do not follow the order of the record, where weapon and armour stand at those
  // places.
  if (index == 19) return &c.max_hp;
  if (index == 20) return &c.max_mp;
  return nullptr;
}

}  // namespace tuvane
