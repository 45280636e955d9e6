#pragma once
// The set-up of the benchmarks that run the game form: offscreen, without sound, over the compiled
// sample game in the build's program folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vcl/application.h"
#include "vcl/files.h"

// Returns false (with a message) when the sample game has not been built.
inline bool start_headless_game(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  vcl::Application->Initialize(argc, argv);
  vcl::SetProgramFolder(std::string(TUVANE_BIN_DIR) + "/");
  if (!std::filesystem::exists(std::filesystem::path(TUVANE_BIN_DIR) / "map0.dat")) {
    std::fprintf(stderr, "no sample map in %s: build the content first\n", TUVANE_BIN_DIR);
    return false;
  }
  return true;
}
