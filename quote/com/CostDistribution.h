// The cost (chip) distribution of one stock on one date: going back from
// the date, each trading day contributes the part of the float that turned
// over that day and has not turned over again since, spread evenly over the
// day's adjusted price range on a grid of price buckets that grow by 1.1
// from the lowest to the highest adjusted price met.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quote/vantix/io/DayQuote.h"

namespace VKN::COM {

struct CostBucket {
  double price = 0;                   // lowest price x 1.1^(step x index)
  double cumulativeShare = 0;         // this and every lower bucket, over the covered share
  double cumulativeDecayedShare = 0;  // the same for the decayed shares
  double share = 0;                   // part of the float whose cost lies here
  double decayedShare = 0;            // the same, each day weighted by its age
};

struct CostSummary {
  double peakShare = 0;
  double highPrice = 0;
  double lowPrice = 0;
};

struct CostDistribution {
  std::vector<CostBucket> buckets;
  CostSummary summary;
  // False when the days walked cover too little of the float (or there were
  // none): then only the shares of the buckets are filled.
  bool complete = false;
};

inline constexpr std::int32_t kMinCostBuckets = 2;
inline constexpr std::int32_t kMaxCostBuckets = 10000;

// `quotes`: the stock's day records in date order, one per trading day.
// The walk starts at index `start` (cut to the last record; below 0 there
// are no days), skips records dated after `date` and suspended days, and
// stops once 98 % of the float is covered. `bucketCount` is cut to
// kMinCostBuckets..kMaxCostBuckets. Days whose float is not positive turn
// nothing over; days without a positive adjusted low are passed over.
CostDistribution computeCostDistribution(std::span<const Vantix::IO::DayQuote> quotes, std::int32_t start,
                                         std::int32_t date, std::int32_t bucketCount);

}  // namespace VKN::COM
