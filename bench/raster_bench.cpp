// Raster copies against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/view_copy.h"
#include "mask/maskmake.h"
#include "vcl/graphics.h"

using namespace vcl;

namespace {

using benchsupport::kViewH;
using benchsupport::kViewW;

void Fill(TBitmap& b, int w, int h, std::uint32_t seed) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = (seed * 2654435761u) ^ (static_cast<std::uint32_t>(x) * 40503u + y * 9973u);
      b.surface().set_pixel(x, y, (x + y) % 3 == 0 ? 0xFFFFFFu : v & 0xFFFFFF);
    }
}

// One 32 x 32 sprite: its mask with SRCPAINT, then the sheet with SRCAND, into the view.
void BM_MaskedSprite32(benchmark::State& state) {
  TBitmap sheet, mask, view;
  Fill(sheet, 256, 768, 1);
  mask.Assign(sheet);
  make_mask(&sheet, &mask);
  Fill(view, kViewW, kViewH, 2);
  TCanvas* c = view.Canvas();
  const TRect dest = Bounds(320, 224, 32, 32);
  const TRect src = Bounds(96, 64, 32, 32);
  for (auto _ : state) {
    c->CopyMode = SRCPAINT;
    c->CopyRect(dest, mask.Canvas(), src);
    c->CopyMode = SRCAND;
    c->CopyRect(dest, sheet.Canvas(), src);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 32 * 32 * 4);
}
BENCHMARK(BM_MaskedSprite32);

// memcpy of the sprite's rows (32 rows of 128 bytes) into the view, twice (the two steps).
void BM_MemcpySprite32(benchmark::State& state) {
  TBitmap sheet, view;
  Fill(sheet, 256, 768, 1);
  Fill(view, kViewW, kViewH, 2);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass)
      for (int y = 0; y < 32; ++y)
        std::memcpy(view.surface().row(224 + y) + 320, sheet.surface().row(64 + y) + 96, 128);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 32 * 32 * 4);
}
BENCHMARK(BM_MemcpySprite32);

// The whole view copied with SRCCOPY.
void BM_CopyView(benchmark::State& state) {
  TBitmap from, to;
  Fill(from, kViewW, kViewH, 3);
  Fill(to, kViewW, kViewH, 4);
  const TRect r = Rect(0, 0, kViewW, kViewH);
  for (auto _ : state) {
    to.Canvas()->CopyRect(r, from.Canvas(), r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kViewW * kViewH * 4);
}
BENCHMARK(BM_CopyView);

BENCHMARK(benchsupport::BM_MemcpyView);

}  // namespace

BENCHMARK_MAIN();
