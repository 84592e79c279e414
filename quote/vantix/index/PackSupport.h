// Small helpers the indicator packs share: reading and writing the fields
// of a stored value (packed, little-endian, at odd offsets), copying a
// value out of the indicator cache, the security kind of a stock id and the
// range walk of packs that compute a stock from its own records.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "quote/vantix/index/IndexEngineInterfaces.h"
#include "quote/vantix/io/IndexCacheInterface.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::Index {

// The field of type T at `offset` of a value (x86-64 is little-endian, as
// the stored values are).
template <class T>
T fieldAt(const std::uint8_t* value, std::size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T field;
  std::memcpy(&field, value + offset, sizeof field);
  return field;
}

template <class T>
void setField(std::uint8_t* value, std::size_t offset, T field) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(value + offset, &field, sizeof field);
}

// A copy of a stored value of N bytes (a shorter one is padded with zero
// bytes); false when the cache has none. A copy outlives later cache calls,
// which may evict the value.
template <std::size_t N>
bool copyValue(IO::IIndexCache& cache, std::int32_t stockId, std::int32_t date, std::int32_t indexId,
               std::array<std::uint8_t, N>& out) {
  std::uint32_t length = 0;
  const std::uint8_t* value = cache.get_Value(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(date),
                                              static_cast<std::uint32_t>(indexId), &length, 0, 1);
  if (!value) return false;
  out.fill(0);
  std::memcpy(out.data(), value, length < N ? length : N);
  return true;
}

// The kind of security of a stock id (bits 16 to 23).
inline constexpr std::uint32_t securityKind(std::int32_t stockId) {
  return static_cast<std::uint32_t>(stockId) & 0xFF0000u;
}

// Kinds the quote-based packs compute: 0x01, 0x02, 0x07, 0x09 and 0x0A.
inline constexpr bool isQuotePackKind(std::int32_t stockId) {
  switch (securityKind(stockId)) {
    case 0x010000:
    case 0x020000:
    case 0x070000:
    case 0x090000:
    case 0x0A0000:
      return true;
    default:
      return false;
  }
}

// Moves the pack's descriptor of the stock to `date` when it has one (a
// day that stores no value, such as a suspended day).
inline void advanceLatest(IO::IIndexCache& cache, std::int32_t stockId, std::int32_t indexId, std::int32_t date) {
  const IO::IndexDescriptor* latest =
      cache.get_Latest(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(indexId));
  if (!latest) return;
  IO::IndexDescriptor moved = *latest;
  moved.latestDate = static_cast<std::uint32_t>(date);
  cache.set_LatestRecord(&moved, false);
}

// The day form of a pack got no day record for a stock.
[[noreturn]] inline void raiseLackQuote(const char* source, const std::string& pack, const IO::StockEntry& stock,
                                        std::int32_t date) {
  VANTIX_RAISE(LackQuoteException, source, "计算%s指标需要当天的行情数据(%s,%s(%d),listday=%d,date=%d)", pack.c_str(),
               stock.code.c_str(), stock.name.c_str(), stock.id, stock.listingDate, date);
}

// listSources of a pack that computes a stock from its own records: the
// target alone when it is a known stock and `eligible` (a kind test of its
// id) accepts it, with `size` bytes of output per date.
inline void listTargetAlone(RangeContext& context, bool (*eligible)(std::int32_t), std::uint32_t size,
                            std::vector<std::int32_t>& sources, std::uint32_t& outputSize) {
  sources.clear();
  outputSize = 0;
  if (!eligible(context.targetId) || !context.indexCache->get_QuoteCache()->get_Stock(context.targetId)) return;
  sources.push_back(context.targetId);
  outputSize = size;
}

// Computes and stores the value of one day of a range (the day record is a
// copy, so cache reads made while computing cannot evict it).
using ComputeRangeDay = std::function<void(RangeContext& context, IO::IQuoteCache& quotes, std::int32_t stockId,
                                           std::int32_t date, const IO::DayQuote& day, std::uint8_t* output)>;

// calculateSource of a pack that computes a stock from its own records: for
// a listed target that `eligible` (a kind test of its id) accepts, each date
// of the range from the listing on that has a day record goes to `compute`
// when `computed` accepts the day's state; any other such day only moves the
// pack's descriptor of the stock to that date.
inline void computeTargetDays(RangeContext& context, bool (*eligible)(std::int32_t), bool (*computed)(std::uint8_t),
                              const ComputeRangeDay& compute) {
  IO::IIndexCache& cache = *context.indexCache;
  const auto quotes = cache.get_QuoteCache();
  const IO::StockEntry* stock = quotes->get_Stock(context.targetId);
  if (!stock || stock->listingDate <= 0 || !eligible(stock->id)) return;
  const std::int32_t stockId = stock->id, listingDate = stock->listingDate;
  const std::int32_t indexId = context.indexInfo->id;
  for (std::uint32_t i = 0; i < context.dateCount; ++i) {
    const std::int32_t date = context.dates[i];
    if (date < listingDate) continue;
    const IO::DayQuote* quote = quotes->get_Quote(stockId, date, 0, context.prefetch);
    if (!quote) continue;
    const IO::DayQuote day = *quote;
    if (computed(day.state)) {
      compute(context, *quotes, stockId, date, day, context.outputs[i]);
    } else {
      cache.set_Latest(static_cast<std::uint32_t>(stockId), static_cast<std::uint32_t>(indexId),
                       static_cast<std::uint32_t>(date), 0, false);
    }
  }
}

}  // namespace VKN::Vantix::Index
