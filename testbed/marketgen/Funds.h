#pragma once
// The funds of the generated market: the fund information pack (funds with
// GBK names in four groups), a net value per fund and trade date (a random
// walk from 1.0), and each quarter's stock holdings of the funds that hold
// stocks.

#include "quote/typed/FundInfo.h"
#include "quote/typed/FundRecords.h"
#include "testbed/marketgen/Market.h"
#include "testbed/marketgen/Random.h"

#include <cstdint>
#include <vector>

namespace Testbed {

class FundMarket {
 public:
  // Fund kinds as the fund views read them: kind 2 funds are on the
  // net-value board, kind 1 funds (money-market) hold no stocks.
  static constexpr std::int32_t kBoardKind = 2;
  static constexpr std::int32_t kMoneyMarketKind = 1;

  FundMarket(int funds, std::size_t tradeDays, std::uint64_t seed);

  const VKN::ChunkDataType::CFundInfoPack& infoPack() const { return pack_; }

  // The net values of the listed funds on the next trade date (ascending
  // fund id); call once per trade date.
  std::vector<VKN::ChunkDataType::CFundNetValue> nextDay(std::int32_t date);

  // The largest positions at the end of `quarter` (yyyyQ) of every
  // stock-holding fund listed by the trade date of index `day`, among the
  // stocks listed by then, priced at their last closes of `date`.
  std::vector<VKN::ChunkDataType::CFundStock> holdings(const Market& market, std::int32_t quarter, std::int32_t date,
                                                       std::size_t day);

 private:
  struct Series {
    std::size_t listingDay;
    double value = 1.0;
  };

  Random random_;
  Random holdingsRandom_;  // apart, so that the net values do not depend on the reports
  VKN::ChunkDataType::CFundInfoPack pack_;
  std::vector<Series> series_;  // in fund-list order
  std::size_t today_ = 0;
};

}  // namespace Testbed
