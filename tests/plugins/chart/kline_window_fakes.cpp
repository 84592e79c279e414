/*
 * Serves a fixed list of stocks through the IStkIDs getters, and holds submitted UI tasks so a
 * test can drive them by hand. Each indexed getter checks its index against the vector and returns
 * E_INVALIDARG when it is out of range, without writing the output; code and name come back as
 * BSTRs built from the Qt strings.
 */
#include "tests/plugins/chart/kline_window_fakes.h"

namespace chart_test {

namespace {
HRESULT text(const QString& Value, BSTR* Result) {
  *Result = qxcom::WideString(Value.toStdU16String()).detach();
  return S_OK;
}
}  // namespace

HRESULT FakeStockTable::Get_Count(int32_t* Result) {
  *Result = int32_t(Stocks.size());
  return S_OK;
}

HRESULT FakeStockTable::Get_StockID(int32_t Index, int32_t* Result) {
  if (Index < 0 || size_t(Index) >= Stocks.size()) return E_INVALIDARG;
  *Result = Stocks[size_t(Index)].ID;
  return S_OK;
}

HRESULT FakeStockTable::Get_StockCode(int32_t Index, BSTR* Result) {
  if (Index < 0 || size_t(Index) >= Stocks.size()) return E_INVALIDARG;
  return text(Stocks[size_t(Index)].Code, Result);
}

HRESULT FakeStockTable::Get_StockName(int32_t Index, BSTR* Result) {
  if (Index < 0 || size_t(Index) >= Stocks.size()) return E_INVALIDARG;
  return text(Stocks[size_t(Index)].Name, Result);
}

HRESULT FakeStockTable::Get_Market(int32_t Index, int32_t* Result) {
  if (Index < 0 || size_t(Index) >= Stocks.size()) return E_INVALIDARG;
  *Result = ((Stocks[size_t(Index)].ID >> 24) & 0xFF) - 1;
  return S_OK;
}

HRESULT FakeStockTable::IndexOfID(int32_t ID, int32_t* Index, VARIANT_BOOL* Found) {
  *Index = -1;
  // The loop never stops early, so with duplicate IDs the last index wins; with no match the index
  // stays -1 and Found is false.
  for (size_t i = 0; i < Stocks.size(); ++i)
    if (Stocks[i].ID == ID) *Index = int32_t(i);
  *Found = *Index >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

bool HeldTasks::Submit(Tqx2UITask& Task) {
  Tasks.emplace_back(&Task);
  Task.tm_TaskAdded();
  return true;
}

void HeldTasks::Cancel(Tqx2UITask& Task) {
  // The state is read before tm_CancelTask, because the cancel may move the task out of tsQueued.
  const bool queued = Task.GetTaskState() == Tqx2CustomTask::tsQueued;
  Task.tm_CancelTask();
  if (queued) Task.tm_RunTask(nullptr);
}

}  // namespace chart_test
