// Conversion of downloaded day records into linked DayQuote records over a
// real quote cache and indicator cache: first records, suspensions, day
// factors, missing previous records, the fast cache, and the indicator
// resets of a changed stored date.

#include <gtest/gtest.h>

#include "quote/client/DayQuoteRun.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "tests/quote/vantix/io/cache_test_support.h"

namespace qxtest {
namespace {

using namespace VKN::Vantix::IO;
using VKN::ChunkDataType::CTStockDate;
using VKN::Client::DayQuoteRun;
using VKN::Vantix::Util::InterfaceHandle;
using Generation = DayQuoteRun::Generation;

// The fixture stores these six dates as the trade dates; 20240106, used below, is not among them.
const std::vector<std::int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108, 20240109};
// In decimal, kB is 16842754, the sid that the console reports below print.
constexpr std::int32_t kA = 0x01010001, kB = 0x01010002;

// Every price equals `close`, and `amount` is 1000 × close. `prevDate`, `prevClose` and
// `cumulativeFactor` hold recognisable values (19990101, 1.25, 7), so a test can tell whether the
// conversion kept what was downloaded or derived its own.
CTStockDate downloaded(std::int32_t id, std::int32_t date, float close, std::uint8_t state = 0, float dayFactor = 1) {
  CTStockDate r;
  r.stockId = id;
  r.date = date;
  r.open = r.high = r.low = r.close = close;
  r.volume = 1000;
  r.amount = 1000 * close;
  r.floatShares = 5000;
  r.adjustFactor = dayFactor;
  r.cumulativeFactor = 7;  // what the service sent; the conversion derives its own
  r.state = state;
  r.prevDate = 19990101;
  r.prevClose = 1.25f;
  return r;
}

class DayQuoteRunTest : public QuoteCacheTest {
 protected:
  // The trade dates go into the store before the quote cache and indicator cache are opened over
  // it.
  DayQuoteRunTest() {
    storeDates(kDates);
    quotes_ = openCache();
    indexes_ = DefaultIndexCache::create("", "", "", "");
  }

  // Conversion reads previous records through `quotes_` and applies any indicator resets to
  // `indexes_`.
  void convert(DayQuoteRun& run, std::int32_t date, const std::vector<CTStockDate>& records) {
    run.convert(*quotes_, *indexes_, date, records);
  }
  // `at()` throws if the run made no list for the id, so a stock the conversion skipped fails the
  // test loudly.
  const std::vector<DayQuote>& listOf(const DayQuoteRun& run, std::int32_t id) { return run.stockLists().at(id); }
  // Writes the run's records (the composite index last).
  void writeRun(DayQuoteRun& run) {
    // This source has no handler, so nothing requests a stop and every stock is written.
    VKN::Event::EventSource events;
    run.writeStocks(*quotes_->get_QuoteWriter(), events, false);
    // Both the run's lists and the cache are emptied, so a later run cannot find these records in
    // memory and must read them from the store.
    run.clearStockLists();
    quotes_->clear_Quotes();
  }

