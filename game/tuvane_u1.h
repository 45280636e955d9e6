#pragma once
// The game form: every visible element of play is one of its components, its timers drive
// everything that happens in a game. Its methods live in several files, one per concern.
#include <memory>

#include "game/state.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"
#include "vcl/mediaplayer.h"
#include "vcl/timers.h"
#include "vcl/wavemix.h"

namespace tuvane {

class TForm1 : public vcl::TForm {
 public:
  TForm1();
  ~TForm1() override;

  // ---- components (the form design) ----
  // Hidden work images.
  vcl::TImage charmap{this};
  vcl::TImage mask{this};
  vcl::TImage kaomap{this};
  vcl::TImage p{this};
  vcl::TImage load_b{this};
  vcl::TImage bpat{this};
  vcl::TImage mem1{this};
  vcl::TImage mem2{this};
  vcl::TImage zanzou1{this};
  vcl::TImage zanzou2{this};
  vcl::TImage zanzou3{this};
  vcl::TImage mask1{this};
  vcl::TImage mask2{this};
  vcl::TImage mask3{this};

  // Regions of the form.
  vcl::TGroupBox item_l_on{this};
  vcl::TGroupBox tokusyu_box{this};
  vcl::TGroupBox command_on_l{this};
  vcl::TGroupBox state_box{this};
  vcl::TGroupBox enemy_com_box{this};
  vcl::TGroupBox yesorno_box{this};
  vcl::TImage enemy_box{this};
  vcl::TPanel Panel1{this};
  vcl::TPanel Panel2{this};
  vcl::TPanel Panel3{this};
  vcl::TImage kao{this};
  vcl::TImage moji{this};
  vcl::TLabel wait_mark{this};
  vcl::TListBox list1{this};

  // Not visual.
  vcl::TMediaPlayer mid_p;
  vcl::TWaveMix WaveMix1;
  vcl::TTimer Timer1;
  vcl::TTimer Timer2;
  vcl::TTimer Timer3;
  vcl::TTimer moji_wait;
  vcl::TTimer Timer4;
  vcl::TTimer Timer5;
  vcl::TTimer Timer6;
  vcl::TTimer Timer7;

  // ---- handlers ----
  void FormCreate(vcl::TObject* Sender);
  void FormActivate(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, int& Action);
  void FormDestroy(vcl::TObject* Sender);

  // ---- maps and tables ----
  void load_map(uint8_t n);
  void load_events_and_tables();

  // ---- sound ----
  void play_sound_effect(uint8_t n);
  void play_wave_file(const bytes& name);
  void play_music_file(const bytes& name);
  void mid_pNotify(vcl::TObject* Sender);

  // ---- start-up helpers ----
  void build_faded_afterimage(vcl::TCanvas* target, int32_t x, int32_t y, vcl::TBitmap* sheet, int32_t x0,
                              int32_t y0, int32_t x1, int32_t y1);

 private:
  void build_design();
  void build_dither_strip();
  void stop_all_timers();
};

// The placement rule of the game's 800 x 600 forms on a screen of the given size.
struct Placement {
  int left;
  int top;
};
Placement place_form(int screen_width, int screen_height);

// The forms of the program.
extern TForm1* Form1;

// The module-level objects of the game form, created by FormCreate for the whole run.
extern std::unique_ptr<vcl::TBitmap> background_bitmap;
extern std::unique_ptr<vcl::TBitmap> back_buffer;
extern std::unique_ptr<vcl::TBitmap> tile_sheet;
extern std::unique_ptr<vcl::TBitmap> effect_sheet;
extern std::unique_ptr<vcl::TBitmap> effect_mask;
extern vcl::HWAVE attack_wave0;
extern vcl::HWAVE attack_wave1;
extern vcl::HWAVE cancel_wave;
extern vcl::HWAVE confirm_wave;
extern bool launcher_pending;

// The dither pattern table: cell (column c, row r) of pattern k is black when k >= the value.
extern const uint8_t kDitherThreshold[8][8];

}  // namespace tuvane
