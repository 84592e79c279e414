// The generated data folder: the same seed gives the same bytes, and the
// files read back through the client-side layouts.

#include "quote/chunkfile/ChunkFile.h"
#include "quote/client/DayQuoteRun.h"
#include "quote/client/FinanceBaseClient.h"
#include "quote/client/FinanceUpdate.h"
#include "quote/chunkfile/Md5.h"
#include "quote/chunkfile/Misc.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/model/StockDate.h"
#include "quote/pub/DbFileZip.h"
#include "quote/service/FS2.h"
#include "quote/service/QuarterFile.h"
#include "platform/os/update_manifest.h"
#include "quote/typed/CCTVQuoteChunkEnum.h"
#include "quote/typed/DayFile.h"
#include "quote/typed/StockQuote.h"
#include "quote/typed/FundNetValue.h"
#include "quote/typed/FundStock.h"
#include "quote/typed/Homework.h"
#include "quote/vantix/index/BasicIndecis.h"
#include "quote/vantix/index/FinanceFigures.h"
#include "quote/vantix/io/RightInfo.h"
#include "testbed/marketgen/DatabaseFile.h"
#include "testbed/marketgen/Market.h"

#include <db_cxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;
namespace Files = VKN::Service::Files;
using Bytes = VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::CTStockDate;
using VKN::ChunkDataType::getInt32;

namespace {

Bytes readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records of one chunk data file, in file order.
std::vector<std::pair<Bytes, Bytes>> chunkRecords(const fs::path& file) {
  const Bytes bytes = readBytes(file);
  VKN::VKNChunk::CChunkFileReader reader;
  reader.attach(bytes.data(), bytes.size());
  std::vector<std::pair<Bytes, Bytes>> records;
  const std::uint8_t *key = nullptr, *value = nullptr;
  std::int32_t keyLength = 0, valueLength = 0;
  while (reader.next(&key, &keyLength, &value, &valueLength) == 0)
    records.emplace_back(Bytes(key, key + keyLength), Bytes(value, value + valueLength));
  EXPECT_EQ(reader.status(), VKN::VKNChunk::CChunkFileReader::kAllRead) << file;
  return records;
}

// The records of the named database of a packed database file, which
// db5.3_verify must accept once unpacked.
std::vector<std::pair<Bytes, Bytes>> databaseRecords(const fs::path& packed, const std::string& database) {
  const fs::path copy = fs::temp_directory_path() / ("qx-marketgen-db-" + std::to_string(::getpid()));
  fs::copy_file(packed, copy, fs::copy_options::overwrite_existing);
  std::string plain;
  VKN::Util::unzipDbFile(copy.string(), plain);
  EXPECT_EQ(std::system(("db5.3_verify -q " + plain).c_str()), 0) << packed;
  std::vector<std::pair<Bytes, Bytes>> records;
  {
    Db db(nullptr, 0);
    db.open(nullptr, plain.c_str(), database.c_str(), DB_BTREE, DB_RDONLY, 0);
    Dbc* cursor = nullptr;
    db.cursor(nullptr, &cursor, 0);
    Dbt key, value;
    while (cursor->get(&key, &value, DB_NEXT) == 0) {
      const auto* k = static_cast<const std::uint8_t*>(key.get_data());
      const auto* v = static_cast<const std::uint8_t*>(value.get_data());
      records.emplace_back(Bytes(k, k + key.get_size()), Bytes(v, v + value.get_size()));
    }
    cursor->close();
    db.close(0);
  }
  fs::remove(copy);
  fs::remove(plain);
  return records;
}

std::map<std::string, Bytes> tree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file() && !item.is_symlink())
      files[fs::relative(item.path(), root).generic_string()] = readBytes(item.path());
  return files;
}

class MarketgenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("qx-marketgen-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& [name, seed] : {std::pair{"a", 7}, {"b", 7}, {"c", 8}}) ASSERT_EQ(generate(name, seed), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static int generate(const std::string& name, int seed) {
    const std::string command = std::string(QX_MARKETGEN) + " --size tiny --seed " + std::to_string(seed) + " --out " +
                                (root_ / name).string() + " > /dev/null";
    return std::system(command.c_str());
  }

  static fs::path root_;
};

fs::path MarketgenTest::root_;

TEST_F(MarketgenTest, SameSeedGivesTheSameBytesAndAnotherSeedOthers) {
  const auto a = tree(root_ / "a");
  EXPECT_EQ(a, tree(root_ / "b"));
  EXPECT_NE(a, tree(root_ / "c"));
  EXPECT_EQ(fs::read_symlink(root_ / "a/chunks/stockquote_new"), "stockquote");
  EXPECT_NE(generate("a", 7), 0) << "a folder that is not empty must not be overwritten";
}

// Leaves Fill on the stack below the caller's frame, where the next call's frames go.
[[gnu::noinline]] void fillStack(std::uint8_t Fill) {
  volatile std::uint8_t stack[64 * 1024];
  for (std::size_t at = 0; at < sizeof stack; ++at) stack[at] = Fill;
}

