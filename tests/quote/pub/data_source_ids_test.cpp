#include "quote/pub/DataSourceIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using VKN::VKNChunk::kDataSourceIds;

// Catalogue numbers of a new store are table positions + 1.
int catalogueNumber(std::string_view name) {
  const auto found = std::find(kDataSourceIds.begin(), kDataSourceIds.end(), name);
  return found == kDataSourceIds.end() ? 0 : static_cast<int>(found - kDataSourceIds.begin()) + 1;
}

TEST(DataSourceIds, NamesKeepTheirCatalogueNumbers) {
  struct Case {
    const char* name;
    int number;
  };
  for (const Case& c :
       {Case{"VKN.INDEX.PACK.COMMON", 1}, Case{"VKN.INDEX.PACK.QUOTESTATE", 8},
        Case{"VKN.INDEX.PACK.COSTDISTRIBUTION.3", 9}, Case{"VKN.INDEX.PACK.SILVER", 10}, Case{"VDE.REF", 25},
        Case{"VKN.INDEX.PACK.BHR.V3", 36}, Case{"VKN.XSOURCE.SINGLE.INDEXES.AFC_AFC", 44},
        Case{"VKN.REALTIME.HISTORY.IDNEXINDEX", 84}, Case{"VKN.XSOURCE.TOPVIEW.INDEX.LEGAL.PERSENT", 99},
        Case{"VKN.XSOURCE.DATE.BIGDEAL.PASSIVEOFFER", 132}}) {
    EXPECT_EQ(c.number, catalogueNumber(c.name)) << c.name;
  }
  EXPECT_EQ(132u, kDataSourceIds.size());
}

TEST(DataSourceIds, AreUniqueAndWrittenInTheirAlphabet) {
  const std::set<std::string_view> distinct(kDataSourceIds.begin(), kDataSourceIds.end());
  EXPECT_EQ(kDataSourceIds.size(), distinct.size());
  for (std::string_view name : kDataSourceIds) {
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    })) << name;
  }
}

TEST(DataSourceIds, NamedPacksAreTableEntries) {
  using namespace VKN::VKNChunk;
  EXPECT_EQ("VKN.INDEX.PACK.COMMON", kIndexPackCommon);
  EXPECT_EQ("VKN.INDEX.PACK.MAGIC", kIndexPackMagic);
  EXPECT_EQ("VKN.INDEX.PACK.FINANCE", kIndexPackFinance);
  EXPECT_EQ("VKN.INDEX.PACK.SECTOR.COMMON", kIndexPackSectorCommon);
  EXPECT_EQ("VKN.INDEX.PACK.INDEX.COMMON", kIndexPackIndexCommon);
  EXPECT_EQ("VKN.INDEX.PACK.FINANCE.RETURN", kIndexPackFinanceReturn);
  EXPECT_EQ("VKN.INDEX.PACK.FINANCE.ASSET", kIndexPackFinanceAsset);
  EXPECT_EQ("VKN.INDEX.PACK.QUOTESTATE", kIndexPackQuoteState);
  EXPECT_EQ("VKN.INDEX.PACK.COSTDISTRIBUTION.3", kIndexPackCostDistribution3);
}

}  // namespace
