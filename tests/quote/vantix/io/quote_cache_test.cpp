// The quote cache: capacity and use order, the record operations, the
// result array across long walks, the fast cache, load, and argument checks.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/quote/vantix/io/cache_test_support.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/QuoteTables.h"
#include "quote/vantix/io/StockList.h"

namespace {

using namespace VKN::Vantix::IO;
using qxtest::dayQuote;
using qxtest::expectRaised;
using VKN::Util::CArgumentNullException;
using VKN::Util::CNullPointerException;
using VKN::Vantix::Util::InterfaceHandle;
using Bytes = std::vector<std::uint8_t>;

const std::vector<std::int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108,
                                          20240109, 20240110, 20240111, 20240112, 20240115};

std::vector<std::int32_t> datesOf(DayQuote* const* quotes, std::uint32_t count) {
  std::vector<std::int32_t> dates;
  for (std::uint32_t i = 0; i < count; ++i) dates.push_back(+quotes[i]->date);
  return dates;
}

std::vector<std::int32_t> stockIds(IQuoteCache& cache) {
  std::uint32_t count = 0;
  const StockEntry* stocks = cache.get_Stocks(&count);
  std::vector<std::int32_t> ids;
  for (std::uint32_t i = 0; i < count; ++i) ids.push_back(stocks[i].id);
  return ids;
}

// Stock 7 listed on the second trade date and traded every day; stock 8
// listed on the first and suspended on the fifth.
class LoadedCacheTest : public qxtest::QuoteCacheTest {
 protected:
  LoadedCacheTest() {
    storeStocks({{7, 20240103, "seven", "000007", "S", 1}, {8, 20240102, "eight", "000008", "E", 1}});
    storeDates(kDates);
    std::vector<DayQuote> records;
    for (std::size_t i = 0; i < kDates.size(); ++i) {
      if (i >= 1) records.push_back(dayQuote(7, kDates[i], 10.0f + i, i >= 2 ? kDates[i - 1] : 0));
      DayQuote q = dayQuote(8, kDates[i], 20.0f + i, i >= 1 ? kDates[i - 1] : 0);
      if (i == 4) q.state = kDaySuspended;
      records.push_back(q);
    }
    storeQuotes(records);
    cache_ = openCache();
  }

  InterfaceHandle<IQuoteCache> cache_;
};

TEST_F(LoadedCacheTest, CapacityIsClamped) {
  EXPECT_EQ(50000u, cache_->get_Capacity());
  const struct { std::uint32_t asked, kept; } cases[] = {{0, 1}, {4294967295u, 65075262}, {65075263, 65075262}, {3, 3}};
  for (const auto& c : cases) {
    const std::uint32_t before = cache_->get_Capacity();
    EXPECT_EQ(before, cache_->set_Capacity(c.asked)) << c.asked;
    EXPECT_EQ(c.kept, cache_->get_Capacity()) << c.asked;
  }
}

TEST_F(LoadedCacheTest, LeastRecentlyUsedRecordLeavesFirst) {
  cache_->clear_Quotes();
  cache_->set_Capacity(3);
  const DayQuote a = dayQuote(1, 20240102, 1), b = dayQuote(2, 20240102, 2), c = dayQuote(3, 20240102, 3),
                 d = dayQuote(4, 20240102, 4);
  for (const DayQuote& q : {a, b, c}) cache_->put_Quote(&q);
  ASSERT_NE(nullptr, cache_->get_Quote(1, 20240102, 1, 0));  // handing out A makes it recent
  DayQuote* cachedC = cache_->get_Quote(3, 20240102, 1, 0);
  cache_->put_Quote(&d);
  EXPECT_EQ(nullptr, cache_->get_Quote(2, 20240102, 1, 0));
  for (std::int32_t id : {1, 3, 4}) EXPECT_NE(nullptr, cache_->get_Quote(id, 20240102, 1, 0)) << id;

  // Taking in a record that is cached replaces it in place; the same capacity evicts nothing.
  DayQuote newerC = c;
  newerC.close = 33;
  EXPECT_EQ(cachedC, cache_->put_Quote(&newerC));
  EXPECT_EQ(33.0f, +cachedC->close);
  EXPECT_EQ(3u, cache_->set_Capacity(3));
  EXPECT_NE(nullptr, cache_->get_Quote(1, 20240102, 1, 0));
  cache_->set_Capacity(1);
  EXPECT_EQ(nullptr, cache_->get_Quote(3, 20240102, 1, 0));
  EXPECT_NE(nullptr, cache_->get_Quote(1, 20240102, 1, 0));
}

