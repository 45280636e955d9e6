// Routines whose own work is still being written: each does nothing visible yet. A routine leaves
// this file when its real body lands.
#include "game/tuvane_u1.h"

namespace tuvane {}  // namespace tuvane
