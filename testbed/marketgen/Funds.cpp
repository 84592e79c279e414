/*
 * Generates a fund market from a seed: four fund groups, funds split between two exchanges with
 * made-up codes and GBK names, a daily net value per fund and quarterly stock holdings. The
 * constructor builds the listings and sorts them by fund id. nextDay must be called once per trade
 * day, in order, because it advances today_, which listing days are compared with. holdings draws
 * from its own random stream, so calling it does not change later net values.
 */
#include "testbed/marketgen/Funds.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/com/codec.h"

namespace Testbed {
namespace Data = VKN::ChunkDataType;

namespace {

struct Group {
  const char* caption;
  std::int32_t kind;
  double volatility;  // of the daily net value
  const char* styles[2];
};

// groupId is the row index plus one; money-market funds have zero volatility and keep their
// starting value.
const Group groups[] = {
    {"股票型", FundMarket::kBoardKind, 0.015, {"成长", "精选"}},
    {"混合型", FundMarket::kBoardKind, 0.010, {"平衡", "配置"}},
    {"债券型", FundMarket::kBoardKind, 0.002, {"债券", "收益"}},
    {"货币型", FundMarket::kMoneyMarketKind, 0.0, {"货币", "现金"}},
};
constexpr int groupCount = sizeof groups / sizeof groups[0];

const char* const managers[] = {"华夏", "南方", "博时", "嘉实", "易方达", "广发", "富国", "大成", "鹏华", "长盛"};
constexpr int managerCount = sizeof managers / sizeof managers[0];

constexpr std::size_t holdingsPerFund = 10;

const Group& groupOf(const Data::CFundInfo& fund) { return groups[fund.groupId - 1]; }

}  // namespace

// The holdings stream is seeded with the complement of the seed, so its draws differ from the
// net-value stream.
FundMarket::FundMarket(int funds, std::size_t tradeDays, std::uint64_t seed) : random_(seed), holdingsRandom_(~seed) {
  pack_.header[0] = 1;
  // The header's float values are stored as their bit patterns in int slots.
  pack_.header[1] = std::bit_cast<std::int32_t>(1.0f);
  pack_.header[2] = std::bit_cast<std::int32_t>(0.0f);
  for (int g = 0; g < groupCount; ++g) pack_.groups.push_back({g + 1, qxcom::utf8ToGbk(groups[g].caption), g + 1});

  struct Listed {
    Data::CFundInfo info;
    Series series;
  };
  std::vector<Listed> listed;
  int shanghai = 0, shenzhen = 0;
  for (int i = 0; i < funds; ++i) {
    const bool inShanghai = i % 2 == 0;
    // Even indexes go to Shanghai and odd ones to Shenzhen, each exchange numbering its funds from
    // zero.
    const int number = inShanghai ? shanghai++ : shenzhen++;
    const int group = i % groupCount;
    const int manager = (i / groupCount) % managerCount;
    const int round = i / (groupCount * managerCount);
    Data::CFundInfo info;
    // For example i = 3 is Shenzhen's second fund: number 1, id 0x02020002, code 160102.
    info.fundId = (inShanghai ? 0x01020000 : 0x02020000) | (number + 1);
    info.groupId = group + 1;
    info.attribute = groups[group].kind;
    info.code = std::to_string((inShanghai ? 510001 : 160101) + number);
    // Rounds alternate between the group's two styles, and from round 2 on the round number is
    // added to the name.
    info.name = qxcom::utf8ToGbk(std::string(managers[manager]) + groups[group].styles[round % 2]) +
                (round >= 2 ? std::to_string(round) : "");
    info.thirdText = qxcom::utf8ToGbk(std::string(managers[manager]) + "基金");
    // Most funds exist from the first day; in the tiny market the third
    // one starts on the fourth day.
    std::size_t listingDay = 0;
    // With more funds than groups, a failed chance(0.85) moves the listing to a day drawn between
    // 1 and tradeDays − 1.
    if (funds <= groupCount)
      listingDay = i == 2 ? 3 : 0;
    else if (!random_.chance(0.85))
      listingDay = static_cast<std::size_t>(random_.between(1, static_cast<std::int64_t>(tradeDays) - 1));
    listed.push_back({std::move(info), {listingDay}});
  }
  // Sorting by id puts every Shanghai fund before the Shenzhen ones; pack_.funds and series_ share
  // this order, so index i means the same fund in both.
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.info.fundId < b.info.fundId; });
  for (auto& fund : listed) {
    pack_.funds.push_back(std::move(fund.info));
    series_.push_back(fund.series);
  }
}

std::vector<Data::CFundNetValue> FundMarket::nextDay(std::int32_t date) {
  std::vector<Data::CFundNetValue> values;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    Series& series = series_[i];
    if (series.listingDay > today_) continue;
    const double volatility = groupOf(pack_.funds[i]).volatility;
    // On its listing day a fund shows its starting value. Later days multiply it by 1 + volatility
    // × a normal draw, round to four decimals and keep it at 0.1 or more; 1.0 with 0.015 and a
    // draw of 1 gives 1.015.
    if (series.listingDay < today_ && volatility > 0)
      series.value = std::max(0.1, std::round(series.value * (1.0 + volatility * random_.normal()) * 1e4) / 1e4);
    Data::CFundNetValue value;
    value.fundId = pack_.funds[i].fundId;
    value.date = date;
    value.value = float(series.value);
    value.flag = 0;
    values.push_back(value);
  }
  ++today_;
  return values;
}

// Only stocks listed by day take part, and only funds listed by day that are not money-market
// funds; each such fund gets min(10, traded stocks) positions.
std::vector<Data::CFundStock> FundMarket::holdings(const Market& market, std::int32_t quarter, std::int32_t date,
                                                   std::size_t day) {
  std::vector<const Stock*> traded;
  for (const auto& stock : market.stocks())
    if (stock.listingDay <= static_cast<int>(day)) traded.push_back(&stock);
  std::vector<Data::CFundStock> out;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const Data::CFundInfo& fund = pack_.funds[i];
    if (fund.attribute == kMoneyMarketKind || series_[i].listingDay > day) continue;
    // A partial shuffle picks the fund's positions.
    const std::size_t count = std::min(holdingsPerFund, traded.size());
    // Each step swaps a randomly drawn remaining stock into slot k, so the first count slots are
    // distinct picks; the shuffled order carries over to the next fund.
    for (std::size_t k = 0; k < count; ++k) {
      std::swap(traded[k], traded[static_cast<std::size_t>(holdingsRandom_.between(
                               static_cast<std::int64_t>(k), static_cast<std::int64_t>(traded.size()) - 1))]);
      const Stock& stock = *traded[k];
      // 万股, in whole lots of 100 shares; the value in yuan.
      const double held = std::round(stock.floatShares * (0.001 + 0.03 * holdingsRandom_.uniform()) * 100.0) / 100.0;
      Data::CFundStock holding;
      holding.quarterId = quarter;
      holding.fundId = fund.fundId;
      holding.stockId = stock.entry.id;
      // value1 turns 万股 into shares and multiplies by the last close: 2.5 万股 at 10.0 gives 250000.
      holding.value1 = float(held * 1e4 * stock.lastClose);
      holding.value2 = float(stock.lastClose);
      holding.value3 = date;
      holding.value4 = float(stock.floatShares);
      holding.value5 = float(held);
      out.push_back(holding);
    }
  }
  return out;
}

}  // namespace Testbed
