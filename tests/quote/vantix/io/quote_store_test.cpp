// The multi-table quote store: day records by dates and by stocks in every
// output form, whole values of the named table, the stock and trade-date
// lists, the fast cache, writeQuotes' transactions, and what outside tools
// see in the file.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "tests/fakes/hang_guard.h"
#include "tests/quote/vantix/io/store_test_support.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/io/MultiTableQuoteReader.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "quote/vantix/io/QuoteTables.h"
#include "quote/vantix/util/InterfaceHandle.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using qxtest::Bytes;
using qxtest::bytesOf;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::Vantix::IO::compareDayKeys;
using VKN::Vantix::IO::DateSlot;
using VKN::Vantix::IO::DayKey;
using VKN::Vantix::IO::DayQuote;
using VKN::Vantix::IO::DBIOException;
using VKN::Vantix::IO::MemoryOverflowException;
using VKN::Vantix::IO::MultiTableQuoteReader;
using VKN::Vantix::IO::MultiTableQuoteWriter;
using VKN::Vantix::IO::StockEntry;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

constexpr std::int32_t kAbsentDate = 20240103;

// Builds a normal record whose prices all derive from close (close 10 gives open 9, high 11, low
// 8) and whose prevDate is just the date minus one, not a real earlier trade date. Every field is
// set so whole record images can be compared byte for byte.
DayQuote day(std::int32_t id, std::int32_t date, float close) {
  DayQuote q;
  q.id = id;
  q.date = date;
  q.open = close - 1;
  q.close = close;
  q.high = close + 1;
  q.low = close - 2;
  q.state = VKN::Vantix::IO::kDayNormal;
  q.prevDate = date - 1;
  return q;
}

// Copies the record's serialized bytes into the test's byte-vector type, so they can be
// concatenated and compared with what the reader writes.
Bytes image(const DayQuote& q) {
  const DayQuote::Bytes bytes = q.bytes();
  return Bytes(bytes.begin(), bytes.end());
}

