#pragma once
// The launcher form: the first screen of the program, over the game form. It offers the book
// viewer, continue, the credits, a new game, the display switch and its undo, and quitting.
#include "vcl/controls.h"

namespace tuvane {

// The viewer program, started by its bare file name from the program folder or the search path.
inline constexpr const char* kViewerProgram = "quenor_p";

class TForm2 : public vcl::TForm {
 public:
  TForm2();

  // ---- components (the form design) ----
  vcl::TShape Shape1{this};  // the frame around the title
  vcl::TLabel Label2{this};  // the title, one character a line
  vcl::TLabel Label1{this};  // the note on the one save slot
  vcl::TButton Button1{this};
  vcl::TButton Button2{this};
  vcl::TButton Button7{this};
  vcl::TButton Button3{this};
  vcl::TButton Button5{this};
  vcl::TButton Button6{this};
  vcl::TButton Button4{this};

  // ---- handlers ----
  void FormCreate(vcl::TObject* Sender);
  void Button1Click(vcl::TObject* Sender);  // the viewer
  void Button2Click(vcl::TObject* Sender);  // continue
  void Button3Click(vcl::TObject* Sender);  // new game
  void Button4Click(vcl::TObject* Sender);  // quit
  void Button5Click(vcl::TObject* Sender);  // the display to 800 x 600
  void Button6Click(vcl::TObject* Sender);  // the display back
  void Button7Click(vcl::TObject* Sender);  // the credits

 private:
  void build_design();
};

extern TForm2* Form2;

}  // namespace tuvane
