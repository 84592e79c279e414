/*
 * Tests MessageThread, a named worker thread that serves requests one at a time. call blocks for
 * the result or rethrows the request's exception, and runs inline when made from the thread
 * itself. post queues work that runs in order, and a failure in it does not stop the thread. An
 * optional tick runs between requests at a set period, even under a steady queue, and it can be
 * stopped from its own handler. After close, new requests fail with MessageThreadClosed while
 * accepted ones still run. stop returns once those have run and is refused from the thread itself.
 */
#include "platform/os/message_thread.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using qxos::MessageThread;
using qxos::MessageThreadClosed;

namespace {

// Polls `condition` until it holds or the hang guard runs out.
template <class Condition>
bool eventually(Condition condition) {
  // The hang guard bounds the polling, so a condition that never holds fails the test instead of
  // hanging it.
  const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(MessageThread, CallRunsOnItsThreadAndReturnsTheResultOrTheException) {
  MessageThread thread("db");
  const auto ranOn = thread.call([] { return std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(thread.call([&] { return thread.isOwnThread(); }));

  try {
    thread.call([]() -> int { throw std::invalid_argument("bad request"); });
    FAIL() << "no exception reached the caller";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bad request");
  }
  EXPECT_EQ(thread.call([] { return 7; }), 7) << "the thread must survive a failed request";
}

TEST(MessageThread, CallOnItsOwnThreadRunsInline) {
  MessageThread thread("db");
  const auto [outer, inner] = thread.call([&] {
    // If this nested call were queued, it would wait on the thread that is running the outer
    // request. Running it inline gives the same thread id.
    const auto innerId = thread.call([] { return std::this_thread::get_id(); });
    return std::pair(std::this_thread::get_id(), innerId);
  });
  EXPECT_EQ(outer, inner);
}

TEST(MessageThread, RequestsFromManyThreadsRunOneAtATime) {
  MessageThread thread("db");
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<int> served{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s) {
    senders.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        thread.call([&] {
          // running counts the bodies in progress at once, so a mostAtOnce above 1 would mean two
          // requests overlapped.
          mostAtOnce = std::max(mostAtOnce.load(), ++running);
          std::this_thread::yield();
          --running;
          ++served;
        });
      }
    });
  }
  for (auto& sender : senders) sender.join();
  // Four senders times 50 calls each.
  EXPECT_EQ(served, 200);
  EXPECT_EQ(mostAtOnce, 1);
}

TEST(MessageThread, PostedTasksRunInOrderAndAFailureDoesNotStopTheThread) {
  MessageThread thread("db");
  std::vector<int> order;
  thread.post([] { throw std::runtime_error("posted failure (expected in this test)"); });
  for (int i = 0; i < 5; ++i) thread.post([&order, i] { order.push_back(i); });
  // The call queues behind the five posts, so they have all run when it returns. Reading order on
  // the thread itself avoids a race with them.
  const auto seen = thread.call([&] { return order; });
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MessageThread, TickRunsBetweenRequestsNeverDuringOne) {
  MessageThread thread("db");
  std::atomic<int> ticks{0};
  std::atomic<bool> inRequest{false};
  std::atomic<bool> tickedDuringRequest{false};
  thread.setTick(
      [&] {
        // Once any tick sees a request in progress, this flag stays true.
        tickedDuringRequest = tickedDuringRequest || inRequest;
        ++ticks;
      },
      2ms);
  EXPECT_TRUE(eventually([&] { return ticks >= 3; })) << "an idle thread must tick";

  const int before = thread.call([&] {
    inRequest = true;
    const int seen = ticks;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks, seen) << "a tick ran inside a request";
    inRequest = false;
    return seen;
  });
  EXPECT_TRUE(eventually([&] { return ticks > before; })) << "ticks must resume after a request";

  // A steady stream of requests does not starve the tick: a queue that
  // stays full for many periods has a tick run between two of its requests.
  const int beforeStream = ticks;
  // Thirty posts of about 1 ms each keep the queue busy for many 2 ms tick periods. The empty call
  // after them returns only once all of them have run.
  for (int i = 0; i < 30; ++i) thread.post([] { std::this_thread::sleep_for(1ms); });
  thread.call([] {});
  EXPECT_GT(ticks, beforeStream);
  EXPECT_FALSE(tickedDuringRequest);

  thread.stopTick();
  // This call queues behind stopTick, and the 20 ms wait that follows must add no tick.
  const int afterStop = thread.call([&] { return ticks.load(); });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks, afterStop);
}

TEST(MessageThread, TickCanBeChangedFromItsOwnHandler) {
  MessageThread thread("db");
  std::atomic<int> ticks{0};
  thread.setTick(
      [&] {
        // Stopping from inside the handler must not deadlock, and it must keep a third tick from
        // running.
        if (++ticks == 2) thread.stopTick();
      },
      1ms);
  EXPECT_TRUE(eventually([&] { return ticks >= 2; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks, 2);
}

TEST(MessageThread, AfterCloseRequestsFailFastButAcceptedOnesStillRun) {
  MessageThread thread("db");
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) {
    thread.post([&] {
      std::this_thread::sleep_for(5ms);
      ++ran;
    });
  }
  thread.close();
  EXPECT_TRUE(thread.isClosed());
  try {
    thread.call([] {});
    FAIL() << "a call after close was accepted";
  } catch (const MessageThreadClosed& e) {
    // The message quotes the thread's name in double quotes.
    EXPECT_NE(std::string(e.what()).find("\"db\""), std::string::npos) << e.what();
  }
  EXPECT_THROW(thread.post([] {}), MessageThreadClosed);

  // Called after close, stop waits for the three accepted posts, each sleeping 5 ms.
  thread.stop();
  EXPECT_EQ(ran, 3);
  EXPECT_THROW(thread.call([] {}), MessageThreadClosed);
}

TEST(MessageThread, StopOnItsOwnThreadIsRefused) {
  MessageThread thread("db");
  // stop on its own thread would wait for itself, so it throws logic_error and the thread keeps
  // serving.
  EXPECT_THROW(thread.call([&] { thread.stop(); }), std::logic_error);
  EXPECT_EQ(thread.call([] { return 1; }), 1);
}
