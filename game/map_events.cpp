// The event interpreter of both step tables and the map-event commands; the routines that end an
// event, finish a step, slide in a picture and answer the yes/no question.
#include "game/event_interpreter.h"

#include "vcl/application.h"
#include "vcl/blocking_wait.h"
#include "vcl/files.h"

namespace tuvane {

using namespace vcl;

std::unique_ptr<TBitmap> slide_bitmap;

namespace {

constexpr uint32_t kIdleInterval = 90;
constexpr uint32_t kFieldInputInterval = 50;
constexpr int kSlideWidth = 320, kSlideHeight = 224;
constexpr int kViewWidth = 640, kViewHeight = 448;
constexpr uint32_t kEndingSlidePause = 10;

tevent* map_step(int32_t e, int32_t s) { return map_event_step_at(e, s); }
tevent* item_step(int32_t e, int32_t s) { return item_event_step_at(e, s); }

const EventTable kMapEvents{&map_step,        &map_event_running, &map_event_no, &map_event_step,
                            &map_step_ticks,  &TForm1::Timer3,    false,         28,
                            false};
const EventTable kItemEvents{&item_step,       &item_event_running, &item_event_no, &item_event_step,
                             &item_step_ticks, &TForm1::Timer6,     true,           27,
                             true};

}  // namespace

const EventTable& map_event_table() { return kMapEvents; }
const EventTable& item_event_table() { return kItemEvents; }

const EventTable* running_event_table() {
  if (map_event_running) return &kMapEvents;
  if (item_event_running) return &kItemEvents;
  return nullptr;
}

tevent* current_step(const EventTable& table) { return table.step_at(*table.event_no, *table.step); }

void start_event(TForm1& form, const EventTable& table, uint8_t e) {
  *table.event_no = e;
  if (e == 0) return;
  *table.step = 0;
  *table.running = true;
  (form.*table.timer).Enabled = true;
}

void TForm1::stop_event() {
  if (map_event_running) {
    Timer3.Enabled = false;
    Timer1.Enabled = true;
    Timer4.Enabled = true;
    Timer3.Interval = kIdleInterval;
    Timer2.Interval = kFieldInputInterval;
    map_event_running = false;
    map_step_ticks = 0;
    moji.Visible = false;
    kao.Visible = false;
  }
  if (item_event_running) {
    Timer6.Interval = kIdleInterval;
    Timer2.Interval = kFieldInputInterval;
    Timer6.Enabled = false;
    Timer1.Enabled = true;
    Timer4.Enabled = true;
    Timer2.Enabled = true;
    Timer3.Enabled = false;
    item_event_running = false;
    item_step_ticks = 0;
    item_l_on.Visible = false;
    state_box.Visible = false;
    command_on_l.Visible = false;
    moji.Visible = false;
    kao.Visible = false;
  }
  enemy_box.Visible = false;
}

void TForm1::advance_event_step() {
  for (const EventTable* table : {&kMapEvents, &kItemEvents}) {
    if (!*table->running) continue;
    *table->ticks = 0;
    *table->step = static_cast<uint8_t>(*table->step + 1);
    message_cursor = 0;
  }
}


void TForm1::slide_in_picture(const bytes& file) {
  const EventTable* table = running_event_table();
  if (table == nullptr) return;
  const int32_t k = *table->ticks;
  const bool ending_slide = table == &kMapEvents && ending_running;
  TTimer& timer = this->*table->timer;
  if (k == 0) {
    timer.Enabled = false;
    slide_bitmap = std::make_unique<TBitmap>();
    slide_bitmap->SetSize(kSlideWidth, kSlideHeight);
    try {
      slide_bitmap->LoadFromFile(PathForReading(file));
    } catch (const Exception& e) {
      // No picture to slide in: the event ends and the field is given back.
      slide_bitmap.reset();
      Application->ShowException(e);
      stop_event();
      return;
    }
    if (!ending_slide) timer.Enabled = true;
  }
  if (!slide_bitmap) return;
  const int64_t right = int64_t{40} * k, bottom = int64_t{28} * k;
  if (right > kViewWidth * 2 || bottom > kViewHeight * 2 || right < 0 || bottom < 0) return;
  Canvas()->StretchDraw(Rect(static_cast<int>(right) - kViewWidth, static_cast<int>(bottom) - kViewHeight,
                             static_cast<int>(right), static_cast<int>(bottom)),
                        slide_bitmap.get());
  if (ending_slide) HoldFor(kEndingSlidePause);
}

void TForm1::yesornoKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key != VK_SPACE && Key != VK_RETURN) return;
  play_sound_effect(1);
  for (const EventTable* table : {&kMapEvents, &kItemEvents}) {
    if (!*table->running) continue;
    const tevent* step = current_step(*table);
    const uint8_t target = step == nullptr ? 0 : yesorno.ItemIndex == 0 ? step->param_a : step->param_b;
    // An answer without an event keeps the question open.
    if (target == 0) return;
    yesorno_box.Visible = false;
    stop_event();
    start_event(*this, *table, target);
  }
  present_back_buffer();
}

}  // namespace tuvane
