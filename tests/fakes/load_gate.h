// A gate that a fake's call inside a view's load waits at until the test
// opens it: the test knows the load is running (on a worker) and can close
// the view meanwhile.
#pragma once

#include <atomic>
#include <future>

namespace qxtest {

class LoadGate {
 public:
  LoadGate() : Opened(Opening.get_future().share()) {}
  ~LoadGate() { Open(); }
  LoadGate(const LoadGate&) = delete;
  LoadGate& operator=(const LoadGate&) = delete;

  // On the load's thread: tells the test the load is here, then waits.
  void Pass() {
    Arrived = true;
    Opened.wait();
  }
  bool Reached() const { return Arrived; }
  void Open() {
    if (!WasOpened.exchange(true)) Opening.set_value();
  }

 private:
  std::promise<void> Opening;
  std::shared_future<void> Opened;
  std::atomic<bool> Arrived{false};
  std::atomic<bool> WasOpened{false};
};

}  // namespace qxtest
