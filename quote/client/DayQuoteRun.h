// One download run of day quotes: downloaded day records become DayQuote
// records linked to the stock's record of the previous trade date (adjust
// factors, previous close, previous trade date, suspension and trading-day
// counters); a date that was stored before is compared record by record and
// every stock whose record changed has its stored indicators reset from the
// previous trade date on. The records are kept per stock until they are
// written: once enough dates wait, they are written behind the download on a
// thread of their own while the next dates arrive (each such write ends with
// the composite index); the run's write-back waits for it and writes the
// rest.
//
// Both day-quote clients use it; they differ in the details Generation
// names (report texts, the fast cache, the first record of a stock).
// Dates must come in ascending order for the previous day to be found in
// memory; otherwise it comes from the quote cache.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
    // "stockquote_new": no fast cache; a stock's first record takes its own
    // close as previous close and its day factor as cumulative factor.
    Second,
  };

  // Dates held before they are written behind the download: few enough that
  // the store starts early, as many as the data download manager's runs
  // hold (each ends with a write-back of its own, and splitting so small a
  // run wrote every table twice for no gain); later writes take whatever
  // arrived while the one before ran, so they grow when the store is slower.
  static constexpr std::size_t kWriteBehindDates = 50;

  // `writeBehindDates` 0 keeps every record until writeStocks.
  explicit DayQuoteRun(Generation generation, std::size_t writeBehindDates = kWriteBehindDates)
      : generation_(generation), writeBehindDates_(writeBehindDates) {}
  // Waits for a write still running behind (its failure is dropped: nothing
  // claims its dates).
  ~DayQuoteRun();
  DayQuoteRun(const DayQuoteRun&) = delete;
  DayQuoteRun& operator=(const DayQuoteRun&) = delete;

  // Converts the records of one downloaded date and appends them to the
  // stock lists. A date the quote cache does not list as a trade date, or no
  // record, changes nothing. Before that, when writeBehindDates dates wait
  // and no write runs behind, they go to the quote cache's writer on a thread
  // of their own; a failure of the write before is raised here. A date not
  // after every date converted so far first waits for that write, so that
  // what it reads from the store is whole.
  void convert(Vantix::IO::IQuoteCache& quotes, Vantix::IO::IIndexCache& indexes, std::int32_t date,
               const std::vector<ChunkDataType::CTStockDate>& source);

  struct WriteOutcome {
    std::int32_t total = 0;     // stocks in the lists
    bool stopped = false;       // a listener asked to stop
    bool indexWritten = false;  // the composite index went last
    std::int32_t written = 0;   // stocks written
  };
  // Waits for the write behind (raising its failure), then writes every
  // stock's records still held, the Shanghai composite index last and only
  // when nobody asked to stop; a progress event (count, total of the held
  // lists, "") follows each write, and the stop request is read after it.
  // With `skipEmpty` an empty list is passed over without a write or an
  // event. The outcome counts the stocks written behind as well.
  WriteOutcome writeStocks(Vantix::IO::IQuoteWriter& writer, Event::EventSource& events, bool skipEmpty);

  const RecordLists& stockLists() const { return stockLists_; }
  void clearStockLists() {
    stockLists_.clear();
    heldDates_ = 0;
  }
  const RecordLists& dayBatch() const { return dayBatch_; }

  // A downloaded record as a new DayQuote (tag 3, counters 0) with the
  // downloaded fields moved over unchanged.
  static DayQuote fromDownloaded(const ChunkDataType::CTStockDate& source);

 private:
  // Taken by each store write of either thread: writes to one file wait on
  // its page allocation in Berkeley DB, and each such wait would run its
  // deadlock detector over every open table. The converting thread goes
  // first; the write behind takes its turn stock by stock.
  class StoreTurn {
   public:
    std::unique_lock<std::mutex> forConversion();
    std::unique_lock<std::mutex> forWriteBehind();

   private:
    std::mutex mutex_;
    std::atomic<int> conversionsWaiting_{0};
  };

  using PreviousRecords = std::unordered_map<std::int32_t, DayQuote>;

  void fixFirstDate(std::vector<DayQuote>& day) const;
  PreviousRecords previousRecords(Vantix::IO::IQuoteCache& quotes, std::int32_t prevDate,
                                  const std::vector<DayQuote>& day) const;
  void link(DayQuote& record, PreviousRecords& previous) const;
  void resetWhenChanged(Vantix::IO::IQuoteCache& quotes, Vantix::IO::IIndexCache& indexes, const DayQuote& record,
                        std::int32_t prevDate) const;
  void reportLeftOvers(const PreviousRecords& previous, std::size_t count) const;
  void writeBehindWhenDue(Vantix::IO::IQuoteCache& quotes);
  // Waits for the write behind; its failure is raised.
  void finishWriteBehind();
  // `turn`, when given, is taken for each stock's write.
  static WriteOutcome writeLists(const RecordLists& lists, Vantix::IO::IQuoteWriter& writer,
                                 Event::EventSource& events, bool skipEmpty, StoreTurn* turn);

  Generation generation_;
  std::size_t writeBehindDates_;
  RecordLists dayBatch_;    // the records of the date converted last
  std::vector<DayQuote> spareBatch_;  // storage kept for the next date's batch
  RecordLists stockLists_;  // the records of the run not yet written, per stock
  std::size_t heldDates_ = 0;           // dates in stockLists_
  std::int32_t newestDate_ = 0;         // the newest date converted
  std::unordered_set<std::int32_t> writtenBehind_;  // stocks of the writes behind
  WriteOutcome behindOutcome_;          // their writes, summed
  StoreTurn storeTurn_;
  std::future<WriteOutcome> behind_;    // the write running behind; last, so it ends first
};

}  // namespace VKN::Client
