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
// ticks never pile up. A timer's own tick never runs inside its handler (a message box opened there
// lets the other timers tick, not that one).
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

// Switching Enabled or changing Interval (to a different value) restarts the timer's period from
// that moment; assigning the value it already has changes nothing. A timer with Interval 0 does not
// fire. An exception escaping OnTimer is shown in the framework's message box.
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

 private:
  void changed();
  bool enabled_ = true;
  std::uint32_t interval_ = 1000;
};

// Virtual time for tests: timers fire only when Advance is called, in deadline order, one at a time
// (timers due at the same moment in the order they were created). Its clock is the virtual clock's
// (vcl/clock.h), so a Sleep inside a handler moves time on. A tick fired at time t is next due at
// t + Interval; a tick that is late (its handler or another one slept past it) fires once, at the
// moment the running handler returns.
class VirtualScheduler : public Scheduler {
 public:
  // Time is the clock's: Advance moves it on; a Sleep on it inside a handler does too.
  explicit VirtualScheduler(VirtualClock* clock);
  ~VirtualScheduler() override;
  void Update(TTimer* timer) override;
  void Remove(TTimer* timer) override;
  // Moves time on by ms, firing every tick that falls due on the way (a late tick fires once).
  // Ticks that fall due only because a handler slept past the end wait for the next Advance.
  // Advance(0) fires the ticks that are due now. May be called from inside a handler.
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
