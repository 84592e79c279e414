/*
 * Converts each downloaded date of day records into DayQuote records chained to the same stock's
 * record of the previous trade date, and collects them per stock for one write-back. convert keeps
 * only the latest converted date in dayBatch_, so dates fed in ascending order find their previous
 * day in memory; otherwise previousRecords asks the quote cache. When the composite index already
 * has a stored record on the date, each converted record is compared with the stored one, and
 * every changed stock queues an indicator reset. writeStocks reports those resets first, then
 * writes every stock with the composite last.
 */
#include "quote/client/DayQuoteRun.h"

#include "quote/client/ListedStocks.h"
#include "quote/pub/Diagnostics.h"

namespace VKN::Client {

using Vantix::IO::kDayFirstAfterSuspend;
using Vantix::IO::kDayFirstRecord;
using Vantix::IO::kDayNone;
using Vantix::IO::kDayNormal;
using Vantix::IO::kDaySuspended;
using Vantix::IO::kShanghaiCompositeId;

namespace {

// Only normal and first-record days may open a stock's history; any other state on a day with no
// usable previous record is printed as a problem.
bool startsAHistory(std::uint8_t state) { return state == kDayNormal || state == kDayFirstRecord; }

void printRecord(const char* format, const DayQuote& record) {
  VKN::Util::diag(format, record.id, record.date, static_cast<int>(record.state), static_cast<double>(record.close));
}

}  // namespace

DayQuote DayQuoteRun::fromDownloaded(const ChunkDataType::CTStockDate& source) {
  DayQuote record;
  record.id = source.stockId;
  record.date = source.date;
  record.high = source.high;
  record.low = source.low;
  record.open = source.open;
  record.close = source.close;
  record.volume = source.volume;
  record.amount = source.amount;
  record.TQ = source.floatShares;
  record.DR = source.adjustFactor;
  record.TotalDR = source.cumulativeFactor;
  record.state = source.state;
  record.prevDate = source.prevDate;
  record.prevClose = source.prevClose;
  return record;
}

// The bound is computed only while no record has been collected; afterwards the value from the
// earlier call is returned, so a first call after a convert returns 0.
std::size_t DayQuoteRun::mostRecords(Vantix::IO::IQuoteCache& quotes) {
  if (stockLists_.empty()) mostRecords_ = mostRecordsOfADate(listedStocks(quotes));
  return mostRecords_;
}

void DayQuoteRun::convert(Vantix::IO::IQuoteCache& quotes, Vantix::IO::IIndexCache& indexes, std::int32_t date,
                          const std::vector<ChunkDataType::CTStockDate>& source) {
  if (source.empty()) return;
  // A negative index means the cache does not list the date as a trade date, and the date is
  // dropped without touching any state.
  const std::int32_t position = quotes.get_TradeDateIndex(date);
  if (position < 0) return;
  std::vector<DayQuote>& day = dayBatch_[date];
  // Reuses the storage released when an older date's batch was erased below, avoiding a new
  // allocation per date; clear then discards whatever the spare still held.
  if (day.empty()) day.swap(spareBatch_);  // the storage of a batch let go before
  day.clear();
  for (const auto& record : source) day.push_back(fromDownloaded(record));

  // Index 0 is the earliest trade date the cache knows, so there is no previous day to link to.
  if (position == 0) {
    fixFirstDate(day);
  } else {
    std::uint32_t count = 0;
    // The trade-date list is ordered by position, so position - 1 gives the previous trade date;
    // count only receives the list length.
    const std::int32_t prevDate = quotes.get_TradeDates(&count)[position - 1];
    PreviousRecords previous = previousRecords(quotes, prevDate, day);
    if (generation_ == Generation::First) {
      // Only the first generation calls read_FastCache, for the current date, before the stored
      // records are looked up, and prints the previous and current record counts.
      quotes.read_FastCache(date, &count, 0);
      VKN::Util::diag("%d，前日%d,当日:%d\n\r", date, static_cast<int>(previous.size()), static_cast<int>(day.size()));
    }
    // A stored composite-index record on the date marks a date written before; only then is each
    // record compared with its stored version.
    const bool stored = quotes.get_Quote(kShanghaiCompositeId, date, 0, 1) != nullptr;
    for (DayQuote& record : day) {
      // link erases each previous record it uses, so what remains in previous afterwards is what
      // reportLeftOvers prints.
      link(record, previous);
      if (stored) resetWhenChanged(quotes, indexes, record, prevDate);
    }
    if (generation_ == Generation::First) reportLeftOvers(previous, day.size());
  }

  for (const DayQuote& record : day) stockLists_[+record.id].push_back(record);
  // Every other date is dropped, leaving this one as the in-memory previous day for the next call;
  // each dropped batch's storage moves into spareBatch_.
  for (auto other = dayBatch_.begin(); other != dayBatch_.end();) {
    if (other->first == date) {
      ++other;
      continue;
    }
    spareBatch_.swap(other->second);
    other = dayBatch_.erase(other);
  }
  // The whole converted date goes to the fast cache, first generation only.
  if (generation_ == Generation::First)
    quotes.write_FastCache(date, day.data(), static_cast<std::uint32_t>(day.size()));
}

// The first date the cache knows: every record starts its stock's history.
void DayQuoteRun::fixFirstDate(std::vector<DayQuote>& day) const {
  for (DayQuote& record : day) {
    // Records in any other state are printed and left as downloaded, yet convert still appends
    // them to the stock lists.
    if (!startsAHistory(record.state)) {
      printRecord(generation_ == Generation::First ? "发现问题行情3:sid=%d,date=%d,state=%d,close=%0.3f\n\r"
                                                   : "发现问题行情:sid=%d,date=%d,state=%d,close=%0.3f\n\r",
                  record);
      continue;
    }
    // A first record is its own previous day: previous close equals close, previous date equals
    // date, and both counters are zero.
    record.prevClose = record.close;
    record.suspendedDays = 0;
    record.state = kDayFirstRecord;
    record.prevDate = record.date;
    record.tradingDays = 0;
  }
}

DayQuoteRun::PreviousRecords DayQuoteRun::previousRecords(Vantix::IO::IQuoteCache& quotes, std::int32_t prevDate,
                                                          const std::vector<DayQuote>& day) const {
  PreviousRecords previous;
  previous.reserve(day.size());
  // From the in-memory batch every record of the previous date is used, including stocks absent
  // today; from the cache only today's stocks are looked up, so absent-stock leftovers arise only
  // on the in-memory path.
  if (const auto held = dayBatch_.find(prevDate); held != dayBatch_.end()) {
    for (const DayQuote& record : held->second) previous[+record.id] = record;
    return previous;
  }
  if (generation_ == Generation::First) {
    std::uint32_t count = 0;
    quotes.read_FastCache(prevDate, &count, 0);
  }
  for (const DayQuote& record : day)
    if (const DayQuote* found = quotes.get_Quote(record.id, prevDate, 0, 1)) previous[+record.id] = *found;
  return previous;
}

void DayQuoteRun::link(DayQuote& record, PreviousRecords& previous) const {
  const double factor = record.DR;
  // A suspended day, or a factor within 1e-10 of zero, counts as factor 1, which also keeps the
  // prevClose division below away from zero.
  if (record.state == kDaySuspended || (factor > -1e-10 && factor < 1e-10)) record.DR = 1.0f;

  const auto entry = previous.find(+record.id);
  if (entry == previous.end() || entry->second.state == kDayNone) {
    if (!startsAHistory(record.state)) {
      printRecord(generation_ == Generation::First
                      ? "发现问题行情，前一个交易日的行情不存在:sid=%d,date=%d,state=%d,close=%0.3f\n\r"
                      : "发现问题行情2:sid=%d,date=%d,state=%d,close=%0.3f\n\r",
                  record);
      return;
    }
    // The downloaded previous close and cumulative factor stay: they carry
    // the stock's history before the store's, on the scale of the ex-rights
    // table, which the quote cache applies to every record it reads. Both
    // generations keep them, so that neither finds the other's days changed.
    record.prevDate = record.date;
    record.suspendedDays = 0;
    record.state = kDayFirstRecord;
    record.tradingDays = 0;
    return;
  }

  // Copied before the erase at the end invalidates entry.
  const DayQuote prior = entry->second;
  // The cumulative factor multiplies along the chain: today's DR 2.0 on a prior TotalDR of 1.5
  // gives 3.0.
  record.TotalDR = record.DR * prior.TotalDR;
  // A suspended prior with suspendedDays 2 gives 3 today: the state becomes kDayFirstAfterSuspend
  // on a normal day and stays suspended otherwise; in all other cases the downloaded counter
  // stays.
  if (prior.state == kDaySuspended && record.state == kDayNormal) {
    record.state = kDayFirstAfterSuspend;
    record.suspendedDays = static_cast<std::uint16_t>(prior.suspendedDays + 1);
  } else if (prior.state == kDaySuspended && record.state == kDaySuspended) {
    record.suspendedDays = static_cast<std::uint16_t>(prior.suspendedDays + 1);
  }
  // Through a suspension the previous date stays at the last traded day, since a suspended prior
  // passes on its own prevDate.
  record.prevDate = prior.state == kDaySuspended ? prior.prevDate : prior.date;
  record.tradingDays =
      record.state == kDaySuspended ? prior.tradingDays : static_cast<std::uint16_t>(prior.tradingDays + 1);
  // Puts the previous close on today's scale: a prior close of 10.0 with today's factor 2.0 gives
  // 5.0.
  record.prevClose = prior.close / record.DR;
  previous.erase(entry);
}

void DayQuoteRun::resetWhenChanged(Vantix::IO::IQuoteCache& quotes, Vantix::IO::IIndexCache& indexes,
                                   const DayQuote& record, std::int32_t prevDate) {
  const DayQuote* stored = quotes.get_Quote(record.id, record.date, 0, 1);
  // No stored record, or an equal one, leaves the indicators alone; any difference queues a reset
  // of the stock's indicators from the previous trade date on.
  if (!stored || *stored == record) return;
  resets_.reset(indexes, +record.id, prevDate);
}

void DayQuoteRun::reportResets() {
  resets_.report(generation_ == Generation::First
                     ? "由于历史股价信息变化，复位股票历史指标信息，股票数=%d,次数=%d,首个sid=%d,date=%d\n"
                     : "由于历史股价信息变化，复位股票历史指标信息2，股票数=%d,次数=%d,首个sid=%d,date=%d\n");
}

// Previous records no record of this date used: stocks without a record on
// the date, or whose previous record was none.
void DayQuoteRun::reportLeftOvers(const PreviousRecords& previous, std::size_t count) const {
  if (previous.empty()) return;
  VKN::Util::diag("!!!发现问题行情，数据缺失，前日丢失%d条,当日数据条数:%d\n\r", static_cast<int>(previous.size()),
                  static_cast<int>(count));
  printRecord("!!!发现问题行情，数据缺失，前一天的数据为：sid=%d,date=%d,state=%d,close=%0.3f\n\r",
              previous.begin()->second);
}

DayQuoteRun::WriteOutcome DayQuoteRun::writeStocks(Vantix::IO::IQuoteWriter& writer, Event::EventSource& events,
                                                   bool skipEmpty) {
  reportResets();
  WriteOutcome outcome;
  outcome.total = static_cast<std::int32_t>(stockLists_.size());
  // The progress text is always empty.
  const char text[1024] = {};
  std::uint32_t count = 0;
  const auto write = [&](const std::vector<DayQuote>& records) {
    writer.writeQuotes(records.data(), static_cast<std::uint32_t>(records.size()));
    ++outcome.written;
    events.fireProgress(count, static_cast<std::uint32_t>(outcome.total), text);
  };
  for (const auto& [stockId, records] : stockLists_) {
    // The composite is skipped here so it goes last; an empty list under skipEmpty gets no write,
    // no event and no count.
    if (stockId == kShanghaiCompositeId || (skipEmpty && records.empty())) continue;
    write(records);
    if (events.getStopRequest()) {
      outcome.stopped = true;
      return outcome;
    }
    // Counted after the event, so each event carries the number of stocks written before it, 0 for
    // the first.
    ++count;
  }
  // A stop request returns above, so the composite is written only when the loop ran to its end.
  if (const auto index = stockLists_.find(kShanghaiCompositeId); index != stockLists_.end()) {
    write(index->second);
    outcome.indexWritten = true;
  }
  return outcome;
}

}  // namespace VKN::Client