  InterfaceHandle<IQuoteCache> quotes_;
  InterfaceHandle<IIndexCache> indexes_;
};

TEST_F(DayQuoteRunTest, DownloadedFieldsMoveOverUnchanged) {
  CTStockDate r = downloaded(kA, kDates[2], 10.5f, 4, 1.5f);
  r.high = 11;
  r.low = 9;
  r.open = 10;
  // Fields map one to one: `floatShares` to `TQ`, `adjustFactor` to `DR`, `cumulativeFactor` to
  // `TotalDR`. The amount is 1000 × 10.5 = 10500, and both day counters start at zero.
  const DayQuote q = DayQuoteRun::fromDownloaded(r);
  EXPECT_EQ(+q.id, kA);
  EXPECT_EQ(+q.date, kDates[2]);
  EXPECT_EQ(+q.tag, kDayQuoteTag);
  EXPECT_EQ(+q.open, 10);
  EXPECT_EQ(+q.high, 11);
  EXPECT_EQ(+q.low, 9);
  EXPECT_EQ(+q.close, 10.5f);
  EXPECT_EQ(+q.volume, 1000);
  EXPECT_EQ(+q.amount, 10500);
  EXPECT_EQ(+q.TQ, 5000);
  EXPECT_EQ(+q.DR, 1.5f);
  EXPECT_EQ(+q.TotalDR, 7);
  EXPECT_EQ(+q.state, 4);
  EXPECT_EQ(+q.prevDate, 19990101);
  EXPECT_EQ(+q.prevClose, 1.25f);
  EXPECT_EQ(+q.suspendedDays, 0);
  EXPECT_EQ(+q.tradingDays, 0);
}

TEST_F(DayQuoteRunTest, TheFirstTradeDateStartsEveryHistory) {
  DayQuoteRun run(Generation::First);
  testing::internal::CaptureStdout();
  // On the first stored trade date, A's history starts. Its previous date and close become its own
  // date and close (10), and its downloaded `TotalDR` of 7 is kept. B arrives suspended: it is
  // printed as a problem and stored unchanged.
  convert(run, kDates[0], {downloaded(kA, kDates[0], 10, 0, 1.5f), downloaded(kB, kDates[0], 20, 1)});
  const std::string out = testing::internal::GetCapturedStdout();
  const DayQuote a = listOf(run, kA)[0];
  EXPECT_EQ(+a.state, kDayFirstRecord);
  EXPECT_EQ(+a.prevClose, 10);
  EXPECT_EQ(+a.TotalDR, 7);  // as downloaded
  EXPECT_EQ(+a.DR, 1.5f);
  EXPECT_EQ(+a.prevDate, kDates[0]);
  const DayQuote b = listOf(run, kB)[0];
  EXPECT_EQ(+b.state, kDaySuspended);  // reported, kept as it came
  EXPECT_EQ(+b.prevClose, 1.25f);
  EXPECT_NE(out.find("发现问题行情3:sid=16842754,date=20240102,state=1,close=20.000\n\r"), std::string::npos) << out;
}

TEST_F(DayQuoteRunTest, SuspendedDaysAreCountedAndTheResumingDayMarked) {
  DayQuoteRun run(Generation::First);
  // Trace of these states: day 0 starts the history, and day 1 trades (tradingDays 1). Days 2–4
  // are suspended, counting 0, 1, 2 and keeping `prevDate` at the last traded day, kDates[1]. Day
  // 5 resumes with state 4, three suspended days and tradingDays 2. Each suspended day's 0.5
  // factor is replaced by 1.
  const std::uint8_t states[] = {0, 0, 1, 1, 1, 0};
  for (std::size_t i = 0; i < kDates.size(); ++i)
    convert(run, kDates[i], {downloaded(kA, kDates[i], 10.0f + i, states[i], states[i] == 1 ? 0.5f : 1.0f)});
  const auto& list = listOf(run, kA);
  ASSERT_EQ(list.size(), kDates.size());
  struct Expected {
    std::uint8_t state;
    std::uint16_t suspended, trading;
    std::int32_t prevDate;
  };
  const Expected expected[] = {{2, 0, 0, kDates[0]}, {0, 0, 1, kDates[0]}, {1, 0, 1, kDates[1]},
                               {1, 1, 1, kDates[1]}, {1, 2, 1, kDates[1]}, {4, 3, 2, kDates[1]}};
  for (std::size_t i = 0; i < kDates.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(+list[i].state, expected[i].state);
    EXPECT_EQ(+list[i].suspendedDays, expected[i].suspended);
    EXPECT_EQ(+list[i].tradingDays, expected[i].trading);
    EXPECT_EQ(+list[i].prevDate, expected[i].prevDate);
    EXPECT_EQ(+list[i].DR, 1.0f);  // a suspended day never carries a factor
    if (i > 0) {
      EXPECT_EQ(+list[i].prevClose, +list[i - 1].close);
    }
  }
  // Only the resuming date ends up in the run's day batch.
  EXPECT_EQ(run.dayBatch().size(), 1u);
  EXPECT_EQ(run.dayBatch().count(kDates[5]), 1u);
}

TEST_F(DayQuoteRunTest, DayFactorsNearZeroBecomeOne) {
  struct Case {
    float factor;
    float expected;
  };
  // The cutoff lies between 5e-11 and 1e-10: smaller magnitudes, signed either way, become 1,
  // while 1e-10 itself is kept. `TotalDR` is the factor times the first record's 7, and
  // `prevClose` is the previous close 10 divided by the factor, e.g. 5 for a factor of 2.
  const Case cases[] = {{0.0f, 1.0f}, {5e-11f, 1.0f}, {-5e-11f, 1.0f}, {1e-10f, 1e-10f}, {2.0f, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    DayQuoteRun run(Generation::First);
    convert(run, kDates[0], {downloaded(kA, kDates[0], 10)});
    convert(run, kDates[1], {downloaded(kA, kDates[1], 11, 0, c.factor)});
    const DayQuote day = listOf(run, kA)[1];
    EXPECT_EQ(+day.DR, c.expected);
    EXPECT_EQ(+day.TotalDR, c.expected * 7);
    EXPECT_EQ(+day.prevClose, 10 / c.expected);
  }
}

// Both generations keep the downloaded previous close and cumulative factor
// of a first record, so that neither finds a day the other stored changed.
TEST_F(DayQuoteRunTest, AStockWithoutAUsablePreviousRecordStartsItsHistory) {
  struct Case {
    Generation generation;
    const char* report;
  };
  const Case cases[] = {
      {Generation::First, "发现问题行情，前一个交易日的行情不存在:sid=16842754,date=20240103,state=4"},
      {Generation::Second, "发现问题行情2:sid=16842754,date=20240103,state=4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    DayQuoteRun run(c.generation);
    // B's previous record is "none"; C has none at all.
    convert(run, kDates[0], {downloaded(kB, kDates[0], 20, kDayNone)});
    testing::internal::CaptureStdout();
    convert(run, kDates[1], {downloaded(kA, kDates[1], 11), downloaded(kB, kDates[1], 21, kDayFirstAfterSuspend)});
    const std::string out = testing::internal::GetCapturedStdout();
    // A's list has one entry, the history that starts here. Its previous close keeps the
    // downloaded 1.25 rather than being set to its own close as on the first trade date.
    const DayQuote a = listOf(run, kA)[0];
    EXPECT_EQ(+a.state, kDayFirstRecord);
    EXPECT_EQ(+a.prevDate, kDates[1]);
    EXPECT_EQ(+a.prevClose, 1.25f);  // as downloaded
    EXPECT_EQ(+a.TotalDR, 7);
    EXPECT_EQ(+a.tradingDays, 0);
    EXPECT_EQ(+listOf(run, kB)[1].state, kDayFirstAfterSuspend);  // reported, kept as it came
    EXPECT_NE(out.find(c.report), std::string::npos) << out;
    // The unused previous record of B is reported by the first generation only.
    EXPECT_EQ(out.find("前日丢失1条,当日数据条数:2") != std::string::npos, c.generation == Generation::First) << out;
  }
}

TEST_F(DayQuoteRunTest, OnlyTheFirstGenerationFillsTheFastCache) {
  // The second generation runs first, so a nonzero count can only come from the first generation's
  // conversion of the same date.
  for (const Generation generation : {Generation::Second, Generation::First}) {
    DayQuoteRun run(generation);
    convert(run, kDates[3], {downloaded(kA, kDates[3], 10), downloaded(kB, kDates[3], 20)});
    std::uint32_t count = 0;
    // A freshly opened cache is read, so the count reflects what the conversion stored, not what
    // this fixture's cache object holds in memory.
    openCache()->read_FastCache(kDates[3], &count, 0);
    EXPECT_EQ(count, generation == Generation::First ? 2u : 0u);
  }
}

TEST_F(DayQuoteRunTest, ADateThatIsNoTradeDateChangesNothing) {
  DayQuoteRun run(Generation::First);
  // A date outside the stored trade dates is ignored, and so is an empty record list for a real
  // trade date.
  convert(run, 20240106, {downloaded(kA, 20240106, 10)});
  convert(run, kDates[0], {});
  EXPECT_TRUE(run.stockLists().empty());
  EXPECT_TRUE(run.dayBatch().empty());
}

TEST_F(DayQuoteRunTest, APreviousDayNotInTheRunComesFromTheStore) {
  DayQuoteRun first(Generation::Second);
  convert(first, kDates[0], {downloaded(kA, kDates[0], 10)});
  convert(first, kDates[1], {downloaded(kA, kDates[1], 11)});
  writeRun(first);

  DayQuoteRun later(Generation::Second);
  // The run holds no kDates[1], so the previous record is read from the store. That gives
  // tradingDays 2, a previous close of 11 / 2 = 5.5 and a `TotalDR` of 7 × 2 = 14.
  convert(later, kDates[2], {downloaded(kA, kDates[2], 12, 0, 2.0f)});
  const DayQuote day = listOf(later, kA)[0];
  EXPECT_EQ(+day.tradingDays, 2);
  EXPECT_EQ(+day.prevDate, kDates[1]);
  EXPECT_EQ(+day.prevClose, 5.5f);
  EXPECT_EQ(+day.TotalDR, 14.0f);
}

TEST_F(DayQuoteRunTest, AChangedStoredRecordResetsOnlyItsStocksIndicators) {
  // Two dates of A, B and the composite index, differing only in A's close on the second date.
  const auto days = [&](float closeOfA) {
    std::vector<std::vector<CTStockDate>> records;
    for (int i = 0; i < 2; ++i)
      records.push_back({downloaded(kA, kDates[i], i == 1 ? closeOfA : 10), downloaded(kB, kDates[i], 20),
                         downloaded(kShanghaiCompositeId, kDates[i], 3000)});
    return records;
  };
  DayQuoteRun first(Generation::First);
  for (int i = 0; i < 2; ++i) convert(first, kDates[i], days(10)[i]);
  writeRun(first);

  const std::uint32_t common = indexes_->get_IndexInfo("VKN.INDEX.PACK.COMMON")->id;
  // Both stocks are marked as computed through the last date, so any reset shows up as an earlier
  // latest date.
  for (std::int32_t id : {kA, kB}) indexes_->set_Latest(id, common, kDates[5], 1, true);
  const auto latestOf = [&](std::int32_t id) { return indexes_->get_Latest(id, common)->latestDate; };

  for (const float closeOfA : {10.0f, 10.5f}) {
    SCOPED_TRACE(closeOfA);
    // The second generation first: the first one writes the fast cache.
    for (const Generation generation : {Generation::Second, Generation::First}) {
      DayQuoteRun again(generation);
      testing::internal::CaptureStdout();
      for (int i = 0; i < 2; ++i) convert(again, kDates[i], days(closeOfA)[i]);
      again.reportResets();
      const std::string out = testing::internal::GetCapturedStdout();
      const bool changed = closeOfA != 10.0f;
      // A changed close on kDates[1] moves A back to kDates[0], the date before the change, while
      // B stays at kDates[5].
      EXPECT_EQ(latestOf(kA), static_cast<std::uint32_t>(changed ? kDates[0] : kDates[5]));
      EXPECT_EQ(latestOf(kB), static_cast<std::uint32_t>(kDates[5]));
      EXPECT_EQ(out.find("复位股票历史指标信息") != std::string::npos, changed) << out;
      // A's mark and the cache are restored so that each generation and each close starts from the
      // same state.
      indexes_->set_Latest(kA, common, kDates[5], 1, true);
      quotes_->clear_Quotes();
    }
  }
}

// A download that changes the stored history of many stocks resets each of
// them, and says so in one line for the run, when its records are written.
TEST_F(DayQuoteRunTest, TheResetsOfARunAreReportedInOneLine) {
  const auto days = [&](float close) {
    std::vector<std::vector<CTStockDate>> records;
    for (int i = 0; i < 3; ++i)
      records.push_back({downloaded(kA, kDates[i], i == 0 ? 10 : close), downloaded(kB, kDates[i], i == 0 ? 20 : close),
                         downloaded(kShanghaiCompositeId, kDates[i], 3000)});
    return records;
  };
  DayQuoteRun first(Generation::First);
  for (int i = 0; i < 3; ++i) convert(first, kDates[i], days(10)[i]);
  writeRun(first);

  DayQuoteRun again(Generation::First);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) convert(again, kDates[i], days(11)[i]);
  const std::string converting = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  writeRun(again);
  const std::string writing = testing::internal::GetCapturedStdout();
  // Resets are gathered during conversion but only printed when the run writes.
  EXPECT_EQ(converting.find("复位股票历史指标信息"), std::string::npos) << converting;
  const std::string line = "由于历史股价信息变化，复位股票历史指标信息，股票数=2,次数=4,首个sid=" + std::to_string(kA) +
                           ",date=" + std::to_string(kDates[0]) + "\n";
  EXPECT_TRUE(writing.starts_with(line)) << writing;
  // Exactly one reset line is printed for the whole run.
  EXPECT_EQ(writing.find("复位", line.size()), std::string::npos) << writing;
}

TEST_F(DayQuoteRunTest, WithoutAStoredCompositeIndexNoComparisonRuns) {
  DayQuoteRun first(Generation::First);
  // This first run stores no composite index record, and with none stored, a changed close of 99
  // resets nothing.
  convert(first, kDates[0], {downloaded(kA, kDates[0], 10)});
  convert(first, kDates[1], {downloaded(kA, kDates[1], 11)});
  writeRun(first);
  const std::uint32_t common = indexes_->get_IndexInfo("VKN.INDEX.PACK.COMMON")->id;
  indexes_->set_Latest(kA, common, kDates[5], 1, true);
  DayQuoteRun again(Generation::First);
  convert(again, kDates[1], {downloaded(kA, kDates[1], 99)});
  EXPECT_EQ(indexes_->get_Latest(kA, common)->latestDate, static_cast<std::uint32_t>(kDates[5]));
}

TEST_F(DayQuoteRunTest, WritesEveryStockThenTheCompositeIndexUnlessStopped) {
  struct Recorder : VKN::Event::InternalEventHandler {
    Recorder(VKN::Event::EventSource& source, int stopAfter) : InternalEventHandler(&source), stopAfter(stopAfter) {}
    void onProgress(const GUID*, std::uint32_t done, std::uint32_t total, const char*) override {
      steps.emplace_back(done, total);
      // `stopAfter` 0 never matches, because `steps` holds at least one entry when this runs, so
      // that pass writes everything.
      if (static_cast<int>(steps.size()) == stopAfter) setStopRequest(this);
    }
    int stopAfter;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
  };
  for (const int stopAfter : {1, 0}) {
    SCOPED_TRACE(stopAfter);
    DayQuoteRun run(Generation::Second);  // no fast cache: the store alone answers
    convert(run, kDates[0],
            {downloaded(kA, kDates[0], 10), downloaded(kB, kDates[0], 20),
             downloaded(kShanghaiCompositeId, kDates[0], 3000)});
    VKN::Event::EventSource events;
    Recorder recorder(events, stopAfter);
    const auto outcome = run.writeStocks(*quotes_->get_QuoteWriter(), events, false);
    EXPECT_EQ(outcome.total, 3);
    EXPECT_EQ(outcome.stopped, stopAfter == 1);
    EXPECT_EQ(outcome.indexWritten, stopAfter == 0);
    // Progress reports before each stock, starting at (0, 3). Stopping on the first report leaves
    // one stock written and skips the composite index, which is written last.
    EXPECT_EQ(outcome.written, stopAfter == 1 ? 1 : 3);
    using Steps = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(recorder.steps, (stopAfter == 1 ? Steps{{0, 3}} : Steps{{0, 3}, {1, 3}, {2, 3}}));
    quotes_->clear_Quotes();
    // After the cache is cleared, the store alone shows whether the composite index record reached
    // it.
    EXPECT_EQ(quotes_->get_Quote(kShanghaiCompositeId, kDates[0], 0, 1) != nullptr, stopAfter == 0);
  }
}

}  // namespace
}  // namespace qxtest
