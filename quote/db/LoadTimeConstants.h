// Fixed names and values that the quote module binds before any of its
// operations can run: the share names of its databases, the keys of fixed
// records inside them, names of process-wide locks and strings, the name of
// the quote database inside its files and two numbers of the indicator packs.
//
// The texts are values, letter case included: stores and other modules find
// records and shared objects by them.
#pragma once

#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::VKNChunk {

// Share names: the name under which the first creator in the process
// publishes a shared database or database map, and under which every later
// creator finds it. The views find the same databases by these names.
// The quote database: default share name of the quote cache; the automation
// layer and the day-quote download clients share their quote databases under
// it.
inline constexpr const char* kQuoteShareName = kQuoteDatabaseShareName;
// The indicator database: default share name of the indicator cache's map
// and of the cache factory's database.
inline constexpr const char* kIndexShareName = kIndexDatabaseShareName;
// The user database, which also holds the user's sector packs.
inline constexpr const char* kUserShareName = kUserDatabaseShareName;
// The finance database, kept through an indicator cache.
inline constexpr const char* kFinanceShareName = kFinanceDatabaseShareName;

// Keys of fixed records.
// Fast cache of the quote store (table "fastcache"): the prefix of a trade
// date's record, followed by the date's slot number, and the key of the list
// of trade dates with their slot numbers.
inline constexpr char kFastCacheKeyPrefix[] = "922C1B6F-43ED-4d89-A4D7-F9A52130A306";
inline constexpr char kFastCacheDateListKey[] = "4c81716b-169c-4b9f-9051-10eec32cf33a";
// Share-capital list and ex-rights list of the quote store.
inline constexpr char kShareCapitalKey[] = "EAB9B394-BDFC-49f6-B9DE-05E7BE591C6A";
inline constexpr char kExRightsKey[] = "EC6A0DE8-ECE9-41fa-8C9E-B68E1EDA9B02";
// Stock list (chunk "stock_2_5_2") and trade-date list (chunk "tradedate_2_5")
// in the database "vantix" of the quote store.
inline constexpr char kStockListKey[] = "2c70890c-9cb2-5517-e9df-97a7608e30e7";
inline constexpr char kTradeDateListKey[] = "ff8a392f-f57e-5304-b31f-6920c6349f56";
// Indicator catalogue (numbers and names) and indicator summary list of the
// indicator store, table "IndexInfo".
inline constexpr char kIndexCatalogueKey[] = "6e672e74-4b0d-4a79-ad7d-4be80ac5232d";
inline constexpr char kIndexSummaryKey[] = "e838e3c9-a3b9-422b-bc7a-c26843eadd17";
// Sector list of the sector store.
inline constexpr char kSectorListKey[] = "0c40b7bb-a9ef-46f7-b024-aa8e368a4a49";

// Process-wide names.
// The shared string holding the path of the data log file.
inline constexpr char kDataLogPathName[] = "66e5c010-4d7e-4fa8-87ec-a4a48601627a";
// The section holding the module's temporary-data folder (downloads).
inline constexpr char kTempDataPathName[] = "A7FBC86E-05F2-5d2e-3BF8-0E9EE5A10F0D";
// The section holding the dbcachesize setting (a signed 32-bit number of bytes).
inline constexpr char kDbCacheSizeName[] = "7ED6707B-FFFD-4937-BBF4-71F54410B487";
// The lock held while the shared database environment is looked up or made.
inline constexpr char kEnvironmentLockName[] = "3E4F1FC0-B6A9-4ca9-833F-50004FC1335B";
// The lock held while a shared database or database map is looked up or made.
inline constexpr char kSharedDatabaseLockName[] = "40b9d24a-6d6a-4e13-a7fc-b8780a2d78e1";

// Name of the quote database inside its files ("data211.qxdb", "data21.qxdb").
inline constexpr char kQuoteDatabaseName[] = "vantix";

// Numbers of the indicator packs: the natural logarithm of 1.1, and minus the
// natural logarithm of 0.42 divided by that of 2.718281828459045. Written as
// the doubles the run-time library computes for them, so that they hold from
// the first instruction on, whatever the order of static initialisation.
inline constexpr double kLn1p1 = 0.09531017980432493;
inline constexpr double kMinusLn0p42 = 0.8675005677047231;

}  // namespace VKN::VKNChunk
