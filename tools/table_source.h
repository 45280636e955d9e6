#pragma once
// Table sources: the game's names and new-game state (content/game.txt), the items
// (content/tables/items.txt), the enemies (content/tables/enemies.txt) and the special attacks
// (content/tables/magics.txt).
//
// content/game.txt:
//   start X Y                    where a new game puts the player on map 0
//   encounter_area N             the hero's random-encounter area at the start (0 = none)
//   character N NAME             a name for character N (0..10; 0 is the hero)
//   face N NAME                  a name for face N of the face sheet (1..)
//   flag N NAME [words]          a name for story flag N (1..255); the words say what it means
//
// The tables are records: a line "item N [NAME]" (or "enemy", "magic") starts record N, and the
// lines after it give its fields, each a key and the rest of the line as its value:
//   item 1 herb                  enemy 0 jelly                 magic 0 stone
//     name やくそう                name 草ゼリー                  name ストーン
//     description 体力を…          description …                 description …
//     kind use                     picture enemy00.bmp           effect rock
//     count 3                      hp 1                          kind 0
//     event herb                   attack 1                      level 1
//                                  special 2
// Items: kind use, weapon, armour or other; count held at the start (0..255); power (weapons and
// armour) or event (the item event that use and other items start). Enemies: hp (x 36 hit points,
// x 5 gold), attack (x 8 shown, x 3 experience), special (its special attack kind 0..59, or none).
// Special attacks: effect (a strip of content/effects/layout.txt: its top, width and height),
// kind (0..20: animation and effect) and level (x 5 MP, and its power).
#include <array>
#include <set>
#include <string>
#include <vector>

#include "game/state.h"
#include "tools/effect_sheet.h"
#include "tools/game_source.h"

namespace content {

struct GameFile {
  Names names;  // "character", "face", "flag"
  int start_x = 0;
  int start_y = 0;
  int encounter_area = 0;
  int face_count = 0;
};

GameFile ParseGameFile(const std::string& text, const std::string& file);

struct ItemTable {
  std::array<tuvane::titem, 256> items{};
  std::array<bool, 256> defined{};
  Names names;  // "item"
};
struct EnemyTable {
  std::array<tuvane::tenemy, 256> enemies{};
  std::array<bool, 256> defined{};
  Names names;  // "enemy"
};
struct MagicTable {
  std::array<tuvane::tmagic, 256> magics{};
  std::array<bool, 256> defined{};
  std::array<std::string, 256> strips{};  // the strip each one uses
  Names names;                            // "magic"
};

ItemTable ParseItems(const std::string& text, const std::string& file, const Names& item_event_names,
                     const std::vector<int>& item_events);
EnemyTable ParseEnemies(const std::string& text, const std::string& file,
                        const std::set<std::string>& pictures);
MagicTable ParseMagics(const std::string& text, const std::string& file, const SheetLayout& effects);

}  // namespace content
