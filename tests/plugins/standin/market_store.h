// A quote store at the cache's default place filled with a generated market
// (the one the stand-in service publishes): its stock list, calendar and
// daily records, as the download client stores them.
#pragma once

#include "tests/quote/vantix/io/cache_test_support.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qxtest {

class MarketStoreTest : public QuoteCacheTest {
 protected:
  // Stores the first `days` trade days (all when 0) of the market.
  void storeMarket(const std::string& size, int days = 0);

  std::vector<VKN::Vantix::IO::StockEntry> Stocks;  // the index first
  std::vector<std::int32_t> Dates;
  // Every stock's stored records, linked as the download client links them.
  std::map<std::int32_t, std::vector<DayQuote>> Histories;
};

}  // namespace qxtest
