// Walking: the input tick, the one move routine of every actor, wandering, the events that a step
// starts and the random encounters.
#include <string>

#include "game/event_interpreter.h"
#include "game/random.h"
#include "game/tuvane_u1.h"

namespace tuvane {

using namespace vcl;

// Turns polled input into moves of actor 0, lets the other present actors wander, and starts the
// events that steps and bumps lead to. The input tick and the wandering both go through
// move_actor, which tries a position, tests it against the map and the other actors, and undoes it
// if need be. They share the actor table, the occupant marks in the map cells and
// map_event_running. Once that flag is set, the input tick stops walking and only passes on the
// two buttons.
bool mouse_down = false;

namespace {

// The sum is formed unsigned because signed overflow is undefined: 2147483647 + 1 gives
// -2147483648 here.
int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapping_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Whether a tile can be entered. Tile numbers outside the passability table cannot.
bool passable(int32_t tile) {
  // The range test must come first: it keeps -1 or 256 from being used as an index.
  return tile >= 0 && tile < 256 && tile_passable[static_cast<size_t>(tile)] != 0;
}

// Input indices of the game input component.
constexpr int kInputLeft = 0, kInputUp = 1, kInputRight = 2, kInputDown = 3, kButton1 = 4, kButton2 = 5;
// Direction codes of a move.
constexpr uint8_t kDirUp = 0, kDirRight = 1, kDirDown = 2, kDirLeft = 3;

}  // namespace

void TForm1::redraw_field() {
  draw_field();
  draw_player(0);
  present_back_buffer();
}

void TForm1::start_map_event(uint8_t e) {
  start_event(*this, map_event_table(), e);
}

void TForm1::Timer2Timer(TObject*) {
  GameInput1.Update();
  if (map_event_running || item_event_running || in_battle) {
    button1_down = GameInput1.GetState(kButton1);
    button2_down = GameInput1.GetState(kButton2);
    return;
  }

  struct Walk {
    int input;
    int32_t first_frame, last_frame;
    uint8_t dir;
  };
  static constexpr Walk kWalks[] = {
      {kInputLeft, 6, 7, kDirLeft},
      {kInputUp, 4, 5, kDirUp},
      {kInputRight, 2, 3, kDirRight},
      {kInputDown, 0, 1, kDirDown},
  };
  tactor& player = actors[0];
  // Each held direction is a move of its own, in table order. Left and up together make two moves
  // in one tick, each with its own tests, and the frames of up remain because it comes later.
  for (const Walk& w : kWalks) {
    if (!GameInput1.GetState(w.input)) continue;
    player.first_frame = w.first_frame;
    player.last_frame = w.last_frame;
    if (!walk_anim_started) {
      player.frame = player.first_frame;
      walk_anim_started = true;
    }
    move_actor(0, w.dir, player.step);
    // The step may have started an event; the remaining directions and the two-button step are
    // then dropped.
    if (map_event_running) return;
  }

  // Both buttons together: one more step left, the facing unchanged.
  if (GameInput1.GetState(kButton1) && GameInput1.GetState(kButton2)) move_actor(0, kDirLeft, player.step);
}

void TForm1::Timer4Timer(TObject*) {
  wander_npcs();
}

// Works by trial: the position is changed first, the events and tests look at the new cell, and
// back() restores the start if the actor may not stay. A direction code above 3 moves nothing, but
// the rest still runs.
void TForm1::move_actor(uint8_t a, uint8_t dir, int32_t step) {
  tactor* actor = actor_at(a);
  if (actor == nullptr) return;
  const bool player = a == 0;
  const int32_t x0 = actor->x, y0 = actor->y;
  // The player moves one cell at a time, whatever step the caller passes.
  if (player) step = 1;
  auto back = [&] {
    actor->x = x0;
    actor->y = y0;
  };

  if (tmapcell* old_cell = map_cell(x0, y0)) old_cell->occupant = 0;

  if (actor->trail_on == 1) {
    // Shifts from the old end, so slot 2 takes slot 1 before slot 1 takes slot 0; the other way
    // round, slot 0 would fill them all.
    for (int k = 2; k > 0; --k) {
      actor->trail_left[k] = actor->trail_left[k - 1];
      actor->trail_top[k] = actor->trail_top[k - 1];
    }
    actor->trail_left[0] = actor->screen_left;
    actor->trail_top[0] = actor->screen_top;
  }

  // The edge tests look only at the starting cell, so the clamp below has the last word: from x 98
  // a step right gives 99, which is clamped to 98 and counts as no move.
  switch (dir) {
    case kDirUp:
      if (y0 > 0) actor->y = wrapping_sub(actor->y, step);
      break;
    case kDirRight:
      if (x0 < 99) actor->x = wrapping_add(actor->x, step);
      break;
    case kDirDown:
      if (y0 < 99) actor->y = wrapping_add(actor->y, step);
      break;
    case kDirLeft:
      if (x0 > 0) actor->x = wrapping_sub(actor->x, step);
      break;
    default:
      break;
  }
  clamp_actor_position(a);

  // Bumping into a cell that cannot be entered starts its event, also when an event command moved
  // the player. While an event runs, a cell without an event leaves the running event's number.
  if (player) {
    const tmapcell* cell = map_cell(actor->x, actor->y);
    // trigger_cell_event reads the player's current position, so this must run before back()
    // leaves the blocked cell.
    if (!passable(cell->tile) && (!map_event_running || cell->event != 0)) trigger_cell_event();
  }

  // Walking into a character: its talk event starts and the player stays where it was.
  if (player) {
    const tmapcell* cell = map_cell(actor->x, actor->y);
    const tactor* other = cell->occupant != 0 ? actor_at(cell->occupant) : nullptr;
    if (other != nullptr && other->present == 1) {
      // The character is found through the tried cell, so the step is undone only after this call.
      if (!map_event_running) trigger_talk_event(0);
      if (map_event_running) {
        back();
        redraw_field();
      }
    }
  }

  if (const tmapcell* cell = map_cell(actor->x, actor->y); cell != nullptr && !passable(cell->tile)) back();

  // Only a real change of position counts as a step; a blocked player neither advances the counter
  // nor starts its own cell's event again.
  if (player && (actor->x != x0 || actor->y != y0) && !map_event_running) {
    steps_since_battle = wrapping_add(steps_since_battle, 1);
    trigger_cell_event();
    if (map_event_running) {
      redraw_field();
      Timer3Timer(this);
    }
    if (map_event_no == 0 && !map_event_running) check_random_encounter();
  }

  if (!player) {
    // The player's cell carries no occupant mark, so the player is found by coordinates and other
    // characters by the mark. The actor's own mark was cleared above, so it cannot block itself.
    if (actor->x == actors[0].x && actor->y == actors[0].y) back();
    if (const tmapcell* cell = map_cell(actor->x, actor->y); cell != nullptr && cell->occupant != 0) back();
  }

  if (tmapcell* cell = map_cell(actor->x, actor->y)) cell->occupant = player ? 0 : a;

  if (player) redraw_field();
  Update();
}

void TForm1::wander_npcs() {
  struct Facing {
    uint8_t dir;
    int32_t first_frame, last_frame, frame;
  };
  static constexpr Facing kFacings[] = {
      {kDirUp, 4, 5, 4},
      {kDirRight, 2, 3, 2},
      {kDirDown, 0, 1, 0},
      {kDirLeft, 6, 7, 6},
  };
  for (int i = 1; i < kActorCount; ++i) {
    tactor& actor = actors[i];
    if (actor.present != 1) continue;
    // The facing changes even if the move is then refused, so a blocked character turns on the
    // spot. Actors move in index order, and later ones see the marks earlier ones have just set.
    const Facing& f = kFacings[Random(4)];
    actor.first_frame = f.first_frame;
    actor.last_frame = f.last_frame;
    actor.frame = f.frame;
    move_actor(static_cast<uint8_t>(i), f.dir, actor.step);
  }
}

void TForm1::trigger_cell_event() {
  const tmapcell* cell = map_cell(actors[0].x, actors[0].y);
  start_map_event(cell != nullptr ? cell->event : 0);
}

void TForm1::trigger_talk_event(uint8_t a) {
  const tactor* actor = actor_at(a);
  const tmapcell* cell = actor != nullptr ? map_cell(actor->x, actor->y) : nullptr;
  const tactor* other = cell != nullptr ? actor_at(cell->occupant) : nullptr;
  // Occupant 0 means an empty cell, but actor 0 is the player, hence the separate test; without it
  // an empty cell would yield the player's talk_event.
  start_map_event(other != nullptr && cell->occupant != 0 ? other->talk_event : 0);
}

void TForm1::clamp_actor_position(uint8_t a) {
  tactor* actor = actor_at(a);
  if (actor == nullptr) return;
  for (int32_t* v : {&actor->x, &actor->y}) {
    if (*v < 0) *v = 0;
    if (*v > 98) *v = 98;
  }
}

void TForm1::check_random_encounter() {
  if (map_event_running || in_battle || characters[0].encounter_area == 0) return;
  w1.Caption = std::to_string(steps_since_battle);
  // The 17th step since the last encounter is the first that can roll, then each has a chance of 1
  // in 35. Steps outside encounter areas count too, so the first step inside one may already roll.
  if (steps_since_battle < 17 || Random(35) != 0) return;

  steps_since_battle = 0;
  Timer1Timer(this);
  random_encounter = true;
  // Both steps must be written before start_map_event, since the encounter runs as an ordinary map
  // event.
  map_event_step_at(encounter_event, 0)->command = 99;  // random_battle
  map_event_step_at(encounter_event, 1)->command = 7;   // end_event
  start_map_event(encounter_event);
  Timer3Timer(this);
}

void TForm1::FormMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  mouse_down = true;
}

void TForm1::FormMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
  mouse_down = false;
}

}  // namespace tuvane
