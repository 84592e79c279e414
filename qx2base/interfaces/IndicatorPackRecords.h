// IndicatorPackRecords: the indicator packs as every deliverable sees them.
// The names of the packs the quote module computes and keeps, the byte
// layout of each pack's stored record, the layout of the indicator cache's
// per-stock progress entry, and the names under which the module shares its
// databases (and so the caches over them). The quote module writes these
// records and the views read them; both take the names from here.
//
// Records are packed and little-endian; offsets count bytes from the start of
// the record. Byte 0 of a pack value is the value's tag. Qt-free and
// self-contained: the quote module includes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// ---------------------------------------------------------------------------------
// Pack names, in the two forms the interfaces take them: 8-bit (UTF-8) and
// wide (UTF-16). Both are made from one text.
// ---------------------------------------------------------------------------------

template <std::size_t N>
struct TPackName {
  char Utf8[N] = {};
  char16_t Utf16[N] = {};

  consteval TPackName(const char (&Text)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      if (static_cast<unsigned char>(Text[i]) > 0x7F) throw "a pack name is ASCII";
      Utf8[i] = Text[i];
      Utf16[i] = static_cast<char16_t>(Text[i]);
    }
  }
  constexpr std::string_view View() const { return {Utf8, N - 1}; }
};

inline constexpr TPackName kQuoteStatePackName{"VKN.INDEX.PACK.QUOTESTATE"};
inline constexpr TPackName kCommonPackName{"VKN.INDEX.PACK.COMMON"};
inline constexpr TPackName kMagicPackName{"VKN.INDEX.PACK.MAGIC"};
inline constexpr TPackName kCostDistributionPackName{"VKN.INDEX.PACK.COSTDISTRIBUTION.3"};
inline constexpr TPackName kSectorCommonPackName{"VKN.INDEX.PACK.SECTOR.COMMON"};
inline constexpr TPackName kIndexCommonPackName{"VKN.INDEX.PACK.INDEX.COMMON"};
inline constexpr TPackName kFinancePackName{"VKN.INDEX.PACK.FINANCE"};
// The finance cache's two statement tables: income statements and balance sheets.
inline constexpr TPackName kIncomeStatementPackName{"VKN.INDEX.PACK.FINANCE.RETURN"};
inline constexpr TPackName kBalanceSheetPackName{"VKN.INDEX.PACK.FINANCE.ASSET"};

// ---------------------------------------------------------------------------------
// Stock ids built into the quote cache: the Shanghai composite index ("1A0001"),
// whose trade dates are the store's calendar, and the system's own composite
// index ("1Q0001"), under which "VKN.INDEX.PACK.INDEX.COMMON" is kept.
// ---------------------------------------------------------------------------------

inline constexpr std::int32_t kShanghaiCompositeStockID = 0x01054001;
inline constexpr std::int32_t kSystemCompositeStockID = 0x01100001;

// ---------------------------------------------------------------------------------
// Indicators the calculator component (Iqx2Calculator) computes over the packs,
// by the names its AddIndex takes.
// ---------------------------------------------------------------------------------

inline constexpr char16_t kPauseIndicatorName[] = u"VKN.INDEX.PAUSE";
inline constexpr char16_t kMARIndicatorName[] = u"VKN.INDEX.MAR";
inline constexpr char16_t kBPRIndicatorName[] = u"VKN.INDEX.BPR";
inline constexpr char16_t kSSTIndicatorName[] = u"VKN.INDEX.SST";
inline constexpr char16_t kSectorDARIndicatorName[] = u"VKN.SECTOR.INDEX.DAR.SIMPLE";
inline constexpr char16_t kSectorMFIndicatorName[] = u"VKN.SECTOR.INDEX.MF";

// ---------------------------------------------------------------------------------
// Share names of the quote module's databases: a cache or store made over one
// of them, in the module or in a view, finds the database again by its name.
// ---------------------------------------------------------------------------------

// The quote database: the day quotes (and a store of sector packs).
inline constexpr char kQuoteDatabaseShareName[] = "6204b306-5289-47ab-80ec-71b79dbb6e36";
// The indicator database: the packs' values.
inline constexpr char kIndexDatabaseShareName[] = "d907885d-d8a5-42cc-89a8-563fffdb3e9c";
// The user database (and a store of sector packs).
inline constexpr char kUserDatabaseShareName[] = "d98c718a-bab8-4eb0-bdf5-5bb8be92aa57";
// The finance database: the finance cache, with the two statement tables.
inline constexpr char kFinanceDatabaseShareName[] = "2dc675c3-2334-4ccb-b430-f8f857d91d47";

