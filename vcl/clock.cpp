// The real clock: the monotonic clock, blocking sleeps, the local time of day.
#include "vcl/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace vcl {

namespace {

class RealClock : public Clock {
 public:
  void Sleep(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::int64_t Milliseconds() override {
    using namespace std::chrono;
    // The steady clock ignores changes to the system time, so differences between two readings
    // stay valid.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  std::int64_t TimeOfDayMs() override {
    using namespace std::chrono;
    // Read once, so that the seconds and the milliseconds below belong to the same instant.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // At 01:02:03.004 this gives 3723 seconds times 1000 plus 4, or 3723004.
    return ((static_cast<std::int64_t>(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
  }
};

RealClock real_clock;
Clock* installed = nullptr;

}  // namespace

Clock& CurrentClock() {
  return installed ? *installed : real_clock;
}

// Only the pointer is kept, so the clock must outlive its use here.
void SetClock(Clock* clock) {
  installed = clock;
}

}  // namespace vcl
