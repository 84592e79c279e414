// The day record of one stock and the packed form in which the day-quote
// store keeps a stock's whole history as one database value.
//
// A history holds one record for every trade date from its first record on
// (suspended days included), so the pack stores no dates but the first: the
// others come from the trade-date list of the process's context. Values that
// rarely change (float shares, adjust factor, state) are stored only where
// they change; unpacking derives cumulative factor, previous close, previous
// trade date and suspension mark again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quote/pub/ChunkDataType.h"

namespace VKN::ChunkDataType {

// Day states.
inline constexpr std::uint8_t kDayTrading = 0;
inline constexpr std::uint8_t kDaySuspended = 1;
inline constexpr std::uint8_t kDayFirst = 2;         // first record of a history
inline constexpr std::uint8_t kDayNoCumulative = 3;  // keeps the cumulative factor at 0
inline constexpr std::uint8_t kDayResumed = 4;       // first trading day after a suspension

// One stock on one trade date; stored as 62 little-endian bytes.
struct CTStockDate {
  static constexpr std::size_t kPackedSize = 62;

  std::int32_t stockId = 0;
  std::int32_t date = 0;  // yyyymmdd
  float high = 0;
  float low = 0;
  float open = 0;
  float close = 0;
  float volume = 0;
  float amount = 0;
  float floatShares = 0;
  float adjustFactor = 0;      // 1 on a day without an adjustment
  float cumulativeFactor = 0;  // product of the adjust factors since the first record
  std::uint8_t state = 0;
  std::uint8_t reserved = 0;
  std::int32_t prevDate = 0;
  std::int32_t aux = 0;  // the pack keeps its low 8 bits
  float prevClose = 0;   // adjusted to this day's price level
  std::int32_t suspendedMark = 0;

  void pack(std::uint8_t* out) const;
  void unpack(const std::uint8_t* in);
};

// A stock's history in its stored form.
class CTStockDatePack {
 public:
  struct DateValue {
    static constexpr std::size_t kPackedSize = 8;
    std::int32_t date = 0;
    float value = 0;
  };
  struct DateState {
    static constexpr std::size_t kPackedSize = 5;
    std::int32_t date = 0;
    std::uint8_t state = 0;
  };
  struct PackedDay {
    static constexpr std::size_t kPackedSize = 32;
    float open = 0;
    float close = 0;
    float high = 0;
    float low = 0;
    float prevClose = 0;
    float volume = 0;
    float amount = 0;
    std::uint8_t aux = 0;
  };

  // Total length, stock id, first date and the four list counts.
  static constexpr std::size_t kFixedSize = 28;

  // Fills the pack from a history: the records of one stock in date order,
  // one per trade date.
  void packRecords(std::int32_t stockId, const std::vector<CTStockDate>& records);

  // The stored form into `out` (replacing its contents); answers its length.
  std::int32_t writeTo(ByteArray& out) const;

  // Reads a stored form of `length` bytes and answers `length`. A form whose
  // counts claim more bytes than there are raises CBadQuoteDataException and
  // leaves the pack as it was.
  std::size_t readFrom(const std::uint8_t* bytes, std::size_t length);

  // The history again, over the trade-date list (ascending, all trade dates
  // of the process): `records` is emptied, then gets one record per packed
  // day whose date the list holds, from the position of the first date on.
  // An empty list, or a first date it does not hold, yields no records.
  void unpackRecords(const std::vector<std::int32_t>& tradeDates, std::int32_t& stockId,
                     std::vector<CTStockDate>& records);

  // Finds the first position of the first date in the list (-1 when absent).
  void locateFirstDate(const std::vector<std::int32_t>& tradeDates);

  std::int32_t stockId() const { return stockId_; }
  std::int32_t firstDate() const { return firstDate_; }
  std::int32_t firstPosition() const { return firstPosition_; }
  const std::vector<DateValue>& floatSharesChanges() const { return floatShares_; }
  const std::vector<DateValue>& factorChanges() const { return factors_; }
  const std::vector<DateState>& stateChanges() const { return states_; }
  const std::vector<PackedDay>& days() const { return days_; }

 private:
  std::int32_t stockId_ = -1;
  std::int32_t firstDate_ = -1;
  std::vector<DateValue> floatShares_;
  std::vector<DateValue> factors_;
  std::vector<DateState> states_;
  std::vector<PackedDay> days_;
  std::int32_t firstPosition_ = -1;
};

}  // namespace VKN::ChunkDataType
