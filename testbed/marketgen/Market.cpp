#include "testbed/marketgen/Market.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "platform/com/codec.h"

namespace Testbed {
namespace IO = VKN::Vantix::IO;

namespace {

struct Piece {
  const char* text;
  const char* initials;
};

const Piece prefixes[] = {
    {"浦发", "PF"}, {"华夏", "HX"}, {"民生", "MS"}, {"中信", "ZX"}, {"招商", "ZS"}, {"长江", "CJ"}, {"东方", "DF"},
    {"南方", "NF"}, {"海通", "HT"}, {"光大", "GD"}, {"金地", "JD"}, {"万科", "WK"}, {"国电", "GD"}, {"中国", "ZG"},
    {"上海", "SH"}, {"深圳", "SZ"}, {"北京", "BJ"}, {"天津", "TJ"}, {"江苏", "JS"}, {"浙江", "ZJ"},
};

const Piece industryPieces[] = {
    {"银行", "YH"}, {"证券", "ZQ"}, {"地产", "DC"}, {"电力", "DL"}, {"能源", "NY"},
    {"科技", "KJ"}, {"医药", "YY"}, {"钢铁", "GT"}, {"汽车", "QC"}, {"化工", "HG"},
    {"机械", "JX"}, {"食品", "SP"}, {"传媒", "CM"}, {"航空", "HK"}, {"建设", "JS"},
};

constexpr int prefixCount = sizeof prefixes / sizeof prefixes[0];
constexpr int industryCount = sizeof industryPieces / sizeof industryPieces[0];

bool holiday(const std::chrono::year_month_day& day) {
  const unsigned month = unsigned(day.month()), dayOfMonth = unsigned(day.day());
  return (month == 1 && dayOfMonth == 1) || (month == 2 && dayOfMonth >= 10 && dayOfMonth <= 16) ||
         (month == 10 && dayOfMonth <= 7);
}

std::chrono::sys_days dayOf(int date) {
  using namespace std::chrono;
  return year_month_day{year(date / 10000), month(unsigned(date / 100 % 100)), std::chrono::day(unsigned(date % 100))};
}

int dateOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  return int(ymd.year()) * 10000 + int(unsigned(ymd.month())) * 100 + int(unsigned(ymd.day()));
}

bool weekend(std::chrono::sys_days day) {
  const std::chrono::weekday weekDay{day};
  return weekDay == std::chrono::Saturday || weekDay == std::chrono::Sunday;
}

bool tradeDay(std::chrono::sys_days day) { return !weekend(day) && !holiday(std::chrono::year_month_day{day}); }

// Trade dates from firstDate on, until there are `count` of them or the next
// one would lie after lastDate.
std::vector<std::int32_t> calendar(int firstDate, std::size_t count, int lastDate) {
  std::vector<std::int32_t> dates;
  for (std::chrono::sys_days day = dayOf(firstDate); dates.size() < count && dateOf(day) <= lastDate;
       day += std::chrono::days(1))
    if (tradeDay(day)) dates.push_back(dateOf(day));
  return dates;
}

// The `count` trade dates up to lastDate, oldest first.
std::vector<std::int32_t> calendarEndingOn(int lastDate, std::size_t count) {
  std::vector<std::int32_t> dates;
  for (std::chrono::sys_days day = dayOf(lastDate); dates.size() < count; day -= std::chrono::days(1))
    if (tradeDay(day)) dates.push_back(dateOf(day));
  std::reverse(dates.begin(), dates.end());
  return dates;
}

int today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

double squared(double x) { return x * x; }

// The market's daily move: a trend that lasts for weeks, the day's news
// (about 1.4 %), and a slow pull back towards its first level.
constexpr double trendPersistence = 0.985, trendNews = 0.0005, marketNews = 0.014, marketReversion = 0.002;
// How busy trading is: a mood that lasts some days, and more on days of
// large moves.
constexpr double activityPersistence = 0.9, activityNews = 0.12, activityPerMove = 15.0;

// A stock's day: its own move comes back towards its usual price relative
// to the market, and a stock that grows cheap is pushed up well before the
// lowest price.
constexpr double stockReversion = 0.006, comfortablePrice = 4.0, cheapPush = 0.05;
// The opening gap takes part of the day's move; the shadows reach up to
// 1.2 % beyond the body, mostly far less.
constexpr double openingShare = 0.3, openingNews = 0.005, longestShadow = 0.012;
// Turnover rises with a rising price, a little, as a market's does; it
// stays between 0.2 % and 8 % of the float.
constexpr double turnoverPerMove = 8.0, turnoverNews = 0.3, leastTurnover = 0.002, mostTurnover = 0.08;
// Only a stock that stays well above the lowest price after the largest
// bonus (1.5) hands out bonus shares.
constexpr double leastPriceForBonus = 1.5 * 3.0 * lowestPrice;

}  // namespace

