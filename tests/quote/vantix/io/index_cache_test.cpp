// The indicator cache over the real stores: values, descriptors and the
// catalogue in memory, reads ahead through the quote cache's calendar,
// trimming, flushing, and a flushed store read back by a new cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quote/db/SharedDB.h"
#include "quote/pub/DataSourceIds.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultIndexReader.h"
#include "quote/vantix/io/DefaultIndexWriter.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "quote/vantix/io/SectorTreeSet.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::CNullPointerException;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::Vantix::IO::ByteVector;
using VKN::Vantix::IO::DefaultIndexCache;
using VKN::Vantix::IO::DefaultIndexReader;
using VKN::Vantix::IO::DefaultIndexWriter;
using VKN::Vantix::IO::IIndexCache;
using VKN::Vantix::IO::IndexDescriptor;
using VKN::Vantix::IO::IndexInfo;
using VKN::Vantix::IO::IndexKey;
using VKN::Vantix::IO::MultiTableQuoteWriter;
using VKN::Vantix::IO::StockEntry;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;

using Bytes = std::vector<std::uint8_t>;

// The source every exception checked in this file must carry.
constexpr const char* kSource = "io\\DefaultIndexCache";
// Separate share names for the indicator stores and for the quote map the cache reads its calendar
// from.
constexpr const char* kIndexShare = "index-cache-test";
constexpr const char* kQuoteShare = "index-cache-test-quotes";

// Six trade dates; stock 7 listed on the first, stock 8 on a day that is no
// trade date, stock 9 before the calendar starts.
constexpr std::int32_t kDates[] = {20240102, 20240103, 20240104, 20240105, 20240108, 20240109};

// Compares the whole message as a std::string and always expects kSource as the source.
template <class Exception, class Call>
void expectRaised(Call call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "nothing raised; expected " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(message, e.what());
    EXPECT_EQ(kSource, e.file());
  }
}

// A null pointer gives empty bytes, so "absent" and "empty" compare the same in these checks.
Bytes valueOf(const std::uint8_t* data, std::uint32_t len) { return data ? Bytes(data, data + len) : Bytes(); }

class IndexCacheTest : public qxtest::DbThreadTest {
 protected:
  // The quote cache also loads its sector trees from the database shared
  // under the default name: registered first, as the module's start-up does.
  IndexCacheTest() : sectors_(new CSharedDB(VKN::Vantix::IO::kDefaultSharingName, "sectors.bin::vantix::DB_HASH")) {
    // The stock list and trade dates are written before the cache is created, so the quote cache
    // it opens already sees the calendar.
    Handle<CSharedDBMap> quotes = new CSharedDBMap(kQuoteShare, DefaultIndexCache::kDefaultIndexDatabaseId);
    InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
    writer->setDBMap(quotes);
    const StockEntry stocks[] = {{7, 20240102, "a", "1A0007", "A", 1},
                                 {8, 20240106, "b", "1A0008", "B", 1},
                                 {9, 20200101, "c", "1A0009", "C", 1}};
    writer->writeStockList(stocks, 3);
    writer->writeTradeDates(kDates, 6);
    cache_ = open();
  }

  // Empty strings are passed for the second and fourth arguments.
  InterfaceHandle<IIndexCache> open() { return DefaultIndexCache::create(kIndexShare, "", kQuoteShare, ""); }