TEST_F(LoadedCacheTest, GetQuote) {
  cache_->clear_Quotes();
  std::uint32_t requests = 0, misses = 0;
  double hit = -1;
  cache_->get_Statistics(&requests, &misses, &hit);
  const std::uint32_t requestsBefore = requests, missesBefore = misses;

  EXPECT_EQ(nullptr, cache_->get_Quote(7, 20240106, 0, 5));  // a Saturday
  cache_->get_Statistics(&requests, &misses, &hit);
  EXPECT_EQ(requestsBefore + 1, requests);
  EXPECT_EQ(missesBefore + 1, misses);

  // The listing date's record is a first record whatever was stored; a
  // prefetch brings the following days along.
  const DayQuote* listed = cache_->get_Quote(7, 20240103, 0, 3);
  ASSERT_NE(nullptr, listed);
  EXPECT_EQ(kDayFirstRecord, +listed->state);
  EXPECT_EQ(11.0f, +listed->close);
  cache_->get_Statistics(&requests, &misses, &hit);
  EXPECT_NE(nullptr, cache_->get_Quote(7, 20240105, 0, 0));  // came with the prefetch
  EXPECT_EQ(nullptr, cache_->get_Quote(7, 20240108, 0, 0));  // beyond it; prefetch 0 never reads
  std::uint32_t missesAfter = 0;
  cache_->get_Statistics(nullptr, &missesAfter, nullptr);
  EXPECT_EQ(misses, missesAfter);

  InterfaceHandle<DefaultQuoteCache> fresh = new DefaultQuoteCache;
  fresh->get_Statistics(&requests, &misses, &hit);
  EXPECT_EQ(0u, requests);
  EXPECT_EQ(0u, misses);
  EXPECT_EQ(0.0, hit);
  expectRaised<NullReaderException>([&] { fresh->get_Quote(7, 20240103, 0, 1); }, "");
}

TEST_F(LoadedCacheTest, ArraysOfOneStockAndOfOneDate) {
  std::uint32_t count = 99;
  DayQuote* const* history = cache_->get_QuotesOfStock(7, &count, 20240104, 20240110);
  EXPECT_EQ((std::vector<std::int32_t>{20240104, 20240105, 20240108, 20240109, 20240110}), datesOf(history, count));
  // From the listing date on only.
  history = cache_->get_QuotesOfStock(7, &count, 0, 99999999);
  EXPECT_EQ(9u, count);
  EXPECT_EQ(20240103, +history[0]->date);
  EXPECT_EQ(nullptr, cache_->get_QuotesOfStock(99, &count, 0, 99999999));

  const std::int32_t dates[] = {20240110, 20240106, 20240102};
  DayQuote* const* picked = cache_->get_QuotesOfStockOnDates(8, &count, dates, 3);
  EXPECT_EQ((std::vector<std::int32_t>{20240110, 20240102}), datesOf(picked, count));
  EXPECT_NE(nullptr, cache_->get_QuotesOfStockOnDates(8, nullptr, dates, 3));

  cache_->clear_Quotes();
  DayQuote* const* day = cache_->get_QuotesOfDate(20240102, &count);
  ASSERT_EQ(1u, count);  // stock 7 is not listed yet; the built-in indexes have no records
  EXPECT_EQ(8, +day[0]->id);
  EXPECT_EQ(kShanghaiCompositeId, stockIds(*cache_)[2]);
  day = cache_->get_QuotesOfDate(20240103, &count);
  ASSERT_EQ(2u, count);
  EXPECT_EQ(7, +day[0]->id);
  EXPECT_EQ(8, +day[1]->id);
  EXPECT_EQ(nullptr, cache_->get_QuotesOfDate(20240106, &count));
  EXPECT_EQ(0u, count);
}

