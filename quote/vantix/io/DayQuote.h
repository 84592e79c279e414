// The daily record of one stock that the quote module passes around: built
// by the download clients, kept in the quote store and the fast cache,
// handed out by the quote cache and read by the indicator packs.
//
// In memory it is a packed 58-byte record (fields at odd offsets: read the
// fields, never take their addresses). Stored it is the same 58 bytes,
// little-endian, written field by field with store() and read with load().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::IO {

// Day state codes (the state field).
enum DayState : std::uint8_t {
  kDayNormal = 0,
  kDaySuspended = 1,
  kDayFirstRecord = 2,
  kDayNoTrading = 3,  // passed over like a suspended day by walks over trading days
  kDayFirstAfterSuspend = 4,
  kDayUpgradeMarker = 5,  // treated like a first record by the indicator packs
  kDayNone = 255,         // never filled; as a previous record it counts as absent
};

// Tag byte of every day record the system builds; the quote store's
// filtered reads take only records carrying it.
inline constexpr std::uint8_t kDayQuoteTag = 3;

// Ids built into the quote cache: the Shanghai composite index ("1A0001")
// and the system's own composite index ("1Q0001").
inline constexpr std::int32_t kShanghaiCompositeId = ::kShanghaiCompositeStockID;
inline constexpr std::int32_t kSystemCompositeId = ::kSystemCompositeStockID;

#pragma pack(push, 1)
struct DayQuote {
  static constexpr std::size_t kSize = 58;
  using Bytes = std::array<std::uint8_t, kSize>;

  std::int32_t id = -1;
  std::int32_t date = -1;  // yyyymmdd
  std::uint8_t tag = kDayQuoteTag;
  float open = 0.0f;
  float close = 0.0f;
  float high = 0.0f;
  float low = 0.0f;
  float volume = 0.0f;
  float amount = 0.0f;
  std::uint8_t state = kDayNone;
  float TQ = 0.0f;                  // float shares that day
  float DR = 1.0f;                  // day adjust factor; never 0
  float TotalDR = 1.0f;             // product of the day factors up to this day
  float prevClose = 0.0f;           // previous close on this day's price basis
  std::int32_t prevDate = 0;        // last earlier date the stock traded
  std::uint16_t suspendedDays = 0;  // consecutive suspended days just before this day
  std::uint16_t tradingDays = 0;    // trading days since the first record

  // Writes the 58 stored bytes to `out` (any alignment).
  void store(std::uint8_t* out) const;
  Bytes bytes() const;
  // Reads a record from 58 stored bytes at `in` (any alignment).
  static DayQuote load(const std::uint8_t* in);

  // Records are equal when all 58 bytes are.
  friend bool operator==(const DayQuote& a, const DayQuote& b) { return a.bytes() == b.bytes(); }
};
#pragma pack(pop)

static_assert(sizeof(DayQuote) == DayQuote::kSize);
static_assert(offsetof(DayQuote, id) == 0);
static_assert(offsetof(DayQuote, date) == 4);
static_assert(offsetof(DayQuote, tag) == 8);
static_assert(offsetof(DayQuote, open) == 9);
static_assert(offsetof(DayQuote, close) == 13);
static_assert(offsetof(DayQuote, high) == 17);
static_assert(offsetof(DayQuote, low) == 21);
static_assert(offsetof(DayQuote, volume) == 25);
static_assert(offsetof(DayQuote, amount) == 29);
static_assert(offsetof(DayQuote, state) == 33);
static_assert(offsetof(DayQuote, TQ) == 34);
static_assert(offsetof(DayQuote, DR) == 38);
static_assert(offsetof(DayQuote, TotalDR) == 42);
static_assert(offsetof(DayQuote, prevClose) == 46);
static_assert(offsetof(DayQuote, prevDate) == 50);
static_assert(offsetof(DayQuote, suspendedDays) == 54);
static_assert(offsetof(DayQuote, tradingDays) == 56);

}  // namespace VKN::Vantix::IO
