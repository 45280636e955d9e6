// The event interpreter of both step tables and the map-event commands; the routines that end an
// event, finish a step, slide in a picture and answer the yes/no question.
#include "game/event_interpreter.h"

#include "game/data_files.h"
#include "game/random.h"
#include "vcl/application.h"
#include "vcl/blocking_wait.h"
#include "vcl/files.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

// The picture being slid in, kept between ticks: slide_in_picture loads it at tick 0 and
// show_picture frees it after the last tick. Null means there is nothing to draw.
std::unique_ptr<TBitmap> slide_bitmap;

namespace {

// stop_event gives the event timer and Timer2 these two intervals back when an event ends.
constexpr uint32_t kIdleInterval = 90;
constexpr uint32_t kFieldInputInterval = 50;
constexpr int kSlideWidth = 320, kSlideHeight = 224;
constexpr int kViewWidth = 640, kViewHeight = 448;
constexpr uint32_t kEndingSlidePause = 10;
constexpr uint32_t kRunningInterval = 7;
// The one interval that run_event_tick leaves alone; any other is set back to kRunningInterval on
// each tick.
constexpr uint32_t kSlowTypingInterval = 130;
constexpr uint32_t kEventInputInterval = 10;
// The slide moves 40 by 28 pixels a tick, so tick 16 brings it to exactly 640 by 448, the whole
// view.
constexpr int32_t kSlideLastTick = 16;
constexpr uint32_t kWalkPause = 50;
constexpr int kHealedCharacters = 10;  // characters 0 to 9

tevent* map_step(int32_t e, int32_t s) { return map_event_step_at(e, s); }
tevent* item_step(int32_t e, int32_t s) { return item_event_step_at(e, s); }

// The two tables differ in their state variables, their timer and their flags. With both flags
// false, a gold condition asks for at least the given amount and commands go straight to the
// shared forms.
const EventTable kMapEvents{&map_step,        &map_event_running, &map_event_no, &map_event_step,
                            &map_step_ticks,  &TForm1::Timer3,    false,         28,
                            false};
// With both flags true, a gold condition asks for at most the given amount, and
// run_item_event_command sees each command first.
const EventTable kItemEvents{&item_step,       &item_event_running, &item_event_no, &item_event_step,
                             &item_step_ticks, &TForm1::Timer6,     true,           27,
                             true};

}  // namespace

const EventTable& map_event_table() { return kMapEvents; }
const EventTable& item_event_table() { return kItemEvents; }

// A running map event takes precedence over an item event; nullptr means that neither runs.
const EventTable* running_event_table() {
  if (map_event_running) return &kMapEvents;
  if (item_event_running) return &kItemEvents;
  return nullptr;
}

tevent* current_step(const EventTable& table) { return table.step_at(*table.event_no, *table.step); }

// Starts at step 0 but does not touch the tick count. A caller that leaves another event must
// clear it first, as stop_event does for a running one.
void start_event(TForm1& form, const EventTable& table, uint8_t e) {
  *table.event_no = e;
  // Event 0 stands for no event: its number is stored, but nothing is started. A branch or goto to
  // 0 therefore just ends the current event.
  if (e == 0) return;
  *table.step = 0;
  *table.running = true;
  (form.*table.timer).Enabled = true;
}

namespace {

// How a command's tick ends its step.
enum class StepEnd {
  finished,        // the step is over: the next tick runs the next step
  kept,            // the step is entered again on the next tick, its tick count one higher
  counted_itself,  // as kept, but the command keeps the tick count itself
  event_ended,     // the event has ended (another may have started)
};

struct StepRun {
  TForm1& form;
  const EventTable& table;
  const tevent& step;
  TTimer& timer() const { return form.*table.timer; }
  int32_t ticks() const { return *table.ticks; }
};

// A routine of another concern, or its report to the recorder that stands in for it.
template <class Call>
void cross_call(TForm1& form, const char* routine, int argument, Call call) {
  // With a recorder set, the routine itself does not run, so none of its effects on the event take
  // place.
  if (form.cross_call_recorder) {
    form.cross_call_recorder(routine, argument);
    return;
  }
  call();
}

// One condition that holds is enough. A 0 switches a condition off, so flag 0, item 0 and a gold
// amount of 0 cannot be asked for.
bool branch_holds(const EventTable& table, const tevent& step) {
  if (step.cond_flag != 0 && flags[step.cond_flag] == 1) return true;
  if (step.cond_item != 0 && items[step.cond_item].count != 0) return true;
  if (step.cond_gold != 0) {
    const int32_t gold = characters[0].gold;
    // For an amount of 100, a purse of 150 branches only in a map event and one of 50 only in an
    // item event; exactly 100 branches in both.
    if (table.gold_at_most ? gold <= step.cond_gold : gold >= step.cond_gold) return true;
  }
  return false;
}

// Adds as unsigned so that an overflow wraps instead of being undefined.
int32_t plus(int32_t v, int32_t d) { return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d)); }

