/*
 * Resets each stock's indicators at once, but reports all the resets of a download in one summary
 * line.
 */
#include "quote/client/IndicatorResets.h"

#include "quote/pub/Diagnostics.h"

namespace VKN::Client {

void IndicatorResets::reset(Vantix::IO::IIndexCache& indexes, std::int32_t stockId, std::int32_t date) {
  // count_ is read before the increment, so only the first reset since the last report records its
  // stock and date.
  if (count_++ == 0) first_ = {stockId, date};
  stocks_.insert(stockId);
  indexes.reset_Stock(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(date));
}

void IndicatorResets::report(const char* format) {
  if (count_ == 0) return;
  VKN::Util::diag(format, static_cast<int>(stocks_.size()), count_, first_.first, first_.second);
  *this = {};
}

}  // namespace VKN::Client
