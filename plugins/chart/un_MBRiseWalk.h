// The rises of the market browser over 3, 5 and 20 trading days: walks back
// from the browse date's record over the stock's trading days.
#pragma once

#include "plugins/chart/un_MBUtils.h"

#include <array>
#include <optional>

namespace mb {

// What a walk reads: daily records and the trade-date calendar of the date server.
class TMBQuoteSource {
 public:
  virtual ~TMBQuoteSource() = default;
  // The stock's record of the date; empty when there is none.
  virtual std::optional<TMBDayQuote> ReadQuote(int32_t stockID, int32_t date) = 0;
  // The calendar index of the date; empty when the calendar lacks it.
  virtual std::optional<int32_t> IndexOfDate(int32_t date) = 0;
  virtual int32_t DateAt(int32_t index) = 0;
};

// The record reached from start after the given number of trading days
// back, clamped to the stock's first record. The walk stops at the last
// record it could read: a missing record or a date outside the calendar
// ends it there.
TMBDayQuote WalkBack(TMBQuoteSource& source, const TMBDayQuote& start, int steps);

// The rises of the record over 3, 5 and 20 trading days in percent. A rise
// is empty when its walk reached no earlier record or a price is zero.
std::array<std::optional<double>, 3> RisesOf(TMBQuoteSource& source, const TMBDayQuote& record);

}  // namespace mb