TEST_F(LoadedCacheTest, WalkLongerThanTheCapacityHandsOutReadableRecords) {
  cache_->clear_Quotes();
  cache_->set_Capacity(2);
  std::uint32_t count = 0;
  DayQuote* const* walk = cache_->walk_Quotes(8, 20240102, &count, 100, 1);
  // Every trade day but the suspended one, each record intact.
  ASSERT_EQ(9u, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t day = i < 4 ? i : i + 1;
    EXPECT_EQ(kDates[day], +walk[i]->date) << i;
    EXPECT_EQ(20.0f + day, +walk[i]->close) << i;
    EXPECT_EQ(8, +walk[i]->id) << i;
  }

  walk = cache_->walk_Quotes(7, 20240111, &count, 3, 0);
  EXPECT_EQ((std::vector<std::int32_t>{20240111, 20240110, 20240109}), datesOf(walk, count));
  // A stock listed after the start date starts at its listing date.
  walk = cache_->walk_Quotes(7, 20240102, &count, 2, 1);
  EXPECT_EQ((std::vector<std::int32_t>{20240103, 20240104}), datesOf(walk, count));
  EXPECT_EQ(kDayFirstRecord, +walk[0]->state);
  EXPECT_EQ(nullptr, cache_->walk_Quotes(99, 20240102, &count, 2, 1));
}

TEST_F(LoadedCacheTest, FastCacheSlots) {
  std::vector<DayQuote> day = {dayQuote(7, 20240108, 1), dayQuote(8, 20240108, 2)};
  DayQuote foreign = dayQuote(8, 20240109, 3);
  const DayQuote mixed[] = {day[0], foreign};
  EXPECT_EQ(-1, cache_->write_FastCache(20240108, mixed, 2));
  EXPECT_EQ(-1, cache_->write_FastCache(20240108, nullptr, 2));
  EXPECT_EQ(-1, cache_->write_FastCache(20240108, day.data(), 0));
  std::vector<DateSlot> slots;
  reader_->readDateSlots(slots, kDateSlotsKey);
  EXPECT_TRUE(slots.empty());  // nothing written

  EXPECT_EQ(0, cache_->write_FastCache(20240108, day.data(), 2));
  EXPECT_EQ(0, cache_->write_FastCache(20240108, day.data(), 2));  // a day keeps its slot
  for (std::int32_t n = 1; n < 100; ++n) {
    const DayQuote q = dayQuote(8, 20250000 + n, 1);
    EXPECT_EQ(n, cache_->write_FastCache(q.date, &q, 1));
  }
  const DayQuote late = dayQuote(8, 20260101, 1);
  EXPECT_EQ(0, cache_->write_FastCache(late.date, &late, 1));  // the 101st day takes the oldest slot
  const DayQuote later = dayQuote(8, 20260102, 1);
  EXPECT_EQ(1, cache_->write_FastCache(later.date, &later, 1));

  // The slot list survives a new cache; the slot's records come back taken in.
  InterfaceHandle<IQuoteCache> reopened = openCache();
  std::uint32_t count = 0;
  DayQuote* const* read = reopened->read_FastCache(20260101, &count, 0);
  ASSERT_EQ(1u, count);
  EXPECT_EQ(20260101, +read[0]->date);
  EXPECT_EQ(read[0], reopened->get_Quote(8, 20260101, 1, 0));
  EXPECT_EQ(nullptr, reopened->read_FastCache(20240108, &count, 0));  // its slot went to another day
  EXPECT_EQ(0u, count);
  EXPECT_EQ(-1, reopened->write_FastCache(20250002, &later, 1));

  reopened.reset();
  cache_.reset();
  closeStore();
  const qxtest::CommandResult dump =
      qxtest::runCommand("db5.3_dump -h " + envPath() + " -p -s vantixfastcache " + envPath() + "/vantix.bin");
  ASSERT_EQ(0, dump.exitCode) << dump.output;
  EXPECT_NE(std::string::npos, dump.output.find(kDateSlotsKey)) << dump.output;
  EXPECT_NE(std::string::npos, dump.output.find(std::string(kFastCachePrefix) + "00000000")) << dump.output;
}

