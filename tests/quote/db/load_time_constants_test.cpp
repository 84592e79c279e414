/*
 * Checks that each named text constant has exactly its expected contents, and that two double
 * constants equal, bit for bit, the values computed at run time by the standard library's log.
 */
#include "quote/db/LoadTimeConstants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

using namespace VKN::VKNChunk;

TEST(LoadTimeConstants, TextsAreExact) {
  struct Case {
    const char* value;
    const char* expected;
  };
  // Each case wraps `expected` in a std::string before comparing, so the comparison is of text
  // contents and not of pointers.
  for (const Case& c : {
           Case{kQuoteShareName, "6204b306-5289-47ab-80ec-71b79dbb6e36"},
           Case{kIndexShareName, "d907885d-d8a5-42cc-89a8-563fffdb3e9c"},
           Case{kUserShareName, "d98c718a-bab8-4eb0-bdf5-5bb8be92aa57"},
           Case{kFinanceShareName, "2dc675c3-2334-4ccb-b430-f8f857d91d47"},
           Case{kFastCacheKeyPrefix, "922C1B6F-43ED-4d89-A4D7-F9A52130A306"},
           Case{kFastCacheDateListKey, "4c81716b-169c-4b9f-9051-10eec32cf33a"},
           Case{kShareCapitalKey, "EAB9B394-BDFC-49f6-B9DE-05E7BE591C6A"},
           Case{kExRightsKey, "EC6A0DE8-ECE9-41fa-8C9E-B68E1EDA9B02"},
           Case{kStockListKey, "2c70890c-9cb2-5517-e9df-97a7608e30e7"},
           Case{kTradeDateListKey, "ff8a392f-f57e-5304-b31f-6920c6349f56"},
           Case{kIndexCatalogueKey, "6e672e74-4b0d-4a79-ad7d-4be80ac5232d"},
           Case{kIndexSummaryKey, "e838e3c9-a3b9-422b-bc7a-c26843eadd17"},
           Case{kSectorListKey, "0c40b7bb-a9ef-46f7-b024-aa8e368a4a49"},
           Case{kDataLogPathName, "66e5c010-4d7e-4fa8-87ec-a4a48601627a"},
           Case{kDbCacheSizeName, "7ED6707B-FFFD-4937-BBF4-71F54410B487"},
           Case{kEnvironmentLockName, "3E4F1FC0-B6A9-4ca9-833F-50004FC1335B"},
           Case{kSharedDatabaseLockName, "40b9d24a-6d6a-4e13-a7fc-b8780a2d78e1"},
           Case{kQuoteDatabaseName, "vantix"},
       }) {
    EXPECT_EQ(std::string(c.expected), c.value);
  }
}

// The packs' results depend on these being the very doubles the run-time
// library computes, not merely close to them.
TEST(LoadTimeConstants, NumbersMatchTheirDefinitionBitForBit) {
  // volatile keeps the compiler from folding the logs at build time, so the values compared are
  // the ones the run-time library's std::log produces.
  const volatile double onePointOne = 1.1;
  const volatile double zeroPointFortyTwo = 0.42;
  const volatile double e = 2.718281828459045;
  // Comparing bit patterns fails on even a one-unit difference in the last place. It also tells +0
  // from -0.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(std::log(onePointOne)), std::bit_cast<std::uint64_t>(kLn1p1));
  // The constant must equal this exact expression, including the division by log(e), not just
  // -log(0.42).
  EXPECT_EQ(std::bit_cast<std::uint64_t>(-std::log(zeroPointFortyTwo) / std::log(e)),
            std::bit_cast<std::uint64_t>(kMinusLn0p42));
}

}  // namespace