// Takes 17 ticks, 0 to 16, each drawing the picture further in. The running flag is read after the
// drawing, because a failed load has already called stop_event.
StepEnd show_picture(StepRun& r) {
  r.form.slide_in_picture(r.step.text);
  if (!*r.table.running) return StepEnd::event_ended;  // the picture could not be loaded
  if (r.ticks() < kSlideLastTick) return StepEnd::kept;
  slide_bitmap.reset();
  return StepEnd::finished;
}

StepEnd show_actor(StepRun& r) {
  if (tactor* actor = actor_at(r.step.param_a)) {
    actor->present = 1;
    // The cell is marked as well as the actor, so that the map knows who stands there.
    if (tmapcell* cell = map_cell(actor->x, actor->y)) cell->occupant = r.step.param_a;
  }
  r.form.redraw_field();
  return StepEnd::finished;
}

StepEnd hide_actor(StepRun& r) {
  if (tactor* actor = actor_at(r.step.param_a)) actor->present = 0;
  r.form.redraw_field();
  return StepEnd::finished;
}

// Commands 10 to 13: actor a walks one cell a tick in direction dir, b cells (one for b = 0 or 1).
StepEnd walk(StepRun& r, uint8_t dir) {
  struct Facing {
    int32_t first_frame, last_frame;
  };
  // Indexed by dir, which execute passes as 0 to 3 in this same order.
  static constexpr Facing kFacings[] = {{4, 5}, {2, 3}, {0, 1}, {6, 7}};  // up, right, down, left
  TForm1& form = r.form;
  // An open message is taken off the view before the actor moves; on later ticks of the walk this
  // is already done.
  if (form.moji.Visible) {
    form.moji.Visible = false;
    form.draw_field();
    form.present_back_buffer();
  }
  if (tactor* actor = actor_at(r.step.param_a)) {
    actor->first_frame = kFacings[dir].first_frame;
    actor->last_frame = kFacings[dir].last_frame;
    actor->frame = kFacings[dir].first_frame;
    form.move_actor(r.step.param_a, dir, 1);
  }
  HoldFor(kWalkPause);
  // A slow typing interval left by an earlier text would otherwise stay, since run_event_tick does
  // not replace it, and the walk would crawl.
  r.timer().Interval = kRunningInterval;
  form.redraw_field();
  // Ticks count from 0: for b = 3 the actor moves at ticks 0, 1 and 2, and the last one finishes
  // the step. For b = 0 the first tick already does.
  return r.ticks() >= r.step.param_b - 1 ? StepEnd::finished : StepEnd::kept;
}

StepEnd change_stat(StepRun& r, int32_t sign) {
  tcharacter* who = character_at(r.step.param_c);
  // An unknown character or stat leaves no field, and the step passes without effect.
  if (int32_t* field = who != nullptr ? stat_field(*who, r.step.param_a) : nullptr)
    *field = plus(*field, sign * r.step.param_b);
  return StepEnd::finished;
}

// The player's sprite after a change of map: at (x, y), facing up.
void place_player_on_new_map(tactor& player, int32_t x, int32_t y) {
  // The sprite's place on the screen is the same whatever x and y are: a 32 by 32 square with its
  // corner at the middle of the 640 by 448 view. Frames 4 and 5 are those walk uses for up.
  player.screen_left = 320;
  player.screen_top = 224;
  player.screen_right = 352;
  player.screen_bottom = 256;
  player.sheet_row = 0;
  player.first_frame = 4;
  player.last_frame = 5;
  player.frame = 4;
  player.width = 32;
  player.height = 32;
  player.present = 1;
  player.anim_delay = 2;
  player.x = x;
  player.y = y;
  player.trail_on = 0;
  player.step = 1;
}

// The presence row of a map: nullptr for a map number without one.
uint8_t* presence_row(int32_t map) { return map >= 0 && map < kPresenceMaps ? actor_presence[map] : nullptr; }

