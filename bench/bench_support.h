#pragma once
// What the benchmark programs share: the memcpy of the view that every drawing is compared with,
// and a hidden game form over the compiled sample game in the build's program folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace benchsupport {

constexpr int kViewW = 640, kViewH = 448;

// The bytes of the view, copied once.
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

#ifdef TUVANE_BIN_DIR
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/files.h"

namespace benchsupport {

// Starts the application headless over the build's program folder and creates the game form there;
// nullptr (with the reason printed) when `needed` is missing or the creation reported a failure.
inline std::unique_ptr<tuvane::TForm1> StartGameForm(int argc, char** argv, vcl::ScriptedDialogs& dialogs,
                                                     const char* needed) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  vcl::Application->Initialize(argc, argv);
  vcl::SetProgramFolder(std::string(TUVANE_BIN_DIR) + "/");
  if (!std::filesystem::exists(std::filesystem::path(TUVANE_BIN_DIR) / needed)) {
    std::fprintf(stderr, "no %s in %s: build the content first\n", needed, TUVANE_BIN_DIR);
    return nullptr;
  }
  // Boxes are answered silently: a failure is printed instead.
  vcl::SetDialogs(&dialogs);
  auto form = std::make_unique<tuvane::TForm1>();
  for (const auto& m : dialogs.shown) std::fprintf(stderr, "failure: %s\n", m.c_str());
  if (!dialogs.shown.empty()) return nullptr;
  return form;
}

}  // namespace benchsupport
#endif