// Concatenates the images in the given order to give the expected output of multi-record reads.
// For example, images({a1_, a4_}) is two images of 58 bytes, 116 bytes in all.
Bytes images(std::initializer_list<DayQuote> records) {
  Bytes all;
  for (const DayQuote& q : records) {
    const Bytes one = image(q);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// Gives the raw key bytes a stock's table uses for (date, id), DayKey::kSize long. putRaw stores
// under them, and tests compare them with the keys a callback handler receives.
Bytes dayKey(std::uint32_t date, std::uint32_t id) {
  const DayKey key(date, id);
  return Bytes(key.data(), key.data() + DayKey::kSize);
}

// Runs the call and requires it to throw Exception with exactly this what() text and this source
// tag from file(). A call that returns normally is recorded as a failure. An exception of another
// type is not caught here, so it fails the test through gtest.
template <class Exception, class Call>
void expectFailure(Call call, const char* message, const char* source) {
  try {
    call();
    ADD_FAILURE() << "no failure; expected " << message;
  } catch (const Exception& e) {
    EXPECT_STREQ(message, e.what());
    EXPECT_EQ(source, e.file());
  }
}

class QuoteStoreTest : public qxtest::DbThreadTest {
 protected:
  // `environmentSettings`: see writeEnvironmentSettings.
  explicit QuoteStoreTest(const std::string& environmentSettings = {}) {
    // The settings are written before the map is built, so the store created below works under
    // them.
    if (!environmentSettings.empty()) writeEnvironmentSettings(environmentSettings);
    map_ = new CSharedDBMap("quote-store-test", "vantix.bin::vantix::DB_BTREE");
    reader_ = new MultiTableQuoteReader;
    reader_->setDBMap(map_);
    writer_ = new MultiTableQuoteWriter;
    writer_->setDBMap(map_);
  }

  // Stores a value as it is in a stock's quote table.
  void putRaw(std::uint32_t id, std::uint32_t date, const Bytes& value) {
    // Goes around the writer: fetches stock id's own table with the day-key ordering and puts the
    // value under dayKey(date, id) with no transaction. This lets tests plant values of shapes the
    // writer never produces.
    Handle<CVKNClientDB> table = map_->getById(id, &compareDayKeys);
    Bytes key = dayKey(date, id);
    Dbt keyItem(key.data(), static_cast<std::uint32_t>(key.size()));
    Dbt valueItem(const_cast<std::uint8_t*>(value.data()), static_cast<std::uint32_t>(value.size()));
    table->getDb().put(nullptr, &keyItem, &valueItem, 0);
  }

  // Releases the reader, the writer and the shared map, then stops the database thread, so outside
  // tools or a new map can use the file. A test that uses the store afterwards must restart the
  // thread and build a new map, as the restart test does.
  void closeStore() {
    reader_.reset();
    writer_.reset();
    map_.reset();
    stopDatabaseThread();
  }

  // The reader and writer share this one map, so whatever the writer stores is visible to the
  // reader.
  Handle<CSharedDBMap> map_;
  InterfaceHandle<MultiTableQuoteReader> reader_;
  InterfaceHandle<MultiTableQuoteWriter> writer_;
};

class StoredDaysTest : public QuoteStoreTest {
 protected:
  // The records are given out of stock and date order, so later reads show the store's own
  // ordering. The writer returns bytes written: five records of 58 bytes each.
  StoredDaysTest() {
    const DayQuote records[] = {a1_, b1_, a2_, c1_, a4_};
    EXPECT_EQ(5 * 58, writer_->writeQuotes(records, 5));
  }

  // Stock 7 has records on three dates, with a gap at kAbsentDate. Stocks 8 and 0x1054001 have a
  // record on the first date only.
  const DayQuote a1_ = day(7, 20240102, 10), a2_ = day(7, 20240104, 11), a4_ = day(7, 20240108, 12);
  const DayQuote b1_ = day(8, 20240102, 20), c1_ = day(0x1054001, 20240102, 3000);
  // dates_ puts kAbsentDate in the middle, and stocks_ includes stock 9, which has no records. The
  // reads therefore have to skip misses while keeping the caller's order.
  const std::int32_t dates_[3] = {20240102, kAbsentDate, 20240108};
  const std::int32_t stocks_[4] = {7, 9, 8, 0x1054001};
};

TEST_F(StoredDaysTest, ByTradeDatesInEveryForm) {
  std::ostringstream stream;
  // The stream form of readByTradeDates returns the number of records found, here 2. The stream
  // form of readByStockIds returns bytes instead.
  EXPECT_EQ(2, reader_->readByTradeDates(7, dates_, 3, stream));
  EXPECT_EQ(images({a1_, a4_}), bytesOf(stream.str()));  // 116 bytes

  Bytes vector;
  EXPECT_EQ(2, reader_->readByTradeDates(7, dates_, 3, vector));
  // The vector may end up longer than its content, so only its first 116 bytes are compared. The
  // vector test below shows that reads never shrink it.
  ASSERT_GE(vector.size(), 116u);
  EXPECT_EQ(images({a1_, a4_}), Bytes(vector.begin(), vector.begin() + 116));

  std::uint8_t buffer[116];
  EXPECT_EQ(2, reader_->readByTradeDates(7, dates_, 3, buffer, sizeof buffer));
  EXPECT_EQ(images({a1_, a4_}), Bytes(buffer, buffer + 116));
  // With a null buffer and zero length, the reader still walks the dates and returns the match
  // count without copying anything.
  EXPECT_EQ(2, reader_->readByTradeDates(7, dates_, 3, nullptr, 0));  // only counts

  qxtest::RecordingHandler handler;
  EXPECT_EQ(2, reader_->readByTradeDates(7, dates_, 3, &handler));
  ASSERT_EQ(2u, handler.records.size());
  // The handler receives the key and the value separately. The key is the stored (date, stock)
  // key, and the value is the record image without its first 8 bytes.
  EXPECT_EQ(dayKey(20240108, 7), handler.records[1].first);
  const Bytes stored = image(a4_);
  EXPECT_EQ(Bytes(stored.begin() + 8, stored.end()), handler.records[1].second);  // the day value

  // Every date is looked up, duplicates included, in the caller's order.
  const std::int32_t repeated[] = {20240104, 20240102, 20240104};
  std::ostringstream again;
  // Three lookups give three records, and a2_ appears twice, in the caller's order.
  EXPECT_EQ(3, reader_->readByTradeDates(7, repeated, 3, again));
  EXPECT_EQ(images({a2_, a1_, a2_}), bytesOf(again.str()));
}

TEST_F(StoredDaysTest, ByStockIdsInEveryForm) {
  std::ostringstream stream;
  // The forms differ in what they return. The stream form returns bytes (3 × 58), the vector and
  // buffer forms return records (3), and the handler form returns value bytes (3 × 50). Stock 9
  // contributes nothing.
  EXPECT_EQ(3 * 58, reader_->readByStockIds(20240102, stocks_, 4, stream));
  EXPECT_EQ(images({a1_, b1_, c1_}), bytesOf(stream.str()));

  Bytes vector;
  EXPECT_EQ(3, reader_->readByStockIds(20240102, stocks_, 4, vector));
  ASSERT_GE(vector.size(), 3u * 58);
  EXPECT_EQ(images({a1_, b1_, c1_}), Bytes(vector.begin(), vector.begin() + 3 * 58));

  std::uint8_t buffer[3 * 58];
  EXPECT_EQ(3, reader_->readByStockIds(20240102, stocks_, 4, buffer, sizeof buffer));
  EXPECT_EQ(images({a1_, b1_, c1_}), Bytes(buffer, buffer + sizeof buffer));

  qxtest::RecordingHandler handler;
  EXPECT_EQ(3 * 50, reader_->readByStockIds(20240102, stocks_, 4, &handler));  // value bytes
  EXPECT_EQ(3u, handler.records.size());
  // A date with no records gives 0 even in the handler form.
  EXPECT_EQ(0, reader_->readByStockIds(kAbsentDate, stocks_, 4, &handler));
}

TEST_F(StoredDaysTest, ShortBufferKeepsWhatFitted) {
  // The buffer has one byte more than the size passed to the reader. Byte 65 is a sentinel just
  // past the stated length of 58 + 7.
  std::uint8_t buffer[58 + 7 + 1];
  buffer[65] = 0xAA;
  // The first record fits, but the second would need 116 bytes, so the call throws after copying
  // one record. The untouched sentinel shows that no partial second record was written past the
  // stated size.
  expectFailure<MemoryOverflowException>([&] { reader_->readByTradeDates(7, dates_, 3, buffer, 58 + 7); },
                                         "output buffer too small", "io\\MultiTableQuoteReaderBase");
  EXPECT_EQ(image(a1_), Bytes(buffer, buffer + 58));
  EXPECT_EQ(0xAA, buffer[65]);
  // The same overflow happens through the by-stock read, which also finds a second record on
  // 20240102.
  expectFailure<MemoryOverflowException>([&] { reader_->readByStockIds(20240102, stocks_, 4, buffer, 58 + 7); },
                                         "output buffer too small", "io\\MultiTableQuoteReaderBase");
  // The cursor was closed on the way out: the table is usable.
  std::ostringstream stream;
  EXPECT_EQ(2, reader_->readByTradeDates(7, dates_, 3, stream));
}

TEST_F(StoredDaysTest, VectorIsWrittenFromTheStartAndNeverShortened) {
  // The vector starts as 1000 bytes of 0x5A. The read writes its 58 bytes from index 0 and leaves
  // the size and the other 942 bytes alone. Callers must therefore go by the returned count, not
  // by the vector's size.
  Bytes vector(1000, 0x5A);
  const std::int32_t one[] = {20240104};
  EXPECT_EQ(1, reader_->readByTradeDates(7, one, 1, vector));
  EXPECT_EQ(1000u, vector.size());
  EXPECT_EQ(image(a2_), Bytes(vector.begin(), vector.begin() + 58));
  EXPECT_EQ(Bytes(942, 0x5A), Bytes(vector.begin() + 58, vector.end()));
}

TEST_F(StoredDaysTest, OnlyDayValuesReachTheRecordForms) {
  // Values of other shapes in the same table: too short, another tag (an
  // indicator value), a day tag with the wrong length.
  Bytes indicator(50, 0);
  indicator[0] = 2;
  Bytes longDay(60, 0);
  longDay[0] = 3;
  // The three planted dates lie after stock 7's real records, and none of them holds a well-formed
  // day value.
  putRaw(7, 20240110, Bytes{3});
  putRaw(7, 20240111, indicator);
  putRaw(7, 20240112, longDay);
  const std::int32_t dates[] = {20240110, 20240111, 20240104, 20240112};

  std::ostringstream stream;
  // Of the four dates, only 20240104 holds a day record. All three record forms therefore count 1
  // and output only a2_.
  EXPECT_EQ(1, reader_->readByTradeDates(7, dates, 4, stream));
  EXPECT_EQ(image(a2_), bytesOf(stream.str()));
  Bytes vector;
  EXPECT_EQ(1, reader_->readByTradeDates(7, dates, 4, vector));
  EXPECT_EQ(1, reader_->readByTradeDates(7, dates, 4, nullptr, 0));

  qxtest::RecordingHandler handler;
  // The handler form passes on every value found under the dates, whatever its shape, so it sees
  // all four, including the one-byte value and the 60-byte one.
  EXPECT_EQ(4, reader_->readByTradeDates(7, dates, 4, &handler));
  EXPECT_EQ(Bytes{3}, handler.records[0].second);
  EXPECT_EQ(longDay, handler.records[3].second);

  const std::int32_t stock[] = {7};
  qxtest::RecordingHandler byStock;
  // For the by-stock read on 20240111, the handler form returns the 50 bytes of the indicator
  // value. The stream form returns 0 because that value is not a day record.
  EXPECT_EQ(50, reader_->readByStockIds(20240111, stock, 1, &byStock));
  std::ostringstream none;
  EXPECT_EQ(0, reader_->readByStockIds(20240111, stock, 1, none));
}

TEST_F(QuoteStoreTest, AscendingDatesReadTheSameRecordsAsOneLookupEach) {
  // 40 days of stock 7; an indicator value (third key field 1) beside every
  // third day; nothing stored on the days divisible by 7.
  std::vector<DayQuote> records;
  std::vector<std::int32_t> all;
  for (std::int32_t n = 0; n < 40; ++n) {
    const std::int32_t date = 20240101 + n;
    all.push_back(date);
    // Days with n divisible by 7 (0, 7, …, 35) are left out, so 34 of the 40 dates hold records.
    if (n % 7 != 0) records.push_back(day(7, date, static_cast<float>(n)));
  }
  writer_->writeQuotes(records.data(), static_cast<std::uint32_t>(records.size()));
  Handle<CVKNClientDB> table = map_->getById(7, &compareDayKeys);
  for (std::int32_t n = 0; n < 40; n += 3) {
    // Keys whose third field is 1 are placed next to the day records of every third date. An
    // ascending walk has to step over them, just as single lookups do.
    const DayKey key(static_cast<std::uint32_t>(20240101 + n), 7, 1);
    Dbt keyItem = key.item();
    std::uint8_t value[50] = {2};
    Dbt valueItem(value, sizeof value);
    table->getDb().put(nullptr, &keyItem, &valueItem, 0);
  }
  // Picks every step-th date starting at index from, then appends a date later than every stored
  // key, so a walk must also cope with running off the table's end.
  auto every = [&](std::size_t step, std::size_t from) {
    std::vector<std::int32_t> dates;
    for (std::size_t i = from; i < all.size(); i += step) dates.push_back(all[i]);
    dates.push_back(20250101);  // after every stored key
    return dates;
  };
  // Four date lists: all 40 days, the odd indexes, every twelfth day from index 3, and a pair that
  // starts before the first stored key.
  for (const auto& dates : {every(1, 0), every(2, 1), every(12, 3), std::vector<std::int32_t>{20231231, 20240102}}) {
    // The same dates in descending order are looked up one by one.
    std::vector<std::int32_t> descending(dates.rbegin(), dates.rend());
    std::ostringstream walked, looked;
    const std::int32_t n = static_cast<std::int32_t>(dates.size());
    const std::int32_t count = reader_->readByTradeDates(7, dates.data(), n, walked);
    EXPECT_EQ(count, reader_->readByTradeDates(7, descending.data(), n, looked));
    Bytes expected;
    const Bytes reversed = bytesOf(looked.str());
    // Rebuilds the ascending result by taking the descending output's 58-byte records from last to
    // first. With count 3, that means the slices at offsets 116, 58 and 0.
    for (std::int32_t i = count - 1; i >= 0; --i)
      expected.insert(expected.end(), reversed.begin() + i * 58, reversed.begin() + (i + 1) * 58);
    EXPECT_EQ(expected, bytesOf(walked.str())) << dates.size() << " dates";
    // Makes sure each list found something, so the comparison is not between two empty outputs.
    EXPECT_GT(count, 0);
  }
}

TEST_F(StoredDaysTest, WriteQuotesReplacesAndKeepsDateOrder) {
  // The call holds two records with the same key, and the later one (changed) is what the store
  // keeps. It also inserts 20240103 between dates already stored.
  DayQuote changed = a1_;
  changed.close = 99;
  const DayQuote records[] = {day(7, 20240102, 50), changed, day(7, 20240103, 51)};
  writer_->writeQuotes(records, 3);
  std::ostringstream stream;
  const std::int32_t dates[] = {20240102};
  reader_->readByTradeDates(7, dates, 1, stream);
  EXPECT_EQ(image(changed), bytesOf(stream.str()));

  // The table's records lie in ascending date order.
  Handle<CVKNClientDB> table = map_->getById(7, &compareDayKeys);
  // Walks stock 7's table from its first key. The first four key bytes, read little-endian, give
  // each record's date.
  VKN::Vantix::Util::ScopedCursor cursor;
  ASSERT_EQ(0, table->cursor(nullptr, cursor.out(), 0));
  Dbt key, value;
  std::vector<std::uint32_t> order;
  while (cursor.get()->get(&key, &value, DB_NEXT) == 0)
    order.push_back(VKN::VKNChunk::loadLE<std::uint32_t>(static_cast<const std::uint8_t*>(key.get_data())));
  EXPECT_EQ((std::vector<std::uint32_t>{20240102, 20240103, 20240104, 20240108}), order);
}

TEST_F(StoredDaysTest, FailedWriteQuotesKeepsNothingAndHoldsNoLock) {
  // Stock 9 has no table yet, and its put comes after the puts for stocks 7 and 8.
  const DayQuote records[] = {day(7, 20240102, 70), day(8, 20240102, 80), day(9, 20240102, 90)};
  {
    // Another transaction holds the page of stock 9: its put fails.
    Handle<CVKNClientDB> table = map_->getById(9, &compareDayKeys);
    // The scope ends the held lock before the checks below run.
    qxtest::HeldWriteLock lock(*table, dayKey(20240101, 9), Bytes(50, 3));
    try {
      writer_->writeQuotes(records, 3);
      ADD_FAILURE() << "written through a held lock";
    } catch (const DBIOException& e) {
      // rfind with position 0 checks that the message starts with this prefix.
      EXPECT_EQ(0u, std::string(e.what()).rfind("写入数据失败：", 0)) << e.what();
      EXPECT_EQ("io\\MultiTableQuoteWriter", e.file());
    }
  }
  // Nothing of the call is stored, and no transaction or lock stays behind.
  std::ostringstream stream;
  // The first three entries of stocks_ are 7, 9 and 8. The old a1_ and b1_ come back, which shows
  // that the writes for 7 and 8 before the failed put were undone.
  EXPECT_EQ(2 * 58, reader_->readByStockIds(20240102, stocks_, 3, stream));
  EXPECT_EQ(images({a1_, b1_}), bytesOf(stream.str()));
  // No transaction is left attached to stock 7's table.
  EXPECT_EQ(nullptr, map_->getById(7, &compareDayKeys)->getTransaction());
  // Writing the same records again succeeds, which shows that no lock from the failed call
  // remains.
  EXPECT_EQ(3 * 58, writer_->writeQuotes(records, 3));
  std::ostringstream after;
  const std::int32_t three[] = {7, 8, 9};
  EXPECT_EQ(3 * 58, reader_->readByStockIds(20240102, three, 3, after));
  EXPECT_EQ(images({records[0], records[1], records[2]}), bytesOf(after.str()));
}

// A market as the downloads bring it in: day after day, one record of every
// stock per day.
struct Market {
  std::vector<std::int32_t> stocks;
  std::vector<std::int32_t> dates;
  std::vector<DayQuote> records;  // date-major

  // Stock ids count up from 0x1000001. Dates are the weekdays from 2021-01-04 as yyyymmdd numbers,
  // with holidays not left out. Closes vary as (d × 7 + s) mod 50, so d = 1 and s = 2 give
  // firstClose + 9.
  Market(int stockCount, int dayCount, float firstClose) {
    for (int s = 0; s < stockCount; ++s) stocks.push_back(0x1000001 + s);
    std::chrono::sys_days calendar = std::chrono::year{2021} / std::chrono::January / 4;
    while (static_cast<int>(dates.size()) < dayCount) {
      // iso_encoding numbers Monday 1 through Sunday 7, so values up to 5 keep weekdays only.
      if (std::chrono::weekday{calendar}.iso_encoding() <= 5) {
        const std::chrono::year_month_day ymd{calendar};
        // Builds the yyyymmdd number; for example, 2021-01-04 becomes 20210104.
        dates.push_back(static_cast<int>(ymd.year()) * 10000 + static_cast<int>(unsigned{ymd.month()}) * 100 +
                        static_cast<int>(unsigned{ymd.day()}));
      }
      calendar += std::chrono::days{1};
    }
    for (std::size_t d = 0; d < dates.size(); ++d)
      for (std::size_t s = 0; s < stocks.size(); ++s)
        records.push_back(day(stocks[s], dates[d], firstClose + static_cast<float>((d * 7 + s) % 50)));
  }

  // The stock's records in date order, as the store hands them out.
  Bytes historyOf(std::size_t s) const {
    Bytes all;
    for (std::size_t d = 0; d < dates.size(); ++d) {
      // Records are date-major, so stock s on day d is at index d × stocks.size() + s.
      const Bytes one = image(records[d * stocks.size() + s]);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }
};

// A whole demo market (300 stocks x 750 days) in one call: the call's
// writes never wait for each other (a wait that nobody would end fails the
// call), and every record is stored.
TEST_F(QuoteStoreTest, WholeMarketInOneCall) {
  const Market market(300, 750, 10);
  qxtest::LockWaitLimit limit(*map_->get("")->getDbEnv(), qxtest::kHangGuard);
  // 300 stocks × 750 days gives 225,000 records, with 58 bytes expected back per record.
  const auto n = static_cast<std::uint32_t>(market.records.size());
  EXPECT_EQ(static_cast<std::int32_t>(58 * n), writer_->writeQuotes(market.records.data(), n));
  for (std::size_t s = 0; s < market.stocks.size(); ++s) {
    std::ostringstream stream;
    const auto id = static_cast<std::uint32_t>(market.stocks[s]);
    EXPECT_EQ(750, reader_->readByTradeDates(id, market.dates.data(), 750, stream)) << id;
    EXPECT_EQ(market.historyOf(s), bytesOf(stream.str())) << id;
  }
}

// A store whose environment holds a tenth of the module's 30,720 locks.
class QuoteStoreWithFewLocksTest : public QuoteStoreTest {
 protected:
  // These settings lines go to the base constructor, so the environment gets 3072 locks and 3072
  // lock objects.
  QuoteStoreWithFewLocksTest() : QuoteStoreTest("set_lk_max_locks 3072\nset_lk_max_objects 3072\n") {}
};

TEST_F(QuoteStoreWithFewLocksTest, CallBeyondTheLocksFailsAndChangesNothing) {
  const Market stored(30, 20, 10);
  const auto storedCount = static_cast<std::uint32_t>(stored.records.size());
  // The 30 × 20 market, 600 records, is stored first and fits within the locks.
  writer_->writeQuotes(stored.records.data(), storedCount);
  // The first 30 stocks and 20 dates are those stored, with other prices.
  const Market market(300, 750, 60);
  qxtest::LockWaitLimit limit(*map_->get("")->getDbEnv(), qxtest::kHangGuard);
  try {
    writer_->writeQuotes(market.records.data(), static_cast<std::uint32_t>(market.records.size()));
    ADD_FAILURE() << "more records than the locks hold were written";
  } catch (const DBIOException& e) {
    const std::string message = e.what();
    EXPECT_EQ(0u, message.rfind("写入数据失败：", 0)) << message;
    // The message gives the call's size: 300 × 750 = 225,000 records.
    EXPECT_NE(std::string::npos, message.find("225000 records of 300 stocks are more than one transaction")) << message;
  }
  // Nor does the file keep a table for a stock the store did not hold.
  for (std::size_t s = 0; s < market.stocks.size(); ++s) {
    const auto id = static_cast<std::uint32_t>(market.stocks[s]);
    // getStoredById shows whether the file holds a table for the id. Only the first 30 stocks,
    // stored earlier, have one.
    EXPECT_EQ(s < 30, static_cast<bool>(map_->getStoredById(id, &compareDayKeys))) << id;
  }
  for (std::size_t s = 0; s < market.stocks.size(); ++s) {
    std::ostringstream stream;
    const auto id = static_cast<std::uint32_t>(market.stocks[s]);
    reader_->readByTradeDates(id, market.dates.data(), 750, stream);
    // The first 30 stocks still read back the earlier prices from firstClose 10, not the failed
    // call's prices from 60. The other stocks read nothing.
    EXPECT_EQ(s < 30 ? stored.historyOf(s) : Bytes{}, bytesOf(stream.str())) << id;
  }
  // The call left no lock behind.
  EXPECT_EQ(static_cast<std::int32_t>(58 * storedCount), writer_->writeQuotes(stored.records.data(), storedCount));
}

// A store whose environment holds 600 locks: each open table holds two, so
// the locks hold no more than 300 open tables.
class QuoteStoreOf600LocksTest : public QuoteStoreTest {
 protected:
  QuoteStoreOf600LocksTest() : QuoteStoreTest("set_lk_max_locks 600\nset_lk_max_objects 600\n") {}
};

// Stocks written one per call, as the download clients write them, more than
// the locks could keep open: every write succeeds (the map closes tables no
// one holds), a table held meanwhile stays open, and every record is stored,
// read back at once and after the store was shut down.
TEST_F(QuoteStoreOf600LocksTest, StocksBeyondTheLocksAreAllStored) {
  constexpr std::int32_t kStocks = 1000;
  const std::int32_t dates[] = {20240102, 20240104};
  const auto recordsOf = [&](std::int32_t id) {
    // Prices depend on id mod 7, so neighbouring stocks' records differ.
    return std::vector<DayQuote>{day(id, dates[0], 10.0f + id % 7), day(id, dates[1], 11.0f + id % 7)};
  };
  // Stock 1's table is held open across all 1000 writes, which is more tables than 600 locks can
  // keep open at once.
  Handle<CVKNClientDB> held = map_->getById(1, &compareDayKeys);
  for (std::int32_t id = 1; id <= kStocks; ++id) {
    const std::vector<DayQuote> records = recordsOf(id);
    // Each call writes one stock's two records and returns 116 bytes.
    ASSERT_EQ(2 * 58, writer_->writeQuotes(records.data(), 2)) << id;
  }
  EXPECT_TRUE(held->isOpen()) << "a table someone holds stays open";
  const auto expectStored = [&](const char* when) {
    for (std::int32_t id = 1; id <= kStocks; ++id) {
      std::ostringstream stream;
      ASSERT_EQ(2, reader_->readByTradeDates(static_cast<std::uint32_t>(id), dates, 2, stream)) << id << when;
      const std::vector<DayQuote> records = recordsOf(id);
      EXPECT_EQ(images({records[0], records[1]}), bytesOf(stream.str())) << id << when;
    }
  };
  expectStored("");
  // The held handle is released first, so shutting down can close every table.
  held.reset();
  closeStore();
  // A new database thread, map and reader over the same file show that the records were stored,
  // not just cached by the old map.
  startDatabaseThread();
  map_ = new CSharedDBMap("quote-store-test", "vantix.bin::vantix::DB_BTREE");
  reader_ = new MultiTableQuoteReader;
  reader_->setDBMap(map_);
  expectStored(" after a restart");
}

TEST_F(QuoteStoreTest, ArgumentChecks) {
  // Every argument failure from the reader carries this source tag.
  const char* reader = "io\\MultiTableQuoteReaderBase";
  const std::int32_t list[] = {1};
  std::ostringstream stream;
  Bytes vector;
  expectFailure<CArgumentNullException>([&] { reader_->readByTradeDates(7, nullptr, 1, stream); },
                                        "parameter \"tradedates\" cannot be null", reader);
  expectFailure<CArgumentException>([&] { reader_->readByTradeDates(7, list, 0, vector); },
                                    "parameter \"tradedates_len\" must be positive number", reader);
  expectFailure<CArgumentNullException>(
      [&] { reader_->readByTradeDates(7, list, 1, static_cast<VKN::Vantix::IO::ICallBackHandler*>(nullptr)); },
      "parameter \"callback\" cannot be null", reader);
  expectFailure<CArgumentNullException>([&] { reader_->readByStockIds(1, nullptr, 1, nullptr, 0); },
                                        "parameter \"stockids\" cannot be null", reader);
  expectFailure<CArgumentException>([&] { reader_->readByStockIds(1, list, -1, stream); },
                                    "parameter \"stockids_len\" must be positive number", reader);
  expectFailure<CArgumentNullException>(
      [&] { reader_->readByStockIds(1, list, 1, static_cast<VKN::Vantix::IO::ICallBackHandler*>(nullptr)); },
      "parameter \"callback\" cannot be null", reader);
  // read() rejects an empty key.
  expectFailure<CArgumentNullException>([&] { reader_->read(Bytes{}, vector); },
                                        "parameter \"key\" cannot be zero length", reader);

  const char* writer = "io\\MultiTableQuoteWriter";
  // Default-constructed arguments are enough here, because each call fails on its null or length
  // check.
  const DayQuote q;
  const StockEntry entry;
  expectFailure<CArgumentNullException>([&] { writer_->writeQuotes(nullptr, 1); }, "input cannot be null", writer);
  expectFailure<CArgumentException>([&] { writer_->writeQuotes(&q, 0); }, "input_len must be positive number", writer);
  expectFailure<CArgumentException>([&] { writer_->writeStockList(&entry, 0); }, "input_len must be positive number",
                                    writer);
  expectFailure<CArgumentNullException>([&] { writer_->writeStockList(static_cast<const std::uint8_t*>(nullptr), 5); },
                                        "input cannot be null", writer);
  expectFailure<CArgumentNullException>([&] { writer_->writeTradeDates(static_cast<const std::int32_t*>(nullptr), 0); },
                                        "input cannot be null", writer);
  expectFailure<CArgumentException>([&] { writer_->writeTradeDates(list, 0); }, "input_len must be positive number",
                                    writer);
  // writeFastCache rejects an empty prefix, a zero count and null records, each with an empty
  // message.
  expectFailure<CArgumentException>([&] { writer_->writeFastCache(1, &q, 1, ""); }, "", writer);
  expectFailure<CArgumentException>([&] { writer_->writeFastCache(1, &q, 0, "p"); }, "", writer);
  expectFailure<CArgumentNullException>([&] { writer_->writeFastCache(1, nullptr, 1, "p"); }, "", writer);
  expectFailure<CArgumentException>([&] { writer_->writeDateSlots({}, ""); }, "", writer);
  std::vector<DayQuote> records;
  std::vector<DateSlot> slots;
  expectFailure<CArgumentException>([&] { reader_->readFastCache(1, records, ""); }, "", "io\\MultiTableQuoteReader");
  expectFailure<CArgumentException>([&] { reader_->readDateSlots(slots, ""); }, "", "io\\MultiTableQuoteReader");

  // Without a map nothing is read or written.
  InterfaceHandle<MultiTableQuoteReader> unbound = new MultiTableQuoteReader;
  EXPECT_THROW(unbound->readByTradeDates(7, list, 1, stream), CVKNException);
  EXPECT_THROW(unbound->readStockList(vector), CVKNException);
}

TEST_F(QuoteStoreTest, WholeValuesOfTheNamedTable) {
  // A missing key returns 0 and clears the output vector, which held "stale" beforehand.
  Bytes out = bytesOf("stale");
  EXPECT_EQ(0, reader_->read(bytesOf("k"), out));
  EXPECT_TRUE(out.empty());

  // put returns the stored value's length.
  EXPECT_EQ(3, writer_->put(bytesOf("k"), bytesOf("abc")));
  EXPECT_EQ(3, reader_->read(bytesOf("k"), out));
  EXPECT_EQ(bytesOf("abc"), out);

  // Empty key and value lists write nothing and return 0.
  EXPECT_EQ(0, writer_->putAll({}, {}));
  expectFailure<CArgumentException>(
      [&] {
        // Two keys with one value fail before anything is stored, so "x" stays absent.
        writer_->putAll({bytesOf("x"), bytesOf("y")}, {bytesOf("1")});
      },
      "输入参数错误", "io\\MultiTableQuoteWriterBase");
  EXPECT_EQ(0, reader_->read(bytesOf("x"), out));

  // A failure part-way keeps the pairs before it.
  expectFailure<CArgumentException>(
      [&] {
        // The empty third value fails after "x" → "1" and "y" → "22" are written; "z" is not
        // stored.
        writer_->putAll({bytesOf("x"), bytesOf("y"), bytesOf("z")}, {bytesOf("1"), bytesOf("22"), Bytes{}});
      },
      "写入参数错误", "io\\MultiTableQuoteWriterBase");
  EXPECT_EQ(2, reader_->read(bytesOf("y"), out));
  EXPECT_EQ(0, reader_->read(bytesOf("z"), out));
  // putAll returns the total value bytes, 3 + 2 = 5, and overwrites "x".
  EXPECT_EQ(5, writer_->putAll({bytesOf("x"), bytesOf("z")}, {bytesOf("111"), bytesOf("22")}));
  EXPECT_EQ(3, reader_->read(bytesOf("x"), out));

  // The caller's bracket has no effect here.
  EXPECT_EQ(0, writer_->beginTransaction(0));
  EXPECT_EQ(nullptr, map_->get("")->getTransaction());
  EXPECT_EQ(0, writer_->commitTransaction(0));
}

TEST_F(QuoteStoreTest, StockList) {
  const StockEntry entry{1, 19901219, "ab", "cd", "e", 0x11};
  // writeStockList returns the number of bytes stored for one entry, here 37.
  EXPECT_EQ(37, writer_->writeStockList(&entry, 1));
  const Bytes expected{0x02, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x00,  // tag, count
                       0x01, 0x00, 0x00, 0x00, 0x23, 0xAB, 0x2F, 0x01,  // id, listing date
                       0x11, 0x00, 0x00, 0x00,                          // kinds
                       0x02, 0x00, 0x00, 0x00, 'a',  'b',  0x02, 0x00, 0x00,
                       0x00, 'c',  'd',  0x01, 0x00, 0x00, 0x00, 'e'};
  Bytes out;
  EXPECT_EQ(37, reader_->readStockList(out));
  EXPECT_EQ(expected, out);

  // With a null buffer and zero length, the read returns the 37 bytes it would need.
  EXPECT_EQ(37, reader_->readStockList(nullptr, 0));
  std::uint8_t buffer[37] = {};
  // A buffer one byte short throws, while exactly 37 bytes succeeds.
  expectFailure<MemoryOverflowException>([&] { reader_->readStockList(buffer, 36); }, "output buffer too small",
                                         "io\\MultiTableQuoteReader");
  EXPECT_EQ(37, reader_->readStockList(buffer, 37));
  EXPECT_EQ(expected, Bytes(buffer, buffer + 37));
  std::ostringstream stream;
  EXPECT_EQ(37, reader_->readStockList(stream));
  EXPECT_EQ(expected, bytesOf(stream.str()));
  qxtest::RecordingHandler handler;
  EXPECT_EQ(37, reader_->readStockList(&handler));
  // The handler receives the list under kStockListKey.
  EXPECT_EQ(bytesOf(VKN::Vantix::IO::kStockListKey), handler.records.at(0).first);
  expectFailure<CArgumentNullException>(
      [&] { reader_->readStockList(static_cast<VKN::Vantix::IO::ICallBackHandler*>(nullptr)); },
      "call back handler cannot be null", "io\\MultiTableQuoteReader");
}

TEST_F(QuoteStoreTest, TradeDates) {
  // With no trade dates stored, the read returns 0 and leaves the vector as it was. read() instead
  // clears its output on a miss.
  Bytes untouched = bytesOf("keep");
  EXPECT_EQ(0, reader_->readTradeDates(untouched));
  EXPECT_EQ(bytesOf("keep"), untouched);

  std::vector<std::int32_t> dates(250);
  for (std::size_t i = 0; i < dates.size(); ++i) dates[i] = 20230101 + static_cast<std::int32_t>(i);
  // 250 dates of 4 bytes each come back as 1000 bytes.
  EXPECT_EQ(1000, writer_->writeTradeDates(dates.data(), 250));
  Bytes out;
  EXPECT_EQ(1000, reader_->readTradeDates(out));
  EXPECT_EQ(Bytes({0xd5, 0xaf, 0x34, 0x01}), Bytes(out.begin(), out.begin() + 4));  // 20230101
  EXPECT_EQ(1000, reader_->readTradeDates(nullptr, 0));
  std::uint8_t small[999];
  // A buffer one byte short of the 1000 needed throws.
  EXPECT_THROW(reader_->readTradeDates(small, sizeof small), MemoryOverflowException);
}

TEST_F(QuoteStoreTest, FastCache) {
  // The prefix is an arbitrary string; each slot's key is the prefix followed by the slot number.
  const std::string prefix = "922C1B6F-43ED-4d89-A4D7-F9A52130A306";
  const DayQuote day1[] = {day(7, 20240102, 10), day(8, 20240102, 20), day(9, 20240102, 30)};
  // Writing returns the value's byte count, three records of 58 bytes.
  EXPECT_EQ(3 * 58, writer_->writeFastCache(7, day1, 3, prefix));

  std::vector<DayQuote> out{day(1, 1, 1)};
  // readFastCache returns the bytes read and appends decoded records after out's existing entry.
  EXPECT_EQ(3 * 58, reader_->readFastCache(7, out, prefix));
  ASSERT_EQ(4u, out.size());  // appended to what was there
  EXPECT_EQ(day1[0], out[1]);
  EXPECT_EQ(day1[2], out[3]);
  // A slot with nothing stored returns 0 and appends nothing.
  EXPECT_EQ(0, reader_->readFastCache(8, out, prefix));
  EXPECT_EQ(4u, out.size());

  // Slot keys: at least eight digits; only whole records are taken.
  Handle<CVKNClientDB> table = map_->get(VKN::Vantix::IO::kFastCacheTable);
  // The planted value is day1[1]'s image padded to 100 bytes with 0xEE. The read reports all 100
  // bytes but decodes one whole 58-byte record and drops the 42 trailing bytes.
  Bytes key = bytesOf(prefix + "00000000");
  Bytes value = image(day1[1]);
  value.resize(100, 0xEE);
  Dbt keyItem(key.data(), static_cast<std::uint32_t>(key.size()));
  Dbt valueItem(value.data(), static_cast<std::uint32_t>(value.size()));
  table->getDb().put(nullptr, &keyItem, &valueItem, 0);
  std::vector<DayQuote> zero;
  EXPECT_EQ(100, reader_->readFastCache(0, zero, prefix));
  ASSERT_EQ(1u, zero.size());
  EXPECT_EQ(day1[1], zero[0]);
  // Slot numbers are zero-padded to eight digits, and longer numbers are kept whole.
  EXPECT_EQ(prefix + "123456789", VKN::Vantix::IO::fastCacheKey(prefix, 123456789));
  EXPECT_EQ("p00000007", VKN::Vantix::IO::fastCacheKey("p", 7));
}

TEST_F(QuoteStoreTest, DateSlots) {
  const std::string key = "4c81716b-169c-4b9f-9051-10eec32cf33a";
  std::vector<DateSlot> out;
  EXPECT_EQ(0, reader_->readDateSlots(out, key));  // absent
  EXPECT_TRUE(out.empty());

  // An empty slot list writes and reads back as nothing.
  EXPECT_EQ(0, writer_->writeDateSlots({}, key));
  Handle<CVKNClientDB> table = map_->get(VKN::Vantix::IO::kFastCacheTable);
  EXPECT_EQ(0, reader_->readDateSlots(out, key));
  EXPECT_TRUE(out.empty());

  const std::vector<DateSlot> slots{{3, 20240102}, {0, 20231229}, {7, 20240103}};
  // Reading appends after out's existing entry and keeps the stored order: slots are not sorted by
  // slot or date.
  writer_->writeDateSlots(slots, key);
  out = {{9, 9}};
  EXPECT_EQ(0, reader_->readDateSlots(out, key));
  EXPECT_EQ((std::vector<DateSlot>{{9, 9}, {3, 20240102}, {0, 20231229}, {7, 20240103}}), out);

  // A count larger than the stored pairs reads only the pairs there are.
  Bytes stored{9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5};
  Bytes keyBytes = bytesOf(key);
  Dbt keyItem(keyBytes.data(), static_cast<std::uint32_t>(keyBytes.size()));
  Dbt valueItem(stored.data(), static_cast<std::uint32_t>(stored.size()));
  table->getDb().put(nullptr, &keyItem, &valueItem, 0);
  // out is cleared first because reads append.
  out.clear();
  reader_->readDateSlots(out, key);
  EXPECT_EQ((std::vector<DateSlot>{{1, 2}}), out);
}

TEST_F(QuoteStoreTest, OutsideToolsSeeTheTablesAndKeys) {
  // The records are written out of date order, so the dump shows the order the table's comparison
  // keeps.
  const DayQuote records[] = {day(7, 20240108, 3), day(7, 20240102, 1), day(7, 20240104, 2)};
  writer_->writeQuotes(records, 3);
  const StockEntry entry{7, 20000101, "n", "c", "p", 1};
  writer_->writeStockList(&entry, 1);
  const std::int32_t dates[] = {20240102};
  writer_->writeTradeDates(dates, 1);
  // The store is shut down before the dump tool reads the file.
  closeStore();

  const std::string file = envPath() + "/vantix.bin";
  // -l lists the file's tables; stock 7's table is named vantix00000007.
  const qxtest::CommandResult list = qxtest::runCommand("db5.3_dump -h " + envPath() + " -l " + file);
  ASSERT_EQ(0, list.exitCode) << list.output;
  EXPECT_NE(std::string::npos, list.output.find("vantix00000007")) << list.output;

  // -s dumps that one table's keys and values.
  const qxtest::CommandResult table = qxtest::runCommand("db5.3_dump -h " + envPath() + " -s vantix00000007 " + file);
  ASSERT_EQ(0, table.exitCode) << table.output;
  // Keys in date order: 20240102, 20240104, 20240108 (hex, little-endian).
  const std::size_t first = table.output.find("e6d63401070000000000000");
  const std::size_t second = table.output.find("e8d63401070000000000000");
  const std::size_t third = table.output.find("ecd63401070000000000000");
  // Increasing positions show the keys in ascending date order. The last check catches a missing
  // third key, which the comparisons alone would let pass.
  EXPECT_LT(first, second) << table.output;
  EXPECT_LT(second, third) << table.output;
  EXPECT_NE(std::string::npos, third);

  // -p prints values as text, so the stock-list and trade-date keys of the named table can be
  // found in the output.
  const qxtest::CommandResult named = qxtest::runCommand("db5.3_dump -h " + envPath() + " -p -s vantix " + file);
  ASSERT_EQ(0, named.exitCode) << named.output;
  EXPECT_NE(std::string::npos, named.output.find(VKN::Vantix::IO::kStockListKey)) << named.output;
  EXPECT_NE(std::string::npos, named.output.find(VKN::Vantix::IO::kTradeDatesKey)) << named.output;
}

}  // namespace
