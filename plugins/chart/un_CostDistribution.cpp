#include "plugins/chart/un_CostDistribution.h"

#include "qx2base/interfaces/QuoteRecords.h"
#include "qx2base/routines/un_qxPublic.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

const double kLnOf0_42 = std::log(0.42);
constexpr double kFlatStep = 0.000001;  // a step this small means all prices are equal
constexpr double kAgeDecay = 59.0 / 60;

// The chips of one day walked (newest first): the share of the float bought
// that day and not turned over by a newer day (T x R), the same weighted by
// its age decay (T x R x W), and the day's price range.
struct DayChips {
  double Share, DecayedShare, High, Low;
};

struct Day {
  double High = 0, Low = 0, Open = 0, Close = 0, Volume = 0, FloatShares = 0;
};

// The walk back in time: R, the share of a day's buyers that no newer day
// turned over; W, the age decay; C, the coverage of the newer days.
struct WalkState {
  double R = 1, W = 1, C = 0;

  // Takes the next older day and answers the coverage after it.
  double take(const Day& day, std::vector<DayChips>& days) {
    const double t = 1 - std::exp(kLnOf0_42 * day.Volume / day.FloatShares);
    days.push_back({t * R, t * R * W, day.High, day.Low});
    C += R * t;
    R *= 1 - t;
    W *= kAgeDecay;
    return C;
  }
};

// The next day that can carry chips: one with float shares and a positive low.
bool nextUsableDay(ICDCallBack& source, Day& day) {
  while (source.NextQuote(day.High, day.Low, day.Open, day.Close, day.Volume, day.FloatShares))
    if (day.FloatShares > 0 && day.Low > 0) return true;
  return false;
}

int32_t binOf(double price, double minLow, double step) {
  return int32_t(std::nearbyint(std::log(price / minLow) / step));
}

// Spreads every day's chips evenly over the bins its price range touches.
void spread(const std::vector<DayChips>& days, std::span<TCostDistBin> bins, double minLow, double step) {
  if (std::fabs(step) <= kFlatStep) return;
  const int32_t last = int32_t(bins.size()) - 1;
  for (const DayChips& day : days) {
    const int32_t lo = std::clamp(binOf(day.Low, minLow, step), 0, last);
    const int32_t hi = std::clamp(binOf(day.High, minLow, step), 0, last);
    if (hi < lo) continue;
    const double width = hi - lo + 1;
    const double share = day.Share / width, decayed = day.DecayedShare / width;
    for (int32_t j = lo; j <= hi; ++j) {
      bins[size_t(j)].Share += share;
      bins[size_t(j)].DecayedShare += decayed;
    }
  }
}

// Prices and cumulative columns; answers the peak bin.
int32_t finish(std::span<TCostDistBin> bins, double minLow, double step, double coverage) {
  int32_t peak = 0;
  double previousCum = 0, previousCumDecayed = 0;
  for (size_t k = 0; k < bins.size(); ++k) {
    TCostDistBin& bin = bins[k];
    bin.Price = k == 0 ? minLow : std::exp(std::log(minLow) + double(k) * step);
    bin.CumShare = bin.Share / coverage + previousCum;
    bin.CumDecayedShare = bin.DecayedShare / coverage + previousCumDecayed;
    previousCum = bin.CumShare;
    previousCumDecayed = bin.CumDecayedShare;
    if (bin.Share > bins[size_t(peak)].Share) peak = int32_t(k);
  }
  return peak;
}

}  // namespace

// ---- the default source ----

TDefaultQuoteCDCallBack::TDefaultQuoteCDCallBack(IQuoteEnum2* Quotes, int32_t StartIndex)
    : Quotes(Quotes), Cursor(StartIndex) {}

bool TDefaultQuoteCDCallBack::NextQuote(double& High, double& Low, double& Open, double& Close, double& Volume,
                                        double& FloatShares) {
  if (!Quotes) return false;
  int32_t count = 0;
  qxcom::check(Quotes->Get_Count(&count));
  Cursor = std::min(Cursor, count - 1);
  while (Cursor >= 0) {
    const QxQuoteRecord* record = Quotes->Get_ItemAt(Cursor--);
    if (!record) continue;
    const TDayQuoteFields q = ReadDayQuote(record);
    if (!IsTradeDay(q.State)) continue;
    const double factor = q.TotalDR;
    High = q.High * factor;
    Low = q.Low * factor;
    Open = q.Open * factor;
    Close = q.Close * factor;
    Volume = q.Volume;
    FloatShares = q.TQ;
    return true;
  }
  return false;
}

// ---- the distribution ----

int32_t CalcCostDistribution(ICDCallBack& Source, std::span<TCostDistBin> Bins, int32_t LastIndex) {
  if (LastIndex >= 0 && size_t(LastIndex) >= Bins.size())
    throw std::out_of_range("CalcCostDistribution: LastIndex lies past the bins");
  const int32_t n = LastIndex + 1;
  if (n <= 0) return -1;
  const std::span<TCostDistBin> bins = Bins.first(size_t(n));
  for (TCostDistBin& bin : bins) bin = {};
  if (n < 2) return -1;  // one bin has no step

  Day day;
  if (!nextUsableDay(Source, day)) return -1;
  double maxHigh = day.High, minLow = day.Low, coverage = 0;
  WalkState walk;
  std::vector<DayChips> days;
  days.reserve(1024);
  do {
    maxHigh = std::max(maxHigh, day.High);
    minLow = std::min(minLow, day.Low);
    coverage = walk.take(day, days);
  } while (coverage < kCostCoverageLimit && nextUsableDay(Source, day));
  if (coverage <= 0) return -1;

  const double step = std::log(maxHigh / minLow) / (n - 1);
  spread(days, bins, minLow, step);
  return finish(bins, minLow, step, coverage);
}

double ProfitRatioAtPrice(std::span<const TCostDistBin> Bins, int32_t LastIndex, int32_t* BinIndex, double Price) {
  auto answer = [BinIndex](int32_t k, double ratio) {
    if (BinIndex) *BinIndex = k;
    return ratio;
  };
  if (LastIndex < 0 || size_t(LastIndex) >= Bins.size()) return answer(-1, 0);
  const int32_t n = LastIndex + 1;
  const double first = Bins[0].Price, last = Bins[size_t(LastIndex)].Price;
  if (!(first > 0) || !(Price > 0)) return answer(-1, 0);
  if (!(last > first)) return Price > first ? answer(n, 100) : answer(-1, 0);  // one price: no scale
  const double estimate = std::log(Price / first) / (std::log(last / first) / (n - 1)) + 0.5;
  int32_t k = int32_t(std::clamp(std::trunc(estimate), -1.0, double(n)));
  while (k >= 0 && k < n && Bins[size_t(k)].Price >= Price) --k;
  if (k < 0) return answer(k, 0);
  if (k >= n) return answer(k, 100);
  return answer(k, Bins[size_t(k)].CumShare * 100);
}
