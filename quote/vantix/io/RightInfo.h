// The ex-rights and share-capital records the quote cache carries, and the
// in-memory table each kind lives in.
//
// Both records are packed, little-endian, and stored back to back in one
// packed blob per table. In memory a table owns one copy of every record (in
// the order added; a deque, so addresses stay put) and keeps, per stock, the
// record pointers in ascending date order, at most one per date.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "quote/vantix/io/QuoteInterfaces.h"

namespace VKN::Vantix::IO {

#pragma pack(push, 1)
struct RightInfo {
  static constexpr std::size_t kSize = 41;

  std::int32_t id = 0;
  std::int32_t date = 0;                // the event applies from this date on (yyyymmdd)
  std::int32_t event = 0;               // event word; stored records with 0 are not loaded
  std::array<std::uint8_t, 21> data{};  // event data, carried as downloaded
  float DR = 1.0f;                      // day adjust factor of the event
  float TotalDR = 1.0f;                 // cumulative adjust factor from this date on (ends the record)

  void store(std::uint8_t* out) const;
  static RightInfo load(const std::uint8_t* in);
  bool loadable() const { return event != 0; }
};

struct CapitalInfo {
  static constexpr std::size_t kSize = 28;

  std::int32_t id = 0;
  std::int32_t date = 0;  // the figures apply from this date on
  double firstCount = 0;  // carried; not used by the cache
  double floatShares = 0;
  std::int32_t flag = 0;  // stored records other than 0 are not loaded

  void store(std::uint8_t* out) const;
  static CapitalInfo load(const std::uint8_t* in);
  bool loadable() const { return flag == 0; }
};
#pragma pack(pop)

static_assert(sizeof(RightInfo) == RightInfo::kSize);
static_assert(offsetof(RightInfo, event) == 8);
static_assert(offsetof(RightInfo, DR) == 33);
static_assert(offsetof(RightInfo, TotalDR) == 37);
static_assert(sizeof(CapitalInfo) == CapitalInfo::kSize);
static_assert(offsetof(CapitalInfo, floatShares) == 16);
static_assert(offsetof(CapitalInfo, flag) == 24);

// Store keys of the two tables.
inline constexpr const char* kRightInfoKey = "EC6A0DE8-ECE9-41fa-8C9E-B68E1EDA9B02";
inline constexpr const char* kCapitalInfoKey = "EAB9B394-BDFC-49f6-B9DE-05E7BE591C6A";

template <class Record>
class CorporateActionTable {
 public:
  using Dated = std::vector<Record*>;

  // Puts `record` in its stock's date order; a record of the same stock and
  // date is overwritten in place.
  void merge(const Record& record);
  void clear();

  // The stock's records by date, or null when it has none.
  const Dated* ofStock(std::int32_t id) const;

  // The position of the stock's last record dated on or before `date`
  // (dates compared unsigned), searching from `start` on (0 when start is
  // not positive); -1 when there is none. Never looks before `start`.
  static std::int64_t lastOnOrBefore(const Dated& dated, std::int32_t date, std::int32_t start);

  // Fill the table's result array: records of the stock in [first, last]
  // (unsigned), in date order; records of exactly `date`, in list order.
  Record* const* between(std::uint32_t* count, std::int32_t id, std::int32_t first, std::int32_t last);
  Record* const* onDate(std::uint32_t* count, std::int32_t date);

  // Every record in list order, back to back in stored form.
  ByteVector bytes() const;
  // Merges every complete stored record of `bytes` that is loadable.
  void mergeStored(const ByteVector& bytes);

 private:
  // merge() into the stock's own list.
  void mergeInto(Dated& dated, const Record& record);
  Record* const* answer(std::uint32_t* count);

  std::deque<Record> records_;
  std::unordered_map<std::int32_t, Dated> byStock_;
  std::vector<Record*> result_;
};

extern template class CorporateActionTable<RightInfo>;
extern template class CorporateActionTable<CapitalInfo>;

using RightInfoTable = CorporateActionTable<RightInfo>;
using CapitalInfoTable = CorporateActionTable<CapitalInfo>;

}  // namespace VKN::Vantix::IO
