// The two indicator stores (one database; the per-stock tables shared with
// the quote store): catalogue records in every read form, the record reads
// and their tag filter, putValues and remove, and what each store does
// differently (transactions, raw pairs, the one-byte value).
#include <gtest/gtest.h>

#include <sstream>

#include "tests/quote/vantix/io/store_test_support.h"
#include "quote/db/DbFlags.h"
#include "quote/db/SharedDB.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/io/DefaultIndexReader.h"
#include "quote/vantix/io/DefaultIndexWriter.h"
#include "quote/vantix/io/MultiTableIndexReader.h"
#include "quote/vantix/io/MultiTableIndexWriter.h"
#include "quote/vantix/util/InterfaceHandle.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using qxtest::Bytes;
using qxtest::bytesOf;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::Vantix::IO::ByteVector;
using VKN::Vantix::IO::compareDayKeys;
using VKN::Vantix::IO::DayKey;
using VKN::Vantix::IO::DefaultIndexReader;
using VKN::Vantix::IO::DefaultIndexWriter;
using VKN::Vantix::IO::IIndexReader;
using VKN::Vantix::IO::IIndexWriter;
using VKN::Vantix::IO::IndexDescriptor;
using VKN::Vantix::IO::IndexInfo;
using VKN::Vantix::IO::IndexKey;
using VKN::Vantix::IO::IndexValueMap;
using VKN::Vantix::IO::IndexValueRef;
using VKN::Vantix::IO::MemoryOverflowException;
using VKN::Vantix::IO::MultiTableIndexReader;
using VKN::Vantix::IO::MultiTableIndexWriter;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

// Runs the call and expects it to throw the given exception type, with what() equal to the message
// and file() equal to the source. If nothing is thrown, the test is marked failed and goes on. An
// exception of another type is not caught here and leaves the test.
template <class Exception, class Call>
void expectFailure(Call call, const std::string& message, const char* source) {
  try {
    call();
    ADD_FAILURE() << "no failure; expected " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(message, e.what());
    EXPECT_STREQ(source, e.file().c_str());
  }
}

// Records of a record read: (head, value) pairs.
std::vector<std::pair<std::uint32_t, Bytes>> recordsOf(const ByteVector& out) {
  // Splits a read's output into records. Each record is a 4-byte little-endian head, then a 4-byte
  // little-endian length, then that many value bytes.
  std::vector<std::pair<std::uint32_t, Bytes>> records;
  std::size_t at = 0;
  // The loop stops once fewer than 8 bytes are left. The check after it then requires that no
  // stray tail bytes remain.
  while (at + 8 <= out.size()) {
    const auto head = VKN::VKNChunk::loadLE<std::uint32_t>(out.data() + at);
    const auto length = VKN::VKNChunk::loadLE<std::uint32_t>(out.data() + at + 4);
    records.emplace_back(head, Bytes(out.begin() + at + 8, out.begin() + at + 8 + length));
    at += 8 + length;
  }
  EXPECT_EQ(at, out.size());
  return records;
}

// The store of one database, bound to a shared database.
struct SingleDatabase {
  static constexpr const char* kReaderSource = "io\\DefaultIndexReader";
  static constexpr const char* kWriterSource = "io\\DefaultIndexWriter";

  // Reader and writer share the one database handle, so values the writer puts are what the reader
  // sees.
  SingleDatabase() : db(new CSharedDB("index-store-test", "fdata211.qxdb::xindex::DB_BTREE")) {
    auto* r = new DefaultIndexReader;
    r->setDB(db);
    reader = r;
    auto* w = new DefaultIndexWriter;
    w->setDB(db);
    writer = w;
  }
  // Every stock id maps to the same database, so putRaw writes all stocks into one table.
  Handle<CVKNClientDB> tableOf(std::uint32_t) const { return db->getDatabase(); }

