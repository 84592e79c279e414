#include "platform/ui/main_thread_queue.h"

#include <QCoreApplication>
#include <QEvent>

namespace qxui {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

MainThreadQueue::MainThreadQueue() = default;

void MainThreadQueue::Post(std::function<void()> Proc) {
  {
    std::lock_guard guard(Lock);
    Waiting.push_back(std::move(Proc));
  }
  QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

// Only the queue's own wake-ups reach it. The event is not read: it was made
// on the worker, and only the lock orders the worker's writes before the
// main thread's reads.
void MainThreadQueue::customEvent(QEvent*) {
  std::function<void()> proc;
  {
    std::lock_guard guard(Lock);
    if (Waiting.empty()) return;
    proc = std::move(Waiting.front());
    Waiting.pop_front();
  }
  proc();
}

void postToMainThread(std::function<void()> Proc) {
  // Made by whichever thread comes first and handed to the main thread
  // (only the thread an object lives in may move it); never freed, so that
  // it outlives every worker.
  static MainThreadQueue* const queue = [] {
    auto* made = new MainThreadQueue;
    if (const QCoreApplication* application = QCoreApplication::instance()) made->moveToThread(application->thread());
    return made;
  }();
  queue->Post(std::move(Proc));
}

}  // namespace qxui
