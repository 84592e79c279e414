/*
 * Supports the composite-index analysis. Two helpers turn the min/max of a visible value range
 * into pane axes. TqxSZZSEnum holds one composite record per global date index of a date server,
 * with a per-index loaded flag, and answers quote-enumeration queries from them. SetDateServer
 * must come before SetRecord, since it sizes both vectors and clears everything loaded. Indexes
 * without a loaded record read 0 with state 3, and most per-stock queries answer fixed values.
 */
#include "plugins/chart/un_KlineAnalysisData.h"

#include <algorithm>
#include <cstring>

namespace ka {

namespace {
// The floor for money-stock axis ends, so a logarithmic or ratio axis never meets 0 or a negative
// value.
constexpr float kSmallestCas = 0.000001f;

// Empty when GetMinMax fails or reports that no value in from .. to is valid.
std::optional<std::pair<float, float>> rangeOf(Iqx2ValueEnum& values, int32_t from, int32_t to) {
  float low = 0, high = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(values.GetMinMax(from, to, &low, &high, &found)) || !found) return std::nullopt;
  return std::pair{low, high};
}
}  // namespace

float TCompositeRecord::at(std::size_t offset) const {
  float value;
  std::memcpy(&value, Bytes.data() + offset, sizeof value);
  return value;
}

std::optional<std::pair<float, float>> CasAxisRange(Iqx2ValueEnum& values, int32_t from, int32_t to) {
  auto range = rangeOf(values, from, to);
  if (!range) return std::nullopt;
  if (range->first <= 0) range->first = kSmallestCas;
  if (range->second <= 0) range->second = kSmallestCas;
  return range;
}

std::optional<float> MfAxisHalf(Iqx2ValueEnum& values, int32_t from, int32_t to) {
  const auto range = rangeOf(values, from, to);
  if (!range) return std::nullopt;
  // The axis is symmetric: low -5 and high 3 give 5, an axis of -5 .. 5.
  return std::max(range->second, -range->first);
}

}  // namespace ka

void TqxSZZSEnum::SetDateServer(Iqx2DateServer* Server) {
  // Passing the same server again keeps every loaded record.
  if (Server == DateServer.get()) return;
  DateServer = qxcom::ComPtr<Iqx2DateServer>(Server);
  int32_t count = 0;
  if (Server) Server->Get_DateCount(&count);
  // A server whose count stays 0 or goes negative leaves no records.
  Records.assign(static_cast<std::size_t>(std::max(count, 0)), {});
  LoadedFlags.assign(Records.size(), 0);
}

void TqxSZZSEnum::SetRecord(int32_t Index, const ka::TCompositeRecord& Record) {
  // Indexes outside the date server's range are ignored.
  if (Index < 0 || static_cast<std::size_t>(Index) >= Records.size()) return;
  Records[static_cast<std::size_t>(Index)] = Record;
  LoadedFlags[static_cast<std::size_t>(Index)] = 1;
}

bool TqxSZZSEnum::Loaded(int32_t Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < LoadedFlags.size() &&
         LoadedFlags[static_cast<std::size_t>(Index)] == 1;
}

const ka::TCompositeRecord* TqxSZZSEnum::Record(int32_t Index) const {
  return Loaded(Index) ? &Records[static_cast<std::size_t>(Index)] : nullptr;
}

// An unloaded index still succeeds, reporting 0.
HRESULT TqxSZZSEnum::Field(int32_t Index, float (ka::TCompositeRecord::*Read)() const, float* Result) const {
  if (!Result) return E_POINTER;
  const ka::TCompositeRecord* record = Record(Index);
  *Result = record ? (record->*Read)() : 0.0f;
  return S_OK;
}

