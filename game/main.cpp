// The game program: the game form (the main form), the launcher and the credits form.
#include "game/tuvane_u1.h"
#include "game/tuvane_u2.h"
#include "game/tuvane_u3.h"
#include "vcl/application.h"

int main(int argc, char** argv) {
  vcl::Application->Initialize(argc, argv);
  vcl::Application->TakeTerminationSignals();
  vcl::Application->Title = "tuvane";
  vcl::Application->CreateForm(tuvane::Form1);
  vcl::Application->CreateForm(tuvane::Form2);
  vcl::Application->CreateForm(tuvane::Form3);
  vcl::Application->Run();
  return 0;
}
