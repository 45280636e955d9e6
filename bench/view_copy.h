#pragma once
// The yardstick of the drawing benchmarks: the bytes of the 640 x 448 view copied once by memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace benchsupport {

constexpr int kViewW = 640, kViewH = 448;

inline void BM_MemcpyView(benchmark::State& state) {
  std::vector<std::uint32_t> from(kViewW * kViewH, 1), to(kViewW * kViewH, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kViewW * kViewH * 4);
}

}  // namespace benchsupport