// Who is present on the old map is saved before loading and put back when the player returns.
// Index 0 is the player and is left out of both loops. The event ends here, so steps after this
// command do not run.
StepEnd change_map(StepRun& r) {
  // Must run while map_no and the actors still belong to the old map.
  if (uint8_t* row = presence_row(characters[0].map_no))
    for (int i = 1; i < kActorCount; ++i) row[i] = actors[i].present;
  const uint8_t m = r.step.param_a, x = r.step.param_b, y = r.step.param_c;
  try {
    r.form.load_map(m);
  } catch (const Exception& e) {
    // The map stays as far as it was read; the event ends and the field is given back.
    Application->ShowException(e);
    r.form.stop_event();
    return StepEnd::event_ended;
  }
  // Set only after a successful load: on a failure the map number and the player's position keep
  // their old values.
  characters[0].map_no = m;
  place_player_on_new_map(actors[0], x, y);
  if (const uint8_t* row = presence_row(m))
    for (int i = 1; i < kActorCount; ++i) actors[i].present = row[i];
  r.form.stop_event();
  return StepEnd::event_ended;
}

StepEnd join_party(StepRun& r) {
  const uint8_t a = r.step.param_a;
  tcharacter* who = character_at(a);
  if (who == nullptr) return StepEnd::finished;
  who->in_party = 1;
  // Only slots 2 and 3 are filled here, the lower one first. When both are taken, the membership
  // set above is undone.
  if (party_slot2 == 0) {
    party_slot2 = a;
  } else if (party_slot3 == 0) {
    party_slot3 = a;
  } else {
    ShowMessage(SJ("パーティはいっぱいです。"));
    who->in_party = 0;
  }
  return StepEnd::finished;
}

StepEnd leave_party(StepRun& r) {
  const uint8_t a = r.step.param_a;
  tcharacter* who = character_at(a);
  if (who == nullptr) return StepEnd::finished;
  who->in_party = 0;
  if (a == party_slot2 && party_slot3 == 0) {
    party_slot2 = 0;
  } else if (a == party_slot2) {
    // The member of slot 3 moves up, so slot 3 is never filled behind an empty slot 2: with 4 and
    // 6 in the slots, the leaving of 4 gives 6 and 0.
    party_slot2 = party_slot3;
    party_slot3 = 0;
  } else if (a == party_slot3) {
    party_slot3 = 0;
  } else {
    ShowMessage(SJ("そんな人は仲間にいません"));
    return StepEnd::finished;
  }
  // The one who left may have been the current member, so the lowest-numbered character still in
  // the party takes over. If there is none, current_member stays as it was.
  for (int i = 0; i < kCharacterCount; ++i) {
    if (characters[i].in_party == 1) {
      current_member = static_cast<uint8_t>(i);
      break;
    }
  }
  return StepEnd::finished;
}

// The step neither finishes nor counts here: progress through the opening of the battle is left to
// battle_start_step.
StepEnd battle(StepRun& r, uint8_t enemy) {
  in_battle = true;
  cross_call(r.form, "battle_start_step", enemy, [&] { r.form.battle_start_step(enemy); });
  return StepEnd::counted_itself;
}

StepEnd ask_yes_no(StepRun& r) {
  TForm1& form = r.form;
  // The tick count serves as a mark that the box is open, so that later ticks do not take the
  // focus again or reset the choice. The step then waits for yesornoKeyDown.
  if (r.ticks() == 0) {
    form.yesorno_box.Visible = true;
    form.yesorno.SetFocus();
    form.yesorno.ItemIndex = 0;
    *r.table.ticks = 1;
  }
  return StepEnd::counted_itself;
}

