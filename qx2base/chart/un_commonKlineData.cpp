// The data adapters of the common K-line drawer: records along a date server's
// dates, and a value list over a date server's visible range.

#include "qx2base/chart/un_commonKlineDrawer.h"

using qxcom::check;

namespace {

// Writes value through result and answers S_OK, or E_POINTER when result is null, so the
// fixed-answer getters below never write through a null pointer.
template <class T>
HRESULT answer(T* result, T value) {
  if (!result) return E_POINTER;
  *result = value;
  return S_OK;
}

// A failing Get_Valid throws through check instead of reading as invalid; callers inside safeCall
// turn that into the returned HRESULT.
bool validAt(Iqx2ValueEnum& list, int32_t index) {
  VARIANT_BOOL valid = VARIANT_FALSE;
  check(list.Get_Valid(index, &valid));
  return valid != VARIANT_FALSE;
}

// Each list starts as a fresh Tqx2ValueEnumImpl, so the getters can dereference all five lists
// before any date server is set.
qxcom::ComPtr<Iqx2ValueEnum> emptyList() { return qxcom::ComPtr<Iqx2ValueEnum>(new Tqx2ValueEnumImpl); }

}  // namespace

// ---- records along a date server ----

TqxCommonKlineData::TqxCommonKlineData()
    : HighValues(emptyList()),
      OpenValues(emptyList()),
      LowValues(emptyList()),
      CloseValues(emptyList()),
      AmountValues(emptyList()) {}

// Setting the same server again returns at once and keeps the stored values. A different non-null
// server resizes all five lists to its date count, with every entry invalid and 0. A null server
// only drops the reference and leaves the lists as they are.
void TqxCommonKlineData::Set_DateServer(Iqx2DateServer* Server) {
  if (Server == DateServer.get()) return;
  DateServer = qxcom::ComPtr<Iqx2DateServer>(Server);
  if (!DateServer) return;
  int32_t count = 0;
  check(DateServer->Get_DateCount(&count));
  for (Iqx2ValueEnum* list :
       {HighValues.get(), OpenValues.get(), LowValues.get(), CloseValues.get(), AmountValues.get()})
    check(list->InitValues(count, VARIANT_FALSE, 0));
}

// Writes one record into all five lists at the same index, in this order; if a later write throws,
// the lists already written keep their new values.
void TqxCommonKlineData::SetKlineData(int32_t Index, float High, float Open, float Low, float Close, float Amount) {
  check(HighValues->Setqx2Value(Index, High));
  check(OpenValues->Setqx2Value(Index, Open));
  check(LowValues->Setqx2Value(Index, Low));
  check(CloseValues->Setqx2Value(Index, Close));
  check(AmountValues->Setqx2Value(Index, Amount));
}

HRESULT TqxCommonKlineData::valueAt(Iqx2ValueEnum& List, int32_t Index, float* Result) {
  return List.Get_Item(Index, Result);
}

HRESULT TqxCommonKlineData::PrepareByDate(int32_t /*Date*/) { return S_OK; }
// The count comes from the close list, which Set_DateServer sizes to the server's date count just
// like the other four.
HRESULT TqxCommonKlineData::Get_Count(int32_t* Result) { return CloseValues->Get_Count(Result); }
HRESULT TqxCommonKlineData::Get_StockIDAt(int32_t /*Index*/, int32_t* Result) { return answer(Result, 0); }

// The date comes straight from the server by index, not from the lists; without a server the call
// answers E_UNEXPECTED through safeCall.
HRESULT TqxCommonKlineData::Get_DateAt(int32_t Index, int32_t* Result) {
  return safeCall([&] {
    if (!DateServer) throw qxcom::OleError(E_UNEXPECTED, u"没有日期服务");
    check(DateServer->Get_Dates(Index, Result));
  });
}

