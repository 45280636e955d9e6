/*
 * Compiles readable event text into a flat table of tevent steps and turns single steps back into
 * text; both directions work from one command table, so a command's code, name, value fields and
 * text use are stated once. CompileEvents reads the source twice: ReadEventNames first checks the
 * event headers and collects their names, then the main loop fills in one step a line. References
 * to events are queued and checked after the last line, which lets an event refer to a later one.
 * A fault is thrown as SourceError, so no partly filled table reaches the caller.
 */
#include "tools/event_source.h"

#include <algorithm>
#include <map>

#include "tools/cp932.h"

namespace content {

namespace {

using tuvane::tevent;

// A cell is one full-width character, two bytes of CP932. The page is 5 lines of 18, so 90; the
// two constants and the wording of the error in MessageText have to change together.
constexpr int kCellsPerLine = 18;
constexpr int kCellsPerPage = 90;

// The position in the list is the stat number stored in a step, so entries may not be moved. The
// two empty names at 17 and 18 hold the gap that puts max_hp at 19 and max_mp at 20.
const std::vector<std::string>& StatNames() {
  static const std::vector<std::string> names = {
      "spare_stat",    "hp",   "mp",      "exp",    "gold",  "attack",   "intelligence", "defence",
      "magic_defence", "luck", "courage", "faith",  "love",  "morality", "stress",       "soul",
      "justice",       "",     "",        "max_hp", "max_mp"};
  return names;
}

// The same list turned round, for looking a stat up by name. The empty entries are left out, so
// the gap numbers 17 and 18 get no name here.
const Names& StatTable() {
  static const Names table = [] {
    Names n;
    const auto& names = StatNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!names[i].empty()) n.define("stat", names[i], static_cast<int>(i), "stats", 0);
    }
    return n;
  }();
  return table;
}

// One row a command: code, name, use of the text, values, map_only. The order of a row's values is
// the order in which values without a key are handed out, while the letter decides the field they
// are stored in. The two may differ: random_battle has its transition in 'b', the same field
// fixed_battle uses.
std::vector<CommandInfo> MakeCommands() {
  using P = ParamType;
  // The four walking commands differ in code and name alone. When the cells are not written the
  // actor walks 1 cell, the fallback.
  const auto mover = [](int code, const char* name) {
    return CommandInfo{
        code,
        name,
        TextUse::kNone,
        {{"actor", 'a', P::kMover, true, 0, false}, {"cells", 'b', P::kCells, false, 1, false}},
        false};
  };
  return {
      {0, "show_text", TextUse::kMessage, {{"face", 'a', P::kFace, false, 0, false}}, false},
      {1, "set_flag", TextUse::kNone, {{"flag", 'a', P::kFlag, true, 0, false}}, false},
      {2, "clear_flag", TextUse::kNone, {{"flag", 'a', P::kFlag, true, 0, false}}, false},
      {3, "give_item", TextUse::kNone, {{"item", 'a', P::kItem, true, 0, false}}, false},
      {4, "take_item", TextUse::kNone, {{"item", 'a', P::kItem, true, 0, false}}, false},
      {5, "show_picture", TextUse::kPicture, {}, false},
      {6, "redraw_view", TextUse::kNone, {}, false},
      {7, "end_event", TextUse::kNone, {}, false},
      {8, "show_actor", TextUse::kNone, {{"actor", 'a', P::kActor, true, 0, false}}, false},
      {9, "hide_actor", TextUse::kNone, {{"actor", 'a', P::kActor, true, 0, false}}, false},
      mover(10, "move_actor_up"),
      mover(11, "move_actor_right"),
      mover(12, "move_actor_down"),
      mover(13, "move_actor_left"),
      {14,
       "add_stat",
       TextUse::kNone,
       {{"stat", 'a', P::kStat, true, 0, false},
        {"amount", 'b', P::kAmount, true, 0, false},
        {"character", 'c', P::kCharacter, false, 0, true}},
       false},
      {15,
       "subtract_stat",
       TextUse::kNone,
       {{"stat", 'a', P::kStat, true, 0, false},
        {"amount", 'b', P::kAmount, true, 0, false},
        {"character", 'c', P::kCharacter, false, 0, true}},
       false},
      {16,
       "warp_player",
       TextUse::kNone,
       {{"x", 'a', P::kX, true, 0, false}, {"y", 'b', P::kY, true, 0, false}},
       false},
      {17,
       "change_map",
       TextUse::kNone,
       {{"map", 'a', P::kMap, true, 0, false},
        {"x", 'b', P::kX, true, 0, false},
        {"y", 'c', P::kY, true, 0, false}},
       false},
      {18, "join_party", TextUse::kNone, {{"character", 'a', P::kMember, true, 0, false}}, false},
      {19, "leave_party", TextUse::kNone, {{"character", 'a', P::kMember, true, 0, false}}, false},
      {20,
       "fixed_battle",
       TextUse::kNone,
       {{"enemy", 'a', P::kEnemy, true, 0, false}, {"transition", 'b', P::kTransition, false, 0, false}},
       false},
      {21,
       "learn_magic",
       TextUse::kNone,
       {{"character", 'a', P::kCharacter, true, 0, true}, {"magic", 'b', P::kMagic, true, 0, false}},
       false},
      {22,
       "forget_magic",
       TextUse::kNone,
       {{"character", 'a', P::kCharacter, true, 0, true}, {"magic", 'b', P::kMagic, true, 0, false}},
       false},
      {23, "goto_event", TextUse::kNone, {{"event", 'a', P::kEvent, true, 0, false}}, false},
      {24,
       "ask_yes_no",
       TextUse::kNone,
       {{"yes", 'a', P::kEvent, true, 0, false}, {"no", 'b', P::kEvent, true, 0, false}},
       false},
      {25, "set_encounter_area", TextUse::kNone, {{"area", 'a', P::kArea, true, 0, false}}, false},
      {26, "screen_effect", TextUse::kNone, {{"kind", 'a', P::kEffect, true, 0, false}}, false},
      {27, "play_wave", TextUse::kWave, {}, false},
      {28, "play_music", TextUse::kMusic, {}, false},
      {29, "full_heal", TextUse::kNone, {}, false},
      {30, "shake_screen", TextUse::kNone, {}, false},
      {99, "random_battle", TextUse::kNone, {{"transition", 'b', P::kTransition, false, 0, false}}, true},
  };
}

