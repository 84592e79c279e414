/*
 * Keeps a process-wide count of live TIndexCalcClaim objects and one turn record naming the thread
 * whose TIndexCalcTurn holds the turn. A waiting constructor loops under the record's mutex until
 * Holder is empty; the destructor of the turn that was taken clears Holder and wakes the waiters.
 */
#include "qx2base/routines/un_IndexCalcTurn.h"

#include "platform/ui/main_thread_queue.h"
#include "platform/ui/messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<int> Claims{0};

// How often a run waiting on a worker asks whether to stop.
constexpr std::chrono::milliseconds kWaitTick{20};

struct TTurn {
  std::mutex Lock;
  std::condition_variable Freed;
  std::optional<std::thread::id> Holder;
};

TTurn& Turn() {
  static TTurn turn;
  return turn;
}

}  // namespace

TIndexCalcClaim::TIndexCalcClaim() { ++Claims; }

TIndexCalcClaim::~TIndexCalcClaim() { --Claims; }

bool TIndexCalcClaim::Held() { return Claims.load() > 0; }

TIndexCalcTurn::TIndexCalcTurn(const std::function<bool()>& Stop) {
  TTurn& turn = Turn();
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock held(turn.Lock);
  while (turn.Holder) {
    // The holder is this very thread, which cannot free the turn while it waits here, so waiting
    // would never end.
    if (*turn.Holder == self) throw std::runtime_error("另一个指标计算正在进行中，请在它结束后再计算");
    if (Stop && Stop()) return;
    if (qxui::onMainThread()) {
      // The lock is dropped while events are pumped so that the holder's destructor, on another
      // thread, can take it to clear Holder.
      held.unlock();
      const auto freed = [&turn] {
        const std::lock_guard look(turn.Lock);
        return !turn.Holder;
      };
      bool stopped = false;
      qxui::waitWhilePumping([&] { return freed() || (stopped = Stop && Stop()); });
      if (stopped) return;
      held.lock();
    } else {
      turn.Freed.wait_for(held, kWaitTick);
    }
  }
  turn.Holder = self;
  Taken_ = true;
}

TIndexCalcTurn::~TIndexCalcTurn() {
  if (!Taken_) return;
  TTurn& turn = Turn();
  {
    const std::lock_guard held(turn.Lock);
    turn.Holder.reset();
  }
  turn.Freed.notify_all();
}
