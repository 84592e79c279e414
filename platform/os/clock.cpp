/*
 * Reads CLOCK_MONOTONIC on each call and scales its nanoseconds into milliseconds, or into a
 * counter whose frequency is one billion per second.
 */
#include "platform/os/clock.h"

#include <ctime>
#include <thread>

namespace qxos {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t monotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

}  // namespace

// Truncates toward zero: 1,999,999 ns gives 1 ms.
std::uint64_t tickCountMs() { return std::uint64_t(monotonicNanos() / 1'000'000); }

std::int64_t highResCounter() { return monotonicNanos(); }

std::int64_t highResFrequency() { return kNanosPerSecond; }

void sleepMs(std::uint32_t ms) {
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace qxos
