// One status refresh (Timer5Timer) on an idle field where nothing has changed since the last one:
// the cost the refresh adds every 60 ms for the whole game.
//
// Run from the build folder: bench/status_bench --benchmark_repetitions=10
// It reads the compiled sample game from the program folder beside the game.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "game/state.h"
#include "bench/headless_game.h"
#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/files.h"

namespace {

tuvane::TForm1* form = nullptr;

void BM_IdleStatusRefresh(benchmark::State& state) {
  form->Timer5Timer(nullptr);  // the panel shows the state
  for (auto _ : state) {
    form->Timer5Timer(nullptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IdleStatusRefresh);

}  // namespace

int main(int argc, char** argv) {
  if (!start_headless_game(argc, argv)) return 1;
  // Boxes are answered silently: a failure is printed instead.
  vcl::ScriptedDialogs dialogs;
  vcl::SetDialogs(&dialogs);
  auto game = std::make_unique<tuvane::TForm1>();
  form = game.get();
  try {
    form->start_new_game();
  } catch (const vcl::Exception& e) {
    dialogs.shown.push_back(e.Message());
  }
  for (const auto& m : dialogs.shown) std::fprintf(stderr, "failure: %s\n", m.c_str());
  if (!dialogs.shown.empty()) return 1;
  form->Show();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  form = nullptr;
  return 0;
}
