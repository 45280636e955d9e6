/*
 * Turns the readable text sources of a game into the data files it loads, and turns such data
 * files back into readable text. CompileGame parses and cross-checks the sources in dependency
 * order into one CompiledGame; GameDataFiles serialises that object in memory and build_game_data
 * writes the result to disk. Going the other way, dump_data_file passes a file's bytes to
 * DescribeDataFile, which picks a Describe function by file name. Faults travel as exceptions up
 * to the two entry points, which print them and return 1.
 */
#include "tools/game_data_compiler.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <system_error>

#include "game/data/binfiles.h"
#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "tools/cp932.h"

namespace content {

namespace fs = std::filesystem;
using tuvane::kEventCount;
using tuvane::kItemEventSteps;
using tuvane::kMapEventSteps;

namespace {

// CompileGame fills one row of presence for each of these maps, so kPresenceMaps must not be
// smaller than this.
constexpr int kMapCount = 5;

// Looks at file names without opening the files: sounds/door.txt with suffix .wav yields door.wav.
// A folder that does not exist gives an empty set instead of an error.
std::set<std::string> StemsIn(const fs::path& folder, const std::string& extension,
                              const std::string& suffix) {
  std::set<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) {
      names.insert(entry.path().stem().string() + suffix);
    }
  }
  return names;
}

// Returns nullptr for an unlisted name. The pointer refers into g.pictures, so it is good as long
// as that vector is not changed.
const ListedPicture* FindPicture(const CompiledGame& g, const std::string& name) {
  for (const ListedPicture& p : g.pictures) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// The sheets a map names must be listed, and big enough for the tiles, rows and faces in use.
void CheckSheets(const CompiledGame& g, const MapSource& m) {
  // The sheet slots have a fixed order, tiles, sprites, faces, which GameDataFiles also uses when
  // it writes the da2 file.
  const ListedPicture* tiles = FindPicture(g, m.sheets[0]);
  if (!tiles)
    throw SourceError(m.tileset->file, 0, "tile sheet " + m.sheets[0] + " is not in the picture list");
  // Ten tiles of 32 pixels fill a width of 320, and the division rounds up: 41 tiles give (41 + 9)
  // / 10 = 5 rows, so the sheet must be 160 pixels high.
  const int rows = (m.tileset->count + 9) / 10;
  if (tiles->width < 320 || tiles->height < rows * 32) {
    throw SourceError(m.tileset->file, 0,
                      "tile sheet " + m.sheets[0] + " is listed too small for " +
                          std::to_string(m.tileset->count) + " tiles");
  }
  const ListedPicture* sprites = FindPicture(g, m.sheets[1]);
  if (!sprites) throw SourceError(m.file, 0, "sprite sheet " + m.sheets[1] + " is not in the picture list");
  // Actor 0 is the player and is not checked here. Rows count from 0, so an actor on row 3 needs
  // (3 + 1) * 32 = 128 pixels.
  for (int a = 1; a < tuvane::kActorCount; ++a) {
    if (m.actor_defined[static_cast<std::size_t>(a)] &&
        (m.actors[static_cast<std::size_t>(a)].sheet_row + 1) * 32 > sprites->height) {
      throw SourceError(m.file, 0,
                        "actor " + std::to_string(a) + " uses a row below the sprite sheet's last");
    }
  }
  const ListedPicture* faces = FindPicture(g, m.sheets[2]);
  if (!faces) throw SourceError(m.file, 0, "face sheet " + m.sheets[2] + " is not in the picture list");
  // A face takes 64 pixels of height, so 7 faces need 448.
  if (faces->height < g.game.face_count * 64) {
    throw SourceError(m.file, 0,
                      "face sheet " + m.sheets[2] + " is listed too small for the faces named in game.txt");
  }
}

// Fields not set below, such as in_party and map_no, keep the value the empty braces give them.
// Weapon and armour are plain numbers, so renumbering the item table does not carry over to them.
tuvane::tcharacter NewGameCharacter() {
  tuvane::tcharacter c{};
  c.hp = 100;
  c.mp = 100;
  c.attack = 5;
  c.intelligence = 5;
  c.defence = 5;
  c.magic_defence = 5;
  c.luck = 5;
  c.courage = 50;
  c.faith = 50;
  c.love = 50;
  c.morality = 50;
  c.soul = 50;
  c.justice = 50;
  c.level = 1;
  c.weapon = 3;
  c.armour = 4;
  c.max_hp = 100;
  c.max_mp = 100;
  return c;
}

}  // namespace

