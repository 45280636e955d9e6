// The launcher form: its design, placement and buttons.
#include "game/tuvane_u2.h"

#include "game/tuvane_u1.h"
#include "game/tuvane_u3.h"
#include "vcl/application.h"
#include "vcl/clock.h"
#include "vcl/process.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

TForm2* Form2 = nullptr;

namespace {

// The pause of each round while the viewer runs: the launcher's wait dispatches the program's
// messages between polls without keeping a processor busy.
constexpr std::uint32_t kViewerPollPauseMs = 5;

void brush_font(TControl& c, int pixels, TColor color) {
  c.Font.Name = SJ("HG正楷書体-PRO");
  c.Font.SetHeight(pixels);
  c.Font.Color = color;
}

}  // namespace

TForm2::TForm2() {
  build_design();
  OnCreate = [this](TObject* s) { FormCreate(s); };
  // The window manager's close (its button, Alt+F4) quits, as "止める" does.
  OnCloseRequest = [this](TObject* s) { Button4Click(s); };
  DoCreate();
}

void TForm2::build_design() {
  Name = "Form2";
  BorderStyle = TBorderStyle::bsNone;
  Color = clBlack;
  Visible = false;

  Shape1.SetBounds(364, 28, 61, 253);
  Shape1.BrushClear = true;
  Shape1.Pen.Color = clWhite;

  Label2.AutoSize = false;
  Label2.WordWrap = true;
  Label2.SetBounds(371, 36, 48, 240);
  Label2.Color = clBlack;
  brush_font(Label2, 48, clWhite);
  Label2.Caption = SJ("ミナ・ロウ");

  Label1.AutoSize = false;
  Label1.WordWrap = true;
  Label1.SetBounds(263, 452, 266, 57);
  Label1.Color = clBlack;
  brush_font(Label1, 19, clWhite);
  Label1.Caption = SJ("セーブは１つしかできません。「新しくする」を選択するとそれ以前のデータは消去されます");

  struct Design {
    TButton* button;
    const char* caption;
    int left, top, width, height;
    void (TForm2::*click)(TObject*);
  };
  const Design buttons[] = {
      {&Button1, "zada", 311, 304, 169, 30, &TForm2::Button1Click},
      {&Button2, "続きをする", 311, 340, 169, 30, &TForm2::Button2Click},
      {&Button7, "情報", 311, 376, 169, 30, &TForm2::Button7Click},
      {&Button3, "新しく始める", 311, 412, 169, 30, &TForm2::Button3Click},
      {&Button5, "画面サイズ変更", 256, 520, 137, 25, &TForm2::Button5Click},
      {&Button6, "画面サイズ戻す", 395, 520, 142, 25, &TForm2::Button6Click},
      {&Button4, "止める", 326, 568, 140, 25, &TForm2::Button4Click},
  };
  int tab_order = 0;
  for (const Design& d : buttons) {
    d.button->Caption = Utf8ToCp932(d.caption);
    d.button->SetBounds(d.left, d.top, d.width, d.height);
    brush_font(*d.button, 19, clBlack);
    d.button->TabOrder = tab_order++;
    d.button->OnClick = [this, click = d.click](TObject* s) { (this->*click)(s); };
  }
  Button1.Name = "Button1";
  Button2.Name = "Button2";
  Button3.Name = "Button3";
  Button4.Name = "Button4";
  Button5.Name = "Button5";
  Button6.Name = "Button6";
  Button7.Name = "Button7";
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

// The viewer runs on its own while both forms are hidden; the launcher comes back when it ends, at
// once when it cannot be started.
void TForm2::Button1Click(TObject*) {
  Hide();
  if (Form1 != nullptr) Form1->Hide();
  const ProcessHandle viewer = StartProgram(kViewerProgram);
  if (viewer != 0) {
    while (!Application->Terminated() && WaitForProcess(viewer, 0) == WaitResult::TimedOut) {
      Application->ProcessMessages();
      Sleep(kViewerPollPauseMs);
    }
    CloseProcess(viewer);
  }
  Show();
}

void TForm2::Button2Click(TObject*) {
  Close();
  if (Form1 == nullptr) return;
  Form1->Show();
  Form1->continue_game();
}

void TForm2::Button3Click(TObject*) {
  Close();
  if (Form1 == nullptr) return;
  Form1->Show();
  Form1->start_new_game();
}

void TForm2::Button4Click(TObject*) {
  if (Form1 != nullptr) Form1->Close();
}

void TForm2::Button5Click(TObject*) {
  if (Form1 != nullptr) Form1->switch_display_mode();
}

void TForm2::Button6Click(TObject*) {
  if (Form1 != nullptr) Form1->restore_display_mode();
}

void TForm2::Button7Click(TObject*) {
  if (Form3 != nullptr) Form3->Show();
}

}  // namespace tuvane
