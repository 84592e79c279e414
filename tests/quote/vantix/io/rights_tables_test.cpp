// The ex-rights and share-capital tables of the quote cache: merging,
// searching, the adjustment of every record taken in, and their packed
// values in the store.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/quote/vantix/io/cache_test_support.h"
#include "quote/chunkfile/Misc.h"

namespace {

using namespace VKN::Vantix::IO;
using qxtest::dayQuote;
using qxtest::expectRaised;
using VKN::Util::CInternalZipUtil;
using VKN::Util::CNullPointerException;
using VKN::Vantix::Util::InterfaceHandle;
using Bytes = std::vector<std::uint8_t>;

// Stock used by every fixture record; kStock + 1 is a stock with no records in any table.
constexpr std::int32_t kStock = 600001;

// Builds an ex-rights record whose payload bytes 0 and 20 carry marker values, so a test can see
// that the whole payload survives packing and reloading. Event defaults to 1; a record with event
// word 0 is skipped on load.
RightInfo right(std::int32_t id, std::int32_t date, float day, float total, std::int32_t event = 1) {
  RightInfo r;
  r.id = id;
  r.date = date;
  r.event = event;
  r.data[0] = 0xAB;
  r.data[20] = 0xCD;
  r.DR = day;
  r.TotalDR = total;
  return r;
}

// Builds a share-capital record whose firstCount is twice floatShares, so floatShares 1000 gives
// firstCount 2000. Flag defaults to 0; a record with any other flag is skipped on load.
CapitalInfo capital(std::int32_t id, std::int32_t date, double floatShares, std::int32_t flag = 0) {
  CapitalInfo c;
  c.id = id;
  c.date = date;
  c.firstCount = 2 * floatShares;
  c.floatShares = floatShares;
  c.flag = flag;
  return c;
}

// On a failed decompression the failure is only recorded and the returned content may be empty, so
// the size checks that follow fail as well.
Bytes unpacked(const Bytes& blob) {
  Bytes content;
  EXPECT_EQ(CInternalZipUtil::kBlobOk, CInternalZipUtil::decompressBlob(blob, content));
  return content;
}

class RightsTablesTest : public qxtest::QuoteCacheTest {
 protected:
  // 20240110 is not among these trading dates, so an event on it falls between 20240109 and
  // 20240112. The event on 20240120 lies after the last stored date.
  RightsTablesTest() {
    storeDates({20240102, 20240103, 20240109, 20240112, 20240115});
    cache_ = openCache();
    // Ex-rights on 20240110 (a holiday) and 20240120.
    const RightInfo rights[] = {right(kStock, 20240120, 0.8f, 0.4f), right(kStock, 20240110, 0.5f, 0.5f)};
    // The records go in with a later date first, and the last argument is 0, so nothing is saved
    // yet. Lookups still return them in date order.
    cache_->add_RightInfo(rights, 2, 0);
  }

