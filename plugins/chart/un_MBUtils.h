// The rows of the market browser: one item per stock holding raw copies of
// the records read for it, each with its own presence flag, and the lists
// that hold the items while they wait for a load and after it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "qx2base/interfaces/QuoteRecords.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace mb {

// Little-endian fields of a packed record (any alignment).
using qxrecord::fieldAt;

// The daily record of the quote cache as stored (58 bytes).
struct TMBDayQuote {
  static constexpr std::size_t kSize = 58;
  int32_t StockID = 0, Date = 0;
  float Open = 0, Close = 0, High = 0, Low = 0, Volume = 0, Amount = 0;
  uint8_t State = 0;
  float FloatShares = 0, DR = 1, TotalDR = 1, PrevClose = 0;
  int32_t PrevDate = 0;
  uint16_t TradingDays = 0;

  static TMBDayQuote load(const uint8_t* bytes);
  void store(uint8_t* bytes) const;
};

// VKN.INDEX.PACK.COMMON day record (TCommonIndexRecord), the fields read here.
struct TMBCommon {
  float CapitalStock = 0, MoneyFlow = 0;
  static TMBCommon load(const uint8_t* bytes);
};

// VKN.INDEX.PACK.MAGIC day record (TMagicIndexRecord), the fields read here.
struct TMBMagic {
  float MAC0 = 0, MAC8 = 0, MAC21 = 0, MAC60 = 0;
  int16_t SST = 0;
  float BPR = 0, MAR = 0;
  static TMBMagic load(const uint8_t* bytes);
};

// The finance figures for a date (20 bytes).
struct TMBFinance {
  uint8_t Kind = 0, State = 0;
  uint16_t Quarter = 0;
  float PB = 0, PE = 0, ROE = 0, WIR = 0;
  static TMBFinance load(const uint8_t* bytes);
  void store(uint8_t* bytes) const;
};

// VKN.INDEX.PACK.COSTDISTRIBUTION.3 day record (TCostDistributionRecord), the
// fields read here.
struct TMBCostDist {
  static constexpr std::size_t kSize = TCostDistributionRecord::kSize;
  float Profit = 0, High = 0, Open = 0, Low = 0, Close = 0, ASR = 0;
  static TMBCostDist load(const uint8_t* bytes);
};

// The records of an item, in the order of their presence flags.
enum class TMBRecord { DayQuote, Common, PrevCommon, Magic, Finance, PrevYearFinance, Rises, CostDist, PrevCostDist };
inline constexpr std::size_t kMBRecordCount = 9;

class TMBDataItem {
 public:
  TMBDataItem(int32_t stockID, int32_t recordIndex) : StockID(stockID), RecordIndex(recordIndex) {}

  int32_t StockID;
  int32_t RecordIndex;

  // Copies the bytes and sets the record's flag; an empty span clears it.
  // Bytes beyond the record's size are ignored, missing ones read as 0.
  void Set(TMBRecord record, std::span<const uint8_t> bytes);
  bool Has(TMBRecord record) const { return Present[index(record)]; }
  void ClearAll() { Present.fill(false); }

  std::optional<TMBDayQuote> DayQuote() const;
  std::optional<TMBCommon> Common() const { return decoded<TMBCommon>(TMBRecord::Common); }
  std::optional<TMBCommon> PrevCommon() const { return decoded<TMBCommon>(TMBRecord::PrevCommon); }
  std::optional<TMBMagic> Magic() const { return decoded<TMBMagic>(TMBRecord::Magic); }
  std::optional<TMBFinance> Finance() const { return decoded<TMBFinance>(TMBRecord::Finance); }
  std::optional<TMBFinance> PrevYearFinance() const { return decoded<TMBFinance>(TMBRecord::PrevYearFinance); }
  std::optional<TMBCostDist> CostDist() const { return decoded<TMBCostDist>(TMBRecord::CostDist); }
  std::optional<TMBCostDist> PrevCostDist() const { return decoded<TMBCostDist>(TMBRecord::PrevCostDist); }

  void SetDayQuote(const TMBDayQuote& quote);
  void SetFinance(TMBRecord which, const TMBFinance& figures);
  // The rises over 3, 5 and 20 trading days; an absent rise stays empty.
  void SetRises(const std::array<std::optional<double>, 3>& rises);
  std::optional<double> Rise(int which) const;

 private:
  static constexpr std::size_t kBytes = 58;
  static std::size_t index(TMBRecord record) { return static_cast<std::size_t>(record); }
  template <class T>
  std::optional<T> decoded(TMBRecord record) const {
    if (!Has(record)) return std::nullopt;
    return T::load(Bytes[index(record)].data());
  }

  std::array<bool, kMBRecordCount> Present{};
  std::array<std::array<uint8_t, kBytes>, kMBRecordCount> Bytes{};
  std::array<std::optional<double>, 3> Rises{};
};

// A list of items that owns them.
class TMBDataCollection {
 public:
  TMBDataItem* Add(int32_t stockID, int32_t recordIndex);
  TMBDataItem* Items(std::size_t i) const { return List[i].get(); }
  std::size_t Count() const { return List.size(); }
  void ClearAll();
  void Clear() { List.clear(); }
  // Moves every item of the other list to the end of this one, last first.
  void TakeAllReversed(TMBDataCollection& other);

 private:
  std::vector<std::unique_ptr<TMBDataItem>> List;
};

}  // namespace mb