// Tells whether a step may be the last of its event: end_event, change_map, goto_event,
// ask_yes_no, or screen_effect when its kind is 7. A new command that ends an event must be added
// here and to the error text in finish_event.
bool Ends(const tevent& step) {
  return step.command == 7 || step.command == 17 || step.command == 23 || step.command == 24 ||
         (step.command == 26 && step.param_a == 7);
}

// Any letter but 'a' and 'b' reaches param_c, so the command table must keep to the three letters.
std::uint8_t& Field(tevent& step, char field) {
  return field == 'a' ? step.param_a : field == 'b' ? step.param_b : step.param_c;
}

std::uint8_t FieldValue(const tevent& step, char field) {
  return field == 'a' ? step.param_a : field == 'b' ? step.param_b : step.param_c;
}

// A message text: CP932, full-width characters and the window's codes only, lines padded at \n,
// at most five lines of 18 characters a page.
std::string MessageText(const std::string& utf8, const std::string& file, int line) {
  // The text is cut at \n before the conversion, so each part is converted by itself and the
  // padding can go in between as ready CP932 bytes.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = utf8.find('\n', start);
    parts.push_back(utf8.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string out;
  int cells = 0;
  // Counts the character and refuses the 91st of a page. The padding goes through here as well, so
  // blanks added for \n use up the page just like written characters.
  auto add_cell = [&](const std::string& piece) {
    out += piece;
    if (++cells > kCellsPerPage) {
      throw SourceError(
          file, line,
          "message page longer than the window's 5 lines of 18 characters (start a new page with cc)");
    }
  };
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::string bytes = GameText(parts[p], file, line);
    // The text is walked in two-byte pieces, matching the way the window reads it. One single-byte
    // character would shift all pairs after it, which is why it is refused below instead of passed
    // on.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      const std::string piece = bytes.substr(i, 2);
      // These codes are copied through without taking a cell, so they do not move the line breaks.
      if (piece == "rr" || piece == "xx" || piece == "yy") {
        out += piece;
        continue;
      }
      // A new page starts its count at 0, so the limit of 90 applies to the stretch between two cc
      // codes.
      if (piece == "cc") {
        out += piece;
        cells = 0;
        continue;
      }
      // The second test catches a lead byte left alone at the end of the part. In the message a
      // byte below 0x80 is shown as it is; others are converted to UTF-8 first.
      if (!IsCp932LeadByte(c) || piece.size() < 2) {
        std::string shown =
            c < 0x80 ? std::string(1, static_cast<char>(c)) : Cp932ToUtf8(std::string(1, bytes[i]));
        throw SourceError(file, line,
                          "half-width character '" + shown +
                              "' in a message: the window types two bytes at a time, write it full-width");
      }
      add_cell(piece);
    }
    // Fills the line up to the next multiple of 18: after 25 characters, 11 blanks bring the count
    // to 36. At a full line, or at the start of a page, nothing is added. No padding follows the
    // last part.
    if (p + 1 < parts.size()) {
      while (cells % kCellsPerLine != 0) add_cell("\x81\x40");  // the full-width blank
    }
  }
  return out;
}

