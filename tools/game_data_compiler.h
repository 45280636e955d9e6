#pragma once
// The game's data files from the readable sources of content/: the maps with their "da2" and "eve"
// companions, the item events, the enemy, special-attack and item tables and the new-game state.
//
// Sources (each file type explains its lines at its top and in tools/*_source.h):
//   game.txt               names of characters, faces and flags; the start of a new game
//   tiles/NAME.txt         tile sets: the tile sheet and which tiles can be walked on
//   maps/map0.txt ..       the five maps: tiles, cell events and actors
//   events/map0.txt ..     the events of each map
//   events/items.txt       the item events
//   tables/items.txt       the items of a new game
//   tables/enemies.txt     the enemies
//   tables/magics.txt      the special attacks (their frames: effects/layout.txt)
//   pictures.txt           every picture file and its size
//   sounds/*.txt, music/*.notes   the sound effects and the music that events may play
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/event_source.h"
#include "tools/map_source.h"
#include "tools/picture_art.h"
#include "tools/table_source.h"

// Compiles the sources of `content_dir` into the data files of `out_dir` (created when missing).
// Returns 0, or 1 after printing "file:line: message" to standard error.
int build_game_data(const std::string& content_dir, const std::string& out_dir);

// Prints a data file of the game in readable form: a map, a "da2" or "eve" file, the enemy,
// special-attack or item table, or a state file. Returns 0, or 1 after printing the fault.
int dump_data_file(const std::string& path);

namespace content {

struct CompiledMap {
  MapSource source;
  CompiledEvents events;
};

struct CompiledGame {
  GameFile game;
  std::map<std::string, Tileset> tilesets;
  std::vector<CompiledMap> maps;  // maps 0..4
  CompiledEvents item_events;
  ItemTable items;
  EnemyTable enemies;
  MagicTable magics;
  SheetLayout effects;
  std::vector<ListedPicture> pictures;  // content/pictures.txt
  std::set<std::string> waves, musics;

  // The new-game state of "mystate_master.sta".
  std::array<std::uint8_t, 256> flags{};
  std::array<tuvane::tcharacter, tuvane::kCharacterCount> characters{};
  std::uint8_t party_slot2 = 0, party_slot3 = 0, saved_x = 0, saved_y = 0;
  std::uint8_t presence[tuvane::kPresenceMaps][tuvane::kActorCount]{};
};

// Reads and checks every source; the first fault throws SourceError.
std::unique_ptr<CompiledGame> CompileGame(const std::filesystem::path& content_dir);

// The data files of a compiled game: file name and contents, in the order they are written.
std::vector<std::pair<std::string, std::string>> GameDataFiles(const CompiledGame& game);

// The readable form of a data file, chosen by its name (and size); throws std::runtime_error for a
// file it does not know or cannot read.
std::string DescribeDataFile(const std::string& name, const std::string& bytes);

}  // namespace content
