// The indicator engine over the real caches and store: request checks,
// targets, the day form in both orders, progress and stop, periodic
// flushing, the range form and the schedule.
#include <gtest/gtest.h>

#include "tests/quote/vantix/index/engine_test_support.h"
#include "quote/vantix/io/SectorTreeSet.h"

namespace {

using namespace VKN::Vantix::IO;
using qxtest::Bytes;
using qxtest::expectRaised;
using qxtest::RecordingEvents;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::CNullPointerException;
using VKN::Vantix::Index::DefaultIndexFactory;
using VKN::Vantix::Util::InterfaceHandle;

// The source name every engine exception here reports through file().
constexpr const char* kSource = "index\\DefaultIndexFactory";
constexpr const char* kQuoteState = "VKN.INDEX.PACK.QUOTESTATE";
constexpr const char* kCommon = "VKN.INDEX.PACK.COMMON";
constexpr const char* kMagic = "VKN.INDEX.PACK.MAGIC";

// 20240106 and 20240107, used below as invalid dates, fall between these trade dates.
const std::vector<std::int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108, 20240109};
constexpr std::int32_t kA = 0x1010001;         // listed on the first date
constexpr std::int32_t kB = 0x1010002;         // listed on the third date
constexpr std::int32_t kUnlisted = 0x1010003;  // listing date 0
constexpr std::int32_t kFund = 0x1030004;      // a kind the quote packs do not compute

// Day records of a stock from kDates[from] on: a first record, then normal
// days linked to the one before.
std::vector<DayQuote> history(std::int32_t id, std::size_t from) {
  std::vector<DayQuote> records;
  for (std::size_t i = from; i < kDates.size(); ++i) {
    DayQuote q;
    q.id = id;
    q.date = kDates[i];
    q.close = 10.0f + static_cast<float>(i % 3) * 0.3f - static_cast<float>(id & 1) * 0.1f;
    q.open = q.close;
    q.high = q.close + 0.2f;
    q.low = q.close - 0.2f;
    q.volume = 40.0f + 10.0f * static_cast<float>(i);
    q.TQ = 1000.0f;
    q.state = i == from ? kDayFirstRecord : kDayNormal;
    q.prevDate = i == from ? 0 : kDates[i - 1];
    q.prevClose = i == from ? 0.0f : records.back().close;
    q.tradingDays = static_cast<std::uint16_t>(i - from);
    records.push_back(q);
  }
  return records;
}

class IndexFactoryTest : public qxtest::EngineTest {
 protected:
  IndexFactoryTest() {
    storeStocks({{kA, kDates[0], "a", "1A0001", "A", 1},
                 {kB, kDates[2], "b", "1A0002", "B", 1},
                 {kUnlisted, 0, "c", "1A0003", "C", 1},
                 {kFund, kDates[0], "d", "1A0004", "D", 1}});
    storeDates(kDates);
    // kA and kFund have records on all six dates, kB from its listing date kDates[2], and
    // kUnlisted none.
    for (std::int32_t id : {kA, kFund}) storeQuotes(history(id, 0));
    storeQuotes(history(kB, 2));
    open();
    // Not attached here; tests that check callbacks call set_EventHandler first.
    events_ = new RecordingEvents;
  }

  // method is the report method, and flush the periodic write-back interval.
  std::int32_t calculate(std::vector<std::int32_t> stocks, std::vector<std::int32_t> dates,
                         std::vector<std::string> packs, std::int32_t method = 0, std::uint32_t flush = 0) {
    return engine_->calculate(stocks.data(), static_cast<std::uint32_t>(stocks.size()), dates.data(),
                              static_cast<std::uint32_t>(dates.size()), packs, method, flush, 1);
  }
  std::int32_t batch(std::vector<std::int32_t> stocks, std::vector<std::int32_t> dates,
                     std::vector<std::string> packs) {
    return engine_->calculateBatch(stocks.data(), static_cast<std::uint32_t>(stocks.size()), dates.data(),
                                   static_cast<std::uint32_t>(dates.size()), packs, 0, 0, 1);
  }
  // Which of the dates have a value of the pack for the stock.
  std::vector<std::int32_t> datesWithValues(std::int32_t stock, const std::string& pack) {
    std::vector<std::int32_t> found;
    for (std::int32_t date : kDates)
      if (!value(stock, date, pack).empty()) found.push_back(date);
    return found;
  }
  std::vector<Bytes> valuesOf(std::int32_t stock, const std::string& pack) {
    std::vector<Bytes> values;
    for (std::int32_t date : kDates) values.push_back(value(stock, date, pack));
    return values;
  }

