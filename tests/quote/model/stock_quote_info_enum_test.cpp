/*
 * Exercises the look-ups and tables of CStockQuoteInfoEnum through a subclass that serves trade
 * dates from a list and counts how often it is asked. Trade dates and stock ids are set or added
 * through one instance, checked through the index look-ups, then checked again after reopening the
 * same database, since a fresh load rebuilds the look-ups from the stored tables. Further tests
 * cover the 16-bit index limit, the filter by id kind, date ranges, and the stock information pack
 * with its export to a file and import into another database.
 */
#include "quote/model/StockQuoteInfoEnum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/quote/db/db_test_support.h"

namespace {

using VKN::ChunkDataType::CQuoteDate;
using VKN::ChunkDataType::CQuoteID;
using VKN::ChunkDataType::CStockInfo;
using VKN::Util::CVKNException;
using VKN::VKNChunk::CStockQuoteInfoEnum;
using VKN::VKNChunk::IdList;

// The day-quote store answers the trade dates from its own history.
class InfoEnum : public CStockQuoteInfoEnum {
 public:
  // Opening and loading in the constructor means every instance starts from what its database
  // already holds.
  explicit InfoEnum(const std::string& file) : CStockQuoteInfoEnum(file) {
    openStores();
    loadAll();
  }
  // Counts calls so tests can see when the store is asked and when a cached list is reused
  // instead.
  std::int32_t getTradeDates(IdList& out) override {
    ++tradeDateCalls;
    out = historyDates;
    return static_cast<std::int32_t>(out.size());
  }

  using CStockQuoteInfoEnum::stockIds;
  using CStockQuoteInfoEnum::tradeDates;

  // The dates the overridden getTradeDates hands back; the protected lists are exposed above for
  // direct comparison.
  IdList historyDates;
  int tradeDateCalls = 0;
};

class StockQuoteInfoEnumTest : public qxtest::DbThreadTest {
 protected:
  std::string dataFile() const { return folder_ / "data.qxdb"; }

