// The game form: its design, creation, activation, closing and destruction.
#include "game/tuvane_u1.h"

#include "game/random.h"
#include "game/tuvane_u2.h"
#include "mask/maskmake.h"
#include "vcl/application.h"
#include "vcl/files.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

// Builds the 800 x 600 game form and the bitmaps that the drawing code works with. The constructor
// lays out the components first, then attaches the handlers, and last calls DoCreate, because the
// creation handler uses the palette, the dither strip and the 8 x 8 pattern image made by the
// layout. Creation opens the sounds, positions the form and derives three faded copies of the
// effect sheet with their masks. The fading code takes its strength from the shared fade_pattern,
// not from a parameter. Closing releases bitmaps and destruction frees the sounds.
TForm1* Form1 = nullptr;

std::unique_ptr<TBitmap> background_bitmap;
std::unique_ptr<TBitmap> back_buffer;
std::unique_ptr<TBitmap> tile_sheet;
std::unique_ptr<TBitmap> effect_sheet;
std::unique_ptr<TBitmap> effect_mask;
// Zero means that the sound is not open: FormCreate stores it when opening fails, and FormDestroy
// skips it.
HWAVE attack_wave0 = 0;
HWAVE attack_wave1 = 0;
HWAVE cancel_wave = 0;
HWAVE confirm_wave = 0;
bool launcher_pending = false;

// The values run from 0 to 15, so each pattern keeps the black cells of the one before. Pattern 13
// leaves white only the cells holding 14 or 15, and pattern 15 is black throughout.
const uint8_t kDitherThreshold[8][8] = {
    {4, 14, 7, 10, 2, 12, 5, 10}, {9, 0, 10, 2, 15, 1, 8, 6},   {6, 15, 4, 8, 7, 11, 4, 15},
    {11, 5, 12, 1, 14, 2, 13, 0}, {3, 8, 3, 10, 5, 9, 7, 9},    {14, 2, 13, 7, 8, 1, 11, 6},
    {0, 11, 4, 12, 3, 12, 3, 14}, {13, 6, 9, 0, 15, 5, 13, 1},
};

namespace {

// The palette handle of `p`'s 256-colour picture; 32-bit surfaces keep it without using it.
constexpr HPALETTE kGamePalette = 1;

void place(TControl& c, int left, int top, int width, int height) { c.SetBounds(left, top, width, height); }

// The face name is written as UTF-8 in the source and is converted to code page 932 for the font.
void caption_font(TControl& c, const char* face_utf8, int pixels, TColor color) {
  c.Font.Name = Utf8ToCp932(face_utf8);
  c.Font.SetHeight(pixels);
  c.Font.Color = color;
}

}  // namespace

// Centres the form and raises it by 20 pixels: a 1024 x 768 screen gives left 112 and top 84 - 20
// = 64. A width of exactly 800 gives 0, 0 whatever the height. On a smaller screen the results are
// negative, so 640 x 480 gives -80, -80.
Placement place_form(int screen_width, int screen_height) {
  Placement pl{(screen_width - 800) / 2, (screen_height - 600) / 2 - 20};
  if (screen_width == 800) pl = {0, 0};
  return pl;
}

TForm1::TForm1() {
  build_design();
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, int& action) { FormClose(s, action); };
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  mid_p.OnNotify = [this](TObject* s) { mid_pNotify(s); };
  // Field view and walking.
  w1.Visible = false;
  Timer1.OnTimer = [this](TObject* s) { Timer1Timer(s); };
  Timer2.OnTimer = [this](TObject* s) { Timer2Timer(s); };
  Timer3.OnTimer = [this](TObject* s) { Timer3Timer(s); };
  Timer4.OnTimer = [this](TObject* s) { Timer4Timer(s); };
  // Map events and the message window.
  build_event_design();
  OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    FormMouseDown(s, b, sh, x, y);
  };
  OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    FormMouseUp(s, b, sh, x, y);
  };
  // Command menu and status panel.
  build_menu_design();
  build_panel_design();
  build_battle_controls();
  Timer6.OnTimer = [this](TObject* s) { Timer6Timer(s); };
  build_special_attack_controls();
  // Must stay last: FormCreate runs from here and needs OnCreate assigned and the design complete.
  DoCreate();
}

TForm1::~TForm1() = default;