// Every day downloaded again over a full slot list (the update run again
// after a crash) takes the slot of the oldest day: with 150 days the last
// 100 end in the same order as after one download, under other slot numbers,
// and each slot holds the records of its own day.
TEST_F(LoadedCacheTest, DaysWrittenAgainOverAFullSlotListKeepTheirOwnRecords) {
  const auto dayOf = [](std::uint32_t n) {
    return dayQuote(8, static_cast<std::int32_t>(20250000 + n), static_cast<float>(n));
  };
  std::vector<std::uint32_t> firstSlots;
  for (int download = 0; download < 2; ++download) {
    InterfaceHandle<IQuoteCache> writer = openCache();
    for (std::uint32_t n = 1; n <= 150; ++n) {
      const DayQuote q = dayOf(n);
      ASSERT_LE(0, writer->write_FastCache(q.date, &q, 1));
    }
    std::vector<DateSlot> slots;
    reader_->readDateSlots(slots, kDateSlotsKey);
    ASSERT_EQ(100u, slots.size());
    firstSlots.push_back(slots.front().slot);
    InterfaceHandle<IQuoteCache> browser = openCache();
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(20250051 + i, slots[i].date);
      std::uint32_t count = 0;
      DayQuote* const* read = browser->read_FastCache(static_cast<std::int32_t>(slots[i].date), &count, 0);
      ASSERT_EQ(1u, count) << slots[i].date;
      EXPECT_EQ(static_cast<std::int32_t>(slots[i].date), +read[0]->date);
      EXPECT_EQ(static_cast<float>(51 + i), +read[0]->close) << slots[i].date;
    }
  }
  EXPECT_EQ((std::vector<std::uint32_t>{50, 0}), firstSlots);
}

// The quote store's reader, counting the fast-cache reads.
class FastCacheReadCounter : public MultiTableQuoteReader {
 public:
  std::int32_t readFastCache(std::uint32_t slot, std::vector<DayQuote>& out, const std::string& prefix) override {
    ++reads;
    return MultiTableQuoteReader::readFastCache(slot, out, prefix);
  }
  int reads = 0;
};

// A single-record read of a date takes in the date's whole fast cache once:
// stocks the fast cache lacks (not listed yet, delisted, unknown) are read
// from their own tables, not by taking in the whole day again for each of
// them (the market browser reads every stock of a day that way).
TEST_F(LoadedCacheTest, AFastCacheDayIsTakenInOnceHoweverManyStocksItLacks) {
  const std::int32_t date = kDates[3];
  const DayQuote eight = dayQuote(8, date, 2);
  ASSERT_EQ(0, cache_->write_FastCache(date, &eight, 1));
  InterfaceHandle<FastCacheReadCounter> counter = new FastCacheReadCounter;
  counter->setDBMap(map_);
  InterfaceHandle<DefaultQuoteCache> cache = new DefaultQuoteCache;
  cache->set_QuoteReader(counter.get());
  cache->set_QuoteWriter(writer_.get());
  cache->load();

  for (const std::int32_t stock : {8, 7, 9, 10, 11, 7, 8}) cache->get_Quote(stock, date, 1, 1);
  EXPECT_EQ(1, counter->reads);
  ASSERT_NE(nullptr, cache->get_Quote(7, date, 1, 1)) << "stock 7 came from its own table";
  const float close = cache->get_Quote(8, date, 1, 1)->close;
  EXPECT_EQ(2.0f, close) << "stock 8 from the fast cache";

  // Once records left the cache, or the day's fast cache was written, it is taken in again.
  cache->clear_Quotes();
  cache->get_Quote(9, date, 1, 1);
  EXPECT_EQ(2, counter->reads);
  ASSERT_EQ(0, cache->write_FastCache(date, &eight, 1));
  cache->get_Quote(9, date, 1, 1);
  EXPECT_EQ(3, counter->reads);
  cache->set_Capacity(1);
  cache->get_Quote(10, date, 0, 1);  // makes room for its own record: stock 8's leaves
  cache->get_Quote(9, date, 0, 1);
  EXPECT_EQ(4, counter->reads);
}

// Records that leave the cache make only their own dates' fast caches come
// in again: a day none of whose records left is not read whole again for a
// stock it lacks.
TEST_F(LoadedCacheTest, AnEvictionForgetsOnlyTheFastCachesOfTheDatesThatLeft) {
  const std::int32_t first = kDates[3], second = kDates[4];
  for (const std::int32_t date : {first, second}) {
    const DayQuote eight = dayQuote(8, date, 2);
    ASSERT_LE(0, cache_->write_FastCache(date, &eight, 1));
  }
  InterfaceHandle<FastCacheReadCounter> counter = new FastCacheReadCounter;
  counter->setDBMap(map_);
  InterfaceHandle<DefaultQuoteCache> cache = new DefaultQuoteCache;
  cache->set_QuoteReader(counter.get());
  cache->set_QuoteWriter(writer_.get());
  cache->load();
  cache->clear_Quotes();

  ASSERT_NE(nullptr, cache->get_Quote(8, first, 0, 1));
  ASSERT_NE(nullptr, cache->get_Quote(8, second, 0, 1));
  EXPECT_EQ(2, counter->reads);
  cache->set_Capacity(1);  // the first date's record leaves
  ASSERT_EQ(nullptr, cache->get_Quote(8, first, 0, 0));
  ASSERT_NE(nullptr, cache->get_Quote(8, second, 0, 0));

  cache->get_Quote(9, second, 1, 1);
  EXPECT_EQ(2, counter->reads) << "the second date's records are all still there";
  cache->get_Quote(9, first, 1, 1);
  EXPECT_EQ(3, counter->reads);
}

