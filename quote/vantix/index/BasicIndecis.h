// The quote-state and common packs: per stock and trade date, a copy of
// the day's state fields (QUOTESTATE, day form only) and the day
// statistics that chain from the previous trade day's value (COMMON): log
// return in limit units, four turnover accumulators, weighted capital,
// money flow and its decayed sum.
#pragma once

#include <cstdint>

#include "quote/vantix/io/DayQuote.h"

namespace VKN::Vantix::Index {

inline constexpr const char* kQuoteStatePackName = "VKN.INDEX.PACK.QUOTESTATE";
inline constexpr const char* kCommonPackName = "VKN.INDEX.PACK.COMMON";

// QuoteStateValue: u8 2, u8 day state, i32 previous trade date, u16
// suspended days, u16 trading-day count.
inline constexpr std::uint32_t kQuoteStateSize = 10;

// CommonValue: u8 0, then single floats at these offsets.
namespace CommonField {
inline constexpr std::size_t kLogReturn = 1;      // ln(close / previous close) / ln 1.1
inline constexpr std::size_t kCapital = 5;        // mid price x turnover(59/60) x float shares
inline constexpr std::size_t kMoneyFlow = 9;      // (close - previous close) x volume x 10^(-s/10)
inline constexpr std::size_t kMoneyFlowSum = 13;  // decayed money-flow sum
inline constexpr std::size_t kTurnover = 17;      // turnover accumulator, no decay
inline constexpr std::size_t kTurnover8 = 21;     // decay 7/8
inline constexpr std::size_t kTurnover21 = 25;    // decay 20/21
inline constexpr std::size_t kTurnover60 = 29;    // decay 59/60
}  // namespace CommonField
inline constexpr std::uint32_t kCommonSize = 33;

// The share of the float traded on the day, 1 - 0.42^(volume / float
// shares); 0 when the float is not positive.
double turnoverShare(const IO::DayQuote& day);

// The common value of `day` into `out` (kCommonSize bytes, zeroed by the
// caller) from the previous trade day's value (null for a first record or
// upgrade marker). Other states leave `out` alone.
void computeCommon(const IO::DayQuote& day, const std::uint8_t* previous, std::uint8_t* out);

}  // namespace VKN::Vantix::Index