// The order of the steps matters. The picture list and the effect layout come before the tables
// that are checked against them, and tables and maps come before the events, which may refer to
// entries of both.
std::unique_ptr<CompiledGame> CompileGame(const fs::path& dir) {
  auto g = std::make_unique<CompiledGame>();
  auto read = [&](const fs::path& rel) { return ReadTextFile(dir / rel); };
  auto name = [&](const fs::path& rel) { return (dir / rel).string(); };

  g->game = ParseGameFile(read("game.txt"), name("game.txt"));
  g->pictures = ReadPictureList(read("pictures.txt"));
  std::set<std::string> picture_names;
  for (const ListedPicture& p : g->pictures) picture_names.insert(p.name);
  g->waves = StemsIn(dir / "sounds", ".txt", ".wav");
  g->musics = StemsIn(dir / "music", ".notes", ".mid");
  g->effects = ParseSheetLayout(read("effects/layout.txt"), name("effects/layout.txt"));

  // Tile sets.
  std::map<std::string, Tileset>& tilesets = g->tilesets;
  std::vector<fs::path> tile_files;
  for (const auto& entry : fs::directory_iterator(dir / "tiles")) {
    if (entry.is_regular_file() && entry.path().extension() == ".txt") tile_files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes the sets parse, and the first fault
  // appear, in the same order on each run.
  std::sort(tile_files.begin(), tile_files.end());
  for (const fs::path& f : tile_files) {
    const std::string set_name = f.stem().string();
    tilesets[set_name] = ParseTileset(ReadTextFile(f), f.string(), set_name);
  }

  // Tables.
  const std::string item_events_file = name("events/items.txt");
  const std::string item_events_text = read("events/items.txt");
  // Items refer to item events, and item events can refer to items. Reading just the event names
  // and numbers first breaks that circle; the events themselves are compiled at the end from the
  // same text.
  const Names item_event_names = ReadEventNames(item_events_text, item_events_file, true);
  std::vector<int> item_event_numbers;
  for (const WordLine& line : SplitSource(item_events_text, item_events_file)) {
    if (line.words[0].text == "event" && line.words.size() >= 2) {
      item_event_numbers.push_back(
          ParseInteger(line.words[1].text, item_events_file, line.number, "event", 0, 255));
    }
  }
  g->items =
      ParseItems(read("tables/items.txt"), name("tables/items.txt"), item_event_names, item_event_numbers);
  g->enemies = ParseEnemies(read("tables/enemies.txt"), name("tables/enemies.txt"), picture_names);
  g->magics = ParseMagics(read("tables/magics.txt"), name("tables/magics.txt"), g->effects);

  // Maps, then their events (which may send the player to any map).
  Names names = g->game.names;
  // The pool starts as a copy of the names in game.txt. If two sources give the same name within
  // one kind, merge throws.
  names.merge(g->items.names, name("tables/items.txt"));
  names.merge(g->enemies.names, name("tables/enemies.txt"));
  names.merge(g->magics.names, name("tables/magics.txt"));
  std::vector<std::string> event_texts(kMapCount);
  // Sized once before the loop, because the event contexts below keep pointers into the elements,
  // and growing the vector would invalidate them.
  g->maps.resize(kMapCount);
  for (int m = 0; m < kMapCount; ++m) {
    const std::string map_rel = "maps/map" + std::to_string(m) + ".txt";
    const std::string events_rel = "events/map" + std::to_string(m) + ".txt";
    CompiledMap& cm = g->maps[static_cast<std::size_t>(m)];
    cm.source = ParseMap(read(map_rel), name(map_rel), tilesets);
    // Other code finds a map by its index in g->maps, so the number stated inside the file has to
    // agree with its file name.
    if (cm.source.number != m)
      throw SourceError(
          name(map_rel), 0,
          "the file of map " + std::to_string(m) + " says map " + std::to_string(cm.source.number));
    names.define("map", cm.source.name, m, name(map_rel), 0);
    CheckSheets(*g, cm.source);
    // The text is kept for a second pass: an event of map 0 may send the player to map 4, whose
    // name and walkable cells must be known by then.
    event_texts[static_cast<std::size_t>(m)] = read(events_rel);
  }
  const MapSource& start_map = g->maps[0].source;
  if (!start_map.walkable(g->game.start_x, g->game.start_y)) {
    throw SourceError(name("game.txt"), 0,
                      "the start (" + std::to_string(g->game.start_x) + ", " +
                          std::to_string(g->game.start_y) + ") on map 0 cannot be walked on");
  }

  EventContext ctx;
  ctx.names = &names;
  ctx.face_count = g->game.face_count;
  ctx.pictures = picture_names;
  ctx.waves = g->waves;
  ctx.musics = g->musics;
  const CompiledGame* game = g.get();
  // The map number is tested before it is used as an index, so map 5 or -1 gives false instead of
  // a read outside the vector.
  ctx.walkable = [game](int map, int x, int y) {
    return map >= 0 && map < kMapCount && game->maps[static_cast<std::size_t>(map)].source.walkable(x, y);
  };
  for (int m = 0; m < kMapCount; ++m) {
    CompiledMap& cm = g->maps[static_cast<std::size_t>(m)];
    const std::string events_rel = "events/map" + std::to_string(m) + ".txt";
    EventContext map_ctx = ctx;
    map_ctx.item_events = false;
    map_ctx.actors = &cm.source.actor_names;
    map_ctx.map = m;
    const MapSource* src = &cm.source;
    // Tells whether an entry exists, with the kind given as a letter: i for items, e for enemies,
    // m for magics, a for this map's actors. An unknown letter or an index outside 0..255 counts
    // as not defined.
    map_ctx.defined = [game, src](int kind, int index) {
      if (index < 0 || index > 255) return false;
      const auto i = static_cast<std::size_t>(index);
      switch (kind) {
        case 'i':
          return game->items.defined[i];
        case 'e':
          return game->enemies.defined[i];
        case 'm':
          return game->magics.defined[i];
        case 'a':
          return index < tuvane::kActorCount && src->actor_defined[i];
      }
      return false;
    };
    cm.events = CompileEvents(event_texts[static_cast<std::size_t>(m)], name(events_rel), map_ctx);
    // Has to follow CompileEvents, which supplies the event names and defined flags that the map
    // source is resolved against.
    ResolveMapEvents(cm.source, cm.events.names, cm.events.defined);
  }
  EventContext item_ctx = ctx;
  // Item events belong to no map: actors and map keep the defaults of EventContext, and the check
  // below has no case for actors, so it answers false for them.
  item_ctx.item_events = true;
  item_ctx.defined = [game](int kind, int index) {
    if (index < 0 || index > 255) return false;
    const auto i = static_cast<std::size_t>(index);
    switch (kind) {
      case 'i':
        return game->items.defined[i];
      case 'e':
        return game->enemies.defined[i];
      case 'm':
        return game->magics.defined[i];
    }
    return false;
  };
  g->item_events = CompileEvents(item_events_text, item_events_file, item_ctx);

  // The new-game state.
  for (auto& c : g->characters) c = NewGameCharacter();
  g->characters[0].in_party = 1;
  g->characters[0].encounter_area = static_cast<std::uint8_t>(g->game.encounter_area);
  g->saved_x = static_cast<std::uint8_t>(g->game.start_x);
  g->saved_y = static_cast<std::uint8_t>(g->game.start_y);
  for (int m = 0; m < kMapCount; ++m) {
    for (int a = 1; a < tuvane::kActorCount; ++a) {
      g->presence[m][a] = g->maps[static_cast<std::size_t>(m)].source.presence[static_cast<std::size_t>(a)];
    }
  }
  return g;
}

// Does not touch the disk. Records whose addresses go to an image writer are copied first, because
// g is const and the writers are given plain pointers.
std::vector<std::pair<std::string, std::string>> GameDataFiles(const CompiledGame& g) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int m = 0; m < kMapCount; ++m) {
    const CompiledMap& cm = g.maps[static_cast<std::size_t>(m)];
    const std::string base = "map" + std::to_string(m);
    auto cells = cm.source.cells;
    auto passable = cm.source.passable;
    auto actors = cm.source.actors;
    files.emplace_back(base + ".dat", tuvane::write_map_image({&cells, &passable, &actors}));
    tuvane::TextWriter da2;
    // The sources name the sheets as the picture list does (UTF-8); the game reads CP932 names.
    for (const std::string& sheet : cm.source.sheets) da2.write_string(GameText(sheet, cm.source.file, 0));
    files.emplace_back(base + ".da2", da2.text());
    tuvane::TextWriter eve;
    tuvane::write_events(eve, cm.events.steps.data(), cm.events.steps.size());
    files.emplace_back(base + ".eve", eve.text());
  }
  tuvane::TextWriter item_eve;
  tuvane::write_events(item_eve, g.item_events.steps.data(), g.item_events.steps.size());
  files.emplace_back("item.eve", item_eve.text());
  tuvane::TextWriter enemy;
  tuvane::write_enemies(enemy, g.enemies.enemies.data(), g.enemies.enemies.size());
  files.emplace_back("enemy.dat", enemy.text());
  tuvane::TextWriter magic;
  tuvane::write_magics(magic, g.magics.magics.data(), g.magics.magics.size());
  files.emplace_back("magic.dat", magic.text());
  tuvane::TextWriter item;
  tuvane::write_items(item, g.items.items.data(), g.items.items.size());
  files.emplace_back("item.dat", item.text());

  auto flags = g.flags;
  auto characters = g.characters;
  std::uint8_t slot2 = g.party_slot2, slot3 = g.party_slot3, x = g.saved_x, y = g.saved_y;
  std::uint8_t presence[tuvane::kPresenceMaps][tuvane::kActorCount];
  // Copies the two-dimensional array as one run. sizeof counts bytes, which equals the number of
  // elements because an element is one byte wide.
  std::copy(&g.presence[0][0], &g.presence[0][0] + sizeof(presence), &presence[0][0]);
  // The two slots, x and y share one type, so swapping them here would compile and still write a
  // wrong file.
  files.emplace_back("mystate_master.sta",
                     tuvane::write_state_image({&flags, &characters, &slot2, &slot3, &x, &y, &presence}));
  return files;
}

}  // namespace content