  const std::uint8_t* value(std::uint32_t stock, std::uint32_t date, std::uint32_t index, std::uint32_t* len,
                            std::uint32_t prefetch = 0) {
    // The fifth argument is always 0 here; the last is the read-ahead count, and 0 means the store
    // is not read (see ReadAheadFollowsTheTradeDates).
    return cache_->get_Value(stock, date, index, len, 0, prefetch);
  }
  Bytes valueBytes(std::uint32_t stock, std::uint32_t date, std::uint32_t index, std::uint32_t prefetch = 0) {
    std::uint32_t len = 0;
    const std::uint8_t* data = value(stock, date, index, &len, prefetch);
    return valueOf(data, len);
  }
  void put(std::uint32_t stock, std::uint32_t date, std::uint32_t index, Bytes bytes) {
    cache_->put_Value(stock, date, index, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  Bytes quarterBytes(std::uint32_t stock, std::uint32_t quarter, std::uint32_t index) {
    std::uint32_t len = 0;
    const std::uint8_t* data = cache_->get_QuarterValue(stock, quarter, index, &len);
    return valueOf(data, len);
  }
  std::uint32_t pendingCount() {
    std::uint32_t count = 0;
    cache_->get_PendingKeys(&count);
    return count;
  }
  // Only the miss count is kept; requests and hit rate are discarded.
  std::uint32_t misses() {
    std::uint32_t requests = 0, misses = 0;
    double hit = 0;
    cache_->get_Statistics(&requests, &misses, &hit);
    return misses;
  }

  Handle<CSharedDB> sectors_;
  InterfaceHandle<IIndexCache> cache_;
};

TEST_F(IndexCacheTest, PutValueTagsTheValueAndMovesTheDescriptorForward) {
  // The first byte is replaced by the tag 2, so {9, 1, 2, 3, 4} reads back as {2, 1, 2, 3, 4}. The
  // descriptor becomes indicator 3, stock 7, that date, version 0.
  put(7, 20240105, 3, {9, 1, 2, 3, 4});
  EXPECT_EQ((Bytes{2, 1, 2, 3, 4}), valueBytes(7, 20240105, 3));
  EXPECT_EQ((IndexDescriptor{3, 7, 20240105, 0}), *cache_->get_Latest(7, 3));

  put(7, 20240103, 3, {1, 1});  // an earlier date leaves the descriptor
  EXPECT_EQ(20240105u, cache_->get_Latest(7, 3)->latestDate);
  put(7, 20240105, 3, {1, 7});  // the same key again stays pending once
  std::uint32_t count = 0;
  const IndexKey* keys = cache_->get_PendingKeys(&count);
  // Keys come in order of their first put, not by date: 20240105 before 20240103, and a second put
  // of 20240105 neither adds nor moves its key.
  ASSERT_EQ(2u, count);
  EXPECT_EQ((IndexKey{20240105, 7, 3}), keys[0]);
  EXPECT_EQ((IndexKey{20240103, 7, 3}), keys[1]);
}

TEST_F(IndexCacheTest, SetLatestKeepsALaterDescriptorUnlessForcedOrNewer) {
  struct Case {
    std::uint32_t date, version;
    bool force;
    std::uint32_t expectedDate, expectedVersion;
  } cases[] = {
      {20240103, 1, false, 20240105, 1},  // earlier, same version: kept
      {20240103, 2, false, 20240103, 2},  // earlier, newer version
      {20240103, 0, true, 20240103, 0},   // forced
      {20240108, 0, false, 20240108, 0},  // later date
  };
  for (const Case& c : cases) {
    // Each case starts from a forced descriptor at 20240105, version 1.
    cache_->set_Latest(7, 3, 20240105, 1, true);
    const IndexDescriptor* d = cache_->set_Latest(7, 3, c.date, c.version, c.force);
    EXPECT_EQ(c.expectedDate, d->latestDate) << c.date << "/" << c.version;
    EXPECT_EQ(c.expectedVersion, d->version) << c.date << "/" << c.version;
  }
}

TEST_F(IndexCacheTest, CatalogueRegistersTheBuiltInNamesAndUpperCases) {
  std::uint32_t count = 0;
  const IndexInfo* const* list = cache_->get_IndexInfoList(&count);
  // 132 built-in names with ids 1 to 132 in list order.
  ASSERT_EQ(132u, count);
  EXPECT_EQ("VKN.INDEX.PACK.COMMON", list[0]->name);
  EXPECT_EQ(1, list[0]->id);
  EXPECT_EQ("VKN.XSOURCE.DATE.BIGDEAL.PASSIVEOFFER", list[131]->name);
  EXPECT_EQ(132, list[131]->id);

  const IndexInfo lower{-1, "vkn.index.pack.common"};
  // Adding a name already present, in any letter case, returns the existing entry; lookups ignore
  // case too.
  EXPECT_EQ(list[0], cache_->add_IndexInfo(&lower));
  EXPECT_EQ(list[0], cache_->get_IndexInfo("Vkn.Index.Pack.Common"));
  const IndexInfo fresh{77, "my.pack"};
  const IndexInfo* added = cache_->add_IndexInfo(&fresh);
  // The given id 77 is ignored: the next id after the built-ins is 133, and the name is stored
  // upper-cased.
  EXPECT_EQ(133, added->id);
  EXPECT_EQ("MY.PACK", added->name);
  EXPECT_EQ(added, cache_->get_IndexInfoById(133));
  // Bytes beyond ASCII stay as they are.
  const IndexInfo chinese{-1, "指标a"};
  EXPECT_EQ("指标A", cache_->add_IndexInfo(&chinese)->name);
}

TEST_F(IndexCacheTest, TrimKeepsTheShareOfTheCapacityAndFlushesFirstWithWriteBack) {
  // With capacity 10 and write-back off, the eleventh put trims: dropped values are never written
  // and their marks go with them, so nothing stays pending.
  cache_->set_Capacity(10);
  cache_->set_WriteBack(0);
  for (std::uint32_t i = 0; i < 11; ++i) put(100 + i, 20240102, 1, {2, static_cast<std::uint8_t>(i)});
  EXPECT_EQ(0u, pendingCount());
  EXPECT_EQ((Bytes{2, 10}), valueBytes(110, 20240102, 1));  // the newest stay
  // Even with a read ahead of 1 the store has nothing for stock 100.
  EXPECT_EQ(Bytes{}, valueBytes(100, 20240102, 1, 1));      // dropped, never written
  cache_->clear();

  // With write-back on, the trim flushes all eleven before evicting, so stock 200 is gone from
  // memory but a store read finds it.
  cache_->set_WriteBack(1);
  for (std::uint32_t i = 0; i < 11; ++i) put(200 + i, 20240102, 1, {2, static_cast<std::uint8_t>(i)});
  EXPECT_EQ(0u, pendingCount());                              // flushed by the trim
  EXPECT_EQ(Bytes{}, valueBytes(200, 20240102, 1));           // evicted ...
  EXPECT_EQ((Bytes{2, 0}), valueBytes(200, 20240102, 1, 1));  // ... but stored

  // Pending values are never evicted: 8 read values and 3 put ones.
  cache_->clear();
  // Eight values read from the store (not pending) and three put (pending) make 11, over the
  // capacity of 10. The trim drops read values only, and 207, the last one read, goes too.
  for (std::uint32_t i = 0; i < 8; ++i) valueBytes(200 + i, 20240102, 1, 1);
  for (std::uint32_t i = 0; i < 3; ++i) put(300 + i, 20240102, 1, {2, 3});
  EXPECT_EQ(3u, pendingCount());
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ((Bytes{2, 3}), valueBytes(300 + i, 20240102, 1));
  // Read without read-ahead, so nothing is fetched back from the store.
  EXPECT_EQ(Bytes{}, valueBytes(207, 20240102, 1));
}

TEST_F(IndexCacheTest, ReadAheadFollowsTheTradeDates) {
  for (const std::int32_t date : kDates)
    put(7, static_cast<std::uint32_t>(date), 3, {2, static_cast<std::uint8_t>(date % 100)});
  // Flushed and cleared, so every read below has to come from the store.
  cache_->flush();
  cache_->clear();

  // Preset to 99 to show that a call which returns null sets the length to 0.
  std::uint32_t len = 99;
  EXPECT_EQ(nullptr, value(7, 20240108, 3, &len, 0));  // no prefetch: no store read, no miss
  EXPECT_EQ(0u, len);
  EXPECT_EQ(0u, misses());

  // A read ahead of 5 from the last date but one stops at the calendar's end, reading 20240108 and
  // 20240109 in one store read, which counts as one miss. 20240109 is then served from memory, and
  // 20240105 is empty because the read ahead goes forward only.
  EXPECT_EQ((Bytes{2, 8}), valueBytes(7, 20240108, 3, 5));  // last but one: two dates read
  EXPECT_EQ(1u, misses());
  EXPECT_EQ((Bytes{2, 9}), valueBytes(7, 20240109, 3));
  EXPECT_EQ(Bytes{}, valueBytes(7, 20240105, 3));
  // 20240106 is not a trade date, so even a read ahead returns null.
  EXPECT_EQ(nullptr, value(7, 20240106, 3, &len, 5));  // no trade date
}

TEST_F(IndexCacheTest, ValuesOfAStockAndOfADate) {
  put(7, 20240103, 3, {2, 3});
  put(7, 20240108, 3, {2, 8});
  put(9, 20240103, 3, {2, 93});
  cache_->flush();
  cache_->clear();
  put(7, 20240104, 3, {2, 4});  // cached only

  std::uint32_t count = 0;
  const std::int32_t* dates = nullptr;
  // One slot per trade date from the stock's listing. Stored and cached-only values come back
  // together, and dates with no value are null.
  const std::uint8_t* const* values = cache_->get_ValuesOfStock(7, 3, &count, &dates);
  ASSERT_EQ(6u, count);
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(kDates), std::end(kDates)),
            std::vector<std::int32_t>(dates, dates + 6));
  EXPECT_EQ(nullptr, values[0]);
  EXPECT_EQ((Bytes{2, 3}), valueOf(values[1], 2));
  EXPECT_EQ((Bytes{2, 4}), valueOf(values[2], 2));
  EXPECT_EQ((Bytes{2, 8}), valueOf(values[4], 2));
  EXPECT_EQ(nullptr, values[5]);