// A packed database is the same bytes whatever the stack held while it was
// made: Berkeley DB builds the item of a value on overflow pages on its
// stack and leaves its unused bytes as they were there. The demo market's
// fund holdings, values that overflow their page, differed from one run to
// the next.
TEST(PackedDatabase, TheBytesDoNotDependOnWhatTheStackHeld) {
  Testbed::DatabaseRecords records;
  for (std::int32_t key = 0; key < 400; ++key) {
    // Every hundredth value overflows its page.
    const std::size_t size = key % 100 == 0 ? 6000 : 60;
    records.emplace_back(Bytes{std::uint8_t(key >> 8), std::uint8_t(key), 0, 0}, Bytes(size, std::uint8_t(key)));
  }
  const fs::path scratch = fs::temp_directory_path() / ("qx-packed-db-" + std::to_string(::getpid()));
  std::vector<Bytes> packed;
  for (const std::uint8_t fill : {0x00, 0x5A, 0xA5, 0xFF}) {
    fillStack(fill);
    packed.push_back(Testbed::packedDatabaseFile(scratch, "holdings", records, "chunks/holdings/1.bin"));
  }
  for (std::size_t run = 1; run < packed.size(); ++run) EXPECT_TRUE(packed[run] == packed[0]) << "run " << run;
}

// The calendar: the demo market ends on the last weekday before the day it
// is made, as a user's market would; a last date given ends any size there
// (or on the trade date before it) with the size's number of trade days.
TEST(MarketCalendar, TheDemoEndsBeforeTodayAndALastDateEndsAnySize) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int today = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  const Testbed::MarketSize demo = Testbed::marketSize("demo");
  const std::vector<std::int32_t> dates = Testbed::tradeDatesBetween(20000101, Testbed::lastWeekdayBefore(today));
  const Testbed::Market market(demo, 1);
  EXPECT_EQ(market.tradeDates().back(), dates.back());
  EXPECT_EQ(market.tradeDates().front(), dates[dates.size() - 750]);

  struct Case {
    const char* size;
    int lastDate, first, last;
  };
  for (const Case& c : {Case{"demo", Testbed::testDemoLastDate, 20210104, 20231229},
                        Case{"tiny", 20240107, 20231124, 20240105},  // a Sunday: the Friday before
                        Case{"tiny", 0, 20240102, 20240219}}) {
    const Testbed::Market sized(Testbed::marketSize(c.size, c.lastDate), 1);
    EXPECT_EQ(sized.tradeDates().front(), c.first) << c.size << " " << c.lastDate;
    EXPECT_EQ(sized.tradeDates().back(), c.last) << c.size << " " << c.lastDate;
    EXPECT_EQ(sized.tradeDates().size(), std::size_t(Testbed::marketSize(c.size).tradeDays));
  }
  for (const auto& [day, weekday] : {std::pair{20261216, 20261215}, {20261214, 20261211}, {20261213, 20261211},
                                     {20240101, 20231229}})
    EXPECT_EQ(Testbed::lastWeekdayBefore(day), weekday) << day;
}

TEST_F(MarketgenTest, TheLastDateOptionEndsTheCalendar) {
  const fs::path folder = root_ / "last";
  const std::string command = std::string(QX_MARKETGEN) + " --size tiny --seed 7 --last-date 20231229 --out " +
                              folder.string() + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes dates = readBytes(folder / "tradedates.bin");
  ASSERT_EQ(dates.size(), 30u * 4);
  EXPECT_EQ(getInt32(dates.data() + dates.size() - 4), 20231229);
  EXPECT_TRUE(fs::exists(folder / "chunks/stockquote/20231229.bin"));
  for (const char* bad : {"20231232", "2023122", "2023-12-29"})
    EXPECT_NE(std::system((std::string(QX_MARKETGEN) + " --size tiny --seed 7 --last-date " + bad + " --out " +
                           (root_ / "bad").string() + " 2> /dev/null")
                              .c_str()),
              0)
        << bad;
}

