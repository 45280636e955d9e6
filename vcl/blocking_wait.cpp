// Blocking waits over the clock service; the input drop is an application-wide event filter that
// lives until the event loop is about to sleep, i.e. until everything queued has been seen.
#include "vcl/blocking_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include "vcl/application.h"
#include "vcl/clock.h"

namespace vcl {

namespace {

bool dropping = false;

class InputDropFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (dropping) {
      switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
          return true;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, e);
  }
};

// Installed once per application object: the filter, and the end of the drop when the loop idles.
void ensure_filter() {
  static QCoreApplication* installed_on = nullptr;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || app == installed_on) return;
  installed_on = app;
  auto* filter = new InputDropFilter;
  filter->setParent(app);
  app->installEventFilter(filter);
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread())) {
    QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, filter, [] { dropping = false; });
  }
}

}  // namespace

void FlushRepaints() {
  if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void HoldFor(std::uint32_t ms) {
  FlushRepaints();
  if (ms > 0) CurrentClock().Sleep(ms);
  DropQueuedInput();
}

bool WaitUntil(const std::function<bool()>& done, std::int64_t timeout_ms) {
  Clock& clock = CurrentClock();
  const std::int64_t start = clock.Milliseconds();
  bool held = false;
  for (;;) {
    FlushRepaints();
    if (done()) {
      held = true;
      break;
    }
    if (timeout_ms >= 0 && clock.Milliseconds() - start >= timeout_ms) break;
    if (Application->TerminationPending()) break;  // the event loop ends the program next
    clock.Sleep(1);
  }
  DropQueuedInput();
  return held;
}

bool DroppingQueuedInput() {
  return dropping;
}

void DropQueuedInput() {
  ensure_filter();
  if (QCoreApplication::instance()) dropping = true;
}

}  // namespace vcl