  // Listed on a day that is no trade date, after the calendar began.
  EXPECT_EQ(nullptr, cache_->get_ValuesOfStock(8, 3, &count, &dates));
  EXPECT_EQ(0u, count);
  // Listed before the calendar: every date.
  cache_->get_ValuesOfStock(9, 3, &count, &dates);
  EXPECT_EQ(6u, count);

  const std::int32_t* stocks = nullptr;
  values = cache_->get_ValuesOfDate(20240103, 3, &count, &stocks);
  // Five entries: the three listed stocks and the two built-in composite indexes. Only the stocks
  // are checked.
  ASSERT_EQ(5u, count);  // and the two built-in composite indexes
  EXPECT_EQ((std::vector<std::int32_t>{7, 8, 9}), std::vector<std::int32_t>(stocks, stocks + 3));
  EXPECT_EQ((Bytes{2, 3}), valueOf(values[0], 2));
  EXPECT_EQ(nullptr, values[1]);
  EXPECT_EQ((Bytes{2, 93}), valueOf(values[2], 2));
}

TEST_F(IndexCacheTest, QuarterValues) {
  const Bytes quarterly{2, 5, 5};
  // 19914 and 20230 are refused as quarters while 20233 and 20234 are used below; an indicator id
  // the catalogue lacks is refused as well.
  expectRaised<CArgumentException>([&] { cache_->put_QuarterValue(7, 19914, 1, quarterly.data(), 3); },
                                   "quarter(19914) 对应的季度不合理。");
  expectRaised<CArgumentException>([&] { cache_->put_QuarterValue(7, 20230, 1, quarterly.data(), 3); },
                                   "quarter(20230) 对应的季度不合理。");
  expectRaised<CArgumentException>([&] { cache_->put_QuarterValue(7, 20233, 999, quarterly.data(), 3); },
                                   "indexid(999) 对应的指标不存在");
  std::uint32_t len = 7;
  // A refused quarter returns null and leaves len as it was (7); a valid quarter with no value
  // sets it to 0 (below).
  EXPECT_EQ(nullptr, cache_->get_QuarterValue(7, 19914, 1, &len));
  EXPECT_EQ(7u, len);

  cache_->put_QuarterValue(7, 20233, 1, quarterly.data(), 3);
  // A quarter value moves the descriptor to the quarter number itself.
  EXPECT_EQ(20233u, cache_->get_Latest(7, 1)->latestDate);
  cache_->flush();
  cache_->clear();
  EXPECT_EQ(quarterly, quarterBytes(7, 20233, 1));
  EXPECT_EQ(nullptr, cache_->get_QuarterValue(7, 20234, 1, &len));
  EXPECT_EQ(0u, len);
}

