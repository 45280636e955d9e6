// The item-event interpreter: the events of "item.eve", started by using an item, run on Timer6
// by the interpreter of both step tables. Here are the item events' own forms of a few commands:
// they act on the member the item was used on and leave the field view alone.
#include "game/event_interpreter.h"

namespace tuvane {

bool run_item_event_command(const tevent& step) {
  const uint8_t a = step.param_a, b = step.param_b;
  switch (static_cast<EventCommand>(step.command)) {
    case EventCommand::show_actor:
    case EventCommand::hide_actor:
      // No cell is marked and nothing is redrawn: the actor is seen at the next drawing of the view.
      if (tactor* actor = actor_at(a))
        actor->present = static_cast<EventCommand>(step.command) == EventCommand::show_actor ? 1 : 0;
      return true;
    case EventCommand::add_stat:
    case EventCommand::subtract_stat:
      if (tcharacter* who = character_at(current_member)) {
        if (int32_t* field = stat_field(*who, a)) {
          const uint32_t d = static_cast<EventCommand>(step.command) == EventCommand::add_stat ? b : 0u - b;
          *field = static_cast<int32_t>(static_cast<uint32_t>(*field) + d);
        }
      }
      return true;
    case EventCommand::learn_magic:
    case EventCommand::forget_magic:
      if (tcharacter* who = character_at(current_member))
        who->knows_magic[b] = static_cast<EventCommand>(step.command) == EventCommand::learn_magic ? 1 : 0;
      return true;
    case EventCommand::random_battle:
      return true;  // not a command of item events: the step is over and the event goes on
    default:
      return false;
  }
}

void TForm1::Timer6Timer(vcl::TObject*) { run_event_tick(*this, item_event_table()); }

}  // namespace tuvane
