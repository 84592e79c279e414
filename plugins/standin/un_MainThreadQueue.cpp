#include "plugins/standin/un_MainThreadQueue.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

TMainThreadQueue::TMainThreadQueue() = default;

void TMainThreadQueue::Post(std::function<void()> Proc) {
  {
    std::lock_guard guard(Lock);
    Waiting.push_back(std::move(Proc));
  }
  QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

// Only the queue's own wake-ups reach it. The event is not read: it was made
// on the worker, and only the lock orders the worker's writes before the
// main thread's reads.
void TMainThreadQueue::customEvent(QEvent*) {
  std::function<void()> proc;
  {
    std::lock_guard guard(Lock);
    if (Waiting.empty()) return;
    proc = std::move(Waiting.front());
    Waiting.pop_front();
  }
  proc();
}
