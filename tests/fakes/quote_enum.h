// Daily records of one stock for tests, answered as the quote module answers
// them: one record per trade day of a calendar from the first record on
// (suspended days included, state 1), and GetDateIndex counting calendar days
// from the first record without checking the record's date.
#pragma once

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

struct FakeDayRecord {
  int32_t Date = 0;
  float Open = 0, High = 0, Low = 0, Close = 0, LastClose = 0;
  float Amount = 0;
  int32_t State = 0;  // 0 normal, 1 suspended
  float TotalDR = 1;
};

class FakeQuoteEnum final : public TDispatchedObject<FakeQuoteEnum, IQuoteEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeQuoteEnum> interfaceTable[] = {
      qxcom::interfaceEntry<FakeQuoteEnum, IQuoteEnum>(IID_IQuoteEnum)};

  // Calendar: the global trade dates; the records start at the calendar date of
  // the first record and follow it day by day.
  FakeQuoteEnum(std::vector<int32_t> Calendar, std::vector<FakeDayRecord> Records);

  std::vector<FakeDayRecord>& records() { return Records; }
  // Called by PrepareByID, on the caller's thread (a test holds a load there).
  std::function<void()> OnPrepare;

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
  template <class T, class F>
  HRESULT field(int32_t Index, T* Result, F get);

  std::vector<FakeDayRecord> Records;
  std::unordered_map<int32_t, int32_t> CalendarIndex;
  int32_t FirstPos = 0;
};

// A deterministic random walk over the dates: each record's open is the
// previous close, amounts in the millions, LastClose the previous close.
std::vector<FakeDayRecord> GenerateSeries(const std::vector<int32_t>& Dates, uint32_t Seed, float StartPrice = 10);
