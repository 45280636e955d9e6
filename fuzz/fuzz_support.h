#pragma once
// What the fuzz targets that run the game form share: their own checks, the reader of the input,
// and the headless start over the compiled sample game in virtual time.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/state.h"
#include "vcl/application.h"
#include "vcl/clock.h"
#include "vcl/files.h"
#include "vcl/timers.h"

namespace fuzzsupport {

#define FUZZ_CHECK(cond)                                                     \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

// Reads the input front to back; past its end every value is 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int32_t int32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(byte()) << (8 * k);
    return static_cast<std::int32_t>(v);
  }
  // A text of up to `longest` bytes (its length is the next byte, taken modulo longest + 1).
  tuvane::bytes text(std::size_t longest = 255) {
    const std::size_t n = byte() % (longest + 1);
    tuvane::bytes s;
    for (std::size_t k = 0; k < n && at_ < size_; ++k) s.push_back(static_cast<char>(byte()));
    return s;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The services of a headless game in virtual time.
struct Services {
  vcl::VirtualClock clock;
  vcl::VirtualScheduler scheduler{&clock};
  vcl::ScriptedDialogs dialogs;
};

// Starts the application headless and installs the services, with the compiled sample game of
// $TUVANE_FUZZ_CONTENT as the program folder (the run stops when it is not set).
inline void StartHeadless(Services& s) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string runtime = "/tmp/tuvane-fuzz-runtime-" + std::to_string(getuid());
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
  const char* content = std::getenv("TUVANE_FUZZ_CONTENT");
  if (content == nullptr) {
    std::fprintf(stderr, "set TUVANE_FUZZ_CONTENT to the compiled sample game's folder\n");
    std::abort();
  }
  vcl::Application->Initialize();
  vcl::SetClock(&s.clock);
  vcl::SetScheduler(&s.scheduler);
  vcl::SetDialogs(&s.dialogs);
  vcl::SetProgramFolder(std::string(content) + "/");
}

}  // namespace fuzzsupport