// Read back with the store's own readers.
TEST_F(MarketgenTest, DayFilesHoldEveryListedStockWithinTheDailyLimit) {
  std::set<std::int32_t> ids;
  int files = 0, suspended = 0, exRights = 0;
  for (const auto& item : fs::directory_iterator(root_ / "a/chunks/stockquote")) {
    VKN::VKNChunk::DayFileHeader header;
    Bytes body;
    ASSERT_TRUE(VKN::VKNChunk::readDayFile(item.path().string(), header, body));
    EXPECT_EQ(std::to_string(header.date) + ".bin", item.path().filename().string());
    ASSERT_TRUE(header.compressed);
    ASSERT_EQ(body.size(), std::size_t(header.bodyLength));
    std::uint8_t digest[16];
    VKN::Util::md5Buffer(digest, body.data(), body.size());
    EXPECT_EQ(0, std::memcmp(digest, header.digest, 16));
    ASSERT_TRUE(VKN::VKNChunk::inflateDayFileBody(body));
    ASSERT_EQ(body.size(), std::size_t(header.count) * CTStockDate::kPackedSize);
    std::int32_t previousId = 0;
    bool index = false;
    for (int i = 0; i < header.count; ++i) {
      CTStockDate r;
      r.unpack(body.data() + i * CTStockDate::kPackedSize);
      EXPECT_EQ(r.date, header.date);
      EXPECT_GT(r.stockId, previousId) << "records ascend by stock id";
      previousId = r.stockId;
      ids.insert(r.stockId);
      index |= r.stockId == 0x1054001;
      if (r.stockId == 0x1054001) continue;
      EXPECT_LE(r.low, r.open);
      EXPECT_LE(r.low, r.close);
      EXPECT_GE(r.high, r.open);
      EXPECT_GE(r.high, r.close);
      EXPECT_LE(r.close, r.prevClose * 1.1f + 0.011f);
      EXPECT_GE(r.close, r.prevClose * 0.9f - 0.011f);
      suspended += r.state == 1;
      exRights += r.adjustFactor != 1.0f;
    }
    EXPECT_TRUE(index) << header.date;
    ++files;
  }
  EXPECT_EQ(files, 30);
  EXPECT_EQ(ids.size(), 8u);  // five stocks, the composite index and two listed on the last date
  EXPECT_EQ(suspended, 3);
  EXPECT_EQ(exRights, 2);
}

// One file of each family per ex-rights date of the tiny market (days 10 and
// 15), each with the day's one event.
TEST_F(MarketgenTest, ExRightsAndCapitalChunksArePackedBlobs) {
  for (const char* family : {"rightinfo", "capitalinfo"}) {
    const auto files = tree(root_ / "a/chunks" / family);
    std::vector<std::string> names;
    for (const auto& [name, blob] : files) {
      names.push_back(name);
      Bytes raw;
      ASSERT_EQ(VKN::Util::CInternalZipUtil::decompressBlob(blob, raw), 0);
      if (std::string(family) == "rightinfo") {
        ASSERT_EQ(raw.size(), VKN::Vantix::IO::RightInfo::kSize);
        const auto right = VKN::Vantix::IO::RightInfo::load(raw.data());
        EXPECT_TRUE(right.loadable());
        const float dayFactor = right.DR;  // a packed record: no reference to its fields
        const std::int32_t date = right.date;
        EXPECT_GT(dayFactor, 1.0f);
        EXPECT_EQ(std::to_string(date) + ".bin", name);
      } else {
        ASSERT_EQ(raw.size(), VKN::Vantix::IO::CapitalInfo::kSize);
        const auto capital = VKN::Vantix::IO::CapitalInfo::load(raw.data());
        EXPECT_TRUE(capital.loadable());
        const double floatShares = capital.floatShares;
        EXPECT_GT(floatShares, 0.0);
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"20240116.bin", "20240123.bin"})) << family;
  }
}

TEST_F(MarketgenTest, ListBlobsAreChunkDataFiles) {
  const Bytes file = readBytes(root_ / "a/blobs/miscQuote/stock_2_5_2.bin");
  VKN::VKNChunk::CChunkFileReader reader;
  reader.attach(file.data(), file.size());
  const std::uint8_t *key = nullptr, *value = nullptr;
  std::int32_t keyLength = 0, valueLength = 0;
  ASSERT_EQ(reader.next(&key, &keyLength, &value, &valueLength), 0);
  EXPECT_EQ(reader.status(), VKN::VKNChunk::CChunkFileReader::kAllRead);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), std::size_t(keyLength)), VKN::VKNChunk::kStockListKey);
  ASSERT_GE(valueLength, 12);
  EXPECT_EQ(std::uint32_t(getInt32(value)), 0xFF000002u);
  EXPECT_EQ(getInt32(value + 4), 6);
  EXPECT_EQ(getInt32(value + 8), 0x1054001);

  const Bytes sectors = readBytes(root_ / "a/blobs/miscQuote/sector_2_5.bin");
  reader.attach(sectors.data(), sectors.size());
  int records = 0;
  while (reader.next(&key, &keyLength, &value, &valueLength) == 0) ++records;
  EXPECT_EQ(records, 2);
  EXPECT_EQ(reader.status(), VKN::VKNChunk::CChunkFileReader::kAllRead);

  EXPECT_EQ(readBytes(root_ / "a/tradedates.bin").size(), 30u * 4);
}

