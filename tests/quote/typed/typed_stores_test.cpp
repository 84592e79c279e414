// The typed stores over a real environment: fund net values merged day by
// day and read by fund and by date, fund holdings by quarter, finance
// reports by quarter, the classroom stores and the user information with
// its protected key.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ios>

#include "quote/typed/DayFile.h"
#include "quote/typed/Finance.h"
#include "quote/typed/FundInfoChunk.h"
#include "quote/typed/FundNetValue.h"
#include "quote/typed/FundStock.h"
#include "quote/typed/HomeworkChunkEnum.h"
#include "quote/typed/UserInfoChunkEnum.h"
#include "tests/quote/db/db_test_support.h"
#include "tests/quote/typed/day_file_bytes.h"

namespace {

using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::CFundNetValue;
using VKN::ChunkDataType::CIndex;
using VKN::Util::Handle;
using namespace VKN::VKNChunk;

// Every store in this file opens the same database file, so records written by one store are seen
// by the others.
constexpr char kFile[] = "fdata211.qxdb";

void appendI32(ByteArray& out, std::int32_t value) { VKN::ChunkDataType::appendInt32(out, value); }
void appendText(ByteArray& out, const std::string& text) {
  appendI32(out, static_cast<std::int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Same zlib helper as in the record tests. The stores here expect compressed values for their
// typed records.
ByteArray zlibOf(const ByteArray& plain) {
  ByteArray out(compressBound(plain.size()));
  uLongf size = out.size();
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, plain.data(), plain.size(), 6));
  out.resize(size);
  return out;
}

// "基金" in GBK.
const std::string kJijin = "\xBB\xF9\xBD\xF0";

// ---- fund net values -------------------------------------------------------

class FundNetValueTest : public qxtest::DbThreadTest {
 protected:
  // Uses the process-wide context and sets it up with empty arguments only if no earlier test has
  // done so. It then copies the trading calendar that day(n) indexes.
  FundNetValueTest() {
    auto instance = InternalContext::getInstance();
    context_ = instance.handle();
    if (!context_->isInitialised()) context_->setup({}, {}, {});
    context_->getCalendar(calendar_);
  }

  // The fund information pack listing `ids`.
  void listFunds(const std::vector<std::int32_t>& ids) {
    // Builds a fund information pack: three zero header integers, the count, then for each fund
    // its id, group 1, attribute 0, the decimal id as code, a name and an empty text, and finally
    // a zero group count. It is stored under key 0.
    ByteArray pack;
    for (int i = 0; i < 3; ++i) appendI32(pack, 0);
    appendI32(pack, static_cast<std::int32_t>(ids.size()));
    for (std::int32_t id : ids) {
      appendI32(pack, id);
      appendI32(pack, 1);
      appendI32(pack, 0);
      appendText(pack, std::to_string(id));
      appendText(pack, kJijin);
      appendText(pack, "");
    }
    appendI32(pack, 0);
    Handle<CFundInfoPackChunkEnum> info(new CFundInfoPackChunkEnum(kFile));
    info->insertOne(0, pack);
  }

  // at() throws if n is past the end of the calendar, so tests only use small day numbers.
  std::int32_t day(int n) const { return calendar_.at(static_cast<std::size_t>(n)); }

  // flag defaults to 0 for given records. The expected filled-in days in the cases below carry
  // flag 1.
  CFundNetValue value(std::int32_t fundId, int n, float v, std::uint8_t flag = 0) const {
    CFundNetValue r;
    r.fundId = fundId;
    r.date = day(n);
    r.value = v;
    r.flag = flag;
    return r;
  }

  // A series of `fundId` on days first..last, value = day number.
  CFundNetValueQuoteChunkEnum::Series series(std::int32_t fundId, int first, int last) const {
    CFundNetValueQuoteChunkEnum::Series s;
    // Each value equals its day number, so describe shows n after the colon.
    for (int n = first; n <= last; ++n) s.push_back(value(fundId, n, static_cast<float>(n)));
    return s;
  }

  // Each call builds a separate store over the same file and context, so the tests can check what
  // survives writeBack.
  Handle<CFundNetValueQuoteChunkEnum> open() { return new CFundNetValueQuoteChunkEnum(kFile, context_); }