TEST_F(LoadedCacheTest, ResultArraySurvivesUntilTheNextArrayCall) {
  cache_->clear_Quotes();
  cache_->set_Capacity(4);
  std::uint32_t count = 0;
  DayQuote* const* history = cache_->get_QuotesOfStock(8, &count, 0, 99999999);
  ASSERT_EQ(10u, count);
  // Single records taken in meanwhile evict history records; the array stays readable.
  for (std::int32_t id = 100; id < 110; ++id) {
    const DayQuote q = dayQuote(id, 20240102, 1);
    cache_->put_Quote(&q);
  }
  for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(kDates[i], +history[i]->date);
  EXPECT_EQ(nullptr, cache_->get_Quote(8, 20240102, 1, 0));  // it did leave the cache
}

class StockListTest : public qxtest::QuoteCacheTest {
 protected:
  void storeList(std::uint32_t tag, std::uint32_t count, const std::vector<Bytes>& entries) {
    Bytes list(8);
    VKN::VKNChunk::storeLE(list.data(), tag);
    VKN::VKNChunk::storeLE(list.data() + 4, count);
    for (const Bytes& entry : entries) list.insert(list.end(), entry.begin(), entry.end());
    writer_->writeStockList(list.data(), static_cast<std::uint32_t>(list.size()));
  }
};

Bytes entry(std::int32_t id, std::int32_t listed, const std::string& name, const std::string& code,
            const std::uint32_t* kinds = nullptr, const std::string* pinyin = nullptr) {
  VKN::VKNChunk::ByteAppender out;
  out.field(id);
  out.field(listed);
  if (kinds) out.field(*kinds);
  out.text(name);
  out.text(code);
  if (pinyin) out.text(*pinyin);
  return out.take();
}

