/*
 * Builds a reproducible daily quote series for one stock from a seeded Mersenne Twister, so one
 * seed always gives the same records. Each trading day may be preceded by a run of suspended
 * records and may carry an ex-rights factor. Its close moves by up to 9.5% from the previous
 * close. The record lambda shares one date cursor and the last trading date, so every record,
 * suspended or not, takes the next weekday in order. TradeDays keeps only the non-suspended
 * records. RecordAddresses reinterprets each DayQuote's address, and those pointers are valid only
 * while the source vector is unchanged.
 */
#include "tests/plugins/chart/generated_series.h"

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "tests/fakes/date_server.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace chart_test {

std::vector<DayQuote> GeneratedSeries(int32_t Days, uint32_t Seed, float TurnoverScale) {
  std::mt19937 random(Seed);
  auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
  const std::vector<int32_t> dates = Weekdays(20100104, Days * 2 + 100);  // room for the suspended days
  std::vector<DayQuote> out;
  double close = 12.5, floatShares = 2e8, totalDR = 1;
  int32_t lastTrade = 0;
  size_t d = 0;
  auto record = [&](uint8_t state) {
    DayQuote q;
    q.id = kStockID;
    q.state = state;
    q.date = dates[d++];
    q.prevDate = lastTrade;
    q.TQ = float(floatShares);
    q.TotalDR = float(totalDR);
    // Counts records already pushed, suspended ones included; the first record gets 0.
    q.tradingDays = uint16_t(out.size());
    return q;
  };
  for (int32_t i = 0; i < Days; ++i) {
    uint16_t suspended = 0;
    if (i > 0 && uniform(0, 1) < 0.02)  // a suspension of 1 to 12 days: records without trading
      suspended = uint16_t(1 + random() % 12);
    for (uint16_t k = 0; k < suspended; ++k) {
      DayQuote q = record(VKN::Vantix::IO::kDaySuspended);
      q.open = q.close = q.high = q.low = q.prevClose = float(close);
      out.push_back(q);
    }
    DayQuote q = record(i == 0      ? VKN::Vantix::IO::kDayFirstRecord
                        : suspended ? VKN::Vantix::IO::kDayFirstAfterSuspend
                                    : VKN::Vantix::IO::kDayNormal);
    q.suspendedDays = suspended;
    double previous = close;
    // Example: close 10 becomes a base of 8, totalDR goes from 1 to 1.25, and DR is 1.25.
    if (i > 0 && uniform(0, 1) < 0.01) {  // ex-rights: prices fall by the factor, the adjustment rises
      const double factor = 0.8;
      previous *= factor;
      totalDR /= factor;
      q.DR = float(1 / factor);
      q.TotalDR = float(totalDR);
    }
    if (uniform(0, 1) < 0.02) floatShares *= uniform(1.0, 1.5);
    // A close is never below 0.5, whatever the random move.
    close = std::max(0.5, previous * (1 + uniform(-0.095, 0.095)));
    const double open = previous * (1 + uniform(-0.03, 0.03));
    q.open = float(open);
    q.close = float(close);
    q.high = float(std::max(open, close) * (1 + uniform(0, 0.02)));
    q.low = float(std::min(open, close) * (1 - uniform(0, 0.02)));
    q.TQ = float(floatShares);
    // About 3% of trading days get zero volume, and so zero amount.
    q.volume = uniform(0, 1) < 0.03 ? 0.0f : float(floatShares * uniform(0.001, 0.12) * TurnoverScale);
    q.amount = float(q.volume * close);
    // The first record has no earlier close, so it uses its own.
    q.prevClose = i == 0 ? q.close : float(previous);
    // Only trading records advance lastTrade, so suspended records and the day after them carry
    // the last trading date as prevDate.
    lastTrade = q.date;
    out.push_back(q);
  }
  return out;
}

std::vector<DayQuote> TradeDays(const std::vector<DayQuote>& Records) {
  std::vector<DayQuote> out;
  std::copy_if(Records.begin(), Records.end(), std::back_inserter(out),
               [](const DayQuote& q) { return q.state != VKN::Vantix::IO::kDaySuspended; });
  return out;
}

std::vector<const QxQuoteRecord*> RecordAddresses(const std::vector<DayQuote>& Records) {
  std::vector<const QxQuoteRecord*> out;
  for (const DayQuote& q : Records) out.push_back(reinterpret_cast<const QxQuoteRecord*>(&q));
  return out;
}

}  // namespace chart_test