namespace content {

namespace {

// Converts to UTF-8 before escaping, and the order matters: in CP932 the second byte of a two-byte
// character can equal the backslash, so escaping the raw bytes would tear such characters apart.
std::string Quote(const std::string& cp932) {
  std::string out = "\"";
  for (char c : Cp932ToUtf8(cp932)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// One character a tile number in the overview of a map.
char TileSymbol(std::int32_t tile) {
  // The tile number is the index: 10 gives a, 36 gives A and 61 gives Z. The limit below must
  // match the string's length.
  static const char* symbols = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (tile >= 0 && tile < 62) return symbols[tile];
  return '?';
}

std::string DescribeMap(const std::string& bytes) {
  auto cells = std::make_unique<std::array<tuvane::tmapcell, tuvane::kMapSize * tuvane::kMapSize>>();
  auto passable = std::make_unique<std::array<std::uint8_t, 256>>();
  auto actors = std::make_unique<std::array<tuvane::tactor, tuvane::kActorCount>>();
  *cells = {};
  *passable = {};
  *actors = {};
  tuvane::read_map_image(bytes, {cells.get(), passable.get(), actors.get()});
  std::ostringstream out;
  out << "map file, " << bytes.size() << " bytes";
  if (bytes.size() != tuvane::kMapFileSize) out << " (a map file has " << tuvane::kMapFileSize << ")";
  out << "\n";
  std::map<std::int32_t, int> tiles;
  for (const auto& c : *cells) ++tiles[c.tile];
  out << "tiles used (tile: cells):";
  for (const auto& [t, n] : tiles) out << " " << t << ":" << n;
  out << "\nwalkable tiles:";
  for (int t = 0; t < 256; ++t) {
    if ((*passable)[static_cast<std::size_t>(t)]) out << " " << t;
  }
  out << "\ntiles (x left to right, y top to bottom; 0-9 a-z A-Z = tile 0..61):\n";
  // Cells are stored column by column, so cell (3, 7) is at 3 * 100 + 7 = 307. With y as the outer
  // loop, one printed line is one row of the map. The 100 has to agree with kMapSize.
  for (int y = 0; y < tuvane::kMapSize; ++y) {
    for (int x = 0; x < tuvane::kMapSize; ++x)
      out << TileSymbol((*cells)[static_cast<std::size_t>(x * 100 + y)].tile);
    out << "\n";
  }
  out << "cell events:\n";
  for (int x = 0; x < tuvane::kMapSize; ++x) {
    for (int y = 0; y < tuvane::kMapSize; ++y) {
      const auto& c = (*cells)[static_cast<std::size_t>(x * 100 + y)];
      if (c.event) out << "  (" << x << ", " << y << ") event " << int(c.event) << "\n";
    }
  }
  out << "cells marked by actors:\n";
  for (int x = 0; x < tuvane::kMapSize; ++x) {
    for (int y = 0; y < tuvane::kMapSize; ++y) {
      const auto& c = (*cells)[static_cast<std::size_t>(x * 100 + y)];
      if (c.occupant) out << "  (" << x << ", " << y << ") actor " << int(c.occupant) << "\n";
    }
  }
  out << "actors:\n";
  for (int a = 0; a < tuvane::kActorCount; ++a) {
    const tuvane::tactor& t = (*actors)[static_cast<std::size_t>(a)];
    const tuvane::tactor zero{};
    // The whole record is compared with a blank one, so a single non-zero field is enough to list
    // an actor. The player is listed even when blank.
    if (a > 0 && std::memcmp(&t, &zero, sizeof t) == 0) continue;
    out << "  " << a << (a == 0 ? " (player)" : "") << ": x=" << t.x << " y=" << t.y << " row=" << t.sheet_row
        << " size=" << t.width << "x" << t.height << " step=" << t.step << " present=" << int(t.present)
        << " talk=" << int(t.talk_event) << " frames=" << t.first_frame << "-" << t.last_frame
        << " frame=" << t.frame << " delay=" << t.anim_delay << " tick=" << t.anim_tick
        << " hold=" << int(t.hold_last) << " trail=" << int(t.trail_on) << " screen=(" << t.screen_left
        << ", " << t.screen_top << ")-(" << t.screen_right << ", " << t.screen_bottom << ")\n";
  }
  return out.str();
}

// Step s of event e sits at e * per + s, and per differs between the two kinds of file. With the
// wrong kind, steps would be shown under the wrong events.
std::string DescribeEvents(const std::string& bytes, bool item_events) {
  const int per = item_events ? kItemEventSteps : kMapEventSteps;
  std::vector<tuvane::tevent> steps(static_cast<std::size_t>(kEventCount * per));
  tuvane::TextReader in(bytes);
  tuvane::read_events(in, steps.data(), steps.size());
  std::ostringstream out;
  out << (item_events ? "item events" : "map events") << " (" << kEventCount << " events of " << per
      << " steps)\n";
  for (int e = 0; e < kEventCount; ++e) {
    for (int s = 0; s < per; ++s) {
      const std::string d = DescribeStep(steps[static_cast<std::size_t>(e * per + s)], item_events);
      if (!d.empty()) out << "event " << e << " step " << s << ": " << d << "\n";
    }
  }
  return out.str();
}

std::string DescribeEnemies(const std::string& bytes) {
  std::vector<tuvane::tenemy> t(256);
  tuvane::TextReader in(bytes);
  tuvane::read_enemies(in, t.data(), t.size());
  std::ostringstream out;
  out << "enemy table (256 enemies)\n";
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto& e = t[i];
    // One filled field is enough to show a row. Skipped rows still count, so the printed numbers
    // are the real table positions.
    if (e.name.empty() && e.description.empty() && e.picture_file.empty() && !e.hp_base && !e.attack_base &&
        !e.spare && !e.special_kind)
      continue;
    // One unit of hp_base stands for 36 hit points, so 5 prints as 180. Widening to 64 bits first
    // keeps the product from overflowing for large bases.
    out << "enemy " << i << ": name=" << Quote(e.name) << " description=" << Quote(e.description)
        << " picture=" << Quote(e.picture_file) << " hp=" << e.hp_base << " (" << std::int64_t{e.hp_base} * 36
        << " hit points) attack=" << e.attack_base << " spare=" << e.spare << " special=" << e.special_kind
        << "\n";
  }
  return out.str();
}

std::string DescribeMagics(const std::string& bytes) {
  std::vector<tuvane::tmagic> t(256);
  tuvane::TextReader in(bytes);
  tuvane::read_magics(in, t.data(), t.size());
  std::ostringstream out;
  out << "special-attack table (256 special attacks)\n";
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto& m = t[i];
    if (m.name.empty() && m.description.empty() && !m.effect_top && !m.effect_width && !m.effect_height &&
        !m.kind && !m.level && !m.spare)
      continue;
    // A level costs 5 MP, so level 3 prints as 15, again computed in 64 bits.
    out << "magic " << i << ": name=" << Quote(m.name) << " description=" << Quote(m.description)
        << " effect=(top " << m.effect_top << ", " << m.effect_width << "x" << m.effect_height
        << ") kind=" << m.kind << " level=" << m.level << " (" << std::int64_t{m.level} * 5 << " MP) spare=" << m.spare
        << "\n";
  }
  return out.str();
}

std::string DescribeItems(const std::string& bytes) {
  std::vector<tuvane::titem> t(256);
  tuvane::TextReader in(bytes);
  tuvane::read_items(in, t.data(), t.size());
  static const char* kinds[] = {"use", "weapon", "armour", "other"};
  std::ostringstream out;
  out << "item table (256 items)\n";
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto& it = t[i];
    if (it.name.empty() && it.description.empty() && !it.count && !it.kind && !it.value) continue;
    // The meaning of value depends on kind: a power for weapons and armour (1 and 2), an event for
    // the rest. Kinds from 4 up have no word in the list and print as numbers.
    out << "item " << i << ": name=" << Quote(it.name) << " description=" << Quote(it.description)
        << " count=" << int(it.count) << " kind=" << (it.kind < 4 ? kinds[it.kind] : std::to_string(it.kind))
        << (it.kind == 1 || it.kind == 2 ? " power=" : " event=") << it.value << "\n";
  }
  return out.str();
}

std::string DescribeState(const std::string& bytes) {
  std::array<std::uint8_t, 256> flags{};
  std::array<tuvane::tcharacter, tuvane::kCharacterCount> characters{};
  std::uint8_t slot2 = 0, slot3 = 0, x = 0, y = 0;
  std::uint8_t presence[tuvane::kPresenceMaps][tuvane::kActorCount]{};
  tuvane::read_state_image(bytes, {&flags, &characters, &slot2, &slot3, &x, &y, &presence});
  std::ostringstream out;
  out << "state file, " << bytes.size() << " bytes";
  if (bytes.size() != tuvane::kStateFileSize) out << " (a state file has " << tuvane::kStateFileSize << ")";
  out << "\nflags set:";
  for (int f = 0; f < 256; ++f) {
    // A flag holding 1 prints as its number alone; with another value that value is added, so flag
    // 12 holding 3 prints as 12(=3).
    if (flags[static_cast<std::size_t>(f)])
      out << " " << f
          << (flags[static_cast<std::size_t>(f)] != 1
                  ? "(=" + std::to_string(flags[static_cast<std::size_t>(f)]) + ")"
                  : "");
  }
  out << "\nparty slots 2 and 3: " << int(slot2) << " " << int(slot3) << "\nplayer position: (" << int(x)
      << ", " << int(y) << ")\n";
  for (int c = 0; c < tuvane::kCharacterCount; ++c) {
    const tuvane::tcharacter& ch = characters[static_cast<std::size_t>(c)];
    out << "character " << c << ":";
    for (int s = 0; s <= 16; ++s) {  // stats 0..16 are the record's first 17 fields
      std::int32_t v = 0;
      // Reads the stat by position, so stat 16 lies at byte 64. This needs tcharacter to begin
      // with 17 consecutive 32-bit fields in the order StatName uses; inserting a field among them
      // would shift the labels.
      std::memcpy(&v, reinterpret_cast<const char*>(&ch) + 4 * s, sizeof v);
      out << " " << StatName(s) << "=" << v;
    }
    out << " max_hp=" << ch.max_hp << " max_mp=" << ch.max_mp;
    out << " map_no=" << ch.map_no << " level=" << ch.level << " weapon=" << ch.weapon
        << " armour=" << ch.armour << " in_party=" << int(ch.in_party)
        << " encounter_area=" << int(ch.encounter_area) << " knows_magic:";
    bool any = false;
    for (int m = 0; m < 256; ++m) {
      if (ch.knows_magic[m]) {
        out << " " << m;
        any = true;
      }
    }
    if (!any) out << " none";
    out << "\n";
  }
  for (int m = 0; m < tuvane::kPresenceMaps; ++m) {
    out << "actors shown on map " << m << ":";
    bool any = false;
    for (int a = 0; a < tuvane::kActorCount; ++a) {
      if (presence[m][a]) {
        out << " " << a;
        any = true;
      }
    }
    out << (any ? "\n" : " none\n");
  }
  return out.str();
}

// Reads exactly count strings and ignores whatever follows them. They are expected in CP932, which
// Quote converts for display.
std::string DescribeLines(const std::string& bytes, int count, const char* what) {
  tuvane::TextReader in(bytes);
  std::ostringstream out;
  out << what << "\n";
  for (int i = 0; i < count; ++i) out << "  line " << i + 1 << ": " << Quote(in.read_string()) << "\n";
  return out.str();
}

}  // namespace