std::vector<std::int32_t> tradeDatesBetween(int firstDate, int lastDate) {
  return calendar(firstDate, std::numeric_limits<std::size_t>::max(), lastDate);
}

std::int32_t tradeDateBefore(std::int32_t date) {
  std::chrono::sys_days day = dayOf(date) - std::chrono::days(1);
  while (!tradeDay(day)) day -= std::chrono::days(1);
  return dateOf(day);
}

std::int32_t tradeDateAfter(std::int32_t date) {
  std::chrono::sys_days day = dayOf(date) + std::chrono::days(1);
  while (!tradeDay(day)) day += std::chrono::days(1);
  return dateOf(day);
}

int lastWeekdayBefore(int today) {
  std::chrono::sys_days day = dayOf(today) - std::chrono::days(1);
  while (weekend(day)) day -= std::chrono::days(1);
  return dateOf(day);
}

MarketSize marketSize(const std::string& name, int lastDate) {
  MarketSize size;
  if (name == "tiny")
    size = {name, 5, 30, 20240102, true, 4, 3};
  else if (name == "demo")
    size = {name, 300, 750, 20210104, false, 60, 8, lastWeekdayBefore(today())};
  else if (name == "full")
    size = {name, 5000, 6000, 20000104, false, 600, 20};
  else
    throw std::runtime_error("unknown size " + name + " (tiny, demo or full)");
  if (lastDate) size.lastDate = lastDate;
  return size;
}

const std::vector<std::string>& industries() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> result;
    for (const auto& piece : industryPieces) result.push_back(qxcom::utf8ToGbk(piece.text));
    return result;
  }();
  return names;
}

Market::Market(const MarketSize& size, std::uint64_t seed)
    : random_(seed),
      dates_(size.lastDate ? calendarEndingOn(size.lastDate, static_cast<std::size_t>(size.tradeDays))
                           : calendar(size.firstDate, static_cast<std::size_t>(size.tradeDays),
                                      std::numeric_limits<int>::max())),
      scriptedEvents_(size.scriptedEvents) {
  int shanghai = 0, shenzhen = 0;
  for (int i = 0; i < size.stocks; ++i) {
    Stock stock{};
    const bool inShanghai = i % 2 == 0;
    const int number = inShanghai ? shanghai++ : shenzhen++;
    const Piece& prefix = prefixes[i % prefixCount];
    stock.industry = (i / prefixCount) % industryCount;
    const int round = i / (prefixCount * industryCount);
    const std::string suffix = round ? std::to_string(round) : "";
    stock.entry.id = (inShanghai ? 0x01010000 : 0x02010000) | (number + 1);
    stock.entry.code = std::to_string((inShanghai ? 600000 : 1) + number);
    stock.entry.code.insert(0, 6 - std::min<std::size_t>(6, stock.entry.code.size()), '0');
    stock.entry.name = qxcom::utf8ToGbk(std::string(prefix.text) + industryPieces[stock.industry].text) + suffix;
    stock.entry.pinyin = std::string(prefix.initials) + industryPieces[stock.industry].initials + suffix;
    stock.entry.kinds = 1;
    // Most stocks are listed from the start; the rest join later (in the
    // tiny market: the last one, on the sixth day).
    if (size.name == "tiny")
      stock.listingDay = i == size.stocks - 1 ? 5 : 0;
    else
      stock.listingDay = random_.chance(0.9) ? 0 : static_cast<int>(random_.between(1, size.tradeDays - 1));
    stock.entry.listingDate = dates_[static_cast<std::size_t>(stock.listingDay)];
    stock.lastClose = cents(4.0 * std::pow(12.0, random_.uniform()));  // 4 to 48 yuan, more of them cheap
    stock.usualLogPrice = std::log(stock.lastClose);
    stock.beta = 0.7 + 0.6 * random_.uniform();
    stock.volatility = 0.008 + 0.01 * random_.uniform();
    stock.turnover = 0.004 + 0.011 * random_.uniform();
    // From 1,000万 to 10亿 shares in the hands of the market.
    stock.floatShares = lots(1e3 + random_.uniform() * 1e5);
    stock.totalShares = lots(stock.floatShares * (1.0 + random_.uniform()));
    stocks_.push_back(std::move(stock));
  }
  std::sort(stocks_.begin(), stocks_.end(), [](const Stock& a, const Stock& b) { return a.entry.id < b.entry.id; });
}

