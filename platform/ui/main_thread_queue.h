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

  // Thread-safe. A closed queue drops the procedure at once.
  void Post(std::function<void()> Proc);

  // Drops the procedures waiting and every later one, without running them.
  void Close();

 protected:
  void customEvent(QEvent* Event) override;

 private:
  std::mutex Lock;
  std::deque<std::function<void()>> Waiting;
  bool Closed = false;
};

// The process's own queue, made when the library loads (on the main thread)
// and kept for the whole process, so a worker can always hand a procedure
// over. It closes when the application object goes: a procedure waiting
// then, or handed over later, is dropped without running.
void postToMainThread(std::function<void()> Proc);

// The thread the process's queue runs procedures in: the main thread, the
// one the library loaded in.
QThread* mainThread();

// True on the main thread. The one test of it for the host and every
// plug-in: each module carries its own copies of the shared units, but all
// ask this library.
bool onMainThread();

}  // namespace qxui
