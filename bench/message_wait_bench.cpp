// The processor time the game takes while type_message waits 3 s for a button: the share of one
// core used by the whole process (getrusage) over the wait, on the real clock and the offscreen
// window system. The button is a key that goes down 3 s after the wait began.
//
// Run from the build folder: bench/message_wait_bench
// Reports cpu_share_percent (the budget is 5 %). With TUVANE_BENCH_REAL_KEYS=1 (under an X server,
// QT_QPA_PLATFORM=xcb) the keys are the X server's own and someone must press Z about 3 s into
// each wait (for example: sleep 3; xdotool keydown z; sleep 0.1; xdotool keyup z).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "game/state.h"
#include "game/tuvane_u1.h"
#include "bench/headless_game.h"
#include "vcl/application.h"
#include "vcl/blocking_wait.h"
#include "vcl/files.h"
#include "vcl/keystate.h"

namespace {

tuvane::TForm1* form = nullptr;
bool real_keys = false;

// Z held down from a given moment of the real clock on.
class ZAfter : public vcl::KeyState {
 public:
  explicit ZAfter(std::chrono::steady_clock::time_point at) : at_(at) {}
  bool IsKeyDown(int vKey) override { return vKey == 'Z' && std::chrono::steady_clock::now() >= at_; }

 private:
  std::chrono::steady_clock::time_point at_;
};

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_TypeMessageButtonWait(benchmark::State& state) {
  double share = 0;
  for (auto _ : state) {
    tuvane::button1_down = tuvane::button2_down = false;
    // The typing (6 characters, 5 ms each) comes before the wait; the key goes down 3 s after it.
    const auto start = std::chrono::steady_clock::now();
    ZAfter keys(start + std::chrono::milliseconds(35 + 3000));
    if (!real_keys) vcl::SetKeyState(&keys);
    const double cpu0 = cpu_seconds();
    form->type_message("\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9");  // あいうえおか
    const double cpu = cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vcl::SetKeyState(nullptr);
    share = 100.0 * cpu / wall;
  }
  state.counters["cpu_share_percent"] = share;
}
// The same process doing nothing for 3 s: what its other threads (sound mixing, the window
// system's reader) take anyway.
void BM_IdleProcess(benchmark::State& state) {
  double share = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = cpu_seconds() - cpu0;
    share = 100.0 * cpu / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["cpu_share_percent"] = share;
}
BENCHMARK(BM_IdleProcess)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK(BM_TypeMessageButtonWait)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const char* real = std::getenv("TUVANE_BENCH_REAL_KEYS");
  real_keys = real != nullptr && std::string(real) == "1";
  if (!start_headless_game(argc, argv)) return 1;
  vcl::ScriptedDialogs dialogs;
  vcl::SetDialogs(&dialogs);
  auto game = std::make_unique<tuvane::TForm1>();
  form = game.get();
  form->load_map(99);
  form->Show();
  // The window's first showing and the fonts' first use are not part of a wait.
  tuvane::button1_down = true;
  form->type_message("\x82\xa0\x82\xa2");
  vcl::FlushRepaints();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  form = nullptr;
  return 0;
}
