// Timers: the real scheduler on Qt's precise timers, and the virtual one of the tests.
#include "vcl/timers.h"

#include "vcl/keystate.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "vcl/application.h"

namespace vcl {

namespace {

// One QTimer per timer, made when the timer first runs. Qt delivers a tick that fell due while any
// handler ran once, when the loop gets back to it, and counts the next one from then; it never
// runs a timer's tick inside that timer's own handler.
class RealScheduler : public Scheduler {
 public:
  void Update(TTimer* timer) override {
    const bool on = timer->Enabled && timer->Interval > 0;
    auto it = timers_.find(timer);
    if (!on) {
      if (it != timers_.end()) it->second->stop();
      return;
    }
    if (!QCoreApplication::instance()) return;  // no message loop to tick in
    if (it == timers_.end()) {
      auto* qt = new QTimer();
      qt->setTimerType(Qt::PreciseTimer);
      QObject::connect(qt, &QTimer::timeout, [this, timer]() {
        firing_.push_back(timer);
        timer->Fire();
        firing_.erase(std::find(firing_.begin(), firing_.end(), timer));
      });
      it = timers_.emplace(timer, qt).first;
    }
    it->second->start(static_cast<int>(std::min<std::uint32_t>(timer->Interval, 0x7FFFFFFF)));
  }

  void Remove(TTimer* timer) override {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    QTimer* qt = it->second;
    timers_.erase(it);
    qt->stop();
    if (std::find(firing_.begin(), firing_.end(), timer) != firing_.end()) {
      // Removed by its own handler: the QTimer is still delivering its signal.
      QObject::disconnect(qt, nullptr, nullptr, nullptr);
      qt->deleteLater();
    } else {
      delete qt;
    }
  }

 private:
  std::unordered_map<TTimer*, QTimer*> timers_;
  std::vector<TTimer*> firing_;
};

RealScheduler& Real() {
  static auto* real = new RealScheduler();  // never destroyed: timers may outlive static objects
  return *real;
}

Scheduler* installed = nullptr;

}  // namespace

Scheduler& CurrentScheduler() {
  return installed ? *installed : static_cast<Scheduler&>(Real());
}

void SetScheduler(Scheduler* scheduler) {
  installed = scheduler;
}

// ---------------------------------------------------------------------------------------------

TTimer::TTimer() {
  Enabled.SetHook([this](const bool& v) {
    if (v == enabled_) return;
    enabled_ = v;
    changed();
  });
  Interval.SetHook([this](const std::uint32_t& v) {
    if (v == interval_) return;
    interval_ = v;
    changed();
  });
  changed();
}

TTimer::~TTimer() {
  Scheduler& current = CurrentScheduler();
  current.Remove(this);
  if (&current != &Real()) Real().Remove(this);
}

void TTimer::changed() {
  Scheduler& current = CurrentScheduler();
  // A timer that ran on the real scheduler before a test installed its own stops ticking there.
  if (&current != &Real()) Real().Remove(this);
  current.Update(this);
}

void TTimer::Fire() {
  if (!OnTimer) return;
  BeginKeyStateMoment();  // a tick sees the keys of its own moment
  try {
    OnTimer(this);
  } catch (...) {
    Application->HandleException();
  }
}

// ---------------------------------------------------------------------------------------------

struct VirtualScheduler::Impl {
  struct Entry {
    TTimer* timer;
    std::uint64_t order;  // creation order: breaks ties between timers due at the same moment
    std::int64_t due = 0;
    bool active = false;
    bool running = false;  // its handler is running (a nested Advance leaves it alone)
  };
  VirtualClock* clock;
  std::vector<Entry> entries;
  std::uint64_t next_order = 0;

  Entry* find(TTimer* timer) {
    for (Entry& e : entries) {
      if (e.timer == timer) return &e;
    }
    return nullptr;
  }
  Entry* find(TTimer* timer, std::uint64_t order) {
    Entry* e = find(timer);
    return e && e->order == order ? e : nullptr;
  }
};

VirtualScheduler::VirtualScheduler(VirtualClock* clock) : impl_(std::make_unique<Impl>()) {
  impl_->clock = clock;
}

VirtualScheduler::~VirtualScheduler() = default;

void VirtualScheduler::Update(TTimer* timer) {
  Impl::Entry* e = impl_->find(timer);
  if (!e) {
    impl_->entries.push_back(Impl::Entry{timer, impl_->next_order++});
    e = &impl_->entries.back();
  }
  e->active = timer->Enabled && timer->Interval > 0;
  if (e->active) e->due = Now() + static_cast<std::int64_t>(timer->Interval.get());
}

void VirtualScheduler::Remove(TTimer* timer) {
  auto& v = impl_->entries;
  v.erase(std::remove_if(v.begin(), v.end(), [timer](const Impl::Entry& e) { return e.timer == timer; }),
          v.end());
}

void VirtualScheduler::Advance(std::int64_t ms) {
  VirtualClock& clock = *impl_->clock;
  const std::int64_t end = clock.Milliseconds() + std::max<std::int64_t>(ms, 0);
  for (;;) {
    Impl::Entry* next = nullptr;
    for (Impl::Entry& e : impl_->entries) {
      if (!e.active || e.running || e.due > end) continue;
      if (!next || e.due < next->due || (e.due == next->due && e.order < next->order)) next = &e;
    }
    if (!next) break;
    if (next->due > clock.Milliseconds()) clock.Advance(next->due - clock.Milliseconds());
    // The next tick counts from the moment this one fires, however late it is.
    next->due = clock.Milliseconds() + static_cast<std::int64_t>(next->timer->Interval.get());
    next->running = true;
    TTimer* timer = next->timer;
    const std::uint64_t order = next->order;
    timer->Fire();  // may add, change or remove timers (this one too)
    if (Impl::Entry* e = impl_->find(timer, order)) e->running = false;
  }
  if (clock.Milliseconds() < end) clock.Advance(end - clock.Milliseconds());
}

std::int64_t VirtualScheduler::Now() const {
  return impl_->clock->Milliseconds();
}

int VirtualScheduler::ActiveCount() const {
  return static_cast<int>(std::count_if(impl_->entries.begin(), impl_->entries.end(),
                                        [](const Impl::Entry& e) { return e.active; }));
}

}  // namespace vcl
