// The book viewer: its one form, the main form, until it is closed.
#include "vcl/application.h"
#include "viewer/quenor.h"

int main(int argc, char** argv) {
  vcl::Application->Initialize(argc, argv);
  vcl::Application->Title = "quenor_p";
  vcl::Application->CreateForm(quenor::Form1);
  vcl::Application->Run();
  return 0;
}