TEST_F(IndexCacheTest, ResetMovesTheStocksAndTheCompositePacksDescriptorsBack) {
  const std::uint32_t sector = static_cast<std::uint32_t>(cache_->get_IndexInfo("VKN.INDEX.PACK.SECTOR.COMMON")->id);
  const std::uint32_t index = static_cast<std::uint32_t>(cache_->get_IndexInfo("VKN.INDEX.PACK.INDEX.COMMON")->id);
  cache_->set_Latest(7, 1, 20240108, 4, true);
  cache_->set_Latest(7, 2, 20240102, 0, true);  // already earlier
  cache_->set_Latest(8, sector, 20240109, 0, true);
  cache_->set_Latest(9, index, 20240109, 0, true);
  cache_->set_Latest(8, 1, 20240109, 0, true);  // another stock, another pack
  // Each descriptor of stock 7 later than 20240103 comes back to that date and keeps its version,
  // while one already earlier stays. The sector-pack and index-pack descriptors of the other
  // stocks come back too, but stock 8's pack 1 does not.
  cache_->reset_Stock(7, 20240103);
  EXPECT_EQ((IndexDescriptor{1, 7, 20240103, 4}), *cache_->get_Latest(7, 1));
  EXPECT_EQ(20240102u, cache_->get_Latest(7, 2)->latestDate);
  EXPECT_EQ(20240103u, cache_->get_Latest(8, sector)->latestDate);
  EXPECT_EQ(20240103u, cache_->get_Latest(9, index)->latestDate);
  EXPECT_EQ(20240109u, cache_->get_Latest(8, 1)->latestDate);
}

