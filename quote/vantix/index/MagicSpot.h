// The magic pack (TMagicIndexRecord): per stock and trade date, four
// turnover-weighted average holding costs A1..A4 (MAC0 to MAC60, weighted by
// the same day's common accumulators), a trend state with its length, a
// reference price R and two smoothed price figures, on prices adjusted by
// the cumulative adjust factor. Chains from its own value of the previous
// trade day; the common value of the day must be computed first.
#pragma once

#include <cstdint>

#include "quote/vantix/io/DayQuote.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::Index {

// The magic value of `day` into `out` (TMagicIndexRecord::kSize bytes,
// zeroed by the caller) from the day's common value and the previous trade
// day's magic value (both may be null for a first record or upgrade marker).
// Other states leave `out` alone.
void computeMagic(const IO::DayQuote& day, const std::uint8_t* common, const std::uint8_t* previous, std::uint8_t* out);

}  // namespace VKN::Vantix::Index
