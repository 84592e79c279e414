#pragma once
// Monotonic clocks and sleeping. None of these follow changes of the wall
// clock.

#include <cstdint>

namespace qxos {

// Milliseconds since an arbitrary fixed point (boot). 64 bits wide, so
// differences never wrap.
std::uint64_t tickCountMs();

// High-resolution counter; counts per second are highResFrequency().
std::int64_t highResCounter();
std::int64_t highResFrequency();

// Sleeps at least `ms` milliseconds; 0 only yields the processor.
void sleepMs(std::uint32_t ms);

}  // namespace qxos