  InterfaceHandle<IQuoteCache> cache_;
};

TEST_F(RightsTablesTest, SameStockAndDateKeepsTheLaterRecordInMemoryAndInTheStore) {
  const RightInfo later = right(kStock, 20240110, 0.25f, 0.25f);
  // Saving with last argument 1 writes the whole in-memory table, including the two setup records,
  // not just this one record.
  cache_->add_RightInfo(&later, 1, 1);
  std::uint32_t count = 0;
  // The range 0 to 99999999 covers every eight-digit date.
  RightInfo* const* between = cache_->get_RightInfoBetween(&count, kStock, 0, 99999999);
  ASSERT_EQ(2u, count);
  EXPECT_EQ(20240110, +between[0]->date);
  EXPECT_EQ(0.25f, +between[0]->DR);
  EXPECT_EQ(20240120, +between[1]->date);

  const Bytes stored = unpacked(storedValue(kRightInfoKey));
  // Two records rather than three: the new record replaced the old one for 20240110.
  ASSERT_EQ(2 * RightInfo::kSize, stored.size());
  // List order: the merged record kept its place.
  EXPECT_EQ(20240120, +RightInfo::load(stored.data()).date);
  const RightInfo reread = RightInfo::load(stored.data() + RightInfo::kSize);
  EXPECT_EQ(0.25f, +reread.DR);
  EXPECT_EQ(0xCD, reread.data[20]);

  // A fresh cache reads the table back from the store, so this checks the stored copy rather than
  // memory.
  InterfaceHandle<IQuoteCache> reloaded = openCache();
  EXPECT_EQ(0.25f, +reloaded->find_RightInfo(kStock, 20240110, 0, nullptr)->DR);
}

TEST_F(RightsTablesTest, AdjustFactorsOnAfterAndBeforeTheEvent) {
  const struct {
    std::int32_t date;
    float day, cumulative;
    std::int32_t position;
  } cases[] = {
      {20240110, 0.5f, 0.5f, 0},   // on the event
      {20240115, 1.0f, 0.5f, 0},   // after it
      {20240105, 1.0f, 1.0f, -1},  // before the stock's first event
      {20240120, 0.8f, 0.4f, 1},
  };
  // A date on an event gives that event's day and cumulative factors and its index. A later date
  // gives day factor 1 and the cumulative factor of the latest event at or before it. A date
  // before the first event gives 1, 1 and position -1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // The sentinels show which outputs the call writes.
    float day = -7, cumulative = -7;
    std::int32_t position = -9;
    cache_->get_AdjustFactors(kStock, c.date, &day, &cumulative, 0, &position);
    EXPECT_EQ(c.day, day);
    EXPECT_EQ(c.cumulative, cumulative);
    EXPECT_EQ(c.position, position);
  }
  float day = -7, cumulative = -7;
  std::int32_t position = -9;
  // Unlike a date before the first event, which writes 1, 1 and -1, a stock with no events writes
  // nothing.
  cache_->get_AdjustFactors(kStock + 1, 20240110, &day, &cumulative, 0, &position);
  EXPECT_EQ(-7, day);  // a stock without events leaves everything alone
  EXPECT_EQ(-7, cumulative);
  EXPECT_EQ(-9, position);
}

TEST_F(RightsTablesTest, FindReportsPositionsEachInItsOwnWay) {
  // After this loop the stock's ex-rights dates are 20230101, 20230201, 20230301, 20240110 and
  // 20240120. Its capital dates are the same without 20240120.
  for (std::int32_t date : {20230101, 20230201, 20230301}) {
    const RightInfo r = right(kStock, date, 1, 1);
    const CapitalInfo c = capital(kStock, date, 1000);
    cache_->add_RightInfo(&r, 1, 0);
    cache_->add_CapitalInfo(&c, 1, 0);
  }
  const CapitalInfo c = capital(kStock, 20240110, 1000);
  cache_->add_CapitalInfo(&c, 1, 0);
  // Records of the stock: 20230101, 20230201, 20230301, 20240110 (position 3), ...
  std::int32_t position = 0;
  // Both lookups return the latest record at or before 20240111. Each table reports a different
  // position for it: 3 for ex-rights and 2 for capital.
  EXPECT_EQ(20240110, +cache_->find_RightInfo(kStock, 20240111, 0, &position)->date);
  EXPECT_EQ(3, position);
  EXPECT_EQ(20240110, +cache_->find_CapitalInfo(kStock, 20240111, 0, &position)->date);
  EXPECT_EQ(2, position);

  // Misses differ by table. Before the first record, ex-rights reports -1 and capital reports -2.
  // For an unknown stock, ex-rights leaves the position as it was while capital writes -2.
  EXPECT_EQ(nullptr, cache_->find_RightInfo(kStock, 20220101, 0, &position));
  EXPECT_EQ(-1, position);
  EXPECT_EQ(nullptr, cache_->find_CapitalInfo(kStock, 20220101, 0, &position));
  EXPECT_EQ(-2, position);
  position = 5;
  EXPECT_EQ(nullptr, cache_->find_RightInfo(kStock + 1, 20240111, 0, &position));
  EXPECT_EQ(5, position);
  EXPECT_EQ(nullptr, cache_->find_CapitalInfo(kStock + 1, 20240111, 0, &position));
  EXPECT_EQ(-2, position);
  // A start past the place searched for never looks back: the record before the start.
  EXPECT_EQ(20230201, +cache_->find_RightInfo(kStock, 20230101, 2, &position)->date);
  EXPECT_EQ(1, position);

  double first = 0, floatShares = 0;
  // 20230215 falls between the 20230201 and 20230301 records, so the 20230201 counts apply: 2 *
  // 1000 and 1000.
  EXPECT_NE(nullptr, cache_->get_CapitalAt(kStock, 20230215, &first, &floatShares, 0, nullptr));
  EXPECT_EQ(2000, first);
  EXPECT_EQ(1000, floatShares);

  std::uint32_t count = 0;
  CapitalInfo* const* onDate = cache_->get_CapitalInfoOfDate(&count, 20230201);
  ASSERT_EQ(1u, count);
  EXPECT_EQ(20230201, +onDate[0]->date);
  // No ex-rights record is dated 20230202, so the call returns null and also resets count from 1
  // to 0.
  EXPECT_EQ(nullptr, cache_->get_RightInfoOfDate(&count, 20230202));
  EXPECT_EQ(0u, count);
}

