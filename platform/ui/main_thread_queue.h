// Procedures handed from any thread to the main thread: each runs there, in
// the order handed over, from the main thread's event loop.
//
// The procedures wait under a lock of the standard library, and a posted
// event only wakes the main thread: Qt's event queue locks in a way
// ThreadSanitizer does not follow, and it would take what a worker wrote
// before the hand-over and the procedure reads for a race.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace qxui {

// A queue of its own: procedures still waiting when it goes are dropped
// without running.
class MainThreadQueue final : public QObject {
 public:
  // Lives in the thread that makes it (the main thread).
  MainThreadQueue();

  // Thread-safe.
  void Post(std::function<void()> Proc);

 protected:
  void customEvent(QEvent* Event) override;

 private:
  std::mutex Lock;
  std::deque<std::function<void()>> Waiting;
};

// The process's own queue, made when the library loads (on the main thread)
// and kept for the whole process, so a worker can always hand a procedure
// over; a procedure waiting when the application ends does not run.
void postToMainThread(std::function<void()> Proc);

}  // namespace qxui
