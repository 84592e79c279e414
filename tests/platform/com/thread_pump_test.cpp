// A thread's pump: named for a scope, run by the waits of that thread alone,
// never from inside itself.

#include "platform/com/thread_pump.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(ThreadPump, RunsOnItsOwnThreadForItsScopeAndNotFromInsideItself) {
  qxcom::pumpThreadEvents();  // none named: nothing runs

  int outer = 0;
  int inner = 0;
  {
    const qxcom::ThreadPumpScope pump([&] {
      ++outer;
      qxcom::pumpThreadEvents();  // a wait inside an event the pump let through
    });
    qxcom::pumpThreadEvents();
    EXPECT_EQ(outer, 1) << "once, although a wait inside it asked again";

    std::thread([] { qxcom::pumpThreadEvents(); }).join();
    EXPECT_EQ(outer, 1) << "another thread has a pump of its own (none)";

    {
      const qxcom::ThreadPumpScope nested([&] { ++inner; });
      qxcom::pumpThreadEvents();
    }
    EXPECT_EQ(inner, 1);
    qxcom::pumpThreadEvents();
    EXPECT_EQ(outer, 2) << "the pump before comes back";
  }
  qxcom::pumpThreadEvents();
  EXPECT_EQ(outer, 2) << "gone with its scope";

  // A pump that throws passes it on and may run again.
  int thrown = 0;
  const qxcom::ThreadPumpScope failing([&] {
    ++thrown;
    throw std::runtime_error("window gone");
  });
  EXPECT_THROW(qxcom::pumpThreadEvents(), std::runtime_error);
  EXPECT_THROW(qxcom::pumpThreadEvents(), std::runtime_error);
  EXPECT_EQ(thrown, 2);
}

}  // namespace
