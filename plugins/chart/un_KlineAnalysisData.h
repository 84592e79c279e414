// The data of the market-index analysis: the system's composite index
// (1Q0001) as a quote enumeration over the records of its indicator pack,
// and the value axes of the money-stock and money-flow panes.
#pragma once

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ka {

inline constexpr int32_t kShanghaiComposite = 0x1054001;
inline constexpr int32_t kSystemComposite = 0x1100001;

// A record of the composite's pack (TCompositeIndexRecord); the fields read here.
struct TCompositeRecord {
  static constexpr std::size_t kSize = TCompositeIndexRecord::kSize;
  std::array<uint8_t, kSize> Bytes{};
  float Open() const { return at(TCompositeIndexRecord::Open); }
  float Close() const { return at(TCompositeIndexRecord::Close); }
  float High() const { return at(TCompositeIndexRecord::High); }
  float Low() const { return at(TCompositeIndexRecord::Low); }
  float PrevClose() const { return at(TCompositeIndexRecord::PrevClose); }
  float Volume() const { return at(TCompositeIndexRecord::Volume); }
  float Amount() const { return at(TCompositeIndexRecord::Amount); }
  float CAS() const { return at(TCompositeIndexRecord::CapitalStockSum); }
  float MF() const { return at(TCompositeIndexRecord::MoneyFlowSum); }

 private:
  float at(std::size_t offset) const;
};

// The value axis of the money-stock pane: the lowest and highest valid value
// of the visible range, each not above 0 replaced by 0.000001; empty when no
// value is valid.
std::optional<std::pair<float, float>> CasAxisRange(Iqx2ValueEnum& values, int32_t from, int32_t to);
// The half height A of the money-flow pane's axis -A .. A: the larger of the
// highest value and minus the lowest; empty when no value is valid.
std::optional<float> MfAxisHalf(Iqx2ValueEnum& values, int32_t from, int32_t to);

}  // namespace ka

// The composite index as the K-line drawer reads a stock: index i is a global
// date index of the date server; a date without a record reads as a day
// without trading (state 3) with every field 0.
class TqxSZZSEnum final : public TDispatchedObject<TqxSZZSEnum, IQuoteEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxSZZSEnum> interfaceTable[] = {
      qxcom::interfaceEntry<TqxSZZSEnum, IQuoteEnum>(IID_IQuoteEnum)};

  // A new server sizes the records to its date count, none loaded.
  void SetDateServer(Iqx2DateServer* Server);
  void SetRecord(int32_t Index, const ka::TCompositeRecord& Record);
  bool Loaded(int32_t Index) const;
  const ka::TCompositeRecord* Record(int32_t Index) const;

  HRESULT PrepareByDate(int32_t Date) override;
  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_StockIDAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_DateAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_OpenAt(int32_t Index, float* Result) override;
  HRESULT Get_CloseAt(int32_t Index, float* Result) override;
  HRESULT Get_HighAt(int32_t Index, float* Result) override;
  HRESULT Get_VolumeAt(int32_t Index, float* Result) override;
  HRESULT Get_AmountAt(int32_t Index, float* Result) override;
  HRESULT Get_StateAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_LastCloseAt(int32_t Index, float* Result) override;
  HRESULT PrepareByID(int32_t StockID) override;
  HRESULT Get_TradeDateList(VARIANT* Result) override;
  HRESULT Get_StockIDList(VARIANT* Result) override;
  HRESULT Get_LowAt(int32_t Index, float* Result) override;
  HRESULT Get_iProgressHandler(IProgressEvent** Result) override;
  HRESULT Set_iProgressHandler(IProgressEvent* Handler) override;
  HRESULT CreateStockEnum(IStockEnum** Result) override;
  HRESULT GetDateIndex(int32_t Date, int32_t* Result) override;
  HRESULT Get_DRAt(int32_t Index, float* Result) override;
  HRESULT Get_TQAt(int32_t Index, float* Result) override;
  HRESULT Get_TotalDRAt(int32_t Index, float* Result) override;
  HRESULT GetDateGlobalIndex(int32_t Date, int32_t* Result) override;
  HRESULT Get_CountSkipPause(int32_t* Result) override;
  HRESULT GetDateIndexSkipPause(int32_t Date, int32_t* Result) override;
  HRESULT Get_DateSkipPauseAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_GlobalTradeDateList(VARIANT* Result) override;
  HRESULT Get_LastTradeDateAt(int32_t Index, int32_t* Result) override;

 private:
  HRESULT Field(int32_t Index, float (ka::TCompositeRecord::*Read)() const, float* Result) const;

  qxcom::ComPtr<Iqx2DateServer> DateServer;
  std::vector<ka::TCompositeRecord> Records;
  std::vector<uint8_t> LoadedFlags;
};
