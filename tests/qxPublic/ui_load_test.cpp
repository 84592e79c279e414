// The end of a window's load, waited for with the events flowing: by its
// notification, by the end of its run once cancelled, or by the time limit;
// and a load started in its place while the wait lets the events flow.
#include "platform/ui/main_thread_queue.h"
#include "plugins/standin/un_ThreadTaskManager.h"
#include "qxPublic/un_qxPublicTemp.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/load_gate.h"

#include <QObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using TNotification = Tqx2UITask::TNotification;

// A manager on two workers whose notifications come through the main
// thread's events, or never when it drops them (as one that stopped does).
class Workers {
 public:
  explicit Workers(bool DropNotifications)
      : Manager(new TThreadTaskManager(2, [this, DropNotifications](std::function<void()> Proc) {
          if (DropNotifications) return;
          ++Posted;
          qxui::postToMainThread([Delivered = Delivered, Proc = std::move(Proc)] {
            Proc();
            ++*Delivered;
          });
        })) {}
  ~Workers() { Manager->Shutdown(); }

  // The load at the owner, held by Running and handed to the workers.
  qxcom::ComPtr<Tqx2UITask> Start(qxcom::ComPtr<Tqx2UITask>& Running, QObject& Owner,
                                  std::function<void(Tqx2baseTask& Task)> Body) {
    Running = qxcom::ComPtr<Tqx2UITask>(new Tqx2UITask(
        &Owner, [Body = std::move(Body)](Tqx2baseTask* Task) { Body(*Task); }, [](Tqx2baseTask*) {}));
    SubmitUITask(*Running, [this](Tqx2UITask& Task) { return SUCCEEDED(Manager->AddTask(&Task)); });
    return Running;
  }
  void Cancel(Tqx2UITask& Task) { qxcom::check(Manager->CancelTask(&Task)); }
  // Until nothing runs and each notification handed over has come.
  bool Settle() {
    return QTest::qWaitFor([this] { return Manager->PendingCount() == 0 && Delivered->load() == Posted.load(); },
                           qxtest::kHangGuardMs);
  }

 private:
  std::atomic<int> Posted{0};
  const std::shared_ptr<std::atomic<int>> Delivered = std::make_shared<std::atomic<int>>(0);
  qxcom::ComPtr<TThreadTaskManager> Manager;
};

// A load held at the gate on a worker until the case lets it go (during the
// wait, or after it): the wait ends with its notification, with the end of
// its run once cancelled even when the notification never comes, or when
// the time runs out; Running is empty afterwards in every case.
TEST(UILoad, TheWaitEndsWithTheNotificationTheCancelledRunsEndOrTheTimeLimit) {
  const struct {
    const char* Name;
    bool DropNotifications;
    bool Cancel;
    bool OpenDuringTheWait;
    int TimeoutMs;
    bool Finished;
    TNotification Notification;  // when the wait returns
  } cases[] = {
      {"notified", false, false, true, -1, true, TNotification::Delivered},
      {"cancelled, its notification dropped", true, true, true, -1, true, TNotification::Pending},
      {"still running when the time runs out", false, false, false, 300, false, TNotification::Pending},
      {"its notification dropped, the time runs out", true, false, true, 300, false, TNotification::Pending},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QObject owner;
    Workers workers(c.DropNotifications);
    qxtest::LoadGate gate;
    qxcom::ComPtr<Tqx2UITask> running;
    const auto load = workers.Start(running, owner, [&](Tqx2baseTask&) { gate.Pass(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, qxtest::kHangGuardMs));
    if (c.OpenDuringTheWait) QTimer::singleShot(0, [&] { gate.Open(); });
    const bool finished = c.Cancel ? CancelUILoad(running, [&](Tqx2UITask& Task) { workers.Cancel(Task); })
                                   : FinishUILoad(running, c.TimeoutMs);
    EXPECT_EQ(finished, c.Finished);
    EXPECT_FALSE(running);
    EXPECT_EQ(load->GetIsCanceled(), c.Cancel);
    EXPECT_EQ(load->Notification(), c.Notification);
    gate.Open();
    ASSERT_TRUE(workers.Settle());
  }
}

// Another load put in Running while the wait lets the events flow (a request
// re-entered during the wait): it is ended as well, cancelled first by
// CancelUILoad, so Running is empty when the wait returns and no load the
// caller replaces runs on.
TEST(UILoad, ALoadStartedDuringTheWaitIsEndedBeforeTheWaitReturns) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "finished");
    QObject owner;
    Workers workers(false);
    qxtest::LoadGate gate;
    qxcom::ComPtr<Tqx2UITask> running, second;
    const auto first = workers.Start(running, owner, [&](Tqx2baseTask&) { gate.Pass(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached(); }, qxtest::kHangGuardMs));
    QTimer::singleShot(0, [&] {
      // Runs until cancelled when it is to be (a hang guard aside).
      second = workers.Start(running, owner, [cancel](Tqx2baseTask& Task) {
        const auto giveUp = std::chrono::steady_clock::now() + qxtest::kHangGuard;
        while (cancel && !Task.GetIsCanceled() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
      });
      gate.Open();
    });
    const auto cancelThrough = [&](Tqx2UITask& Task) { workers.Cancel(Task); };
    EXPECT_TRUE(cancel ? CancelUILoad(running, cancelThrough) : FinishUILoad(running));
    EXPECT_FALSE(running) << "left empty";
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetIsCanceled(), cancel);
    if (!cancel) {
      EXPECT_EQ(second->Notification(), TNotification::Delivered);
    }
    EXPECT_EQ(first->GetIsCanceled(), cancel);
    workers.Cancel(*second);  // lets it go when the wait did not
    ASSERT_TRUE(workers.Settle());
  }
}

}  // namespace
