// The close-during-load case of a view: with the view's load waiting at the
// gate on a worker, Close ends the view; the gate then opens and the load
// runs out. It ends cancelled, and its notification finds its owner gone.
#pragma once

#include "qxPublic/un_qxPublicTemp.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/load_gate.h"
#include "tests/fakes/thread_tasks.h"

#include <gtest/gtest.h>
#include <QTest>

#include <functional>

namespace qxtest {

inline void CloseWhileTheLoadWaits(Tqx2UITask* Task, LoadGate& Gate, TestThreadTasks& Tasks,
                                   const std::function<void()>& Close) {
  const qxcom::ComPtr<Tqx2UITask> Load(Task);  // held past the window
  ASSERT_TRUE(Load);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Gate.Reached(); }, kHangGuardMs));
  Close();
  Gate.Open();
  ASSERT_TRUE(Tasks.Settle());
  EXPECT_TRUE(Load->GetIsCanceled());
  EXPECT_EQ(Tqx2UITask::TNotification::OwnerGone, Load->Notification());
}

}  // namespace qxtest
