/*
 * Builds the game's settings and its item, enemy and magic tables from their text sources. The
 * three tables share one path: ReadRecords groups the lines into records and refuses unknown or
 * repeated fields, then each parser pulls typed values out through the field helpers and stores
 * them in the slot of the record's number, marking it defined. What a table refers to (item
 * events, pictures, effect strips) is passed in and so has to be read first. The first fault ends
 * the parse with a SourceError.
 */
#include "tools/table_source.h"

#include <algorithm>
#include <functional>
#include <map>

namespace content {

namespace {

// The value of a field line: the words after the key, joined by blanks.
std::string ValueOf(const WordLine& line) {
  // SplitSource may have split a word at '='; a word with key a and text b is put back as a=b. A
  // line with nothing after its key gives an empty value, which still counts as a given field.
  std::string v;
  for (std::size_t i = 1; i < line.words.size(); ++i) {
    if (i > 1) v += ' ';
    const Word& w = line.words[i];
    v += w.key.empty() ? w.text : w.key + "=" + w.text;
  }
  return v;
}

// One head line with the fields under it. Each value keeps its own line, so that a fault found
// later, when the value is converted, points at the field and not at the head.
struct Record {
  int number = -1;
  int line = 0;
  std::map<std::string, std::pair<std::string, int>> fields;  // key -> value, line
};

// Splits a table source into its records of `head` lines; keys outside `keys` are errors.
std::vector<Record> ReadRecords(const std::string& text, const std::string& file, const std::string& head,
                                const std::vector<std::string>& keys, Names& names, const std::string& kind) {
  std::vector<Record> records;
  std::set<int> seen;
  for (const WordLine& line : SplitSource(text, file)) {
    const std::string& key = line.words[0].text;
    if (key == head) {
      if (line.words.size() < 2 || line.words.size() > 3) {
        throw SourceError(file, line.number, "write: " + head + " NUMBER [NAME]");
      }
      Record r;
      // The range 0..255 is settled here because the parsers use the number as an array index
      // without another check.
      r.number = ParseInteger(line.words[1].text, file, line.number, head + " number", 0, 255);
      r.line = line.number;
      if (!seen.insert(r.number).second) {
        throw SourceError(file, line.number, head + " " + std::to_string(r.number) + " is written twice");
      }
      if (line.words.size() == 3) names.define(kind, line.words[2].text, r.number, file, line.number);
      records.push_back(std::move(r));
      continue;
    }
    // Fields belong to the latest head line, so there must be one before the first field.
    if (records.empty()) throw SourceError(file, line.number, "a field before the first '" + head + "' line");
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      throw SourceError(file, line.number, "unknown field '" + key + "' of " + head);
    }
    Record& r = records.back();
    // Tested before the assignment below, which would silently replace the earlier value.
    if (r.fields.count(key)) throw SourceError(file, line.number, "field '" + key + "' is given twice");
    r.fields[key] = {ValueOf(line), line.number};
  }
  return records;
}

// The pointer leads into the record's own map, so it holds as long as the record does; null means
// the field was not written.
const std::pair<std::string, int>* FieldOf(const Record& r, const std::string& key) {
  const auto it = r.fields.find(key);
  return it == r.fields.end() ? nullptr : &it->second;
}

const std::pair<std::string, int>& Required(const Record& r, const std::string& key, const std::string& file,
                                            const std::string& head) {
  const auto* f = FieldOf(r, key);
  // A missing field has no line of its own, so the message points at the record's head line.
  if (!f) throw SourceError(file, r.line, head + " " + std::to_string(r.number) + " needs its " + key);
  return *f;
}

// The limits apply to a written value; the fallback for a missing optional field is returned
// unchecked.
int IntField(const Record& r, const std::string& key, const std::string& file, const std::string& head,
             int low, int high, bool required, int fallback = 0) {
  const auto* f = required ? &Required(r, key, file, head) : FieldOf(r, key);
  if (!f) return fallback;
  return ParseInteger(f->first, file, f->second, key, low, high);
}

std::string TextField(const Record& r, const std::string& key, const std::string& file,
                      const std::string& head, bool required) {
  const auto* f = required ? &Required(r, key, file, head) : FieldOf(r, key);
  if (!f) return "";
  // The text is one line of the table's file: a CR or LF would move every later field, a Ctrl-Z
  // would end the file for the game's reader.
  if (f->first.find_first_of("\r\n\x1A") != std::string::npos) {
    throw SourceError(
        file, f->second,
        "the " + key + " of " + head + " " + std::to_string(r.number) + " holds a line break or Ctrl-Z");
  }
  return GameText(f->first, file, f->second);
}

}  // namespace

