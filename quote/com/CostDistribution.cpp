/*
 * Computes a chip distribution in two passes. walkBack goes from `start` toward index 0. For each
 * usable day it records the turnover, the share of the float that newer days left unturned, an age
 * weight and the adjusted range. computeCostDistribution then spreads each day's share evenly over
 * the log-1.1 buckets its range touches. When enough of the float is covered, it fills in prices,
 * cumulative shares and the summary.
 */
#include "quote/com/CostDistribution.h"

#include <algorithm>
#include <cmath>

#include "quote/db/LoadTimeConstants.h"

namespace VKN::COM {

namespace {

using Vantix::IO::DayQuote;

// Walking back stops once this much of the float is covered.
constexpr float kCoverageLimit = 0.98f;
// Each older trading day weighs 59/60 of the next one.
constexpr float kDailyDecay = 0.98333335f;
// Below this covered share nothing is finished.
constexpr float kMinimumCoverage = 0.0001f;
// Starts above any real price, so the first walked day's low always replaces it.
constexpr float kNoLowYet = 1e10f;
// The walk's high starts at 0, so a high above this means at least one day was walked.
constexpr double kTinyHigh = 1e-30;

// One walked day. `remaining` is the part of the float that no newer walked day turned over, and
// `decay` is kDailyDecay raised to the number of newer walked days.
struct TradingDay {
  float turnover;
  float remaining;
  float decay;
  float high;
  float low;
};

// Logarithm base 1.1; the std::pow(1.1, ...) below inverts it.
double log11(double value) { return std::log(value) / VKNChunk::kLn1p1; }

// Part of the float that changed hands: 1 - 0.42^(volume / float shares).
float turnoverOf(const DayQuote& quote) {
  // Worked example: when volume equals the float, exponent = ln(1/0.42) ≈ 0.868 and turnover = 1 −
  // 0.42 = 0.58.
  static const float rate = static_cast<float>(VKNChunk::kMinusLn0p42);
  const float volume = quote.volume, floatShares = quote.TQ;
  // The negated comparison also sends a NaN float to 0.
  if (!(floatShares > 0.0f)) return 0.0f;
  const float exponent = rate * volume / floatShares;
  if (!(exponent > 0.0f)) return 0.0f;
  return 1.0f - std::exp(-exponent);
}

struct Walk {
  std::vector<TradingDay> days;
  float covered = 0.0f;
  float high = 0.0f;
  float low = kNoLowYet;
};

Walk walkBack(std::span<const DayQuote> quotes, std::int32_t start, std::int32_t date) {
  Walk walk;
  float remaining = 1.0f, decay = 1.0f;
  if (quotes.empty()) return walk;
  // Cut to the last record. A negative start leaves the loop unrun and the walk empty.
  start = std::min(start, static_cast<std::int32_t>(quotes.size()) - 1);
  for (std::int32_t i = start; i >= 0 && walk.covered < kCoverageLimit; --i) {
    const DayQuote& quote = quotes[static_cast<std::size_t>(i)];
    // Skipped days change neither `remaining` nor `decay`, so age counts only walked days.
    if (quote.date > date || quote.state == Vantix::IO::kDaySuspended) continue;
    const float factor = quote.TotalDR;
    const float first = quote.high * factor, second = quote.low * factor;
    // Taking min and max keeps the order right even if the factor is negative.
    const float dayHigh = std::max(first, second), dayLow = std::min(first, second);
    if (!(dayLow > 0.0f) || !std::isfinite(dayHigh)) continue;
    walk.high = std::max(walk.high, dayHigh);
    walk.low = std::min(walk.low, dayLow);
    const float turnover = turnoverOf(quote);
    // Stored before updating, so this day's share is its turnover times what newer days left.
    // Example: two days each turning 0.5 give covered 0.5, then 0.5 + 0.5 × 0.5 = 0.75.
    walk.days.push_back({turnover, remaining, decay, dayHigh, dayLow});
    walk.covered += turnover * remaining;
    remaining *= 1.0f - turnover;
    decay *= kDailyDecay;
  }
  return walk;
}

}  // namespace

CostDistribution computeCostDistribution(std::span<const DayQuote> quotes, std::int32_t start, std::int32_t date,
                                         std::int32_t bucketCount) {
  const std::int32_t count = std::clamp(bucketCount, kMinCostBuckets, kMaxCostBuckets);
  const Walk walk = walkBack(quotes, start, date);
  CostDistribution result;
  result.buckets.resize(static_cast<std::size_t>(count));

  // Example: low 10, high 12.1, 3 buckets gives log1.1(1.21) = 2 and step 1, so bucket prices are
  // 10, 11 and 12.1. An empty walk has high 0, which gives step 0.
  const double step = walk.high > kTinyHigh ? log11(static_cast<double>(walk.high) / walk.low) / (count - 1) : 0.0;
  // A range of one price (step 0) lies wholly in the first bucket.
  const auto bucketOf = [&](float price) {
    if (!(step > 0.0)) return 0;
    // Truncation puts a price in the bucket at or below it. The clamp absorbs rounding just past
    // either end of the grid.
    const double position = std::trunc(log11(static_cast<double>(price) / walk.low) / step);
    return static_cast<std::int32_t>(std::clamp(position, 0.0, static_cast<double>(count - 1)));
  };
  for (const TradingDay& day : walk.days) {
    const std::int32_t lowest = bucketOf(day.low), highest = bucketOf(day.high);
    // The count of buckets touched, both ends included; the day's share is divided evenly over
    // them.
    const double spread = highest - lowest + 1;
    const double share = static_cast<double>(day.turnover) * day.remaining / spread;
    const double decayed = static_cast<double>(day.decay) * day.turnover * day.remaining / spread;
    for (std::int32_t k = lowest; k <= highest; ++k) {
      result.buckets[static_cast<std::size_t>(k)].share += share;
      result.buckets[static_cast<std::size_t>(k)].decayedShare += decayed;
    }
  }
  // With too little coverage the result is left with shares only: prices, cumulatives and the
  // summary stay 0 and complete stays false.
  if (!(walk.covered > kMinimumCoverage)) return result;

  const double covered = walk.covered, lowLog = log11(walk.low);
  double cumulative = 0, cumulativeDecayed = 0, peak = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    CostBucket& bucket = result.buckets[static_cast<std::size_t>(k)];
    bucket.price = static_cast<float>(std::pow(1.1, lowLog + step * k));
    // All bucket shares add up to `covered`, so the last cumulative comes to about 1; the decayed
    // one ends at or below it.
    cumulative += bucket.share / covered;
    cumulativeDecayed += bucket.decayedShare / covered;
    bucket.cumulativeShare = cumulative;
    bucket.cumulativeDecayedShare = cumulativeDecayed;
    peak = std::max(peak, bucket.share);
  }
  result.summary = {peak, walk.high, walk.low};
  result.complete = true;
  return result;
}

}  // namespace VKN::COM