StepEnd execute(StepRun& r) {
  TForm1& form = r.form;
  const tevent& step = r.step;
  const uint8_t a = step.param_a, b = step.param_b;
  // The item forms come first; a command they do not know returns false and is run by the shared
  // switch below.
  if (r.table.item_events && run_item_event_command(step)) return StepEnd::finished;
  switch (static_cast<EventCommand>(step.command)) {
    case EventCommand::show_text:
      text_step(form, r.table, step);
      // This branch never finishes the step by itself; the text stays the current step until
      // something else advances or ends it.
      return StepEnd::kept;
    case EventCommand::set_flag:
      flags[a] = 1;
      return StepEnd::finished;
    case EventCommand::clear_flag:
      flags[a] = 0;
      return StepEnd::finished;
    case EventCommand::give_item:
      // The count stops at 255 here and at 0 in take_item, so it cannot wrap round.
      if (items[a].count < 255) ++items[a].count;
      return StepEnd::finished;
    case EventCommand::take_item:
      if (items[a].count > 0) --items[a].count;
      return StepEnd::finished;
    case EventCommand::show_picture:
      return show_picture(r);
    case EventCommand::redraw_view:
      form.redraw_field();
      return StepEnd::finished;
    case EventCommand::end_event:
      form.stop_event();
      return StepEnd::event_ended;
    case EventCommand::show_actor:
      return show_actor(r);
    case EventCommand::hide_actor:
      return hide_actor(r);
    case EventCommand::move_actor_up:
      return walk(r, 0);
    case EventCommand::move_actor_right:
      return walk(r, 1);
    case EventCommand::move_actor_down:
      return walk(r, 2);
    case EventCommand::move_actor_left:
      return walk(r, 3);
    case EventCommand::add_stat:
      return change_stat(r, 1);
    case EventCommand::subtract_stat:
      return change_stat(r, -1);
    case EventCommand::warp_player:
      actors[0].x = a;
      actors[0].y = b;
      form.redraw_field();
      return StepEnd::finished;
    case EventCommand::change_map:
      return change_map(r);
    case EventCommand::join_party:
      return join_party(r);
    case EventCommand::leave_party:
      return leave_party(r);
    case EventCommand::fixed_battle:
      return battle(r, a);
    case EventCommand::learn_magic:
    case EventCommand::forget_magic:
      if (tcharacter* who = character_at(a))
        who->knows_magic[b] = static_cast<EventCommand>(step.command) == EventCommand::learn_magic ? 1 : 0;
      return StepEnd::finished;
    case EventCommand::goto_event:
      // The old event is closed before the new one starts; the other way round, stop_event would
      // stop the new one.
      form.stop_event();
      *r.table.ticks = 0;
      start_event(form, r.table, a);
      return StepEnd::event_ended;
    case EventCommand::ask_yes_no:
      return ask_yes_no(r);
    case EventCommand::set_encounter_area:
      // The steps walked in the old area do not count towards a battle in the new one.
      steps_since_battle = 0;
      characters[0].encounter_area = a;
      return StepEnd::finished;
    case EventCommand::screen_effect:
      cross_call(form, "play_screen_transition", a, [&] { form.play_screen_transition(a); });
      return StepEnd::finished;
    case EventCommand::play_wave:
      form.play_wave_file(step.text);
      return StepEnd::finished;
    case EventCommand::play_music:
      form.play_music_file(step.text);
      return StepEnd::finished;
    case EventCommand::full_heal:
      // Heals by number, whether or not the character is in the party.
      for (int i = 0; i < kHealedCharacters; ++i) {
        characters[i].hp = characters[i].max_hp;
        characters[i].mp = characters[i].max_mp;
      }
      return StepEnd::finished;
    case EventCommand::shake_screen:
      cross_call(form, "shake_form", -1, [&] { form.shake_form(); });
      return StepEnd::finished;
    case EventCommand::random_battle: {
      // Each area has ten enemies in a row: area 1 draws from 0 to 9, and area 2 with a draw of 4
      // gives enemy 14.
      const int32_t drawn = plus(Random(10), (characters[0].encounter_area - 1) * 10);
      return battle(r, static_cast<uint8_t>(drawn));
    }
  }
  // Not a command: the step is over and the event goes on.
  return StepEnd::finished;
}

}  // namespace

// One tick of the running event: find the step, test its branch, then run its command. The result
// of execute decides whether the step advances, is counted or is left alone.
void run_event_tick(TForm1& form, const EventTable& table) {
  if (!*table.running) return;
  // Timer1 and Timer4 stay off for as long as the event runs; stop_event switches them on again.
  form.Timer1.Enabled = false;
  form.Timer4.Enabled = false;
  TTimer& timer = form.*table.timer;
  if (timer.Interval != kSlowTypingInterval) timer.Interval = kRunningInterval;
  if (table.item_events) form.Timer2.Enabled = true;  // the command menu had switched it off
  form.Timer2.Interval = kEventInputInterval;

  const tevent* step = current_step(table);
  if (step == nullptr) {  // the address lies past the table
    form.stop_event();
    return;
  }
  // Tested before the command on each tick, also when a kept step is entered again, so a branch
  // that holds replaces the command.
  if (branch_holds(table, *step)) {
    const uint8_t target = step->branch_event;
    form.stop_event();
    start_event(form, table, target);
    return;
  }
  StepRun run{form, table, *step};
  // After event_ended nothing may be advanced: another event may already stand at its step 0,
  // which would be skipped.
  switch (execute(run)) {
    case StepEnd::finished:
      form.advance_event_step();
      break;
    case StepEnd::kept:
      *table.ticks = plus(*table.ticks, 1);
      break;
    case StepEnd::counted_itself:
    case StepEnd::event_ended:
      break;
  }
}