GameFile ParseGameFile(const std::string& text, const std::string& file) {
  GameFile g;
  // A separate flag is needed because 0 0 is a valid start and the coordinates alone can't show
  // that the line was there.
  bool start = false;
  for (const WordLine& line : SplitSource(text, file)) {
    const std::string& head = line.words[0].text;
    const auto& w = line.words;
    if (head == "start") {
      if (w.size() != 3) throw SourceError(file, line.number, "write: start X Y");
      g.start_x = ParseInteger(w[1].text, file, line.number, "x", 0, 98);
      g.start_y = ParseInteger(w[2].text, file, line.number, "y", 0, 98);
      start = true;
    } else if (head == "encounter_area") {
      if (w.size() != 2) throw SourceError(file, line.number, "write: encounter_area N");
      g.encounter_area = ParseInteger(w[1].text, file, line.number, "encounter area", 0, 25);
    } else if (head == "character" || head == "face" || head == "flag") {
      // Character and face lines have exactly three words. A flag line may go on after its name;
      // those further words are not read.
      if (w.size() < 3 || (head != "flag" && w.size() != 3)) {
        throw SourceError(file, line.number, "write: " + head + " NUMBER NAME");
      }
      // Characters count from 0 to 10, faces and flags from 1 to 255.
      const int low = head == "character" ? 0 : 1;
      const int high = head == "character" ? 10 : 255;
      const int n = ParseInteger(w[1].text, file, line.number, head, low, high);
      // An empty name is taken to mean that the number is still free.
      if (!g.names.name_of(head, n).empty()) {
        throw SourceError(file, line.number, head + " " + std::to_string(n) + " is named twice");
      }
      g.names.define(head, w[2].text, n, file, line.number);
      // This is the highest face number, not the number of face lines: faces 1, 2 and 5 give 5.
      if (head == "face") g.face_count = std::max(g.face_count, n);
    } else {
      throw SourceError(file, line.number, "unknown line '" + head + "'");
    }
  }
  if (!start) throw SourceError(file, 0, "no start line");
  return g;
}

// Each item has one value field with two meanings: the power for weapons and armour, the number of
// the event it starts for the other kinds. The kind is therefore read before either, and the field
// that doesn't fit it is refused. item_events lists the events that exist, so an item can't refer
// to one outside it.
ItemTable ParseItems(const std::string& text, const std::string& file, const Names& item_event_names,
                     const std::vector<int>& item_events) {
  ItemTable t;
  const auto records = ReadRecords(
      text, file, "item", {"name", "description", "kind", "count", "power", "event"}, t.names, "item");
  for (const Record& r : records) {
    tuvane::titem& it = t.items[static_cast<std::size_t>(r.number)];
    it.name = TextField(r, "name", file, "item", true);
    it.description = TextField(r, "description", file, "item", false);
    const auto& kind = Required(r, "kind", file, "item");
    // The position in this list is the number stored: use 0, weapon 1, armour 2, other 3. The
    // equipment test below relies on 1 and 2, so a new kind belongs at the end.
    static const std::vector<std::string> kinds = {"use", "weapon", "armour", "other"};
    const auto k = std::find(kinds.begin(), kinds.end(), kind.first);
    if (k == kinds.end())
      throw SourceError(file, kind.second, "an item's kind is use, weapon, armour or other");
    it.kind = static_cast<std::uint8_t>(k - kinds.begin());
    // Optional, 0 when missing; the limit of 255 makes the cast to a byte lossless.
    it.count = static_cast<std::uint8_t>(IntField(r, "count", file, "item", 0, 255, false));
    const bool equipment = it.kind == 1 || it.kind == 2;
    if (equipment) {
      if (FieldOf(r, "event"))
        throw SourceError(file, FieldOf(r, "event")->second, "weapons and armour start no event");
      it.value = IntField(r, "power", file, "item", 0, 25, true);
    } else {
      if (FieldOf(r, "power"))
        throw SourceError(file, FieldOf(r, "power")->second, "only weapons and armour have power");
      // Needed for kind other as well as for use.
      const auto& ev = Required(r, "event", file, "item");
      it.value = item_event_names.resolve("event", ev.first, file, ev.second, "item event", 0, 255);
      if (std::find(item_events.begin(), item_events.end(), it.value) == item_events.end()) {
        throw SourceError(file, ev.second, "item event " + std::to_string(it.value) + " is not written");
      }
    }
    t.defined[static_cast<std::size_t>(r.number)] = true;
  }
  return t;
}

