// DayQuoteRecord: the quote cache's daily record as plug-ins read it through
// the address IQuoteEnum2.ReadQuote hands out: packed, little-endian, its
// fields at odd offsets (read each on its own, e.g. with std::memcpy).
// Qt-free and self-contained.
#pragma once

#include <cstddef>

namespace TDayQuoteRecord {
inline constexpr std::size_t StockId = 0;    // int32
inline constexpr std::size_t Date = 4;       // int32: yyyymmdd
inline constexpr std::size_t State = 33;     // uint8: the day state (IsTradeDay tells a trading day)
inline constexpr std::size_t PrevDate = 50;  // int32: the stock's previous trading day, 0 before its first record
inline constexpr std::size_t kSize = 58;
}  // namespace TDayQuoteRecord