std::string DescribeDataFile(const std::string& name, const std::string& bytes) {
  const std::string file = Lower(fs::path(name).filename().string());
  try {
    if (EndsWith(file, ".sta")) return DescribeState(bytes);
    if (EndsWith(file, ".eve")) return DescribeEvents(bytes, file == "item.eve");
    if (EndsWith(file, ".da2")) return DescribeLines(bytes, 3, "picture sheets: tiles, sprites, faces");
    // The exact names are tested before the size rule further down, so a table that happens to be
    // as long as a map file is still read as a table.
    if (file == "enemy.dat") return DescribeEnemies(bytes);
    if (file == "magic.dat") return DescribeMagics(bytes);
    if (file == "item.dat" || file == "youritem.dat") return DescribeItems(bytes);
    if (file == "midi.dat") return DescribeLines(bytes, 1, "music to resume");
    // rfind at position 0 tests for a leading "map". A .dat file with another name is taken as a
    // map if its size fits exactly.
    if (EndsWith(file, ".dat") && (file.rfind("map", 0) == 0 || bytes.size() == tuvane::kMapFileSize)) {
      return DescribeMap(bytes);
    }
  } catch (const tuvane::TextInputError& e) {
    throw std::runtime_error(std::string("input error: ") + e.what());
  }
  throw std::runtime_error(
      "not a data file of the game (map*.dat, *.da2, *.eve, enemy.dat, magic.dat, item.dat, "
      "youritem.dat, midi.dat, *.sta)");
}

}  // namespace content