TEST_F(MarketgenTest, QuarterFilesCarryTheirChunkIdAndRecordSize) {
  for (const auto& [family, recordSize] : {std::pair{"StockFinanceReturn", 108}, {"StockFinanceAssetDebt", 104}}) {
    const Bytes file = readBytes(root_ / "a/chunks" / family / "20234.bin");
    ASSERT_GE(file.size(), Files::QuarterFileHeader::kSize);
    Files::QuarterFileHeader header;
    header.unpack(file.data());
    EXPECT_EQ(header.chunkId, 20234);
    EXPECT_EQ(header.recordSize, recordSize);
    ASSERT_EQ(file.size(), Files::QuarterFileHeader::kSize + std::size_t(header.packedLength));
    Bytes raw;
    VKN::Util::CInternalZipUtil::decompress(file.data() + Files::QuarterFileHeader::kSize,
                                            std::size_t(header.packedLength), raw);
    EXPECT_EQ(raw.size(), 4u * std::size_t(recordSize)) << "one record per stock listed on the first day";
    EXPECT_EQ(getInt32(raw.data() + 4), 20234);
  }
}

// The served folder verifies with the public key written beside it, the
// client's "updatekey"; the private key that signed it stays out of the data.
TEST_F(MarketgenTest, UpdateFolderVerifiesAndRefusesTampering) {
  const fs::path dist = root_ / "a/update/dist21";
  const Bytes keyLine = readBytes(root_ / "a/update/updatekey");
  ASSERT_FALSE(keyLine.empty());
  ASSERT_EQ(keyLine.back(), '\n');
  const std::string key(keyLine.begin(), keyLine.end() - 1);
  EXPECT_NO_THROW(qxos::verifyUpdateFolder(dist.string(), "", key));
  for (const auto& [path, bytes] : tree(root_ / "a")) {
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << path;
  }

  const fs::path copy = root_ / "tampered";
  const auto refused = [&](const std::function<void()>& tamper) {
    fs::remove_all(copy);
    fs::copy(dist, copy, fs::copy_options::recursive);
    tamper();
    try {
      qxos::verifyUpdateFolder(copy.string(), "", key);
      return false;
    } catch (const qxos::UpdateManifestError&) {
      return true;
    }
  };
  EXPECT_TRUE(refused([&] { std::ofstream(copy / "version.txt", std::ios::app) << "x"; }));
  EXPECT_TRUE(refused([&] { std::ofstream(copy / "qx50bin/extra.so") << "not listed"; }));
  EXPECT_TRUE(refused([&] { std::ofstream(copy / "manifest", std::ios::app) << "\n"; }));
  EXPECT_TRUE(refused([&] { fs::remove(copy / "manifest.sig"); }));
  // A manifest signed by another key.
  EXPECT_THROW(qxos::verifyUpdateFolder(dist.string(), "", "PAm+JKn6xOM7Q9mEaJmfBJIWXINHY1dQJObEi2VVES0="),
               qxos::UpdateManifestError);
}

TEST_F(MarketgenTest, FundListAndNetValuesReadThroughTheStoreLayouts) {
  const auto blob = chunkRecords(root_ / "a/blobs/miscQuote/fund_2_5.bin");
  ASSERT_EQ(blob.size(), 1u);
  VKN::ChunkDataType::CFundInfoPack pack;
  ASSERT_EQ(pack.read(blob[0].second.data(), blob[0].second.size()), 0);
  ASSERT_EQ(pack.funds.size(), 4u);
  ASSERT_EQ(pack.groups.size(), 4u);
  std::map<std::int32_t, std::int32_t> kindOf;
  for (const auto& fund : pack.funds) {
    EXPECT_FALSE(fund.name.empty());
    EXPECT_EQ(fund.code.size(), 6u);
    kindOf[fund.fundId] = fund.attribute;
  }
  EXPECT_EQ(kindOf.size(), 4u) << "fund ids are unique";

  // One file per trade date; the fund that starts on the fourth day is
  // missing before it, and the money-market fund (kind 1) stays at 1.
  std::size_t files = 0;
  std::map<std::int32_t, std::size_t> days;
  for (const auto& item : fs::directory_iterator(root_ / "a/chunks/fundnetvalue")) {
    std::int32_t date = 0;
    VKN::VKNChunk::CFundNetValueQuoteChunkEnum::Series records;
    VKN::VKNChunk::CFundNetValueQuoteChunkEnum::readNetValueFile(item.path().string(), pack.funds.size(), date,
                                                                 records);
    EXPECT_EQ(std::to_string(date) + ".bin", item.path().filename().string());
    for (const auto& record : records) {
      ASSERT_TRUE(kindOf.count(record.fundId)) << record.fundId;
      EXPECT_EQ(record.date, date);
      EXPECT_EQ(record.flag, 0);
      EXPECT_GT(record.value, 0.0f);
      if (kindOf[record.fundId] == 1) {
        EXPECT_EQ(record.value, 1.0f);
      }
      ++days[record.fundId];
    }
    ++files;
  }
  EXPECT_EQ(files, 30u);
  std::multiset<std::size_t> counts;
  for (const auto& [fund, count] : days) counts.insert(count);
  EXPECT_EQ(counts, (std::multiset<std::size_t>{27, 30, 30, 30}));
}

