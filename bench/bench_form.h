#pragma once
// The game form of the benchmarks over the compiled sample game of the program folder, with boxes
// answered silently (a failure is printed instead).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/files.h"

namespace benchgame {

// Builds the form and runs start on it; nullptr (after printing why) when anything failed.
inline std::unique_ptr<tuvane::TForm1> make_form(int argc, char** argv, vcl::ScriptedDialogs& dialogs,
                                                 const std::function<void(tuvane::TForm1&)>& start) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  vcl::Application->Initialize(argc, argv);
  vcl::SetProgramFolder(std::string(TUVANE_BIN_DIR) + "/");
  if (!std::filesystem::exists(std::filesystem::path(TUVANE_BIN_DIR) / "map0.dat")) {
    std::fprintf(stderr, "no sample map in %s: build the content first\n", TUVANE_BIN_DIR);
    return nullptr;
  }
  vcl::SetDialogs(&dialogs);
  auto form = std::make_unique<tuvane::TForm1>();
  try {
    start(*form);
  } catch (const vcl::Exception& e) {
    dialogs.shown.push_back(e.Message());
  }
  for (const auto& m : dialogs.shown) std::fprintf(stderr, "failure: %s\n", m.c_str());
  if (!dialogs.shown.empty()) return nullptr;
  return form;
}

}  // namespace benchgame
