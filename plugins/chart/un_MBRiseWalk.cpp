/*
 * Computes a stock's 3-, 5- and 20-day rises by walking back through its records. WalkBack moves a
 * counted number of trading days using each record's TradingDays. RisesOf chains three walks, each
 * starting where the last ended.
 */
#include "plugins/chart/un_MBRiseWalk.h"

#include <cmath>

namespace mb {

namespace {
constexpr uint8_t kNoTradingDay = 3;

std::optional<double> riseBetween(const TMBDayQuote& now, const TMBDayQuote& base) {
  // Base and current record on the same date means the walk did not move, so there is no rise.
  if (base.Date == now.Date) return std::nullopt;
  const double divisor = double(base.Close) * base.TotalDR;
  if (divisor == 0) return std::nullopt;
  // Closes are scaled by TotalDR. A close of 11 against 10, both with TotalDR 1, gives (11/10 - 1)
  // * 100 = 10.
  const double rise = (double(now.Close) * now.TotalDR / divisor - 1) * 100;
  return std::isfinite(rise) ? std::optional<double>(rise) : std::nullopt;
}
}  // namespace

TMBDayQuote WalkBack(TMBQuoteSource& source, const TMBDayQuote& start, int steps) {
  TMBDayQuote w = start;
  std::optional<int32_t> pos = source.IndexOfDate(w.Date);
  if (!pos) return w;
  while (steps > 0) {
    // The steps are clamped to the stock's own TradingDays, so the walk cannot aim before its
    // first record.
    if (w.TradingDays < steps) steps = w.TradingDays;
    *pos -= steps;
    if (*pos < 0) {
      *pos = 0;
      steps = 0;
    }
    std::optional<TMBDayQuote> x = source.ReadQuote(w.StockID, source.DateAt(*pos));
    // Landing on a day without trading moves to that record's PrevDate; if that date is missing
    // from the calendar, the walk ends.
    if (x && x->State == kNoTradingDay) {
      pos = source.IndexOfDate(x->PrevDate);
      x = pos ? source.ReadQuote(w.StockID, x->PrevDate) : std::nullopt;
    }
    if (!x) break;
    // The drop in TradingDays counts the trading days actually covered. From 100 with 3 steps,
    // landing on 98 leaves 1 step for another round.
    steps -= w.TradingDays - x->TradingDays;
    w = *x;
  }
  return w;
}

std::array<std::optional<double>, 3> RisesOf(TMBQuoteSource& source, const TMBDayQuote& record) {
  const TMBDayQuote w3 = WalkBack(source, record, 3);
  // 3 + 2 + 15 trading days give the 5- and 20-day bases, so each walk reuses the previous one's
  // result.
  const TMBDayQuote w5 = WalkBack(source, w3, 2);
  const TMBDayQuote w20 = WalkBack(source, w5, 15);
  return {riseBetween(record, w3), riseBetween(record, w5), riseBetween(record, w20)};
}

}  // namespace mb