TEST_F(RightsTablesTest, RecordsTakenInAreAdjusted) {
  // The 20240101 capital record has zero float shares. Quotes dated before 20240112 keep TQ 100,
  // as does the stock without capital records. From 20240112 on, TQ is 5e6.
  const CapitalInfo capitals[] = {capital(kStock, 20240101, 0), capital(kStock, 20240112, 5e6)};
  cache_->add_CapitalInfo(capitals, 2, 0);
  // Factors set on the quote beforehand must come through unchanged, because this stock has no
  // events.
  DayQuote other = dayQuote(kStock + 1, 20240112, 9, 20240109);
  other.DR = 0.9f;
  other.TotalDR = 0.7f;
  const struct {
    const char* what;
    DayQuote record;
    float DR, TotalDR, TQ;
  } cases[] = {
      {"before any event", dayQuote(kStock, 20240109, 1, 20240103), 1.0f, 1.0f, 100},
      {"first trade after a holiday event", dayQuote(kStock, 20240112, 1, 20240109), 0.5f, 0.5f, 5e6f},
      {"later day", dayQuote(kStock, 20240115, 1, 20240112), 1.0f, 0.5f, 5e6f},
      {"on the event itself", dayQuote(kStock, 20240120, 1, 20240115), 0.8f, 0.4f, 5e6f},
      {"stock without events keeps its factors", other, 0.9f, 0.7f, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // put_Quote returns the record as the cache took it in, with its factors and TQ already
    // filled.
    const DayQuote* taken = cache_->put_Quote(&c.record);
    EXPECT_EQ(c.DR, +taken->DR);
    EXPECT_EQ(c.TotalDR, +taken->TotalDR);
    EXPECT_EQ(c.TQ, +taken->TQ);
  }
}

TEST_F(RightsTablesTest, BatchesOutOfDateOrderAreAdjustedLikeSingleRecords) {
  storeQuotes({dayQuote(kStock, 20240103, 1, 20240102), dayQuote(kStock, 20240112, 2, 20240109),
               dayQuote(kStock, 20240122, 3, 20240115)});
  // The third record goes back past the event of 20240120.
  const std::int32_t dates[] = {20240103, 20240122, 20240112};
  std::uint32_t count = 0;
  // Results follow the order of the requested dates, not date order. The 20240122 quote, whose
  // previous date is 20240115, spans the 20240120 event and gets 0.8 and 0.4. The following
  // 20240112 quote must still get only the holiday event's 0.5, so nothing carries over from the
  // record before it in the batch.
  DayQuote* const* quotes = cache_->get_QuotesOfStockOnDates(kStock, &count, dates, 3);
  ASSERT_EQ(3u, count);
  EXPECT_EQ(1.0f, +quotes[0]->TotalDR);
  EXPECT_EQ(0.4f, +quotes[1]->TotalDR);
  EXPECT_EQ(0.8f, +quotes[1]->DR);
  EXPECT_EQ(20240112, +quotes[2]->date);
  EXPECT_EQ(0.5f, +quotes[2]->TotalDR);
  EXPECT_EQ(0.5f, +quotes[2]->DR);
}

TEST_F(RightsTablesTest, StoredTablesArePackedBlobs) {
  // An empty table is the packed form of zero bytes.
  cache_->clear_CapitalInfo();
  const Bytes empty = storedValue(kCapitalInfoKey);
  ASSERT_EQ(CInternalZipUtil::kBlobHeaderSize, empty.size());
  // The 16 leading bytes are compared whole against this exact sequence.
  EXPECT_EQ(Bytes({'V', 'K', 'N', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Bytes(empty.begin(), empty.begin() + 16));

  // Adding nothing with last argument 1 just saves the current table, which holds the two setup
  // records.
  cache_->add_RightInfo(nullptr, 0, 1);
  const Bytes blob = storedValue(kRightInfoKey);
  // An outside reader: zlib inflates the body to the records, MD5 of the body in bytes 16..31.
  qxtest::TempFolder folder;
  qxtest::writeFile(folder / "blob", std::string(blob.begin(), blob.end()));
  // The script prints the hex of the zlib-inflated body and the result of the hash comparison.
  // Exit code 0 is checked first so that a script failure shows its output.
  const qxtest::CommandResult check = qxtest::runCommand(
      "python3 -c \"import sys,zlib,hashlib; b=open(sys.argv[1],'rb').read(); "
      "print(zlib.decompress(b[32:]).hex(), hashlib.md5(b[32:]).digest()==b[16:32])\" " +
      (folder / "blob"));
  ASSERT_EQ(0, check.exitCode) << check.output;
  std::string records;
  const Bytes content = unpacked(blob);
  // %02x gives lowercase two-digit hex, the same form as Python's bytes.hex().
  for (const std::uint8_t b : content) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    records += two;
  }
  EXPECT_EQ(records + " True\n", check.output);
  EXPECT_EQ(2 * RightInfo::kSize, content.size());
}

TEST_F(RightsTablesTest, AFullRefreshStoresOnlyWhatFollowsTheClear) {
  // The clear empties the in-memory table at once, so the range lookup returns null.
  cache_->clear_RightInfo();
  std::uint32_t count = 0;
  EXPECT_EQ(nullptr, cache_->get_RightInfoBetween(&count, kStock, 0, 99999999));
  const RightInfo fresh = right(kStock, 20240301, 0.9f, 0.9f);
  cache_->add_RightInfo(&fresh, 1, 0);
  // Only the record added after the clear is stored. The two setup records do not come back.
  cache_->add_RightInfo(nullptr, 0, 1);
  EXPECT_EQ(RightInfo::kSize, unpacked(storedValue(kRightInfoKey)).size());
}

TEST_F(RightsTablesTest, LoadingTakesValidRecordsOnly) {
  const RightInfo rights[] = {right(kStock, 20240110, 0.5f, 0.5f), right(kStock, 20240111, 0.5f, 0.5f, 0)};
  const CapitalInfo capitals[] = {capital(kStock, 20240110, 7), capital(kStock, 20240111, 8, 1)};
  // Clearing first leaves exactly these two ex-rights records in the stored table. The capital
  // table holds no setup records.
  cache_->clear_RightInfo();
  cache_->add_RightInfo(rights, 2, 1);
  cache_->add_CapitalInfo(capitals, 2, 1);
  InterfaceHandle<IQuoteCache> reloaded = openCache();
  std::uint32_t count = 0;
  reloaded->get_RightInfoBetween(&count, kStock, 0, 99999999);
  EXPECT_EQ(1u, count);  // event word 0 is not loaded
  reloaded->get_CapitalInfoBetween(&count, kStock, 0, 99999999);
  EXPECT_EQ(1u, count);  // flag other than 0 is not loaded

  // A damaged value is an empty table; the rest of the load goes on.
  storeValue(kRightInfoKey, {'V', 'K', 'N', 'Z', 1, 2, 3});
  reloaded = openCache();
  EXPECT_EQ(nullptr, reloaded->get_RightInfoBetween(&count, kStock, 0, 99999999));
  reloaded->get_CapitalInfoBetween(&count, kStock, 0, 99999999);
  EXPECT_EQ(1u, count);
}

TEST_F(RightsTablesTest, AStoredTableInAnyOrderLoadsIntoEachStocksDateOrder) {
  // Stocks interleaved, dates out of order, one stock and date twice (the later record counts).
  constexpr std::int32_t kOther = 600002;
  const RightInfo stored[] = {right(kStock, 20240112, 0.5f, 0.5f),  right(kOther, 20240109, 0.9f, 0.9f),
                              right(kStock, 20240103, 0.7f, 0.35f), right(kStock, 20240112, 0.6f, 0.21f),
                              right(kOther, 20240103, 0.8f, 0.72f), right(kOther, 20240115, 0.4f, 0.29f)};
  Bytes content(std::size(stored) * RightInfo::kSize);
  // Records are written one after another with no separator, then packed with the same routine the
  // cache uses to read them, making a stored value the cache did not write itself.
  for (std::size_t i = 0; i < std::size(stored); ++i) stored[i].store(content.data() + i * RightInfo::kSize);
  Bytes blob;
  ASSERT_EQ(CInternalZipUtil::kBlobOk, CInternalZipUtil::compressBlob(blob, content.data(), content.size(), 9));
  storeValue(kRightInfoKey, blob);

  InterfaceHandle<IQuoteCache> reloaded = openCache();
  const struct {
    std::int32_t stock;
    std::vector<std::int32_t> dates;
    std::vector<float> dayFactors;
  } expected[] = {{kStock, {20240103, 20240112}, {0.7f, 0.6f}},
                  {kOther, {20240103, 20240109, 20240115}, {0.8f, 0.9f, 0.4f}}};
  for (const auto& stock : expected) {
    std::uint32_t count = 0;
    RightInfo* const* records = reloaded->get_RightInfoBetween(&count, stock.stock, 0, 99999999);
    ASSERT_EQ(stock.dates.size(), count) << stock.stock;
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(stock.dates[i], +records[i]->date) << stock.stock;
      EXPECT_EQ(stock.dayFactors[i], +records[i]->DR) << stock.stock;
    }
  }
}

TEST_F(RightsTablesTest, SavingNeedsTheWriter) {
  // Without a writer, every call that saves raises the null-pointer exception with this message.
  // That covers adding with last argument 1 and clearing, while adding with last argument 0 goes
  // ahead.
  cache_->set_QuoteWriter(nullptr);
  const RightInfo r = right(kStock, 20240301, 1, 1);
  expectRaised<CNullPointerException>([&] { cache_->add_RightInfo(&r, 1, 1); }, "QuoteWriter 还没有赋值");
  expectRaised<CNullPointerException>([&] { cache_->clear_CapitalInfo(); }, "QuoteWriter 还没有赋值");
  cache_->add_RightInfo(&r, 1, 0);  // without saving no writer is needed
}

}  // namespace
