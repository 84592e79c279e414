#pragma once
// The generated market: a calendar of trade dates, Shanghai and Shenzhen
// stocks with GBK names, and one day of records after another: prices that
// move with the whole market and on their own within the daily limit,
// suspensions, ex-rights events with their share capital changes, and the
// Shanghai composite index over the stocks weighted by their float capital.
// Share counts and volumes are in units of 10,000 shares (万股) and amounts in
// 10,000 yuan (万元), the units the client reads them in; prices in yuan.

#include "quote/model/StockDate.h"
#include "quote/vantix/io/QuoteInterfaces.h"
#include "quote/vantix/io/RightInfo.h"
#include "testbed/marketgen/Random.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Testbed {

struct MarketSize {
  std::string name;
  int stocks;  // listed stocks besides the index
  int tradeDays;
  int firstDate;  // yyyymmdd the calendar starts from, unless lastDate is set
  // Small markets get two ex-rights events and one suspension on fixed days
  // and no others, so that every kind of record is there however few the
  // stocks.
  bool scriptedEvents;
  int funds;
  int courses;  // of the classroom
  // yyyymmdd the calendar ends on (or on the trade date before it), its
  // trade days counted back from there; 0: it runs from firstDate.
  int lastDate = 0;
};

// The date the demo market of the tests ends on, so that their pictures and
// figures stay the same from one day to the next.
constexpr int testDemoLastDate = 20231229;

// "tiny", "demo" or "full"; throws for another name. A lastDate (yyyymmdd)
// ends the calendar there; without one tiny and full run from their first
// date and demo ends on the last weekday before today, as a user's market
// would.
MarketSize marketSize(const std::string& name, int lastDate = 0);

// The last weekday before the day Today (yyyymmdd).
int lastWeekdayBefore(int today);

// Every trade date of the market's calendar from firstDate to lastDate.
std::vector<std::int32_t> tradeDatesBetween(int firstDate, int lastDate);

// The trade dates of the calendar just before and just after a date (yyyymmdd).
std::int32_t tradeDateBefore(std::int32_t date);
std::int32_t tradeDateAfter(std::int32_t date);

constexpr std::int32_t shanghaiComposite = 0x1054001;

// No stock trades below this price (yuan), as a listed stock would not.
constexpr double lowestPrice = 2.0;

// A price to whole fen.
inline double cents(double price) { return std::round(price * 100.0) / 100.0; }
// Shares, in 万股, to whole lots of 100 shares (0.01万股).
inline double lots(double shares) { return std::round(shares * 100.0) / 100.0; }

// What a stock's day record holds of its trading: the previous close and
// the day's prices (yuan), its float and the volume (万股).
struct DayTrade {
  double prevClose, open, close, high, low;
  double floatShares, volume;
};

// Puts the day's trading into its record, with the amount (万元) at the mean
// of the four prices.
void fillTrade(VKN::ChunkDataType::CTStockDate& record, const DayTrade& trade);

struct Stock {
  VKN::Vantix::IO::StockEntry entry;  // GBK texts
  int industry;                       // index into industries()
  int listingDay;                     // index of its first trade date
  double lastClose;
  // The log of the price the stock comes back to while the market stands at
  // its first level (on the price basis of its latest ex-rights event).
  double usualLogPrice;
  double beta;        // how much of the market's move it follows
  double volatility;  // the spread of its own daily move
  double turnover;    // the share of its float it trades on a quiet day
  double floatShares;  // 万股, in whole lots of 100 shares
  double totalShares;  // 万股
  double cumulativeFactor = 1;
  int suspendedDaysLeft = 0;
  bool traded = false;  // has a record before today
  std::int32_t prevDate = 0;
};

// The industries stock names end with, in GBK (used for the sector tree).
const std::vector<std::string>& industries();

struct Day {
  std::int32_t date;
  std::vector<VKN::ChunkDataType::CTStockDate> records;  // ascending stock id
  std::vector<VKN::Vantix::IO::RightInfo> rights;
  std::vector<VKN::Vantix::IO::CapitalInfo> capital;
};

// The whole market on one day: its move (a trend that lasts for weeks, the
// day's news, and a pull back towards its first level), its log level before
// the move, and how busy trading is (1 on an ordinary day).
struct MarketMood {
  double move;
  double level;
  double activity;
};

class Market {
 public:
  Market(const MarketSize& size, std::uint64_t seed);

  const std::vector<std::int32_t>& tradeDates() const { return dates_; }
  // The index first, then the stocks, ascending by id.
  std::vector<VKN::Vantix::IO::StockEntry> stockList() const;
  const std::vector<Stock>& stocks() const { return stocks_; }

  // The next trade date's records and events; call once per trade date.
  Day nextDay();

 private:
  VKN::ChunkDataType::CTStockDate tradeStock(Stock& stock, std::size_t position, std::int32_t date, Day& day,
                                             const MarketMood& mood);
  bool scripted(std::size_t position, std::size_t stockPosition, std::size_t day) const;
  bool randomEvent(double probability);
  MarketMood nextMood();
  VKN::ChunkDataType::CTStockDate indexRecord(std::int32_t date,
                                              const std::vector<VKN::ChunkDataType::CTStockDate>& stockRecords);

  Random random_;
  std::vector<std::int32_t> dates_;
  std::vector<Stock> stocks_;
  bool scriptedEvents_;
  std::size_t today_ = 0;
  double trend_ = 0;          // the market's drift per day
  double marketLevel_ = 0;    // the log of the market's level, 0 at the start
  double logActivity_ = 0;    // the lasting part of how busy trading is
  double indexLevel_ = 1000.0;
};

}  // namespace Testbed