  Handle<CSharedDB> db;
  InterfaceHandle<IIndexReader> reader;
  InterfaceHandle<IIndexWriter> writer;
};

// The per-stock tables of the shared store file.
struct StockTables {
  static constexpr const char* kReaderSource = "io\\MultiTableIndexReader";
  static constexpr const char* kWriterSource = "io\\MultiTableIndexWriter";

  // Both sides share one database map, so a stock's table opened by the writer is the one the
  // reader finds.
  StockTables() : map(new CSharedDBMap("index-store-test", "vantix.bin::vantix::DB_BTREE")) {
    auto* r = new MultiTableIndexReader;
    r->setDBMap(map);
    reader = r;
    auto* w = new MultiTableIndexWriter;
    w->setDBMap(map);
    writer = w;
  }
  // Opens or looks up the stock's own table, ordered by compareDayKeys.
  Handle<CVKNClientDB> tableOf(std::uint32_t stockId) const { return map->getById(stockId, &compareDayKeys); }

  Handle<CSharedDBMap> map;
  InterfaceHandle<IIndexReader> reader;
  InterfaceHandle<IIndexWriter> writer;
};

// The same tests run once per store type through TYPED_TEST_SUITE. Each fixture builds a fresh
// store under qxtest::DbThreadTest.
template <class Store>
class IndexStoreTest : public qxtest::DbThreadTest {
 protected:
  // Stores a value as it is under (date, stock, indicator).
  void putRaw(const IndexKey& key, const Bytes& value) {
    // Writes straight into the table, outside the writer: no transaction, flags 0. The value bytes
    // go in unchanged, so a test can plant values the writer would never produce.
    const DayKey stored(key.date, key.stockId, key.indexId);
    Dbt keyItem = stored.item();
    Dbt valueItem(const_cast<std::uint8_t*>(value.data()), static_cast<std::uint32_t>(value.size()));
    store_.tableOf(key.stockId)->getDb().put(nullptr, &keyItem, &valueItem, 0);
  }
  bool isStored(const IndexKey& key) {
    ByteVector out;
    // True only when a single-stock read returns one record. For the single database, a value
    // holding just the tag byte counts as not stored (see TheTagByteAloneIsPassedOverByBothReads).
    return store_.reader->readByStocks(key.date, key.indexId, &key.stockId, 1, out) == 1;
  }

  Store store_;
};

using Stores = ::testing::Types<SingleDatabase, StockTables>;
TYPED_TEST_SUITE(IndexStoreTest, Stores);

