#include "game/tuvane_u3.h"

#include "game/tuvane_u1.h"
#include "vcl/application.h"

namespace tuvane {

using namespace vcl;

TForm3* Form3 = nullptr;

TForm3::TForm3() {
  Name = "Form3";
  BorderStyle = TBorderStyle::bsNone;
  Color = clBlack;
  Visible = false;
  const Placement pl = place_form(Screen->Width, Screen->Height);
  SetBounds(pl.left, pl.top, 800, 600);
  DoCreate();
}

}  // namespace tuvane
