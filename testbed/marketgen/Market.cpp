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

double cents(double price) { return std::round(price * 100.0) / 100.0; }

// Shares, in 万股, to whole lots of 100 shares (0.01万股).
double lots(double shares) { return std::round(shares * 100.0) / 100.0; }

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
    stock.lastClose = cents(3.0 + random_.uniform() * 47.0);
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

// Scripted events: the first stock goes ex-rights on day 10, the second is
// suspended on days 12 to 14.
bool Market::scripted(std::size_t event, std::size_t stockPosition, std::size_t day) const {
  if (!scriptedEvents_) return false;
  if (event == 0) return stockPosition == 0 && day == 10;
  return stockPosition == 1 && day == 12;
}

VKN::ChunkDataType::CTStockDate Market::tradeStock(Stock& stock, std::size_t position, std::int32_t date, Day& day) {
  VKN::ChunkDataType::CTStockDate record;
  record.adjustFactor = 1;
  record.stockId = stock.entry.id;
  record.date = date;
  record.prevDate = stock.prevDate;

  if (stock.traded && stock.suspendedDaysLeft == 0 && random_.chance(0.002))
    stock.suspendedDaysLeft = static_cast<int>(random_.between(1, 5));
  if (scripted(1, position, today_)) stock.suspendedDaysLeft = 3;
  if (stock.suspendedDaysLeft > 0) {
    --stock.suspendedDaysLeft;
    record.state = 1;
    record.suspendedMark = 1;
    record.open = record.close = record.high = record.low = record.prevClose = float(stock.lastClose);
    record.floatShares = float(stock.floatShares);
    record.cumulativeFactor = float(stock.cumulativeFactor);
    return record;
  }

  double previous = stock.lastClose;
  if (stock.traded && (random_.chance(1.0 / 300) || scripted(0, position, today_))) {
    static const double bonuses[] = {0.1, 0.2, 0.3, 0.5};
    const double factor = 1.0 + bonuses[random_.between(0, 3)];
    previous = cents(previous / factor);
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

  // A random walk that stays within the daily limit of 10 %.
  const double up = std::floor(previous * 1.1 * 100.0) / 100.0;
  const double down = std::ceil(previous * 0.9 * 100.0) / 100.0;
  const auto limit = [&](double price) { return std::clamp(cents(price), down, up); };
  const double close = limit(previous * (1.0 + 0.02 * random_.normal()));
  const double open = limit(previous * (1.0 + 0.01 * random_.normal()));
  const double high = limit(std::max(open, close) * (1.0 + 0.02 * random_.uniform()));
  const double low = limit(std::min(open, close) * (1.0 - 0.02 * random_.uniform()));
  // A day's turnover: 0.2 % to 2.2 % of the float.
  const double volume = lots(stock.floatShares * (0.002 + 0.02 * random_.uniform()));

  record.open = float(open);
  record.close = float(close);
  record.high = float(high);
  record.low = float(low);
  record.volume = float(volume);
  record.amount = float(volume * (open + close + high + low) / 4.0);
  record.floatShares = float(stock.floatShares);
  record.cumulativeFactor = float(stock.cumulativeFactor);
  record.prevClose = float(previous);
  stock.lastClose = close;
  return record;
}

Day Market::nextDay() {
  if (today_ >= dates_.size()) throw std::logic_error("the calendar has no further trade date");
  Day day;
  day.date = dates_[today_];

  double returns = 0;
  int traded = 0;
  double volume = 0, amount = 0;
  std::vector<VKN::ChunkDataType::CTStockDate> stockRecords;
  for (std::size_t position = 0; position < stocks_.size(); ++position) {
    Stock& stock = stocks_[position];
    if (stock.listingDay > static_cast<int>(today_)) continue;
    const auto record = tradeStock(stock, position, day.date, day);
    if (record.state == 0 && record.prevClose > 0) {
      returns += record.close / record.prevClose - 1.0;
      ++traded;
      volume += record.volume;
      amount += record.amount;
    }
    stock.traded = true;
    stock.prevDate = day.date;
    stockRecords.push_back(record);
  }

  VKN::ChunkDataType::CTStockDate index;
  index.adjustFactor = 1;
  index.cumulativeFactor = 1;
  index.stockId = shanghaiComposite;
  index.date = day.date;
  index.prevDate = today_ ? dates_[today_ - 1] : 0;
  index.prevClose = float(indexLevel_);
  const double change = traded ? returns / traded : 0.0;
  const double close = cents(indexLevel_ * (1.0 + change));
  index.open = float(cents(indexLevel_ * (1.0 + change * random_.uniform())));
  index.close = float(close);
  index.high = std::max(index.open, index.close) * float(1.0 + 0.005 * random_.uniform());
  index.low = std::min(index.open, index.close) * float(1.0 - 0.005 * random_.uniform());
  index.volume = float(volume);
  index.amount = float(amount);
  indexLevel_ = close;

  // Ascending by stock id: the index (0x01054001) sorts among the Shanghai stocks.
  stockRecords.push_back(index);
  std::sort(stockRecords.begin(), stockRecords.end(),
            [](const VKN::ChunkDataType::CTStockDate& a, const VKN::ChunkDataType::CTStockDate& b) {
              return a.stockId < b.stockId;
            });
  day.records = std::move(stockRecords);
  ++today_;
  return day;
}

}  // namespace Testbed
