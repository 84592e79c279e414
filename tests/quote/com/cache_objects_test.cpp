// The indicator cache object, the cache factory and the common cache over
// real stores: values by pack name written through one object and read
// through another, the key table of the last array, trimming, caches shared
// through the factory, and the common cache's records and stored form.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "quote/com/COMCacheEnum.h"
#include "quote/com/COMCacheFactory.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "quote/com/COMStoreAddresses.h"
#include "tests/quote/vantix/io/cache_test_support.h"

namespace {

using namespace VKN::COM;
using qxcom::ComPtr;
using qxcom::WideString;
using VKN::Vantix::IO::IndexDescriptor;
using VKN::Vantix::IO::StockEntry;

using Bytes = std::vector<std::uint8_t>;

// Five trade dates; 20240106 and 20240107 are absent, so the date after 20240105 in these tables
// is 20240108.
constexpr std::int32_t kDates[] = {20240102, 20240103, 20240104, 20240105, 20240108};
// The same pack name in two letter cases; registration and lookup treat them as one name.
constexpr char kPack[] = "TEST.PACK.A";
constexpr char16_t kPackWide[] = u"Test.Pack.A";

// A null address gives no bytes whatever the size, so a miss reads as an empty value.
Bytes bytesAt(const void* address, std::int32_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(address);
  return bytes ? Bytes(bytes, bytes + size) : Bytes();
}
// The bytes a direct read answers with its size (the read runs first).
template <class Read>
Bytes readBytes(Read read) {
  std::int32_t size = -1;
  // The read runs first and fills size, then the returned address is turned back into a pointer.
  const intptr_t address = read(&size);
  return bytesAt(reinterpret_cast<const void*>(address), size);
}

std::string lastErrorText() {
  // Takes the thread's error object and returns its description as UTF-8, or empty text when there
  // is none.
  const auto details = qxcom::takeErrorInfo();
  return details ? qxcom::utf16ToUtf8(details->description) : std::string();
}

class CacheObjectsTest : public qxtest::QuoteCacheTest {
 protected:
  CacheObjectsTest() {
    // Stock 7 lists on 20240102 and stock 8 on 20240104, so stock 8's arrays start two trade dates
    // later.
    storeStocks({{7, 20240102, "a", "1A0007", "A", 1}, {8, 20240104, "b", "1A0008", "B", 1}});
    storeDates(std::vector<std::int32_t>(std::begin(kDates), std::end(kDates)));
  }

