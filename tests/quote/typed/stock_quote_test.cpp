// The day-quote store over one small store per process (the process-wide
// context is set up once): 30 trade dates; the composite index and stock A
// on every date, B from the 6th to the 15th date, C from the 21st on; more
// ids without history for the merge cases, each case using its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fakes/stock_store_builder.h"
#include "quote/chunkfile/Md5.h"
#include "quote/typed/DayFile.h"
#include "tests/fakes/temp_folder.h"
#include "tests/quote/typed/day_file_bytes.h"

namespace {

using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::CTStockDate;
using VKN::VKNChunk::CStockQuoteChunkEnum;
using VKN::VKNChunk::DayRecords;

// These are the ids with histories; each merge case takes its own id from kFirstFree on, so stored
// leftovers cannot mix.
constexpr std::int32_t kIndex = CStockQuoteChunkEnum::kCompositeIndexId;
constexpr std::int32_t kA = 0x1000010;
constexpr std::int32_t kB = 0x1000020;
constexpr std::int32_t kC = 0x1000030;
constexpr std::int32_t kFirstFree = 0x1000100;  // ids without history
constexpr int kDays = 30;
// The stocks the store lists: the most records one day file may hold.
constexpr std::size_t kListed = 4;

// Dates run from 20240101 to 20240130 for i from 0 to 29, all in one month, so date - day(0) gives
// back i.
std::int32_t day(int i) { return 20240101 + i; }

// Open, high and low follow from the close, so a record is fixed by its id, day and close.
CTStockDate record(std::int32_t stockId, int i, float close) {
  CTStockDate r;
  r.stockId = stockId;
  r.date = day(i);
  r.open = close - 1;
  r.close = close;
  r.high = close + 1;
  r.low = close - 2;
  r.volume = 1000;
  r.floatShares = 100;
  r.adjustFactor = 1;
  return r;
}

// The low 12 bits of the id times 100, plus the day. kA gives 1600 + i and kB gives 3200 + i, so
// each stock and day has its own close.
float closeOf(std::int32_t stockId, int i) { return static_cast<float>((stockId & 0xFFF) * 100 + i); }

void historyOf(std::int32_t stockId, DayRecords& out) {
  out.clear();
  // first 0 and last -1 leave the history empty for any other id.
  int first = 0, last = -1;
  if (stockId == kIndex || stockId == kA) last = kDays - 1;
  // B covers days 5 to 14, and C days 20 to 29.
  if (stockId == kB) first = 5, last = 14;
  if (stockId == kC) first = 20, last = kDays - 1;
  for (int i = first; i <= last; ++i) out.push_back(record(stockId, i, closeOf(stockId, i)));
}

// readDate is expected to give records in ascending id order, so the expected ids are sorted
// first.
std::vector<std::int32_t> ascending(std::vector<std::int32_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::int32_t> idsOf(const DayRecords& records) {
  std::vector<std::int32_t> ids;
  for (const CTStockDate& r : records) ids.push_back(r.stockId);
  return ids;
}

std::vector<std::int32_t> datesOf(const DayRecords& records) {
  std::vector<std::int32_t> dates;
  for (const CTStockDate& r : records) dates.push_back(r.date);
  return dates;
}

std::vector<std::int32_t> days(int first, int last) {
  std::vector<std::int32_t> out;
  for (int i = first; i <= last; ++i) out.push_back(day(i));
  return out;
}

class StockQuoteTest : public ::testing::Test {
 protected:
  // The store is built once and shared by every test, so tests that change it put it back.
  static void SetUpTestSuite() {
    folder_ = new qxtest::TempFolder;
    const std::string store = *folder_ / "store";
    std::filesystem::create_directories(store + "/env");
    std::filesystem::create_directories(store + "/log");
    qxtest::StockStoreSpec spec{store, "data211.qxdb", days(0, kDays - 1), {kIndex, kA, kB, kC}, historyOf};
    // Sixteen more ids with no history, kFirstFree to kFirstFree + 15.
    for (int i = 0; i < 16; ++i) spec.stockIds.push_back(kFirstFree + i);
    ASSERT_TRUE(qxtest::buildStockStore(spec));
    host_ = new qxtest::StoreHost(store);
    store_ = new CStockQuoteChunkEnum("data211.qxdb", 10);
  }
  static void TearDownTestSuite() {
    // The store is released before the host and the folder it reads from.
    store_.reset();
    delete host_;
    delete folder_;
  }

  std::string path(const std::string& name) const { return *folder_ / name; }

  static qxtest::TempFolder* folder_;
  static qxtest::StoreHost* host_;
  static VKN::Util::Handle<CStockQuoteChunkEnum> store_;
};

qxtest::TempFolder* StockQuoteTest::folder_ = nullptr;
qxtest::StoreHost* StockQuoteTest::host_ = nullptr;
VKN::Util::Handle<CStockQuoteChunkEnum> StockQuoteTest::store_;

TEST_F(StockQuoteTest, TheIndexDatesSetTheContextUpOnce) {
  std::vector<std::int32_t> dates;
  EXPECT_EQ(kDays, store_->getTradeDates(dates));
  EXPECT_EQ(days(0, kDays - 1), dates);

  VKN::Util::Handle<VKN::VKNChunk::InternalContext> first, second;
  store_->getContext(first);
  VKN::Util::Handle<CStockQuoteChunkEnum> other(new CStockQuoteChunkEnum("data211.qxdb", 10));
  other->getContext(second);
  // Two store objects hand back the same context object.
  EXPECT_EQ(first.get(), second.get());
  std::vector<std::int32_t> indexDates;
  // The context's index dates are the trade dates.
  first->getIndexDates(indexDates);
  EXPECT_EQ(dates, indexDates);
}

TEST_F(StockQuoteTest, ReadsAStockWithItsDates) {
  DayRecords history;
  // Returns 1 for a stock found. history[2] is day 7, since B starts at day 5.
  EXPECT_EQ(1, store_->readStock(kB, history));
  EXPECT_EQ(days(5, 14), datesOf(history));
  EXPECT_EQ(closeOf(kB, 7), history[2].close);
  // Returns 0 and an empty history for an id without one.
  EXPECT_EQ(0, store_->readStock(kFirstFree + 15, history));
  EXPECT_TRUE(history.empty());
}

TEST_F(StockQuoteTest, ReadDateAcrossTheIndexAndItsEnds) {
  struct Case {
    std::int32_t date;
    int window;
    std::vector<std::int32_t> ids;
  };
  const Case cases[] = {
      {day(0), 10, {kIndex, kA}},              // first index date: window cut at the start
      {day(kDays - 1), 10, {kIndex, kA, kC}},  // last index date: cut at the end
      {day(10), 10, {kIndex, kA, kB}},
      {day(17), 2, {kIndex, kA}},      // B has ended, C not begun
      {day(14), 0, {kIndex, kA, kB}},  // B's last date, a window of one date
      {day(20), 3, {kIndex, kA, kC}},  // C's first date
      {20240215, 10, {}},              // not an index date
  };
  for (const Case& c : cases) {
    // The window changes per case, and each date is read once fresh and once from the cache.
    store_->setCacheWindow(c.window);
    DayRecords records;
    // readDate returns the number of records, one per stock trading on that date.
    EXPECT_EQ(static_cast<int>(c.ids.size()), store_->readDate(c.date, records)) << c.date;
    EXPECT_EQ(ascending(c.ids), idsOf(records)) << c.date;
    for (const CTStockDate& r : records) {
      EXPECT_EQ(c.date, r.date);
      // date - day(0) is the day index because all the dates lie in January. For 20240215 there
      // are no records to check.
      EXPECT_EQ(closeOf(r.stockId, c.date - day(0)), r.close);
    }
    // Again, from the cache.
    EXPECT_EQ(ascending(c.ids), idsOf((store_->readDate(c.date, records), records))) << c.date;
  }
  // Puts the window back to 10 for later tests; the 10 returned is the previous window, from the
  // last case.
  EXPECT_EQ(10, store_->setCacheWindow(10));
}

TEST_F(StockQuoteTest, MergeStockPutsEarlierFirstReplacesAndAppends) {
  const std::int32_t id = kFirstFree;
  DayRecords history;
  // Merges day 5 and day 6, with closes 1 and 2.
  store_->mergeStock({record(id, 5, 1), record(id, 6, 2)});
  store_->mergeStock({record(id, 4, 3)});  // before the first: first
  store_->mergeStock({record(id, 5, 4)});  // inside: replaces
  store_->mergeStock({record(id, 7, 5)});  // after the last: appended
  ASSERT_EQ(1, store_->readStock(id, history));
  EXPECT_EQ(days(4, 7), datesOf(history));
  std::vector<float> closes;
  for (const CTStockDate& r : history) closes.push_back(r.close);
  // Day 4 comes from the second merge, day 5 is replaced by the third, day 6 is kept, and day 7 is
  // appended: closes 3, 4, 2, 5.
  EXPECT_EQ((std::vector<float>{3, 4, 2, 5}), closes);
  EXPECT_EQ(2, history[0].state) << "the first record of a history";

  // Deleting returns 0 and leaves no history, so the id is free again.
  EXPECT_EQ(0, store_->deleteStock(id));
  EXPECT_EQ(0, store_->readStock(id, history));
}

TEST_F(StockQuoteTest, FlushAlignsToTheEarliestLastDateAndKeepsStoredHistories) {
  const std::int32_t early = kFirstFree + 1, later = kFirstFree + 2, afterwards = kFirstFree + 3;
  // mergeDay returns the number of records taken, here 4.
  EXPECT_EQ(4, store_->mergeDay(
                   {record(early, 3, 1), record(later, 3, 2), record(afterwards, 10, 3), record(kC, kDays - 1, -1)}));
  // A stock merged twice before a flush keeps both merges.
  store_->mergeDay({record(early, 4, 4), record(later, 4, 5)});
  // later now reaches day 6, while early reaches only day 4.
  store_->mergeDay({record(later, 5, 6), record(later, 6, 7)});
  DayRecords history;
  EXPECT_EQ(0, store_->readStock(early, history)) << "nothing is written before the flush";

  // The last dates are: early 4, later 6, afterwards 10, and C 29. The earliest of these, 4, is
  // where every merged history is cut.
  store_->flush(7);
  EXPECT_EQ(7, store_->flush(8)) << "the previous tag";
  store_->readStock(early, history);
  EXPECT_EQ(days(3, 4), datesOf(history));
  EXPECT_EQ(4, history[1].close);
  store_->readStock(later, history);
  EXPECT_EQ(days(3, 4), datesOf(history)) << "cut at the earliest last date";
  // afterwards begins at day 10, past the cut, so it keeps nothing.
  EXPECT_EQ(0, store_->readStock(afterwards, history)) << "no empty history is stored";
  store_->readStock(kC, history);
  // C's merged record at day 29 is cut away too, so its close of -1 never reaches the store.
  ASSERT_EQ(days(20, kDays - 1), datesOf(history)) << "a stored history is never replaced by an empty one";
  EXPECT_EQ(closeOf(kC, kDays - 1), history.back().close);

  // Cleanup for the shared store.
  store_->deleteStock(early);
  store_->deleteStock(later);
}

TEST_F(StockQuoteTest, AFlushShowsInReadDate) {
  const std::int32_t id = kFirstFree + 4;
  DayRecords records;
  // The first read fills the date cache.
  store_->readDate(day(3), records);
  EXPECT_EQ(ascending({kIndex, kA}), idsOf(records));
  store_->mergeDay({record(id, 3, 9)});
  // flush writes the merged day, so readDate sees the new id.
  store_->flush(0);
  store_->readDate(day(3), records);
  EXPECT_EQ(ascending({kIndex, kA, id}), idsOf(records));
  store_->deleteStock(id);
  // Rewrites A's day 0 with its own close, so no data changes.
  store_->mergeStock({record(kA, 0, closeOf(kA, 0))});  // a write clears the date cache
  store_->readDate(day(3), records);
  EXPECT_EQ(ascending({kIndex, kA}), idsOf(records));
}

TEST_F(StockQuoteTest, TruncateCalendarCutsTheIndexOnly) {
  DayRecords history;
  // Returns 1 when given the first date, and nothing is cut.
  EXPECT_EQ(1, store_->truncateCalendar(day(0)));
  store_->readStock(kIndex, history);
  EXPECT_EQ(kDays, static_cast<int>(history.size())) << "nothing before the first date: unchanged";

  // Dates from day 25 on are removed, leaving days 0 to 24.
  store_->truncateCalendar(day(25));
  store_->readStock(kIndex, history);
  EXPECT_EQ(days(0, 24), datesOf(history));

  DayRecords restore;
  historyOf(kIndex, restore);
  // Merging the five cut records back restores the index for the tests that follow.
  store_->mergeStock(DayRecords(restore.begin() + 25, restore.end()));
  store_->readStock(kIndex, history);
  EXPECT_EQ(days(0, kDays - 1), datesOf(history));
}

TEST_F(StockQuoteTest, Digests) {
  DayRecords records;
  // The expected digest is the MD5 of day 8's records, packed back to back in readDate order.
  store_->readDate(day(8), records);
  ByteArray bytes(records.size() * CTStockDate::kPackedSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].pack(bytes.data() + i * CTStockDate::kPackedSize);
  std::uint8_t expected[16];
  VKN::Util::md5Buffer(expected, bytes.data(), bytes.size());

  ByteArray digest{1, 2, 3};
  // Returns 3 records, and the digest replaces the three bytes held before.
  EXPECT_EQ(3, store_->dateDigest(day(8), digest));
  EXPECT_EQ(ByteArray(expected, expected + 16), digest);
  digest = {9};
  // There are no records on 20240301, so it returns 0.
  EXPECT_EQ(0, store_->dateDigest(20240301, digest));
  EXPECT_EQ(ByteArray{9}, digest) << "left as it was";

  // Returns 1 and a 16-byte digest for a stock with history, and 0 for one without.
  EXPECT_EQ(1, store_->stockDigest(kB, digest));
  EXPECT_EQ(16u, digest.size());
  EXPECT_EQ(0, store_->stockDigest(kFirstFree + 15, digest));
}

// ---- day-quote files -------------------------------------------------------

std::string fileBytes(const std::string& path) {
  // Reads the whole file as binary.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(StockQuoteTest, ExportAndImportCompressedAndRaw) {
  DayRecords expected;
  store_->readDate(day(10), expected);
  for (const bool compress : {true, false}) {
    const std::string file = path(compress ? "packed.bin" : "raw.bin");
    // A file already there is overwritten.
    std::ofstream(file) << "an older file";
    const int length = store_->export_to_file_byquotedate(day(10), file, compress);
    const std::string bytes = fileBytes(file);
    // The header takes 36 bytes; the rest is the body, whose length export returns.
    ASSERT_EQ(36u + static_cast<std::size_t>(length), bytes.size());
    VKN::VKNChunk::DayFileHeader header;
    header.unpack(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    EXPECT_EQ(day(10), header.date);
    // Day 10 holds the index, A and B.
    EXPECT_EQ(3, header.count);
    EXPECT_EQ(length, header.bodyLength);
    EXPECT_EQ(compress ? 1 : 0, header.compressed);
    if (!compress) {
      // Raw records are 62 bytes each, so 3 * 62 = 186.
      EXPECT_EQ(3 * 62, length);
    }
    std::uint8_t digest[16];
    // The digest covers the body as stored, meaning the compressed bytes when compressed.
    VKN::Util::md5Buffer(digest, bytes.data() + 36, bytes.size() - 36);
    EXPECT_EQ(0, std::memcmp(digest, header.digest, 16)) << "the MD5 of the body as written";

    // Starts with a record that the import must replace.
    DayRecords imported{record(1, 1, 1)};
    // kListed is the most records the file may hold; the import returns how many it read.
    EXPECT_EQ(3, store_->importFromFile(0, file, kListed, imported));
    ASSERT_EQ(expected.size(), imported.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The records are compared as packed bytes, which checks every field at once.
      ByteArray a(62), b(62);
      expected[i].pack(a.data());
      imported[i].pack(b.data());
      EXPECT_EQ(a, b);
    }
  }
}

TEST_F(StockQuoteTest, ExportOfADateWithoutRecords) {
  const std::string file = path("none.bin");
  // Asking to compress a date with no records still gives 0.
  EXPECT_EQ(0, store_->export_to_file_byquotedate(20240301, file, true));
  const std::string bytes = fileBytes(file);
  ASSERT_EQ(36u, bytes.size());
  EXPECT_EQ(0, bytes[16]) << "no records: not compressed";
  DayRecords imported;
  EXPECT_EQ(0, store_->importFromFile(0, file, kListed, imported));
  // A folder that does not exist makes export throw.
  EXPECT_THROW(store_->export_to_file_byquotedate(day(1), path("no/such/folder.bin"), false), VKN::Util::CVKNException);
}

TEST_F(StockQuoteTest, ADayFileIsImportedOnlyWhole) {
  ByteArray records(2 * 62);
  record(kA, 1, 5).pack(records.data());
  record(kB, 1, 6).pack(records.data() + 62);
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    // Two records, A and B on day 1, as a whole file built by qxtest::dayFileOf.
    const std::string whole = qxtest::dayFileOf(day(1), records, 62, compressed);
    DayRecords out;
    std::ofstream(path("whole.bin"), std::ios::binary) << whole;
    EXPECT_EQ(2, store_->importFromFile(0, path("whole.bin"), kListed, out));
    EXPECT_EQ(kB, out[1].stockId);
    // Every damaged form must throw a message that names the file, and must leave the output
    // empty.
    for (const qxtest::DamagedDayFile& damaged : qxtest::damagedDayFiles(whole)) {
      SCOPED_TRACE(damaged.what);
      std::ofstream(path("damaged.bin"), std::ios::binary | std::ios::trunc) << damaged.bytes;
      DayRecords none;
      try {
        store_->importFromFile(0, path("damaged.bin"), kListed, none);
        ADD_FAILURE() << "accepted";
      } catch (const VKN::Util::CVKNException& error) {
        EXPECT_EQ(error.message().rfind("day file " + path("damaged.bin") + ": ", 0), 0u) << "says which and why";
      }
      EXPECT_TRUE(none.empty());
    }
  }
  try {
    DayRecords out;
    store_->importFromFile(0, path("missing.bin"), kListed, out);
    ADD_FAILURE() << "a missing file";
  } catch (const VKN::Util::CVKNException& error) {
    // errno 2 is ENOENT, the code for a missing file.
    EXPECT_EQ(0u, error.message().find("Fail to open input quote file: " + path("missing.bin") + " ,err=2,"));
  }
}

}  // namespace
