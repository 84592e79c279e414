// The quote-state and common packs: per stock and trade date, a copy of
// the day's state fields (QUOTESTATE, day form only; TQuoteStateRecord) and
// the day statistics that chain from the previous trade day's value
// (COMMON; TCommonIndexRecord): log return in limit units, four turnover
// accumulators, weighted capital, the daily money flow and its decayed sum.
#pragma once

#include <cstdint>

#include "quote/vantix/io/DayQuote.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::Index {

// The share of the float traded on the day, 1 - 0.42^(volume / float
// shares); 0 when the float is not positive.
double turnoverShare(const IO::DayQuote& day);

// The common value of `day` into `out` (TCommonIndexRecord::kSize bytes,
// zeroed by the caller) from the previous trade day's value (null for a
// first record or upgrade marker). Other states leave `out` alone.
void computeCommon(const IO::DayQuote& day, const std::uint8_t* previous, std::uint8_t* out);

}  // namespace VKN::Vantix::Index
