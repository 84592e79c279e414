#include "platform/ui/main_thread_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace qxui {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

MainThreadQueue::MainThreadQueue() = default;

void MainThreadQueue::Post(std::function<void()> Proc) {
  {
    std::lock_guard guard(Lock);
    if (Closed) return;  // Proc goes outside the lock
    Waiting.push_back(std::move(Proc));
  }
  QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

// What a dropped procedure holds may end a wait of its own (a worker's send):
// it goes outside the lock.
void MainThreadQueue::Close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard guard(Lock);
  Closed = true;
  dropped.swap(Waiting);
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

// Made when the library loads, on the main thread and before any worker
// exists, so that every worker sees it whole; never freed, so that it
// outlives every worker. (Made by the first worker to post instead, the
// main thread would read its lock with nothing ordering it after the
// worker's construction.)
MainThreadQueue* const processQueue = [] {
  // Once the application object is gone no event loop runs the queue again.
  qAddPostRoutine([] { processQueue->Close(); });
  return new MainThreadQueue;
}();

void postToMainThread(std::function<void()> Proc) { processQueue->Post(std::move(Proc)); }

QThread* mainThread() { return processQueue->thread(); }

bool onMainThread() { return QThread::currentThread() == mainThread(); }

}  // namespace qxui
