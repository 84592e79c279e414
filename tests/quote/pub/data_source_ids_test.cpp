/*
 * Pins kDataSourceIds, the table of data source names in which position plus one is the catalogue
 * number a new store gives each name. The tests fix selected names at their numbers and the table
 * at 132 entries. They also require every name to be distinct and written only in capitals,
 * digits, dots and underscores. Finally they check that the named pack constants hold the texts of
 * the first nine entries.
 */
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
  // An absent name gives 0, which no entry can give; "VKN.INDEX.PACK.COMMON" at position 0 gives
  // 1.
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
  // The table holds exactly 132 names, so the last name checked above is the final entry.
  EXPECT_EQ(132u, kDataSourceIds.size());
}

TEST(DataSourceIds, AreUniqueAndWrittenInTheirAlphabet) {
  const std::set<std::string_view> distinct(kDataSourceIds.begin(), kDataSourceIds.end());
  // A repeated name would make the set smaller than the table.
  EXPECT_EQ(kDataSourceIds.size(), distinct.size());
  for (std::string_view name : kDataSourceIds) {
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    })) << name;
  }
}

// The packs named for the module and the views keep their texts and their
// places in the table.
TEST(DataSourceIds, NamedPacksAreTableEntries) {
  struct Case {
    std::string_view name;
    const char* text;
    int number;
  };
  for (const Case& c : {Case{kCommonPackName.View(), "VKN.INDEX.PACK.COMMON", 1},
                        Case{kMagicPackName.View(), "VKN.INDEX.PACK.MAGIC", 2},
                        Case{kFinancePackName.View(), "VKN.INDEX.PACK.FINANCE", 3},
                        Case{kSectorCommonPackName.View(), "VKN.INDEX.PACK.SECTOR.COMMON", 4},
                        Case{kIndexCommonPackName.View(), "VKN.INDEX.PACK.INDEX.COMMON", 5},
                        Case{kIncomeStatementPackName.View(), "VKN.INDEX.PACK.FINANCE.RETURN", 6},
                        Case{kBalanceSheetPackName.View(), "VKN.INDEX.PACK.FINANCE.ASSET", 7},
                        Case{kQuoteStatePackName.View(), "VKN.INDEX.PACK.QUOTESTATE", 8},
                        Case{kCostDistributionPackName.View(), "VKN.INDEX.PACK.COSTDISTRIBUTION.3", 9}}) {
    // Each constant's text must equal the literal, and its number fixes where that text sits in
    // the table.
    EXPECT_EQ(c.text, c.name);
    EXPECT_EQ(c.number, catalogueNumber(c.name)) << c.text;
  }
}

}  // namespace