std::vector<IO::StockEntry> Market::stockList() const {
  std::vector<IO::StockEntry> list;
  list.push_back({shanghaiComposite, dates_.front(), qxcom::utf8ToGbk("上证指数"), "1A0001", "SZZS", 2});
  for (const auto& stock : stocks_) list.push_back(stock.entry);
  return list;
}

// Scripted events: the first stock goes ex-rights on day 10 and the third on
// day 15 (two dates of ex-rights records), the second is suspended on days 12
// to 14.
bool Market::scripted(std::size_t event, std::size_t stockPosition, std::size_t day) const {
  if (!scriptedEvents_) return false;
  if (event == 0) return (stockPosition == 0 && day == 10) || (stockPosition == 2 && day == 15);
  return stockPosition == 1 && day == 12;
}

// A market with scripted events has no others.
bool Market::randomEvent(double probability) { return !scriptedEvents_ && random_.chance(probability); }

MarketMood Market::nextMood() {
  trend_ = trendPersistence * trend_ + trendNews * random_.normal();
  const double move = trend_ + marketNews * random_.normal() - marketReversion * marketLevel_;
  logActivity_ = activityPersistence * logActivity_ + activityNews * random_.normal();
  const MarketMood mood{move, marketLevel_, std::exp(logActivity_ + activityPerMove * std::abs(move))};
  marketLevel_ += move;
  return mood;
}

void fillTrade(VKN::ChunkDataType::CTStockDate& record, const DayTrade& trade) {
  record.prevClose = float(trade.prevClose);
  record.open = float(trade.open);
  record.close = float(trade.close);
  record.high = float(trade.high);
  record.low = float(trade.low);
  record.floatShares = float(trade.floatShares);
  record.volume = float(trade.volume);
  record.amount = float(trade.volume * (trade.open + trade.close + trade.high + trade.low) / 4.0);
}

VKN::ChunkDataType::CTStockDate Market::tradeStock(Stock& stock, std::size_t position, std::int32_t date, Day& day,
                                                   const MarketMood& mood) {
  VKN::ChunkDataType::CTStockDate record;
  record.adjustFactor = 1;
  record.stockId = stock.entry.id;
  record.date = date;
  record.prevDate = stock.prevDate;

  if (stock.traded && stock.suspendedDaysLeft == 0 && randomEvent(0.002))
    stock.suspendedDaysLeft = static_cast<int>(random_.between(1, 5));
  if (scripted(1, position, today_)) stock.suspendedDaysLeft = 3;
  if (stock.suspendedDaysLeft > 0) {
    --stock.suspendedDaysLeft;
    record.state = 1;
    record.suspendedMark = 1;
    // Prices held, nothing traded.
    const double held = stock.lastClose;
    fillTrade(record, {held, held, held, held, held, stock.floatShares, 0});
    record.cumulativeFactor = float(stock.cumulativeFactor);
    return record;
  }

  double previous = stock.lastClose;
  if (stock.traded &&
      ((randomEvent(1.0 / 300) && previous >= leastPriceForBonus) || scripted(0, position, today_))) {
    static const double bonuses[] = {0.1, 0.2, 0.3, 0.5};
    const double factor = 1.0 + bonuses[random_.between(0, 3)];
    previous = cents(previous / factor);
    stock.usualLogPrice -= std::log(factor);
    stock.floatShares = lots(stock.floatShares * factor);
    stock.totalShares = lots(stock.totalShares * factor);
    stock.cumulativeFactor *= factor;
    record.adjustFactor = float(factor);
    IO::RightInfo right;
    right.id = stock.entry.id;
    right.date = date;
    right.event = 1;
    right.DR = float(factor);
    right.TotalDR = float(stock.cumulativeFactor);
    day.rights.push_back(right);
    day.capital.push_back({stock.entry.id, date, stock.totalShares, stock.floatShares, 0});
  }

  // Within the daily limit of 10 %, and not below the lowest price.
  const double up = std::floor(previous * 1.1 * 100.0) / 100.0;
  const double down = std::min(up, std::max(lowestPrice, std::ceil(previous * 0.9 * 100.0) / 100.0));
  const auto limit = [&](double price) { return std::clamp(cents(price), down, up); };
  const double fromUsual = std::log(previous) - stock.usualLogPrice - stock.beta * mood.level;
  const double move = stock.beta * mood.move + stock.volatility * random_.normal() - stockReversion * fromUsual +
                      cheapPush * std::max(0.0, std::log(comfortablePrice / previous));
  const double close = limit(previous * std::exp(move));
  const double open = limit(previous * std::exp(openingShare * move + openingNews * random_.normal()));
  const double high = limit(std::max(open, close) * (1.0 + longestShadow * squared(random_.uniform())));
  const double low = limit(std::min(open, close) * (1.0 - longestShadow * squared(random_.uniform())));
  const double turnover = std::clamp(
      stock.turnover * mood.activity * std::exp(turnoverPerMove * move + turnoverNews * random_.normal()),
      leastTurnover, mostTurnover);
  const double volume = lots(stock.floatShares * turnover);

  fillTrade(record, {previous, open, close, high, low, stock.floatShares, volume});
  record.cumulativeFactor = float(stock.cumulativeFactor);
  stock.lastClose = close;
  return record;
}