  static ComPtr<Iqx2IndexCache> newObject() { return ComPtr<Iqx2IndexCache>(new CIndexCache); }
  static void put(Iqx2IndexCache& cache, std::int32_t stock, std::int32_t date, std::int32_t pack, Bytes value) {
    // The first byte put is replaced by the value tag when stored: {9,1,2} is read back as
    // {2,1,2}.
    cache.GetValues5(stock, date, pack, value.data(), static_cast<std::int32_t>(value.size()));
  }
  static Bytes valueOf(Iqx2IndexCache& cache, std::int32_t stock, std::int32_t date, const char16_t* pack) {
    const WideString name(pack);
    std::int32_t length = -1;
    const void* value = nullptr;
    // A pack name that is not registered still returns S_OK, with a null value and length 0.
    EXPECT_EQ(S_OK, cache.GetValues(stock, date, name.get(), &length, &value));
    return bytesAt(value, length);
  }
  static bool knowsStock(QxQuoteCache* quotes, std::int32_t stock) {
    return quoteCacheAt(quotes)->get_Stock(stock) != nullptr;
  }
};

TEST_F(CacheObjectsTest, ANewObjectOpensTheDefaultCacheOnFirstUse) {
  // A new object holds no cache yet, and Clear on it opens none.
  auto cache = newObject();
  QxIndexCache* held = nullptr;
  EXPECT_EQ(S_OK, cache->Get_Cache(&held));
  EXPECT_EQ(nullptr, held);
  cache->Clear();  // nothing held: nothing opened
  EXPECT_EQ(S_OK, cache->Get_Cache(&held));
  EXPECT_EQ(nullptr, held);

  // Reading the item limit opens the default cache, whose limit is 200000; from then on Get_Cache
  // returns it and the trim flag reads 1.
  EXPECT_EQ(200000, cache->Get_ItemLimit());
  EXPECT_EQ(S_OK, cache->Get_Cache(&held));
  EXPECT_NE(nullptr, held);
  EXPECT_EQ(1, cache->Get_TrimFlag());
  QxQuoteCache* quotes = nullptr;
  EXPECT_EQ(S_OK, cache->Get_QuoteSource(&quotes));
  ASSERT_NE(nullptr, quotes);
  EXPECT_TRUE(knowsStock(quotes, 8)) << "the default quote cache reads the store";
}

TEST_F(CacheObjectsTest, ValuesStoredThroughOneObjectAreReadThroughANewOne) {
  std::int32_t pack = 0;
  {
    auto writer = newObject();
    // Registration ignores case, so the lower-case and upper-case names get the same id, greater
    // than 0.
    pack = writer->RegisterPackName("test.pack.a");
    EXPECT_GT(pack, 0);
    EXPECT_EQ(pack, writer->RegisterPackName(kPack));
    put(*writer, 7, 20240103, pack, {9, 1, 2});
    put(*writer, 7, 20240104, pack, {9, 3});
  }  // its last release writes what is pending

  auto reader = newObject();
  const WideString name(kPackWide);
  EXPECT_EQ(pack, reader->HasPack(name.get()));
  EXPECT_EQ(pack, reader->IndexOfPack("test.PACK.a"));
  // The first byte of a stored value is the value tag.
  EXPECT_EQ((Bytes{2, 1, 2}), valueOf(*reader, 7, 20240103, kPackWide));

  std::int32_t size = -1;
  // Mode 0 reads memory only, and the new object has nothing there, so it returns 0 with size 0;
  // mode 1 reads the store.
  EXPECT_EQ(0, reader->Get_PackInfo(7, 20240104, pack, 0, &size)) << "no read-ahead: memory only";
  EXPECT_EQ(0, size);
  EXPECT_EQ((Bytes{2, 3}),
            readBytes([&](std::int32_t* size) { return reader->Get_PackInfo(7, 20240104, pack, 1, size); }));
  EXPECT_EQ((Bytes{2, 3}),
            readBytes([&](std::int32_t* size) { return reader->GetValue(7, 20240104, name.get(), size); }));

  const auto* progress = reinterpret_cast<const IndexDescriptor*>(reader->FindPackEntry(7, name.get()));
  ASSERT_NE(nullptr, progress);
  // The progress entry of stock 7 and this pack records its latest date, 20240104, the later of
  // the two dates put.
  EXPECT_EQ((IndexDescriptor{static_cast<std::uint32_t>(pack), 7, 20240104, 0}), *progress);
  // Looking the entry up by pack name instead of wide name returns the very same address.
  EXPECT_EQ(reinterpret_cast<intptr_t>(progress), reader->Get_PackPath(7, kPack));
  EXPECT_EQ(0, reader->FindPackEntry(8, name.get())) << "nothing calculated for that stock";

  // A new object given its quote source first opens the default store over
  // that very source.
  ComPtr<Iqx2CacheFactory> factory(new CCOMCacheFactory);
  // A factory quote cache set as the source before first use becomes the source of the default
  // cache the object then opens.
  QxQuoteCache* quotes = factory->CreateQuoteCache(nullptr, nullptr);
  auto sourced = newObject();
  ASSERT_EQ(S_OK, sourced->Set_QuoteSource(quotes));
  QxQuoteCache* held = nullptr;
  EXPECT_EQ(S_OK, sourced->Get_QuoteSource(&held));
  EXPECT_EQ(quotes, held);
  EXPECT_EQ(pack, sourced->HasPack(name.get()));
  EXPECT_EQ((Bytes{2, 1, 2}), valueOf(*sourced, 7, 20240103, kPackWide));
}

TEST_F(CacheObjectsTest, NamesThatAreNotRegisteredReadAsNothing) {
  auto cache = newObject();
  const WideString unknown(u"NO.SUCH.PACK"), empty(u""), common(u"VKN.INDEX.PACK.COMMON");

  std::int32_t length = 5;
  const void* value = &length;
  // The output is preset to a non-null pointer and length 5 so the test sees both reset to null
  // and 0.
  EXPECT_EQ(S_OK, cache->GetValues(7, 20240103, unknown.get(), &length, &value));
  EXPECT_EQ(nullptr, value);
  EXPECT_EQ(0, length);
  EXPECT_EQ(0, cache->GetValue(7, 20240103, empty.get(), &length));
  EXPECT_EQ(-1, cache->HasPack(unknown.get()));
  EXPECT_EQ(-1, cache->HasPack(empty.get()));
  EXPECT_EQ(-1, cache->HasPack(nullptr));
  EXPECT_EQ(-1, cache->IndexOfPack(nullptr));
  EXPECT_EQ(-1, cache->IndexOfPack(""));
  EXPECT_EQ(0, cache->FindPackEntry(7, unknown.get()));
  EXPECT_EQ(0, cache->Get_PackPath(7, nullptr));
  // The common pack is built in with id 1, so it is known without registering.
  EXPECT_EQ(1, cache->HasPack(common.get())) << "the built-in names are registered";

  // An array of an unknown pack leaves the dates and the key table alone.
  std::int32_t count = -1;
  const std::int32_t* dates = nullptr;
  const void* const* values = nullptr;
  // Stock 7 lists on the first trade date, so its array has all five dates; the table of keys now
  // maps those dates.
  ASSERT_EQ(S_OK, cache->GetValueArray(7, common.get(), &count, &dates, &values));
  ASSERT_EQ(5, count);
  const std::int32_t* kept = dates;
  // An unknown pack sets the count to 0 and values to null but leaves the dates pointer and the
  // key table as they were.
  EXPECT_EQ(S_OK, cache->GetValueArray(7, unknown.get(), &count, &dates, &values));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, values);
  EXPECT_EQ(kept, dates);
  // GetDateValue gives a key's position in the last array's table: 20240108 is the fifth date, so
  // 4.
  EXPECT_EQ(4, cache->GetDateValue(20240108));
}