// Covers the name and descriptor catalogues in the buffer, vector, stream and handler forms. Also
// covers the raw byte setters.
TYPED_TEST(IndexStoreTest, CatalogueRecordsInEveryForm) {
  IIndexReader& reader = *this->store_.reader;
  IIndexWriter& writer = *this->store_.writer;

  // Never written: 0, and nothing is touched.
  ByteVector kept{1, 2, 3};
  EXPECT_EQ(0, reader.readNameList(kept));
  EXPECT_EQ(0, reader.readDescriptorList(kept));
  EXPECT_EQ((ByteVector{1, 2, 3}), kept);
  qxtest::RecordingHandler none;
  EXPECT_EQ(0, reader.readNameList(&none));
  EXPECT_TRUE(none.records.empty());

  const std::vector<IndexInfo> names{{1, "VKN.INDEX.PACK.COMMON"}, {7, "AFC"}};
  // Each name is stored as a 4-byte id, a 4-byte length and the name bytes.
  // "VKN.INDEX.PACK.COMMON" is 21 bytes and "AFC" is 3, so the total is 8 + 21 + 8 + 3 = 40.
  EXPECT_EQ(8 + 21 + 8 + 3, writer.putNameList(names));
  const Bytes nameBytes = {1,   0,   0,   0,   21,  0,   0,   0,   'V', 'K', 'N', '.', 'I', 'N',
                           'D', 'E', 'X', '.', 'P', 'A', 'C', 'K', '.', 'C', 'O', 'M', 'M', 'O',
                           'N', 7,   0,   0,   0,   3,   0,   0,   0,   'A', 'F', 'C'};
  const std::vector<IndexDescriptor> descriptors{{3, 7, 20240105, 0}};
  // One descriptor of four fields takes 16 bytes.
  EXPECT_EQ(16, writer.putDescriptorList(descriptors));
  const Bytes descriptorBytes = {3, 0, 0, 0, 7, 0, 0, 0, 0xe9, 0xd6, 0x34, 0x01, 0, 0, 0, 0};

  // Buffer form: null only measures, exact fits, one byte less fails.
  EXPECT_EQ(40, reader.readNameList(nullptr, 0));
  std::uint8_t buffer[40] = {};
  EXPECT_EQ(40, reader.readNameList(buffer, 40));
  EXPECT_EQ(nameBytes, Bytes(buffer, buffer + 40));
  // A buffer one byte short of the 40 needed throws instead of writing a partial list. The source
  // reported is the reader's.
  expectFailure<MemoryOverflowException>([&] { reader.readNameList(buffer, 39); }, "output buffer too small",
                                         TypeParam::kReaderSource);
  expectFailure<MemoryOverflowException>([&] { reader.readDescriptorList(buffer, 15); }, "output buffer too small",
                                         TypeParam::kReaderSource);

  // Vector form: the descriptor list never shortens, the name list fits exactly.
  ByteVector vector(50, 0xEE);
  EXPECT_EQ(16, reader.readDescriptorList(vector));
  ASSERT_EQ(50u, vector.size());
  EXPECT_EQ(descriptorBytes, Bytes(vector.begin(), vector.begin() + 16));
  // The byte after the 16 written keeps its 0xEE and the size stays 50. The descriptor read writes
  // in place without resizing.
  EXPECT_EQ(0xEE, vector[16]);
  EXPECT_EQ(40, reader.readNameList(vector));
  // Unlike the descriptor read, the name read resizes the 50-byte vector to exactly the 40 bytes
  // of the list.
  EXPECT_EQ(nameBytes, vector);

  std::ostringstream stream;
  EXPECT_EQ(16, reader.readDescriptorList(stream));
  EXPECT_EQ(descriptorBytes, bytesOf(stream.str()));

  qxtest::RecordingHandler handler;
  EXPECT_EQ(40, reader.readNameList(&handler));
  ASSERT_EQ(1u, handler.records.size());
  // The handler receives the whole name list as one record, under this fixed key. The same key
  // shows up in the dump test for the per-stock store.
  EXPECT_EQ(bytesOf("6e672e74-4b0d-4a79-ad7d-4be80ac5232d"), handler.records[0].first);
  EXPECT_EQ(nameBytes, handler.records[0].second);

  // An empty list stores an empty value.
  EXPECT_EQ(0, writer.putNameList({}));
  // After an empty list is stored, the read reports 0 bytes, the same result as a store never
  // written.
  EXPECT_EQ(0, reader.readNameList(vector));

  const std::uint8_t raw[] = {2, 9};
  EXPECT_EQ(2, writer.putDescriptorListBytes(raw, 2));
  // Raw descriptor bytes are stored as given; a measuring read then reports their length, 2.
  EXPECT_EQ(2, reader.readDescriptorList(nullptr, 0));
}

