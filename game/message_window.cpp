// The message window: event text typed one piece a tick with its control pairs, the wait for a
// button after it, the face beside the window, and the blocking message printer.
#include "game/message_window.h"

#include <string>

#include "game/event_interpreter.h"
#include "game/tuvane_u1.h"
#include "vcl/blocking_wait.h"
#include "vcl/clock.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

namespace {

constexpr int kButton1 = 4, kButton2 = 5;  // inputs of the game input component
constexpr int kFaceSize = 64;               // a face of the sheet; enlarged to the whole of kao
constexpr uint32_t kMessageCharPause = 5;   // ms after each character of type_message
constexpr uint32_t kAutomaticCharPause = 145;
constexpr uint32_t kAutomaticHold = 3000;
constexpr int64_t kMarkPhase = 50;          // ms the wait mark stays shown or hidden in type_message
constexpr int64_t kKeyReadInterval = 5;     // ms between two reads of the buttons in type_message
constexpr uint32_t kSlowTyping = 130;
constexpr uint32_t kNormalTyping = 7;

// The window shown, cleared black, with the white font of the messages.
void open_message_window(TForm1& form) {
  form.moji.Visible = true;
  TCanvas* c = form.moji.Canvas();
  c->Brush.Color = clBlack;
  c->Font.Name = SJ("ＭＳ Ｐ明朝");
  c->Font.SetSize(20);
  c->Font.Color = clWhite;
  c->FillRect(Rect(0, 0, form.moji.Width, form.moji.Height));
}

// Face n of the sheet (1-based) enlarged into kao; 0 hides kao.
void show_face(TForm1& form, uint8_t n) {
  if (n == 0) {
    form.kao.Visible = false;
    return;
  }
  form.kao.Visible = true;
  const int top = kFaceSize * (n - 1);
  form.kao.Canvas()->CopyRect(Rect(0, 0, form.kao.Width, form.kao.Height), form.kaomap.Canvas(),
                              Rect(0, top, kFaceSize, top + kFaceSize));
}

// Piece k of a text: its bytes 2k + 1 and 2k + 2 (1-based), fewer at the end, empty past it.
bytes piece_at(const bytes& text, int64_t k) {
  const int64_t at = 2 * k;
  if (k < 0 || at >= static_cast<int64_t>(text.size())) return {};
  return text.substr(static_cast<size_t>(at), 2);
}

// Draws a piece at cell c of the window and moves the cursor on.
void draw_piece(TForm1& form, const bytes& piece, int32_t line_pitch) {
  const int32_t c = message_cursor;
  form.moji.Canvas()->TextOut((c % kMessageColumns) * kCellWidth, (c / kMessageColumns) * line_pitch, piece);
  message_cursor = static_cast<int32_t>(static_cast<uint32_t>(message_cursor) + 1);
}

// The button wait after event text ends for the table's interpreter.
void confirm_text(TForm1& form, const EventTable& table) {
  if (!message_paused) form.advance_event_step();
  form.play_sound_effect(1);
  form.wait_mark.Visible = false;
  form.moji_wait.Enabled = false;
  (form.*table.timer).Enabled = true;
  message_paused = false;
}

}  // namespace

bytes message_number(int32_t n) {
  const std::string digits = std::to_string(n);
  return digits.size() % 2 == 1 ? " " + digits : digits;
}

void TForm1::build_event_design() {
  moji_wait.OnTimer = [this](TObject* s) { moji_waitTimer(s); };

  yesorno.SetBounds(8, 32, 117, 61);
  yesorno.BorderStyle = TBorderStyle::bsNone;
  yesorno.Color = clBlack;
  yesorno.Font.Name = SJ("ＭＳ Ｐ明朝");
  yesorno.Font.SetHeight(21);
  yesorno.Font.Color = clWhite;
  yesorno.ItemHeight = 30;
  yesorno.Items().Add(SJ("はい"));
  yesorno.Items().Add(SJ("いいえ"));
  yesorno.OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) { yesornoKeyDown(s, key, shift); };
}

void text_step(TForm1& form, const EventTable& table, const tevent& step) {
  if (message_cursor == 0) {
    open_message_window(form);
    show_face(form, step.param_a);
  }
  form.type_next_char();
  // The piece just typed was piece t: the text goes on while it has bytes past it.
  if (static_cast<int64_t>(step.text.size()) > 2 * static_cast<int64_t>(*table.ticks)) return;
  (form.*table.timer).Enabled = false;
  form.moji_wait.Enabled = true;
}

void TForm1::type_next_char() {
  const EventTable* table = running_event_table();
  if (table == nullptr) return;
  const tevent* step = current_step(*table);
  if (step == nullptr) return;
  const bytes piece = piece_at(step->text, *table->ticks);
  TTimer& timer = this->*table->timer;
  if (piece == "rr" || piece == "cc") {
    message_paused = true;
    timer.Enabled = false;
    moji_wait.Enabled = true;
    if (piece == "cc") message_cursor = 0;
  } else if (piece == "xx") {
    timer.Interval = kSlowTyping;
  } else if (piece == "yy") {
    timer.Interval = kNormalTyping;
  } else {
    draw_piece(*this, piece, table->line_pitch);
  }
}

void TForm1::moji_waitTimer(TObject*) {
  if (map_event_running) {
    wait_mark.Visible = !wait_mark.Visible;
    if (button1_down || button2_down) confirm_text(*this, map_event_table());
  }
  if (item_event_running) {
    wait_mark.Visible = !wait_mark.Visible;
    if (button1_down || button2_down) confirm_text(*this, item_event_table());
  }
}

void TForm1::clear_message_window() {
  TCanvas* c = moji.Canvas();
  c->Brush.Color = clBlack;
  c->FillRect(Rect(0, 0, moji.Width, moji.Height));
}

void TForm1::type_message(const bytes& text) {
  open_message_window(*this);
  message_cursor = 0;
  const int64_t pieces = static_cast<int64_t>(text.size()) / 2 + 1;
  for (int64_t k = 0; k < pieces; ++k) {
    draw_piece(*this, piece_at(text, k), kLinePitch);
    HoldFor(ending_running ? kMessageCharPause + kAutomaticCharPause : kMessageCharPause);
    FlushRepaints();
  }

  if (ending_running) {
    wait_mark.Visible = false;
    message_cursor = 0;
    HoldFor(kAutomaticHold);
    return;
  }

  // The buttons are read from the input component: no message is dispatched while the thread
  // waits here. The mark blinks in phases of 50 ms; the keys are read every 5 ms (each read asks
  // the window system once per key).
  Clock& clock = CurrentClock();
  const int64_t start = clock.Milliseconds();
  int64_t last_read = start - kKeyReadInterval;
  WaitUntil([&] {
    if (button1_down || button2_down) return true;
    const int64_t now = clock.Milliseconds();
    const bool shown = ((now - start) / kMarkPhase) % 2 == 0;
    if (wait_mark.Visible != shown) wait_mark.Visible = shown;
    if (now - last_read < kKeyReadInterval) return false;
    last_read = now;
    GameInput1.Update();
    button1_down = GameInput1.GetState(kButton1);
    button2_down = GameInput1.GetState(kButton2);
    return button1_down || button2_down;
  });

  button1_down = false;
  button2_down = false;
  wait_mark.Visible = false;
  message_cursor = 0;
}

}  // namespace tuvane