TEST_F(CacheObjectsTest, ArraysOfAStockAndOfADateFillTheKeyTable) {
  auto cache = newObject();
  const std::int32_t pack = cache->RegisterPackName(kPack);
  put(*cache, 7, 20240104, pack, {1, 74});
  put(*cache, 8, 20240104, pack, {1, 84});
  const WideString name(kPackWide);

  std::int32_t count = 0;
  const std::int32_t* keys = nullptr;
  const void* const* values = nullptr;
  // Stock 7's array holds one slot per trade date; dates with no value put are null, and slot 2 is
  // 20240104.
  ASSERT_EQ(S_OK, cache->GetValueArray(7, name.get(), &count, &keys, &values));
  ASSERT_EQ(5, count);
  EXPECT_EQ(20240102, keys[0]);
  EXPECT_EQ(nullptr, values[0]);
  EXPECT_EQ((Bytes{2, 74}), bytesAt(values[2], 2));
  EXPECT_EQ(0, cache->GetDateValue(20240102));
  EXPECT_EQ(4, cache->GetDateValue2(20240108));
  // Dates that are not in the table give -1.
  EXPECT_EQ(-1, cache->GetDateValue(20231229));

  ASSERT_EQ(S_OK, cache->GetValueArray(8, name.get(), &count, &keys, &values));
  // Stock 8 lists on 20240104, so its array covers three dates and 20240102 leaves the table.
  EXPECT_EQ(3, count) << "from the stock's listing on";
  EXPECT_EQ(-1, cache->GetDateValue(20240102));

  // The array of a date is keyed by stock id, so GetDateValue now takes a stock and gives its
  // position.
  ASSERT_EQ(S_OK, cache->GetValueArray2(20240104, name.get(), &count, &keys, &values));
  const std::int32_t at = cache->GetDateValue(8);
  ASSERT_TRUE(at >= 0 && at < count);
  EXPECT_EQ(8, keys[at]);
  EXPECT_EQ((Bytes{2, 84}), bytesAt(values[at], 2));
  EXPECT_EQ(-1, cache->GetDateValue(20240104)) << "the table now maps stock ids";
}