// ---------------------------------------------------------------------------------
// Record layouts
// ---------------------------------------------------------------------------------

// The indicator cache's progress entry of one pack and stock (the module's
// IndexDescriptor), as the descriptor list stores it and as
// Iqx2IndexCache.FindPackEntry hands out its address.
namespace TIndexDescriptorRecord {
inline constexpr std::size_t IndexId = 0;     // uint32: the pack's catalogue number
inline constexpr std::size_t StockId = 4;     // uint32
inline constexpr std::size_t LatestDate = 8;  // uint32: the last date (or quarter) whose values are stored
inline constexpr std::size_t Version = 12;    // uint32: kept with the date; SECTOR.COMMON: the board's change count
inline constexpr std::size_t kSize = 16;
}  // namespace TIndexDescriptorRecord

// "VKN.INDEX.PACK.QUOTESTATE": the day quote's state fields (QuoteStateValue).
namespace TQuoteStateRecord {
inline constexpr std::size_t Tag = 0;            // uint8: 2
inline constexpr std::size_t State = 1;          // uint8: the day state of the day quote
inline constexpr std::size_t PrevDate = 2;       // int32: previous trade date
inline constexpr std::size_t SuspendedDays = 6;  // uint16: consecutive suspended days
inline constexpr std::size_t TradingDays = 8;    // uint16: trading-day count
inline constexpr std::size_t kSize = 10;
}  // namespace TQuoteStateRecord

// "VKN.INDEX.PACK.COMMON" (CommonValue): float32 fields after byte 0.
namespace TCommonIndexRecord {
inline constexpr std::size_t LogReturn = 1;     // ln(close / previous close) / ln 1.1
inline constexpr std::size_t CapitalStock = 5;  // VKN_CAS: mid price x Turnover60 x float shares
// The day's money flow: 10^(-suspended days / 10) x (close - previous close) x volume.
inline constexpr std::size_t DailyFlow = 9;
// VKN_MF: the decayed money-flow sum, an accumulation of the daily flows.
inline constexpr std::size_t MoneyFlow = 13;
inline constexpr std::size_t Turnover0 = 17;  // turnover accumulators decayed by 1, 7/8, 20/21 and 59/60
inline constexpr std::size_t Turnover8 = 21;
inline constexpr std::size_t Turnover21 = 25;
inline constexpr std::size_t Turnover60 = 29;
inline constexpr std::size_t kSize = 33;
}  // namespace TCommonIndexRecord

// "VKN.INDEX.PACK.MAGIC" (MagicValue): byte 0, then these fields.
namespace TMagicIndexRecord {
inline constexpr std::size_t MAC0 = 1;  // float32: average costs A1..A4, weighted with Turnover0, 8, 21 and 60
inline constexpr std::size_t MAC8 = 5;
inline constexpr std::size_t MAC21 = 9;
inline constexpr std::size_t MAC60 = 13;
inline constexpr std::size_t State = 17;      // int8: trend state 1 up, -1 down, 0 none
inline constexpr std::size_t SST = 18;        // int16: VKN_SST, days the state has held (negative going down)
inline constexpr std::size_t RefPrice = 20;   // float32: reference price R of the current state
inline constexpr std::size_t BPR = 24;        // float32: VKN_BPR, adjusted close from R in limit-move units
inline constexpr std::size_t MAR = 28;        // float32: VKN_MAR, smoothed daily return
inline constexpr std::size_t Deviation = 32;  // float32: adjusted close from MAC0 in percent
inline constexpr std::size_t kSize = 36;
// The fields before Deviation: what every reader uses, and all that the
// chart's own calculator fills.
inline constexpr std::size_t kSizeWithoutDeviation = 32;
}  // namespace TMagicIndexRecord

// "VKN.INDEX.PACK.SECTOR.COMMON" of a board and "VKN.INDEX.PACK.INDEX.COMMON"
// of the composite index (CompositeValue): byte 0, then float32 fields.
namespace TCompositeIndexRecord {
inline constexpr std::size_t Open = 1;  // index levels, 1000 on the first trade date
inline constexpr std::size_t Close = 5;
inline constexpr std::size_t High = 9;
inline constexpr std::size_t Low = 13;
inline constexpr std::size_t PrevClose = 17;
inline constexpr std::size_t Volume = 21;             // of the members trading normally
inline constexpr std::size_t Amount = 25;             // of the members trading normally
inline constexpr std::size_t ContinuingCapital = 29;  // float shares x close of the continuing members
inline constexpr std::size_t EnteringCapital = 33;
inline constexpr std::size_t LeavingCapital = 37;
inline constexpr std::size_t CapitalStockSum = 41;   // of the members' COMMON CapitalStock (VKN_CAS)
inline constexpr std::size_t MoneyFlowSum = 45;      // of the members' COMMON MoneyFlow (VKN_MF)
inline constexpr std::size_t EqualWeightLevel = 49;  // in ln 1.1 steps: the boards' cumulative return
inline constexpr std::size_t kSize = 53;
}  // namespace TCompositeIndexRecord

