#pragma once
// The clock service: blocking sleeps and the time of day. Tests install a virtual clock.
#include <cstdint>

namespace vcl {

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks for ms milliseconds without dispatching messages.
  virtual void Sleep(std::uint32_t ms) = 0;
  // Milliseconds since some fixed start (monotonic).
  virtual std::int64_t Milliseconds() = 0;
  // Milliseconds since local midnight.
  virtual std::int64_t TimeOfDayMs() = 0;
};

Clock& CurrentClock();
// nullptr restores the real clock.
void SetClock(Clock* clock);

inline void Sleep(std::uint32_t ms) { CurrentClock().Sleep(ms); }

// A clock that only moves when told to, or when slept on.
class VirtualClock : public Clock {
 public:
  void Sleep(std::uint32_t ms) override { now_ += ms; }
  std::int64_t Milliseconds() override { return now_; }
  std::int64_t TimeOfDayMs() override { return time_of_day_start_ + now_; }
  void Advance(std::int64_t ms) { now_ += ms; }
  void SetTimeOfDay(std::int64_t ms) { time_of_day_start_ = ms - now_; }

 private:
  std::int64_t now_ = 0;
  std::int64_t time_of_day_start_ = 0;
};

}  // namespace vcl