TEST_F(CacheObjectsTest, QuarterValues) {
  auto cache = newObject();
  const std::int32_t pack = cache->RegisterPackName(kPack);
  put(*cache, 7, 20113, pack, {1, 3});
  std::int32_t size = -1;
  EXPECT_EQ((Bytes{2, 3}),
            readBytes([&](std::int32_t* size) { return cache->Get_PackInfo2(7, 20113, pack, 0, size); }));
  // Quarters that were never written read as nothing, with size set to 0.
  for (const std::int32_t quarter : {20115, 19914, 20110}) {
    EXPECT_EQ(0, cache->Get_PackInfo2(7, quarter, pack, 0, &size)) << quarter;
    EXPECT_EQ(0, size);
  }
  size = -1;
  EXPECT_EQ(0, cache->Get_PackInfo2(7, 20113, 9999, 0, &size)) << "a pack id that is not registered";
  EXPECT_EQ(0, size);
  // A null size pointer gives 0.
  EXPECT_EQ(0, cache->Get_PackInfo2(7, 20113, pack, 0, nullptr));
}

TEST_F(CacheObjectsTest, AnItemLimitOfOneWritesWhatIsPendingAndDropsEverything) {
  auto cache = newObject();
  const std::int32_t pack = cache->RegisterPackName(kPack);
  for (const std::int32_t date : kDates) put(*cache, 7, date, pack, {1, static_cast<std::uint8_t>(date % 100)});
  // Set_ItemLimit returns the previous limit; a limit of 1 writes the five pending values to the
  // store and drops them from memory.
  EXPECT_EQ(200000, cache->Set_ItemLimit(1));
  EXPECT_EQ(1, cache->Get_ItemLimit());
  std::int32_t size = -1;
  EXPECT_EQ(0, cache->Get_PackInfo(7, 20240105, pack, 0, &size)) << "dropped from memory";
  EXPECT_EQ((Bytes{2, 5}),
            readBytes([&](std::int32_t* size) { return cache->Get_PackInfo(7, 20240105, pack, 1, size); }))
      << "but stored";
}

TEST_F(CacheObjectsTest, ClearWithoutWriteBackForgetsTheValuesAndTheirProgress) {
  auto cache = newObject();
  // Set_TrimFlag returns the previous flag, 1; 0 turns write-back off.
  EXPECT_EQ(1, cache->Set_TrimFlag(0));
  const std::int32_t pack = cache->RegisterPackName(kPack);
  put(*cache, 7, 20240105, pack, {1, 5});
  const auto* progress = reinterpret_cast<const IndexDescriptor*>(cache->Get_PackPath(7, kPack));
  ASSERT_NE(nullptr, progress);
  EXPECT_EQ(20240105u, progress->latestDate);
  cache->Clear();
  EXPECT_EQ(Bytes{}, valueOf(*cache, 7, 20240105, kPackWide));
  // Clear without write-back rolls the progress back to the trade date before the dropped value,
  // 20240105 to 20240104, so it is computed again.
  EXPECT_EQ(20240104u, progress->latestDate) << "to be calculated again";
}

