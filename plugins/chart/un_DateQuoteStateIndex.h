#pragma once

// The chart's own calculators of the daily COMMON and MAGIC indicator packs:
// a run of consecutive trade days of one stock in, one value record per day
// out, laid out as the indicator cache keeps the same packs, so that a view
// fills its buffers from either source.

#include "qx2base/objects/un_DispatchedObject.h"

#include <cstddef>
#include <cstdint>

// Never asked for by QueryInterface: it has no identifier of its own.
struct IDateQuoteStateIndex : IUnknown {
  virtual uint8_t GetIndexKind() = 0;
  // Bytes of one day's value record.
  virtual int32_t GetRecordSize() = 0;
  // Quotes: Count daily records (oldest first, one per consecutive trade day);
  // Values: Count buffers of GetRecordSize bytes, written in the same order.
  virtual void Calculate(const QxQuoteRecord* const* Quotes, uint8_t* const* Values, int32_t Count) = 0;
};

// Offsets of the 33-byte COMMON record (byte 0 reserved, then 32-bit floats).
namespace TCommonIndexRecord {
inline constexpr int32_t kSize = 33;
inline constexpr size_t LogReturn = 1;     // ln(close / previous close) / ln 1.1
inline constexpr size_t CapitalStock = 5;  // VKN_CAS: mid price x Turnover60 x float shares
inline constexpr size_t DailyFlow = 9;     // 10^(-suspended days / 10) x (close - previous close) x volume
inline constexpr size_t MoneyFlow = 13;    // VKN_MF: the decayed sum of the daily flows
inline constexpr size_t Turnover0 = 17;    // turnover weights decayed by 1, 7/8, 20/21 and 59/60
inline constexpr size_t Turnover8 = 21;
inline constexpr size_t Turnover21 = 25;
inline constexpr size_t Turnover60 = 29;
}  // namespace TCommonIndexRecord

// Offsets of the 32-byte MAGIC record (byte 0 reserved).
namespace TMagicIndexRecord {
inline constexpr int32_t kSize = 32;
inline constexpr size_t MAC0 = 1;  // moving average costs weighted with Turnover0, 8, 21 and 60
inline constexpr size_t MAC8 = 5;
inline constexpr size_t MAC21 = 9;
inline constexpr size_t MAC60 = 13;
inline constexpr size_t State = 17;     // int8: trend state -1, 0 or 1
inline constexpr size_t SST = 18;       // int16: VKN_SST, days the state has held (negative going down)
inline constexpr size_t RefPrice = 20;  // reference price of the current state
inline constexpr size_t BPR = 24;       // VKN_BPR: adjusted close over RefPrice in limit-move units
inline constexpr size_t MAR = 28;       // VKN_MAR: smoothed daily return
}  // namespace TMagicIndexRecord

// Forwards the interface to virtual methods; the base answers 0, 0 and does nothing.
class TvknDateQuoteStateIndex : public TDispatchedObject<TvknDateQuoteStateIndex, IDateQuoteStateIndex> {
 public:
  static constexpr qxcom::InterfaceEntry<TvknDateQuoteStateIndex> interfaceTable[] = {
      qxcom::interfaceEntry<TvknDateQuoteStateIndex, IDateQuoteStateIndex>(IID_IUnknown)};

  uint8_t GetIndexKind() override { return IndexKind(); }
  int32_t GetRecordSize() override { return RecordSize(); }
  void Calculate(const QxQuoteRecord* const* Quotes, uint8_t* const* Values, int32_t Count) override {
    Compute(Quotes, Values, Count);
  }

 protected:
  virtual uint8_t IndexKind() { return 0; }
  virtual int32_t RecordSize() { return 0; }
  virtual void Compute(const QxQuoteRecord* const* /*Quotes*/, uint8_t* const* /*Values*/, int32_t /*Count*/) {}
};

inline constexpr uint8_t kDateQuoteStateIndexKind = 21;

// The first day's record is all zero; later days chain from the day before.
class TvknCommonIndex : public TvknDateQuoteStateIndex {
 protected:
  uint8_t IndexKind() override { return kDateQuoteStateIndexKind; }
  int32_t RecordSize() override { return TCommonIndexRecord::kSize; }
  void Compute(const QxQuoteRecord* const* Quotes, uint8_t* const* Values, int32_t Count) override;
};

// Computes the COMMON records first in the same buffers (hence 33 bytes) and
// turns each into the day's MAGIC record.
class TvknMagicIndex : public TvknDateQuoteStateIndex {
 protected:
  uint8_t IndexKind() override { return kDateQuoteStateIndexKind; }
  int32_t RecordSize() override { return TCommonIndexRecord::kSize; }
  void Compute(const QxQuoteRecord* const* Quotes, uint8_t* const* Values, int32_t Count) override;
};

// The day's turnover share 1 - 0.42^(volume / float shares), as a 32-bit float;
// 0 without float shares.
float TurnoverShare(float Volume, float FloatShares);
