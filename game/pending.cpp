// Routines whose own work is still being written: each does nothing visible yet. A routine leaves
// this file when its real body lands.
#include "game/tuvane_u1.h"

namespace tuvane {

void TForm1::Timer6Timer(vcl::TObject*) {}
void TForm1::play_screen_transition(uint8_t) {}
void TForm1::dissolve_to_black() {}
void TForm1::play_ending() {}

}  // namespace tuvane
