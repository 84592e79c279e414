// A small read-only list of stock ids behind Iqx2StockIDArray: what the
// board-file handlers read and write and the board manager exports. The
// object keeps its own copy; order and repeats stay as given.
#pragma once

#include "plugins/sector/qxhost2StocksIO_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/routines/un_qxPublic.h"

class Tqx2StocksImpl final : public TDispatchedObject<Tqx2StocksImpl, Iqx2StockIDArray> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2StocksImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2StocksImpl, Iqx2StockIDArray>(IID_Iqx2StockIDArray)};

  explicit Tqx2StocksImpl(TIntArray IDs = {}) : IDs(std::move(IDs)) {}

  void SetIDs(TIntArray Value) { IDs = std::move(Value); }
  const TIntArray& GetIDs() const { return IDs; }

  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_Item(int32_t Index, int32_t* ID) override;
  HRESULT Get_IDs(VARIANT* Result) override;

 private:
  TIntArray IDs;
};

// All ids of an array in order; an empty list for null.
TIntArray StockIDsOf(Iqx2StockIDArray* Stocks);
