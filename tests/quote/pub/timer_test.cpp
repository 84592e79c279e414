/*
 * Checks DefaultTimer through its ITimer interface: a 20 ms sleep between start and stop must give
 * at least 0.020 seconds, ticks divided by frequency must equal seconds, and a new start resets
 * seconds to zero.
 */
#include "quote/pub/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(DefaultTimer, MeasuresElapsedTimeBetweenStartAndStop) {
  VKN::Util::DefaultTimer timer;
  VKN::Util::ITimer& asInterface = timer;
  asInterface.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint32_t ticks = asInterface.stop();
  EXPECT_GE(asInterface.seconds(), 0.020);
  EXPECT_LT(asInterface.seconds(), 4.0);  // within the 32-bit tick range
  EXPECT_NEAR(ticks / timer.frequency(), asInterface.seconds(), 1e-9);

  asInterface.start();
  EXPECT_EQ(asInterface.seconds(), 0.0);
}
