#pragma once
// The book viewer's form: the book "zada" typed one page at a time beside a small looping animation
// (a figure in waving grass before the sky) and a fixed illustration, with its music.
#include <cstdint>

#include "vcl/controls.h"
#include "vcl/mediaplayer.h"
#include "vcl/timers.h"

namespace quenor {

// One animated sprite: a frame of the sheet drawn through its mask into the back buffer.
struct tsprite {
  int32_t width = 0;  // frame size in the sheet
  int32_t height = 0;
  int32_t screen_left = 0;  // destination in the back buffer; right and bottom exclusive
  int32_t screen_right = 0;
  int32_t screen_top = 0;
  int32_t screen_bottom = 0;
  int32_t anim_delay = 0;  // the frame changes when anim_tick exceeds it
  int32_t first_frame = 0;
  int32_t last_frame = 0;
  int32_t frame = 0;      // column frame x width of the sheet
  int32_t sheet_top = 0;  // pixel row of the sprite's frames in the sheet
  int32_t anim_tick = 0;  // draws since the last frame change
  uint8_t active = 0;
  uint8_t hold_last = 0;  // a frame leaving the cycle stays on last_frame
};

// Sprite 0 is the grass band, sprite 1 the standing figure.
extern tsprite viewer_sprites[2];
// The page shown (1 to 16 once the form exists).
extern int32_t current_page;
// The character of the page being typed, from 0; 0 whenever no page is being typed.
extern int32_t page_text_cursor;

// Characters a line of a page, and the side of a character's cell in pixels.
inline constexpr int kCharsPerLine = 18;
inline constexpr int kCellSize = 24;

class TForm1 : public vcl::TForm {
 public:
  TForm1();

  // ---- components (the form design) ----
  vcl::TImage Image{this};  // the animation area
  vcl::TImage moji{this};   // the page text area
  vcl::TLabel page_l{this};
  vcl::TLabel Label2{this};
  vcl::TLabel Label3{this};
  vcl::TSpeedButton SpeedButton5{this};  // 閉じる
  vcl::TSpeedButton SpeedButton2{this};  // 前へ
  vcl::TSpeedButton SpeedButton1{this};  // 次へ
  vcl::TLabel Label1{this};
  vcl::TSpeedButton SpeedButton3{this};  // オン
  vcl::TSpeedButton SpeedButton4{this};  // オフ
  vcl::TImage Image1{this};              // the illustration
  // Hidden: the sprite sheet, its mask, the back buffer and the background.
  vcl::TImage mask{this};
  vcl::TImage opcg{this};
  vcl::TImage mem{this};
  vcl::TImage bak{this};
  vcl::TMediaPlayer mid_p;
  vcl::TTimer Timer1;

  // ---- handlers ----
  void FormCreate(vcl::TObject* Sender);
  void SpeedButton1Click(vcl::TObject* Sender);
  void SpeedButton2Click(vcl::TObject* Sender);
  void SpeedButton3Click(vcl::TObject* Sender);
  void SpeedButton4Click(vcl::TObject* Sender);
  void SpeedButton5Click(vcl::TObject* Sender);
  void Timer1Timer(vcl::TObject* Sender);
  void mid_pNotify(vcl::TObject* Sender);

  // ---- pages ----
  void show_page(uint8_t n);
  void type_page_text(const vcl::AnsiString& text);
  void clear_page_text();

  // ---- animation and music ----
  void draw_sprite(uint8_t i);
  void erase_sprite(uint8_t i);
  void present_frame();
  void share_sheet_palette();
  void play_viewer_music(const vcl::AnsiString& name);

 private:
  void build_design();
};

extern TForm1* Form1;

}  // namespace quenor