// "VKN.INDEX.PACK.COSTDISTRIBUTION.3" (CostDistributionValue): float32 fields
// after byte 0. Profit ratios are percentages of the chips bought below a
// price, on the day's distribution or on the previous trade day's; prices
// are adjusted by the day's TotalDR.
namespace TCostDistributionRecord {
// At the close on the day's distribution: the profit ratio (获利盘).
inline constexpr std::size_t CloseRatio = 1;
// At the high, open, low and close on the previous day's distribution: the
// game candle (博弈K线).
inline constexpr std::size_t HighRatioBefore = 5;
inline constexpr std::size_t OpenRatioBefore = 9;
inline constexpr std::size_t LowRatioBefore = 13;
inline constexpr std::size_t CloseRatioBefore = 17;
inline constexpr std::size_t Turnover = 21;  // volume / float shares, in percent
// The ratio at 1.1^0.75 x close less that at 1.1^-0.75 x close: the near-chip
// ratio (近邻筹码, ASR).
inline constexpr std::size_t Concentration = 25;
inline constexpr std::size_t kSize = 29;
}  // namespace TCostDistributionRecord

// "VKN.INDEX.PACK.FINANCE" (FinanceValue; the views compute the same figures
// into TFinanceFigures).
namespace TFinanceRecord {
inline constexpr std::size_t Tag = 0;  // uint8: 2 from the day form, 0 from the range form
// uint8: 0 current statements, 1 older ones, 2 figures not computable, 3 no
// statements, 4 no statement tables.
inline constexpr std::size_t Status = 1;
inline constexpr std::size_t Quarter = 2;  // uint16: quarter code of the income statement used
inline constexpr std::size_t PB = 4;       // float32 each
inline constexpr std::size_t PE = 8;
inline constexpr std::size_t ROE = 12;  // percent
inline constexpr std::size_t WIR = 16;  // percent of equity, never below -100
inline constexpr std::size_t kSize = 20;
}  // namespace TFinanceRecord

// The statements of the finance cache ("VKN.INDEX.PACK.FINANCE.RETURN" and
// ".ASSET"), keyed by stock and quarter code: a header, then the statement's
// items as float64 in the order the quote service delivers them.
namespace TFinanceStatementRecord {
inline constexpr std::size_t Tag = 0;      // uint8: 2
inline constexpr std::size_t StockId = 1;  // int32
inline constexpr std::size_t Quarter = 5;  // int32: year x 10 + quarter
inline constexpr std::size_t Items = 9;
inline constexpr std::size_t kItemSize = 8;
constexpr std::size_t Item(std::size_t Index) { return Items + kItemSize * Index; }
// Income statement: the profit of the year to date.
inline constexpr std::size_t Profit = Item(14);
// Balance sheet: the four items whose sum is the capital base of WIR, the
// net assets (净资产, the shareholders' equity) and the share count.
inline constexpr std::size_t CapitalItems[4] = {Item(2), Item(3), Item(5), Item(6)};
inline constexpr std::size_t NetAssets = Item(16);
inline constexpr std::size_t Shares = Item(17);
}  // namespace TFinanceStatementRecord

// Each record ends with its last field.
static_assert(TIndexDescriptorRecord::Version + sizeof(std::uint32_t) == TIndexDescriptorRecord::kSize);
static_assert(TQuoteStateRecord::TradingDays + sizeof(std::uint16_t) == TQuoteStateRecord::kSize);
static_assert(TCommonIndexRecord::Turnover60 + sizeof(float) == TCommonIndexRecord::kSize);
static_assert(TMagicIndexRecord::MAR + sizeof(float) == TMagicIndexRecord::kSizeWithoutDeviation);
static_assert(TMagicIndexRecord::Deviation + sizeof(float) == TMagicIndexRecord::kSize);
static_assert(TCompositeIndexRecord::EqualWeightLevel + sizeof(float) == TCompositeIndexRecord::kSize);
static_assert(TCostDistributionRecord::Concentration + sizeof(float) == TCostDistributionRecord::kSize);
static_assert(TFinanceRecord::WIR + sizeof(float) == TFinanceRecord::kSize);