// A holder that turned write-back off keeps what it computes out of the
// user's store: letting go of the cache, in whichever way, writes nothing;
// with write-back on, what is pending is written.
TEST_F(CacheObjectsTest, LettingGoOfACacheWritesPendingValuesOnlyWithWriteBack) {
  struct Holders {
    // The object is created with every case; the factories are filled only by the cases that need
    // them.
    ComPtr<Iqx2IndexCache> object = newObject();
    ComPtr<Iqx2CacheFactory> caches;
    ComPtr<Iqx2IndexFactory2> calculation;
  };
  const struct {
    const char* How;
    void (*Hold)(Holders&);  // before the value is put; none: the object opens the default cache
    void (*LetGo)(Holders&);
  } cases[] = {
      {"the object's last release", nullptr, [](Holders& h) { h.object.reset(); }},
      {"the object taking another cache", nullptr, [](Holders& h) { EXPECT_EQ(S_OK, h.object->Set_Cache(nullptr)); }},
      {"the calculation object's last release", nullptr,
       [](Holders& h) {
         QxIndexCache* cache = nullptr;
         EXPECT_EQ(S_OK, h.object->Get_Cache(&cache));
         h.calculation = ComPtr<Iqx2IndexFactory2>(new CIndexFactory);
         EXPECT_EQ(S_OK, h.calculation->Set_IndexCache(cache));
         h.object.reset();
         h.calculation.reset();
       }},
      {"the cache factory's release",
       [](Holders& h) {
         h.caches = ComPtr<Iqx2CacheFactory>(new CCOMCacheFactory);
         EXPECT_EQ(S_OK, h.object->Set_Cache(h.caches->CreateIndexCache(nullptr, nullptr)));
       },
       [](Holders& h) {
         h.object.reset();
         h.caches.reset();
       }},
  };
  // tag alternates the stock between 7 and 8 and walks back through kDates, so each of the eight
  // runs writes a different stock and date; the value byte is tag after the increment, 1 to 8.
  std::uint8_t tag = 0;
  for (const auto& c : cases) {
    for (const std::int32_t writeBack : {0, 1}) {
      SCOPED_TRACE(std::string(c.How) + (writeBack ? ", write-back on" : ", write-back off"));
      const std::int32_t stock = 7 + tag % 2;
      const std::int32_t date = kDates[4 - tag / 2];
      ++tag;
      Holders holders;
      if (c.Hold) c.Hold(holders);
      holders.object->Set_TrimFlag(writeBack);
      put(*holders.object, stock, date, holders.object->RegisterPackName(kPack), {1, tag});
      c.LetGo(holders);
      // A fresh object reads the default store, so it sees only what letting go actually wrote.
      EXPECT_EQ(writeBack ? (Bytes{2, tag}) : Bytes{}, valueOf(*newObject(), stock, date, kPackWide));
    }
  }
}

TEST_F(CacheObjectsTest, ObjectsShareACacheOfTheFactory) {
  ComPtr<Iqx2CacheFactory> factory(new CCOMCacheFactory);
  // Each create call makes a new cache, even for null and empty names.
  QxIndexCache* made = factory->CreateIndexCache(nullptr, nullptr);
  QxIndexCache* other = factory->CreateIndexCache("", "");
  ASSERT_NE(nullptr, made);
  ASSERT_NE(nullptr, other);
  EXPECT_NE(made, other);

  auto first = newObject(), second = newObject();
  EXPECT_EQ(S_OK, first->Set_Cache(made));
  EXPECT_EQ(S_OK, second->Set_Cache(made));
  const std::int32_t pack = first->RegisterPackName(kPack);
  put(*first, 7, 20240105, pack, {1, 5});
  // Both objects hold the one factory cache, so the second reads what the first put without a
  // store round trip.
  EXPECT_EQ((Bytes{2, 5}), valueOf(*second, 7, 20240105, kPackWide));

  // Setting a null cache makes the object drop its cache, and Get_Cache then overwrites the preset
  // pointer with null.
  EXPECT_EQ(S_OK, first->Set_Cache(nullptr));
  QxIndexCache* held = made;
  EXPECT_EQ(S_OK, first->Get_Cache(&held));
  EXPECT_EQ(nullptr, held);
  first.reset();
  second.reset();
  // After both objects are released the factory's cache is still usable, with the default
  // capacity.
  EXPECT_EQ(200000u, indexCacheAt(made)->get_Capacity()) << "the factory keeps what it made";

  QxQuoteCache* quotes = factory->CreateQuoteCache(nullptr, nullptr);
  ASSERT_NE(nullptr, quotes);
  EXPECT_TRUE(knowsStock(quotes, 8));
}

