// The quote enumerator: daily records of one stock over all dates or of
// every stock on one date, field by field; trade dates and stock ids as
// variant arrays; and, through IQuoteEnum2, the quote cache behind it
// (capacity, records by date, ex-rights and share-capital records, stocks,
// sectors and sector packs).
//
// The records a prepare loads are copied into the enumerator: the quote
// cache may evict its own copies at its next read, and the accessors and
// Get_ItemAt read the prepared list until the next prepare. The other
// addresses handed out (ReadQuote, LookupQuote, the ex-rights and
// share-capital look-ups) point into the cache and stay valid while it
// holds them.
//
// Operations of the cache make a default cache on first use, except the
// ex-rights and share-capital look-ups and GetDateIndex, which fail without
// one. A position outside a list reads nothing: DISP_E_BADINDEX for the
// accessors, null or 0 for the operations that return their value.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "quote/com/COMSectorObjects.h"
#include "quote/com/QX50Object.h"
#include "quote/vantix/io/DayQuote.h"
#include "quote/vantix/io/QuoteCacheInterface.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CQuoteEnum1_2 final : public CQX50Object<CQuoteEnum1_2, IQuoteEnum2, IID_IQuoteEnum2> {
 public:
  // The id of the index stock whose dates make the trade-date list.
  static constexpr std::int32_t kTradeDateStock = Vantix::IO::kShanghaiCompositeId;

  CQuoteEnum1_2() = default;

  // IQuoteEnum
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
  // These six do nothing and write nothing.
  HRESULT Get_iProgressHandler(IProgressEvent** Result) override;
  HRESULT Set_iProgressHandler(IProgressEvent* Handler) override;
  HRESULT CreateStockEnum(IStockEnum** Result) override;
  HRESULT Get_CountSkipPause(int32_t* Result) override;
  HRESULT GetDateIndexSkipPause(int32_t Date, int32_t* Result) override;
  HRESULT Get_DateSkipPauseAt(int32_t Index, int32_t* Result) override;
  // Trade dates from the first prepared record to Date; a failure for an
  // empty list.
  HRESULT GetDateIndex(int32_t Date, int32_t* Result) override;
  HRESULT Get_DRAt(int32_t Index, float* Result) override;
  HRESULT Get_TQAt(int32_t Index, float* Result) override;
  HRESULT Get_TotalDRAt(int32_t Index, float* Result) override;
  HRESULT GetDateGlobalIndex(int32_t Date, int32_t* Result) override;
  HRESULT Get_GlobalTradeDateList(VARIANT* Result) override;
  HRESULT Get_LastTradeDateAt(int32_t Index, int32_t* Result) override;

  // IQuoteEnum2
  HRESULT Get_QuoteCache(QxQuoteCache** Result) override;
  HRESULT Set_QuoteCache(QxQuoteCache* Cache) override;
  int32_t GetRecordValue(int32_t StockID) override;
  intptr_t PrepareRecent(int32_t StockID, int32_t Date) override;
  const QxQuoteRecord* Get_ItemAt(int32_t Index) override;
  QxQuoteCache* Get_QuoteCachePtr() override;
  int32_t Get_CacheCount() override;
  int32_t Set_CacheCount(int32_t Limit) override;
  void Refresh() override;
  int32_t OpenCache(const char* ShareName, const char* Database) override;
  intptr_t ReadQuote(int32_t StockID, int32_t Date, int32_t Flag, int32_t Count) override;
  int32_t Get_TradeDateCount() override;
  int32_t Get_TradeDateAt(int32_t Index) override;
  int32_t GetTradeDateIndex(int32_t Date) override;
  intptr_t LookupQuote(int32_t Date, int32_t* Count) override;
  void Flush() override;
  int32_t ReadRange(int32_t StockID, int32_t From, int32_t To) override;
  VARIANT_BOOL Get_Stock(int32_t StockID, Iqx2Stock** Result) override;
  VARIANT_BOOL Get_StockAt(int32_t Index, ISector** Result) override;
  VARIANT_BOOL GetSectorPackByGuid(GUID Guid, ISectorPack** Pack) override;
  VARIANT_BOOL Get_SectorPackAt(int32_t Index, ISectorPack** Pack) override;
  int32_t LoadSectorPacks() override;
  const QxQuoteRecord* FindRecord(int32_t StockID, int32_t Date, int32_t Exact) override;
  intptr_t FindRecordIndex(int32_t* Out, int32_t Key, int32_t From, int32_t To) override;
  const QxQuoteRecord* FindRecordBefore(int32_t StockID, int32_t Date, int32_t Exact) override;
  intptr_t FindRecordIndexBefore(int32_t* Out, int32_t Key, int32_t From, int32_t To) override;

 private:
  using DayQuote = Vantix::IO::DayQuote;

  // The cache, made over the default store when there is none.
  Vantix::IO::IQuoteCache& cache();
  // The cache; a module exception when there is none.
  Vantix::IO::IQuoteCache& existingCache() const;
  void takeRecords(DayQuote* const* records, std::uint32_t count);
  // An accessor of one field of the prepared record at Index.
  template <class Out, class Field>
  HRESULT field(int32_t Index, Out* Result, Field&& read) noexcept;

  QuoteStore cache_;
  std::vector<DayQuote> records_;
  std::unordered_map<std::int32_t, std::int32_t> positionOfStock_;  // of the last PrepareByDate
  std::vector<std::string> packKeys_;                               // of the last LoadSectorPacks
};

// One stock of the quote cache's stock table, copied: its texts stay with
// the object.
class CInternalqx2Stock final : public CQX50Object<CInternalqx2Stock, Iqx2Stock, IID_Iqx2Stock> {
 public:
  explicit CInternalqx2Stock(const Vantix::IO::StockEntry& stock);

  int32_t Get_StockID() override;
  int32_t Get_Kind() override;  // the first trade date
  const char* Get_Code() override;
  const char* Get_Name() override;

 private:
  Vantix::IO::StockEntry stock_;
};

// The factory's maker.
IUnknown* makeQuoteEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
