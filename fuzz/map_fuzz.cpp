// Fuzz target: the data of a map load over arbitrary bytes.
//
// The input is the files of one load, in the order the game reads them, separated by kSeparator:
//   map image, "da2" (three sheet names), "eve" (256 events of 21 steps), "item.eve" (256 events of
//   11 steps), "enemy.dat", "magic.dat", "item.dat".
// A missing part reads as an empty file. As in the game, the first table with an input error ends
// the load and the game goes on with what it has. Then every table entry is used the way the engine
// uses it: cells by position, their tiles, events and occupants, the actors, the steps an event or
// an actor names, and the characters and fields that step parameters name. Checks:
//  - the map image fills its blocks in order from the bytes there are and leaves the rest;
//  - every table written with its writer reads back unchanged;
//  - the checked lookups give exactly the entries inside their tables and nothing else.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "game/data/binfiles.h"
#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "game/state.h"

namespace tuvane {
namespace {

constexpr std::string_view kSeparator = "\xFF\xFE\xFD\xFC";
constexpr std::size_t kParts = 7;

volatile std::uint64_t sink;  // keeps the reads of the walk from being optimised away

std::vector<std::string> split(std::string_view in) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < kParts) {
    const std::size_t at = in.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(in.substr(0, at));
    in.remove_prefix(at + kSeparator.size());
  }
  parts.emplace_back(in);
  parts.resize(kParts);
  return parts;
}

bool same(const tevent& a, const tevent& b) {
  return a.command == b.command && a.text == b.text && a.param_a == b.param_a && a.param_b == b.param_b &&
         a.param_c == b.param_c && a.cond_flag == b.cond_flag && a.cond_item == b.cond_item &&
         a.cond_gold == b.cond_gold && a.branch_event == b.branch_event;
}
bool same(const tenemy& a, const tenemy& b) {
  return a.name == b.name && a.description == b.description && a.picture_file == b.picture_file &&
         a.hp_base == b.hp_base && a.attack_base == b.attack_base && a.spare == b.spare &&
         a.special_kind == b.special_kind;
}
bool same(const tmagic& a, const tmagic& b) {
  return a.name == b.name && a.description == b.description && a.effect_top == b.effect_top &&
         a.effect_width == b.effect_width && a.effect_height == b.effect_height && a.kind == b.kind &&
         a.level == b.level && a.spare == b.spare;
}
bool same(const titem& a, const titem& b) {
  return a.name == b.name && a.description == b.description && a.count == b.count && a.kind == b.kind &&
         a.value == b.value;
}

// Writes a table and reads it back into a scratch table: nothing may change. Only the records up to
// the last one holding data are written; the rest must be empty, as the readers leave a record past
// the end of a file.
template <class T, std::size_t N, class Write, class Read>
void check_round_trip(const std::array<T, N>& table, Write write, Read read) {
  static std::array<T, N> scratch;
  std::size_t used = N;
  while (used > 0 && same(table[used - 1], T{})) --used;
  TextWriter out;
  write(out, table.data(), used);
  TextReader in(out.text());
  read(in, scratch.data(), used);  // a written table has no input error: an exception fails the run
  FUZZ_CHECK(in.at_end());
  for (std::size_t i = 0; i < used; ++i) {
    FUZZ_CHECK(same(table[i], scratch[i]));
    scratch[i] = T{};
  }
}

void touch(const std::string& s) {
  std::uint64_t h = s.size();
  for (const char c : s) h = h * 131 + static_cast<unsigned char>(c);
  sink = sink + h;
}

// Whether a tile can be entered (tile numbers outside the passability table cannot).
bool passable(std::int32_t tile) {
  return tile >= 0 && tile < 256 && tile_passable[static_cast<std::size_t>(tile)];
}

