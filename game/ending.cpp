// The ending: five pictures slide in, each held and dissolved, with the narration typed in automatic
// mode, and then the game form closes, which ends the program. Nothing is saved; the music is left
// as it is.
#include <cstdint>
#include <vector>

#include "game/tuvane_u1.h"
#include "vcl/blocking_wait.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

namespace {

constexpr uint32_t kHoldAfterFirstDissolve = 5000;
constexpr uint32_t kPictureHold = 10000;
constexpr uint32_t kLastPictureHold = 9000;
constexpr int32_t kSlideTicks = 17;  // ticks 0..16: at 16 the picture covers the view

struct EndingPicture {
  const char* file;
  std::vector<AnsiString> narration;
};

const std::vector<EndingPicture>& ending_pictures() {
  static const std::vector<EndingPicture> pictures = {
      {"ending00.bmp", {SJ("・・・・時は層暦１万４９２年・・・・"), SJ("選ばれた者たちは星の海へ渡っていった")}},
      {"ending01.bmp", {SJ("そして残された者たちは土に身を潜め"), SJ("陽と永遠の別れを告げた")}},
      {"ending02.bmp",
       {SJ("一度だけ、ソラの彼方から彼らが帰ってきたことがあった"),
        SJ("彼らはノーサンバランドの民を星界へと誘ったが、私たちは故郷を捨てることを拒んだ")}},
      {"ending03.bmp",
       {SJ("彼らの胸には羊の頭を象ったような首飾りがあった"), SJ("ノーサンバランドの民は彼らを「羊使い」と呼んだ"),
        SJ("それが何を意味していたかはついぞ分からなかった"),
        SJ("１７の私は、星界への旅に憧れたが、厳格な父は許さなかった"),
        SJ("・・・・ネヴェ最後の生き残り、トァン・マッカラルの手記より")}},
      {"ending04.bmp", {}},
  };
  return pictures;
}

// What a failed slide gives back to play (it ends the running event): the flags and the timers as
// the ending had them, so that nothing of the game wakes up while the ending goes on.
class EndingHold {
 public:
  explicit EndingHold(TForm1& form)
      : timers_{&form.Timer1, &form.Timer2, &form.Timer3, &form.moji_wait,
                &form.Timer4, &form.Timer5, &form.Timer6, &form.Timer7} {
    for (const TTimer* t : timers_) saved_.push_back({t->Enabled, t->Interval});
    map_running_ = map_event_running;
    item_running_ = item_event_running;
  }
  void restore() const {
    for (std::size_t i = 0; i < timers_.size(); ++i) {
      timers_[i]->Interval = saved_[i].interval;
      timers_[i]->Enabled = saved_[i].enabled;
    }
    map_event_running = map_running_;
    item_event_running = item_running_;
    map_step_ticks = 0;
  }

 private:
  struct TimerState {
    bool enabled;
    uint32_t interval;
  };
  std::vector<TTimer*> timers_;
  std::vector<TimerState> saved_;
  bool map_running_;
  bool item_running_;
};

}  // namespace

void TForm1::play_ending() {
  ending_running = true;
  kao.Visible = false;
  clear_message_window();
  FlushRepaints();
  Timer1.Enabled = false;
  Timer2.Enabled = false;
  Timer5.Enabled = false;

  dissolve_to_black();
  HoldFor(kHoldAfterFirstDissolve);
  map_event_running = true;
  map_step_ticks = 0;

  const auto& pictures = ending_pictures();
  for (std::size_t n = 0; n < pictures.size(); ++n) {
    const EndingPicture& picture = pictures[n];
    const EndingHold hold(*this);
    bool shown = true;
    for (int32_t k = 0; k < kSlideTicks; ++k) {
      slide_in_picture(picture.file);
      if (!map_event_running) {
        // The picture could not be loaded (reported by the slide): the view stays as it was and
        // the ending goes on with the next picture.
        shown = false;
        break;
      }
      map_step_ticks = map_step_ticks + 1;
    }
    if (!shown) {
      hold.restore();
      continue;
    }
    map_step_ticks = 0;
    HoldFor(n + 1 < pictures.size() ? kPictureHold : kLastPictureHold);
    dissolve_to_black();
    if (picture.narration.empty()) continue;
    for (const AnsiString& line : picture.narration) type_message(line);
    clear_message_window();
    FlushRepaints();
  }
  slide_bitmap.reset();
  Close();
}

}  // namespace tuvane