// A reference to an event and the line that made it, kept until all events are known so that the
// error can name the right line.
struct PendingTarget {
  int event;
  int line;
};

}  // namespace

// Built once and never changed afterwards, so the CommandInfo pointers that FindCommand returns
// stay valid while the program runs.
const std::vector<CommandInfo>& EventCommands() {
  static const std::vector<CommandInfo> commands = MakeCommands();
  return commands;
}

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& c : EventCommands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

const CommandInfo* FindCommand(int code) {
  for (const CommandInfo& c : EventCommands()) {
    if (code == c.code) return &c;
  }
  return nullptr;
}

// Gives the empty string both for an index outside the list and for the gaps 17 and 18, so callers
// can test for an unknown stat with empty() alone.
const std::string& StatName(int index) {
  static const std::string none;
  const auto& names = StatNames();
  if (index < 0 || index >= static_cast<int>(names.size())) return none;
  return names[static_cast<std::size_t>(index)];
}

// Checks every event header on the way: two or three words, the number in range, no number twice.
// CompileEvents relies on this when it takes the second word of a header without looking. Other
// lines are passed over here and checked there.
Names ReadEventNames(const std::string& text, const std::string& file, bool item_events) {
  Names names;
  std::set<int> seen;
  for (const WordLine& line : SplitSource(text, file)) {
    if (line.words[0].key.empty() && line.words[0].text == "event" && !line.words[0].quoted) {
      if (line.words.size() < 2 || line.words.size() > 3) {
        throw SourceError(file, line.number, "write: event NUMBER [NAME]");
      }
      // Map events start at 1, item events at 0.
      const int low = item_events ? 0 : 1;
      const int number = ParseInteger(line.words[1].text, file, line.number, "event number", low, 255);
      if (!item_events && number == tuvane::encounter_event) {
        throw SourceError(file, line.number, "event 250 is kept for the random battles");
      }
      // The set catches repeats among unnamed events too, which never reach the name table.
      if (!seen.insert(number).second) {
        throw SourceError(file, line.number, "event " + std::to_string(number) + " is written twice");
      }
      if (line.words.size() == 3) names.define("event", line.words[2].text, number, file, line.number);
    }
  }
  return names;
}

