// The process-wide context of the chunk store: the trade dates, the dates
// for which the composite index has records, the stock ids and a calendar of
// consecutive days, each with its look-up from value to position. The first
// day-quote enumerator of the process fills it once; histories and fund net
// values place their dates through it. One context exists per process, shared
// by every copy of the module.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "quote/pub/Handle.h"
#include "quote/pub/NamedObjects.h"

namespace VKN::VKNChunk {

class InternalContext;

// The holder of the process's context: a counted handle on it and on the
// section that publishes its address.
using InternalContextInstance = Util::CPublishedObject<InternalContext>;

class InternalContext : public Util::CUnknown<InternalContext> {
 public:
  using DateList = std::vector<std::int32_t>;
  using PositionMap = std::unordered_map<std::int32_t, std::uint32_t>;

  // Named objects through which every copy of the module finds the context.
  static constexpr char kMutexName[] = "{3F6141C6-F008-4b10-944D-679E86BDA118}";
  static constexpr char kMappingName[] = "2EAE6F21-DDBC-4f1e-B508-27C25EC2436A";

  // The calendar: every day from its first to its last date. It starts where
  // stored fund series count their days from.
  static constexpr std::int32_t kCalendarFirstDate = 19960101;
  static constexpr std::int32_t kCalendarLastDate = 20991231;

  // The process's context, made by the first caller.
  static InternalContextInstance getInstance();

  InternalContext() = default;
  InternalContext(const InternalContext&) = delete;
  InternalContext& operator=(const InternalContext&) = delete;

  // Enough for trade-day distances: takes the trade dates (a later duplicate's
  // position wins in the look-up) and the stock ids, sorted.
  void prepareTradeDates(const DateList& tradeDates, const std::vector<std::int32_t>& stockIds);

  // The one-time set-up: trade dates, stock ids (sorted), index dates and the
  // calendar; the context counts as initialised afterwards.
  void setup(const DateList& tradeDates, const std::vector<std::int32_t>& stockIds, const DateList& indexDates);

  bool isInitialised() const { return initialised_.load(std::memory_order_acquire); }

  void getIndexDates(DateList& out) const { out = indexDates_; }
  void getStockIds(std::vector<std::int32_t>& out) const { out = stockIds_; }
  void getCalendar(DateList& out) const { out = calendar_; }

  // The trade-date list and its look-up, read in place.
  void tradeDateTables(const DateList*& tradeDates, const PositionMap*& positions) const {
    tradeDates = &tradeDates_;
    positions = &tradeDatePositions_;
  }

  // Position of `a` minus position of `b` in the trade-date list; -1 when
  // either is not a trade date.
  std::int32_t tradeDayDistance(std::int32_t a, std::int32_t b) const;
  // Position in the index-date list, or -1.
  std::int32_t indexDatePosition(std::int32_t date) const;
  // Day number in the calendar (0 for its first date), or -1 for a date that
  // is not a valid day of the calendar (or before set-up).
  std::int32_t calendarIndex(std::int32_t date) const;

 private:
  static void rebuildPositions(const DateList& dates, PositionMap& positions);

  DateList tradeDates_;
  DateList indexDates_;
  PositionMap tradeDatePositions_;
  PositionMap indexDatePositions_;
  DateList calendar_;
  std::vector<std::int32_t> stockIds_;
  std::mutex setupMutex_;
  std::atomic<bool> initialised_{false};
};

}  // namespace VKN::VKNChunk
