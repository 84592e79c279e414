/*
 * Builds a chip distribution from a walk back over day records. chipDistributionFrom feeds
 * ChipWalk::add newest first until the coverage limit is reached or the date chain breaks. The
 * ChipDistribution constructor spreads each day's share evenly over the log-scale bins that the
 * day's adjusted low-high range touches, then turns the bins into cumulative fractions of the
 * covered total. profitRatio reads that cumulative curve at a price.
 */
#include "quote/vantix/index/ChipDistribution.h"

#include <algorithm>
#include <cmath>

#include "quote/vantix/index/BasicIndecis.h"

namespace VKN::Vantix::Index {

namespace {

constexpr double kMinStep = 1e-6;
constexpr double kMinPrice = 0.001;

// The nearest bin of a position on the bin scale, kept inside the bins
// (NaN counts as below).
int binAt(double position) {
  // Rounds to the nearest bin, so 3.49 goes to bin 3 and 3.5 to bin 4. A NaN or negative value
  // fails the >= test and maps to bin 0; anything at or beyond the last index maps to the last
  // bin.
  const double rounded = std::floor(position + 0.5);
  if (!(rounded >= 0)) return 0;
  return rounded >= ChipDistribution::kBins - 1 ? ChipDistribution::kBins - 1 : static_cast<int>(rounded);
}

}  // namespace

double ChipWalk::add(const IO::DayQuote& day) {
  const double adjustedLow = double{day.low} * day.TotalDR, adjustedHigh = double{day.high} * day.TotalDR;
  // The min/max order keeps the range valid even when a record's low exceeds its high. A rejected
  // day returns early, so the walk still moves on to older days.
  const double low = std::min(adjustedLow, adjustedHigh), high = std::max(adjustedLow, adjustedHigh);
  if (!(low > 0) || !(day.TQ > 0)) return coverage_;

  // The first accepted day sets the range; otherwise min against the initial 0 would pin the low
  // at 0.
  if (days_.empty()) {
    lowest_ = low;
    highest_ = high;
  } else {
    lowest_ = std::min(lowest_, low);
    highest_ = std::max(highest_, high);
  }
  const double turnover = turnoverShare(day);
  // Example: with weight 1 and turnover 0.3 the newest day gets 0.3 and the weight drops to 0.7.
  // An older day with turnover 0.5 then gets 0.35, giving coverage 0.65 and weight 0.35. Coverage
  // plus weight stays 1 up to rounding, so coverage only approaches 1.
  const double share = weight_ * turnover;
  days_.push_back({low, high, share});
  coverage_ += share;
  weight_ *= 1 - turnover;
  return coverage_;
}

ChipDistribution::ChipDistribution(const ChipWalk& walk) {
  const double total = walk.coverage_;
  // With nothing covered the arrays stay zero, so profitRatio answers 0.
  if (!(total > 0)) return;

  const double lowest = walk.lowest_;
  // The log-price width of one bin: for lowest 10 and highest 20 it is ln 2 / 199 ≈ 0.00348.
  const double step = std::log(walk.highest_ / lowest) / (kBins - 1);
  std::array<double, kBins> share{};
  if (step > kMinStep) {
    for (const ChipWalk::Day& day : walk.days_) {
      const int a = binAt(std::log(day.low / lowest) / step);
      const int b = binAt(std::log(day.high / lowest) / step);
      // A day spanning bins 10 to 14 puts a fifth of its share in each.
      const double part = day.share / (b - a + 1);
      for (int j = a; j <= b; ++j) share[j] += part;
    }
  }
  price_[0] = lowest;
  cumulative_[0] = share[0] / total;
  for (int j = 1; j < kBins; ++j) {
    price_[j] = std::exp(std::log(lowest) + step * j);
    // Dividing by coverage rather than 1 makes the last bin reach 1 whenever any bin was filled.
    cumulative_[j] = cumulative_[j - 1] + share[j] / total;
  }
}

double ChipDistribution::profitRatio(double price) const {
  const double first = price_[0], last = price_[kBins - 1];
  if (last < kMinPrice || first < kMinPrice || last - first < kMinPrice) return 0;
  const double position = std::floor(std::log(price / first) / (std::log(last / first) / (kBins - 1)) + 0.5);
  if (!(position >= 0)) return 0;  // below the lowest bin, or no price at all
  if (position >= kBins) return 100;
  int k = static_cast<int>(position);
  while (k >= 0 && price <= price_[k]) --k;
  return k < 0 ? 0 : cumulative_[k] * 100;
}

ChipDistribution chipDistributionFrom(const IO::DayQuote& start, const EarlierDayLookup& earlierDay) {
  ChipWalk walk;
  IO::DayQuote day = start;
  // Each step goes to the day's prevDate, and only while that date is earlier than the day's own
  // date.
  while (walk.add(day) < ChipWalk::kCoverageLimit && day.state != IO::kDayFirstRecord &&
         day.state != IO::kDayUpgradeMarker && day.prevDate < day.date) {
    std::optional<IO::DayQuote> earlier = earlierDay(day.prevDate);
    if (!earlier || earlier->date >= day.date) break;  // dates strictly fall: the walk ends
    day = *earlier;
  }
  return ChipDistribution(walk);
}

}  // namespace VKN::Vantix::Index