  static IdList stockIndexes(CStockQuoteInfoEnum& e, const IdList& ids) {
    IdList out;
    for (std::int32_t id : ids) out.push_back(e.stockIndex(id));
    return out;
  }
};

TEST_F(StockQuoteInfoEnumTest, TradeDatesAreNumberedFromOneInTheGivenOrder) {
  const std::int32_t d1 = 20240102, d2 = 20240103;
  InfoEnum e(dataFile());
  e.setTradeDates({20200101});
  // Duplicates are dropped and the first position kept, so 2 dates are stored, with d2 numbered 1
  // and d1 numbered 2.
  EXPECT_EQ(2, e.setTradeDates({d2, d1, d2}));
  EXPECT_EQ((IdList{d2, d1}), e.tradeDates());
  // Numbering starts at 1, so position 0 has no date.
  EXPECT_EQ(-1, e.dateAt(0));
  EXPECT_EQ(d2, e.dateAt(1));
  EXPECT_EQ(2, e.dateIndex(d1));
  EXPECT_EQ(-1, e.dateIndex(20200101));  // the table was replaced

  IdList loaded;
  // Loading returns the dates in ascending order and replaces the in-memory list with that order.
  EXPECT_EQ(2, e.loadTradeDates(loaded));
  EXPECT_EQ((IdList{d1, d2}), loaded);
  EXPECT_EQ((IdList{d1, d2}), e.tradeDates());

  InfoEnum reopened(dataFile());
  EXPECT_EQ((IdList{d1, d2}), reopened.tradeDates());
  // After reopening, the list is in date order while d2 keeps its stored index 1.
  EXPECT_EQ(1, reopened.dateIndex(d2));
}

TEST_F(StockQuoteInfoEnumTest, StockIdsContinueAfterTheHighestIndex) {
  const std::int32_t a = 600000, b = 600001;
  {
    InfoEnum e(dataFile());
    EXPECT_EQ(5, e.addStockIds({1, 2, 3, 4, 5}));  // indexes 1 to 5 after a fresh load
    // Repeats inside one call are dropped, so a and b take indexes 6 and 7.
    EXPECT_EQ(2, e.addStockIds({a, b, a}));
    EXPECT_EQ((IdList{6, 7}), stockIndexes(e, {a, b}));
    EXPECT_EQ(-1, e.stockIndex(1));  // only the ids of the last call are looked up until the next load
    // An id that is already stored is added again, at the next index.
    EXPECT_EQ(1, e.addStockIds({a}));
    EXPECT_EQ(8, e.stockIndex(a));
    EXPECT_EQ(a, e.stockIdAt(8));
  }
  InfoEnum e(dataFile());
  EXPECT_EQ((IdList{1, 2, 3, 4, 5, a, b, a}), e.stockIds());  // index order, as stored
  IdList ids;
  // Loading counts distinct ids only: eight records hold seven.
  EXPECT_EQ(7, e.loadStockIds(ids));
  EXPECT_EQ((IdList{1, 2, 3, 4, 5, a, b}), ids);
  EXPECT_EQ(6, e.stockIndex(a));  // the first index of a repeated id wins
  EXPECT_EQ(-1, e.stockIdAt(8));  // and its later records are skipped
  // The next index follows the highest stored one, 8, not the count of distinct ids.
  EXPECT_EQ(1, e.addStockIds({700000}));
  EXPECT_EQ(8, e.stockIndex(700000));
}

TEST_F(StockQuoteInfoEnumTest, FirstIndexOfAnEmptyTable) {
  InfoEnum e(dataFile());
  IdList ids;
  // The table is empty, so this load finds nothing, and the id added next gets index 0.
  EXPECT_EQ(0, e.loadStockIds(ids));
  e.addStockIds({42});
  EXPECT_EQ(0, e.stockIndex(42));

  InfoEnum fresh(folder_ / "other.qxdb");
  fresh.addStockIds({42});
  // An instance that only ran its constructor load on an empty database numbers its first id 1.
  EXPECT_EQ(1, fresh.stockIndex(42));
}

TEST_F(StockQuoteInfoEnumTest, IndexesNeverRunPastSixteenBits) {
  constexpr std::int32_t kMaxIndex = 32767;  // the largest 16-bit index
  InfoEnum e(dataFile());
  IdList many(kMaxIndex);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::int32_t>(i) + 1;
  // Ids 1 to 32767 fill every positive 16-bit index.
  EXPECT_EQ(kMaxIndex, e.addStockIds(many));
  EXPECT_EQ(kMaxIndex, e.stockIndex(kMaxIndex));
  // One more id would need index 32768, so the call throws and the id is not looked up.
  EXPECT_THROW(e.addStockIds({-5}), CVKNException);
  EXPECT_EQ(-1, e.stockIndex(-5));
  IdList ids;
  EXPECT_EQ(kMaxIndex, e.loadStockIds(ids));

  many.push_back(-5);
  // 32768 dates exceed the same limit; the failed call leaves no dates stored.
  EXPECT_THROW(e.setTradeDates(many), CVKNException);
  IdList dates;
  EXPECT_EQ(0, e.loadTradeDates(dates));
}

TEST_F(StockQuoteInfoEnumTest, StockIdsOfListedKinds) {
  struct Case {
    std::int32_t id;
    bool kept;
  };
  const Case cases[] = {
      {0x00070001, true},  {0x10070001, false},  // bit 28 set
      {0x01054001, false},                       // composite index: kind 5
      {0x00010002, true},  {0x0F0A0003, true},   // bits 24-27 are ignored
      {0x000B0004, false}, {static_cast<std::int32_t>(0x80010005u), false},
  };
  InfoEnum e(dataFile());
  IdList all, expected;
  for (const Case& c : cases) {
    all.push_back(c.id);
    if (c.kept) expected.push_back(c.id);
  }
  e.addStockIds(all);
  std::sort(expected.begin(), expected.end());
  IdList out;
  // The kept ids come back sorted ascending, with their count as the result.
  EXPECT_EQ(static_cast<std::int32_t>(expected.size()), e.getStockIdsOfKinds(out));
  EXPECT_EQ(expected, out);
}

TEST_F(StockQuoteInfoEnumTest, TradeDatesBetween) {
  InfoEnum e(dataFile());
  e.historyDates = {20240102, 20240103, 20240104};
  IdList out{1};
  // out is cleared first; a start after the end gives no dates.
  EXPECT_EQ(0, e.getTradeDatesBetween(out, 20240104, 20240102));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(1, e.tradeDateCalls);  // an empty list is asked from the store first
  // Both ends of the range are included.
  EXPECT_EQ(1, e.getTradeDatesBetween(out, 20240103, 20240103));
  EXPECT_EQ((IdList{20240103}), out);
  // An end past the last known date stops at that date, and the cached list answers without asking
  // the store again.
  EXPECT_EQ(2, e.getTradeDatesBetween(out, 20240103, 20991231));
  EXPECT_EQ(1, e.tradeDateCalls);
}

TEST_F(StockQuoteInfoEnumTest, StockInformationListAndItsExport) {
  const std::string packed = folder_ / "stockinfo.gz";
  {
    InfoEnum e(dataFile());
    IdList ids{9};
    // With no pack stored, ids is cleared and 0 returned.
    EXPECT_EQ(0, e.getStockInfoIds(ids));
    EXPECT_TRUE(ids.empty());
    // Three items carry two distinct ids, so 2 is reported.
    EXPECT_EQ(2, e.setStockInfos({{3, "C", "c"}, {1, "A", "a"}, {3, "D", "d"}}));
    std::vector<CStockInfo> infos;
    // The list holds one entry per id, in ascending id order.
    EXPECT_EQ(2, e.getStockInfos(infos));
    EXPECT_EQ(1, infos[0].id);
    EXPECT_EQ("D", infos[1].firstText);  // a later item wins in the look-up
    CStockInfo found{77, "x", "y"};
    // A failed search leaves found untouched.
    EXPECT_FALSE(e.findStockInfo(2, found));
    EXPECT_EQ(77, found.id);
    EXPECT_EQ(3, e.getStockInfoIds(ids));  // the pack keeps every item
    EXPECT_EQ((IdList{1, 3, 3}), ids);
    // Export reports 0 here, and the pack outlives this instance, as the reload below shows.
    EXPECT_EQ(0, e.exportStockInfo(packed.c_str()));
  }
  InfoEnum reloaded(dataFile());
  CStockInfo found;
  ASSERT_TRUE(reloaded.findStockInfo(1, found));
  EXPECT_EQ("a", found.secondText);

  InfoEnum other(folder_ / "other.qxdb");
  // Import into another database stores all three items.
  EXPECT_EQ(0, other.importStockInfo(packed.c_str()));
  IdList ids;
  EXPECT_EQ(3, other.getStockInfoIds(ids));
  EXPECT_FALSE(other.findStockInfo(1, found));  // the look-ups wait for the next load
  // Releasing the databases reports 0.
  EXPECT_EQ(0, other.releaseDatabases());
}

}  // namespace
