#pragma once
// The credits form, shown over the launcher.
#include "vcl/controls.h"

namespace tuvane {

class TForm3 : public vcl::TForm {
 public:
  TForm3();
};

extern TForm3* Form3;

}  // namespace tuvane
