// A worker's send to the main thread once the application object has gone:
// the one waiting then ends, and a later one ends at once, both answering 0.
// And the main thread is told from a worker while there is no application
// object. A program of its own, as it ends its application.
#include "platform/ui/main_thread_queue.h"
#include "platform/ui/messages.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

// Answers 42 to every message.
class Receiver : public QObject {
 protected:
  bool event(QEvent* Event) override {
    if (auto* message = qxui::windowMessage(Event)) {
      message->result = 42;
      return true;
    }
    return QObject::event(Event);
  }
};

// Holds back the main thread's wake-ups for procedures handed over by other
// threads, so that what was handed over stays waiting; notes the first. (A
// wake-up is not read: it was made on the other thread.)
class WakeHolder : public QObject {
 public:
  std::atomic<bool> Held{false};

 protected:
  bool eventFilter(QObject* Watched, QEvent*) override {
    if (!dynamic_cast<qxui::MainThreadQueue*>(Watched)) return false;
    Held = true;
    return true;
  }
};

// The answer of a send from another thread; that thread is left behind
// should the send never end.
std::future<intptr_t> SendFromAnotherThread(Receiver& Target) {
  std::packaged_task<intptr_t()> send([&Target] { return qxui::sendMessage(&Target, qxui::WM_USER); });
  std::future<intptr_t> answer = send.get_future();
  std::thread(std::move(send)).detach();
  return answer;
}

TEST(ApplicationEnd, AWorkersSendToTheMainThreadEndsWhenTheApplicationGoes) {
  static int argc = 1;
  static char name[] = "qx-tests";
  static char* argv[] = {name, nullptr};
  auto app = std::make_unique<QCoreApplication>(argc, argv);
  Receiver receiver;
  std::future<intptr_t> waiting;
  {
    WakeHolder holder;
    app->installEventFilter(&holder);
    waiting = SendFromAnotherThread(receiver);
    const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
    while (!holder.Held && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(holder.Held) << "the send was handed to the main thread";
  }
  app.reset();
  ASSERT_EQ(waiting.wait_for(qxtest::kHangGuard), std::future_status::ready) << "the waiting send ended";
  EXPECT_EQ(waiting.get(), 0);

  std::future<intptr_t> later = SendFromAnotherThread(receiver);
  ASSERT_EQ(later.wait_for(qxtest::kHangGuard), std::future_status::ready) << "a later send ended";
  EXPECT_EQ(later.get(), 0);
}

// Without an application object (before it is made, or once it has gone, as
// when a task body outlives it) a worker is still no main thread.
TEST(ApplicationEnd, TheMainThreadIsToldWithoutAnApplicationObject) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_TRUE(qxui::onMainThread());
  bool onWorker = true;
  std::thread([&] { onWorker = qxui::onMainThread(); }).join();
  EXPECT_FALSE(onWorker);
}

}  // namespace