// A rectangle of 64-bit corners, usable only when every corner fits an int.
bool fits_int(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  for (const std::int64_t v : {l, t, r, b})
    if (v < INT32_MIN || v > INT32_MAX) return false;
  return true;
}

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The checked lookups against the plain rules, for any 32-bit arguments.
void check_lookups(std::int32_t a, std::int32_t b) {
  tmapcell* cell = map_cell(a, b);
  if (a >= 0 && a < kMapSize && b >= 0 && b < kMapSize) {
    FUZZ_CHECK(cell == &map_cells[static_cast<std::size_t>(a) * kMapSize + static_cast<std::size_t>(b)]);
  } else {
    FUZZ_CHECK(cell == nullptr);
  }
  FUZZ_CHECK((actor_at(a) != nullptr) == (a >= 0 && a < kActorCount));
  FUZZ_CHECK((character_at(a) != nullptr) == (a >= 0 && a < kCharacterCount));

  const std::int64_t map_flat = std::int64_t{a} * kMapEventSteps + b;
  tevent* step = map_event_step_at(a, b);
  if (a >= 0 && b >= 0 && map_flat < static_cast<std::int64_t>(map_events.size())) {
    FUZZ_CHECK(step == &map_events[static_cast<std::size_t>(map_flat)]);
  } else {
    FUZZ_CHECK(step == nullptr);
  }
  const std::int64_t item_flat = std::int64_t{a} * kItemEventSteps + b;
  step = item_event_step_at(a, b);
  if (a >= 0 && b >= 0 && item_flat < static_cast<std::int64_t>(item_events.size())) {
    FUZZ_CHECK(step == &item_events[static_cast<std::size_t>(item_flat)]);
  } else {
    FUZZ_CHECK(step == nullptr);
  }

  tcharacter& c = characters[0];
  int32_t* field = stat_field(c, a);
  if (a >= 0 && a <= 16) {
    FUZZ_CHECK(field == &c.spare_stat + a);
  } else if (a == 19 || a == 20) {
    FUZZ_CHECK(field == (a == 19 ? &c.max_hp : &c.max_mp));
  } else {
    FUZZ_CHECK(field == nullptr);
  }
}

// One step of an event: its text, the flag, item, character and field its parameters name, and the
// event it branches to.
void use_step(const tevent& s) {
  static const tevent empty{};
  if (same(s, empty)) return;  // a step past the end of its file: nothing new to use
  touch(s.text);
  std::uint64_t h =
      s.command + flags[s.cond_flag] + items[s.cond_item].count + static_cast<std::uint32_t>(s.cond_gold);
  touch(items[s.cond_item].name);
  if (tcharacter* c = character_at(s.param_a)) {
    if (int32_t* f = stat_field(*c, s.param_b)) h += static_cast<std::uint32_t>(*f);
    touch(character_names[s.param_a]);
  }
  h += enemies[s.param_a].hp_base + static_cast<std::uint64_t>(magics[s.param_b].kind);
  if (const tevent* next = map_event_step_at(s.branch_event, 0)) h += next->command;
  if (const tevent* next = item_event_step_at(s.branch_event, s.param_c)) h += next->command;
  check_lookups(s.param_a, s.param_b);
  check_lookups(s.branch_event, s.param_c);
  sink = sink + h;
}

void use_map_event(std::uint8_t e) {
  for (int s = 0; s < kMapEventSteps; ++s) {
    const tevent* step = map_event_step_at(e, s);
    FUZZ_CHECK(step != nullptr);
    use_step(*step);
  }
}

// An actor as the field view and the walking code use it.
void use_actor(tactor& a) {
  const std::int64_t left = std::int64_t{a.frame} * a.width;
  std::uint64_t h = fits_int(left, a.sheet_row, left + a.width, std::int64_t{a.sheet_row} + a.height);
  h += fits_int(std::int64_t{32} * a.frame, std::int64_t{32} * a.sheet_row, std::int64_t{32} * a.frame + 32,
                std::int64_t{32} * a.sheet_row + 32);
  const std::int64_t w = std::int64_t{a.screen_right} - a.screen_left;
  const std::int64_t hgt = std::int64_t{a.screen_bottom} - a.screen_top;
  for (int k = 0; k < 3; ++k)
    h += fits_int(a.trail_left[k], a.trail_top[k], a.trail_left[k] + w, a.trail_top[k] + hgt);
  a.anim_tick = wrapping_add(a.anim_tick, 1);
  if (a.anim_tick > a.anim_delay) a.frame = wrapping_add(a.frame, 1);
  if (a.frame > a.last_frame || a.frame < a.first_frame)
    a.frame = a.hold_last == 1 ? a.last_frame : a.first_frame;
  if (const tmapcell* cell = map_cell(a.x, a.y)) h += passable(cell->tile) + cell->event;
  // A move clamps the position to 0..98: that cell is always there.
  const std::int32_t cx = a.x < 0 ? 0 : a.x > 98 ? 98 : a.x, cy = a.y < 0 ? 0 : a.y > 98 ? 98 : a.y;
  FUZZ_CHECK(map_cell(cx, cy) != nullptr);
  check_lookups(a.x, a.y);
  check_lookups(a.step, a.frame);
  sink = sink + h;
}