TEST_F(MarketgenTest, InstitutionForecastIsOneSeriesFromItsKeyDate) {
  const auto blob = chunkRecords(root_ / "a/blobs/miscQuote/cctv_2_5.bin");
  ASSERT_EQ(blob.size(), 1u);
  VKN::VKNChunk::CCCTVQuoteChunk::Record series;
  VKN::VKNChunk::CCCTVQuoteChunk::deserialize(blob[0].second.data(), blob[0].second.size(), series);
  EXPECT_EQ(series.index, 20011128) << "the chart reads the series under this key";
  EXPECT_EQ(getInt32(blob[0].first.data()), 20011128);
  ASSERT_GT(series.items.size(), 5000u);
  EXPECT_EQ(series.items.back().value[0], 20240219) << "up to the market's last trade date";
  for (std::size_t i = 1; i < series.items.size(); ++i) {
    const auto* v = series.items[i].value;
    ASSERT_GT(v[0], series.items[i - 1].value[0]);
    EXPECT_EQ(v[1] + v[2] + v[3], 100);
    EXPECT_GE(v[2], 0);
  }
}

TEST_F(MarketgenTest, HoldingsAndClassroomArePackedDatabasesOfTheStoreRecords) {
  // Every quarter's holdings: the funds that hold stocks (not the money
  // market fund), each with every traded stock of the tiny market; of the
  // quarter before its first day, the two funds and four stocks listed then.
  const auto holdings = databaseRecords(root_ / "a/chunks/fundquarterstock/20234.bin", "fundquarterstock");
  ASSERT_EQ(holdings.size(), 1u);
  EXPECT_EQ(getInt32(holdings[0].first.data()), 20234);
  VKN::VKNChunk::CFundStockQuoteChunk::Record quarter;
  VKN::VKNChunk::CFundStockQuoteChunk::deserialize(holdings[0].second.data(), holdings[0].second.size(), quarter);
  EXPECT_EQ(quarter.index, 20234);
  ASSERT_EQ(quarter.items.size(), 8u);
  for (const auto& holding : quarter.items) {
    EXPECT_GT(holding.value5, 0.0f);
    EXPECT_NEAR(holding.value1, holding.value2 * holding.value5 * 1e4f, holding.value1 * 1e-4f);
    EXPECT_LT(holding.value5, holding.value4) << "a fund holds part of the float";
  }

  // Courses, the lesson dates of each, and one homework chunk per lesson date.
  const auto courses = databaseRecords(root_ / "a/blobs/homework/course.bin", "course");
  ASSERT_EQ(courses.size(), 3u);
  std::map<std::int32_t, std::vector<std::int32_t>> lessonDates;
  for (const auto& [key, value] : courses) {
    VKN::ChunkDataType::CCourse course;
    EXPECT_EQ(VKN::VKNChunk::CCourseChunk::deserialize(value.data(), value.size(), course), value.size());
    EXPECT_EQ(course.id, getInt32(key.data()));
    EXPECT_FALSE(course.title.empty());
    lessonDates[course.id];
  }
  for (const auto& [key, value] : databaseRecords(root_ / "a/blobs/homework/homeworkindex.bin", "homeworkindex")) {
    VKN::VKNChunk::CHomeworkIndexChunk::Record dates;
    VKN::VKNChunk::CHomeworkIndexChunk::deserialize(value.data(), value.size(), dates);
    ASSERT_TRUE(lessonDates.count(getInt32(key.data())));
    lessonDates[getInt32(key.data())] = dates.items;
  }
  std::map<std::int32_t, std::vector<std::int32_t>> fromChunks;
  for (const auto& [name, bytes] : tree(root_ / "a/chunks/homework")) {
    const auto days = databaseRecords(root_ / "a/chunks/homework" / name, "homework");
    ASSERT_EQ(days.size(), 1u);
    VKN::VKNChunk::CHomeworkChunk::Record day;
    VKN::VKNChunk::CHomeworkChunk::deserialize(days[0].second.data(), days[0].second.size(), day);
    EXPECT_EQ(std::to_string(day.index) + ".bin", name);
    EXPECT_EQ(getInt32(days[0].first.data()), day.index);
    for (const auto& item : day.items) {
      EXPECT_GT(item.resultValue, 0);
      EXPECT_FALSE(item.lessonText.empty());
      fromChunks[item.classId].push_back(day.index);
    }
  }
  EXPECT_EQ(lessonDates, fromChunks) << "the index lists exactly the dates with a lesson of the course";
}

// A generated market and what its figures must show.
struct GeneratedMarket {
  const char* size;
  int lastDate;
  std::int32_t firstQuarter, lastQuarter;  // of the reports served
  // The composite's highest close over its lowest within its last 120 trade
  // days (half a year): 1.1 puts two price labels on the charts' axes.
  double leastHalfYearRange;
  // The share of the days on which the market's money flow is positive, and
  // the share on which it is negative, at the least.
  double leastMoneyFlowShare;
};

