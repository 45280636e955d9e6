#pragma once
// Speed buttons (TSpeedButton) live with the other controls.
#include "vcl/controls.h"