TEST_F(IndexCacheTest, MarkingAKeyTheCacheDoesNotHoldLeavesFlushesWorking) {
  const IndexKey unknown{20240103, 7, 3};
  // A key the cache does not hold is ignored; marking a held, already pending key leaves the count
  // at 1.
  cache_->mark_Pending(&unknown);
  EXPECT_EQ(0u, pendingCount());
  put(7, 20240104, 3, {2, 4});
  const IndexKey held{20240104, 7, 3};
  cache_->mark_Pending(&held);
  EXPECT_EQ(1u, pendingCount());
  EXPECT_EQ(0, cache_->flush());
  EXPECT_EQ(0u, pendingCount());
}

TEST_F(IndexCacheTest, ClearWaitsForAnotherUser) {
  put(7, 20240104, 3, {2, 4});
  cache_->enter_Use();
  // While another use is entered, clear only prints and keeps everything; after leave_Use it drops
  // values and marks but keeps the descriptors.
  testing::internal::CaptureStdout();
  cache_->clear();
  EXPECT_EQ("IndexCache clear...later!\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(1u, pendingCount());
  cache_->leave_Use();
  cache_->clear();
  EXPECT_EQ(0u, pendingCount());
  EXPECT_EQ(Bytes{}, valueBytes(7, 20240104, 3));
  EXPECT_NE(nullptr, cache_->get_Latest(7, 3));  // descriptors stay
}

// A descriptor never claims a value that was dropped before it was written:
// it goes back to the day before the earliest dropped value.
TEST_F(IndexCacheTest, DroppedPendingValuesMoveTheirDescriptorsBack) {
  put(7, 20240103, 3, {2, 3});
  cache_->flush();
  put(7, 20240104, 3, {2, 4});
  put(7, 20240108, 3, {2, 8});
  put(8, 20240109, 4, {2, 9});
  // Dropped marks move descriptors back by plain subtraction: the earliest dropped value of stock
  // 7 is 20240104, giving 20240103, and 20240109 gives 20240108.
  cache_->clear();
  EXPECT_EQ(20240103u, cache_->get_Latest(7, 3)->latestDate);
  EXPECT_EQ(20240108u, cache_->get_Latest(8, 4)->latestDate);
  EXPECT_EQ(0u, pendingCount());

  // A trim with write-back off drops them the same way.
  cache_->set_WriteBack(0);
  put(7, 20240105, 3, {2, 5});
  put(7, 20240109, 3, {2, 9});
  // Capacity 1 trims at once; with write-back off, the dropped 20240105 and 20240109 take the
  // descriptor to 20240105 - 1.
  cache_->set_Capacity(1);
  EXPECT_EQ(20240104u, cache_->get_Latest(7, 3)->latestDate);

  // What was written stays claimed.
  cache_->set_WriteBack(1);
  cache_->set_Capacity(100);
  put(7, 20240105, 3, {2, 5});
  cache_->flush();
  cache_->clear();
  // Flushed before the clear, so 20240105 stays claimed.
  EXPECT_EQ(20240105u, cache_->get_Latest(7, 3)->latestDate);
}
TEST_F(IndexCacheTest, ArgumentAndCollaboratorChecks) {
  std::uint32_t len = 0;
  const std::uint8_t byte = 2;
  expectRaised<CArgumentException>([&] { cache_->get_IndexInfo(""); }, "index_name不能为空字符串");
  expectRaised<CArgumentNullException>([&] { cache_->add_IndexInfo(nullptr); }, "index_info 参数不能为空");
  expectRaised<CArgumentNullException>([&] { cache_->put_Value(7, 20240102, 1, nullptr, 1); }, "index_value 不能为空");
  expectRaised<CArgumentException>([&] { cache_->put_Value(7, 20240102, 1, &byte, 0); }, "input_len 不能为0");
  expectRaised<CArgumentException>([&] { cache_->put_Value(7, 20240102, 0, &byte, 1); }, "指标id 不能为0");
  expectRaised<CArgumentException>([&] { cache_->get_ValuesOfStock(7, 1, nullptr, nullptr); }, "output_len 不能为NULL");
  expectRaised<CArgumentException>([&] { cache_->get_QuarterValue(7, 20233, 1, nullptr); }, "output_len 不能为0");
  expectRaised<CArgumentNullException>([&] { cache_->mark_Pending(nullptr); }, "idx不能为空");

  // Each collaborator is removed in turn. A read then needs the quote cache, a flush needs the
  // writer, and both load and put_Value need the reader.
  cache_->set_QuoteCache(nullptr);
  expectRaised<CNullPointerException>([&] { value(7, 20240102, 1, &len); }, "QuoteCache 还没有赋值");
  cache_->set_IndexWriter(nullptr);
  expectRaised<CArgumentNullException>([&] { cache_->flush(); }, "IndexWriter 还没有赋值");
  cache_->set_IndexReader(nullptr);
  expectRaised<CNullPointerException>([&] { cache_->load(); }, "IndexReader 还没有赋值");
  expectRaised<CNullPointerException>([&] { cache_->put_Value(7, 20240102, 1, &byte, 1); }, "IndexReader 还没有赋值");
}

TEST_F(IndexCacheTest, AFailedFlushKeepsEverythingForTheNextOne) {
  // A single-database writer not yet bound to its database fails.
  Handle<CSharedDB> db = new CSharedDB("index-cache-single", "fdata211.qxdb::xindex::DB_BTREE");
  InterfaceHandle<DefaultIndexReader> reader = new DefaultIndexReader;
  reader->setDB(db);
  InterfaceHandle<DefaultIndexWriter> writer = new DefaultIndexWriter;
  // The reader is bound but the writer is not.
  cache_->set_IndexReader(reader);
  cache_->set_IndexWriter(writer);
  put(7, 20240104, 3, {2, 4});
  EXPECT_THROW(cache_->flush(), CVKNException);
  // The failed flush keeps the value pending, so the flush after binding writes it.
  EXPECT_EQ(1u, pendingCount());

  writer->setDB(db);
  EXPECT_EQ(0, cache_->flush());
  EXPECT_EQ(0u, pendingCount());
  ByteVector names;
  // The stored name list is longer than 8 bytes for each of the 132 built-in names.
  EXPECT_GT(reader->readNameList(names), 132 * 8);
  const std::uint32_t date = 20240104;
  ByteVector out;
  EXPECT_EQ(1, reader->readByDates(7, 3, &date, 1, out));
}

TEST_F(IndexCacheTest, NewIdsStayClearOfIdsThatStillHaveDescriptors) {
  cache_->set_Latest(7, 500, 20240105, 0, false);  // an id the catalogue does not name
  cache_->flush();
  cache_ = open();
  const IndexInfo fresh{-1, "MY.PACK"};
  // An id held only by a descriptor is skipped: 500 is in use, so a new name gets 501.
  EXPECT_EQ(501, cache_->add_IndexInfo(&fresh)->id);
}

TEST_F(IndexCacheTest, StoredIdsOutsideTheRangeAreRefusedAndTheLastIdLeavesTheFreeOnesBelow) {
  // The first id above the data-source ids.
  const std::int32_t firstFree = static_cast<std::int32_t>(VKN::VKNChunk::kDataSourceIdCount) + 1;
  // Ids that would make the next id negative, or 0 (dropped at the next
  // load, so that the indicator vanishes).
  for (std::uint32_t outside : {0x80000000u, 0xFFFFFFFFu, 0u}) cache_->set_Latest(7, outside, 20240105, 0, false);
  cache_->flush();
  cache_ = open();
  // None of the three out-of-range descriptors survives the reload, and the first new name gets
  // firstFree.
  for (std::uint32_t outside : {0x80000000u, 0xFFFFFFFFu, 0u}) EXPECT_EQ(nullptr, cache_->get_Latest(7, outside));
  const IndexInfo mine{-1, "MY.PACK"};
  EXPECT_EQ(firstFree, cache_->add_IndexInfo(&mine)->id);

  // The last valid id (one damaged record is enough): it loads, and new
  // indicators take the lowest ids that no name and no descriptor holds.
  cache_->set_Latest(7, 0x7FFFFFFFu, 20240105, 0, false);
  // This id has a descriptor but no name, so it is not handed out again.
  cache_->set_Latest(7, static_cast<std::uint32_t>(firstFree + 1), 20240105, 0, false);  // values without a name
  cache_->flush();
  cache_ = open();
  EXPECT_NE(nullptr, cache_->get_Latest(7, 0x7FFFFFFFu));
  const IndexInfo other{-1, "OTHER.PACK"}, third{-1, "THIRD.PACK"};
  // firstFree is held by MY.PACK and firstFree + 1 by a descriptor, so new names take firstFree +
  // 2 and + 3; 0x7FFFFFFF leaves the lower ids free.
  EXPECT_EQ(firstFree + 2, cache_->add_IndexInfo(&other)->id);
  EXPECT_EQ(firstFree + 3, cache_->add_IndexInfo(&third)->id);
  EXPECT_EQ(firstFree, cache_->get_IndexInfo("MY.PACK")->id) << "registered ids stay";
  cache_->flush();
  cache_ = open();
  EXPECT_EQ(firstFree + 2, cache_->get_IndexInfo("OTHER.PACK")->id) << "kept as handed out";
}

TEST_F(IndexCacheTest, AFlushedStoreReadsBackTheSameInANewCache) {
  const IndexInfo fresh{-1, "MY.PACK"};
  const std::uint32_t id = static_cast<std::uint32_t>(cache_->add_IndexInfo(&fresh)->id);
  put(7, 20240104, id, {2, 0xAB, 0xCD});
  put(9, 20240109, 1, {2, 1});
  const Bytes quarterly{2, 7};
  cache_->put_QuarterValue(7, 20234, 1, quarterly.data(), 2);
  cache_->set_Latest(8, 5, 20240105, 3, false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, cache_->flush());
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, said.find("index cache flushing(")) << said;
  // The first flush reports three items.
  EXPECT_NE(std::string::npos, said.find(" 3 items)\n")) << said;

  testing::internal::CaptureStdout();
  // A flush with nothing changed prints the closing line but no begin line.
  EXPECT_EQ(0, cache_->flush());  // nothing changed: only the two lines
  const std::string again = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, again.find("...ok(")) << again;
  EXPECT_EQ(std::string::npos, again.find("begin flush")) << again;

  std::uint32_t infoCount = 0, latestCount = 0;
  const IndexInfo* const* infos = cache_->get_IndexInfoList(&infoCount);
  std::vector<IndexInfo> catalogue;
  for (std::uint32_t i = 0; i < infoCount; ++i) catalogue.push_back(*infos[i]);
  IndexDescriptor* const* latest = cache_->get_LatestList(&latestCount);
  std::vector<IndexDescriptor> descriptors;
  for (std::uint32_t i = 0; i < latestCount; ++i) descriptors.push_back(*latest[i]);

  // The new cache must give back the catalogue in the same order, every descriptor, both values
  // (read through the store), the quarter value, and id + 1 as the next id.
  cache_ = open();
  infos = cache_->get_IndexInfoList(&infoCount);
  ASSERT_EQ(catalogue.size(), infoCount);
  for (std::uint32_t i = 0; i < infoCount; ++i) {
    EXPECT_EQ(catalogue[i].id, infos[i]->id);
    EXPECT_EQ(catalogue[i].name, infos[i]->name);
  }
  cache_->get_LatestList(&latestCount);
  ASSERT_EQ(descriptors.size(), latestCount);
  for (const IndexDescriptor& d : descriptors) EXPECT_EQ(d, *cache_->get_Latest(d.stockId, d.indexId));
  EXPECT_EQ((Bytes{2, 0xAB, 0xCD}), valueBytes(7, 20240104, id, 1));
  EXPECT_EQ((Bytes{2, 1}), valueBytes(9, 20240109, 1, 1));
  EXPECT_EQ(quarterly, quarterBytes(7, 20234, 1));
  const IndexInfo next{-1, "OTHER.PACK"};
  EXPECT_EQ(static_cast<std::int32_t>(id) + 1, cache_->add_IndexInfo(&next)->id);

  // Handles are released and the thread stopped so the dump tool can open vantix.bin.
  cache_.reset();
  sectors_.reset();
  stopDatabaseThread();
  const std::string file = envPath() + "/vantix.bin";
  const auto info = qxtest::runCommand("db5.3_dump -h " + envPath() + " -p -s vantixindexinfo " + file);
  ASSERT_EQ(0, info.exitCode) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("6e672e74-4b0d-4a79-ad7d-4be80ac5232d")) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("e838e3c9-a3b9-422b-bc7a-c26843eadd17")) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("MY.PACK")) << info.output;
  const auto values = qxtest::runCommand("db5.3_dump -h " + envPath() + " -s vantix00000007 " + file);
  ASSERT_EQ(0, values.exitCode) << values.output;
  // Stock 7's values table holds the tagged value 2, 0xAB, 0xCD.
  EXPECT_NE(std::string::npos, values.output.find("02abcd")) << values.output;
}