// Step s of event e is stored at e * steps_per_event + s: with 21 steps an event, step 2 of event
// 12 is entry 254. All events have their slots, written or not; those the source leaves out stay
// default steps and are missing from out.defined.
CompiledEvents CompileEvents(const std::string& text, const std::string& file, const EventContext& ctx) {
  const int steps_per_event = ctx.item_events ? tuvane::kItemEventSteps : tuvane::kMapEventSteps;
  CompiledEvents out;
  out.names = ReadEventNames(text, file, ctx.item_events);
  out.steps.assign(static_cast<std::size_t>(tuvane::kEventCount * steps_per_event), tevent{});
  // A missing name table is replaced by an empty one, so the lookups below need no null test.
  static const Names kNoNames;
  const Names& names = ctx.names ? *ctx.names : kNoNames;
  const Names& actors = ctx.actors ? *ctx.actors : kNoNames;

  // The value -1 means that no header has been read yet. It makes the first finish_event return at
  // once and a step before the first header fail.
  int event = -1;
  int event_line = 0;
  int step = 0;
  int last_line = 0;
  std::vector<PendingTarget> targets;

  // Checks the event that has just been completed. It reads event, step and last_line by
  // reference, so it must run before a new header overwrites them, and once more after the loop
  // for the last event.
  auto finish_event = [&]() {
    if (event < 0) return;
    if (step == 0) throw SourceError(file, event_line, "event " + std::to_string(event) + " has no steps");
    const tevent& last = out.steps[static_cast<std::size_t>(event * steps_per_event + step - 1)];
    if (!Ends(last)) {
      throw SourceError(file, last_line,
                        "event " + std::to_string(event) +
                            " does not end: its last step must be end_event, change_map, goto_event, "
                            "ask_yes_no or screen_effect 7");
    }
  };

  for (const WordLine& line : SplitSource(text, file)) {
    const Word& first = line.words[0];
    if (!first.key.empty() || first.quoted) {
      throw SourceError(file, line.number, "a line starts with a command name");
    }
    if (first.text == "event") {
      finish_event();
      // The wide range is enough here, as ReadEventNames has already applied the stricter limits
      // of map events to the same line.
      event = ParseInteger(line.words[1].text, file, line.number, "event number", 0, 255);
      event_line = line.number;
      step = 0;
      out.defined.push_back(event);
      continue;
    }
    if (event < 0) throw SourceError(file, line.number, "a step before the first 'event' line");
    const CommandInfo* info = FindCommand(first.text);
    if (!info) throw SourceError(file, line.number, "unknown command '" + first.text + "'");
    if (info->map_only && ctx.item_events) {
      throw SourceError(file, line.number, std::string(info->name) + " is no command of item events");
    }
    // Must come before the slot is taken: one step too many would land in the first slot of the
    // next event.
    if (step >= steps_per_event) {
      throw SourceError(
          file, line.number,
          "event " + std::to_string(event) + " has more than " + std::to_string(steps_per_event) + " steps");
    }
    tevent& out_step = out.steps[static_cast<std::size_t>(event * steps_per_event + step)];
    out_step.command = static_cast<std::uint8_t>(info->code);

    // Split off the branch.
    std::vector<Word> words(line.words.begin() + 1, line.words.end());
    std::vector<Word> branch;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The first bare 'if' ends the values, so the conditions are never taken for values of the
      // command. A quoted \"if\" remains a text.
      if (words[i].key.empty() && !words[i].quoted && words[i].text == "if") {
        branch.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
        words.resize(i);
        break;
      }
    }

    // The values of the command.
    std::vector<const ParamInfo*> params;
    for (const ParamInfo& p : info->params) params.push_back(&p);
    std::map<std::string, Word> given;
    std::size_t next = 0;
    bool have_text = false;
    std::string text_value;
    for (const Word& w : words) {
      // For a command that takes a text, a quoted word without a key is the text wherever it
      // stands, and so is text=. It does not use up a place among the values.
      if (info->text != TextUse::kNone && ((w.key.empty() && w.quoted) || w.key == "text")) {
        if (have_text) throw SourceError(file, line.number, "two texts in one step");
        have_text = true;
        text_value = w.text;
        continue;
      }
      if (w.key.empty() && w.quoted)
        throw SourceError(file, line.number, std::string(info->name) + " takes no text");
      std::string key = w.key;
      if (key.empty()) {
        // A value without a key goes to the first one not yet given: in 'add_stat stat=hp 5' the 5
        // skips stat and becomes the amount. In item events the map-only values are skipped as
        // well, so 'learn_magic 3' fills magic, not character.
        while (next < params.size() &&
               (given.count(params[next]->key) || (ctx.item_events && params[next]->map_only)))
          ++next;
        if (next >= params.size()) {
          throw SourceError(file, line.number,
                            "too many values for " + std::string(info->name) + ": '" + w.text + "'");
        }
        key = params[next++]->key;
      }
      const auto it =
          std::find_if(params.begin(), params.end(), [&](const ParamInfo* p) { return key == p->key; });
      if (it == params.end()) {
        throw SourceError(file, line.number, std::string(info->name) + " has no value '" + key + "'");
      }
      if (ctx.item_events && (*it)->map_only) {
        throw SourceError(file, line.number,
                          std::string(info->name) + ": '" + key +
                              "' is not used in item events (they act on the member the item is used on)");
      }
      if (given.count(key)) throw SourceError(file, line.number, "'" + key + "' is given twice");
      given[key] = w;
    }

    // The values are stored in a second pass, once all words of the line are known, so a missing
    // one can be told from one written later in the line.
    for (const ParamInfo* p : params) {
      // The field keeps the 0 of the fresh step; the fallback is not used for it.
      if (ctx.item_events && p->map_only) continue;
      const auto it = given.find(p->key);
      if (it == given.end()) {
        if (p->required) {
          throw SourceError(file, line.number, std::string(info->name) + " needs its " + p->key);
        }
        Field(out_step, p->field) = static_cast<std::uint8_t>(p->fallback);
        continue;
      }
      const std::string& v = it->second.text;
      const int n = line.number;
      int value = 0;
      switch (p->type) {
        case ParamType::kFace:
          // Face 0 means no face, so the faces count from 1 and face_count is itself the highest
          // number allowed.
          value = names.resolve("face", v, file, n, "face", 0, ctx.face_count);
          break;
        case ParamType::kFlag:
          value = names.resolve("flag", v, file, n, "flag", 0, 255);
          break;
        case ParamType::kItem:
          value = names.resolve("item", v, file, n, "item", 0, 255);
          if (ctx.defined && !ctx.defined('i', value)) {
            throw SourceError(file, n, "item " + std::to_string(value) + " is not in the item table");
          }
          break;
        case ParamType::kActor:
        case ParamType::kMover:
          // Actor 0 is the player, who can be moved but not shown or hidden, so the lower limit is
          // 0 for the movers and 1 for show_actor and hide_actor.
          value = actors.resolve("actor", v, file, n, "actor", p->type == ParamType::kActor ? 1 : 0, 30);
          // The player is on no actor list and skips this test. When an actor table is given,
          // ctx.defined is also asked about kind 'a'.
          if (value != 0 && ctx.defined && ctx.actors && !ctx.defined('a', value)) {
            throw SourceError(file, n, "actor " + std::to_string(value) + " is not on this map");
          }
          break;
        case ParamType::kCells:
          value = ParseInteger(v, file, n, "cells", 0, 255);
          break;
        case ParamType::kStat:
          value = StatTable().resolve("stat", v, file, n, "stat", 0, 255);
          // A stat may be written as a number, so the gaps 17 and 18 and everything from 21 up are
          // refused here.
          if (StatName(value).empty()) {
            throw SourceError(file, n,
                              "stat index " + std::to_string(value) + " names no stat (0..16, 19, 20)");
          }
          break;
        case ParamType::kAmount:
          value = ParseInteger(v, file, n, "amount", 0, 255);
          break;
        case ParamType::kCharacter:
          value = names.resolve("character", v, file, n, "character", 0, 10);
          break;
        case ParamType::kMember:
          value = names.resolve("character", v, file, n, "character", 1, 10);
          break;
        case ParamType::kX:
          value = ParseInteger(v, file, n, "x", 0, 98);
          break;
        case ParamType::kY:
          value = ParseInteger(v, file, n, "y", 0, 98);
          break;
        case ParamType::kMap:
          value = names.resolve("map", v, file, n, "map", 0, 4);
          break;
        case ParamType::kEnemy:
          value = names.resolve("enemy", v, file, n, "enemy", 0, 255);
          if (ctx.defined && !ctx.defined('e', value)) {
            throw SourceError(file, n, "enemy " + std::to_string(value) + " is not in the enemy table");
          }
          break;
        case ParamType::kMagic:
          value = names.resolve("magic", v, file, n, "special attack", 0, 255);
          if (ctx.defined && !ctx.defined('m', value)) {
            throw SourceError(file, n, "special attack " + std::to_string(value) + " is not in the table");
          }
          break;
        case ParamType::kEvent:
          // A 0 stands for the answer that cannot be chosen. It is not queued as a target, since
          // no event has to exist for it. Elsewhere 'none' is looked up like any other event name.
          if (v == "none" && info->code == 24) {
            value = 0;
          } else {
            value = out.names.resolve("event", v, file, n, "event", 1, 255);
            targets.push_back({value, n});
          }
          break;
        case ParamType::kTransition:
          value = ParseInteger(v, file, n, "transition", 0, 7);
          break;
        case ParamType::kEffect:
          value = ParseInteger(v, file, n, "screen effect", 0, 7);
          break;
        case ParamType::kArea:
          value = ParseInteger(v, file, n, "encounter area", 0, 25);
          break;
      }
      // The limits above keep the values within one byte; for the face this depends on
      // ctx.face_count being no more than 255.
      Field(out_step, p->field) = static_cast<std::uint8_t>(value);
    }
    if (info->code == 24 && out_step.param_a == 0 && out_step.param_b == 0) {
      throw SourceError(file, line.number, "ask_yes_no needs an event for at least one answer");
    }

    // The text.
    if (info->text != TextUse::kNone) {
      if (!have_text)
        throw SourceError(file, line.number, std::string(info->name) + " needs its text in quotes");
      switch (info->text) {
        case TextUse::kMessage:
          out_step.text = MessageText(text_value, file, line.number);
          break;
        case TextUse::kPicture:
          // File names are looked up as written in the source and converted for the game
          // afterwards, so the sets in the context must hold them in the source's form.
          if (!ctx.pictures.count(text_value)) {
            throw SourceError(file, line.number, "no picture '" + text_value + "' in the picture list");
          }
          out_step.text = GameText(text_value, file, line.number);
          break;
        case TextUse::kWave:
          if (!ctx.waves.count(text_value)) {
            throw SourceError(file, line.number, "no sound '" + text_value + "' among the sound sources");
          }
          out_step.text = GameText(text_value, file, line.number);
          break;
        case TextUse::kMusic:
          // An empty text is let through without a lookup, because it is how the music is stopped.
          if (!text_value.empty() && !ctx.musics.count(text_value)) {
            throw SourceError(file, line.number, "no music '" + text_value + "' among the music sources");
          }
          out_step.text = GameText(text_value, file, line.number);
          break;
        case TextUse::kNone:
          break;
      }
    }

    // Places the player is sent to.
    if (ctx.walkable) {
      // change_map carries its own map in param_a, with x and y in the next two fields.
      if (info->code == 17 && !ctx.walkable(out_step.param_a, out_step.param_b, out_step.param_c)) {
        throw SourceError(file, line.number,
                          "change_map: (" + std::to_string(out_step.param_b) + ", " +
                              std::to_string(out_step.param_c) + ") on map " +
                              std::to_string(out_step.param_a) + " cannot be walked on");
      }
      // warp_player has no map value and uses that of the context; where it is -1, the place is
      // not tested.
      if (info->code == 16 && ctx.map >= 0 && !ctx.walkable(ctx.map, out_step.param_a, out_step.param_b)) {
        throw SourceError(file, line.number,
                          "warp_player: (" + std::to_string(out_step.param_a) + ", " +
                              std::to_string(out_step.param_b) + ") cannot be walked on");
      }
    }

    // The branch.
    if (!branch.empty()) {
      bool any = false;
      bool target_seen = false;
      for (std::size_t i = 0; i < branch.size(); ++i) {
        const Word& w = branch[i];
        // The word is a mere separator: the conditions are alternatives in any case, each in a
        // field of its own.
        if (w.key.empty() && w.text == "or" && !w.quoted) continue;
        if (w.key.empty() && w.text == "goto" && !w.quoted) {
          // Exactly one word must follow 'goto', which also makes the access to branch[i + 1]
          // below valid.
          if (i + 2 != branch.size()) throw SourceError(file, line.number, "write: if CONDITION goto EVENT");
          const int target =
              out.names.resolve("event", branch[i + 1].text, file, line.number, "event", 1, 255);
          targets.push_back({target, line.number});
          out_step.branch_event = static_cast<std::uint8_t>(target);
          target_seen = true;
          break;
        }
        if (w.key.empty() && w.text == "end" && !w.quoted) {
          if (i + 1 != branch.size()) throw SourceError(file, line.number, "nothing may follow 'end'");
          // The stored 0 equals the default of the field, so target_seen is needed to tell a
          // written 'end' from a forgotten target.
          out_step.branch_event = 0;
          target_seen = true;
          break;
        }
        if (w.key == "flag") {
          // A field that is not 0 marks the condition as taken. This works because flags, items
          // and gold are accepted from 1 up in conditions; 0 means no condition.
          if (out_step.cond_flag) throw SourceError(file, line.number, "two flag conditions in one step");
          out_step.cond_flag =
              static_cast<std::uint8_t>(names.resolve("flag", w.text, file, line.number, "flag", 1, 255));
        } else if (w.key == "item") {
          if (out_step.cond_item) throw SourceError(file, line.number, "two item conditions in one step");
          out_step.cond_item =
              static_cast<std::uint8_t>(names.resolve("item", w.text, file, line.number, "item", 1, 255));
        } else if (w.key == "gold") {
          if (out_step.cond_gold) throw SourceError(file, line.number, "two gold conditions in one step");
          out_step.cond_gold = ParseInteger(w.text, file, line.number, "gold", 1, 2147483647);
        } else {
          throw SourceError(
              file, line.number,
              "unknown condition '" + (w.key.empty() ? w.text : w.key + "=") + "' (flag=, item=, gold=)");
        }
        any = true;
      }
      if (!any) throw SourceError(file, line.number, "'if' without a condition");
      if (!target_seen)
        throw SourceError(file, line.number, "a condition needs 'goto EVENT' or 'end' after it");
    }
    // Counted once the line has passed all its checks; last_line lets finish_event point at the
    // step that fails to end the event.
    ++step;
    last_line = line.number;
  }
  finish_event();

  // Names were resolved from the headers, but a plain number may refer to an event that nobody
  // wrote. That shows only now, with out.defined complete.
  for (const PendingTarget& t : targets) {
    if (std::find(out.defined.begin(), out.defined.end(), t.event) == out.defined.end()) {
      throw SourceError(file, t.line, "event " + std::to_string(t.event) + " is not written in this file");
    }
  }
  return out;
}

