#pragma once

// The chart's own calculators of the daily COMMON and MAGIC indicator packs:
// a run of consecutive trade days of one stock in, one value record per day
// out, laid out as the indicator cache keeps the same packs
// (TCommonIndexRecord, TMagicIndexRecord), so that a view fills its buffers
// from either source.

#include "qx2base/interfaces/IndicatorPackRecords.h"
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
  int32_t RecordSize() override { return int32_t(TCommonIndexRecord::kSize); }
  void Compute(const QxQuoteRecord* const* Quotes, uint8_t* const* Values, int32_t Count) override;
};

// Computes the COMMON records first in the same buffers (hence 33 bytes) and
// turns each into the day's MAGIC record, without Deviation
// (TMagicIndexRecord::kSizeWithoutDeviation bytes).
class TvknMagicIndex : public TvknDateQuoteStateIndex {
 protected:
  uint8_t IndexKind() override { return kDateQuoteStateIndexKind; }
  int32_t RecordSize() override { return int32_t(TCommonIndexRecord::kSize); }
  void Compute(const QxQuoteRecord* const* Quotes, uint8_t* const* Values, int32_t Count) override;
};

// The day's turnover share 1 - 0.42^(volume / float shares), as a 32-bit float;
// 0 without float shares.
float TurnoverShare(float Volume, float FloatShares);