HRESULT TqxCommonKlineData::Get_OpenAt(int32_t Index, float* Result) { return valueAt(*OpenValues, Index, Result); }
HRESULT TqxCommonKlineData::Get_CloseAt(int32_t Index, float* Result) { return valueAt(*CloseValues, Index, Result); }
HRESULT TqxCommonKlineData::Get_HighAt(int32_t Index, float* Result) { return valueAt(*HighValues, Index, Result); }
HRESULT TqxCommonKlineData::Get_VolumeAt(int32_t /*Index*/, float* Result) { return answer(Result, 0.0f); }
HRESULT TqxCommonKlineData::Get_AmountAt(int32_t Index, float* Result) { return valueAt(*AmountValues, Index, Result); }
HRESULT TqxCommonKlineData::Get_LowAt(int32_t Index, float* Result) { return valueAt(*LowValues, Index, Result); }

// Only the close value decides the state: a valid close gives 0, any other gives 3.
HRESULT TqxCommonKlineData::Get_StateAt(int32_t Index, int32_t* Result) {
  return safeCall([&] { *Result = validAt(*CloseValues, Index) ? 0 : 3; });
}

// Walks back from Index - 1 to the nearest valid close. For example, with closes valid at 2 and 5,
// index 5 answers the close at 2. If none is found, it answers the close at Index itself, whether
// valid or not.
HRESULT TqxCommonKlineData::Get_LastCloseAt(int32_t Index, float* Result) {
  return safeCall([&] {
    for (int32_t j = Index - 1; j >= 0; --j)
      if (validAt(*CloseValues, j)) return check(CloseValues->Get_Item(j, Result));
    check(CloseValues->Get_Item(Index, Result));
  });
}

HRESULT TqxCommonKlineData::PrepareByID(int32_t /*StockID*/) { return S_OK; }

// VariantClear leaves the variant empty, while the other two list getters also mark it VT_NULL.
HRESULT TqxCommonKlineData::Get_TradeDateList(VARIANT* Result) {
  if (!Result) return E_POINTER;
  VariantClear(Result);
  return S_OK;
}

HRESULT TqxCommonKlineData::Get_StockIDList(VARIANT* Result) {
  if (!Result) return E_POINTER;
  VariantClear(Result);
  Result->vt = VT_NULL;
  return S_OK;
}

HRESULT TqxCommonKlineData::Get_iProgressHandler(IProgressEvent** Result) {
  return answer<IProgressEvent*>(Result, nullptr);
}
HRESULT TqxCommonKlineData::Set_iProgressHandler(IProgressEvent* /*Handler*/) { return S_OK; }
HRESULT TqxCommonKlineData::CreateStockEnum(IStockEnum** Result) { return answer<IStockEnum*>(Result, nullptr); }

// Answers -1 unless the server knows the date and all five lists are valid at its index. For
// example, a date at index 7 whose amount was never set gives -1.
HRESULT TqxCommonKlineData::GetDateIndex(int32_t Date, int32_t* Result) {
  return safeCall([&] {
    *Result = -1;
    if (!DateServer) return;
    int32_t i = -1;
    check(DateServer->IndexOfDate(Date, &i));
    if (i < 0) return;
    for (Iqx2ValueEnum* list :
         {HighValues.get(), OpenValues.get(), LowValues.get(), CloseValues.get(), AmountValues.get()})
      if (!validAt(*list, i)) return;
    *Result = i;
  });
}

HRESULT TqxCommonKlineData::Get_DRAt(int32_t /*Index*/, float* Result) { return answer(Result, 1.0f); }
HRESULT TqxCommonKlineData::Get_TQAt(int32_t /*Index*/, float* Result) { return answer(Result, 0.0f); }
HRESULT TqxCommonKlineData::Get_TotalDRAt(int32_t /*Index*/, float* Result) { return answer(Result, 1.0f); }
HRESULT TqxCommonKlineData::GetDateGlobalIndex(int32_t /*Date*/, int32_t* Result) { return answer(Result, 0); }
HRESULT TqxCommonKlineData::Get_CountSkipPause(int32_t* Result) { return answer(Result, 0); }
HRESULT TqxCommonKlineData::GetDateIndexSkipPause(int32_t /*Date*/, int32_t* Result) { return answer(Result, 0); }
HRESULT TqxCommonKlineData::Get_DateSkipPauseAt(int32_t /*Index*/, int32_t* Result) { return answer(Result, 0); }

