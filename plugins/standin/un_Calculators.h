// The calculator component: the alive-spot indicators of one stock at a time
// (Iqx2Calculator) and the sector indicators of whole sector packs
// (Iqx2SectorCalculator), both computed by the quote module's indicator
// factory into the local store, up to the last trade date. The enumerator
// (Iqx2CalculatorEnum) makes a new calculator for each request.
//
// Indicator names and the packs that hold them:
//   "VKN.INDEX.PAUSE"                       VKN.INDEX.PACK.QUOTESTATE
//   "VKN.INDEX.MAR", ".BPR", ".SST"         VKN.INDEX.PACK.COMMON, then VKN.INDEX.PACK.MAGIC
//   "VKN.SECTOR.INDEX.DAR.SIMPLE", ".MF"    VKN.INDEX.PACK.SECTOR.COMMON of every sector with
//                                           stocks and no sub-sectors, and VKN.INDEX.PACK.INDEX.COMMON
//                                           of the composite index
// An unknown name fails AddIndex with E_INVALIDARG.
#pragma once

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How the calculators reach the quote module: the plug-in's service lookup.
using TServiceLookup = std::function<qxcom::ComPtr<IUnknown>(const GUID& IID)>;

// The packs asked for, each once, in the order the engine needs them.
class TPackList {
 public:
  // False for a name that no pack holds.
  bool AddIndexName(std::u16string_view Name, bool Sector);
  const std::vector<std::string>& Packs() const { return Items; }
  void Clear() { Items.clear(); }

 private:
  void Add(const std::string& Pack);
  std::vector<std::string> Items;
};

// One run of the indicator factory: the packs computed day by day over every
// trade date, the others queued up to the last trade date; then the run with
// progress and cancel through the sink, then the values written, in the
// program's turn to calculate.
class TIndexRun {
 public:
  explicit TIndexRun(const TServiceLookup& Lookup);
  void Request(const std::string& Pack, int32_t ID);
  // The factory's failures raise.
  void Run(IProgressEvent* Sink);

 private:
  qxcom::ComPtr<Iqx2IndexFactory2> Factory;
  std::vector<int32_t> TradeDates;
  bool HasDayRequests = false;
};

class TCalculator final : public TDispatchedObject<TCalculator, Iqx2Calculator> {
 public:
  static constexpr qxcom::InterfaceEntry<TCalculator> interfaceTable[] = {
      qxcom::interfaceEntry<TCalculator, Iqx2Calculator>(IID_Iqx2Calculator)};

  explicit TCalculator(TServiceLookup Lookup) : Lookup(std::move(Lookup)) {}

  HRESULT Set_StockID(int32_t StockID) override;
  HRESULT AddIndex(BSTR DataSource) override;
  // The packs of the names added, for the stock, up to the last trade date.
  HRESULT Calculate() override;
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  // Forgets the stock and the names.
  HRESULT Reset() override;
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }

 private:
  const TServiceLookup Lookup;
  int32_t StockID = 0;
  TPackList Packs;
};

class TSectorCalculator final : public TDispatchedObject<TSectorCalculator, Iqx2SectorCalculator> {
 public:
  static constexpr qxcom::InterfaceEntry<TSectorCalculator> interfaceTable[] = {
      qxcom::interfaceEntry<TSectorCalculator, Iqx2SectorCalculator>(IID_Iqx2SectorCalculator)};

  explicit TSectorCalculator(TServiceLookup Lookup) : Lookup(std::move(Lookup)) {}

  HRESULT AddSectorPack(GUID Pack) override;
  HRESULT AddIndex(BSTR DataSource) override;
  HRESULT Reserved5() override { return E_NOTIMPL; }
  // Progress and cancel of the next Calculate; null clears it.
  HRESULT Set_ProgressEvent(IProgressEvent* Sink) override;
  // The sector packs added that the store knows; an unknown one is skipped.
  HRESULT Calculate() override;
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }

 private:
  const TServiceLookup Lookup;
  std::vector<GUID> SectorPacks;
  TPackList Packs;
  qxcom::ComPtr<IProgressEvent> Progress;
};

class TCalculatorEnum final : public TDispatchedObject<TCalculatorEnum, Iqx2CalculatorEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<TCalculatorEnum> interfaceTable[] = {
      qxcom::interfaceEntry<TCalculatorEnum, Iqx2CalculatorEnum>(IID_Iqx2CalculatorEnum)};

  explicit TCalculatorEnum(TServiceLookup Lookup) : Lookup(std::move(Lookup)) {}

  HRESULT CreateCalculator(Iqx2Calculator** Result) override;
  HRESULT CreateSectorCalculator(Iqx2SectorCalculator** Result) override;

 private:
  const TServiceLookup Lookup;
};