TEST_F(CacheObjectsTest, AnIndicatorCacheOverOneDatabaseReadsQuartersWithoutAQuoteCache) {
  constexpr char kShare[] = "cache-objects-test-hash";
  constexpr char kDatabase[] = "hash.bin::xindex::DB_HASH";
  std::int32_t pack = 0;
  {
    ComPtr<Iqx2CacheFactory> factory(new CCOMCacheFactory);
    auto cache = newObject();
    // A shared cache over one hash database, named by the share name and database path; the value
    // is written when the scope ends.
    EXPECT_EQ(S_OK, cache->Set_Cache(factory->CreateSharedQuoteCache(kShare, kDatabase)));
    pack = cache->RegisterPackName("TEST.FINANCE");
    put(*cache, 7, 20113, pack, {1, 3});
  }

  ComPtr<Iqx2CacheFactory> factory(new CCOMCacheFactory);
  auto cache = newObject();
  ASSERT_EQ(S_OK, cache->Set_Cache(factory->CreateSharedQuoteCache(kShare, kDatabase)));
  // A second factory opening the same share and database sees the registered pack and the quarter
  // value.
  EXPECT_EQ(pack, cache->IndexOfPack("test.finance"));
  std::int32_t size = -1;
  EXPECT_EQ((Bytes{2, 3}),
            readBytes([&](std::int32_t* size) { return cache->Get_PackInfo2(7, 20113, pack, 0, size); }));

  // Reads by trade date need a quote cache first.
  const WideString name(u"TEST.FINANCE");
  std::int32_t count = -1;
  const std::int32_t* dates = nullptr;
  const void* const* values = nullptr;
  // Reads by trade date fail with E_UNEXPECTED and a published error text until a quote source is
  // set.
  EXPECT_EQ(E_UNEXPECTED, cache->GetValueArray(7, name.get(), &count, &dates, &values));
  EXPECT_NE(std::string::npos, lastErrorText().find("QuoteCache 还没有赋值"));
  EXPECT_EQ(0, cache->Get_PackInfo(7, 20240103, pack, 1, &size));
  EXPECT_NE(std::string::npos, lastErrorText().find("QuoteCache 还没有赋值"));
  QxQuoteCache* quotes = factory->CreateQuoteCache(nullptr, nullptr);
  // Once a quote cache is set, the same array read succeeds with all five trade dates.
  EXPECT_EQ(S_OK, cache->Set_QuoteSource(quotes));
  EXPECT_EQ(S_OK, cache->GetValueArray(7, name.get(), &count, &dates, &values));
  EXPECT_EQ(5, count);
}

// ---- common cache -----------------------------------------------------------

class CommonCacheTest : public qxtest::DbThreadTest {
 protected:
  ComPtr<Iqx2CacheEnum> open() { return ComPtr<Iqx2CacheEnum>(new CCOMCacheEnum(file_)); }
  static void put(Iqx2CacheEnum& cache, const char16_t* key, Bytes value) {
    const WideString name(key);
    EXPECT_EQ(S_OK, cache.Put(name.get(), value.data(), static_cast<std::int32_t>(value.size())));
  }
  static std::pair<Bytes, std::int32_t> get(Iqx2CacheEnum& cache, const char16_t* key) {
    const WideString name(key);
    // The data pointer is preset to a non-null address; a missing key is expected to return length
    // -1, which is read as no bytes.
    const void* data = &cache;
    std::int32_t length = 0;
    EXPECT_EQ(S_OK, cache.Get(name.get(), &data, &length));
    return {bytesAt(data, length < 0 ? 0 : length), length};
  }

  const std::string file_ = folder_ / "qx2.index.bin";
};