void TForm1::build_design() {
  Name = "Form1";
  BorderStyle = TBorderStyle::bsNone;
  Color = clBlack;
  caption_font(*this, "ＭＳ Ｐゴシック", 12, clBlack);
  SetBounds(0, 0, 800, 600);

  // The timers are all off in the design, before anything could tick.
  for (auto* t : {&Timer1, &Timer2, &Timer3, &moji_wait, &Timer4, &Timer5, &Timer6, &Timer7}) t->Enabled = false;
  Timer1.Interval = 100;
  Timer2.Interval = 50;
  Timer3.Interval = 90;
  moji_wait.Interval = 50;
  Timer4.Interval = 1500;
  Timer5.Interval = 60;
  Timer6.Interval = 90;
  Timer7.Interval = 300;

  // Work images: never shown.
  for (auto* img : {&charmap, &mask, &kaomap, &p, &load_b, &bpat, &mem1, &mem2, &zanzou1, &zanzou2, &zanzou3,
                    &mask1, &mask2, &mask3}) {
    img->Visible = false;
  }
  place(charmap, 0, 0, 256, 768);
  place(mask, 0, 0, 256, 768);
  // The sprite sheet's design picture is a blank (transparent) placeholder until a map loads.
  charmap.Picture()->SetSize(256, 768);
  charmap.Picture()->Canvas()->Brush.Color = clWhite;
  charmap.Picture()->Canvas()->FillRect(Rect(0, 0, 256, 768));
  place(p, 0, 0, 128, 128);
  p.Picture()->SetSize(128, 128);
  // FormCreate and build_faded_afterimage copy this palette to the other work bitmaps, so it has
  // to be set before either runs.
  p.Picture()->Palette = kGamePalette;
  place(load_b, 0, 0, 256, 16);
  build_dither_strip();
  place(bpat, 0, 0, 8, 8);
  bpat.Picture()->SetSize(8, 8);

  struct Box {
    TGroupBox* box;
    const char* caption;
    int left, top, width, height;
  };
  // The six boxes lie inside the 640 x 448 view and partly share places: item_l_on and tokusyu_box
  // have the same bounds, and state_box covers the column used by command_on_l and enemy_com_box.
  for (const Box& b : {Box{&item_l_on, "アイテム", 76, 4, 421, 437}, Box{&tokusyu_box, "特殊攻撃", 76, 4, 421, 437},
                       Box{&command_on_l, "コマンド", 500, 4, 133, 221}, Box{&state_box, "誰？", 500, 4, 133, 437},
                       Box{&enemy_com_box, "コマンド", 500, 224, 133, 217},
                       Box{&yesorno_box, "選択", 500, 336, 133, 109}}) {
    b.box->Caption = Utf8ToCp932(b.caption);
    b.box->Color = clBlack;
    caption_font(*b.box, "ＭＳ Ｐ明朝", 16, clWhite);
    place(*b.box, b.left, b.top, b.width, b.height);
    b.box->Visible = false;
  }

  place(enemy_box, 120, 92, 413, 281);
  enemy_box.Stretch = true;
  enemy_box.Visible = false;

  // Panel1 runs along the lower edge of the 640 x 448 view and Panel2 along its right edge. Panel2
  // and Panel3 end at y = 605, past the form's height of 600, so their lower bevels fall outside
  // it.
  place(Panel1, 0, 448, 640, 4);
  place(Panel2, 640, -12, 4, 617);
  place(Panel3, 148, 452, 4, 153);
  for (auto* panel : {&Panel1, &Panel2, &Panel3}) {
    panel->Color = clBtnFace;
    panel->BevelOuter = TBevelCut::bvRaised;
  }

  place(kao, -4, 452, 152, 152);
  kao.Visible = false;
  place(moji, 164, 460, 485, 149);
  moji.Visible = false;
  moji.Picture()->SetSize(485, 149);

  wait_mark.Caption = SJ("▼");
  place(wait_mark, 604, 572, 29, 29);
  caption_font(wait_mark, "ＭＳ 明朝", 29, clWhite);
  wait_mark.Transparent = true;
  wait_mark.Visible = false;

  list1.Visible = false;

  WaveMix1.Channels = 15;
  WaveMix1.Activated = true;

  GameInput1.AutoUpdate = true;
  GameInput1.InputMode = imKeyBoard;
}

