// Procedures handed from any thread to the main thread: each runs there, in
// the order handed over, from the main thread's event loop. Procedures still
// waiting when the queue goes are dropped without running.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class TMainThreadQueue final : public QObject {
 public:
  // Lives in the thread that makes it (the main thread).
  TMainThreadQueue();

  // Thread-safe.
  void Post(std::function<void()> Proc);

 protected:
  void customEvent(QEvent* Event) override;

 private:
  // The procedures wait here under a lock of the standard library, and a
  // posted event only wakes the main thread: Qt's event queue locks in a way
  // ThreadSanitizer does not follow, and it would take what a worker wrote
  // before Post and the procedure reads for a race.
  std::mutex Lock;
  std::deque<std::function<void()>> Waiting;
};