TEST_F(CommonCacheTest, BytesByKeyAreReplacedAndReadBack) {
  {
    auto cache = open();
    put(*cache, u"a", {1, 2, 3});
    EXPECT_EQ(std::make_pair(Bytes{1, 2, 3}, 3), get(*cache, u"a"));
    put(*cache, u"a", {9, 8});
    EXPECT_EQ(std::make_pair(Bytes{9, 8}, 2), get(*cache, u"a"));
    put(*cache, u"基金", {7});
    EXPECT_EQ(std::make_pair(Bytes{}, -1), get(*cache, u"missing"));

    const WideString key(u"a");
    const void* data = nullptr;
    std::int32_t length = 0;
    // The buffer of this read is dropped by Clear, and a later read fills a new one with the same
    // bytes.
    ASSERT_EQ(S_OK, cache->Get(key.get(), &data, &length));
    EXPECT_EQ(S_OK, cache->Clear());
    EXPECT_EQ(std::make_pair(Bytes{9, 8}, 2), get(*cache, u"a")) << "a new read fills the buffer anew";

    const std::uint8_t byte = 1;
    // A negative length, or a null buffer with a non-zero length, is refused with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, cache->Put(key.get(), &byte, -1));
    EXPECT_EQ(E_INVALIDARG, cache->Put(key.get(), nullptr, 1));
  }
  // A new object over the same file reads what the first object wrote.
  EXPECT_EQ(std::make_pair(Bytes{7}, 1), get(*open(), u"基金")) << "a new object reads what was committed";
}

TEST_F(CommonCacheTest, TheStoredFormIsTheZlibStreamOfLengthsKeyAndValue) {
  put(*open(), u"ab", {5, 6, 7});
  stopDatabaseThread();
  const auto dumped = qxtest::runCommand("db5.3_dump -s Commoncache '" + file_ + "' 2>&1");
  ASSERT_EQ(0, dumped.exitCode) << dumped.output;
  // Hexadecimal lines after the header: the key, then the value.
  std::istringstream lines(dumped.output);
  std::string line;
  // Skips the dump's header; the next two lines are the key and the value in hexadecimal.
  while (std::getline(lines, line) && line != "HEADER=END") {}
  std::string key, value;
  std::getline(lines, key);
  std::getline(lines, value);
  // The key is stored as its plain bytes; only the value is packed.
  EXPECT_EQ(" 6162", key);
  Bytes packed;
  // Starts at 1 to skip the leading space and reads two hex digits per byte.
  for (std::size_t at = 1; at + 1 < value.size(); at += 2)
    packed.push_back(static_cast<std::uint8_t>(std::stoi(value.substr(at, 2), nullptr, 16)));
  // 64 bytes are more than enough for the 13 plain bytes expected.
  Bytes plain(64);
  uLongf size = plain.size();
  ASSERT_EQ(Z_OK, uncompress(plain.data(), &size, packed.data(), packed.size()));
  plain.resize(size);
  // Little-endian 32-bit lengths: key length 2, the key, value length 3, the value.
  EXPECT_EQ((Bytes{2, 0, 0, 0, 'a', 'b', 3, 0, 0, 0, 5, 6, 7}), plain);
}

TEST(CommonCacheCodec, DamagedValuesAreRefused) {
  const auto zlibOf = [](const Bytes& plain) {
    Bytes out(compressBound(plain.size()));
    uLongf size = out.size();
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, plain.data(), plain.size(), 9));
    out.resize(size);
    return out;
  };
  struct Case {
    const char* what;
    Bytes stored;
  };
  const Case cases[] = {
      {"not a zlib stream", {1, 2, 3, 4}},
      {"a key longer than the value", zlibOf({9, 0, 0, 0, 'a'})},
      {"a value longer than what is left", zlibOf({1, 0, 0, 0, 'a', 4, 0, 0, 0, 1})},
      {"a negative length", zlibOf({1, 0, 0, 0, 'a', 0xFF, 0xFF, 0xFF, 0xFF})},
      {"no value length", zlibOf({1, 0, 0, 0, 'a'})},
  };
  for (const Case& c : cases) {
    CCache record;
    EXPECT_THROW(CCacheChunk::deserialize(c.stored.data(), c.stored.size(), record), VKN::Util::CBadQuoteDataException)
        << c.what;
  }
  CCache record;
  // Key length 1, key "a", value length 2, value {8,9}: lengths that exactly fill the stream
  // decode.
  const Bytes good = zlibOf({1, 0, 0, 0, 'a', 2, 0, 0, 0, 8, 9});
  CCacheChunk::deserialize(good.data(), good.size(), record);
  EXPECT_EQ("a", record.key);
  EXPECT_EQ((Bytes{8, 9}), record.value);
}

}  // namespace
