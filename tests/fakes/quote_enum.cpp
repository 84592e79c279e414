/*
 * Answers one stock's daily quote records from a vector held in memory, with indexes into a
 * calendar of trade dates. The constructor maps each calendar date to its position and notes where
 * the first record falls. The per-day getters go through one bounds-checked helper. GetDateIndex
 * turns a date into an offset from that first position without checking the records themselves.
 * GenerateSeries builds record series from a seeded pseudo-random walk, so the same seed always
 * gives the same records.
 */
#include "tests/fakes/quote_enum.h"

#include <algorithm>
#include <utility>

FakeQuoteEnum::FakeQuoteEnum(std::vector<int32_t> Calendar, std::vector<FakeDayRecord> NewRecords)
    : Records(std::move(NewRecords)) {
  // emplace keeps the first position of a date that appears twice in the calendar.
  for (size_t i = 0; i < Calendar.size(); ++i) CalendarIndex.emplace(Calendar[i], int32_t(i));
  // at() throws std::out_of_range when the first record's date is not in the calendar; with no
  // records FirstPos stays 0.
  if (!Records.empty()) FirstPos = CalendarIndex.at(Records.front().Date);
}

template <class T, class F>
HRESULT FakeQuoteEnum::field(int32_t Index, T* Result, F get) {
  // A negative index or one past the end gives E_INVALIDARG and leaves Result unwritten.
  if (Index < 0 || size_t(Index) >= Records.size()) return E_INVALIDARG;
  *Result = get(Records[size_t(Index)]);
  return S_OK;
}

HRESULT FakeQuoteEnum::PrepareByDate(int32_t) { return E_NOTIMPL; }
HRESULT FakeQuoteEnum::Get_Count(int32_t* Result) {
  *Result = int32_t(Records.size());
  return S_OK;
}
HRESULT FakeQuoteEnum::Get_StockIDAt(int32_t, int32_t* Result) {
  *Result = 600000;
  return S_OK;
}
HRESULT FakeQuoteEnum::Get_DateAt(int32_t i, int32_t* r) {
  return field(i, r, [](auto& d) { return d.Date; });
}
HRESULT FakeQuoteEnum::Get_OpenAt(int32_t i, float* r) {
  return field(i, r, [](auto& d) { return d.Open; });
}
HRESULT FakeQuoteEnum::Get_CloseAt(int32_t i, float* r) {
  return field(i, r, [](auto& d) { return d.Close; });
}
HRESULT FakeQuoteEnum::Get_HighAt(int32_t i, float* r) {
  return field(i, r, [](auto& d) { return d.High; });
}
HRESULT FakeQuoteEnum::Get_VolumeAt(int32_t i, float* r) {
  // Volume is derived as the amount divided by 10.
  return field(i, r, [](auto& d) { return d.Amount / 10; });
}
HRESULT FakeQuoteEnum::Get_AmountAt(int32_t i, float* r) {
  return field(i, r, [](auto& d) { return d.Amount; });
}
HRESULT FakeQuoteEnum::Get_StateAt(int32_t i, int32_t* r) {
  return field(i, r, [](auto& d) { return d.State; });
}
HRESULT FakeQuoteEnum::Get_LastCloseAt(int32_t i, float* r) {
  return field(i, r, [](auto& d) { return d.LastClose; });
}
HRESULT FakeQuoteEnum::PrepareByID(int32_t) {
  if (OnPrepare) OnPrepare();
  return S_OK;
}
HRESULT FakeQuoteEnum::Get_TradeDateList(VARIANT*) { return E_NOTIMPL; }
HRESULT FakeQuoteEnum::Get_StockIDList(VARIANT*) { return E_NOTIMPL; }
HRESULT FakeQuoteEnum::Get_LowAt(int32_t i, float* r) {
  return field(i, r, [](auto& d) { return d.Low; });
}
HRESULT FakeQuoteEnum::Get_iProgressHandler(IProgressEvent** Result) {
  *Result = nullptr;
  return S_OK;
}
HRESULT FakeQuoteEnum::Set_iProgressHandler(IProgressEvent*) { return S_OK; }
HRESULT FakeQuoteEnum::CreateStockEnum(IStockEnum** Result) {
  *Result = nullptr;
  return S_OK;
}

HRESULT FakeQuoteEnum::GetDateIndex(int32_t Date, int32_t* Result) {
  const auto found = CalendarIndex.find(Date);
  *Result = found == CalendarIndex.end() ? -1 : found->second - FirstPos;
  return S_OK;
}

HRESULT FakeQuoteEnum::Get_DRAt(int32_t, float* Result) {
  *Result = 1;
  return S_OK;
}
HRESULT FakeQuoteEnum::Get_TQAt(int32_t, float* Result) {
  *Result = 0;
  return S_OK;
}
HRESULT FakeQuoteEnum::Get_TotalDRAt(int32_t i, float* r) {
  return field(i, r, [](auto& d) { return d.TotalDR; });
}
HRESULT FakeQuoteEnum::GetDateGlobalIndex(int32_t, int32_t*) { return E_NOTIMPL; }
HRESULT FakeQuoteEnum::Get_CountSkipPause(int32_t* Result) {
  *Result = 0;
  return S_OK;
}
HRESULT FakeQuoteEnum::GetDateIndexSkipPause(int32_t, int32_t* Result) {
  *Result = 0;
  return S_OK;
}
HRESULT FakeQuoteEnum::Get_DateSkipPauseAt(int32_t, int32_t* Result) {
  *Result = 0;
  return S_OK;
}
HRESULT FakeQuoteEnum::Get_GlobalTradeDateList(VARIANT*) { return E_NOTIMPL; }
HRESULT FakeQuoteEnum::Get_LastTradeDateAt(int32_t, int32_t*) { return E_NOTIMPL; }

std::vector<FakeDayRecord> GenerateSeries(const std::vector<int32_t>& Dates, uint32_t Seed, float StartPrice) {
  // A zero seed becomes 1, because xorshift started at zero stays zero forever.
  uint32_t state = Seed ? Seed : 1;
  auto next = [&] {  // xorshift32: uniform in [0, 1)
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Dividing by 2^32 maps the 32-bit state into [0, 1).
    return double(state) / 4294967296.0;
  };
  std::vector<FakeDayRecord> records;
  records.reserve(Dates.size());
  float close = StartPrice;
  for (const int32_t date : Dates) {
    FakeDayRecord r;
    r.Date = date;
    r.LastClose = close;
    r.Open = close;
    // Each close moves from the previous one by up to 4% either way and never drops below 0.5.
    r.Close = std::max(0.5f, float(close * (1 + (next() - 0.5) * 0.08)));
    // High and low lie up to 2% beyond the larger and smaller of open and close.
    r.High = std::max(r.Open, r.Close) * float(1 + next() * 0.02);
    r.Low = std::min(r.Open, r.Close) * float(1 - next() * 0.02);
    // The amount falls in [0.5e6, 2.5e6).
    r.Amount = float(1e6 * (0.5 + next() * 2));
    close = r.Close;
    records.push_back(r);
  }
  return records;
}
