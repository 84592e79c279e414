// DayQuoteRecord: the quote cache's daily record as plug-ins read it through
// the address IQuoteEnum2.ReadQuote hands out: 58 packed little-endian bytes,
// the fields at odd offsets (read each on its own, e.g. with std::memcpy).
// Only the fields a reader outside the chart needs. Qt-free and
// self-contained.
#pragma once

#include <cstddef>

namespace TDayQuoteRecord {
inline constexpr std::size_t Date = 4;       // int32: yyyymmdd
inline constexpr std::size_t State = 33;     // uint8: the day state (IsTradeDay tells a trading day)
inline constexpr std::size_t PrevDate = 50;  // int32: the stock's previous trading day, 0 before its first record
}  // namespace TDayQuoteRecord
