// The chip distribution of the cost-distribution pack: how the float shares
// of a stock spread over the prices at which they last changed hands,
// estimated from a walk back over its day records. Each day turns over a
// share t = 1 - 0.42^(volume / float shares) of what the newer days left
// untouched; the walk ends once 98 % of the float is covered. The
// distribution has 200 bins on a logarithmic price scale between the
// lowest and the highest adjusted price of the walk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "quote/vantix/io/DayQuote.h"

namespace VKN::Vantix::Index {

class ChipWalk {
 public:
  static constexpr double kCoverageLimit = 0.98;

  // Takes the next older day (the first call: the newest) and answers the
  // share of the float covered by the days taken so far. A day without a
  // positive adjusted low, high or float share count covers nothing and
  // leaves the price range alone.
  double add(const IO::DayQuote& day);
  double coverage() const { return coverage_; }

 private:
  friend class ChipDistribution;
  struct Day {
    double low = 0, high = 0;  // adjusted prices
    double share = 0;          // of the float bought that day and held since
  };

  std::vector<Day> days_;  // newest first
  double weight_ = 1;      // of the next older day: the share no newer day turned over
  double coverage_ = 0;
  double lowest_ = 0, highest_ = 0;
};

class ChipDistribution {
 public:
  static constexpr int kBins = 200;

  // All bins zero: every profit ratio is 0.
  ChipDistribution() = default;
  explicit ChipDistribution(const ChipWalk& walk);

  double firstPrice() const { return price_[0]; }
  double lastPrice() const { return price_[kBins - 1]; }
  // The percentage (0 to 100) of the covered chips bought at or below the
  // price: 0 below the lowest bin, 100 above the highest.
  double profitRatio(double price) const;

 private:
  std::array<double, kBins> price_{};
  std::array<double, kBins> cumulative_{};  // share of the covered chips up to and including the bin
};

// The record of the stock at an earlier date, or none.
using EarlierDayLookup = std::function<std::optional<IO::DayQuote>(std::int32_t date)>;

// The distribution of the walk back from `start` over each day's previous
// trade date: it ends once the coverage limit is reached, at a first
// record or upgrade marker, at a day whose previous date is missing, and
// wherever the chain of dates does not lead back.
ChipDistribution chipDistributionFrom(const IO::DayQuote& start, const EarlierDayLookup& earlierDay);

}  // namespace VKN::Vantix::Index