void use_loaded_map() {
  for (int x = 0; x < kMapSize; ++x) {
    for (int y = 0; y < kMapSize; ++y) {
      tmapcell* cell = map_cell(x, y);
      FUZZ_CHECK(cell != nullptr);
      const std::int32_t t = cell->tile;
      const std::int64_t sx = std::int64_t{32} * (t % 10), sy = std::int64_t{32} * (t / 10);
      sink = sink + passable(t) + fits_int(sx, sy, sx + 32, sy + 32);
      // The event a cell starts, and the one of the actor marked there, has all its steps.
      FUZZ_CHECK(map_event_step_at(cell->event, kMapEventSteps - 1) != nullptr);
      if (cell->occupant != 0) {
        if (tactor* a = actor_at(cell->occupant); a != nullptr && a->present == 1)
          FUZZ_CHECK(map_event_step_at(a->talk_event, kMapEventSteps - 1) != nullptr);
      }
    }
  }
  for (int i = 0; i < kActorCount; ++i) use_actor(*actor_at(i));
  for (int e = 0; e < kEventCount; ++e) use_map_event(static_cast<std::uint8_t>(e));
  for (int e = 0; e < kEventCount; ++e) {
    for (int s = 0; s < kItemEventSteps; ++s) use_step(*item_event_step_at(e, s));
  }
  for (const tenemy& e : enemies) {
    touch(e.name);
    touch(e.description);
    touch(e.picture_file);
    sink = sink + static_cast<std::uint32_t>(e.hp_base ^ e.attack_base ^ e.spare ^ e.special_kind);
  }
  for (const tmagic& m : magics) {
    touch(m.name);
    touch(m.description);
    sink = sink + fits_int(0, m.effect_top, m.effect_width, std::int64_t{m.effect_top} + m.effect_height) +
           static_cast<std::uint32_t>(m.kind ^ m.level ^ m.spare);
  }
  for (const titem& it : items) {
    touch(it.name);
    touch(it.description);
    sink = sink + it.count + it.kind + static_cast<std::uint32_t>(it.value);
  }
}

std::string tile_sheet, sprite_sheet, face_sheet;

// The text tables of a load in the game's order; false when one had an input error.
bool load_tables(const std::vector<std::string>& part) {
  try {
    {
      TextReader in(part[1]);
      tile_sheet = in.read_string();
      sprite_sheet = in.read_string();
      face_sheet = in.read_string();
    }
    {
      TextReader in(part[2]);
      read_events(in, map_events.data(), map_events.size());
    }
    {
      TextReader in(part[3]);
      read_events(in, item_events.data(), item_events.size());
    }
    {
      TextReader in(part[4]);
      read_enemies(in, enemies.data(), enemies.size());
    }
    {
      TextReader in(part[5]);
      read_magics(in, magics.data(), magics.size());
    }
    {
      TextReader in(part[6]);
      read_items(in, items.data(), items.size());
    }
  } catch (const TextInputError&) {
    return false;
  }
  return true;
}

}  // namespace
}  // namespace tuvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tuvane;
  const std::vector<std::string> part = split(std::string_view(reinterpret_cast<const char*>(data), size));

  // Each run starts from the state at start, then a map fills over a known pattern.
  reset_game_state();
  const MapImage map{&map_cells, &tile_passable, &actors};
  static const std::string pattern(kMapFileSize, '\xA5');
  read_map_image(pattern, map);
  read_map_image(part[0], map);
  std::string expected = part[0].substr(0, kMapFileSize);
  expected += pattern.substr(expected.size());
  FUZZ_CHECK(write_map_image(map) == expected);

  const bool complete = load_tables(part);
  sink = sink + complete;
  touch(tile_sheet);
  touch(sprite_sheet);
  touch(face_sheet);

  use_loaded_map();

  check_round_trip(map_events, write_events, read_events);
  check_round_trip(item_events, write_events, read_events);
  check_round_trip(enemies, write_enemies, read_enemies);
  check_round_trip(magics, write_magics, read_magics);
  check_round_trip(items, write_items, read_items);

  return 0;
}