// Each null pointer or zero length is refused with the exception type, message and source checked.
TYPED_TEST(IndexStoreTest, ArgumentChecks) {
  IIndexReader& reader = *this->store_.reader;
  IIndexWriter& writer = *this->store_.writer;
  const char* rs = TypeParam::kReaderSource;
  const char* ws = TypeParam::kWriterSource;
  ByteVector out;
  const std::uint32_t one = 1;
  const std::uint8_t byte = 2;
  expectFailure<CArgumentNullException>(
      [&] { reader.readNameList(static_cast<VKN::Vantix::IO::ICallBackHandler*>(nullptr)); },
      "call back handler cannot be null", rs);
  expectFailure<CArgumentNullException>(
      [&] { reader.readDescriptorList(static_cast<VKN::Vantix::IO::ICallBackHandler*>(nullptr)); },
      "call back handler cannot be null", rs);
  expectFailure<CArgumentNullException>([&] { reader.readByDates(1, 1, nullptr, 1, out); }, "dates不能为空", rs);
  expectFailure<CArgumentException>([&] { reader.readByDates(1, 1, &one, 0, out); }, "dates_len不能为0", rs);
  expectFailure<CArgumentNullException>([&] { reader.readByStocks(1, 1, nullptr, 1, out); }, "stockids不能为空", rs);
  expectFailure<CArgumentException>([&] { reader.readByStocks(1, 1, &one, 0, out); }, "stockids_len不能为0", rs);
  expectFailure<CArgumentNullException>([&] { writer.putNameListBytes(nullptr, 1); }, "input cannot be null", ws);
  expectFailure<CArgumentException>([&] { writer.putDescriptorListBytes(&byte, 0); },
                                    "input_len must be positive number", ws);
  expectFailure<CArgumentException>([&] { writer.putValues({}, {}); }, "index_keys不能为一个空的链表", ws);
  // This call returns 0 for these arguments; no exception is expected.
  EXPECT_EQ(0, reader.reserved10(-1, 7));
}

TYPED_TEST(IndexStoreTest, ReadByDatesPassesOnTaggedValuesInTheOrderAsked) {
  // Of five dates: two values with the tag, one day record (tag 3), one
  // value of the tag byte alone, one absent.
  this->putRaw({20240105, 7, 3}, {2, 50, 51});
  this->putRaw({20240102, 7, 3}, {2, 20});
  this->putRaw({20240103, 7, 3}, {3, 30});
  this->putRaw({20240104, 7, 3}, {2});
  this->putRaw({20240108, 7, 4}, {2, 80});  // another indicator
  const std::uint32_t dates[] = {20240105, 20240103, 20240104, 20240108, 20240102};
  ByteVector out(3, 0xEE);
  // Only the two tag-2 values with bytes after the tag come out. The tag-3 value and the tag-only
  // value are skipped, and 20240108 is stored under indicator 4, not 3. The records follow the
  // order of the dates asked, so 20240105 comes before 20240102. Each head is the date.
  EXPECT_EQ(2, this->store_.reader->readByDates(7, 3, dates, 5, out));
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, Bytes>>{{20240105, {2, 50, 51}}, {20240102, {2, 20}}}),
            recordsOf(out));

  const std::uint32_t absent[] = {20240101};
  // The 3 bytes of 0xEE placed in out beforehand are gone after the first read. A read that finds
  // nothing leaves out empty.
  EXPECT_EQ(0, this->store_.reader->readByDates(7, 3, absent, 1, out));
  EXPECT_TRUE(out.empty());
}

TYPED_TEST(IndexStoreTest, ReadByStocksOverStocksWithAndWithoutValues) {
  this->putRaw({20240105, 7, 3}, {2, 70});
  this->putRaw({20240105, 8, 3}, {1, 80});
  this->putRaw({20240105, 9, 3}, {2, 90, 91});
  const std::uint32_t stocks[] = {9, 12345, 8, 7};  // 12345 never had a value
  ByteVector out;
  // Stock 8's value carries tag 1 and is skipped, and stock 12345 has nothing. The records keep
  // the asked order 9 then 7, with the stock id as each head.
  EXPECT_EQ(2, this->store_.reader->readByStocks(20240105, 3, stocks, 4, out));
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, Bytes>>{{9, {2, 90, 91}}, {7, {2, 70}}}), recordsOf(out));
}