Bytes cut(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

TEST_F(StockListTest, FormatsTagsAndMasks) {
  const std::uint32_t one = 1, two = 2, three = 3;
  const std::string py = "PY";
  const std::vector<std::int32_t> builtIns = {kShanghaiCompositeId, kSystemCompositeId};
  const struct {
    const char* what;
    std::uint32_t tag;
    std::vector<Bytes> entries;
    std::uint32_t mask;
    std::vector<std::int32_t> ids;
  } cases[] = {
      {"format 1 keeps every non-zero id once",
       0xFF000001,
       {entry(7, 1, "a", "c"), entry(0, 1, "z", "c"), entry(7, 2, "b", "c"), entry(8, 1, "e", "c")},
       1,
       {7, 8, kShanghaiCompositeId, kSystemCompositeId}},
      {"format 2 filters by kinds",
       0xFF000002,
       {entry(7, 1, "a", "c", &two, &py), entry(8, 1, "e", "c", &three, &py)},
       1,
       {8, kShanghaiCompositeId, kSystemCompositeId}},
      {"no built-ins without bits 0 and 1", 0xFF000002, {entry(7, 1, "a", "c", &two, &py)}, 4, {}},
      {"another top byte", 0xFE000002, {entry(7, 1, "a", "c", &one, &py)}, 1, builtIns},
      {"another format", 0xFF000003, {entry(7, 1, "a", "c", &one, &py)}, 1, builtIns},
      {"cut inside the second entry",
       0xFF000002,
       {entry(7, 1, "a", "c", &one, &py), cut(entry(8, 1, "e", "c", &one, &py), 14)},
       1,
       {7, kShanghaiCompositeId, kSystemCompositeId}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    storeList(c.tag, 0x7FFFFFFF, c.entries);  // the count only reserves room
    InterfaceHandle<IQuoteCache> cache = openCache();
    cache->load(c.mask);
    EXPECT_EQ(c.ids, stockIds(*cache));
    // The start-up opens the stocks' tables ahead in the order a default cache lists them.
    if (c.mask == 1) {
      EXPECT_EQ(std::vector<std::uint32_t>(c.ids.begin(), c.ids.end()), VKN::Vantix::IO::storedStockIds(*reader_));
    }
  }

  storeList(0xFF000001, 1, {entry(7, 19990101, "a", "c")});
  InterfaceHandle<IQuoteCache> cache = openCache();
  const StockEntry* seven = cache->get_Stock(7);
  ASSERT_NE(nullptr, seven);
  EXPECT_EQ(1u, seven->kinds);  // format 1: the mask asked for
  EXPECT_EQ("", seven->pinyin);
  const StockEntry* index = cache->get_Stock(kShanghaiCompositeId);
  EXPECT_EQ("1A0001", index->code);
  EXPECT_EQ("SZZS", index->pinyin);
  EXPECT_EQ(19960102, index->listingDate);
  EXPECT_EQ("\xC9\xCF\xD6\xA4\xD6\xB8\xCA\xFD", index->name);  // 上证指数 in GBK
  EXPECT_EQ("1Q0001", cache->get_Stock(kSystemCompositeId)->code);
}

TEST_F(StockListTest, TradeDatesAreComparedWithTheEntryBeforeThemInTheList) {
  storeDates({20240102, 20240104, 20240103, 20240105, 18991231, 20240101, 19000000});
  InterfaceHandle<IQuoteCache> cache = openCache();
  std::uint32_t count = 0;
  const std::int32_t* dates = cache->get_TradeDates(&count);
  EXPECT_EQ((std::vector<std::int32_t>{20240102, 20240104, 20240105, 20240101}),
            std::vector<std::int32_t>(dates, dates + count));
  EXPECT_EQ(2, cache->get_TradeDateIndex(20240105));
  EXPECT_EQ(-1, cache->get_TradeDateIndex(20240103));
  EXPECT_EQ(20240104, cache->get_TradeDateAt(1));
  EXPECT_EQ(-1, cache->get_TradeDateAt(4));
  EXPECT_EQ(-1, cache->get_TradeDateAt(-1));
}

// Without a stored stock list the composite index is a built-in entry
// "listed" in 1996, before the store's first trade date: both array forms
// find its records.
TEST_F(StockListTest, TheCompositeIndexOfAStoreWithoutAStockListHasItsRecords) {
  const std::vector<std::int32_t> dates = {20240102, 20240103, 20240104};
  storeDates(dates);
  std::vector<DayQuote> records;
  for (std::int32_t date : dates) records.push_back(qxtest::dayQuote(kShanghaiCompositeId, date, 3000.0f));
  storeQuotes(records);
  InterfaceHandle<IQuoteCache> cache = openCache();
  std::uint32_t onDates = 0;
  cache->get_QuotesOfStockOnDates(kShanghaiCompositeId, &onDates, dates.data(), 3);
  EXPECT_EQ(3u, onDates);
  std::uint32_t count = 0;
  DayQuote* const* all = cache->get_QuotesOfStock(kShanghaiCompositeId, &count, 0, 99999999);
  ASSERT_EQ(3u, count);
  EXPECT_EQ(20240102, +all[0]->date);
  EXPECT_EQ(20240104, +all[2]->date);
  cache->get_QuotesOfStock(kShanghaiCompositeId, &count, 20240103, 99999999);
  EXPECT_EQ(2u, count);
}

TEST_F(LoadedCacheTest, ChecksAndMissingCollaborators) {
  expectRaised<CArgumentNullException>([&] { cache_->put_Quote(nullptr); }, "idate_quote参数不能为空");
  cache_->set_QuoteWriter(nullptr);
  const DayQuote q = dayQuote(7, 20240102, 1);
  expectRaised<CNullPointerException>([&] { cache_->put_Quote(&q); }, "QuoteWriter 还没有赋值");
  expectRaised<VKN::Util::CVKNException>([&] { cache_->write_FastCache(20240102, &q, 1); }, "", "pub\\Handle");

  QuoteReaderHandle previous = cache_->set_QuoteReader(nullptr);
  EXPECT_NE(nullptr, previous.get());
  expectRaised<NullReaderException>([&] { cache_->load(); }, "");
  EXPECT_EQ(4u, stockIds(*cache_).size());  // the load failed before clearing anything

  EXPECT_EQ(0, cache_->set_Tag(5));
  EXPECT_EQ(5, cache_->get_Tag());
}

}  // namespace