void PrintTo(const GeneratedMarket& market, std::ostream* out) { *out << market.size << " " << market.lastDate; }

// The figures a user reads off the views, computed from the served files as
// the client computes them, over the tiny market, a tiny market ending on a
// quarter's last trade date and the tests' demo market: ROE and PB of every
// traded day from the reports of the quarter before the day's quarter (the
// PB-ROE view and the market browser), the day's turnover of the float, and
// no report or fund holdings for a quarter still running on the last date;
// the composite index and the market's money flow (the market-index
// analysis, the institution watch).
class GeneratedFigures : public ::testing::TestWithParam<GeneratedMarket> {
 protected:
  using Income = VKN::Vantix::Index::IncomeStatement;
  using Balance = VKN::Vantix::Index::BalanceSheet;
  using Key = std::pair<std::int32_t, std::int32_t>;  // stock, quarter

  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("qx-marketgen-figures-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // Each market is generated once for the tests that read it.
  void SetUp() override {
    const GeneratedMarket& market = GetParam();
    folder_ = root_ / (std::string(market.size) + std::to_string(market.lastDate));
    const std::string command =
        std::string(QX_MARKETGEN) + " --size " + market.size + " --seed 1" +
        (market.lastDate ? " --last-date " + std::to_string(market.lastDate) : "") + " --out " + folder_.string() +
        " > /dev/null";
    if (!fs::exists(folder_)) {
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    const Bytes calendar = readBytes(folder_ / "tradedates.bin");
    for (std::size_t at = 0; at + 4 <= calendar.size(); at += 4) dates_.push_back(getInt32(calendar.data() + at));
    ASSERT_FALSE(dates_.empty());
  }

  // A family's chunk ids: its file names.
  std::vector<std::int32_t> chunkIds(const char* family) const {
    std::vector<std::int32_t> ids;
    for (const auto& item : fs::directory_iterator(folder_ / "chunks" / family))
      ids.push_back(std::stoi(item.path().stem().string()));
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Every statement of a finance family as the finance store keeps it.
  template <class Record, class Statement>
  std::map<Key, Statement> statements(const char* family) const {
    std::map<Key, Statement> out;
    for (const std::int32_t quarter : chunkIds(family)) {
      std::vector<Record> records;
      EXPECT_EQ(VKN::Client::import_byquarter(
                    (folder_ / "chunks" / family / (std::to_string(quarter) + ".bin")).string(), quarter, records),
                VKN::Client::kQuarterImported);
      for (const Record& record : records) {
        const Bytes value = VKN::Client::financeValue(record);
        out.emplace(Key{record.stockId, record.quarter}, *Statement::parse(value.data(), std::uint32_t(value.size())));
      }
    }
    return out;
  }

  // The share-capital records of every stock, by date.
  std::map<std::int32_t, std::map<std::int32_t, double>> capital() const {
    std::map<std::int32_t, std::map<std::int32_t, double>> out;
    for (const auto& [name, blob] : tree(folder_ / "chunks/capitalinfo")) {
      Bytes raw;
      EXPECT_EQ(VKN::Util::CInternalZipUtil::decompressBlob(blob, raw), 0);
      for (std::size_t at = 0; at + VKN::Vantix::IO::CapitalInfo::kSize <= raw.size();
           at += VKN::Vantix::IO::CapitalInfo::kSize) {
        const auto record = VKN::Vantix::IO::CapitalInfo::load(raw.data() + at);
        out[record.id][record.date] = record.firstCount;
      }
    }
    return out;
  }

  std::vector<CTStockDate> day(std::int32_t date) const {
    VKN::VKNChunk::DayFileHeader header;
    Bytes records;
    EXPECT_TRUE(
        VKN::VKNChunk::readDayFileRecords((folder_ / "chunks/stockquote" / (std::to_string(date) + ".bin")).string(),
                                          VKN::VKNChunk::kDayQuoteFile, std::numeric_limits<std::size_t>::max(), header, records));
    std::vector<CTStockDate> out(records.size() / CTStockDate::kPackedSize);
    for (std::size_t i = 0; i < out.size(); ++i) out[i].unpack(records.data() + i * CTStockDate::kPackedSize);
    return out;
  }

  static fs::path root_;
  fs::path folder_;
  std::vector<std::int32_t> dates_;
};

fs::path GeneratedFigures::root_;

TEST_P(GeneratedFigures, ReadLikeAMarket) {
  namespace Index = VKN::Vantix::Index;

  // Reports and holdings of every quarter from the one before the first
  // trade date to the last that has ended.
  std::vector<std::int32_t> quarters{GetParam().firstQuarter};
  while (quarters.back() != GetParam().lastQuarter) {
    const std::int32_t q = quarters.back();
    quarters.push_back(q % 10 == 4 ? q + 7 : q + 1);
  }
  for (const char* family : {"StockFinanceReturn", "StockFinanceAssetDebt", "fundquarterstock"}) {
    EXPECT_EQ(chunkIds(family), quarters) << family;
    for (const std::int32_t quarter : chunkIds(family)) {
      const std::int32_t quarterEnd = quarter / 10 * 10000 + quarter % 10 * 300 + (quarter % 10 % 3 == 1 ? 31 : 30);
      EXPECT_LE(Testbed::tradeDatesBetween(dates_.back(), quarterEnd).size(), 1u)
          << family << " " << quarter << ": trade days of the quarter remain after " << dates_.back();
    }
  }

  const auto income = statements<VKN::ChunkDataType::CStockFinanceReturn, Income>("StockFinanceReturn");
  const auto balance = statements<VKN::ChunkDataType::CStockFinanceAssetDebt, Balance>("StockFinanceAssetDebt");
  const auto capitalOf = capital();
  std::vector<float> roe, wir, pb, turnover, floatShares, marketAmount;
  for (const std::int32_t date : dates_) {
    for (const CTStockDate& record : day(date)) {
      if (record.stockId == Testbed::shanghaiComposite) marketAmount.push_back(record.amount);
      if (record.stockId == Testbed::shanghaiComposite || record.state == 1) continue;
      floatShares.push_back(record.floatShares);
      turnover.push_back(record.volume / record.floatShares * 100);
      // The reports of the quarter before the date's, or of the newest of the
      // seven before it that has both.
      const std::int32_t wanted = Index::quarterOfDate(date);
      std::int32_t quarter = wanted;
      while (quarter > wanted - 20 &&
             !(income.count({record.stockId, quarter}) && balance.count({record.stockId, quarter})))
        quarter = Index::previousQuarter(quarter);
      if (quarter <= wanted - 20) continue;
      const Income& statement = income.at({record.stockId, quarter});
      Balance sheet = balance.at({record.stockId, quarter});
      // The share capital in force, when it changed after the report (in 万股).
      const std::int32_t quarterEnd = quarter / 10 * 10000 + quarter % 10 * 300 + 31;
      if (const auto stock = capitalOf.find(record.stockId); stock != capitalOf.end()) {
        const auto after = stock->second.upper_bound(date);
        if (after != stock->second.begin() && std::prev(after)->first > quarterEnd)
          sheet.shares = std::prev(after)->second * 10000;
      }
      const auto annual = income.find({record.stockId, Index::annualQuarterOf(quarter)});
      Index::FinanceValue figures;
      figures.status = Index::kFinanceCurrent;
      Index::applyFinanceFigures(figures, record.close, statement, sheet,
                                 quarter % 10 != 4 && annual != income.end() ? &annual->second : nullptr);
      ASSERT_NE(figures.status, Index::kFinanceNotComputable) << record.stockId << " " << date;
      roe.push_back(figures.roe);
      wir.push_back(figures.wir);
      pb.push_back(figures.pb);
    }
  }
  ASSERT_FALSE(roe.empty()) << "every traded day has its reports";
  const auto share = [](const std::vector<float>& values, float low, float high) {
    return double(std::count_if(values.begin(), values.end(), [&](float v) { return v >= low && v <= high; })) /
           double(values.size());
  };
  EXPECT_GE(share(roe, -20, 40), 0.95) << "ROE in percent";
  EXPECT_GE(share(wir, -50, 50), 0.99) << "WIR in percent, on the report pane's scale";
  EXPECT_EQ(share(pb, 0.5f, 15), 1.0) << "PB from " << *std::min_element(pb.begin(), pb.end()) << " to "
                                      << *std::max_element(pb.begin(), pb.end());
  // The units the views read: the float in 万股 (100万 to 1000亿 shares), the
  // market's amount of a day in 万元 (1000万 to 1万亿 yuan).
  EXPECT_EQ(share(floatShares, 100, 1e7), 1.0);
  EXPECT_EQ(share(marketAmount, 1e3, 1e8), 1.0);
  // Lots of 100 shares round the lowest turnover a little.
  EXPECT_EQ(share(turnover, 0.199f, 10), 1.0)
      << "turnover in percent of the float from " << *std::min_element(turnover.begin(), turnover.end()) << " to "
      << *std::max_element(turnover.begin(), turnover.end());
}

// The composite follows the listed stocks weighted by their float, day by
// day: its close moves as their capital does, its volume and amount are
// theirs, its candles have bodies and shadows in order, and over half a year
// it rises and falls enough for the charts to label more than one price, on
// busy days and quiet ones. No stock trades below the lowest price.
TEST_P(GeneratedFigures, TheCompositeFollowsItsStocks) {
  std::set<std::int32_t> listed;
  for (const auto& entry :
       Testbed::Market(Testbed::marketSize(GetParam().size, GetParam().lastDate), 1).stockList())
    listed.insert(entry.id);
  std::vector<float> closes, volumes;
  float lowestStockPrice = std::numeric_limits<float>::max();
  std::size_t candlesWithBodies = 0;
  for (const std::int32_t date : dates_) {
    double previousCapital = 0, capital = 0, volume = 0, amount = 0;
    std::optional<CTStockDate> index;
    for (const CTStockDate& record : day(date)) {
      if (record.stockId == Testbed::shanghaiComposite) {
        index = record;
        continue;
      }
      lowestStockPrice = std::min({lowestStockPrice, record.low, record.prevClose});
      if (!listed.count(record.stockId)) continue;
      previousCapital += double(record.prevClose) * record.floatShares;
      capital += double(record.close) * record.floatShares;
      volume += record.volume;
      amount += record.amount;
    }
    ASSERT_TRUE(index) << date;
    if (!closes.empty()) {
      EXPECT_EQ(index->prevClose, closes.back()) << date;
    }
    EXPECT_NEAR(index->close, index->prevClose * capital / previousCapital, 0.011) << date;
    EXPECT_NEAR(index->volume, volume, volume * 1e-5) << date;
    EXPECT_NEAR(index->amount, amount, amount * 1e-5) << date;
    const float top = std::max(index->open, index->close), bottom = std::min(index->open, index->close);
    EXPECT_GE(index->high, top) << date;
    EXPECT_LE(index->low, bottom) << date;
    candlesWithBodies += (index->high - top) + (bottom - index->low) <= 3 * (top - bottom);
    closes.push_back(index->close);
    volumes.push_back(index->volume);
  }
  EXPECT_GE(candlesWithBodies * 2, dates_.size()) << "on most days the shadows are not many times the body";
  const std::ptrdiff_t halfYear = std::ptrdiff_t(std::min<std::size_t>(closes.size(), 120));
  const auto [lowest, highest] = std::minmax_element(closes.end() - halfYear, closes.end());
  EXPECT_GE(*highest / *lowest, GetParam().leastHalfYearRange) << "from " << *lowest << " to " << *highest;
  const auto [leastVolume, mostVolume] = std::minmax_element(volumes.end() - halfYear, volumes.end());
  EXPECT_GE(*mostVolume / *leastVolume, 2) << "busy and quiet days: from " << *leastVolume << " to " << *mostVolume;
  EXPECT_GE(lowestStockPrice, Testbed::lowestPrice);
}

// The market's money flow as the market-index analysis draws it: the sum of
// the stocks' decayed money flows (the common pack, computed over the
// records as the download stores them) runs both ways.
TEST_P(GeneratedFigures, TheMarketsMoneyFlowRunsBothWays) {
  namespace IO = VKN::Vantix::IO;
  struct Chain {
    IO::DayQuote last;
    std::array<std::uint8_t, TCommonIndexRecord::kSize> common{};
  };
  std::map<std::int32_t, Chain> chains;
  std::size_t inflows = 0, outflows = 0;
  for (const std::int32_t date : dates_) {
    double flow = 0;
    for (const CTStockDate& record : day(date)) {
      if (record.stockId == Testbed::shanghaiComposite) continue;
      IO::DayQuote quote = VKN::Client::DayQuoteRun::fromDownloaded(record);
      const bool first = !chains.count(record.stockId);
      Chain& chain = chains[record.stockId];
      if (first) {
        quote.state = IO::kDayFirstRecord;
      } else if (chain.last.state == IO::kDaySuspended) {
        if (quote.state != IO::kDaySuspended) quote.state = IO::kDayFirstAfterSuspend;
        quote.suspendedDays = std::uint16_t(chain.last.suspendedDays + 1);
      }
      if (quote.state != IO::kDaySuspended) {
        std::array<std::uint8_t, TCommonIndexRecord::kSize> common{};
        VKN::Vantix::Index::computeCommon(quote, first ? nullptr : chain.common.data(), common.data());
        chain.common = common;
        float moneyFlow = 0;
        std::memcpy(&moneyFlow, common.data() + TCommonIndexRecord::MoneyFlow, sizeof moneyFlow);
        flow += moneyFlow;
      }
      chain.last = quote;
    }
    inflows += flow > 0;
    outflows += flow < 0;
  }
  const double days = double(dates_.size());
  EXPECT_GE(inflows / days, GetParam().leastMoneyFlowShare) << inflows << " days of inflow, " << outflows << " of outflow";
  EXPECT_GE(outflows / days, GetParam().leastMoneyFlowShare) << inflows << " days of inflow, " << outflows << " of outflow";
}

INSTANTIATE_TEST_SUITE_P(TinyAndDemo, GeneratedFigures,
                         ::testing::Values(GeneratedMarket{"tiny", 0, 20234, 20234, 1.03, 0.03},  // ends in February
                                           GeneratedMarket{"tiny", 20231229, 20233, 20234, 1.03, 0.03},
                                           GeneratedMarket{"demo", Testbed::testDemoLastDate, 20204, 20234, 1.1, 0.2}));

}  // namespace
