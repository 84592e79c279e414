#pragma once

// A thread whose windows must keep drawing while it runs work that waits
// (the main thread, running a download) names for that time how its events
// get through: its pump. The waits of the layers below the windows, which
// know nothing of them (a wait for a child process, say), run the pump now
// and then, as a waiting single-threaded apartment dispatches its window
// messages. One pump per thread, kept in this library so that every module
// of the process sees the same one.

#include "platform/com/export.h"

#include <functional>

namespace qxcom {

// Names the calling thread's pump for the scope's life; the pump named
// before comes back when it ends. Made and ended on the same thread.
class QXCOM_API ThreadPumpScope {
 public:
  explicit ThreadPumpScope(std::function<void()> pump);
  ~ThreadPumpScope();
  ThreadPumpScope(const ThreadPumpScope&) = delete;
  ThreadPumpScope& operator=(const ThreadPumpScope&) = delete;

 private:
  std::function<void()> previous_;
};

// Runs the calling thread's pump, if it has one and is not inside it
// already: a wait inside an event the pump let through does not pump again.
// What the pump throws passes on.
QXCOM_API void pumpThreadEvents();

}  // namespace qxcom
