// The interfaces of the indicator engine and the records it hands to the
// indicator packs.
//
// IIndexFactory computes indicator packs for lists of stocks, sectors and
// trade dates and stores the values in the indicator cache; IIndexCalculator
// is one registered pack (its name, its catalogue entry and up to five plain
// handler functions); ICalculateEvent is the progress and stop sink the
// caller supplies. Operation order is slot order.
//
// A pack is a set of plain functions (PackHandlers). The day form hands
// calculateDay one DayContext per (target, date); the range forms (batch
// and schedule) ask listSources which source stocks a target needs, then
// hand calculateSource one RangeContext per (target, source) with an output
// area per date, bracketed by beginTarget and finishTarget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quote/vantix/io/IndexCacheInterface.h"
#include "quote/vantix/io/QuoteCacheInterface.h"
#include "quote/vantix/util/InterfaceHandle.h"

namespace VKN::Vantix::Index {

// Bytes of the output area of the day form, zeroed before every call.
inline constexpr std::uint32_t kDayOutputSize = 200;
// The prefetch count of quote reads is clamped to 1..kMaxPrefetch.
inline constexpr std::uint32_t kMaxPrefetch = 300;

// What calculateDay receives for one target and one date (fields in this
// order). Pointers are borrowed for the call.
struct DayContext {
  IO::IIndexCache* indexCache = nullptr;
  const IO::IndexInfo* indexInfo = nullptr;  // the pack's catalogue entry
  IO::SectorNode* sector = nullptr;          // the target as a sector, or null
  const IO::StockEntry* stock = nullptr;     // the target as a stock, or null
  std::int32_t date = 0;                     // yyyymmdd
  const IO::StockEntry* stocks = nullptr;    // stock table of the quote cache
  std::uint32_t stockCount = 0;
  const std::int32_t* tradeDates = nullptr;  // trade-date list of the quote cache
  std::uint32_t tradeDateCount = 0;
  std::int32_t datePosition = 0;            // of `date` in the trade-date list
  IO::DayQuote* quote = nullptr;            // the target's record of the date, or null
  IO::IIndexCache* financeCache = nullptr;  // or null
  std::int32_t reserved = 0;
  std::uint32_t prefetch = 1;      // 1..kMaxPrefetch
  std::uint8_t* output = nullptr;  // kDayOutputSize zeroed bytes
};

// What the range handlers receive for one target (fields in this order).
// When listing sources, sourceId is 0 and outputs is null.
struct RangeContext {
  IO::IIndexCache* indexCache = nullptr;
  IO::IIndexCache* financeCache = nullptr;   // or null
  const IO::IndexInfo* indexInfo = nullptr;  // the pack's catalogue entry
  std::uint32_t prefetch = 1;
  std::int32_t targetId = 0;            // the stock or sector whose values are computed
  std::int32_t sourceId = 0;            // the stock whose quotes are loaded now
  const std::int32_t* dates = nullptr;  // the dates to compute, ascending
  std::uint32_t dateCount = 0;
  // One per date, each to a zeroed area of at least the pack's output size
  // (the same area for a date across all sources of one target).
  std::uint8_t* const* outputs = nullptr;
};

// The handler functions of a pack; each answers 0. listSources fills
// `sources` with the source stock ids the target needs (empty: the pack
// does not compute the target) and sets `outputSize` to the bytes of output
// area it needs per date.
using CalculateDayFunction = std::int32_t (*)(DayContext& context);
using RangeFunction = std::int32_t (*)(RangeContext& context);
using ListSourcesFunction = std::int32_t (*)(RangeContext& context, std::vector<std::int32_t>& sources,
                                             std::uint32_t& outputSize);

struct PackHandlers {
  CalculateDayFunction calculateDay = nullptr;
  RangeFunction calculateSource = nullptr;
  RangeFunction beginTarget = nullptr;
  RangeFunction finishTarget = nullptr;
  ListSourcesFunction listSources = nullptr;
};

struct ICalculateEvent : public virtual BaseInterface::IUnknown {
  // A calculation starts; any non-zero *stop stops it at once.
  virtual void onStart(std::int32_t* stop) = 0;
  // Progress; setting *stop to exactly 1 stops the calculation at once.
  virtual void onProgress(std::int32_t done, std::int32_t total, std::int32_t* stop) = 0;
  // The calculation ended without a stop.
  virtual void onEnd() = 0;
  // The engine stops because a stop was requested.
  virtual void onStopped() = 0;
  // Whether the user asked to stop (checked between targets or dates).
  virtual bool isStopRequested() = 0;