EnemyTable ParseEnemies(const std::string& text, const std::string& file,
                        const std::set<std::string>& pictures) {
  EnemyTable t;
  const auto records = ReadRecords(
      text, file, "enemy", {"name", "description", "picture", "hp", "attack", "special"}, t.names, "enemy");
  for (const Record& r : records) {
    tuvane::tenemy& e = t.enemies[static_cast<std::size_t>(r.number)];
    e.name = TextField(r, "name", file, "enemy", true);
    e.description = TextField(r, "description", file, "enemy", false);
    const auto& picture = Required(r, "picture", file, "enemy");
    // The whole value has to match a listed name exactly, upper and lower case included.
    if (!pictures.count(picture.first)) {
      throw SourceError(file, picture.second, "no picture '" + picture.first + "' in the picture list");
    }
    e.picture_file = GameText(picture.first, file, picture.second);
    e.hp_base = IntField(r, "hp", file, "enemy", 1, 10000, true);
    e.attack_base = IntField(r, "attack", file, "enemy", 0, 10000, true);
    const auto& special = Required(r, "special", file, "enemy");
    // 60 stands for no special. Written numbers stop at 59, so the word none is the one way to get
    // it.
    e.special_kind =
        special.first == "none" ? 60 : ParseInteger(special.first, file, special.second, "special", 0, 59);
    t.defined[static_cast<std::size_t>(r.number)] = true;
  }
  return t;
}

// A magic names a strip of the effect sheet, and the strip's place and size are copied into its
// entry. The layout must therefore be final before this runs: a strip moved later would leave the
// copies behind. Several magics may name the same strip.
MagicTable ParseMagics(const std::string& text, const std::string& file, const SheetLayout& effects) {
  MagicTable t;
  const auto records =
      ReadRecords(text, file, "magic", {"name", "description", "effect", "kind", "level"}, t.names, "magic");
  for (const Record& r : records) {
    tuvane::tmagic& m = t.magics[static_cast<std::size_t>(r.number)];
    m.name = TextField(r, "name", file, "magic", true);
    m.description = TextField(r, "description", file, "magic", false);
    const auto& effect = Required(r, "effect", file, "magic");
    const StripLayout* strip = effects.find(effect.first);
    if (!strip)
      throw SourceError(file, effect.second, "no strip '" + effect.first + "' in the effect sheet's layout");
    m.effect_top = strip->top;
    m.effect_width = strip->width;
    m.effect_height = strip->height;
    // The strip's name is kept beside the table under the same number, as the fields filled above
    // hold just its geometry.
    t.strips[static_cast<std::size_t>(r.number)] = strip->name;
    m.kind = IntField(r, "kind", file, "magic", 0, 20, true);
    m.level = IntField(r, "level", file, "magic", 1, 50, true);
    t.defined[static_cast<std::size_t>(r.number)] = true;
  }
  return t;
}

}  // namespace content
