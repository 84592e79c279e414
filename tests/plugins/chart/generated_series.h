// A deterministic daily series of one stock as the quote module stores it:
// a first record, random moves within the limit, suspensions (the day after
// carries state 4 and the number of suspended days), ex-right days, changes
// of the float and days without volume.
#pragma once

#include "quote/vantix/io/DayQuote.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

#include <cstdint>
#include <vector>

namespace chart_test {

using VKN::Vantix::IO::DayQuote;

inline constexpr int32_t kStockID = 0x1010001;

// Days trading records, and a suspended record (state 1) for every day of a
// suspension, one record per calendar date from the first.
std::vector<DayQuote> GeneratedSeries(int32_t Days, uint32_t Seed, float TurnoverScale = 1);
// The trading records alone, as the calculators take them.
std::vector<DayQuote> TradeDays(const std::vector<DayQuote>& Records);

// The records' addresses as the enumerator hands them out.
std::vector<const QxQuoteRecord*> RecordAddresses(const std::vector<DayQuote>& Records);

}  // namespace chart_test
