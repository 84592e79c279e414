/*
 * Measures an interval on the platform's high-resolution counter, reading the counter frequency
 * once at construction.
 */
#include "quote/pub/Timer.h"

#include "platform/os/clock.h"

namespace VKN::Util {

DefaultTimer::DefaultTimer() : frequency_(static_cast<double>(qxos::highResFrequency())) {}

void DefaultTimer::start() {
  elapsedSeconds_ = 0;
  startCount_ = qxos::highResCounter();
}

std::uint32_t DefaultTimer::stop() {
  const std::int64_t ticks = qxos::highResCounter() - startCount_;
  elapsedSeconds_ = static_cast<double>(ticks) / frequency_;
  // Seconds use all 64 bits of the tick difference, so 30,000,000 ticks at 10,000,000 per second
  // give 3.0 s. Only the returned count is cut to 32 bits.
  return static_cast<std::uint32_t>(ticks);
}

}  // namespace VKN::Util