  Handle<InternalContext> context_;
  std::vector<std::int32_t> calendar_;
};

// Turns each record into date:value/flag, with the value cut to an int, so a mismatch prints
// readable lines.
std::vector<std::string> describe(const CFundNetValueQuoteChunkEnum::Series& s) {
  std::vector<std::string> out;
  for (const CFundNetValue& r : s) {
    out.push_back(std::to_string(r.date) + ":" + std::to_string(static_cast<int>(r.value)) + "/" +
                  std::to_string(r.flag));
  }
  return out;
}

TEST_F(FundNetValueTest, UpdateExtendsReplacesAndStartsSeries) {
  using Series = CFundNetValueQuoteChunkEnum::Series;
  auto s = [&](int first, int last) { return series(1, first, last); };
  auto join = [](Series a, const Series& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    int updateDay;
    Series records;
    Series fund1;  // its stored series runs from day 2 to day 5
    Series fund2;  // no stored series
  };
  // Fund 1 starts each case stored for days 2 to 5. Updating day 8 with no record fills days 6 to
  // 8 with the last value 5 and flag 1. A record for day 8 fills only days 6 and 7. An inside day
  // is replaced only when it has a record. An unseen fund starts on the update day. A day before
  // the first is not prepended, and unlisted fund 9 is dropped.
  const Case cases[] = {
      {"a later day without a record fills with the last value",
       8,
       {},
       join(s(2, 5), {value(1, 6, 5, 1), value(1, 7, 5, 1), value(1, 8, 5, 1)}),
       {}},
      {"a later day with a record",
       8,
       {value(1, 8, 42)},
       join(s(2, 5), {value(1, 6, 5, 1), value(1, 7, 5, 1), value(1, 8, 42)}),
       {}},
      {"a day inside with a record replaces that day",
       3,
       {value(1, 3, 42)},
       join(join(s(2, 2), {value(1, 3, 42)}), s(4, 5)),
       {}},
      {"a day inside without a record; a new fund starts on the day", 4, {value(2, 4, 7)}, s(2, 5), {value(2, 4, 7)}},
      {"a day before the first; a fund not listed", 1, {value(1, 1, 42), value(9, 1, 1)}, s(2, 5), {}},
  };
  // Only funds 1 and 2 are in the pack, which is why fund 9's record has no effect.
  listFunds({1, 2});
  for (const Case& c : cases) {
    auto store = open();
    // Each case resets the store: fund 1's series is inserted again and fund 2's entry is removed,
    // so earlier cases leave nothing behind.
    store->insertSeries(1, s(2, 5));
    store->removeAll({{2, {}}}, 1);
    EXPECT_EQ(0, store->update(day(c.updateDay), c.records)) << c.what;
    Series out;
    store->readQuotes(1, out);
    EXPECT_EQ(describe(c.fund1), describe(out)) << c.what;
    store->readQuotes(2, out);
    EXPECT_EQ(describe(c.fund2), describe(out)) << c.what;

    // Durable after writeBack.
    store->writeBack();
    auto reopened = open();
    reopened->readQuotes(1, out);
    EXPECT_EQ(describe(c.fund1), describe(out)) << c.what;
    reopened->readQuotes(2, out);
    EXPECT_EQ(describe(c.fund2), describe(out)) << c.what;
  }
}

TEST_F(FundNetValueTest, WriteBackRecordsTheDaysInTheChecksumStore) {
  listFunds({1});
  auto store = open();
  // One update with a record and one with none. Each updated day gets its own entry in the
  // checksum store.
  store->update(day(30), {value(1, 30, 1)});
  store->update(day(31), {});
  store->writeBack();
  std::unordered_map<std::int32_t, ByteArray> chunks;
  Handle<CCheckSumChunkEnum<CIndex<long>>> checksum(new CCheckSumChunkEnum<CIndex<long>>(kFile));
  checksum->loadChunkIndex("fundnetvalue", chunks);
  // The entries are kept under the "fundnetvalue" name and keyed by date. Day 30's entry holds no
  // bytes, and day 31 still has an entry although its update had no records.
  ASSERT_EQ(2u, chunks.size());
  EXPECT_TRUE(chunks.at(day(30)).empty());
  EXPECT_TRUE(chunks.count(day(31)));
}

TEST_F(FundNetValueTest, UpdateOutsideTheCalendarChangesNothing) {
  listFunds({1});
  auto store = open();
  store->insertSeries(1, series(1, 2, 5));
  try {
    // The date is not in the calendar, so update throws with the date in the message. The stored
    // series must stay as it was.
    store->update(19950101, {value(1, 3, 9)});
    ADD_FAILURE() << "not a trade date";
  } catch (const CNetValueDateNotInGlobalContextErr& error) {
    EXPECT_EQ(error.message(), "net values of 19950101: not a trade date");
  }
  // A date that cannot exist in any calendar is rejected in the same way.
  EXPECT_THROW(store->update(20240230, {}), CNetValueDateNotInGlobalContextErr);
  CFundNetValueQuoteChunkEnum::Series out;
  store->readQuotes(1, out);
  EXPECT_EQ(describe(series(1, 2, 5)), describe(out));

  // Days of today's years are in the calendar.
  EXPECT_EQ(0, store->update(20250102, {}));
  store->readQuotes(1, out);
  EXPECT_EQ(20250102, out.back().date);
}

TEST_F(FundNetValueTest, ReadByDate) {
  listFunds({1, 2, 3});
  auto store = open();
  store->insertSeries(1, series(1, 2, 5));
  store->insertSeries(2, series(2, 4, 9));
  // The list starts with an unrelated record to show that readQuotesByDate replaces the contents.
  // The return value counts the funds with a value on the day.
  CFundNetValueQuoteChunkEnum::Series out{value(7, 1, 1)};
  EXPECT_EQ(2, store->readQuotesByDate(day(4), out));
  EXPECT_EQ((std::vector<std::string>{std::to_string(day(4)) + ":4/0", std::to_string(day(4)) + ":4/0"}),
            describe(out));
  // On day 2 only fund 1 has a value. Fund 2 starts on day 4 and fund 3 has no series, so both are
  // skipped without error.
  EXPECT_EQ(1, store->readQuotesByDate(day(2), out)) << "fund 2 starts later";
  EXPECT_EQ(1, out[0].fundId);
  try {
    // A day after fund 1's last stored day is an error, not a skip. The message names the fund,
    // its last day and the requested day.
    store->readQuotesByDate(day(6), out);
    ADD_FAILURE() << "fund 1 ends before the day";
  } catch (const VKN::Util::CBadQuoteDataException& error) {
    EXPECT_EQ(error.message(),
              "fund 1: its stored net values end on " + std::to_string(day(5)) + ", before " + std::to_string(day(6)));
  }

  // A fund with no series returns 0 and leaves an empty list, not stale contents.
  EXPECT_EQ(0, store->readQuotes(3, out));
  EXPECT_TRUE(out.empty()) << "a fund without series empties the list";
}

TEST_F(FundNetValueTest, TheCacheLimitNeverDropsMergedSeries) {
  // 1100 stored series starting on day 10; 100 new funds merged on day 5.
  std::vector<std::int32_t> ids;
  // All 1200 ids are listed, so the 100 funds that get no stored series are still accepted by
  // update.
  for (std::int32_t id = 1; id <= 1200; ++id) ids.push_back(id);
  listFunds(ids);
  {
    auto writer = open();
    // The writer stays in its own block so its handle is released before the second store opens.
    for (std::int32_t id = 1; id <= 1100; ++id) writer->insertSeries(id, series(id, 10, 12));
  }
  auto store = open();
  CFundNetValueQuoteChunkEnum::Series records;
  for (std::int32_t id = 1101; id <= 1200; ++id) records.push_back(value(id, 5, static_cast<float>(id)));
  // The 100 new funds exist only as merged, unwritten series after this call.
  store->update(day(5), records);
  CFundNetValueQuoteChunkEnum::Series out;
  // Reading every stored series loads far more series than the new ones, to exceed the store's
  // cache while the merged series are still unwritten.
  for (std::int32_t id = 1; id <= 1100; ++id) store->readQuotes(id, out);
  store->writeBack();

  auto reopened = open();
  // Each new fund must come back with its single merged value after writeBack and reopening.
  for (std::int32_t id = 1101; id <= 1200; ++id) {
    ASSERT_EQ(1, reopened->readQuotes(id, out)) << id;
    EXPECT_EQ(static_cast<float>(id), out[0].value);
  }
}

TEST(NetValueFile, RawCompressedEmptyDamagedAndMissing) {
  constexpr std::size_t kFunds = 3;  // the funds listed
  qxtest::TempFolder folder;
  auto write = [&](const std::string& name, const std::string& bytes) {
    qxtest::writeFile(folder / name, bytes);
    return folder / name;
  };
  // Three 16-byte records are packed back to back in 48 bytes. Record i has fund id 10+i and value
  // 1.5*i, so record 2 has fund 12 and value 3.0.
  ByteArray body(48);
  for (int i = 0; i < 3; ++i) {
    CFundNetValue r;
    r.fundId = 10 + i;
    r.date = 20240105;
    r.value = 1.5f * static_cast<float>(i);
    r.flag = 0;
    r.pack(body.data() + 16 * i);
  }
  CFundNetValueQuoteChunkEnum::Series records;
  std::int32_t date = 0;
  // The call returns the record count and writes the file's date into `date`.
  EXPECT_EQ(3, CFundNetValueQuoteChunkEnum::readNetValueFile(
                   write("raw.bin", qxtest::dayFileOf(20240105, body, 16, false)), kFunds, date, records));
  EXPECT_EQ(20240105, date);
  EXPECT_EQ(12, records[2].fundId);
  EXPECT_EQ(3.0f, records[2].value);

  const std::string packed = qxtest::dayFileOf(20240106, body, 16, true);
  EXPECT_EQ(3, CFundNetValueQuoteChunkEnum::readNetValueFile(write("packed.bin", packed), kFunds, date, records));
  EXPECT_EQ(20240106, date);

  // A day file with an empty body gives 0 records.
  EXPECT_EQ(0, CFundNetValueQuoteChunkEnum::readNetValueFile(write("empty.bin", qxtest::dayFileOf(1, {}, 16, false)),
                                                             kFunds, date, records));
  for (const std::string& whole : {qxtest::dayFileOf(20240105, body, 16, false), packed}) {
    // Each damaged form of the raw and the compressed file must fail with a message starting "day
    // file <path>: ", so the file and the reason are both reported.
    for (const qxtest::DamagedDayFile& damaged : qxtest::damagedDayFiles(whole)) {
      SCOPED_TRACE(damaged.what);
      const std::string file = write("damaged.bin", damaged.bytes);
      try {
        CFundNetValueQuoteChunkEnum::readNetValueFile(file, kFunds, date, records);
        ADD_FAILURE() << "accepted";
      } catch (const VKN::Util::CVKNException& error) {
        EXPECT_EQ(error.message().rfind("day file " + file + ": ", 0), 0u) << "says which and why";
      }
    }
  }
  // A body whose digest is right but that does not inflate.
  const ByteArray garbage(40, 0x5A);
  // The header matches the garbage body but the body does not inflate. This case must surface as
  // CNoEnoughMemoryException.
  EXPECT_THROW(
      CFundNetValueQuoteChunkEnum::readNetValueFile(
          write("bad.bin", qxtest::dayFileBytes(qxtest::dayFileHeader(1, 2, true, garbage), garbage)), kFunds, date, records),
      VKN::Util::CNoEnoughMemoryException);
  try {
    // A missing file throws COpenFileFailedException, whose message names the path and the system
    // error text for ENOENT.
    CFundNetValueQuoteChunkEnum::readNetValueFile(folder / "none.bin", kFunds, date, records);
    ADD_FAILURE() << "no file";
  } catch (const VKN::Util::COpenFileFailedException& error) {
    EXPECT_EQ(error.message(), "cannot open net value file " + (folder / "none.bin") + ": " + std::strerror(ENOENT));
  }
}

// ---- fund holdings ---------------------------------------------------------

class FundStockTest : public qxtest::DbThreadTest {};

TEST_F(FundStockTest, QuartersComeFromTheChecksumStore) {
  Handle<CFundStockQuoteChunkEnum> store(new CFundStockQuoteChunkEnum(kFile));
  // listQuarters empties the list first (the 99 goes), and returns 0 when the checksum store has
  // no quarters.
  std::vector<std::int32_t> quarters{99};
  EXPECT_EQ(0, store->listQuarters(quarters));
  EXPECT_TRUE(quarters.empty());

  Handle<CCheckSumChunkEnum<CIndex<long>>> checksum(new CCheckSumChunkEnum<CIndex<long>>(kFile));
  // Three quarter keys are stored out of order under "fundquarterstock". listQuarters returns them
  // sorted.
  CInternalCheckSum<CIndex<long>> record{"fundquarterstock", {{20234, {1}}, {20231, {2}}, {20242, {3}}}, {}};
  checksum->insertAll({record}, true, DB_KEYFIRST);
  EXPECT_EQ(3, store->listQuarters(quarters));
  EXPECT_EQ((std::vector<std::int32_t>{20231, 20234, 20242}), quarters);

  // The holdings of a quarter, as the download stores them.
  ByteArray plain(2 * 40 + 7);
  VKN::ChunkDataType::CFundStock holding;
  holding.quarterId = 20234;
  holding.fundId = 5;
  holding.stockId = 0x1000010;
  holding.value3 = -3;
  holding.pack(plain.data());
  holding.fundId = 6;
  holding.pack(plain.data() + 40);
  // The buffer holds two 40-byte holdings plus 7 spare bytes. The value is stored compressed, as
  // the download stores it.
  store->insertOne(20234, zlibOf(plain));
  std::vector<VKN::ChunkDataType::CQuote<VKN::ChunkDataType::CFundStock>> read;
  // The 7 trailing bytes are not a whole holding and are dropped, so only two items come back.
  ASSERT_EQ(1, store->readDuplicates(read, 20234, true));
  EXPECT_EQ(20234, read[0].index);
  ASSERT_EQ(2u, read[0].items.size()) << "whole items only";
  EXPECT_EQ(6, read[0].items[1].fundId);
  EXPECT_EQ(-3, read[0].items[1].value3);
}

// ---- finance ---------------------------------------------------------------

class FinanceTest : public qxtest::DbThreadTest {};

TEST_F(FinanceTest, ReportsMergeByQuarter) {
  using VKN::ChunkDataType::CStockFinanceReturn;
  Handle<CStockFinanceReturnChunkEnum> store(new CStockFinanceReturnChunkEnum(kFile));
  std::vector<VKN::ChunkDataType::CQuote<CStockFinanceReturn>> read;
  // A store with nothing for this stock returns 0.
  EXPECT_EQ(0, store->readDuplicates(read, 0x1000010, true));

  auto report = [](std::int32_t quarter, float first) {
    CStockFinanceReturn r;
    r.stockId = 0x1000010;
    r.quarter = quarter;
    r.unread[0] = 0xAB;
    r.items[0] = first;
    r.items[23] = -first;
    return r;
  };
  // The second merge shares one quarter with the first. That quarter takes the second report's
  // values and the other quarter is added, giving three quarters in order.
  store->merge(0x1000010, {report(20231, 1), report(20232, 2)});
  store->merge(0x1000010, {report(20232, 20), report(20233, 3)});
  ASSERT_EQ(1, store->readDuplicates(read, 0x1000010, true));
  EXPECT_EQ(0x1000010, read[0].index);
  ASSERT_EQ(3u, read[0].items.size());
  EXPECT_EQ(20232, read[0].items[1].quarter);
  EXPECT_EQ(20.0f, read[0].items[1].items[0]);
  EXPECT_EQ(-20.0f, read[0].items[1].items[23]);
  // Bytes outside the report's float items are kept as they were merged.
  EXPECT_EQ(0xAB, read[0].items[1].unread[0]) << "carried unchanged";
  EXPECT_EQ(20233, read[0].items[2].quarter);
}

TEST_F(FinanceTest, WholeRecordsOnly) {
  Handle<CStockFinanceAssetDebtChunkEnum> store(new CStockFinanceAssetDebtChunkEnum(kFile));
  ByteArray plain(2 * 104 + 50);
  VKN::ChunkDataType::CStockFinanceAssetDebt sheet;
  sheet.stockId = 7;
  sheet.quarter = 20241;
  sheet.items[22] = 2.5f;
  sheet.pack(plain.data());
  sheet.quarter = 20242;
  sheet.pack(plain.data() + 104);
  // Two 104-byte sheets plus 50 spare bytes, stored compressed. Only the two whole sheets are read
  // back.
  store->insertOne(7, zlibOf(plain));
  std::vector<VKN::ChunkDataType::CQuote<VKN::ChunkDataType::CStockFinanceAssetDebt>> read;
  store->readDuplicates(read, 7, true);
  ASSERT_EQ(2u, read.at(0).items.size());
  EXPECT_EQ(20242, read[0].items[1].quarter);
  EXPECT_EQ(2.5f, read[0].items[1].items[22]);
}

// ---- classroom -------------------------------------------------------------

class ClassroomTest : public qxtest::DbThreadTest {};

TEST_F(ClassroomTest, HomeworkIndexAndCoursesAsTheServiceStoresThem) {
  Handle<CHomeworkChunkEnum> homework(new CHomeworkChunkEnum(kFile));
  ByteArray item;
  // A day's homework: the index, the count 2, then per item three integers and three texts. It is
  // compressed before insertOne.
  appendI32(item, 20240105);
  appendI32(item, 2);
  for (std::int32_t classId : {30, 31}) {
    appendI32(item, 1);
    appendI32(item, 0);
    appendI32(item, classId);
    appendText(item, kJijin);
    appendText(item, "");
    appendText(item, "svc");
  }
  homework->insertOne(20240105, zlibOf(item));
  std::vector<VKN::ChunkDataType::CQuote<VKN::ChunkDataType::CHomeworkItem>> days;
  ASSERT_EQ(1, homework->readDuplicates(days, 20240105, true));
  ASSERT_EQ(2u, days[0].items.size());
  EXPECT_EQ(31, days[0].items[1].classId);
  EXPECT_EQ(kJijin, days[0].items[1].lessonText);

  Handle<CHomeworkIndexChunkEnum> index(new CHomeworkIndexChunkEnum(kFile));
  ByteArray dates;
  // The class index value is just dates as integers, compressed under the class id.
  appendI32(dates, 20240109);
  appendI32(dates, 20240105);
  index->insertOne(30, zlibOf(dates));
  std::vector<VKN::ChunkDataType::CQuote<std::int32_t>> classDates;
  ASSERT_EQ(1, index->readDuplicates(classDates, 30, true));
  // The record's index is the first stored date, and the items keep the stored order, not sorted
  // order.
  EXPECT_EQ(20240109, classDates[0].index) << "the first stored date";
  EXPECT_EQ((std::vector<std::int32_t>{20240109, 20240105}), classDates[0].items);

  Handle<CCourseChunkEnum> courses(new CCourseChunkEnum(kFile));
  // Courses are stored uncompressed under keys 3, 1, 2 with id key*10. Key 2 has an empty title.
  for (std::int32_t key : {3, 1, 2}) {
    ByteArray course;
    appendI32(course, key * 10);
    appendText(course, key == 2 ? "" : kJijin);
    appendText(course, "http://x");
    appendI32(course, 20240101);
    appendI32(course, -key);
    courses->insertOne(key, course);
  }
  std::vector<VKN::ChunkDataType::CCourse> all;
  EXPECT_EQ(3, courses->readAll(all, true, 0));
  // readAll returns records in key order, so the ids read 10, 20, 30 whatever the insertion order.
  EXPECT_EQ(10, all[0].id) << "database order of the keys";
  EXPECT_EQ(30, all[2].id);
  EXPECT_EQ("", all[1].title);
}

// ---- user information ------------------------------------------------------

class UserInfoTest : public qxtest::DbThreadTest {
 protected:
  UserInfoTest() {
    // Points the config directory into the test folder and saves any earlier value for the
    // destructor. The secret that protects stored keys lives under it (see removal below).
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig_ = old;
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  }
  // Puts the environment variable back exactly: unset if it had no value before, or reset to the
  // saved one.
  ~UserInfoTest() override {
    if (savedConfig_.empty()) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    }
  }

