// Fakes of the quote module's objects that the host and the views ask for:
// the quote enumerator, the indicator cache, the database upgrader, the
// personal-value store and the login session factory. Each records the calls
// a test looks at; every other operation answers "not implemented".
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "tests/fakes/index_cache_stub.h"

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qxfake {

// A quote enumerator that serves StockIDs and TradeDates from its public vectors and records every
// ReadQuote; every other member answers E_NOTIMPL or a zero value.
class TFakeQuoteEnum2 final : public qxcom::RefCounted<TFakeQuoteEnum2, IQuoteEnum2> {
 public:
  // Both the newer and the older enumerator interface resolve to this one object.
  static constexpr qxcom::InterfaceEntry<TFakeQuoteEnum2> interfaceTable[] = {
      qxcom::interfaceEntry<TFakeQuoteEnum2, IQuoteEnum2>(IID_IQuoteEnum2),
      qxcom::interfaceEntry<TFakeQuoteEnum2, IQuoteEnum>(IID_IQuoteEnum)};

  std::vector<int32_t> TradeDates;
  std::vector<int32_t> StockIDs;
  // CacheCount is the value the first Set_CacheCount returns.
  int32_t CacheCount = 5000;
  // (stock id, date, flag, count) of every ReadQuote.
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> Reads;
  // Runs after each ReadQuote with the number of reads so far.
  std::function<void(std::size_t)> AfterRead;

  HRESULT Get_StockIDList(VARIANT* Result) override {
    Result->vt = VT_ARRAY | VT_I4;
    // The array is built from the current StockIDs on each call, so a test can change them between
    // calls.
    Result->parray = qxcom::makeIntArray(StockIDs);
    return S_OK;
  }
  // std::exchange stores Limit and returns the previous value, so the first call answers 5000.
  int32_t Set_CacheCount(int32_t Limit) override { return std::exchange(CacheCount, Limit); }
  intptr_t ReadQuote(int32_t StockID, int32_t Date, int32_t Flag, int32_t Count) override {
    Reads.emplace_back(StockID, Date, Flag, Count);
    // The hook sees the count after this read is recorded, so it receives 1 on the first read; a
    // test can use it to change state between reads. The return of 0 gives callers no record data.
    if (AfterRead) AfterRead(Reads.size());
    return 0;
  }
  int32_t Get_TradeDateCount() override { return static_cast<int32_t>(TradeDates.size()); }
  // at() throws std::out_of_range for an index outside TradeDates instead of returning an HRESULT.
  int32_t Get_TradeDateAt(int32_t Index) override { return TradeDates.at(static_cast<std::size_t>(Index)); }

  // Not used by the fakes' users.
  HRESULT PrepareByDate(int32_t /*Date*/) override { return E_NOTIMPL; }
  HRESULT Get_Count(int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_StockIDAt(int32_t /*Index*/, int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_DateAt(int32_t /*Index*/, int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_OpenAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_CloseAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_HighAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_VolumeAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_AmountAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_StateAt(int32_t /*Index*/, int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_LastCloseAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT PrepareByID(int32_t /*StockID*/) override { return E_NOTIMPL; }
  HRESULT Get_TradeDateList(VARIANT* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_LowAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_iProgressHandler(IProgressEvent** /*Result*/) override { return E_NOTIMPL; }
  HRESULT Set_iProgressHandler(IProgressEvent* /*Handler*/) override { return E_NOTIMPL; }
  HRESULT CreateStockEnum(IStockEnum** /*Result*/) override { return E_NOTIMPL; }
  HRESULT GetDateIndex(int32_t /*Date*/, int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_DRAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_TQAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_TotalDRAt(int32_t /*Index*/, float* /*Result*/) override { return E_NOTIMPL; }
  HRESULT GetDateGlobalIndex(int32_t /*Date*/, int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_CountSkipPause(int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT GetDateIndexSkipPause(int32_t /*Date*/, int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_DateSkipPauseAt(int32_t /*Index*/, int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_GlobalTradeDateList(VARIANT* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_LastTradeDateAt(int32_t /*Index*/, int32_t* /*Result*/) override { return E_NOTIMPL; }
  HRESULT Get_QuoteCache(QxQuoteCache** /*Result*/) override { return E_NOTIMPL; }
  HRESULT Set_QuoteCache(QxQuoteCache* /*Cache*/) override { return E_NOTIMPL; }
  // Members with plain return types cannot report E_NOTIMPL, so they answer 0, nullptr,
  // VARIANT_FALSE or nothing and leave their out-parameters untouched.
  int32_t GetRecordValue(int32_t /*StockID*/) override { return 0; }
  intptr_t PrepareRecent(int32_t /*StockID*/, int32_t /*Date*/) override { return 0; }
  const QxQuoteRecord* Get_ItemAt(int32_t /*Index*/) override { return nullptr; }
  QxQuoteCache* Get_QuoteCachePtr() override { return nullptr; }
  int32_t Get_CacheCount() override { return 0; }
  void Refresh() override {}
  int32_t OpenCache(const char* /*ShareName*/, const char* /*Database*/) override { return 0; }
  int32_t GetTradeDateIndex(int32_t /*Date*/) override { return 0; }
  intptr_t LookupQuote(int32_t /*Date*/, int32_t* /*Count*/) override { return 0; }
  void Flush() override {}
  int32_t ReadRange(int32_t /*StockID*/, int32_t /*From*/, int32_t /*To*/) override { return 0; }
  VARIANT_BOOL Get_Stock(int32_t /*StockID*/, Iqx2Stock** /*Result*/) override { return VARIANT_FALSE; }
  VARIANT_BOOL Get_StockAt(int32_t /*Index*/, ISector** /*Result*/) override { return VARIANT_FALSE; }
  VARIANT_BOOL GetSectorPackByGuid(GUID /*Guid*/, ISectorPack** /*Pack*/) override { return VARIANT_FALSE; }
  VARIANT_BOOL Get_SectorPackAt(int32_t /*Index*/, ISectorPack** /*Pack*/) override { return VARIANT_FALSE; }
  int32_t LoadSectorPacks() override { return 0; }
  const QxQuoteRecord* FindRecord(int32_t /*StockID*/, int32_t /*Date*/, int32_t /*Exact*/) override { return nullptr; }
  intptr_t FindRecordIndex(int32_t* /*Out*/, int32_t /*Key*/, int32_t /*From*/, int32_t /*To*/) override { return 0; }
  const QxQuoteRecord* FindRecordBefore(int32_t /*StockID*/, int32_t /*Date*/, int32_t /*Exact*/) override {
    return nullptr;
  }
  intptr_t FindRecordIndexBefore(int32_t* /*Out*/, int32_t /*Key*/, int32_t /*From*/, int32_t /*To*/) override {
    return 0;
  }
};

// An index cache that records pack lookups and keeps an item limit; only these two members are
// overridden here.
class TFakeIndexCache final : public qxtest::IndexCacheStub<TFakeIndexCache> {
 public:
  // ItemLimit is the value the first Set_ItemLimit returns.
  int32_t ItemLimit = 1000;
  // (stock id, date, pack number, flag) of every Get_PackInfo.
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> PackReads;

  // std::exchange stores Limit and returns the previous value, so the first call answers 1000.
  int32_t Set_ItemLimit(int32_t Limit) override { return std::exchange(ItemLimit, Limit); }
  intptr_t Get_PackInfo(int32_t StockID, int32_t Date, int32_t PackNo, int32_t Flag, int32_t* Size) override {
    PackReads.emplace_back(StockID, Date, PackNo, Flag);
    // Size is written only when the caller passes a pointer; a size of 0 with a 0 result gives the
    // caller an empty pack.
    if (Size) *Size = 0;
    return 0;
  }
};

class TFakeDBUpgrader final : public qxcom::RefCounted<TFakeDBUpgrader, Iqx2DBUpgrader> {
 public:
  static constexpr qxcom::InterfaceEntry<TFakeDBUpgrader> interfaceTable[] = {
      qxcom::interfaceEntry<TFakeDBUpgrader, Iqx2DBUpgrader>(IID_Iqx2DBUpgrader)};

  // Upgrades counts every Upgrade call.
  int Upgrades = 0;
  bool CallbackGiven = false;

  HRESULT DumpDatabase(BSTR, BSTR, int32_t) override { return E_NOTIMPL; }
  HRESULT LoadDatabase(BSTR, BSTR, int32_t) override { return E_NOTIMPL; }
  void Upgrade(Iqx2DBUpgradeCallBack* Callback) override {
    ++Upgrades;
    // Only the latest call's callback is reflected; a later call with null clears the flag.
    CallbackGiven = Callback != nullptr;
  }
};

// Personal values kept in memory: owner -> name -> text.
class TFakePersonalValues final : public qxcom::RefCounted<TFakePersonalValues, Iqx2PersonalValueEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<TFakePersonalValues> interfaceTable[] = {
      qxcom::interfaceEntry<TFakePersonalValues, Iqx2PersonalValueEnum>(IID_Iqx2PersonalValueEnum)};

  // Values are keyed by owner name first and then by value name.
  std::map<std::u16string, std::map<std::u16string, std::u16string>> Store;
  int Reads = 0;
  int Writes = 0;
  bool AnswerNoOwner = false;  // Get_PersonalValue answers nothing
  bool FailWrites = false;     // Set_Value fails

  HRESULT Get_PersonalValue(BSTR UserName, Iqx2PersonalValue** Result) override {
    *Result = nullptr;
    if (AnswerNoOwner) return S_OK;
    *Result = qxcom::ComPtr<Iqx2PersonalValue>(new Owner(*this, text(UserName))).detach();
    return S_OK;
  }

 private:
  // A null BSTR reads as empty, since SysStringLen gives 0 for null. The length comes from
  // SysStringLen, so embedded zero characters are kept.
  static std::u16string text(BSTR value) { return std::u16string(value ? value : u"", SysStringLen(value)); }

  class Owner final : public qxcom::RefCounted<Owner, Iqx2PersonalValue> {
   public:
    static constexpr qxcom::InterfaceEntry<Owner> interfaceTable[] = {
        qxcom::interfaceEntry<Owner, Iqx2PersonalValue>(IID_Iqx2PersonalValue)};
    // keep_ holds a reference to the store, so store_ stays valid for as long as any Owner lives.
    Owner(TFakePersonalValues& store, std::u16string owner) : store_(store), keep_(&store), owner_(std::move(owner)) {}
    HRESULT Get_Value(BSTR Key, BSTR* Result) override {
      ++store_.Reads;
      *Result = qxcom::WideString(store_.Store[owner_][text(Key)]).detach();
      return S_OK;
    }
    HRESULT Set_Value(BSTR Key, BSTR Value) override {
      // A failing write returns before counting, so Writes counts only stored values.
      if (store_.FailWrites) return E_FAIL;
      ++store_.Writes;
      store_.Store[owner_][text(Key)] = text(Value);
      return S_OK;
    }

   private:
    TFakePersonalValues& store_;
    qxcom::ComPtr<TFakePersonalValues> keep_;
    std::u16string owner_;
  };
};

// A session that only gives the factory an object to return; its three members answer E_NOTIMPL.
class TFakeSession final : public qxcom::RefCounted<TFakeSession, ICommonSession> {
 public:
  static constexpr qxcom::InterfaceEntry<TFakeSession> interfaceTable[] = {
      qxcom::interfaceEntry<TFakeSession, ICommonSession>(IID_ICommonSession)};
  HRESULT Reserved3(int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT CreateChunkClient(BSTR, IChunkClient**) override { return E_NOTIMPL; }
  HRESULT UpdateUserKey(BSTR, BSTR) override { return E_NOTIMPL; }
};

class TFakeSessionFactory final : public qxcom::RefCounted<TFakeSessionFactory, ICommonSessionFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<TFakeSessionFactory> interfaceTable[] = {
      qxcom::interfaceEntry<TFakeSessionFactory, ICommonSessionFactory>(IID_ICommonSessionFactory)};

  // (user, password) of every CreateSession.
  std::vector<std::pair<std::u16string, std::u16string>> Logins;
  // Any failure code stored here is returned by CreateSession.
  HRESULT Refusal = S_OK;  // a failure code refuses every login

  HRESULT CreateSession(BSTR User, BSTR Password, ICommonSession** Result) override {
    *Result = nullptr;
    // The login is recorded even when it is refused. Null BSTRs are stored as empty, and each
    // string is read up to its first zero character.
    Logins.emplace_back(User ? User : u"", Password ? Password : u"");
    if (FAILED(Refusal)) return Refusal;
    *Result = qxcom::ComPtr<ICommonSession>(new TFakeSession).detach();
    return S_OK;
  }
  HRESULT Get_NeedUpdateEvent(Iqx2NeedUpdateEvent**) override { return E_NOTIMPL; }
  HRESULT Set_NeedUpdateEvent(Iqx2NeedUpdateEvent*) override { return E_NOTIMPL; }
  HRESULT CreateSessionWithKey(BSTR, BSTR, BSTR, ICommonSession**) override { return E_NOTIMPL; }
  // TestRouter always answers -1.
  int32_t TestRouter(const char*) override { return -1; }
};

}  // namespace qxfake
