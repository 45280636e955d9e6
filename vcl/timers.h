#pragma once
// Timers behind a scheduler: the real one runs on Qt's precise timers; the virtual one is for tests.
#include <cstdint>
#include <memory>

#include "vcl/clock.h"
#include "vcl/property.h"
#include "vcl/types.h"

namespace vcl {

class TTimer;

// Delivers timer ticks. A tick that falls due while a handler runs is delivered once, afterwards;
// ticks never pile up.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // The timer was switched on, off or given a new interval: (re)start or stop its schedule.
  virtual void Update(TTimer* timer) = 0;
  virtual void Remove(TTimer* timer) = 0;
};

// The scheduler in use. The default is the real one.
Scheduler& CurrentScheduler();
// Installs a scheduler (tests install a VirtualScheduler); nullptr restores the real one.
void SetScheduler(Scheduler* scheduler);

class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  Property<bool> Enabled{true};
  Property<std::uint32_t> Interval{1000};
  TNotifyEvent OnTimer;

  // Runs OnTimer (used by schedulers).
  void Fire();
};

// Virtual time for tests: timers fire only when Advance is called, in deadline order, one at a time.
// Its clock is the virtual clock's (vcl/clock.h), so a Sleep inside a handler moves time on.
class VirtualScheduler : public Scheduler {
 public:
  // Time is the clock's: Advance moves it on; a Sleep on it inside a handler does too.
  explicit VirtualScheduler(VirtualClock* clock);
  ~VirtualScheduler() override;
  void Update(TTimer* timer) override;
  void Remove(TTimer* timer) override;
  // Moves time on by ms, firing every tick that falls due on the way (a late tick fires once).
  void Advance(std::int64_t ms);
  // Advances until pred() holds or ms have passed; returns whether pred() held.
  template <class Pred>
  bool AdvanceUntil(Pred pred, std::int64_t ms, std::int64_t step = 1) {
    for (std::int64_t t = 0; t < ms; t += step) {
      if (pred()) return true;
      Advance(step);
    }
    return pred();
  }
  std::int64_t Now() const;
  int ActiveCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vcl
