#include "platform/ui/main_thread_queue.h"
#include "platform/ui/messages.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace qxui;

namespace {

struct Received {
  uint32_t msg;
  intptr_t wParam;
  intptr_t lParam;
  QThread* thread;
};

// Answers wParam + lParam for every message and records what came.
class Receiver : public QObject {
 public:
  std::vector<Received> received;

 protected:
  bool event(QEvent* e) override {
    if (WindowMessageEvent* m = windowMessage(e)) {
      received.push_back({m->msg, m->wParam, m->lParam, QThread::currentThread()});
      m->result = m->wParam + m->lParam;
      return true;
    }
    return QObject::event(e);
  }
};

}  // namespace

TEST(Messages, PostedMessageArrivesLaterWithBothValues) {
  Receiver r;
  const intptr_t big = intptr_t(1) << 40;  // pointer-sized values survive
  ASSERT_TRUE(postMessage(&r, WM_USER + 104, big, -7));
  EXPECT_TRUE(r.received.empty());
  QCoreApplication::sendPostedEvents(&r);
  ASSERT_EQ(r.received.size(), 1u);
  EXPECT_EQ(r.received[0].msg, WM_USER + 104);
  EXPECT_EQ(r.received[0].wParam, big);
  EXPECT_EQ(r.received[0].lParam, -7);
  EXPECT_FALSE(postMessage(nullptr, 1));
}

// A task thread's messages reach the main thread's receivers in the order
// posted, there; one for a receiver gone meanwhile is dropped.
TEST(Messages, PostedFromAnotherThreadArriveInOrderOnTheReceiversThread) {
  Receiver r;
  auto gone = std::make_unique<Receiver>();
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    postMessage(gone.get(), 501);
    for (intptr_t i = 0; i < 3; ++i) postMessage(&r, 500, i, -i);
    posted = true;
  });
  while (!posted) std::this_thread::yield();
  gone.reset();
  EXPECT_TRUE(waitWhilePumping([&] { return r.received.size() == 3; }, qxtest::kHangGuardMs));
  poster.join();
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(r.received.size(), 3u);
  for (intptr_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.received[size_t(i)].wParam, i);
    EXPECT_EQ(r.received[size_t(i)].lParam, -i);
    EXPECT_EQ(r.received[size_t(i)].thread, QThread::currentThread());
  }
}

TEST(Messages, SentOnTheSameThreadRunsAtOnce) {
  Receiver r;
  EXPECT_EQ(sendMessage(&r, 1104, 40, 2), 42);
  ASSERT_EQ(r.received.size(), 1u);
  EXPECT_EQ(sendMessage(nullptr, 1104, 1, 1), 0);
}

TEST(Messages, SentFromAnotherThreadWaitsForTheReceiversThread) {
  Receiver r;
  std::atomic<bool> done{false};
  std::atomic<intptr_t> answer{0};
  std::thread sender([&] {
    answer = sendMessage(&r, 1035, 20, 3);
    done = true;
  });
  // The sender is blocked until this thread handles the message.
  EXPECT_TRUE(waitWhilePumping([&] { return done.load(); }, qxtest::kHangGuardMs));
  sender.join();
  EXPECT_EQ(answer.load(), 23);
  ASSERT_EQ(r.received.size(), 1u);
  EXPECT_EQ(r.received[0].thread, QThread::currentThread());
}

// A send handed to the main thread whose receiver goes before the main
// thread comes to it reaches nobody, and answers 0.
TEST(Messages, ASendWhoseReceiverGoesBeforeItIsHandledAnswers0) {
  // Deletes the receiver as the main thread wakes for the send: after the
  // worker has handed it over, before the main thread handles it. (The wake
  // itself is not read: it was made on the worker.)
  class Remover : public QObject {
   public:
    explicit Remover(Receiver* Target) : Target(Target) {}
    Receiver* Target;

   protected:
    bool eventFilter(QObject* Watched, QEvent*) override {
      if (Target && dynamic_cast<MainThreadQueue*>(Watched)) {
        delete Target;
        Target = nullptr;
      }
      return false;
    }
  };
  QCoreApplication::processEvents();  // nothing else waiting
  auto* receiver = new Receiver;
  Remover remover(receiver);
  QCoreApplication::instance()->installEventFilter(&remover);
  std::atomic<bool> done{false};
  std::atomic<intptr_t> answer{-1};
  std::thread sender([&done, &answer, receiver] {
    answer = sendMessage(receiver, 1035, 20, 3);
    done = true;
  });
  EXPECT_TRUE(waitWhilePumping([&] { return done.load(); }, qxtest::kHangGuardMs));
  sender.join();
  EXPECT_EQ(remover.Target, nullptr) << "the receiver went first";
  EXPECT_EQ(answer.load(), 0);
}

TEST(Messages, WaitWhilePumpingDeliversEventsAndTimesOut) {
  Receiver r;
  postMessage(&r, 7);
  EXPECT_FALSE(waitWhilePumping([] { return false; }, 30));
  EXPECT_EQ(r.received.size(), 1u);  // events kept flowing while waiting
  EXPECT_TRUE(waitWhilePumping([] { return true; }, 0));
}

// Told to quit, the application ends every nested event loop at once until
// its own loop has returned: a wait goes on all the same, its events flowing,
// until its condition holds or its time is up.
TEST(Messages, WaitWhilePumpingGoesOnOnceTheApplicationIsToldToQuit) {
  bool arrived = false, finished = false, timedOut = true;
  QTimer::singleShot(0, [&] {
    QCoreApplication::exit();
    postToMainThread([&] { arrived = true; });
    finished = waitWhilePumping([&] { return arrived; }, qxtest::kHangGuardMs);
    timedOut = !waitWhilePumping([] { return false; }, 30);
  });
  QCoreApplication::exec();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(arrived);
  EXPECT_TRUE(timedOut);
}

// ---- procedures handed to the main thread ----

namespace {

TEST(MainThreadQueueTest, ProceduresRunInOrderAndThoseLeftAreDroppedWithTheQueue) {
  std::vector<int> ran;
  {
    MainThreadQueue queue;
    std::thread([&] {
      for (int i = 0; i < 3; ++i) queue.Post([&ran, i] { ran.push_back(i); });
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ran);
    queue.Post([&ran] { ran.push_back(99); });
  }
  QCoreApplication::processEvents();
  EXPECT_EQ((std::vector<int>{0, 1, 2}), ran);
}

// The process's queue exists for a worker that comes first, and runs what
// it is handed on the main thread.
TEST(MainThreadQueueTest, TheProcessQueueRunsWorkersProceduresOnTheMainThread) {
  std::vector<std::thread::id> ranOn;
  std::thread([&] {
    for (int i = 0; i < 2; ++i) postToMainThread([&ranOn] { ranOn.push_back(std::this_thread::get_id()); });
  }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ((std::vector<std::thread::id>(2, std::this_thread::get_id())), ranOn);
}

}  // namespace
