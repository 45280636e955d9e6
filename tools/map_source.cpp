/*
 * Turns the text of tile sets and maps into checked records, stopping with a SourceError at the
 * first line that breaks a rule. ParseTileset runs first, because ParseMap looks its result up by
 * name and keeps a pointer to it. ParseMap walks the raw lines once, each kind of line writing
 * into one MapSource, and leaves the checks that need the finished drawing for the end. Event
 * words are just collected in event_uses on the way. ResolveMapEvents turns them into numbers
 * afterwards, when the map's events are known, and writes those into the cells and actors.
 */
#include "tools/map_source.h"

#include <algorithm>

namespace content {

namespace {

using tuvane::kMapSize;

// Keeps empty lines, so that index + 1 is the line number used in error messages, and leaves '#'
// in place, since grid rows are taken from here without comment handling. "a\n\nb" gives "a", ""
// and "b"; "a\n" gives just "a". Empty text gives no lines. A carriage return before the line
// break is dropped.
std::vector<std::string> RawLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (end == text.size()) {
      if (!line.empty()) lines.push_back(line);  // no line after the last line break
      break;
    }
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The words of one raw line, numbered as the line of its file.
WordLine WordsOf(const std::string& raw, const std::string& file, int number) {
  // The splitter sees one line alone, so the real number is put in afterwards. Blank and comment
  // lines come back without words, and ParseMap skips them.
  auto lines = SplitSource(raw, file);
  if (lines.empty()) return WordLine{number, {}, ""};
  WordLine w = lines[0];
  w.number = number;
  return w;
}

int Coordinate(const std::string& word, const std::string& file, int line, const std::string& what,
               int high) {
  return ParseInteger(word, file, line, what, 0, high);
}

}  // namespace

// The lines may come in any order, and a later sheet line replaces an earlier one. A sheet line
// with more or fewer than two words ends in the 'unknown line' error. Tiles left out keep passable
// 0 and defined false, which ParseMap uses to refuse them as keys.
Tileset ParseTileset(const std::string& text, const std::string& file, const std::string& name) {
  Tileset t;
  t.name = name;
  t.file = file;
  for (const WordLine& line : SplitSource(text, file)) {
    const std::string& head = line.words[0].text;
    if (head == "sheet" && line.words.size() == 2) {
      t.sheet = line.words[1].text;
    } else if (head == "tile") {
      if (line.words.size() != 4) throw SourceError(file, line.number, "write: tile NUMBER NAME walk|block");
      const int number = ParseInteger(line.words[1].text, file, line.number, "tile number", 0, 255);
      if (t.defined[static_cast<std::size_t>(number)]) {
        throw SourceError(file, line.number, "tile " + std::to_string(number) + " is named twice");
      }
      const std::string& how = line.words[3].text;
      if (how != "walk" && how != "block")
        throw SourceError(file, line.number, "a tile is 'walk' or 'block'");
      t.names.define("tile", line.words[2].text, number, file, line.number);
      t.labels[number] = line.words[2].text;
      t.defined[static_cast<std::size_t>(number)] = true;
      t.passable[static_cast<std::size_t>(number)] = how == "walk" ? 1 : 0;
      // Holds the highest number plus one, not how many tiles are named: tiles 0 and 4 alone give
      // 5.
      t.count = std::max(t.count, number + 1);
    } else {
      throw SourceError(file, line.number, "unknown line '" + head + "' (sheet, tile)");
    }
  }
  if (t.sheet.empty()) throw SourceError(file, 0, "the tile set names no sheet");
  return t;
}

// Column and row 99 count as not walkable whatever their tile, matching the limit of 98 for the
// player and actors in ParseMap. An actor's cell stays blocked even when the actor is written with
// present=0, because ParseMap marks the occupant either way.
bool MapSource::walkable(int x, int y) const {
  if (x < 0 || y < 0 || x > 98 || y > 98) return false;
  const tuvane::tmapcell& c = cell(x, y);
  if (c.tile < 0 || c.tile > 255 || !passable[static_cast<std::size_t>(c.tile)]) return false;
  return c.occupant == 0;
}

// The returned record points into `tilesets`, so the caller has to keep that map alive as long as
// the MapSource is used. Cells lie column by column: (x, y) is at x * 100 + y, so (24, 46) is cell
// 2446. Any code that indexes `cells` has to use this order, as cell() does.
MapSource ParseMap(const std::string& text, const std::string& file,
                   const std::map<std::string, Tileset>& tilesets) {
  MapSource m;
  m.file = file;
  std::map<char, int> keys;
  // Records which cells were drawn, whatever tile they got, so that the end of the parse can
  // refuse a map with gaps.
  std::vector<bool> painted(static_cast<std::size_t>(kMapSize * kMapSize), false);
  bool player_set = false;
  auto need_tileset = [&](int line) {
    if (!m.tileset) throw SourceError(file, line, "the map's tileset line must come first");
  };
  auto paint = [&](int x, int y, int tile) {
    const std::size_t i = static_cast<std::size_t>(x * kMapSize + y);
    m.cells[i].tile = tile;
    painted[i] = true;
  };
  auto key_tile = [&](char c, int line) {
    const auto it = keys.find(c);
    if (it == keys.end()) throw SourceError(file, line, std::string("no key for '") + c + "'");
    return it->second;
  };

  const std::vector<std::string> raw = RawLines(text);
  for (std::size_t li = 0; li < raw.size(); ++li) {
    const int number = static_cast<int>(li) + 1;
    const WordLine line = WordsOf(raw[li], file, number);
    if (line.words.empty()) continue;
    const std::string& head = line.words[0].text;
    const auto& w = line.words;
    auto need = [&](std::size_t count, const char* form) {
      if (w.size() != count) throw SourceError(file, number, std::string("write: ") + form);
    };
    if (head == "map") {
      if (w.size() != 3) throw SourceError(file, number, "write: map NUMBER NAME");
      m.number = ParseInteger(w[1].text, file, number, "map number", 0, 4);
      if (!IsName(w[2].text)) throw SourceError(file, number, "'" + w[2].text + "' is no name");
      m.name = w[2].text;
    } else if (head == "tileset") {
      need(2, "tileset NAME");
      const auto it = tilesets.find(w[1].text);
      if (it == tilesets.end()) throw SourceError(file, number, "unknown tile set '" + w[1].text + "'");
      m.tileset = &it->second;
      m.sheets[0] = it->second.sheet;
      m.passable = it->second.passable;
    } else if (head == "sprites") {
      need(2, "sprites FILE.bmp");
      m.sheets[1] = w[1].text;
    } else if (head == "faces") {
      need(2, "faces FILE.bmp");
      m.sheets[2] = w[1].text;
    } else if (head == "player") {
      need(3, "player X Y");
      tuvane::tactor& p = m.actors[0];
      p.x = Coordinate(w[1].text, file, number, "x", 98);
      p.y = Coordinate(w[2].text, file, number, "y", 98);
      player_set = true;
    } else if (head == "key") {
      need(3, "key CHARACTER TILE");
      // Tile names can be looked up once the tileset line has been read. base, fill and grid need
      // no such test, as key_tile fails for them while no key has been defined.
      need_tileset(number);
      if (w[1].text.size() != 1 || w[1].quoted) throw SourceError(file, number, "a key is one character");
      const char c = w[1].text[0];
      if (keys.count(c)) throw SourceError(file, number, std::string("key '") + c + "' is given twice");
      const int tile = m.tileset->names.resolve("tile", w[2].text, file, number, "tile", 0, 255);
      // resolve also accepts a plain number, and 0..255 may include tiles that the set does not
      // name, so the lookup alone is not enough.
      if (!m.tileset->defined[static_cast<std::size_t>(tile)]) {
        throw SourceError(file, number, "tile " + std::to_string(tile) + " is not in the tile set");
      }
      keys[c] = tile;
    } else if (head == "base") {
      need(2, "base KEY");
      const int tile = key_tile(w[1].text.empty() ? ' ' : w[1].text[0], number);
      for (int x = 0; x < kMapSize; ++x)
        for (int y = 0; y < kMapSize; ++y) paint(x, y, tile);
    } else if (head == "fill") {
      need(6, "fill X Y W H KEY");
      const int x0 = Coordinate(w[1].text, file, number, "x", 99);
      const int y0 = Coordinate(w[2].text, file, number, "y", 99);
      const int cw = ParseInteger(w[3].text, file, number, "width", 1, kMapSize - x0);
      const int ch = ParseInteger(w[4].text, file, number, "height", 1, kMapSize - y0);
      if (w[5].text.size() != 1) throw SourceError(file, number, "a key is one character");
      const int tile = key_tile(w[5].text[0], number);
      for (int x = x0; x < x0 + cw; ++x)
        for (int y = y0; y < y0 + ch; ++y) paint(x, y, tile);
    } else if (head == "grid") {
      need(3, "grid X Y");
      const int x0 = Coordinate(w[1].text, file, number, "x", 99);
      const int y0 = Coordinate(w[2].text, file, number, "y", 99);
      int y = y0;
      bool closed = false;
      // Advances the outer loop's own index, so the rows are consumed here and parsing goes on
      // with the line after 'end'. Rows skip the word splitter: each character is looked up as a
      // key, a '#' or a blank inside a row included, and fails when no key stands for it.
      for (++li; li < raw.size(); ++li) {
        const int row_number = static_cast<int>(li) + 1;
        const std::string row = Trim(raw[li]);
        // Tested before the size checks, so a grid whose last row is row 99 can still be closed.
        if (row == "end") {
          closed = true;
          break;
        }
        if (row.empty()) throw SourceError(file, row_number, "an empty row in a grid");
        if (y >= kMapSize) throw SourceError(file, row_number, "the grid runs past row 99");
        if (x0 + static_cast<int>(row.size()) > kMapSize) {
          throw SourceError(file, row_number, "the row runs past column 99");
        }
        for (std::size_t i = 0; i < row.size(); ++i)
          paint(x0 + static_cast<int>(i), y, key_tile(row[i], row_number));
        ++y;
      }
      if (!closed) throw SourceError(file, number, "the grid has no 'end' line");
    } else if (head == "event") {
      if (w.size() != 4 && w.size() != 6) throw SourceError(file, number, "write: event NAME X Y [W H]");
      const int x0 = Coordinate(w[2].text, file, number, "x", 99);
      const int y0 = Coordinate(w[3].text, file, number, "y", 99);
      int cw = 1, ch = 1;
      if (w.size() == 6) {
        cw = ParseInteger(w[4].text, file, number, "width", 1, kMapSize - x0);
        ch = ParseInteger(w[5].text, file, number, "height", 1, kMapSize - y0);
      }
      for (int x = x0; x < x0 + cw; ++x) {
        for (int y = y0; y < y0 + ch; ++y) {
          const int index = x * kMapSize + y;
          // Each cell can start one event. Talk entries have cell -1 and so cannot match an index
          // here. An event area of 2 x 1 at (10, 20) adds two entries, cells 1020 and 1120, with
          // the same word and line.
          for (const auto& use : m.event_uses) {
            if (use.cell == index) {
              throw SourceError(file, number,
                                "cell (" + std::to_string(x) + ", " + std::to_string(y) +
                                    ") already has event " + use.word + " (line " + std::to_string(use.line) +
                                    ")");
            }
          }
          m.event_uses.push_back({w[1].text, number, index, -1});
        }
      }
    } else if (head == "actor") {
      if (w.size() < 3) throw SourceError(file, number, "write: actor NUMBER NAME x=X y=Y row=R ...");
      const int a = ParseInteger(w[1].text, file, number, "actor", 1, 30);
      if (m.actor_defined[static_cast<std::size_t>(a)]) {
        throw SourceError(file, number, "actor " + std::to_string(a) + " is written twice");
      }
      m.actor_names.define("actor", w[2].text, a, file, number);
      const Arguments args = CollectArguments(
          line, 3, {}, {"x", "y", "row", "step", "talk", "present", "frames", "frame", "delay", "hold"},
          file);
      for (const char* required : {"x", "y", "row"}) {
        if (!args.has(required))
          throw SourceError(file, number, std::string("the actor needs its ") + required + "=");
      }
      tuvane::tactor& act = m.actors[static_cast<std::size_t>(a)];
      act.x = Coordinate(args.get("x")->text, file, number, "x", 98);
      act.y = Coordinate(args.get("y")->text, file, number, "y", 98);
      act.sheet_row = ParseInteger(args.get("row")->text, file, number, "sheet row", 0, 255);
      act.width = 32;
      act.height = 32;
      act.step = args.has("step") ? ParseInteger(args.get("step")->text, file, number, "step", 0, 98) : 1;
      act.anim_delay =
          args.has("delay") ? ParseInteger(args.get("delay")->text, file, number, "delay", 0, 1000) : 2;
      act.first_frame = 0;
      act.last_frame = 1;
      // "2-5" is cut at its first '-' into 2 and 5. The last frame's lower limit is the first
      // frame, so a cycle cannot run backwards: 5-2 is refused.
      if (args.has("frames")) {
        const std::string f = args.get("frames")->text;
        const auto dash = f.find('-');
        if (dash == std::string::npos) throw SourceError(file, number, "write frames=FIRST-LAST");
        act.first_frame = ParseInteger(f.substr(0, dash), file, number, "first frame", 0, 7);
        act.last_frame = ParseInteger(f.substr(dash + 1), file, number, "last frame", act.first_frame, 7);
      }
      act.frame = args.has("frame") ? ParseInteger(args.get("frame")->text, file, number, "frame", 0, 7)
                                    : act.first_frame;
      act.hold_last =
          args.has("hold")
              ? static_cast<std::uint8_t>(ParseInteger(args.get("hold")->text, file, number, "hold", 0, 1))
              : 0;
      act.present = args.has("present") ? static_cast<std::uint8_t>(ParseInteger(
                                              args.get("present")->text, file, number, "present", 0, 1))
                                        : 1;
      m.presence[static_cast<std::size_t>(a)] = act.present;
      m.actor_defined[static_cast<std::size_t>(a)] = true;
      m.actor_line[static_cast<std::size_t>(a)] = number;
      if (args.has("talk")) m.event_uses.push_back({args.get("talk")->text, number, -1, a});
      // The mark is set while the actor's line is read, so a second actor on the cell is reported
      // at its own line. The player's cell is not marked here.
      tuvane::tmapcell& c = m.cells[static_cast<std::size_t>(act.x * kMapSize + act.y)];
      if (c.occupant != 0) {
        throw SourceError(
            file, number,
            "actor " + std::to_string(a) + " stands on the cell of actor " + std::to_string(c.occupant));
      }
      c.occupant = static_cast<std::uint8_t>(a);
    } else {
      throw SourceError(file, number, "unknown line '" + head + "'");
    }
  }
  if (m.number < 0) throw SourceError(file, 0, "the map has no 'map NUMBER NAME' line");
  if (!m.tileset) throw SourceError(file, 0, "the map has no tileset line");
  if (m.sheets[1].empty() || m.sheets[2].empty())
    throw SourceError(file, 0, "the map needs its sprites and faces lines");
  if (!player_set) throw SourceError(file, 0, "the map has no player line");
  if (std::find(painted.begin(), painted.end(), false) != painted.end()) {
    throw SourceError(file, 0, "some cells have no tile (start with a base line)");
  }
  // Done after the last line because drawing lines may follow an actor line and change the tile
  // under it. actor_line keeps the place to report. Index 0, the player, is not part of this loop.
  for (int a = 1; a < tuvane::kActorCount; ++a) {
    const tuvane::tactor& act = m.actors[static_cast<std::size_t>(a)];
    if (m.actor_defined[static_cast<std::size_t>(a)] &&
        !m.passable[static_cast<std::size_t>(m.cell(act.x, act.y).tile)]) {
      throw SourceError(file, m.actor_line[static_cast<std::size_t>(a)],
                        "actor " + std::to_string(a) + " stands at (" + std::to_string(act.x) + ", " +
                            std::to_string(act.y) + ") on a tile that cannot be walked on");
    }
  }
  // An actor that was itself named player makes this throw, because the name would then be given
  // twice.
  m.actor_names.define("actor", "player", 0, file, 0);

  // The player's record as the map loader leaves it.
  tuvane::tactor& p = m.actors[0];
  p.screen_left = 320;
  p.screen_top = 224;
  p.screen_right = 352;
  p.screen_bottom = 256;
  p.sheet_row = 0;
  p.width = 32;
  p.height = 32;
  p.first_frame = 0;
  p.last_frame = 1;
  p.frame = 1;
  p.anim_delay = 2;
  p.step = 1;
  p.present = 1;
  p.trail_on = 0;
  return m;
}

// Has to run after ParseMap and changes the map in place. A word can also be a plain number, so
// the result is looked up in `defined` too: a number in 1..255 that the map's events lack is
// refused. The upper limit of 255 fits the one-byte fields, and each use made by ParseMap fills
// either a cell or an actor's talk event.
void ResolveMapEvents(MapSource& map, const Names& event_names, const std::vector<int>& defined) {
  for (const auto& use : map.event_uses) {
    const int e = event_names.resolve("event", use.word, map.file, use.line, "event", 1, 255);
    if (std::find(defined.begin(), defined.end(), e) == defined.end()) {
      throw SourceError(map.file, use.line,
                        "event " + std::to_string(e) + " is not written in the map's events");
    }
    if (use.cell >= 0) map.cells[static_cast<std::size_t>(use.cell)].event = static_cast<std::uint8_t>(e);
    if (use.actor >= 0)
      map.actors[static_cast<std::size_t>(use.actor)].talk_event = static_cast<std::uint8_t>(e);
  }
}

}  // namespace content