 protected:
  ~ICalculateEvent() = default;
};

struct IIndexFactory;

struct IIndexCalculator : public virtual BaseInterface::IUnknown {
  virtual Util::InterfaceHandle<IIndexFactory> get_Factory() = 0;
  virtual std::string get_Name() = 0;
  virtual const IO::IndexInfo* get_IndexInfo() = 0;
  virtual std::int32_t get_Version() = 0;
  // Each calls the pack's function when it has one, else answers 0.
  virtual std::int32_t calculateDay(DayContext& context) = 0;
  virtual std::int32_t calculateSource(RangeContext& context) = 0;
  virtual std::int32_t beginTarget(RangeContext& context) = 0;
  virtual std::int32_t finishTarget(RangeContext& context) = 0;
  virtual std::int32_t listSources(RangeContext& context, std::vector<std::int32_t>& sources,
                                   std::uint32_t& outputSize) = 0;

 protected:
  ~IIndexCalculator() = default;
};

using IndexCacheHandle = Util::InterfaceHandle<IO::IIndexCache>;
using QuoteCacheHandle = Util::InterfaceHandle<IO::IQuoteCache>;
using CalculateEventHandle = Util::InterfaceHandle<ICalculateEvent>;

struct IIndexFactory : public virtual BaseInterface::IUnknown {
  virtual IndexCacheHandle get_IndexCache() = 0;
  // Each setter answers the handle it replaces.
  virtual IndexCacheHandle set_IndexCache(IndexCacheHandle cache) = 0;
  virtual CalculateEventHandle get_EventHandler() = 0;
  virtual CalculateEventHandle set_EventHandler(CalculateEventHandle handler) = 0;
  // Day form: every pack for every target and date, dates outer
  // (report_method 0) or targets outer (1); the caches are flushed every
  // flush_interval dates or targets (0: never). Answers 0, or -1 when the
  // event handler stopped it at the start.
  virtual std::int32_t calculate(const std::int32_t* stocks, std::uint32_t stocks_len, const std::int32_t* dates,
                                 std::uint32_t dates_len, const std::vector<std::string>& indecis,
                                 std::int32_t report_method, std::uint32_t flush_interval, std::int32_t prefetch) = 0;
  // Range form over the same arguments (report_method and flush_interval
  // are not used): one pass per source stock.
  virtual std::int32_t calculateBatch(const std::int32_t* stocks, std::uint32_t stocks_len, const std::int32_t* dates,
                                      std::uint32_t dates_len, const std::vector<std::string>& indecis,
                                      std::int32_t report_method, std::uint32_t flush_interval,
                                      std::int32_t prefetch) = 0;
  // The item list: *count pairs of int32 (2 x *count values).
  virtual const std::int32_t* get_BatchItems(std::uint32_t* count) = 0;
  virtual IndexCacheHandle get_FinanceCache() = 0;
  virtual IndexCacheHandle set_FinanceCache(IndexCacheHandle cache) = 0;
  virtual QuoteCacheHandle get_ExtraQuoteCache() = 0;
  virtual QuoteCacheHandle set_ExtraQuoteCache(QuoteCacheHandle cache) = 0;
  // Adds (or widens) the task of computing the pack for the target up to
  // end_date; a start_date below 1 means the first date not yet computed.
  virtual void schedule(const std::string& index_name, std::int32_t target, std::int32_t end_date,
                        std::int32_t start_date, bool force) = 0;
  // Works through the scheduled tasks; answers 0.
  virtual std::int32_t runSchedule(std::uint32_t flush_interval, std::int32_t prefetch) = 0;
  virtual void clearSchedule() = 0;
  virtual std::uint32_t get_ScheduledTaskCount() = 0;
  // Index cache flush and clear, then the quote cache's clear_Quotes.
  virtual void flushCaches() = 0;

 protected:
  ~IIndexFactory() = default;
};

using IndexFactoryHandle = Util::InterfaceHandle<IIndexFactory>;
using IndexCalculatorHandle = Util::InterfaceHandle<IIndexCalculator>;

}  // namespace VKN::Vantix::Index
