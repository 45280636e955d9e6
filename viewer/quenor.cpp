// The viewer form: its design and placement, the pages and their typing, the animation and the music.
#include "viewer/quenor.h"

#include <exception>
#include <string>

#include "mask/maskmake.h"
#include "vcl/application.h"
#include "vcl/sjis.h"
#include "viewer/embedded_pictures.h"
#include "viewer/pages.h"

namespace quenor {

using namespace vcl;

TForm1* Form1 = nullptr;
tsprite viewer_sprites[2] = {};
int32_t current_page = 0;
int32_t page_text_cursor = 0;

namespace {

constexpr int kSpriteCount = 2;

const AnsiString& brush_face() {
  return SJ("HG正楷書体-PRO");
}

void brush_font(TControl& c, int pixels, TColor color) {
  c.Font.Name = brush_face();
  c.Font.SetHeight(pixels);
  c.Font.Color = color;
}

}  // namespace

TForm1::TForm1() {
  build_design();
  OnCreate = [this](TObject* s) { FormCreate(s); };
  DoCreate();
}

void TForm1::build_design() {
  Name = "Form1";
  BorderStyle = TBorderStyle::bsNone;
  Color = clBlack;
  Visible = false;

  Image.Name = "Image";
  Image.SetBounds(0, 0, 320, 223);
  moji.Name = "moji";
  moji.SetBounds(16, 296, 465, 261);

  struct Caption {
    TLabel* label;
    const char* name;
    const char* text;
    int left, top, pixels;
  };
  const Caption labels[] = {
      {&page_l, "page_l", "ページ", 16, 264, 19},
      {&Label2, "Label2", "zada", 396, 16, 37},
      {&Label1, "Label1", "音楽（ＭＩＤＩ）", 520, 252, 19},
  };
  for (const Caption& l : labels) {
    l.label->Name = l.name;
    l.label->SetBounds(l.left, l.top, 0, 0);
    brush_font(*l.label, l.pixels, clWhite);
    l.label->Caption = Utf8ToCp932(l.text);
  }
  Label3.Name = "Label3";
  Label3.AutoSize = false;
  Label3.WordWrap = true;
  Label3.SetBounds(416, 76, 309, 109);
  brush_font(Label3, 21, clWhite);
  Label3.Caption = restorers_note();

  struct Button {
    TSpeedButton* button;
    const char* name;
    const char* caption;
    int left, top, width, height;
    void (TForm1::*click)(TObject*);
  };
  const Button buttons[] = {
      {&SpeedButton5, "SpeedButton5", "閉じる", 712, 144, 73, 41, &TForm1::SpeedButton5Click},
      {&SpeedButton2, "SpeedButton2", "前へ", 568, 192, 109, 41, &TForm1::SpeedButton2Click},
      {&SpeedButton1, "SpeedButton1", "次へ", 676, 192, 109, 41, &TForm1::SpeedButton1Click},
      {&SpeedButton3, "SpeedButton3", "オン", 676, 240, 57, 41, &TForm1::SpeedButton3Click},
      {&SpeedButton4, "SpeedButton4", "オフ", 732, 240, 53, 41, &TForm1::SpeedButton4Click},
  };
  for (const Button& b : buttons) {
    b.button->Name = b.name;
    b.button->Caption = Utf8ToCp932(b.caption);
    b.button->SetBounds(b.left, b.top, b.width, b.height);
    brush_font(*b.button, 19, clWindowText);
    b.button->OnClick = [this, click = b.click](TObject* s) { (this->*click)(s); };
  }

  Image1.Name = "Image1";
  Image1.SetBounds(528, 304, 257, 257);
  load_embedded_picture("image1.bmp", *Image1.Picture());

  for (TImage* hidden : {&mask, &opcg, &mem, &bak}) hidden->Visible = false;
  mask.Name = "mask";
  opcg.Name = "opcg";
  mem.Name = "mem";
  bak.Name = "bak";
  load_embedded_picture("opcg.bmp", *opcg.Picture());
  load_embedded_picture("bak.bmp", *bak.Picture());

  mid_p.OnNotify = [this](TObject* s) { mid_pNotify(s); };
  Timer1.Interval = 100;
  Timer1.Enabled = true;
  Timer1.OnTimer = [this](TObject* s) { Timer1Timer(s); };
}

// Placed first: 800 x 600, 20 pixels above the centre of the screen; on a screen 600 pixels high,
// at the top left, as high as the screen.
void TForm1::FormCreate(TObject*) {
  Width = 800;
  if (Screen->Height == 600) {
    Top = 0;
    Height = static_cast<int>(Screen->Height);
    Left = 0;
  } else {
    Height = 600;
    Top = (Screen->Height - 600) / 2 - 20;
    Left = (Screen->Width - 800) / 2;
  }

  TBitmap* sheet = opcg.Picture();
  mask.Picture()->SetSize(640, 200);
  mask.Picture()->Canvas()->CopyMode = SRCCOPY;
  mask.Picture()->Canvas()->Draw(0, 0, sheet);
  make_mask(sheet, mask.Picture());

  mem.Picture()->SetSize(320, 224);
  mem.Picture()->Canvas()->CopyMode = SRCCOPY;
  mem.Picture()->Canvas()->Draw(0, 0, bak.Picture());

  // Frame size, destination (left, top) to (right, bottom), sheet row, frame delay.
  auto set_up = [](tsprite& s, int32_t w, int32_t h, int32_t left, int32_t top, int32_t sheet_top,
                   int32_t delay) {
    s.width = w;
    s.height = h;
    s.screen_left = left;
    s.screen_top = top;
    s.screen_right = left + w;
    s.screen_bottom = top + h;
    s.sheet_top = sheet_top;
    s.first_frame = 0;
    s.last_frame = 1;
    s.frame = 0;
    s.anim_delay = delay;
    s.active = 1;
  };
  set_up(viewer_sprites[0], 320, 48, 0, 175, 0, 0);    // the grass band
  set_up(viewer_sprites[1], 32, 80, 150, 135, 55, 5);  // the standing figure

  share_sheet_palette();

  show_page(1);
  play_viewer_music("oct06.mid");
}

// ---- pages ----

void TForm1::show_page(uint8_t n) {
  current_page = n;
  page_l.Caption = std::to_string(n) + SJ("ページ");
  type_page_text(page_text(n));
}

void TForm1::clear_page_text() {
  moji.Visible = true;
  TCanvas* c = moji.Canvas();
  c->Brush.Color = clBlack;
  c->Font.Name = brush_face();
  c->Font.Color = clWhite;
  c->Font.SetSize(18);
  c->FillRect(Rect(0, 0, moji.Width, moji.Height));
}

// Typed as fast as it can be drawn, one character (two bytes) to a 24-pixel cell, 18 to a line, each
// shown at once (the form's pending repaints carried out); no other message is handled meanwhile.
void TForm1::type_page_text(const AnsiString& text) {
  clear_page_text();
  TCanvas* c = moji.Canvas();
  const std::size_t characters = text.size() / 2;
  for (std::size_t k = 0; k <= characters; ++k) {
    page_text_cursor = static_cast<int32_t>(k);
    const std::size_t at = 2 * k;
    if (at < text.size()) {
      c->TextOut(static_cast<int>(k % kCharsPerLine) * kCellSize,
                 static_cast<int>(k / kCharsPerLine) * kCellSize, text.substr(at, 2));
    }
    Update();
  }
  page_text_cursor = 0;
}

void TForm1::SpeedButton1Click(TObject*) {
  if (current_page < kPageCount) ++current_page;
  show_page(static_cast<uint8_t>(current_page));
}

void TForm1::SpeedButton2Click(TObject*) {
  if (current_page > 1) --current_page;
  show_page(static_cast<uint8_t>(current_page));
}

void TForm1::SpeedButton5Click(TObject*) {
  Close();
}

// ---- animation ----

void TForm1::draw_sprite(uint8_t i) {
  if (i >= kSpriteCount) return;
  tsprite& s = viewer_sprites[i];
  const TRect dest = Rect(s.screen_left, s.screen_top, s.screen_right, s.screen_bottom);
  const TRect source =
      Rect(s.frame * s.width, s.sheet_top, s.frame * s.width + s.width, s.sheet_top + s.height);
  TCanvas* c = mem.Picture()->Canvas();
  c->CopyMode = SRCPAINT;
  c->CopyRect(dest, mask.Picture()->Canvas(), source);
  c->CopyMode = SRCAND;
  c->CopyRect(dest, opcg.Picture()->Canvas(), source);
  ++s.anim_tick;
  if (s.anim_tick > s.anim_delay) {
    ++s.frame;
    s.anim_tick = 0;
  }
  if (s.frame > s.last_frame || s.frame < s.first_frame)
    s.frame = s.hold_last == 1 ? s.last_frame : s.first_frame;
}

void TForm1::erase_sprite(uint8_t i) {
  if (i >= kSpriteCount) return;
  const tsprite& s = viewer_sprites[i];
  const TRect r = Rect(s.screen_left, s.screen_top, s.screen_right, s.screen_bottom);
  TCanvas* c = mem.Picture()->Canvas();
  c->CopyMode = SRCCOPY;
  c->CopyRect(r, bak.Picture()->Canvas(), r);
}

void TForm1::present_frame() {
  TCanvas* c = Image.Canvas();
  c->CopyMode = SRCCOPY;
  c->Draw(0, 0, mem.Picture());
}

void TForm1::share_sheet_palette() {
  for (TImage* image : {&bak, &mask, &mem}) image->Picture()->Palette = opcg.Picture()->Palette;
}

// The grass band is drawn after the figure, so that its blades lie over the figure's feet; the back
// buffer holds the plain background again afterwards.
void TForm1::Timer1Timer(TObject*) {
  draw_sprite(1);
  draw_sprite(0);
  present_frame();
  erase_sprite(1);
  erase_sprite(0);
}

// ---- music ----

// Plays a piece of the program folder in a loop (mid_pNotify plays it again at its end). A piece
// that is missing or cannot be played is reported, and the viewer goes on without music.
void TForm1::play_viewer_music(const AnsiString& name) {
  if (name.empty()) return;
  try {
    PlayLoopedFromProgramFolder(mid_p, name);
  } catch (const std::exception&) {
    ShowMessage(SJ("midiファイルロード失敗です"));
  }
}

void TForm1::mid_pNotify(TObject*) {
  if (mid_p.NotifyValue() == TMPNotifyValues::nvSuccessful) mid_p.Play();
}

void TForm1::SpeedButton3Click(TObject*) {
  play_viewer_music("oct06.mid");
}

void TForm1::SpeedButton4Click(TObject*) {
  try {
    mid_p.Stop();
  } catch (const std::exception&) {
    // Nothing was open: there is nothing to stop.
  }
}

}  // namespace quenor