// An environment whose lock table holds 1,000 locks (a DB_CONFIG in its
// folder, read when the environment opens): far fewer than one transaction
// of the whole flush below would take.
class SmallLockTableTest : public qxtest::DbThreadTest {
 protected:
  // Written before the environment opens, so the limits take effect for this test.
  SmallLockTableTest() { writeEnvironmentSettings("set_lk_max_locks 1000\nset_lk_max_objects 1000\n"); }
};

TEST_F(SmallLockTableTest, AFlushLargerThanTheLockTableIsStoredWhole) {
  // 10 years × 12 months × 28 days = 3360 dates; across 40 stocks that is 134,400 values put
  // before a single flush.
  constexpr std::uint32_t kStocks = 40;
  std::vector<std::int32_t> dates;
  for (std::int32_t year = 2000; year < 2010; ++year)
    for (std::int32_t month = 1; month <= 12; ++month)
      for (std::int32_t day = 1; day <= 28; ++day) dates.push_back(year * 10000 + month * 100 + day);
  Handle<CSharedDB> sectors(new CSharedDB(VKN::Vantix::IO::kDefaultSharingName, "sectors.bin::vantix::DB_HASH"));
  Handle<CSharedDBMap> quotes = new CSharedDBMap(kQuoteShare, DefaultIndexCache::kDefaultIndexDatabaseId);
  InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
  writer->setDBMap(quotes);
  std::vector<StockEntry> stocks;
  for (std::uint32_t stock = 1; stock <= kStocks; ++stock)
    stocks.push_back({static_cast<std::int32_t>(stock), dates.front(), "s", "1A" + std::to_string(stock), "S", 1});
  writer->writeStockList(stocks.data(), static_cast<std::int32_t>(stocks.size()));
  writer->writeTradeDates(dates.data(), static_cast<std::int32_t>(dates.size()));

  // 24-byte values, as a pack's figures are, telling stock and date apart.
  const auto valueFor = [](std::uint32_t stock, std::int32_t date) {
    // Byte 0 is the stock (replaced by the tag on put); bytes 1 and 2 carry the low 16 bits of the
    // date.
    Bytes bytes(24, static_cast<std::uint8_t>(stock));
    bytes[1] = static_cast<std::uint8_t>(date);
    bytes[2] = static_cast<std::uint8_t>(date >> 8);
    return bytes;
  };
  InterfaceHandle<IIndexCache> cache = DefaultIndexCache::create(kIndexShare, "", kQuoteShare, "");
  for (std::uint32_t stock = 1; stock <= kStocks; ++stock)
    for (const std::int32_t date : dates) {
      const Bytes bytes = valueFor(stock, date);
      cache->put_Value(stock, static_cast<std::uint32_t>(date), 3, bytes.data(),
                       static_cast<std::uint32_t>(bytes.size()));
    }
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, cache->flush());
  // The flush's progress output is captured only so it is not printed.
  testing::internal::GetCapturedStdout();
  std::uint32_t pending = 0;
  cache->get_PendingKeys(&pending);
  // The flush succeeded and left nothing pending despite the small lock table.
  EXPECT_EQ(0u, pending);

  cache = DefaultIndexCache::create(kIndexShare, "", kQuoteShare, "");
  // First, middle and last stocks and dates are read from a fresh cache, so the values must come
  // from the store.
  for (const std::uint32_t stock : {1u, kStocks / 2, kStocks})
    for (const std::int32_t date : {dates.front(), dates[dates.size() / 2], dates.back()}) {
      std::uint32_t length = 0;
      const std::uint8_t* data = cache->get_Value(stock, static_cast<std::uint32_t>(date), 3, &length, 0, 1);
      Bytes expected = valueFor(stock, date);
      expected[0] = 2;  // the tag a put value carries
      EXPECT_EQ(expected, valueOf(data, length)) << stock << " " << date;
    }
}

}  // namespace
