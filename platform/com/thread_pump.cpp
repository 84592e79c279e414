#include "platform/com/thread_pump.h"

#include <utility>

namespace qxcom {

namespace {

thread_local std::function<void()> threadPump;
thread_local bool pumping = false;

}  // namespace

ThreadPumpScope::ThreadPumpScope(std::function<void()> pump) : previous_(std::exchange(threadPump, std::move(pump))) {}

ThreadPumpScope::~ThreadPumpScope() { threadPump = std::move(previous_); }

void pumpThreadEvents() {
  if (!threadPump || pumping) return;
  struct Inside {
    Inside() { pumping = true; }
    ~Inside() { pumping = false; }
  } inside;
  // A copy: an event it lets through may name another pump meanwhile.
  const std::function<void()> pump = threadPump;
  pump();
}

}  // namespace qxcom