  InterfaceHandle<RecordingEvents> events_;
};

TEST_F(IndexFactoryTest, RequestChecksRaiseTheFirstFailingCheck) {
  std::vector<std::int32_t> stocks = {kA};
  std::vector<std::int32_t> dates = {kDates[0], kDates[1]};
  const std::vector<std::string> packs = {kCommon};
  InterfaceHandle<DefaultIndexFactory> bare = new DefaultIndexFactory;
  auto run = [&](DefaultIndexFactory& engine, const std::int32_t* s, std::uint32_t sn, std::vector<std::int32_t> d,
                 const std::vector<std::string>& p, std::int32_t method) {
    // The inner lambda copies d and p, so it outlives run's arguments; an empty d becomes a null
    // dates pointer.
    return [&engine, s, sn, d, p, method] {
      engine.calculate(s, sn, d.empty() ? nullptr : d.data(), static_cast<std::uint32_t>(d.size()), p, method, 0, 1);
    };
  };
  const std::int32_t* s = stocks.data();
  // This call breaks every check at once and must report the null stocks. Each later call passes
  // the checks before the one it tests, so the order is: stocks, dates, their lengths, packs,
  // report method, index cache, date validity and order, stocks, pack names.
  expectRaised<CArgumentNullException>(run(*engine_, nullptr, 0, {}, {}, 5), "stocks参数不能为空", kSource);
  expectRaised<CArgumentNullException>(run(*engine_, s, 1, {}, packs, 0), "dates参数不能为空", kSource);
  expectRaised<CArgumentException>(run(*engine_, s, 0, dates, packs, 0), "stocks_len不能为0", kSource);
  expectRaised<CArgumentException>([&] { engine_->calculate(s, 1, dates.data(), 0, packs, 0, 0, 1); },
                                   "dates_len不能为0", kSource);
  expectRaised<CArgumentException>(run(*engine_, s, 1, dates, {}, 7), "indecis不能为空数组", kSource);
  expectRaised<CArgumentException>(run(*engine_, s, 1, dates, packs, 2), "report_method只能为0或者1", kSource);
  expectRaised<CNullPointerException>(run(*bare, s, 1, dates, packs, 0), "IndexCache属性还没有被有效赋值", kSource);
  // A date that is not a trade date is reported as invalid, first or later in the list; repeated
  // or descending valid dates give the order message.
  expectRaised<CArgumentException>(run(*engine_, s, 1, {20240106, kDates[1]}, packs, 0), "dates中包含无效日期20240106",
                                   kSource);
  expectRaised<CArgumentException>(run(*engine_, s, 1, {kDates[1], kDates[1]}, packs, 0),
                                   "dates中的日期必须按照从小达到的顺序排列，且不能有重复", kSource);
  expectRaised<CArgumentException>(run(*engine_, s, 1, {kDates[1], kDates[0]}, packs, 0),
                                   "dates中的日期必须按照从小达到的顺序排列，且不能有重复", kSource);
  expectRaised<CArgumentException>(run(*engine_, s, 1, {kDates[0], 20240107}, packs, 0), "dates中包含无效日期20240107",
                                   kSource);
  const std::int32_t unknown[] = {kA, 0x1010009};
  // 0x1010009 is 16842761, the id as printed.
  expectRaised<CArgumentException>(run(*engine_, unknown, 2, dates, packs, 0), "stocks中包含无效股票id 16842761",
                                   kSource);
  expectRaised<CArgumentException>(run(*engine_, s, 1, dates, {kCommon, "no.such.pack"}, 0),
                                   "indecis中包含无效的指标名称:" + std::string(88, ' ') + "no.such.pack", kSource);
  // The range form does not check the report method.
  EXPECT_EQ(0, engine_->calculateBatch(s, 1, dates.data(), 2, packs, 2, 0, 1));
  // calculateBatch accepts method 2 and returns 0, leaving its values pending.
  EXPECT_GT(pendingCount(), 0u);
}

TEST_F(IndexFactoryTest, PrefetchIsClampedToOneThroughThreeHundred) {
  // Below 1 gives 1 and above 300 gives 300; -1 ends at 300 like 500, not at 1.
  const std::pair<std::int32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {20, 20}, {300, 300}, {500, 300}, {-1, 300}};
  for (const auto& [given, used] : cases) EXPECT_EQ(used, DefaultIndexFactory::clampPrefetch(given)) << given;
}

