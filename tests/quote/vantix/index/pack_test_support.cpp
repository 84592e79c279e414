/*
 * Builds a stock's day records from a script. Each entry picks its trade date by position in the
 * date list. The loop carries four things from one record to the next: the last traded date and
 * close, a running trading-day count, and the current run of suspended days. This way each record
 * links back to the latest traded one.
 */
#include "tests/quote/vantix/index/pack_test_support.h"

namespace qxtest {

using VKN::Vantix::IO::DayQuote;

std::vector<DayQuote> scriptedHistory(std::int32_t id, const std::vector<std::int32_t>& dates,
                                      const std::vector<ScriptedDay>& script) {
  std::vector<DayQuote> records;
  std::int32_t lastTradedDate = 0;
  float lastClose = 0;
  std::uint16_t suspended = 0;  // consecutive suspended days so far
  // Starts at -1 so that the first trading day gets count 0.
  int tradingDays = -1;
  for (const ScriptedDay& day : script) {
    DayQuote q;
    q.id = id;
    q.date = dates[day.position];
    q.state = day.state;
    const bool trades = day.state != VKN::Vantix::IO::kDaySuspended && day.state != VKN::Vantix::IO::kDayNoTrading;
    q.close = day.close;
    q.open = trades ? day.close * 0.99f : day.close;
    q.low = trades ? day.close * 0.98f : day.close;
    q.high = trades ? day.close * 1.02f : day.close;
    q.volume = trades ? 50.0f + 10.0f * static_cast<float>(day.position) : 0.0f;
    q.amount = q.volume * day.close;
    q.TQ = day.TQ;
    // Until some day has traded, a record points to itself: its previous date is its own date and
    // its previous close is its own close.
    const bool first = day.state == VKN::Vantix::IO::kDayFirstRecord || lastTradedDate == 0;
    q.prevDate = first ? q.date : lastTradedDate;
    q.prevClose = first ? day.close : lastClose;
    // A suspended day counts itself; a trading day the suspended days before it.
    if (trades) {
      q.tradingDays = static_cast<std::uint16_t>(++tradingDays);
      q.suspendedDays = suspended;
      suspended = 0;
      lastTradedDate = q.date;
      lastClose = q.close;
    } else {
      q.tradingDays = static_cast<std::uint16_t>(tradingDays);
      q.suspendedDays = ++suspended;
    }
    records.push_back(q);
  }
  return records;
}

}  // namespace qxtest
