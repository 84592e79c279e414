// The magic pack: per stock and trade date, four turnover-weighted average
// holding costs (weighted by the same day's common accumulators), a trend
// state with its length, a reference price and two smoothed price figures,
// on prices adjusted by the cumulative adjust factor. Chains from its own
// value of the previous trade day; the common value of the day must be
// computed first.
#pragma once

#include <cstdint>

#include "quote/vantix/io/DayQuote.h"

namespace VKN::Vantix::Index {

inline constexpr const char* kMagicPackName = "VKN.INDEX.PACK.MAGIC";

// MagicValue: u8 0, then these fields.
namespace MagicField {
inline constexpr std::size_t kCost = 1;        // four floats A1..A4, 4 bytes apart
inline constexpr std::size_t kTrend = 17;      // int8: 1 up, -1 down, 0 none
inline constexpr std::size_t kTrendDays = 18;  // int16
inline constexpr std::size_t kReference = 20;  // float: reference price R
inline constexpr std::size_t kDistance = 24;   // float: adjusted close from R in limit units
inline constexpr std::size_t kReturn = 28;     // float: smoothed daily return
inline constexpr std::size_t kDeviation = 32;  // float: adjusted close from A1 in percent
}  // namespace MagicField
inline constexpr std::uint32_t kMagicSize = 36;

// The magic value of `day` into `out` (kMagicSize bytes, zeroed by the
// caller) from the day's common value and the previous trade day's magic
// value (both may be null for a first record or upgrade marker). Other
// states leave `out` alone.
void computeMagic(const IO::DayQuote& day, const std::uint8_t* common, const std::uint8_t* previous, std::uint8_t* out);

}  // namespace VKN::Vantix::Index
