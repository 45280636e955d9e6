#pragma once
// A test world's virtual clock with a look at every sleep: a blocking routine's holds (the frames of
// an effect, the pauses of typing, the ending's waits) become a timeline that a test can read, and
// the test can look at the screen while each hold begins.
#include <cstdint>
#include <functional>
#include <vector>

#include "vcl/clock.h"

namespace testenv {

class WatchedClock : public vcl::Clock {
 public:
  explicit WatchedClock(vcl::VirtualClock* inner) : inner_(inner) {}
  void Sleep(std::uint32_t ms) override {
    if (on_sleep) on_sleep(static_cast<int>(sleeps.size()), ms);
    sleeps.push_back(ms);
    inner_->Sleep(ms);
  }
  std::int64_t Milliseconds() override { return inner_->Milliseconds(); }
  std::int64_t TimeOfDayMs() override { return inner_->TimeOfDayMs(); }

  // Every sleep, in order, in milliseconds.
  std::vector<std::uint32_t> sleeps;
  // Called before each sleep with its number (0 first) and length.
  std::function<void(int index, std::uint32_t ms)> on_sleep;

 private:
  vcl::VirtualClock* inner_;
};

}  // namespace testenv
