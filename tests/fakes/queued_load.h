// The queued-load cases of a view: with every worker busy (a download and a
// calculation), a load that still waits in the queue is taken back by the
// step that ends or replaces it (a close, a new date, a stop) and ends there
// at once, with its notification, instead of waiting for a worker to come
// free.
#pragma once

#include "qxPublic/un_qxPublicTemp.h"
#include "tests/fakes/thread_tasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace qxtest {

struct QueuedLoadCase {
  const char* Name;
  // Ends or replaces the queued load.
  std::function<void()> End;
  // What else holds right after, the workers still busy.
  std::function<void(Tqx2UITask& Queued)> Check = [](Tqx2UITask&) {};
  // Cancelled by End, or run to its end there (a step that needs its data).
  bool Cancelled = true;
};

// For each case: every worker held, Start starts the view's load and answers
// it; the case's End must end it at once, taken back from the queue; then
// the workers go and their tasks are settled.
inline void EndTheQueuedLoadWhileEveryWorkerIsBusy(TestThreadTasks& Threads, const std::function<Tqx2UITask*()>& Start,
                                                   std::initializer_list<QueuedLoadCase> Cases) {
  for (const QueuedLoadCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    BusyWorkers busy(Threads.manager(), TestThreadTasks::kWorkers);
    const qxcom::ComPtr<Tqx2UITask> queued(Start());
    ASSERT_TRUE(queued) << "waits for a worker";
    c.End();
    EXPECT_TRUE(busy.Held()) << "it waited until a worker came free";
    if (c.Cancelled)
      EXPECT_TRUE(queued->GetIsCanceled());
    else
      EXPECT_TRUE(queued->GetIsRunOk());
    EXPECT_EQ(queued->Notification(), Tqx2UITask::TNotification::Delivered) << "taken back and ended here";
    c.Check(*queued);
    busy.Release();
    ASSERT_TRUE(Threads.Settle());
  }
}

}  // namespace qxtest