TYPED_TEST(IndexStoreTest, PutValuesSkipsEmptyValuesAndRemoveIgnoresAbsentKeys) {
  IndexValueMap cache;
  cache[{20240102, 7, 3}] = {2, 1};
  cache[{20240103, 7, 3}] = {};
  cache[{20240102, 3, 3}] = {2, 3};
  const std::vector<IndexKey> keys{{20240102, 7, 3}, {20240103, 7, 3}, {20240102, 3, 3}};
  // The empty value for (20240103, 7, 3) is not counted and not stored, so 2 of the 3 keys are
  // written.
  EXPECT_EQ(2, this->store_.writer->putValues(keys, cache));
  EXPECT_TRUE(this->isStored({20240102, 7, 3}));
  EXPECT_FALSE(this->isStored({20240103, 7, 3}));
  EXPECT_TRUE(this->isStored({20240102, 3, 3}));

  // Replacing keeps one record per key.
  cache[{20240102, 7, 3}] = {2, 9};
  // Putting the same key again replaces its value. The read below sees only {2, 9}.
  EXPECT_EQ(1, this->store_.writer->putValues({{20240102, 7, 3}}, cache));
  ByteVector out;
  const std::uint32_t date = 20240102;
  this->store_.reader->readByDates(7, 3, &date, 1, out);
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, Bytes>>{{20240102, {2, 9}}}), recordsOf(out));

  const IndexKey gone[] = {{20240102, 7, 3}, {20230101, 7, 3}, {20240102, 55, 1}};
  // The one stored key among the three is removed, yet the call still reports 0.
  EXPECT_EQ(0, this->store_.writer->remove(gone, 3));
  EXPECT_FALSE(this->isStored({20240102, 7, 3}));
  EXPECT_TRUE(this->isStored({20240102, 3, 3}));
  EXPECT_EQ(0, this->store_.writer->remove(nullptr, 0));
}

