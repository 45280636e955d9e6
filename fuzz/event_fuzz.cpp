// Fuzz target: the event interpreter over arbitrary step tables.
//
// The input is a small header and then steps: every byte of every field of a step is arbitrary,
// and each step lands at an arbitrary flat address of the map-event or the item-event table. The
// game form runs headless in virtual time over the compiled sample game (its program folder is
// $TUVANE_FUZZ_CONTENT, copied without its event files): a map event and maybe an item event are started and ticked for a bounded
// number of ticks, the button wait and the yes/no question are answered from the input, and the
// blocking printer is called now and then with a button already down.
//
// Built with AddressSanitizer, UBSan and the standard library's own index checks, so that a read
// or a write outside any table stops the run. Checks of its own, after every tick:
//  - an interpreter that runs has its timer's interval at one of 7, 90 and 130 ms;
//  - the party slots hold nothing but what they held or a character number 0..10.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "game/event_interpreter.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/clock.h"
#include "vcl/files.h"
#include "vcl/timers.h"

namespace tuvane {
namespace {

#define FUZZ_CHECK(cond)                                                  \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

constexpr int kMaxTicks = 300;

// Reads the input front to back; past its end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t int32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(byte()) << (8 * k);
    return static_cast<int32_t>(v);
  }
  bytes text() {
    const size_t n = byte();
    bytes s;
    for (size_t k = 0; k < n && at_ < size_; ++k) s.push_back(static_cast<char>(byte()));
    return s;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Harness {
  vcl::VirtualClock clock;
  vcl::VirtualScheduler scheduler{&clock};
  vcl::ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
};

Harness* harness = nullptr;

// A program folder with the sample game's files, its event files empty: a change of map then
// reads the map and its pictures but spends no time on events that the input replaces anyway.
std::string program_folder(const std::string& content) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tuvane-fuzz-" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(content)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    const fs::path to = folder / entry.path().filename();
    if (ext == ".eve") {
      std::ofstream(to, std::ios::binary | std::ios::trunc);
    } else if (ext == ".dat" || ext == ".da2" || ext == ".sta" || ext == ".bmp" || ext == ".wav" || ext == ".mid") {
      fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
    }
  }
  static const fs::path made = folder;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(made, ec);
  });
  return folder.string() + "/";
}

void set_up() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string runtime = "/tmp/tuvane-fuzz-runtime-" + std::to_string(getuid());
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
  const char* content = std::getenv("TUVANE_FUZZ_CONTENT");
  if (content == nullptr) {
    std::fprintf(stderr, "set TUVANE_FUZZ_CONTENT to the compiled sample game's folder\n");
    std::abort();
  }
  vcl::Application->Initialize();
  harness = new Harness;
  vcl::SetClock(&harness->clock);
  vcl::SetScheduler(&harness->scheduler);
  vcl::SetDialogs(&harness->dialogs);
  vcl::SetProgramFolder(program_folder(content));
  harness->form = std::make_unique<TForm1>();
  // Battles, screen effects and the shake belong to other concerns: they are not run here.
  harness->form->cross_call_recorder = [](const char*, int) {};
}

bool allowed_interval(uint32_t ms) { return ms == 7 || ms == 90 || ms == 130; }

void run(Input& in) {
  TForm1& form = *harness->form;
  reset_game_state();
  harness->dialogs.shown.clear();

  // The state the steps act on.
  party_slot2 = in.byte();
  party_slot3 = in.byte();
  characters[0].map_no = in.int32();
  characters[0].encounter_area = in.byte();
  characters[0].gold = in.int32();
  message_cursor = in.int32() & 0xFFF;
  const uint8_t map_event = in.byte();
  const uint8_t map_step = in.byte();
  const uint8_t item_event = in.byte();
  const uint8_t item_step = in.byte();
  const uint8_t start_item = in.byte();
  for (int k = 0; k < 8; ++k) flags[in.byte()] = 1;
  for (int k = 0; k < 8; ++k) items[in.byte()].count = in.byte();
  for (int a = 0; a < kActorCount; ++a) {
    actors[a].x = in.byte() % 100;
    actors[a].y = in.byte() % 100;
  }

  // The steps, each at an arbitrary flat address of one of the tables.
  while (!in.empty()) {
    const uint8_t where = in.byte();
    const uint16_t address = static_cast<uint16_t>(in.byte() | (in.byte() << 8));
    tevent step;
    step.command = in.byte();
    step.param_a = in.byte();
    step.param_b = in.byte();
    step.param_c = in.byte();
    step.cond_flag = in.byte();
    step.cond_item = in.byte();
    step.cond_gold = in.int32();
    step.branch_event = in.byte();
    step.text = in.text();
    if (where & 1)
      item_events[address % item_events.size()] = step;
    else
      map_events[address % map_events.size()] = step;
    if (where & 2) break;
  }

  const uint8_t before2 = party_slot2, before3 = party_slot3;
  start_event(form, map_event_table(), map_event);
  map_event_step = map_step;
  if (start_item & 1) {
    start_event(form, item_event_table(), item_event);
    item_event_step = item_step;
  }

  uint32_t choices = static_cast<uint32_t>(map_step) * 2654435761u + start_item;
  for (int t = 0; t < kMaxTicks && (map_event_running || item_event_running); ++t) {
    choices = choices * 1103515245u + 12345u;
    const uint32_t r = choices >> 16;
    if (map_event_running) form.Timer3Timer(&form);
    if (item_event_running) run_event_tick(form, item_event_table());
    if (form.moji_wait.Enabled) {
      button1_down = (r & 3) == 0;
      button2_down = (r & 12) == 4;
      form.moji_waitTimer(&form);
    }
    if (form.yesorno_box.Visible && (r & 16)) {
      form.yesorno.ItemIndex = (r >> 5) & 1;
      vcl::WORD key = (r & 64) ? vcl::VK_RETURN : vcl::VK_SPACE;
      form.yesornoKeyDown(&form, key, {});
    }
    if ((r & 0x3FF) == 7) {
      button1_down = true;
      form.type_message(map_event_step_at(map_event_no, map_event_step) != nullptr
                            ? map_event_step_at(map_event_no, map_event_step)->text
                            : bytes{});
    }
    harness->scheduler.Advance(0);

    FUZZ_CHECK(!map_event_running || allowed_interval(form.Timer3.Interval));
    FUZZ_CHECK(!item_event_running || allowed_interval(form.Timer6.Interval));
    FUZZ_CHECK(party_slot2 == before2 || party_slot2 == before3 || party_slot2 <= 10);
    FUZZ_CHECK(party_slot3 == before3 || party_slot3 <= 10);
  }
  form.stop_event();
  slide_bitmap.reset();
  form.yesorno_box.Visible = false;
  form.moji_wait.Enabled = false;
  button1_down = button2_down = false;
}

}  // namespace
}  // namespace tuvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tuvane::harness == nullptr) tuvane::set_up();
  tuvane::Input in(data, size);
  tuvane::run(in);
  return 0;
}
