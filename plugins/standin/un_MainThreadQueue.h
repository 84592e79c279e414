// Procedures handed from any thread to the main thread: each runs there, in
// the order handed over, from the main thread's event loop. Procedures still
// waiting when the queue goes are dropped without running.
#pragma once

#include <QObject>

#include <functional>

class TMainThreadQueue final : public QObject {
 public:
  // Lives in the thread that makes it (the main thread).
  TMainThreadQueue();

  // Thread-safe.
  void Post(std::function<void()> Proc);

 protected:
  void customEvent(QEvent* Event) override;
};
