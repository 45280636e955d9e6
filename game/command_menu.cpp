// The command menu of the field.
#include "game/tuvane_u1.h"

namespace tuvane {

// Back to the field: the field timers run again and the view shows where the box was.
void TForm1::close_command_menu() {
  if (!command_on_l.Visible) return;
  Timer1.Enabled = true;
  Timer2.Enabled = true;
  Timer3.Enabled = false;
  Timer6.Enabled = false;
  command_on_l.Visible = false;
  present_back_buffer();
}

}  // namespace tuvane