// The strip of 8 x 8 dither patterns: pattern k at x = 8k in the top rows; 0 to 15 nested, 16 to 31 white.
void TForm1::build_dither_strip() {
  TBitmap* strip = load_b.Picture();
  strip->SetSize(256, 16);
  strip->Palette = kGamePalette;
  TCanvas* c = strip->Canvas();
  // White comes first because the loop below sets only the black cells; the untouched right half
  // supplies patterns 16 to 31.
  c->Brush.Color = clWhite;
  c->FillRect(Rect(0, 0, 256, 16));
  for (int k = 0; k < 16; ++k) {
    for (int r = 0; r < 8; ++r) {
      for (int col = 0; col < 8; ++col) {
        if (k >= kDitherThreshold[r][col]) c->SetPixel(8 * k + col, r, clBlack);
      }
    }
  }
}

// Names the same eight timers as build_design; a timer added to the form belongs in both lists.
void TForm1::stop_all_timers() {
  for (auto* t : {&Timer1, &Timer2, &Timer3, &moji_wait, &Timer4, &Timer5, &Timer6, &Timer7}) t->Enabled = false;
}

void TForm1::FormCreate(TObject*) {
  // Makes the first FormActivate show Form2.
  launcher_pending = true;

  // The work bitmaps come first: whatever fails later, the drawing routines find them.
  background_bitmap = std::make_unique<TBitmap>();
  back_buffer = std::make_unique<TBitmap>();
  tile_sheet = std::make_unique<TBitmap>();
  back_buffer->SetSize(640, 448);
  back_buffer->Palette = p.Picture()->Palette;
  // The buffer must exist before it can be watched, so this follows its creation.
  watch_back_buffer();
  effect_sheet = std::make_unique<TBitmap>();
  effect_mask = std::make_unique<TBitmap>();

  // A save that an earlier run could not finish is finished now.
  try {
    CompleteProgramFileReplacement();
  } catch (...) {
    Application->HandleException();
  }

  // A sound that cannot be opened is reported and stays silent; the start-up goes on.
  struct Wave {
    HWAVE* handle;
    const char* file;
  };
  for (const Wave& w : {Wave{&attack_wave0, "kougeki0.wav"}, Wave{&cancel_wave, "button1.wav"},
                        Wave{&attack_wave1, "kougeki1.wav"}, Wave{&confirm_wave, "button0.wav"}}) {
    try {
      *w.handle = WaveMix1.OpenWave(PathForReading(w.file));
    } catch (...) {
      *w.handle = 0;
      // Timers stop before the error is reported, since a dialog can let messages through and a
      // tick would then meet a form that is only partly set up.
      stop_all_timers();
      Application->HandleException();
    }
  }

  randomize();

  const Placement pl = place_form(Screen->Width, Screen->Height);
  Width = 800;
  Height = 600;
  Left = pl.left;
  Top = pl.top;

  charmap.SetBounds(charmap.Left, charmap.Top, 256, 768);
  mask.SetBounds(mask.Left, mask.Top, 256, 768);
  // An image without a picture draws on a bitmap of its own size.
  if (mask.Picture()->Empty()) mask.Picture()->SetSize(256, 768);
  make_mask(charmap.Picture(), mask.Picture());

  try {
    effect_sheet->LoadFromFile(PathForReading("zanzou.bmp"));
  } catch (...) {
    // Without the sheet there are no effects to draw: the copies and masks stay empty.
    stop_all_timers();
    Application->HandleException();
    // The effect_sheet and effect_mask objects still exist here, only without a picture. The
    // timers have already been stopped above.
    return;
  }
  const int W = effect_sheet->Width;
  const int H = effect_sheet->Height;

  // build_faded_afterimage composes in these two images from their top-left corner, so they must
  // be at least as large as the area it is given, here the whole sheet.
  mem1.Picture()->SetSize(W, H);
  mem2.Picture()->SetSize(W, H);

  for (TImage* z : {&zanzou1, &zanzou2, &zanzou3}) {
    z->SetBounds(z->Left, z->Top, W, H);
    z->Picture()->SetSize(W, H);
    TCanvas* c = z->Canvas();
    // The copies start out white because the fading keeps the target's own pixels wherever the
    // sheet is left out. The pen is white too, as Rectangle draws its outline with it.
    c->Brush.Color = clWhite;
    c->Pen.Color = clWhite;
    c->Rectangle(0, 0, W, H);
    z->Picture()->Palette = p.Picture()->Palette;
  }

  // The three copies use patterns 13, 9 and 5, so zanzou1 keeps the most of the sheet and zanzou3
  // the least. fade_pattern is left at 1 afterwards.
  fade_pattern = 13;
  for (TImage* z : {&zanzou1, &zanzou2, &zanzou3}) {
    build_faded_afterimage(z->Canvas(), 0, 0, effect_sheet.get(), 0, 0, W, H);
    fade_pattern = fade_pattern - 4;
  }

  effect_mask->SetSize(W, H);
  effect_mask->Canvas()->Draw(0, 0, effect_sheet.get());
  effect_mask->Palette = p.Picture()->Palette;

  for (TImage* m : {&mask1, &mask2, &mask3}) {
    m->SetBounds(m->Left, m->Top, W, H);
    m->Picture()->SetSize(W, H);
    m->Canvas()->Draw(0, 0, effect_sheet.get());
    m->Picture()->Palette = p.Picture()->Palette;
  }

  make_mask(effect_sheet.get(), effect_mask.get());
  // These calls have to follow the fading loop: before it the zanzou pictures are still plain
  // white.
  make_mask(zanzou1.Picture(), mask1.Picture());
  make_mask(zanzou2.Picture(), mask2.Picture());
  make_mask(zanzou3.Picture(), mask3.Picture());

  stop_all_timers();
}

