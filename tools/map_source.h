#pragma once
// Map sources: the tile sets (content/tiles/NAME.txt) and the maps (content/maps/mapN.txt).
//
// A tile set names the tiles of one tile sheet and says which of them can be walked on:
//   sheet tiles_village.bmp         the tile sheet (32 x 32 tiles, ten to a row)
//   tile 0 grass walk               tile number, name, walk or block
//   tile 4 water block
// Tiles that the set does not name cannot be walked on.
//
// A map is 100 x 100 cells, x from 0 (left) to 99, y from 0 (top) to 99; the player never stands in
// column or row 99. Its source:
//   map 0 village                   the map's number (0..4) and name
//   tileset village                 the tile set (content/tiles/village.txt)
//   sprites sprites.bmp             the sprite sheet and the face sheet (with the tile sheet of the
//   faces faces.bmp                 tile set they make the map's "da2" file)
//   player 24 46                    where the player stands in the map file
//   key . grass                     a character of the drawings below and the tile it stands for
//   base .                          every cell starts as this tile
//   fill X Y W H C                  the W x H cells from (X, Y) become tile C
//   grid X Y                        rows of characters, one a line, drawn from (X, Y) down; the
//   ..##..                          rows end at a line "end" (blanks around a row are not part of
//   end                             it; '#' is no key, since it starts comments)
//   event NAME X Y [W H]            the cell (or the W x H cells) start map event NAME when the
//                                   player steps on it, or walks into it when it cannot be walked on
//   actor N NAME x=X y=Y row=R [step=S] [talk=EVENT] [present=0|1] [frames=F-L] [frame=F]
//         [delay=D] [hold=0|1]
//                                   actor N (1..30) at (X, Y) with sheet row R of the sprite sheet:
//                                   S cells a step when it wanders (0 = it stays), its talk event,
//                                   shown at the start or not (default 1), its frame cycle (default
//                                   0-1, frame 0), frame delay (default 2) and hold-last flag
// Later lines draw over earlier ones. Actors mark the cells they stand on.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "game/state.h"
#include "tools/game_source.h"

namespace content {

struct Tileset {
  std::string name;
  std::string sheet;
  std::string file;
  std::array<std::uint8_t, 256> passable{};
  std::array<bool, 256> defined{};
  Names names;  // "tile"
  std::map<int, std::string> labels;
  int count = 0;  // highest tile number + 1
};

Tileset ParseTileset(const std::string& text, const std::string& file, const std::string& name);

struct MapSource {
  int number = -1;
  std::string name;
  std::string file;
  const Tileset* tileset = nullptr;
  std::string sheets[3];  // the "da2" lines: tile, sprite and face sheet
  std::array<tuvane::tmapcell, tuvane::kMapSize * tuvane::kMapSize> cells{};
  std::array<std::uint8_t, 256> passable{};
  std::array<tuvane::tactor, tuvane::kActorCount> actors{};
  std::array<bool, tuvane::kActorCount> actor_defined{};
  std::array<int, tuvane::kActorCount> actor_line{};  // the source line of each actor
  std::array<std::uint8_t, tuvane::kActorCount> presence{};
  Names actor_names;  // "actor"; "player" is 0

  // Event names used by cells and actors, resolved against the map's events later.
  struct EventUse {
    std::string word;
    int line = 0;
    int cell = -1;   // index into cells, or -1
    int actor = -1;  // actor whose talk event it is, or -1
  };
  std::vector<EventUse> event_uses;

  bool walkable(int x, int y) const;
  const tuvane::tmapcell& cell(int x, int y) const { return cells[static_cast<std::size_t>(x * 100 + y)]; }
};

// Parses a map source; tile sets are looked up by name.
MapSource ParseMap(const std::string& text, const std::string& file,
                   const std::map<std::string, Tileset>& tilesets);

// Resolves the event names of a map's cells and actors; `defined` lists the events of its file.
void ResolveMapEvents(MapSource& map, const Names& event_names, const std::vector<int>& defined);

}  // namespace content
