// The credits form: its design, its placement each time it is shown, and its way back.
#include "game/tuvane_u3.h"

#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

TForm3* Form3 = nullptr;

TForm3::TForm3() {
  build_design();
  OnShow = [this](TObject* s) { FormShow(s); };
  // The window manager's close goes back to the launcher, as "戻る" does.
  OnCloseRequest = [this](TObject* s) { Button6Click(s); };
  const Placement pl = place_form(Screen->Width, Screen->Height);
  SetBounds(pl.left, pl.top, 800, 600);
  DoCreate();
}

void TForm3::build_design() {
  Name = "Form3";
  BorderStyle = TBorderStyle::bsNone;
  Color = clBlack;
  Visible = false;

  Button6.Name = "Button6";
  Button6.Caption = SJ("戻る");
  Button6.SetBounds(7, 8, 142, 45);
  Button6.Font.Name = SJ("HG正楷書体-PRO");
  Button6.Font.SetHeight(19);
  Button6.Font.Color = clBlack;
  Button6.OnClick = [this](TObject* s) { Button6Click(s); };

  // Labels with a box of their own wrap their text inside it; the others size to their text.
  struct Design {
    TLabel* label;
    int left, top, width, height;  // width 0: sized to its text
    const char* face;
    int pixels;
    const char* text;
  };
  const Design labels[] = {
      {&Label8, 3, 364, 0, 0, "ＭＳ Ｐ明朝", 96, "tuvane 制作班"},
      {&Label2, 323, 476, 466, 61, "HG正楷書体-PRO", 19,
       "このゲームとその見本の物語は、tuvane 制作班が作りました。"},
      {&Label1, 147, 48, 322, 57, "HG正楷書体-PRO", 19,
       "このゲームのファイルは、すべてこのプログラムと同じフォルダにあります。"},
      {&Label3, 11, 240, 0, 0, "HG正楷書体-PRO", 29, "スタッフ"},
      {&Label4, 407, 280, 0, 0, "HG正楷書体-PRO", 19, "シナリオ　tuvane 制作班"},
      {&Label5, 447, 300, 0, 0, "HG正楷書体-PRO", 19, "音楽　tuvane 制作班"},
      {&Label6, 387, 544, 0, 0, "HG正楷書体-PRO", 19, "キャラクター・絵　tuvane 制作班"},
      {&Label7, 575, 12, 197, 192, "HG正楷書体-PRO", 48, "実装\r\n構成\r\n制作班"},
  };
  for (const Design& d : labels) {
    TLabel& l = *d.label;
    l.Color = clBlack;
    l.Font.Name = Utf8ToCp932(d.face);
    l.Font.SetHeight(d.pixels);
    l.Font.Color = clWhite;
    if (d.width > 0) {
      l.AutoSize = false;
      l.WordWrap = true;
      l.SetBounds(d.left, d.top, d.width, d.height);
    } else {
      l.SetBounds(d.left, d.top, 0, 0);
    }
    l.Caption = Utf8ToCp932(d.text);
  }
}

// Placed each time it is shown; on a screen exactly 800 pixels wide it takes the screen's height.
void TForm3::FormShow(TObject*) {
  Width = 800;
  Height = 600;
  Top = (Screen->Height - 600) / 2 - 20;
  Left = (Screen->Width - 800) / 2;
  if (Screen->Width == 800) {
    Top = 0;
    Left = 0;
    Height = Screen->Height;
  }
}

void TForm3::Button6Click(TObject*) {
  Close();
}

}  // namespace tuvane
