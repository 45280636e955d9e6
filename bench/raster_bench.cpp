// Raster copies against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "mask/maskmake.h"
#include "vcl/graphics.h"

using namespace vcl;

namespace {

constexpr int kViewW = 640, kViewH = 448;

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

void BM_MemcpyView(benchmark::State& state) {
  std::vector<std::uint32_t> from(kViewW * kViewH, 1), to(kViewW * kViewH, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kViewW * kViewH * 4);
}
BENCHMARK(BM_MemcpyView);

// Row copies against memcpy, whatever the row length and the surfaces' addresses. Both surfaces are
// on the heap, as the game's are. The source is wider than the copy, so that the source column can
// be chosen to put source and destination rows a given number of bytes apart modulo 4,096 (16 apart
// and 4,080 apart are the worst cases of the processor's string copy; 2,048 is a plain case).
// Arguments: row length in pixels, rows, that distance in bytes.
struct RowCase {
  int w = 0, h = 0, sx = 0;
  std::unique_ptr<TBitmap> from = std::make_unique<TBitmap>();
  std::unique_ptr<TBitmap> to = std::make_unique<TBitmap>();

  explicit RowCase(const benchmark::State& state)
      : w(static_cast<int>(state.range(0))), h(static_cast<int>(state.range(1))) {
    Fill(*from, w + 1024, h, 5);
    Fill(*to, w, h, 6);
    // Source rows of w + 1024 pixels and destination rows of w pixels drift apart by 4,096 bytes a
    // row, so every row has the same distance modulo 4,096.
    const auto s = reinterpret_cast<std::uintptr_t>(from->surface().row(0));
    const auto d = reinterpret_cast<std::uintptr_t>(to->surface().row(0));
    sx = static_cast<int>(((d + static_cast<std::uintptr_t>(state.range(2)) - s) % 4096) / 4);
  }
};

void BM_CopyRows(benchmark::State& state) {
  RowCase c(state);
  const TRect dest = Rect(0, 0, c.w, c.h);
  const TRect src = Rect(c.sx, 0, c.sx + c.w, c.h);
  for (auto _ : state) {
    c.to->Canvas()->CopyRect(dest, c.from->Canvas(), src);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * c.w * c.h * 4);
}

// The second reference: the C library's memcpy row by row between the same surfaces, at the same
// addresses as BM_CopyRows (where the library takes its string-instruction path for rows of a few
// kB, this is the slow case that the raster operations avoid).
void BM_MemcpyRows(benchmark::State& state) {
  RowCase c(state);
  int w = c.w;
  benchmark::DoNotOptimize(w);  // the length as the program knows it: only at run time
  const std::size_t bytes = static_cast<std::size_t>(w) * 4;
  for (auto _ : state) {
    for (int y = 0; y < c.h; ++y) std::memcpy(c.to->surface().row(y), c.from->surface().row(y) + c.sx, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * c.w * c.h * 4);
}

// The reference: one memcpy of the same number of bytes between two heap buffers.
void BM_MemcpySameBytes(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1)) * 4;
  std::vector<char> from(bytes, 1), to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void RowShapes(benchmark::internal::Benchmark* b) {
  for (const int w : {32, 100, 640, 1000}) {
    for (const int apart : {16, 2048, 4080}) b->Args({w, 448, apart});
  }
}
BENCHMARK(BM_CopyRows)->Apply(RowShapes);
BENCHMARK(BM_MemcpyRows)->Apply(RowShapes);
BENCHMARK(BM_MemcpySameBytes)->Apply(RowShapes);

}  // namespace

BENCHMARK_MAIN();
