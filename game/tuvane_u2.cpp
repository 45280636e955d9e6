#include "game/tuvane_u2.h"

#include "game/tuvane_u1.h"
#include "vcl/application.h"

namespace tuvane {

using namespace vcl;

TForm2* Form2 = nullptr;

TForm2::TForm2() {
  Name = "Form2";
  BorderStyle = TBorderStyle::bsNone;
  Color = clBlack;
  Visible = false;
  OnCreate = [this](TObject* s) { FormCreate(s); };
  DoCreate();
}

// Placed by the game form's size, which is 800 x 600 by now: the same placement as the game form.
void TForm2::FormCreate(TObject*) {
  const int form_width = Form1 != nullptr ? static_cast<int>(Form1->Width) : 800;
  const int form_height = Form1 != nullptr ? static_cast<int>(Form1->Height) : 600;
  int top = (Screen->Height - form_height) / 2 - 20;
  int left = (Screen->Width - form_width) / 2;
  if (Screen->Width == 800) {
    top = 0;
    left = 0;
  }
  SetBounds(left, top, 800, 600);
}

}  // namespace tuvane