// A list longer than one transaction holds goes out in several (with the
// single database, inside the caller's bracket as well); every value is
// stored, and an empty list writes nothing.
TYPED_TEST(IndexStoreTest, SortedListsLongerThanOneTransactionAreStoredWhole) {
  // Two full transactions plus 5 values, so the writes span three transactions.
  const std::size_t count = 2 * VKN::Vantix::IO::kValuesPerTransaction + 5;
  std::vector<Bytes> bytes;
  std::vector<IndexValueRef> values;
  // Each value is tag 2 followed by the low and high byte of i, which keeps the values distinct
  // and checkable.
  for (std::size_t i = 0; i < count; ++i) bytes.push_back({2, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
  for (std::size_t i = 0; i < count; ++i) {
    // Dates rise with i inside a stock, and the stock id goes up every 9000 values. The list
    // therefore ascends by stock, then by date.
    const IndexKey key{20000000 + static_cast<std::uint32_t>(i % 9000), 7 + static_cast<std::uint32_t>(i / 9000), 3};
    values.push_back({key, bytes[i].data(), 3});
  }
  // The second pass rewrites the same keys with the same bytes inside the caller's transaction.
  // The reads check both passes alike.
  for (const bool bracket : {false, true}) {
    if (bracket) this->store_.writer->beginTransaction(VKN::VKNChunk::DbFlags::kTxnNoSync);
    EXPECT_EQ(static_cast<std::int32_t>(count), this->store_.writer->putSortedValues(values));
    if (bracket) this->store_.writer->commitTransaction(VKN::VKNChunk::DbFlags::kTxnNoSync);
    // Checks the first, middle and last value, which come from the first, second and third
    // transaction.
    for (const std::size_t i : {std::size_t{0}, count / 2, count - 1}) {
      ByteVector out;
      const std::uint32_t date = values[i].key.date;
      ASSERT_EQ(1, this->store_.reader->readByDates(values[i].key.stockId, 3, &date, 1, out)) << i;
      EXPECT_EQ((std::vector<std::pair<std::uint32_t, Bytes>>{{date, bytes[i]}}), recordsOf(out));
    }
  }
  // An empty sorted list writes nothing and reports 0.
  EXPECT_EQ(0, this->store_.writer->putSortedValues({}));
}

// The per-stock tables.
class StockTablesTest : public IndexStoreTest<StockTables> {};

TEST_F(StockTablesTest, AKeyMissingFromTheCacheStoresNoneOfTheCall) {
  IndexValueMap cache;
  cache[{20240102, 7, 3}] = {2, 1};
  cache[{20240102, 3, 3}] = {2, 3};
  cache[{20240103, 7, 3}] = {2, 4};
  const std::vector<IndexKey> keys{{20240102, 7, 3}, {20240102, 3, 3}, {20240103, 7, 3}, {20240104, 9, 3}};
  // The last key (20240104, 9, 3) has no entry in the cache. The call throws and none of the three
  // earlier keys is stored.
  expectFailure<CArgumentException>([&] { store_.writer->putValues(keys, cache); },
                                    "写入参数错误,index_keys中的key在缓存中不存在", StockTables::kWriterSource);
  EXPECT_FALSE(isStored({20240102, 3, 3}));
  EXPECT_FALSE(isStored({20240102, 7, 3}));
  EXPECT_FALSE(isStored({20240103, 7, 3}));

  // Without the missing key the same call stores all three, each in its stock's table.
  EXPECT_EQ(3, store_.writer->putValues({keys.begin(), keys.end() - 1}, cache));
  EXPECT_TRUE(isStored({20240102, 3, 3}));
  EXPECT_TRUE(isStored({20240103, 7, 3}));
}

TEST_F(StockTablesTest, RawPairsAreRefusedAndTheTagByteAloneGoesOutByStocks) {
  // Raw key and value pairs are refused by this writer. Only the exception type, message and
  // source are checked.
  expectFailure<CVKNException>([&] { store_.writer->put(bytesOf("k"), bytesOf("v")); }, "不再支持",
                               StockTables::kWriterSource);
  expectFailure<CVKNException>([&] { store_.writer->putAll({}, {}); }, "不再支持", StockTables::kWriterSource);

  putRaw({20240104, 7, 3}, {2});
  const std::uint32_t stock = 7, date = 20240104;
  ByteVector out;
  // Here readByStocks passes on a value holding only the tag byte, as record {7, {2}}.
  EXPECT_EQ(1, store_.reader->readByStocks(date, 3, &stock, 1, out));
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, Bytes>>{{7, {2}}}), recordsOf(out));
  // readByDates still skips the same tag-only value.
  EXPECT_EQ(0, store_.reader->readByDates(stock, 3, &date, 1, out));
}

// Reads leave the file as it was: a stock without a table of its own has no
// values, and no table is made for it.
TEST_F(StockTablesTest, ReadsMakeNoTable) {
  IndexValueMap cache;
  cache[{20240102, 7, 3}] = {2, 1};
  store_.writer->putValues({{20240102, 7, 3}}, cache);
  // Snapshot of the file's tables after the one write. It is compared after the reads to show no
  // table was added for stock 8.
  const std::vector<std::string> tables = qxtest::tablesOf("vantix.bin");
  const std::uint32_t stocks[] = {8, 7}, date = 20240102;
  ByteVector out;
  // Stock 8 has no table and yields no record; only stock 7's value comes out.
  EXPECT_EQ(1, store_.reader->readByStocks(date, 3, stocks, 2, out));
  EXPECT_EQ((std::vector<std::pair<std::uint32_t, Bytes>>{{7, {2, 1}}}), recordsOf(out));
  EXPECT_EQ(0, store_.reader->readByDates(8, 3, &date, 1, out));
  EXPECT_EQ(tables, qxtest::tablesOf("vantix.bin"));
}