TEST_F(IndexFactoryTest, DayFormComputesListedStocksOfComputedKinds) {
  for (std::int32_t method : {0, 1}) {
    cache_->clear();
    // Both methods store kCommon for kA on all six dates and for kB from its listing date; the
    // unlisted stock and the fund get no quote-state values.
    ASSERT_EQ(0, calculate({kA, kB, kUnlisted, kFund}, kDates, {kQuoteState, kCommon}, method));
    EXPECT_EQ(kDates, datesWithValues(kA, kCommon)) << method;
    EXPECT_EQ(std::vector<std::int32_t>(kDates.begin() + 2, kDates.end()), datesWithValues(kB, kCommon)) << method;
    EXPECT_TRUE(datesWithValues(kUnlisted, kQuoteState).empty()) << method;
    EXPECT_TRUE(datesWithValues(kFund, kQuoteState).empty()) << method;
  }
  // The quote-state value copies the day's state fields.
  const Bytes expected = {2, kDayNormal, 0xE6, 0xD6, 0x34, 0x01, 0, 0, 1, 0};  // previous date 20240102
  EXPECT_EQ(expected, value(kA, kDates[1], kQuoteState));
}

TEST_F(IndexFactoryTest, ReportMethodsOrderProgressByDatesOrByTargets) {
  engine_->set_EventHandler(events_);
  calculate({kA, kB}, {kDates[2], kDates[3]}, {kQuoteState}, 0);
  // Method 0 reports once per date: two dates give 0/2 and 1/2 for two stocks.
  EXPECT_EQ((std::vector<std::string>{"start", "progress 0/2", "progress 1/2", "end"}), events_->calls);

  events_->calls.clear();
  // Method 1 reports once per target, the fund included, so three targets give three calls.
  calculate({kA, kB, kFund}, {kDates[2], kDates[3]}, {kQuoteState}, 1);
  EXPECT_EQ((std::vector<std::string>{"start", "progress 0/3", "progress 1/3", "progress 2/3", "end"}), events_->calls);
}

TEST_F(IndexFactoryTest, StopFromStartReturnsMinusOneAndWritesNothing) {
  engine_->set_EventHandler(events_);
  events_->startFlag = 7;
  // A nonzero start flag ends both forms with -1 before any value is computed; onStopped follows,
  // and onEnd does not.
  EXPECT_EQ(-1, calculate({kA}, kDates, {kCommon}));
  EXPECT_EQ(-1, batch({kA}, kDates, {kCommon}));
  EXPECT_EQ((std::vector<std::string>{"start", "stopped", "start", "stopped"}), events_->calls);
  EXPECT_EQ(0u, pendingCount());
}

TEST_F(IndexFactoryTest, ProgressFlagOneStopsAtOnce) {
  engine_->set_EventHandler(events_);
  events_->progressFlags[1] = 1;
  // Flag 1 on the second progress call stops at once: only kDates[0] gets a value, the return is
  // still 0, and onStopped replaces onEnd.
  EXPECT_EQ(0, calculate({kA}, kDates, {kCommon}, 0, 1));
  EXPECT_EQ((std::vector<std::string>{"start", "progress 0/6", "progress 1/6", "stopped"}), events_->calls);
  EXPECT_EQ(std::vector<std::int32_t>{kDates[0]}, datesWithValues(kA, kCommon));
}

TEST_F(IndexFactoryTest, OtherProgressFlagsRunToTheEndWithoutProgressFlushesOrEnd) {
  engine_->set_EventHandler(events_);
  events_->progressFlags[0] = 2;
  // Flag 2 on the first progress call lets all six dates finish. It brings no further progress
  // calls, no onEnd and, despite the interval of 1, no write-back.
  EXPECT_EQ(0, calculate({kA}, kDates, {kCommon}, 0, 1));
  EXPECT_EQ((std::vector<std::string>{"start", "progress 0/6"}), events_->calls);
  EXPECT_EQ(kDates, datesWithValues(kA, kCommon));
  EXPECT_EQ(kDates.size(), pendingCount()) << "no periodic flush after the flag";
}