int build_game_data(const std::string& content_dir, const std::string& out_dir) {
  try {
    // Compiling finishes before the output folder is touched, so a fault in the sources leaves
    // earlier output as it was.
    const auto game = content::CompileGame(content_dir);
    std::error_code ec;
    // create_directories returns false for a folder that already exists, so its result is ignored
    // and the directory test decides.
    std::filesystem::create_directories(out_dir, ec);
    if (!std::filesystem::is_directory(out_dir))
      throw content::SourceError(out_dir, 0, "cannot create folder");
    // The full list is built before the first file is written. If a write throws, the files
    // written before it stay.
    for (const auto& [name, bytes] : content::GameDataFiles(*game)) {
      content::WriteBinaryFile(std::filesystem::path(out_dir) / name,
                               content::Bytes(bytes.begin(), bytes.end()));
    }
    return 0;
  } catch (const content::SourceError& e) {
    // The text of a SourceError already names its file; the handler below puts the content folder
    // in front of other messages.
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << content_dir << ": " << e.what() << "\n";
    return 1;
  }
}

int dump_data_file(const std::string& path) {
  try {
    const content::Bytes bytes = content::ReadBinaryFile(path);
    std::cout << path << ": " << content::DescribeDataFile(path, std::string(bytes.begin(), bytes.end()));
    return 0;
  } catch (const content::SourceError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << path << ": " << e.what() << "\n";
    return 1;
  }
}
