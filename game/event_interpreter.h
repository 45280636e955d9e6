#pragma once
// The event interpreter: one tick, the branch conditions, the flat step addressing and the command
// dispatch, written once for the two step tables (map events on Timer3, item events on Timer6).
// What differs between the tables is data: an EventTable.
#include <cstdint>

#include "game/state.h"
#include "game/tuvane_u1.h"

namespace tuvane {

// The command codes of an event step.
enum class EventCommand : uint8_t {
  show_text = 0,
  set_flag = 1,
  clear_flag = 2,
  give_item = 3,
  take_item = 4,
  show_picture = 5,
  redraw_view = 6,
  end_event = 7,
  show_actor = 8,
  hide_actor = 9,
  move_actor_up = 10,
  move_actor_right = 11,
  move_actor_down = 12,
  move_actor_left = 13,
  add_stat = 14,
  subtract_stat = 15,
  warp_player = 16,
  change_map = 17,
  join_party = 18,
  leave_party = 19,
  fixed_battle = 20,
  learn_magic = 21,
  forget_magic = 22,
  goto_event = 23,
  ask_yes_no = 24,
  set_encounter_area = 25,
  screen_effect = 26,
  play_wave = 27,
  play_music = 28,
  full_heal = 29,
  shake_screen = 30,
  random_battle = 99,
};

// One step table and the state its interpreter runs on.
struct EventTable {
  // Step s of event e, at the flat address e x steps per event + s; nullptr past the table.
  tevent* (*step_at)(int32_t e, int32_t s);
  bool* running;
  uint8_t* event_no;
  uint8_t* step;           // wraps from 255 to 0
  int32_t* ticks;          // ticks spent in the current step
  vcl::TTimer TForm1::*timer;
  bool gold_at_most;       // the gold condition holds at gold <= amount (else at gold >= amount)
  int32_t line_pitch;      // of event text in the message window
  bool item_events;        // the item events' own forms of a few commands
};

const EventTable& map_event_table();
const EventTable& item_event_table();
// The table of the running event: the map event's first, else the item event's; nullptr if none.
const EventTable* running_event_table();

// The current step of the table's event; nullptr when its address lies past the table.
tevent* current_step(const EventTable& table);

// Event e of the table becomes the running one; e = 0 only sets the number (0 means none).
void start_event(TForm1& form, const EventTable& table, uint8_t e);

// One tick of the table's running event.
void run_event_tick(TForm1& form, const EventTable& table);

// The item events' own form of a step's command, run to the end of its step; false when the
// command acts as in map events.
bool run_item_event_command(const tevent& step);

// One tick of a show_text step: the window opened on the step's first character, one piece typed,
// then either the next tick or the wait for a button.
void text_step(TForm1& form, const EventTable& table, const tevent& step);

}  // namespace tuvane