TEST_F(IndexFactoryTest, StopRequestEndsAfterTheCurrentTargetOrDate) {
  engine_->set_EventHandler(events_);
  events_->stopAtQuestion = 0;
  // With dates outer the question comes after each target, so answering true on the first keeps
  // only kA's kDates[2].
  calculate({kA, kB}, {kDates[2], kDates[3]}, {kQuoteState}, 0);
  EXPECT_EQ((std::vector<std::string>{"start", "progress 0/2", "stopped"}), events_->calls);
  EXPECT_EQ(std::vector<std::int32_t>{kDates[2]}, datesWithValues(kA, kQuoteState));
  EXPECT_TRUE(datesWithValues(kB, kQuoteState).empty());

  cache_->clear();
  events_ = new RecordingEvents;
  events_->stopAtQuestion = 1;  // after the second date of the first target (targets outer)
  engine_->set_EventHandler(events_);
  // With targets outer it comes after each date, so true on the second question stops after kA's
  // first two dates.
  calculate({kA, kB}, kDates, {kQuoteState}, 1);
  EXPECT_EQ((std::vector<std::string>{"start", "progress 0/2", "stopped"}), events_->calls);
  EXPECT_EQ(std::vector<std::int32_t>(kDates.begin(), kDates.begin() + 2), datesWithValues(kA, kQuoteState));
}

TEST_F(IndexFactoryTest, PeriodicFlushWritesBackEveryNDatesOrTargets) {
  // With dates outer, interval 2 writes back after the second date and leaves the third pending.
  calculate({kA}, {kDates[0], kDates[1], kDates[2]}, {kCommon}, 0, 2);
  EXPECT_EQ(1u, pendingCount()) << "the first two dates were written back";
  cache_->clear();  // drops the third, still pending
  EXPECT_EQ(std::vector<std::int32_t>(kDates.begin(), kDates.begin() + 2), datesWithValues(kA, kCommon));

  // With targets outer the interval counts targets: kA and kB are written back after the second.
  calculate({kA, kB, kFund}, {kDates[3]}, {kQuoteState}, 1, 2);
  EXPECT_EQ(0u, pendingCount()) << "flushed after the second target; the third stores nothing";
}

TEST_F(IndexFactoryTest, SectorIdIsATargetWithoutQuoteValues) {
  QuoteCacheHandle quotes = cache_->get_QuoteCache();
  // The tree uses the same sharing name and sector database the fixture built, and the new sector
  // holds only kA.
  quotes->add_SectorTree("tree", kDefaultSharingName, "sectors.bin::vantix::DB_HASH");
  SectorNode* sector = quotes->add_Sector(quotes->get_SectorTree("tree"));
  sector->stocks = {kA};
  const auto id = static_cast<std::int32_t>(sector->key);
  // The sector key is accepted as a target and the run returns 0, while kMagic still stores for
  // kA.
  EXPECT_EQ(0, calculate({id, kA}, {kDates[0]}, {kQuoteState, kCommon, kMagic}));
  EXPECT_TRUE(value(id, kDates[0], kCommon).empty());
  EXPECT_FALSE(value(kA, kDates[0], kMagic).empty());
}

TEST_F(IndexFactoryTest, RangeFormMatchesTheDayForm) {
  calculate({kA, kB, kFund}, kDates, {kCommon, kMagic});
  const std::vector<Bytes> commonA = valuesOf(kA, kCommon), magicA = valuesOf(kA, kMagic),
                           magicB = valuesOf(kB, kMagic);
  cache_->clear();
  engine_->set_EventHandler(events_);
  testing::internal::CaptureStdout();
  // 131072 is 2 x 65536; the low half counts 0 and 1, and the total slot carries the stock id.
  EXPECT_EQ(0, batch({kA, kB, kFund}, kDates, {kCommon, kMagic}));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(commonA, valuesOf(kA, kCommon));
  EXPECT_EQ(magicA, valuesOf(kA, kMagic));
  EXPECT_EQ(magicB, valuesOf(kB, kMagic));
  // Two sources (the fund lists none): source count in the high half.
  EXPECT_EQ((std::vector<std::string>{"start", "progress 131072/" + std::to_string(kA),
                                      "progress 131073/" + std::to_string(kB), "end"}),
            events_->calls);
  // The range form also prints: a start line with the packs comma-terminated, a percentage ended
  // by a carriage return, and a done line.
  EXPECT_NE(std::string::npos, printed.find("calc started\nVKN.INDEX.PACK.COMMON,VKN.INDEX.PACK.MAGIC,\n"));
  EXPECT_NE(std::string::npos, printed.find("calc 50.00% \r"));
  EXPECT_NE(std::string::npos, printed.find("calc done\n"));
}