// Command 0 is show_text, so the code alone cannot tell an unused slot; the text, values,
// conditions and branch must be blank too.
bool StepIsEmpty(const tuvane::tevent& s) {
  return s.command == 0 && s.text.empty() && s.param_a == 0 && s.param_b == 0 && s.param_c == 0 &&
         s.cond_flag == 0 && s.cond_item == 0 && s.cond_gold == 0 && s.branch_event == 0;
}

// Prints from the command table and then adds whatever the table does not account for, so odd data
// stays visible. Command 14 with a=1, b=5, c=0 gives 'add_stat stat=hp amount=5 character=0' for a
// map event; an item event leaves the character out.
std::string DescribeStep(const tuvane::tevent& s, bool item_events) {
  if (StepIsEmpty(s)) return "";
  std::string out;
  const CommandInfo* info = FindCommand(s.command);
  // A map-only command in an item event is shown by number, such as command=99, with its fields as
  // raw letters.
  if (info && info->map_only && item_events) info = nullptr;
  std::set<char> shown;
  if (info) {
    out = info->name;
    for (const ParamInfo& p : info->params) {
      if (item_events && p.map_only) continue;
      shown.insert(p.field);
      const int v = FieldValue(s, p.field);
      out += " " + std::string(p.key) + "=";
      if (p.type == ParamType::kStat && !StatName(v).empty()) {
        out += StatName(v);
      } else {
        out += std::to_string(v);
      }
    }
  } else {
    out = "command=" + std::to_string(s.command);
  }
  // A command that takes a text shows it even when empty, so that a step stopping the music reads
  // play_music \"\".
  if (!s.text.empty() || (info && info->text != TextUse::kNone)) {
    // The conversion has to come before the escaping: the second byte of a CP932 character can
    // equal a backslash, whereas in UTF-8 the bytes of such characters are all 0x80 or above.
    std::string t = Cp932ToUtf8(s.text);
    std::string quoted;
    for (char c : t) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    out += " \"" + quoted + "\"";
  }
  // Fields with a value but no name in this command are added by letter, for instance c=3 on an
  // item event's add_stat.
  for (char f : {'a', 'b', 'c'}) {
    if (!shown.count(f) && FieldValue(s, f) != 0)
      out += " " + std::string(1, f) + "=" + std::to_string(FieldValue(s, f));
  }
  // A branch event without any condition is shown as well, as in 'if goto 12'. A condition with
  // branch event 0 reads 'end', the reverse of what CompileEvents stores.
  if (s.cond_flag || s.cond_item || s.cond_gold || s.branch_event) {
    std::vector<std::string> conds;
    if (s.cond_flag) conds.push_back("flag=" + std::to_string(s.cond_flag));
    if (s.cond_item) conds.push_back("item=" + std::to_string(s.cond_item));
    if (s.cond_gold) conds.push_back("gold=" + std::to_string(s.cond_gold));
    out += " if";
    for (std::size_t i = 0; i < conds.size(); ++i) out += (i ? " or " : " ") + conds[i];
    out += s.branch_event ? " goto " + std::to_string(s.branch_event) : std::string(" end");
  }
  return out;
}

}  // namespace content
