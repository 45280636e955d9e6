// One frame of a special-attack animation (the enemy picture, the effect sprites with their faded
// trail, the copy of the view to the game form, the clearing of the back buffer) beside a memcpy of
// the view's bytes; then the processor time a whole attack takes while it plays at its own pace.
//
// Run from the build folder: bench/effects_bench --benchmark_repetitions=10
// It reads the compiled sample game's effect sheet from the program folder beside the game.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/headless_game.h"
#include "bench/view_copy.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "vcl/application.h"

namespace {

using tuvane::effects;
using tuvane::teffect;

tuvane::TForm1* form = nullptr;

using benchsupport::kViewH;
using benchsupport::kViewW;

// A sprite of the sample sheet's strip at (left, top), size w x h on the screen.
teffect sprite(int32_t sheet_top, int32_t fw, int32_t fh, int left, int top, int w, int h, uint8_t trail) {
  teffect e{};
  e.sheet_top = sheet_top;
  e.width = fw;
  e.height = fh;
  e.screen_left = left;
  e.screen_top = top;
  e.screen_right = left + w;
  e.screen_bottom = top + h;
  for (int k = 0; k < 3; ++k) {
    e.trail_left[k] = left - 64 * k;
    e.trail_top[k] = top;
  }
  e.first_frame = e.last_frame = e.frame = 0;
  e.active = 1;
  e.trail_on = trail;
  return e;
}

void frame_of_sprites(benchmark::State& state, const std::vector<teffect>& slots) {
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < slots.size(); ++i) effects[i] = slots[i];
    state.ResumeTiming();
    form->draw_enemy_into_buffer();
    for (std::size_t i = 0; i < slots.size(); ++i) form->draw_effect_sprite(static_cast<uint8_t>(i));
    form->present_back_buffer();
    form->clear_back_buffer();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kViewW * kViewH * 4);
}

// The most sprites: a volley of five 32 x 32 stars in mid-flight, the first with its trail.
void BM_VolleyFrame(benchmark::State& state) {
  std::vector<teffect> slots;
  const int lefts[5] = {100, 220, 300, 420, 500}, tops[5] = {170, 280, 200, 240, 190};
  for (int i = 0; i < 5; ++i) slots.push_back(sprite(544, 32, 32, lefts[i], tops[i], 32, 32, i == 0 ? 1 : 0));
  frame_of_sprites(state, slots);
}
BENCHMARK(BM_VolleyFrame);

// The largest sprite with a trail: the growing flame at 400 x 400 (the 64 x 64 fire strip).
void BM_LargestFrame(benchmark::State& state) {
  frame_of_sprites(state, {sprite(0, 64, 64, 120, 24, 400, 400, 1)});
}
BENCHMARK(BM_LargestFrame);

BENCHMARK(benchsupport::BM_MemcpyView);

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A whole attack of the given kind, played on the real clock with the form shown.
void measure_attack(int32_t kind, int32_t top, int32_t w, int32_t h) {
  tuvane::magics[1] = tuvane::tmagic{"bench", "", top, w, h, kind, 1, 0};
  tuvane::selected_magic = 1;
  const double cpu0 = cpu_seconds();
  const auto wall0 = std::chrono::steady_clock::now();
  form->animate_special_attack();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = cpu_seconds() - cpu0;
  std::printf("attack of kind %d: %.0f ms on the clock, %.1f ms of processor time (%.1f%% of a core)\n", kind,
              wall * 1000, cpu * 1000, 100 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  if (!start_headless_game(argc, argv)) return 1;
  // Boxes are answered silently: a failure is printed instead.
  vcl::ScriptedDialogs dialogs;
  vcl::SetDialogs(&dialogs);
  auto game = std::make_unique<tuvane::TForm1>();
  form = game.get();
  for (const auto& m : dialogs.shown) std::fprintf(stderr, "failure: %s\n", m.c_str());
  if (!dialogs.shown.empty()) return 1;
  vcl::TBitmap* enemy = form->enemy_box.Picture();
  enemy->SetSize(160, 128);
  enemy->Canvas()->Brush.Color = static_cast<vcl::TColor>(0x603020);
  enemy->Canvas()->FillRect(vcl::Rect(0, 0, 160, 128));
  form->Show();
  form->enemy_box.Visible = true;

  measure_attack(7, 544, 32, 32);  // the volley of stars: five sprites, 22 frames
  measure_attack(1, 0, 64, 64);    // the growing flame: the largest sprite, 24 frames

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  form = nullptr;
  return 0;
}
