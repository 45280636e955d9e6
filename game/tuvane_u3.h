#pragma once
// The credits form, shown over the launcher.
#include "vcl/controls.h"

namespace tuvane {

class TForm3 : public vcl::TForm {
 public:
  TForm3();

  // ---- components (the form design) ----
  vcl::TButton Button6{this};  // back to the launcher
  vcl::TLabel Label8{this};    // the makers
  vcl::TLabel Label2{this};    // a sentence about them
  vcl::TLabel Label1{this};    // where the game's files are
  vcl::TLabel Label3{this};    // heading of the list of who did what
  vcl::TLabel Label4{this};    // scenario
  vcl::TLabel Label5{this};    // music
  vcl::TLabel Label6{this};    // characters and pictures
  vcl::TLabel Label7{this};    // programming and direction

  // ---- handlers ----
  void FormShow(vcl::TObject* Sender);
  void Button6Click(vcl::TObject* Sender);

 private:
  void build_design();
};

extern TForm3* Form3;

}  // namespace tuvane