void TForm1::Timer3Timer(TObject*) { run_event_tick(*this, map_event_table()); }

// Closes whichever event runs and gives the field its timers back. The event number and step stay
// as they were. With no event running only the enemy picture is hidden.
void TForm1::stop_event() {
  if (map_event_running) {
    Timer3.Enabled = false;
    Timer1.Enabled = true;
    Timer4.Enabled = true;
    Timer3.Interval = kIdleInterval;
    Timer2.Interval = kFieldInputInterval;
    map_event_running = false;
    map_step_ticks = 0;
    moji.Visible = false;
    kao.Visible = false;
  }
  if (item_event_running) {
    Timer6.Interval = kIdleInterval;
    Timer2.Interval = kFieldInputInterval;
    Timer6.Enabled = false;
    Timer1.Enabled = true;
    Timer4.Enabled = true;
    Timer2.Enabled = true;
    Timer3.Enabled = false;
    item_event_running = false;
    item_step_ticks = 0;
    item_l_on.Visible = false;
    state_box.Visible = false;
    command_on_l.Visible = false;
    moji.Visible = false;
    kao.Visible = false;
  }
  enemy_box.Visible = false;
}

// Acts on the running table, so callers need not know which one it is. The message cursor goes
// back to 0 for the text of the next step.
void TForm1::advance_event_step() {
  for (const EventTable* table : {&kMapEvents, &kItemEvents}) {
    if (!*table->running) continue;
    *table->ticks = 0;
    *table->step = static_cast<uint8_t>(*table->step + 1);
    message_cursor = 0;
  }
}


void TForm1::slide_in_picture(const bytes& file) {
  const EventTable* table = running_event_table();
  if (table == nullptr) return;
  const int32_t k = *table->ticks;
  const bool ending_slide = table == &kMapEvents && ending_running;
  TTimer& timer = this->*table->timer;
  if (k == 0) {
    // Off during loading, so that no tick enters this step again while the file is read or an
    // error is shown.
    timer.Enabled = false;
    slide_bitmap = std::make_unique<TBitmap>();
    slide_bitmap->SetSize(kSlideWidth, kSlideHeight);
    try {
      slide_bitmap->LoadFromFile(PathForReading(file));
    } catch (const Exception& e) {
      // No picture to slide in: the event ends and the field is given back.
      slide_bitmap.reset();
      Application->ShowException(e);
      stop_event();
      return;
    }
    // During the ending the timer stays off, and the pause at the end of this routine sets the
    // pace instead.
    if (!ending_slide) timer.Enabled = true;
  }
  if (!slide_bitmap) return;
  // The lower right corner moves in from the top left: at tick 4 it is at (160, 112), so the
  // picture covers (-480, -336) to (160, 112). The 64-bit product cannot overflow for a large tick
  // count.
  const int64_t right = int64_t{40} * k, bottom = int64_t{28} * k;
  // Beyond twice the view nothing is drawn, which also keeps the casts to int below in range.
  if (right > kViewWidth * 2 || bottom > kViewHeight * 2 || right < 0 || bottom < 0) return;
  Canvas()->StretchDraw(Rect(static_cast<int>(right) - kViewWidth, static_cast<int>(bottom) - kViewHeight,
                             static_cast<int>(right), static_cast<int>(bottom)),
                        slide_bitmap.get());
  if (ending_slide) HoldFor(kEndingSlidePause);
}

void TForm1::yesornoKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key != VK_SPACE && Key != VK_RETURN) return;
  play_sound_effect(1);
  for (const EventTable* table : {&kMapEvents, &kItemEvents}) {
    if (!*table->running) continue;
    const tevent* step = current_step(*table);
    // Index 0 takes the event in param_a, any other index the one in param_b. A missing step
    // counts as no event.
    const uint8_t target = step == nullptr ? 0 : yesorno.ItemIndex == 0 ? step->param_a : step->param_b;
    // An answer without an event keeps the question open.
    if (target == 0) return;
    yesorno_box.Visible = false;
    // Must come before start_event: it clears the running flag and the tick count of 1 that
    // ask_yes_no left, so the new event begins at tick 0.
    stop_event();
    start_event(*this, *table, target);
  }
  present_back_buffer();
}

}  // namespace tuvane
