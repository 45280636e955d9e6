#pragma once
// Event sources: the map events of a map (content/events/mapN.txt) and the item events
// (content/events/items.txt), written as readable lines and compiled into the steps of the game's
// event files.
//
//   event 12 elder_talk          starts event 12 and names it; the steps follow, one a line
//     show_text face=elder "ネヴェの長老ダグザじゃ。"
//     set_flag heard_tale
//     give_item mine_key
//     end_event
//
// A step is a command by name, its values (in order, or as key=value) and, at the end, its branch:
//     COMMAND VALUE ... [if CONDITION [or CONDITION ...] goto EVENT]
//     COMMAND VALUE ... [if CONDITION [or CONDITION ...] end]
// The conditions are flag=FLAG (the flag is set), item=ITEM (the item is held) and gold=N (the
// party has at least N gold in map events, at most N in item events). They are tested before the
// command, on every tick of the step: when one holds, the event stops and EVENT starts instead
// ("end": the event just ends), and the command does not run.
//
// Values may be numbers or names: flags, items, enemies, special attacks, characters, faces and maps
// take the names given in content/game.txt and the tables; events the names of their file; actors
// the names of the map's actors ("player" is actor 0). Stats are written by field name: hp mp exp
// gold attack intelligence defence magic_defence luck courage faith love morality stress soul
// justice max_hp max_mp (or spare_stat). Texts are in double quotes; in message texts \n pads the
// line with full-width blanks up to the next of the window's lines of 18 characters, and the
// window's own codes are written as they are: rr (wait for a button), cc (wait, then a new page),
// xx (slow typing) and yy (normal typing).
//
// Commands (map events; item events the same unless said):
//   show_text [face=F] "TEXT"              a message, with face F (0 = none)
//   set_flag FLAG, clear_flag FLAG
//   give_item ITEM, take_item ITEM         one more, one less
//   show_picture "FILE.bmp"                slides in an event picture (320 x 224)
//   redraw_view                            draws the field again (after a picture)
//   end_event
//   show_actor ACTOR, hide_actor ACTOR     actors 1..30
//   move_actor_up ACTOR [CELLS]            also _right, _down, _left: walks 0..30 (player = 0)
//   add_stat STAT AMOUNT [character=C]     +0..255 to a stat of character C (default 0, the hero);
//   subtract_stat STAT AMOUNT [character=C]  item events: of the member the item is used on
//   warp_player X Y                        moves the player on this map (0..98)
//   change_map MAP X Y                     goes to map 0..4, the player at (X, Y); ends the event
//   join_party CHARACTER, leave_party CHARACTER   characters 1..10
//   fixed_battle ENEMY [transition=K]      a battle that cannot be fled; screen transition 0..7
//   learn_magic CHARACTER MAGIC            item events: learn_magic MAGIC (the member used on)
//   forget_magic CHARACTER MAGIC           item events: forget_magic MAGIC
//   goto_event EVENT                       ends this event and starts EVENT
//   ask_yes_no yes=EVENT no=EVENT          the yes/no question; an answer "none" cannot be chosen
//   set_encounter_area AREA                0 = no random battles; area N draws enemies 10(N-1)..+9
//   screen_effect KIND                     0..6 screen effects, 7 the ending (the game ends)
//   play_wave "FILE.wav", play_music "FILE.mid" (play_music "" stops the music)
//   full_heal, shake_screen
//   random_battle [transition=K]           map events only: a battle with an enemy of the area
//
// Map events are 1..255 with at most 21 steps (event 250 is the random battles' own); item events
// 0..255 with at most 11 steps. Every event must end: its last step is end_event, change_map,
// goto_event, ask_yes_no or the ending.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/state.h"
#include "tools/game_source.h"

namespace content {

enum class TextUse { kNone, kMessage, kPicture, kWave, kMusic };

enum class ParamType {
  kFace,
  kFlag,
  kItem,
  kActor,
  kMover,
  kCells,
  kStat,
  kAmount,
  kCharacter,
  kMember,
  kX,
  kY,
  kMap,
  kEnemy,
  kMagic,
  kEvent,
  kTransition,
  kEffect,
  kArea
};

struct ParamInfo {
  const char* key;
  char field;  // 'a', 'b' or 'c': param_a, param_b, param_c
  ParamType type;
  bool required;
  int fallback;   // the value when it is not written
  bool map_only;  // not used by item events
};

struct CommandInfo {
  int code;
  const char* name;
  TextUse text;
  std::vector<ParamInfo> params;
  bool map_only;  // not a command of item events
};

const std::vector<CommandInfo>& EventCommands();
const CommandInfo* FindCommand(const std::string& name);
const CommandInfo* FindCommand(int code);

// Field names of the character record that the stat commands reach, by stat index ("" = none).
const std::string& StatName(int index);

// What an event source may refer to besides its own events.
struct EventContext {
  bool item_events = false;       // item.eve: 11 steps an event, the item-event meanings
  const Names* names = nullptr;   // flags, items, enemies, magics, characters, faces, maps
  const Names* actors = nullptr;  // the map's actors (map events)
  int map = -1;                   // the map of these events (map events)
  int face_count = 0;
  std::function<bool(int kind, int index)> defined;     // kind 'e' enemy, 'm' magic, 'i' item
  std::function<bool(int map, int x, int y)> walkable;  // for change_map and warp_player
  std::set<std::string> pictures, waves, musics;        // the files that exist
};

struct CompiledEvents {
  std::vector<tuvane::tevent> steps;  // 256 x 21 (map) or 256 x 11 (item) steps
  Names names;                        // the events' names ("event")
  std::vector<int> defined;           // numbers of the events the source writes
};

// The names of the events of a source (their numbers), read before anything else refers to them.
Names ReadEventNames(const std::string& text, const std::string& file, bool item_events);

// Compiles an event source. The first fault throws SourceError with the file and line.
CompiledEvents CompileEvents(const std::string& text, const std::string& file, const EventContext& context);

// A step as a readable line in the form of the sources (texts shown as UTF-8); "" for an empty step.
std::string DescribeStep(const tuvane::tevent& step, bool item_events);

// True when a step holds nothing: command 0, no text, no value and no condition.
bool StepIsEmpty(const tuvane::tevent& step);

}  // namespace content