TEST_F(IndexFactoryTest, ScheduleStartsAfterTheStoredValues) {
  // No values yet: from 19960000, that is from the first trade date.
  engine_->schedule(kCommon, kA, kDates[5], 0, false);
  // A start of 0 with no stored value makes one task over every trade date up to kDates[5].
  EXPECT_EQ(1u, engine_->get_ScheduledTaskCount());
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, engine_->runSchedule(0, 1));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(kDates, datesWithValues(kA, kCommon));

  // Complete up to the end date: nothing to do unless forced; forced with
  // no start date, the end date alone.
  engine_->clearSchedule();
  engine_->schedule(kCommon, kA, kDates[5], 0, false);
  // Values up to kDates[5] all exist, so an unforced request adds no task.
  EXPECT_EQ(0u, engine_->get_ScheduledTaskCount());
  // Writes the earlier values back, so the pending keys below hold only the forced run's output.
  engine_->flushCaches();
  engine_->schedule(kCommon, kA, kDates[5], 0, true);
  ASSERT_EQ(1u, engine_->get_ScheduledTaskCount());
  testing::internal::CaptureStdout();
  engine_->runSchedule(0, 1);
  testing::internal::GetCapturedStdout();
  std::uint32_t count = 0;
  const IndexKey* keys = cache_->get_PendingKeys(&count);
  ASSERT_EQ(1u, count);
  // Forced with start 0, only the end date kDates[5] is recomputed.
  EXPECT_EQ(static_cast<std::uint32_t>(kDates[5]), keys[0].date);
}

TEST_F(IndexFactoryTest, SchedulingAPairTwiceWidensOneTask) {
  engine_->set_EventHandler(events_);
  engine_->schedule(kCommon, kA, kDates[5], kDates[3], false);
  engine_->schedule(kCommon, kA, kDates[2], kDates[0], false);
  engine_->schedule(kMagic, kA, kDates[5], 0, false);
  // The two kCommon requests for kA merge into one task over kDates[0] to kDates[5]; kMagic is a
  // second task.
  EXPECT_EQ(2u, engine_->get_ScheduledTaskCount());
  testing::internal::CaptureStdout();
  engine_->runSchedule(0, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(kDates, datesWithValues(kA, kCommon));
  EXPECT_EQ(kDates, datesWithValues(kA, kMagic));
  // One progress call for kA, with 65536 for one source, although two packs ran.
  EXPECT_EQ((std::vector<std::string>{"start", "progress 65536/" + std::to_string(kA), "end"}), events_->calls);

  const std::vector<Bytes> scheduled = valuesOf(kA, kMagic);
  cache_->clear();
  calculate({kA}, kDates, {kCommon, kMagic});
  // The scheduled kMagic values equal the day form's.
  EXPECT_EQ(scheduled, valuesOf(kA, kMagic));
}

TEST_F(IndexFactoryTest, ScheduledFailureIsReportedAndTheRunGoesOn) {
  engine_->schedule(kCommon, kA, kDates[5], kDates[3], false);  // no value of the day before
  engine_->schedule(kCommon, kB, kDates[5], 0, false);
  testing::internal::CaptureStdout();
  // A failing task does not fail the run: it returns 0, prints the missing kCommon value of
  // kDates[2] and the end of that stock's packs, and kB still stores from kDates[2].
  EXPECT_EQ(0, engine_->runSchedule(0, 1));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("需要用到 VKN.INDEX.PACK.COMMON[20240104]"));
  EXPECT_NE(std::string::npos, printed.find("结束计算这个股票的指标:VKN.INDEX.PACK.COMMON\n\r"));
  EXPECT_EQ(std::vector<std::int32_t>(kDates.begin() + 2, kDates.end()), datesWithValues(kB, kCommon));
}

TEST_F(IndexFactoryTest, ScheduleRefusesUnknownPacksAndTargets) {
  // An unknown pack raises the null-argument exception, an unknown target the argument one, and
  // running with no index cache the null-pointer one.
  expectRaised<CArgumentNullException>([&] { engine_->schedule("no.such.pack", kA, kDates[5], 0, false); },
                                       "no.such.pack指标不存在", kSource);
  expectRaised<CArgumentException>([&] { engine_->schedule(kCommon, 0x1010009, kDates[5], 0, false); },
                                   "股票id(16842761)对应的股票或者板块不存在", kSource);
  InterfaceHandle<DefaultIndexFactory> bare = new DefaultIndexFactory;
  expectRaised<CNullPointerException>([&] { bare->runSchedule(0, 1); }, "IndexCache属性还没有被有效赋值", kSource);
}

}  // namespace
