// Generates the data folder of the stand-in quote service: deterministic for
// a seed, in the formats the client reads.
// Usage: marketgen --size tiny|demo|full --seed N --out DIR [--update-key PEM] [--stocks N]
//                  [--last-date yyyymmdd]

#include "quote/db/LoadTimeConstants.h"
#include "quote/typed/CCTVQuoteChunkEnum.h"
#include "quote/typed/FundStock.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "testbed/marketgen/Classroom.h"
#include "testbed/marketgen/DatabaseFile.h"
#include "testbed/marketgen/Funds.h"
#include "testbed/marketgen/Market.h"
#include "testbed/marketgen/Statements.h"
#include "testbed/marketgen/UpdateFolder.h"
#include "testbed/marketgen/Writers.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>

namespace fs = std::filesystem;
using namespace Testbed;

namespace {

// The date the institution-forecast series starts on, its key.
constexpr std::int32_t cctvSeriesStart = 20011128;

// The key of the one sector tree the market has.
constexpr const char* industryTreeKey = "7C1A6E52-3D2B-4F0A-9E61-0B5F3A2C8D11";

using VKN::ChunkDataType::appendInt32;
using VKN::ChunkDataType::ByteArray;
namespace Keys = VKN::VKNChunk;

void appendText(ByteArray& out, const std::string& text) {
  appendInt32(out, static_cast<std::int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

ByteArray tradeDateList(const std::vector<std::int32_t>& dates) {
  ByteArray out;
  for (auto date : dates) appendInt32(out, date);
  return out;
}

// One tree "行业": a root with one sub-sector per industry listing its stocks.
ByteArray sectorBlob(const Market& market, std::int64_t created) {
  ByteArray tree;
  appendInt32(tree, 1);  // format version
  const auto node = [&](std::uint32_t key, const std::string& name, const std::vector<std::int32_t>& stocks,
                        int subSectors) {
    appendInt32(tree, static_cast<std::int32_t>(key));
    appendInt32(tree, static_cast<std::int32_t>(key));  // code
    appendInt32(tree, 0);                               // change count
    appendText(tree, name);
    appendText(tree, "");
    appendInt32(tree, subSectors);
    if (subSectors == 0) {
      appendInt32(tree, static_cast<std::int32_t>(stocks.size()));
      for (auto id : stocks) appendInt32(tree, id);
    }
  };
  const auto& names = industries();
  node(0, "\xD0\xD0\xD2\xB5", {}, static_cast<int>(names.size()));  // 行业
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<std::int32_t> members;
    for (const auto& stock : market.stocks())
      if (stock.industry == static_cast<int>(i)) members.push_back(stock.entry.id);
    node(static_cast<std::uint32_t>(i + 1), names[i], members, 0);
  }
  appendInt32(tree, 0);  // the root's own stock count

  ByteArray list;
  appendInt32(list, 1);
  appendText(list, industryTreeKey);
  appendText(list, "\xD0\xD0\xD2\xB5");
  appendText(list, "");
  for (int i = 0; i < 2; ++i) {  // created, modified
    appendInt32(list, static_cast<std::int32_t>(created & 0xFFFFFFFF));
    appendInt32(list, static_cast<std::int32_t>(created >> 32));
  }
  return chunkDataFile({{textBytes(industryTreeKey), tree}, {textBytes(Keys::kSectorListKey), list}});
}

ByteArray stockListValue(const std::vector<VKN::Vantix::IO::StockEntry>& entries) {
  return VKN::Vantix::IO::encodeStockList(entries.data(), static_cast<std::uint32_t>(entries.size()));
}

// The institution-forecast series: one record per trade date from the day
// the series starts (its key) to the market's last date.
ByteArray cctvBlob(std::int32_t lastDate, Random& random) {
  VKN::VKNChunk::CCCTVQuoteChunk::Record series;
  double bullish = 50;
  for (auto date : tradeDatesBetween(cctvSeriesStart, lastDate)) {
    bullish = std::clamp(bullish + 4.0 * random.normal(), 5.0, 90.0);
    const auto neutral = static_cast<std::int32_t>(random.between(5, 100 - std::lround(bullish)));
    VKN::VKNChunk::CCCTVData record;
    record.value[0] = date;
    record.value[1] = static_cast<std::int32_t>(std::lround(bullish));
    record.value[2] = 100 - record.value[1] - neutral;
    record.value[3] = neutral;
    series.items.push_back(record);
  }
  series.index = cctvSeriesStart;
  ByteArray value;
  VKN::VKNChunk::CCCTVQuoteChunk::serialize(series, value);
  return chunkDataFile({{VKN::ChunkDataType::CIndex<long>(cctvSeriesStart).bytes(), value}});
}

ByteArray fundInfoBlob(const FundMarket& funds) {
  ByteArray pack;
  funds.infoPack().write(pack);
  return chunkDataFile({{VKN::ChunkDataType::CIndex<long>(1).bytes(), pack}});
}

ByteArray holdingsChunk(const fs::path& scratch, std::int32_t quarter,
                        std::vector<VKN::ChunkDataType::CFundStock> holdings) {
  VKN::VKNChunk::CFundStockQuoteChunk::Record record;
  record.index = quarter;
  record.items = std::move(holdings);
  ByteArray value;
  VKN::VKNChunk::CFundStockQuoteChunk::serialize(record, value);
  return packedDatabaseFile(scratch, "fundquarterstock", {{VKN::ChunkDataType::CIndex<long>(quarter).bytes(), value}},
                            "fundquarterstock/" + std::to_string(quarter));
}

// A chunk per lesson date, and the lesson dates of every course and the
// courses as whole databases on the homework service.
void writeClassroom(const fs::path& out, const fs::path& scratch, const Classroom& classroom) {
  using VKN::ChunkDataType::CIndex;
  for (const auto& [date, items] : classroom.lessons())
    writeFile(out / "chunks" / "homework" / (std::to_string(date) + ".bin"),
              packedDatabaseFile(scratch, "homework", {{CIndex<long>(date).bytes(), homeworkValue(date, items)}},
                                 "homework/" + std::to_string(date)));
  DatabaseRecords index, courses;
  for (const auto& course : classroom.courses()) {
    index.emplace_back(CIndex<long>(course.id).bytes(), lessonDatesValue(classroom.lessonDates(course.id)));
    courses.emplace_back(CIndex<long>(course.id).bytes(), courseValue(course));
  }
  const fs::path blobs = out / "blobs" / "homework";
  writeFile(blobs / "homeworkindex.bin", packedDatabaseFile(scratch, "homeworkindex", index, "homeworkindex"));
  writeFile(blobs / "course.bin", packedDatabaseFile(scratch, "course", courses, "course"));
}

// Two stocks, one on each exchange, list on the market's last trade date:
// their first day is in that date's day file while the stock list does not
// name them yet, as a service publishes a listing's day before its list
// catches up. Numbers of their own leave the rest of the market as it was.
void addLateListings(Day& day, const Market& market, std::uint64_t seed) {
  using VKN::ChunkDataType::CTStockDate;
  std::int32_t lastShanghai = 0x01010000, lastShenzhen = 0x02010000;
  for (const Stock& stock : market.stocks()) {
    std::int32_t& last = (stock.entry.id >> 16) == 0x0101 ? lastShanghai : lastShenzhen;
    last = std::max(last, stock.entry.id);
  }
  Random random(seed ^ 0x94D049BB133111EBull);
  for (const std::int32_t id : {lastShanghai + 1, lastShenzhen + 1}) {
    CTStockDate record;
    record.stockId = id;
    record.date = day.date;
    record.adjustFactor = 1;
    record.cumulativeFactor = 1;
    // Within the daily limit of the issue price, as every other day.
    const double issue = cents(5.0 + 20.0 * random.uniform());
    const double open = cents(issue * (0.9 + 0.2 * random.uniform()));
    const double close = cents(issue * (0.9 + 0.2 * random.uniform()));
    // A float of 2,000万 to 2.2亿 shares, 2 % to 7 % of it traded.
    const double floatShares = lots(2e3 + random.uniform() * 2e4);
    const double volume = lots(floatShares * (0.02 + 0.05 * random.uniform()));
    fillTrade(record, {issue, open, close, std::max(open, close), std::min(open, close), floatShares, volume});
    const auto at = std::upper_bound(day.records.begin(), day.records.end(), id,
                                     [](std::int32_t wanted, const CTStockDate& r) { return wanted < r.stockId; });
    day.records.insert(at, record);
  }
}

int usage() {
  std::cerr << "usage: marketgen --size tiny|demo|full --seed N --out DIR [--update-key PEM] [--stocks N] "
               "[--last-date yyyymmdd]\n";
  return 2;
}

// A yyyymmdd date from 1990 on; throws for anything else.
int parseDate(const std::string& text) {
  const bool digits =
      text.size() == 8 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  const int date = digits ? std::stoi(text) : 0;
  const std::chrono::year_month_day day{std::chrono::year(date / 10000), std::chrono::month(unsigned(date / 100 % 100)),
                                        std::chrono::day(unsigned(date % 100))};
  if (!day.ok() || date < 19900101) throw std::runtime_error("--last-date " + text + " is not a date yyyymmdd");
  return date;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::map<std::string, std::string> options{{"--update-key", QX_UPDATE_TEST_KEY}};
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  if (argc % 2 == 0 || !options.count("--size") || !options.count("--seed") || !options.count("--out")) return usage();
  try {
    MarketSize size = marketSize(options["--size"], options.count("--last-date") ? parseDate(options["--last-date"]) : 0);
    // A size's whole calendar over fewer stocks, for timing one stock's history without the full store.
    if (options.count("--stocks")) size.stocks = std::stoi(options["--stocks"]);
    const std::uint64_t seed = std::stoull(options["--seed"]);
    const fs::path out = options["--out"];
    if (fs::exists(out) && !fs::is_empty(out)) throw std::runtime_error(out.string() + " is not empty");

    Market market(size, seed);
    Statements statements(seed ^ 0x9E3779B97F4A7C15ull);
    FundMarket funds(size.funds, static_cast<std::size_t>(size.tradeDays), seed ^ 0xC2B2AE3D27D4EB4Full);
    const fs::path chunks = out / "chunks";
    const fs::path scratch = out / "scratch.db";
    for (const char* family : {"stockquote", "rightinfo", "capitalinfo", "StockFinanceReturn", "StockFinanceAssetDebt",
                               "fundnetvalue", "fundquarterstock", "homework"})
      fs::create_directories(chunks / family);
    // The statements and fund holdings of a quarter, at the closes of `date`,
    // of the stocks and funds listed by the trade date of index `day`.
    const auto writeQuarter = [&](std::int32_t quarter, std::int32_t date, std::size_t day) {
      using VKN::ChunkDataType::CStockFinanceAssetDebt;
      using VKN::ChunkDataType::CStockFinanceReturn;
      const std::string file = std::to_string(quarter) + ".bin";
      const Statements::Quarter reports = statements.report(market, quarter, day);
      writeFile(chunks / "StockFinanceReturn" / file,
                quarterFile(quarter, CStockFinanceReturn::kPackedSize, packRecords(reports.income)));
      writeFile(chunks / "StockFinanceAssetDebt" / file,
                quarterFile(quarter, CStockFinanceAssetDebt::kPackedSize, packRecords(reports.balance)));
      writeFile(chunks / "fundquarterstock" / file,
                holdingsChunk(scratch, quarter, funds.holdings(market, quarter, date, day)));
    };
    const auto& dates = market.tradeDates();
    // The quarter before the first trade date has ended: its reports are
    // there from the start, made of the stocks and funds of the first day.
    writeQuarter(quarterBefore(quarterOf(dates.front())), tradeDateBefore(dates.front()), 0);
    for (std::size_t i = 0; i < dates.size(); ++i) {
      Day day = market.nextDay();
      if (i + 1 == dates.size()) addLateListings(day, market, seed);
      const std::string name = std::to_string(day.date) + ".bin";
      writeFile(chunks / "stockquote" / name, dayQuoteFile(day.date, day.records));
      writeFile(chunks / "fundnetvalue" / name, netValueFile(day.date, funds.nextDay(day.date)));
      if (!day.rights.empty()) writeFile(chunks / "rightinfo" / name, packedBlob(storeRecords(day.rights)));
      if (!day.capital.empty()) writeFile(chunks / "capitalinfo" / name, packedBlob(storeRecords(day.capital)));
      // A quarter's reports once its last trade date is in the market: none
      // for the quarter still running on the market's last date.
      if (quarterOf(tradeDateAfter(day.date)) != quarterOf(day.date)) writeQuarter(quarterOf(day.date), day.date, i);
    }
    fs::create_directory_symlink("stockquote", chunks / "stockquote_new");

    const fs::path misc = out / "blobs" / "miscQuote";
    writeFile(misc / "stock_2_5_2.bin",
              chunkDataFile({{textBytes(Keys::kStockListKey), stockListValue(market.stockList())}}));
    writeFile(misc / "tradedate_2_5.bin", chunkDataFile({{textBytes(Keys::kTradeDateListKey), tradeDateList(dates)}}));
    writeFile(misc / "sector_2_5.bin", sectorBlob(market, 1700000000));
    Random cctvRandom(seed ^ 0x165667B19E3779F9ull);
    writeFile(misc / "cctv_2_5.bin", cctvBlob(dates.back(), cctvRandom));
    writeFile(misc / "fund_2_5.bin", fundInfoBlob(funds));
    writeClassroom(out, scratch, Classroom(size.courses, dates));
    writeFile(out / "tradedates.bin", tradeDateList(dates));
    writeUpdateFolder(out, options["--update-key"], seed);
    std::cout << "marketgen: " << size.name << " market of " << size.stocks << " stocks, " << size.funds
              << " funds and " << dates.size() << " trade days in " << out.string() << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "marketgen: " << error.what() << std::endl;
    return 1;
  }
}