HRESULT TqxCommonKlineData::Get_GlobalTradeDateList(VARIANT* Result) {
  if (!Result) return E_POINTER;
  VariantClear(Result);
  Result->vt = VT_NULL;
  return S_OK;
}

HRESULT TqxCommonKlineData::Get_LastTradeDateAt(int32_t /*Index*/, int32_t* Result) { return answer(Result, -1); }

// ---- value list over a date server's range ----

Tqx2ValueEnumByDateServer::Tqx2ValueEnumByDateServer(Iqx2DateServer* Server, Iqx2ValueEnum* Values)
    : Source(Values), DateServer(Server) {
  // Min and Max are cached here, over the server's current range; only Get_Empty recomputes them
  // later.
  refreshRange();
}

// Indices of this list are offsets from the server's range start, read fresh on every call, so the
// list follows a moved range without being rebuilt.
int32_t Tqx2ValueEnumByDateServer::rangeStart() const {
  int32_t start = 0;
  check(DateServer->Get_RangeStart(&start));
  return start;
}

// Stores the source's extremes between range start and range end in Min and Max, and returns
// whether the source found any value there.
bool Tqx2ValueEnumByDateServer::refreshRange() {
  int32_t end = 0;
  check(DateServer->Get_RangeEnd(&end));
  VARIANT_BOOL found = VARIANT_FALSE;
  check(Source->GetMinMax(rangeStart(), end, &Min, &Max, &found));
  return found != VARIANT_FALSE;
}

// The count is the server's page size, not the range length; Get_Item and Get_Valid shift any
// index by the range start.
HRESULT Tqx2ValueEnumByDateServer::Get_Count(int32_t* Result) { return DateServer->Get_PageSize(Result); }
HRESULT Tqx2ValueEnumByDateServer::Get_Min(float* Result) { return answer(Result, Min); }
HRESULT Tqx2ValueEnumByDateServer::Get_Max(float* Result) { return answer(Result, Max); }

HRESULT Tqx2ValueEnumByDateServer::Get_Item(int32_t Index, float* Result) {
  return safeCall([&] { check(Source->Get_Item(rangeStart() + Index, Result)); });
}

HRESULT Tqx2ValueEnumByDateServer::Get_Valid(int32_t Index, VARIANT_BOOL* Result) {
  return safeCall([&] { check(Source->Get_Valid(rangeStart() + Index, Result)); });
}

// Also recomputes the cached Min and Max, which Get_Min and Get_Max then answer.
HRESULT Tqx2ValueEnumByDateServer::Get_Empty(VARIANT_BOOL* Result) {
  return safeCall([&] { *Result = refreshRange() ? VARIANT_TRUE : VARIANT_FALSE; });
}

// This list is read-only: InitValues and Setqx2Value accept any arguments, change nothing and
// answer S_OK.
HRESULT Tqx2ValueEnumByDateServer::InitValues(int32_t /*Count*/, VARIANT_BOOL /*AllValid*/, float /*Value*/) {
  return S_OK;
}

HRESULT Tqx2ValueEnumByDateServer::Setqx2Value(int32_t /*Index*/, float /*Value*/) { return S_OK; }

// Both bounds are shifted by the range start, so 0 .. 4 on a range starting at 100 asks the source
// for 100 .. 104.
HRESULT Tqx2ValueEnumByDateServer::GetMinMax(int32_t FromIndex, int32_t ToIndex, float* MinOut, float* MaxOut,
                                             VARIANT_BOOL* Found) {
  return safeCall([&] {
    const int32_t start = rangeStart();
    check(Source->GetMinMax(start + FromIndex, start + ToIndex, MinOut, MaxOut, Found));
  });
}
