// One download run of day quotes: downloaded day records become DayQuote
// records linked to the stock's record of the previous trade date (adjust
// factors, previous close, previous trade date, suspension and trading-day
// counters); a date that was stored before is compared record by record and
// every stock whose record changed has its stored indicators reset from the
// previous trade date on (reported in one line for the run). The records are
// kept per stock until the run's write-back.
//
// Both day-quote clients use it and convert alike, so that a date either
// stored compares equal for the other; they differ in the details Generation
// names (report texts, the fast cache).
// Dates must come in ascending order for the previous day to be found in
// memory; otherwise it comes from the quote cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quote/client/IndicatorResets.h"
#include "quote/model/StockDate.h"
#include "quote/pub/EventSource.h"
#include "quote/vantix/io/IndexCacheInterface.h"
#include "quote/vantix/io/QuoteCacheInterface.h"

namespace VKN::Client {

using Vantix::IO::DayQuote;
// Record lists by stock id (or, for the day batch, by date).
using RecordLists = std::unordered_map<std::int32_t, std::vector<DayQuote>>;

class DayQuoteRun {
 public:
  enum class Generation {
    // "stockquote": previous days through the fast cache, whole dates written
    // to it, left-over previous records reported.
    First,
    // "stockquote_new": no fast cache, previous days from the store alone.
    Second,
  };

  explicit DayQuoteRun(Generation generation) : generation_(generation) {}

  // The most records a downloaded date of the run may hold, from the stored
  // stock list (ListedStocks.h), read when the run holds no record yet.
  std::size_t mostRecords(Vantix::IO::IQuoteCache& quotes);

  // Converts the records of one downloaded date and appends them to the
  // stock lists. A date the quote cache does not list as a trade date, or no
  // record, changes nothing.
  void convert(Vantix::IO::IQuoteCache& quotes, Vantix::IO::IIndexCache& indexes, std::int32_t date,
               const std::vector<ChunkDataType::CTStockDate>& source);

  struct WriteOutcome {
    std::int32_t total = 0;     // stocks in the lists
    bool stopped = false;       // a listener asked to stop
    bool indexWritten = false;  // the composite index went last
    std::int32_t written = 0;   // stocks written
  };
  // Reports the indicator resets of the run so far first; then writes every
  // stock's records, the Shanghai composite index last and only when nobody
  // asked to stop; a progress event (count, total, "") follows each write,
  // and the stop request is read after it. With `skipEmpty` an empty list is
  // passed over without a write or an event.
  WriteOutcome writeStocks(Vantix::IO::IQuoteWriter& writer, Event::EventSource& events, bool skipEmpty);

  // Prints the resets since the last report as one line (how many stocks,
  // how many resets, the first stock and its date); nothing without any.
  void reportResets();

  const RecordLists& stockLists() const { return stockLists_; }
  void clearStockLists() { stockLists_.clear(); }
  const RecordLists& dayBatch() const { return dayBatch_; }

  // A downloaded record as a new DayQuote (tag 3, counters 0) with the
  // downloaded fields moved over unchanged.
  static DayQuote fromDownloaded(const ChunkDataType::CTStockDate& source);

 private:
  using PreviousRecords = std::unordered_map<std::int32_t, DayQuote>;

  void fixFirstDate(std::vector<DayQuote>& day) const;
  PreviousRecords previousRecords(Vantix::IO::IQuoteCache& quotes, std::int32_t prevDate,
                                  const std::vector<DayQuote>& day) const;
  void link(DayQuote& record, PreviousRecords& previous) const;
  void resetWhenChanged(Vantix::IO::IQuoteCache& quotes, Vantix::IO::IIndexCache& indexes, const DayQuote& record,
                        std::int32_t prevDate);
  void reportLeftOvers(const PreviousRecords& previous, std::size_t count) const;

  Generation generation_;
  RecordLists dayBatch_;    // the records of the date converted last
  std::vector<DayQuote> spareBatch_;  // storage kept for the next date's batch
  RecordLists stockLists_;  // every record of the run, per stock
  std::size_t mostRecords_ = 0;  // of the run
  IndicatorResets resets_;        // not reported yet
};

}  // namespace VKN::Client
