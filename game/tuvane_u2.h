#pragma once
// The launcher form: the first screen of the program, over the game form.
#include "vcl/controls.h"

namespace tuvane {

class TForm2 : public vcl::TForm {
 public:
  TForm2();
  void FormCreate(vcl::TObject* Sender);
};

extern TForm2* Form2;

}  // namespace tuvane
