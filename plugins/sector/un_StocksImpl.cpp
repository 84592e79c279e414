/*
 * Implements the read side of Tqx2StocksImpl over its own id vector, and StockIDsOf, which copies
 * any Iqx2StockIDArray into a TIntArray through its Count and Item calls.
 */
#include "plugins/sector/un_StocksImpl.h"

#include <algorithm>

HRESULT Tqx2StocksImpl::Get_Count(int32_t* Result) {
  return safeCall([&] { *Result = static_cast<int32_t>(IDs.size()); });
}

HRESULT Tqx2StocksImpl::Get_Item(int32_t Index, int32_t* ID) {
  // An index outside 0..size-1 returns E_INVALIDARG before anything is written to ID.
  if (Index < 0 || static_cast<size_t>(Index) >= IDs.size()) return E_INVALIDARG;
  return safeCall([&] { *ID = IDs[static_cast<size_t>(Index)]; });
}

HRESULT Tqx2StocksImpl::Get_IDs(VARIANT* Result) {
  return safeCall([&] {
    VariantClear(Result);
    Result->parray = qxcom::makeIntArray(IDs);
    Result->vt = VT_ARRAY | VT_I4;
  });
}

TIntArray StockIDsOf(Iqx2StockIDArray* Stocks) {
  TIntArray ids;
  if (!Stocks) return ids;
  int32_t count = 0;
  qxcom::check(Stocks->Get_Count(&count));
  // A negative count reserves nothing and the loop then runs zero times.
  ids.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    qxcom::check(Stocks->Get_Item(i, &id));
    ids.push_back(id);
  }
  return ids;
}