// The composite over every listed stock weighted by its float: each price
// of the day is the previous level times the stocks' capital at that price
// over their capital at the previous close, the shadows the stocks' own
// weighted alike; its volume and amount are the stocks' sums.
VKN::ChunkDataType::CTStockDate Market::indexRecord(std::int32_t date,
                                                    const std::vector<VKN::ChunkDataType::CTStockDate>& stockRecords) {
  double previous = 0, open = 0, close = 0, upperShadow = 0, lowerShadow = 0, volume = 0, amount = 0;
  for (const auto& record : stockRecords) {
    const double shares = record.floatShares;
    previous += record.prevClose * shares;
    open += record.open * shares;
    close += record.close * shares;
    upperShadow += (record.high - std::max(record.open, record.close)) * shares;
    lowerShadow += (std::min(record.open, record.close) - record.low) * shares;
    volume += record.volume;
    amount += record.amount;
  }
  // Without a stock the level stays where it was.
  const double scale = previous > 0 ? indexLevel_ / previous : 0.0;
  const double indexOpen = previous > 0 ? cents(open * scale) : indexLevel_;
  const double indexClose = previous > 0 ? cents(close * scale) : indexLevel_;

  VKN::ChunkDataType::CTStockDate index;
  index.adjustFactor = 1;
  index.cumulativeFactor = 1;
  index.stockId = shanghaiComposite;
  index.date = date;
  index.prevDate = today_ ? dates_[today_ - 1] : 0;
  index.prevClose = float(indexLevel_);
  index.open = float(indexOpen);
  index.close = float(indexClose);
  index.high = float(cents(std::max(indexOpen, indexClose) + upperShadow * scale));
  index.low = float(cents(std::min(indexOpen, indexClose) - lowerShadow * scale));
  index.volume = float(volume);
  index.amount = float(amount);
  indexLevel_ = indexClose;
  return index;
}

Day Market::nextDay() {
  if (today_ >= dates_.size()) throw std::logic_error("the calendar has no further trade date");
  Day day;
  day.date = dates_[today_];

  const MarketMood mood = nextMood();
  std::vector<VKN::ChunkDataType::CTStockDate> stockRecords;
  for (std::size_t position = 0; position < stocks_.size(); ++position) {
    Stock& stock = stocks_[position];
    if (stock.listingDay > static_cast<int>(today_)) continue;
    stockRecords.push_back(tradeStock(stock, position, day.date, day, mood));
    stock.traded = true;
    stock.prevDate = day.date;
  }

  // Ascending by stock id: the index (0x01054001) sorts among the Shanghai stocks.
  stockRecords.push_back(indexRecord(day.date, stockRecords));
  std::sort(stockRecords.begin(), stockRecords.end(),
            [](const VKN::ChunkDataType::CTStockDate& a, const VKN::ChunkDataType::CTStockDate& b) {
              return a.stockId < b.stockId;
            });
  day.records = std::move(stockRecords);
  ++today_;
  return day;
}

}  // namespace Testbed