HRESULT TqxSZZSEnum::PrepareByDate(int32_t) { return S_OK; }
// Without a server the count stays 0.
HRESULT TqxSZZSEnum::Get_Count(int32_t* Result) {
  *Result = 0;
  return DateServer ? DateServer->Get_DateCount(Result) : S_OK;
}
HRESULT TqxSZZSEnum::Get_StockIDAt(int32_t, int32_t* Result) {
  *Result = ka::kShanghaiComposite;
  return S_OK;
}
HRESULT TqxSZZSEnum::Get_DateAt(int32_t Index, int32_t* Result) {
  *Result = 0;
  return DateServer ? DateServer->Get_Dates(Index, Result) : S_OK;
}
HRESULT TqxSZZSEnum::Get_OpenAt(int32_t Index, float* Result) {
  return Field(Index, &ka::TCompositeRecord::Open, Result);
}
HRESULT TqxSZZSEnum::Get_CloseAt(int32_t Index, float* Result) {
  return Field(Index, &ka::TCompositeRecord::Close, Result);
}
HRESULT TqxSZZSEnum::Get_HighAt(int32_t Index, float* Result) {
  return Field(Index, &ka::TCompositeRecord::High, Result);
}
HRESULT TqxSZZSEnum::Get_LowAt(int32_t Index, float* Result) {
  return Field(Index, &ka::TCompositeRecord::Low, Result);
}
HRESULT TqxSZZSEnum::Get_VolumeAt(int32_t Index, float* Result) {
  return Field(Index, &ka::TCompositeRecord::Volume, Result);
}
HRESULT TqxSZZSEnum::Get_AmountAt(int32_t Index, float* Result) {
  return Field(Index, &ka::TCompositeRecord::Amount, Result);
}
HRESULT TqxSZZSEnum::Get_LastCloseAt(int32_t Index, float* Result) {
  return Field(Index, &ka::TCompositeRecord::PrevClose, Result);
}
// 0 for a loaded record, 3 (no trading) otherwise.
HRESULT TqxSZZSEnum::Get_StateAt(int32_t Index, int32_t* Result) {
  *Result = Loaded(Index) ? 0 : 3;
  return S_OK;
}
HRESULT TqxSZZSEnum::PrepareByID(int32_t) { return S_OK; }
// Every list query answers a VT_NULL variant.
HRESULT TqxSZZSEnum::Get_TradeDateList(VARIANT* Result) {
  VariantInit(Result);
  Result->vt = VT_NULL;
  return S_OK;
}
HRESULT TqxSZZSEnum::Get_StockIDList(VARIANT* Result) { return Get_TradeDateList(Result); }
HRESULT TqxSZZSEnum::Get_GlobalTradeDateList(VARIANT* Result) { return Get_TradeDateList(Result); }
HRESULT TqxSZZSEnum::Get_iProgressHandler(IProgressEvent** Result) {
  *Result = nullptr;
  return S_OK;
}
HRESULT TqxSZZSEnum::Set_iProgressHandler(IProgressEvent*) { return S_OK; }
HRESULT TqxSZZSEnum::CreateStockEnum(IStockEnum** Result) {
  *Result = nullptr;
  return S_OK;
}
// Maps a date to the server's global index. The answer stays -1 unless that index holds a loaded
// record, and a server failure is passed through.
HRESULT TqxSZZSEnum::GetDateIndex(int32_t Date, int32_t* Result) {
  *Result = -1;
  if (!DateServer) return S_OK;
  int32_t index = -1;
  const HRESULT found = DateServer->IndexOfDate(Date, &index);
  if (FAILED(found)) return found;
  if (Loaded(index)) *Result = index;
  return S_OK;
}
// The composite has no rights adjustment, so both the daily and the cumulative factor are 1.
HRESULT TqxSZZSEnum::Get_DRAt(int32_t, float* Result) {
  *Result = 1.0f;
  return S_OK;
}
HRESULT TqxSZZSEnum::Get_TotalDRAt(int32_t, float* Result) {
  *Result = 1.0f;
  return S_OK;
}
HRESULT TqxSZZSEnum::Get_TQAt(int32_t, float* Result) {
  *Result = 0;
  return S_OK;
}
HRESULT TqxSZZSEnum::GetDateGlobalIndex(int32_t, int32_t* Result) {
  *Result = 0;
  return S_OK;
}
HRESULT TqxSZZSEnum::Get_CountSkipPause(int32_t* Result) {
  *Result = 0;
  return S_OK;
}
HRESULT TqxSZZSEnum::GetDateIndexSkipPause(int32_t, int32_t* Result) {
  *Result = 0;
  return S_OK;
}
HRESULT TqxSZZSEnum::Get_DateSkipPauseAt(int32_t, int32_t* Result) {
  *Result = 0;
  return S_OK;
}
// No last trade date is known for any index.
HRESULT TqxSZZSEnum::Get_LastTradeDateAt(int32_t, int32_t* Result) {
  *Result = -1;
  return S_OK;
}
