// One field tick (draw_field, draw_player(0), the copy of the view to the hidden game form's own
// off-screen surface) on the sample game's first map, beside a memcpy of the view's bytes.
//
// Run from the build folder: bench/field_bench --benchmark_repetitions=10
// It reads the compiled sample game from the program folder beside the game.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "game/state.h"
#include "game/tuvane_u1.h"
#include "bench/headless_game.h"
#include "bench/view_copy.h"
#include "vcl/application.h"
#include "vcl/files.h"

namespace {

tuvane::TForm1* form = nullptr;

using benchsupport::kViewH;
using benchsupport::kViewW;

void BM_FieldTick(benchmark::State& state) {
  for (auto _ : state) {
    form->draw_field();
    form->draw_player(0);
    form->present_back_buffer();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kViewW * kViewH * 4);
}
BENCHMARK(BM_FieldTick);

BENCHMARK(benchsupport::BM_MemcpyView);

}  // namespace

int main(int argc, char** argv) {
  if (!start_headless_game(argc, argv)) return 1;
  // Boxes are answered silently: a failure is printed instead.
  vcl::ScriptedDialogs dialogs;
  vcl::SetDialogs(&dialogs);
  auto game = std::make_unique<tuvane::TForm1>();
  form = game.get();
  try {
    form->load_map(99);  // map 0 with the new-game state: the player at the start
  } catch (const vcl::Exception& e) {
    dialogs.shown.push_back(e.Message());
  }
  for (const auto& m : dialogs.shown) std::fprintf(stderr, "failure: %s\n", m.c_str());
  if (!dialogs.shown.empty()) return 1;
  std::printf("map 0, player at (%d, %d)\n", tuvane::actors[0].x, tuvane::actors[0].y);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  form = nullptr;
  return 0;
}
