#pragma once
// The game form: every visible element of play is one of its components, its timers drive
// everything that happens in a game. Its methods live in several files, one per concern.
#include <functional>
#include <memory>
#include <vector>

#include "game/state.h"
#include "input/GInput.h"
#include "vcl/buttons.h"
#include "vcl/controls.h"
#include "vcl/edits.h"
#include "vcl/gauges.h"
#include "vcl/display.h"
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
  TGameInput GameInput1;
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

  // ---- new game, continue, save and load ----
  void start_new_game();
  void continue_game();
  void save_game();
  void load_game();
  void set_new_game_defaults();

  // ---- command menu ----
  // The command box: six entries and the highlight bar drawn over them.
  vcl::TLabel item_l{&command_on_l};
  vcl::TLabel state_l{&command_on_l};
  vcl::TLabel save_l{&command_on_l};
  vcl::TLabel load_l{&command_on_l};
  vcl::TLabel gameend_l{&command_on_l};
  vcl::TLabel cancel_l{&command_on_l};
  vcl::TShape sel_command{&command_on_l};
  // The item window: categories (the line is the item kind), names, counts, the description.
  vcl::TLabel Label12{&item_l_on};
  vcl::TLabel Label13{&item_l_on};
  vcl::TListBox item_box{&item_l_on};
  vcl::TListBox itemlist{&item_l_on};
  vcl::TListBox itemlist2{&item_l_on};
  vcl::TLabel item_about{&item_l_on};
  // The member list.
  vcl::TListBox state_name{&state_box};
  // The special-attack list of the status window.
  vcl::TLabel Label11{&tokusyu_box};
  vcl::TLabel Label10{&tokusyu_box};
  vcl::TListBox tokusyu_menu{&tokusyu_box};
  vcl::TListBox tokusyu_mp{&tokusyu_box};
  vcl::TLabel magic_about{&tokusyu_box};
  vcl::TLabel magic_about2{&tokusyu_box};
  void FormKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
  void open_command_menu();
  void close_command_menu();
  void open_item_window();
  void open_status_window();
  void confirm_quit();
  void item_boxKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
  void itemlistKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
  void state_nameKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
  // The first steps of every status refresh: the selections follow the highlighted lines.
  void track_menu_lists();

  // ---- field view and walking ----
  vcl::TLabel w1{this};  // hidden: the encounter check shows the step count here
  void Timer1Timer(vcl::TObject* Sender);
  void draw_field();
  void draw_player(uint8_t a);
  void present_back_buffer();
  // Tests: told of every present of the back buffer (a present of an unchanged view repaints
  // nothing, so the form's own change notices do not count them).
  std::function<void()> present_watcher;
  void erase_player(uint8_t a);
  void erase_player_trail(uint8_t a);
  // The view redraw: draw_field, draw_player(0), present_back_buffer.
  void redraw_field();
  // What the back buffer and the form still hold of earlier views, so that a tile already in its
  // cell, or a part of the view already on the form, is not copied again (field_view.cpp). It
  // listens to the back buffer from its creation in FormCreate.
  struct FieldViewCache;
  std::shared_ptr<FieldViewCache> view_cache_;
  void watch_back_buffer();
  // The cache while it listens to the back buffer, caught up with changes it was not told of.
  FieldViewCache* field_view_cache();
  // Forgets it: the next view is composed and presented whole (tests compare the two).
  void forget_field_view();
  void Timer2Timer(vcl::TObject* Sender);
  // Virtual, so that a test's form can watch each tick, whether the timer or a routine runs it.
  virtual void Timer3Timer(vcl::TObject* Sender);
  void Timer4Timer(vcl::TObject* Sender);
  void move_actor(uint8_t a, uint8_t dir, int32_t step);
  void wander_npcs();
  // Map event e becomes the running one (e = 0 only sets the number: no event starts).
  void start_map_event(uint8_t e);
  void trigger_cell_event();
  void trigger_talk_event(uint8_t a);
  void clamp_actor_position(uint8_t a);
  void check_random_encounter();
  void FormMouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
  void FormMouseUp(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);

  // ---- map events and the message window ----
  // The yes/no question of the events: "はい" (0) and "いいえ" (1).
  vcl::TListBox yesorno{&yesorno_box};
  void yesornoKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
  // The event commands that start a battle (20, 99), a screen effect (26) or the shake (30) report
  // here instead of making that call while it is set: (routine, argument; -1 for none).
  std::function<void(const char* routine, int argument)> cross_call_recorder;
  void stop_event();
  void advance_event_step();
  void slide_in_picture(const bytes& file);
  void type_next_char();
  void moji_waitTimer(vcl::TObject* Sender);
  void clear_message_window();
  // Types text into the message window and returns when it has been acknowledged (blocking).
  void type_message(const bytes& text);

  // ---- item events ----
  void Timer6Timer(vcl::TObject* Sender);

  // ---- status panel ----
  // The three party slots of the side panel (the controls of slots 2 and 3 shown while the slot is set).
  // Gauges first: the numbers beside them lie on top where they meet.
  vcl::TGauge hp_l{this}, mp_l{this}, exp_l{this};
  vcl::TLabel name_l{this}, Label1{this}, level_l{this}, Label2{this}, hp_n{this}, Label3{this}, mp_n{this},
      Label4{this};
  vcl::TGauge hp_l2{this}, mp_l2{this}, exp_l2{this};
  vcl::TLabel name_l2{this}, level_ln2{this}, level_l2{this}, hp_ln2{this}, hp_n2{this}, mp_ln2{this},
      mp_n2{this}, exp_ln2{this};
  vcl::TGauge hp_l3{this}, mp_l3{this}, exp_l3{this};
  vcl::TLabel name_l3{this}, level_ln3{this}, level_l3{this}, hp_ln3{this}, hp_n3{this}, mp_ln3{this},
      mp_n3{this}, exp_ln3{this};
  // The member panel: the name, twelve stat gauges with their captions, weapon and armour.
  vcl::TLabel select_state{this};
  vcl::TLabel stat_captions[12] = {vcl::TLabel{this}, vcl::TLabel{this}, vcl::TLabel{this}, vcl::TLabel{this},
                                   vcl::TLabel{this}, vcl::TLabel{this}, vcl::TLabel{this}, vcl::TLabel{this},
                                   vcl::TLabel{this}, vcl::TLabel{this}, vcl::TLabel{this}, vcl::TLabel{this}};
  vcl::TGauge att_l{this}, bougyo_l{this}, int_l{this}, m_bougyo_l{this}, luck_l{this}, brave_l{this},
      faith_l{this}, love_l{this}, moral_l{this}, stress_l{this}, soul_l{this}, justice_l{this};
  vcl::TLabel buki_caption{this}, bougu_caption{this};
  vcl::TGauge buki_l{this}, bougu_l{this};
  vcl::TLabel buki_name{this}, bougu_name{this};
  vcl::TLabel gold_caption{this}, gold_l{this};
  // The enemy panel of battles.
  vcl::TGauge enemy_hp2{this}, enemy_att{this};
  vcl::TLabel enemy_name{this}, enemy_hp_l{this}, enemy_hp1{this}, enemy_att_l{this}, enemy_att2{this},
      enemy_about{this};
  // Editing controls: built, never shown.
  vcl::TEdit x{this}, y{this};
  vcl::TSpinEdit flug_n{this};
  vcl::TSpeedButton flug_b{this}, flug_b2{this};
  // When set, receives each message of the refresh (level-ups, gains, falls) before it is typed.
  std::function<void(const bytes& text)> panel_message_recorder;
  void Timer5Timer(vcl::TObject* Sender);
  void apply_level_up_gains();
  void xChange(vcl::TObject* Sender);
  void yChange(vcl::TObject* Sender);
  void xKeyPress(vcl::TObject* Sender, char& Key);
  void flug_nChange(vcl::TObject* Sender);
  void flug_bClick(vcl::TObject* Sender);

  // ---- battle ----
  vcl::TListBox enemy_com_menu{&enemy_com_box};  // "たたかう" "特殊攻撃" "にげる"
  // When set, every battle message is also appended here (for tests and the battle simulation).
  std::vector<bytes>* battle_log = nullptr;
  void battle_start_step(uint8_t enemy);
  void reset_battle_menu();
  void enemy_com_menuKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
  void Timer7Timer(vcl::TObject* Sender);
  void next_turn();
  void member_attack();
  // The victory: the defeat message, the EXP shares, the gold, the reward message, end_battle.
  void win_battle();
  void try_flee();
  void end_battle();
  void shake_form();
  // The enemy's picture blinks: its visibility toggled 11 times, 10 ms apart, then shown.
  void blink_enemy();
  // Types a battle message and waits for a button (type_message), recording it in battle_log.
  void battle_message(const bytes& text);
  // Opens the special-attack list of current_member in a battle.
  void open_battle_magic_list();

  // ---- the enemy's turn ----
  void enemy_action();

  // ---- special attacks ----
  // Key handler of the special-attack lists (tokusyu_menu and tokusyu_mp), in battles and in the
  // status window.
  void tokusyu_menuKeyDown(vcl::TObject* Sender, vcl::WORD& Key, vcl::TShiftState Shift);
  // Casts magics[selected_magic] for current_member: its MP, messages, animation and effect.
  void cast_special_attack();
  void build_special_attack_controls();
  // Plays the animation of magics[selected_magic] over the enemy picture, each frame held 1/30 s.
  void animate_special_attack();
  // Draws effect sprite i (its trail first, when on) into the back buffer and advances its frame.
  void draw_effect_sprite(uint8_t i);
  // Draws effect sprite i's current frame faded at its three trail positions.
  void draw_effect_trail(uint8_t i);
  // Copies the top-left 160 x 128 of the enemy picture into the back buffer at enemy_box's bounds.
  void draw_enemy_into_buffer();
  // Fills the whole back buffer with its canvas's current brush and pen.
  void clear_back_buffer();

  // ---- screen transitions and the ending ----
  void play_screen_transition(uint8_t kind);
  void dissolve_to_black();
  void play_ending();

  // ---- display mode ----
  void switch_display_mode();
  void restore_display_mode();

  // ---- start-up helpers ----
  void build_faded_afterimage(vcl::TCanvas* target, int32_t x, int32_t y, vcl::TBitmap* sheet, int32_t x0,
                              int32_t y0, int32_t x1, int32_t y1);

 private:
  void build_design();
  void build_battle_controls();
  void enemy_normal_attack();
  void enemy_special_attack(int32_t kind);
  // A hit of d on member m: hp lowered, the form shaken, the damage message.
  void hit_member(uint8_t m, int32_t d);
  // The party-wiped test; a wiped party ends the game (the form is closed). Returns whether it did.
  bool check_party_wiped();
  void build_event_design();
  void build_dither_strip();
  void stop_all_timers();
  void build_menu_design();
  void build_panel_design();
};

// The placement rule of the game's 800 x 600 forms on a screen of the given size.
struct Placement {
  int left;
  int top;
};
Placement place_form(int screen_width, int screen_height);

// Fills the special-attack lists with what the member knows, in index order, with the MP costs, and
// highlights the first line.
void list_known_magics(vcl::TListBox& names, vcl::TListBox& costs, uint8_t member);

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

// ---- field view and walking ----
extern bool mouse_down;  // the mouse button is down on the game form; nothing reads it

// ---- map events and the message window ----
extern std::unique_ptr<vcl::TBitmap> slide_bitmap;  // the picture of a running slide

// ---- display mode ----
extern bool display_in_desktop_mode;  // the display runs in the desktop's own mode
extern bool display_mode_known;       // the desktop's size was found in a mode list
extern int desktop_mode_index;        // the entry of display_modes remembered as the desktop's mode
extern std::vector<vcl::DisplayMode> display_modes;  // the modes the last switch listed

// The dither pattern table: cell (column c, row r) of pattern k is black when k >= the value.
extern const uint8_t kDitherThreshold[8][8];

}  // namespace tuvane
