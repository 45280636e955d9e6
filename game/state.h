#pragma once
// The game state: record types, the tables and the scalars shared by the whole engine.
// One game per process: the tables live at module level for the whole run.
#include <array>
#include <cstdint>
#include <string>

namespace tuvane {

using std::int32_t;
using std::uint8_t;
using bytes = std::string;  // a Shift-JIS byte string

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the data files are little-endian images");

// One step of an event (map events and item events share it).
struct tevent {
  uint8_t command = 0;
  bytes text;
  uint8_t param_a = 0;
  uint8_t param_b = 0;
  uint8_t param_c = 0;
  uint8_t cond_flag = 0;
  uint8_t cond_item = 0;
  int32_t cond_gold = 0;
  uint8_t branch_event = 0;
};

struct titem {
  bytes name;
  bytes description;
  uint8_t count = 0;
  uint8_t kind = 0;  // 0 use, 1 weapon, 2 armour, 3 other
  int32_t value = 0;
};

struct tenemy {
  bytes name;
  bytes description;
  bytes picture_file;
  int32_t hp_base = 0;
  int32_t attack_base = 0;
  int32_t spare = 0;
  int32_t special_kind = 0;
};

struct tmagic {
  bytes name;
  bytes description;
  int32_t effect_top = 0;
  int32_t effect_width = 0;
  int32_t effect_height = 0;
  int32_t kind = 0;
  int32_t level = 0;
  int32_t spare = 0;
};

// A character; its memory image is the 352-byte record of the state files.
struct tcharacter {
  int32_t spare_stat;
  int32_t hp;
  int32_t mp;
  int32_t exp;
  int32_t gold;
  int32_t attack;
  int32_t intelligence;
  int32_t defence;
  int32_t magic_defence;
  int32_t luck;
  int32_t courage;
  int32_t faith;
  int32_t love;
  int32_t morality;
  int32_t stress;
  int32_t soul;
  int32_t justice;
  int32_t map_no;
  int32_t level;
  int32_t weapon;
  int32_t armour;
  int32_t max_hp;
  int32_t max_mp;
  uint8_t in_party;
  uint8_t knows_magic[256];
  uint8_t encounter_area;
  uint8_t spare_bytes[2];
};
static_assert(sizeof(tcharacter) == 352);

// A map sprite; its memory image is the 88-byte record of the map files.
struct tactor {
  int32_t x;
  int32_t y;
  int32_t trail_left[3];
  int32_t trail_top[3];
  int32_t sheet_row;
  int32_t width;
  int32_t height;
  int32_t screen_left;
  int32_t screen_right;
  int32_t screen_bottom;
  int32_t screen_top;
  int32_t step;
  int32_t anim_tick;
  int32_t anim_delay;
  int32_t frame;
  int32_t first_frame;
  int32_t last_frame;
  uint8_t present;
  uint8_t hold_last;
  uint8_t trail_on;
  uint8_t talk_event;
};
static_assert(sizeof(tactor) == 88);

// A map cell; its memory image is the 8-byte record of the map files.
struct tmapcell {
  int32_t tile;
  uint8_t event;
  uint8_t occupant;
  uint8_t spare[2];
};
static_assert(sizeof(tmapcell) == 8);

constexpr int kMapSize = 100;
constexpr int kEventCount = 256;
constexpr int kMapEventSteps = 21;
constexpr int kItemEventSteps = 11;
constexpr int kCharacterCount = 11;
constexpr int kActorCount = 31;
constexpr int kPresenceMaps = 6;
constexpr uint8_t encounter_event = 250;

// ---- tables ----
extern std::array<tmapcell, kMapSize * kMapSize> map_cells;
extern std::array<uint8_t, 256> tile_passable;
extern std::array<tactor, kActorCount> actors;
extern uint8_t actor_presence[kPresenceMaps][kActorCount];
extern std::array<tevent, kEventCount * kMapEventSteps> map_events;
extern std::array<tevent, kEventCount * kItemEventSteps> item_events;
extern std::array<uint8_t, 256> flags;
extern std::array<titem, 256> items;
extern std::array<tenemy, 256> enemies;
extern std::array<tmagic, 256> magics;
extern std::array<tcharacter, kCharacterCount> characters;
extern std::array<bytes, kCharacterCount> character_names;

// ---- scalars ----
extern bool map_event_running;
extern uint8_t map_event_no;
extern uint8_t map_event_step;
extern int32_t map_step_ticks;
extern bool item_event_running;
extern uint8_t item_event_no;
extern uint8_t item_event_step;
extern int32_t item_step_ticks;
extern int32_t message_cursor;
extern bool message_paused;
extern bool button1_down;
extern bool button2_down;
extern bool walk_anim_started;
extern bool ending_running;
extern bool in_battle;
extern bool random_encounter;
extern int32_t steps_since_battle;
extern uint8_t current_enemy;
extern int32_t enemy_hp;
extern int32_t battle_phase;
extern std::array<uint8_t, kCharacterCount> fallen;
extern uint8_t current_member;
extern uint8_t party_slot1;
extern uint8_t party_slot2;
extern uint8_t party_slot3;
extern uint8_t selected_item;
extern uint8_t selected_magic;
extern uint8_t saved_x;
extern uint8_t saved_y;
extern bytes current_music;
extern bytes music_before_battle;
extern bytes map_file_path;
extern int32_t fade_pattern;

// ---- special-attack effects ----

// An effect sprite of the special-attack animations.
struct teffect {
  int32_t trail_left[3];  // screen positions of the last three draws, newest first
  int32_t trail_top[3];
  int32_t sheet_top;  // pixel row of the attack's frames in the effect sheet
  int32_t width;      // frame size in the sheet
  int32_t height;
  int32_t screen_left;  // destination on the back buffer; right and bottom exclusive
  int32_t screen_right;
  int32_t screen_bottom;
  int32_t screen_top;
  int32_t speed;  // working value of the patterns
  int32_t anim_tick;
  int32_t anim_delay;
  int32_t frame;  // column frame x width of the sheet
  int32_t first_frame;
  int32_t last_frame;
  uint8_t active;
  uint8_t hold_last;
  uint8_t trail_on;
};
constexpr int kEffectSlots = 11;
// Zero at start; the slots keep their values from one animation to the next.
extern std::array<teffect, kEffectSlots> effects;
// Effect slot i, or nullptr outside 0..10.
teffect* effect_at(int32_t i);

// Every table and scalar back to zero, false or empty (the state at start).
void reset_game_state();

// ---- checked access: an index from data that lies outside its table names nothing ----

// The cell (x, y), or nullptr outside 0..99.
tmapcell* map_cell(int32_t x, int32_t y);
// Character i, or nullptr outside 0..10.
tcharacter* character_at(int32_t i);
// Actor i, or nullptr outside 0..30.
tactor* actor_at(int32_t i);
// Step s of map event e (flat address e * 21 + s); nullptr past the table.
tevent* map_event_step_at(int32_t e, int32_t s);
// Step s of item event e (flat address e * 11 + s); nullptr past the table.
tevent* item_event_step_at(int32_t e, int32_t s);

// The field of a character that stat index i addresses: 0..16 the first seventeen fields in order,
// 19 max_hp, 20 max_mp; any other index names no field (nullptr).
int32_t* stat_field(tcharacter& c, int32_t index);

}  // namespace tuvane
