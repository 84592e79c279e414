#include "platform/ui/messages.h"

#include "platform/ui/main_thread_queue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qxui {

namespace {

// A receiver of the main thread, reached from another thread.
bool onMainThreadFromAnother(const QObject* receiver) { return receiver->thread() == mainThread() && !onMainThread(); }

// Sends the event to an object of the main thread from another thread and
// waits until it was handled there. The hand-over goes through the main-
// thread queue, whose standard-library lock ThreadSanitizer follows (Qt's
// blocking queued call it takes for a race). The wait ends also when the
// call is dropped unrun: the receiver gone before the main thread comes to
// it, or the queue closed because the application object has gone.
intptr_t sendToMainThread(QObject* receiver, WindowMessageEvent& event) {
  struct Wait {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
  };
  // Ends the wait when the procedure goes, run or dropped.
  struct Handled {
    std::shared_ptr<Wait> wait;
    ~Handled() {
      std::lock_guard guard(wait->lock);
      wait->done = true;
      wait->ended.notify_all();
    }
  };
  auto wait = std::make_shared<Wait>();
  postToMainThread(
      [handled = std::shared_ptr<Handled>(new Handled{wait}), target = QPointer<QObject>(receiver), &event] {
        if (target) QCoreApplication::sendEvent(target, &event);
      });
  std::unique_lock guard(wait->lock);
  wait->ended.wait(guard, [&] { return wait->done; });
  return event.result;
}

}  // namespace

bool postMessage(QObject* receiver, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (!receiver) return false;
  if (onMainThreadFromAnother(receiver)) {
    // Through the main-thread queue, whose lock ThreadSanitizer follows; the
    // event is made on the main thread, and a receiver gone meanwhile gets
    // nothing, as Qt drops a gone receiver's events.
    postToMainThread([target = QPointer<QObject>(receiver), msg, wParam, lParam] {
      if (!target) return;
      WindowMessageEvent event(msg, wParam, lParam);
      QCoreApplication::sendEvent(target, &event);
    });
  } else
    QCoreApplication::postEvent(receiver, new WindowMessageEvent(msg, wParam, lParam));
  return true;
}

intptr_t sendMessage(QObject* receiver, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (!receiver) return 0;
  WindowMessageEvent event(msg, wParam, lParam);
  if (receiver->thread() == QThread::currentThread()) {
    QCoreApplication::sendEvent(receiver, &event);
    return event.result;
  }
  // The call runs in the receiver's thread; should the receiver be deleted
  // before that, the call is dropped and the wait ends all the same.
  if (receiver->thread() == mainThread()) return sendToMainThread(receiver, event);
  QMetaObject::invokeMethod(
      receiver, [receiver, &event] { QCoreApplication::sendEvent(receiver, &event); }, Qt::BlockingQueuedConnection);
  return event.result;
}

namespace {

// The calling thread's waits: how many run, and what runs once none does.
struct ThreadWaits {
  int running = 0;
  std::vector<std::function<void()>> after;
};

ThreadWaits& threadWaits() {
  thread_local ThreadWaits waits;
  return waits;
}

class WaitScope {
 public:
  WaitScope() { ++threadWaits().running; }
  ~WaitScope() {
    ThreadWaits& waits = threadWaits();
    if (--waits.running > 0) return;
    for (const std::function<void()>& then : std::exchange(waits.after, {})) then();
  }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

}  // namespace

bool waitRunning() { return threadWaits().running > 0; }

void afterWaits(std::function<void()> then) {
  if (waitRunning())
    threadWaits().after.push_back(std::move(then));
  else
    then();
}

bool waitWhilePumping(const std::function<bool()>& finished, int timeoutMs) {
  bool done = finished();
  if (done) return true;
  const WaitScope scope;
  const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
  bool ended = false;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    done = finished();
    ended = done || deadline.hasExpired();
    if (ended) loop.quit();
  });
  poll.start(5);
  loop.exec();
  // The loop ended before its time: once the application has been told to
  // quit (QCoreApplication::exit, a Quit event) every nested loop ends at
  // once until the application's own loop has returned. The events go on
  // flowing here, each wait for them bounded by the poll.
  while (!ended) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return done;
}

}  // namespace qxui