  // Whether any file of the environment folder holds `bytes`.
  bool environmentHolds(const std::string& bytes) {
    // Checks every regular file under the environment path for the raw bytes, to see whether a key
    // is stored in clear anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(envPath())) {
      if (entry.is_regular_file() && qxtest::readFile(entry.path().string()).find(bytes) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::string savedConfig_;
};

TEST_F(UserInfoTest, RoundTripReplaceAndMissing) {
  Handle<CUserInfoChunkEnum> store(new CUserInfoChunkEnum("qx2.ini.bin"));
  const std::string name = kJijin + "@127.0.0.1";
  UserInfo out;
  out.level = 77;
  // An unknown name returns -1 and leaves `out` untouched.
  EXPECT_EQ(-1, store->getUser(name, out));
  EXPECT_EQ(77, out.level) << "unchanged";

  // A second record under the same name replaces the first; the read below sees only the second
  // key and its numbers.
  EXPECT_EQ(0, store->flush(UserInfo{name, "K-1234-SECRET", 1.5, 2.5, 3}));
  EXPECT_EQ(0, store->flush(UserInfo{name, "K-5678-SECRET", 4.5, 5.5, 6}));
  // The call without an argument also returns 0.
  EXPECT_EQ(0, store->flush());
  EXPECT_EQ(0, store->getUser(name, out));
  EXPECT_EQ(name, out.name);
  EXPECT_EQ("K-5678-SECRET", out.text);
  EXPECT_EQ(4.5, out.value1);
  EXPECT_EQ(5.5, out.value2);
  EXPECT_EQ(6, out.level);

  std::vector<UserInfo> all;
  EXPECT_EQ(1, store->readDuplicates(all, name, true));
  EXPECT_EQ("K-5678-SECRET", all[0].text);

  // Neither key appears in clear in any file, while the name does, which shows the search can find
  // stored text.
  EXPECT_FALSE(environmentHolds("K-5678-SECRET"));
  EXPECT_FALSE(environmentHolds("K-1234-SECRET"));
  EXPECT_TRUE(environmentHolds(name)) << "the search itself works";
}

TEST_F(UserInfoTest, AClearKeyIsRewrittenProtected) {
  Handle<CUserInfoChunkEnum> store(new CUserInfoChunkEnum("qx2.ini.bin"));
  using Base = CUserInfoChunkEnum::CVKNChunkEnum;
  // As an older client stored it.
  store->insertAll({UserInfo{"old@host", "CLEAR-KEY", 1, 2, 3}}, true, DB_KEYFIRST);
  std::vector<UserInfo> raw;
  // The base-class read returns the stored text as it is, bypassing getUser's handling; the key
  // inserted through the base is still in clear.
  store->Base::readDuplicates(raw, std::string("old@host"), true);
  EXPECT_EQ("CLEAR-KEY", raw.at(0).text);

  UserInfo out;
  // getUser returns the clear key and also rewrites the stored text in protected form.
  EXPECT_EQ(0, store->getUser("old@host", out));
  EXPECT_EQ("CLEAR-KEY", out.text);
  // The stored text now starts with "enc1:", and getUser still returns the clear key.
  store->Base::readDuplicates(raw, std::string("old@host"), true);
  EXPECT_EQ(0u, raw.at(0).text.find("enc1:")) << "stored protected now";
  EXPECT_EQ(0, store->getUser("old@host", out));
  EXPECT_EQ("CLEAR-KEY", out.text);

  // Without the user's secret key the stored key cannot be recovered.
  std::filesystem::remove_all(folder_ / "config");
  // With the config folder gone, the protected key cannot be recovered. getUser still succeeds,
  // but the text comes back empty and the other fields stay intact.
  EXPECT_EQ(0, store->getUser("old@host", out));
  EXPECT_EQ("", out.text);
  EXPECT_EQ(3, out.level);
}

}  // namespace