TEST_F(StockTablesTest, OutsideToolsSeeTheCatalogueAndTheValues) {
  store_.writer->putNameList({{1, "VKN.INDEX.PACK.COMMON"}});
  IndexValueMap cache;
  cache[{20240102, 7, 3}] = {2, 0xAB, 0xCD};
  store_.writer->putValues({{20240102, 7, 3}}, cache);
  // Every handle is released before the database thread stops, so the outside tool opens the file
  // on its own.
  store_.reader.reset();  // no handle outlives the database thread
  store_.writer.reset();
  store_.map.reset();
  stopDatabaseThread();

  const std::string file = envPath() + "/vantix.bin";
  // Dumps the catalogue table in printable form (-p) from the environment directory (-h). The name
  // list must appear under its fixed key.
  const auto info = qxtest::runCommand("db5.3_dump -h " + envPath() + " -p -s vantixindexinfo " + file);
  ASSERT_EQ(0, info.exitCode) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("6e672e74-4b0d-4a79-ad7d-4be80ac5232d")) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("VKN.INDEX.PACK.COMMON")) << info.output;
  // Without -p the dump prints keys and values in hex. The first string is matched against the
  // stored key of the one value in stock 7's table. The second is that value's bytes 2, AB, CD.
  const auto values = qxtest::runCommand("db5.3_dump -h " + envPath() + " -s vantix00000007 " + file);
  ASSERT_EQ(0, values.exitCode) << values.output;
  EXPECT_NE(std::string::npos, values.output.find("e6d634010700000003000000")) << values.output;
  EXPECT_NE(std::string::npos, values.output.find("02abcd")) << values.output;
}

// The single database.
class SingleDatabaseTest : public IndexStoreTest<SingleDatabase> {};

TEST_F(SingleDatabaseTest, WritesInsideTheOpenTransactionAndKeepsWhatCameBeforeAFailure) {
  // The concrete type is used so the test works on the single-database writer directly.
  auto* writer = dynamic_cast<DefaultIndexWriter*>(store_.writer.get());
  IndexValueMap cache;
  cache[{20240102, 7, 3}] = {2, 1};
  // Both the value and the name list go in under the caller's transaction. They are readable once
  // it commits.
  writer->beginTransaction(VKN::VKNChunk::DbFlags::kTxnNoSync);
  EXPECT_EQ(1, writer->putValues({{20240102, 7, 3}}, cache));
  EXPECT_EQ(40, writer->putNameList({{1, "VKN.INDEX.PACK.COMMON"}, {7, "AFC"}}));
  writer->commitTransaction(VKN::VKNChunk::DbFlags::kTxnNoSync);
  EXPECT_TRUE(isStored({20240102, 7, 3}));
  EXPECT_EQ(40, store_.reader->readNameList(nullptr, 0));

  // No transaction open: the keys before a missing one stay written.
  cache[{20240103, 7, 3}] = {2, 2};
  expectFailure<CArgumentException>(
      [&] {
        // Without an open transaction the first key is written before the missing second key
        // throws. Unlike the per-stock store, the earlier write stays.
        writer->putValues({{20240103, 7, 3}, {20240104, 7, 3}}, cache);
      },
      "写入参数错误,index_keys中的key在缓存中不存在", SingleDatabase::kWriterSource);
  EXPECT_TRUE(isStored({20240103, 7, 3}));
}

TEST_F(SingleDatabaseTest, TheTagByteAloneIsPassedOverByBothReads) {
  putRaw({20240104, 7, 3}, {2});
  const std::uint32_t stock = 7, date = 20240104;
  ByteVector out;
  // Unlike the per-stock tables, this store skips the tag-only value in readByStocks as well as
  // readByDates.
  EXPECT_EQ(0, store_.reader->readByStocks(date, 3, &stock, 1, out));
  EXPECT_EQ(0, store_.reader->readByDates(stock, 3, &date, 1, out));
}

}  // namespace