// Mixes the sheet area from (x0, y0) up to but not including (x1, y1) into target at (x, y), pixel
// by pixel and without blending colours. Where pattern fade_pattern is black the sheet's pixel is
// taken, where it is white the target's stays. With pattern 13, cells valued 0 to 13 show the
// sheet and those valued 14 or 15 the target. The contents of bpat, mem1 and mem2 are overwritten.
void TForm1::build_faded_afterimage(TCanvas* target, int32_t x, int32_t y, TBitmap* sheet, int32_t x0, int32_t y0,
                                    int32_t x1, int32_t y1) {
  const int32_t w = x1 - x0;
  const int32_t h = y1 - y0;
  const int32_t g = fade_pattern;
  TCanvas* strip = load_b.Canvas();
  TCanvas* pattern = bpat.Canvas();

  pattern->CopyMode = SRCCOPY;
  pattern->CopyRect(Rect(0, 0, 8, 8), strip, Rect(8 * g, 0, 8 * g + 8, 8));

  mem2.Picture()->Palette = p.Picture()->Palette;
  TCanvas* m2 = mem2.Canvas();
  m2->Brush.Bitmap = bpat.Picture();
  // MERGECOPY ANDs the source with the brush pattern: the target's pixels survive under white
  // cells and turn black under the others.
  m2->CopyMode = MERGECOPY;
  m2->CopyRect(Rect(0, 0, w, h), target, Rect(x, y, x + w, y + h));
  m2->Brush.Bitmap = nullptr;

  // The same pattern inverted, so that the sheet's pixels survive in exactly the cells where the
  // target's were blacked out.
  pattern->CopyMode = NOTSRCCOPY;
  pattern->CopyRect(Rect(0, 0, 8, 8), strip, Rect(8 * g, 0, 8 * g + 8, 8));

  mem1.Picture()->Palette = p.Picture()->Palette;
  TCanvas* m1 = mem1.Canvas();
  m1->Brush.Bitmap = bpat.Picture();
  m1->CopyMode = MERGECOPY;
  m1->CopyRect(Rect(0, 0, w, h), sheet->Canvas(), Rect(x0, y0, x1, y1));

  // In each cell one of the two images is black, so ORing them yields the other's pixel unchanged.
  // Both were patterned from the origin (0, 0), which keeps their cells aligned.
  m1->CopyMode = SRCPAINT;
  m1->CopyRect(Rect(0, 0, w, h), m2, Rect(0, 0, w, h));
  m1->Brush.Bitmap = nullptr;

  target->CopyMode = SRCCOPY;
  target->CopyRect(Rect(x, y, x + w, y + h), m1, Rect(0, 0, w, h));
}

// Acts on the first activation only: the flag is cleared then even if Form2 does not exist.
void TForm1::FormActivate(TObject*) {
  if (launcher_pending) {
    if (Form2 != nullptr) Form2->Show();
    launcher_pending = false;
  }
}

// After this back_buffer is null, which play_screen_transition tests before the kinds that draw in
// it. Closing again is harmless, as resetting an empty pointer does nothing.
void TForm1::FormClose(TObject*, int&) {
  restore_display_mode();
  effect_mask.reset();
  effect_sheet.reset();
  background_bitmap.reset();
  back_buffer.reset();
}

// Each handle is zeroed once freed, so a second call frees nothing twice.
void TForm1::FormDestroy(TObject*) {
  for (HWAVE* w : {&confirm_wave, &cancel_wave, &attack_wave1, &attack_wave0}) {
    if (*w != 0) WaveMix1.FreeWave(*w);
    *w = 0;
  }
}

}  // namespace tuvane
