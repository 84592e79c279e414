// The fund list and net values of the local store for the fund plug-in's tests.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// Holds the worker that makes the armed call of a fake (counted from 1)
// until the test lets it go.
class THold {
 public:
  ~THold() { Release(); }
  // Lets a worker held before go, and holds the Call-th call.
  void Arm(int Call) {
    const std::lock_guard guard(Lock);
    if (!Released) Go.set_value();
    At = Call;
    Go = {};
    Waiting = Go.get_future().share();
    Released = false;
    Reached = false;
  }
  void Release() {
    const std::lock_guard guard(Lock);
    if (!Released) Go.set_value();
    Released = true;
  }
  // A worker waits at the armed call.
  bool IsReached() const { return Reached; }
  // The fake's Call-th call waits here when it is the armed one.
  void Pass(int Call) {
    std::shared_future<void> waiting;
    {
      const std::lock_guard guard(Lock);
      if (Call != At || Released) return;
      waiting = Waiting;
      Reached = true;
    }
    waiting.wait();
  }

 private:
  std::mutex Lock;
  int At = 0;
  bool Released = true;
  std::promise<void> Go;
  std::shared_future<void> Waiting;
  std::atomic<bool> Reached{false};
};

struct FakeFund {
  int32_t ID;
  std::u16string Code, Name;
  int32_t Kind = 2;
};

class FakeFundEnum final : public TDispatchedObject<FakeFundEnum, Iqx2FundEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeFundEnum> interfaceTable[] = {
      qxcom::interfaceEntry<FakeFundEnum, Iqx2FundEnum>(IID_Iqx2FundEnum)};
  explicit FakeFundEnum(std::vector<FakeFund> Funds) : Funds(std::move(Funds)) {}

  HRESULT Get_Count(int32_t* R) override { return *R = int32_t(Funds.size()), S_OK; }
  HRESULT Get_FundIDAt(int32_t I, int32_t* R) override { return *R = Funds.at(size_t(I)).ID, S_OK; }
  HRESULT Get_FundNameAt(int32_t I, BSTR* R) override { return text(Funds.at(size_t(I)).Name, R); }
  HRESULT Get_FundCodeAt(int32_t I, BSTR* R) override { return text(Funds.at(size_t(I)).Code, R); }
  HRESULT Get_Count2(int32_t* R) override { return *R = 0, S_OK; }
  HRESULT Get_ID2At(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_Text2At(int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT Prepare() override { return S_OK; }
  HRESULT FindFund(int32_t ID, int32_t* R) override {
    *R = -1;
    for (size_t i = 0; i < Funds.size(); ++i)
      if (Funds[i].ID == ID) *R = int32_t(i);
    return S_OK;
  }
  HRESULT FindFund2(int32_t, int32_t* R) override { return *R = -1, S_OK; }  // no groups
  HRESULT Reserved13(int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT Get_TypeAt(int32_t, int32_t* R) override { return *R = 0, S_OK; }
  HRESULT Get_Value8At(int32_t I, int32_t* R) override { return *R = Funds.at(size_t(I)).Kind, S_OK; }
  HRESULT Get_Info(int32_t, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Get_Value32At(int32_t, int32_t*) override { return E_NOTIMPL; }

 private:
  static HRESULT text(const std::u16string& Text, BSTR* R) {
    *R = qxcom::WideString(Text).detach();
    return S_OK;
  }
  std::vector<FakeFund> Funds;
};

struct NetValueRecord {
  int32_t FundID, Date;
  float Value;
  int32_t Flag;
};

// The net values of the local store, answered one fund at a time.
class FakeNetValues final : public TDispatchedObject<FakeNetValues, Iqx2FundNetValueEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeNetValues> interfaceTable[] = {
      qxcom::interfaceEntry<FakeNetValues, Iqx2FundNetValueEnum>(IID_Iqx2FundNetValueEnum)};

  explicit FakeNetValues(std::vector<NetValueRecord> Records) : All(std::move(Records)) {}

  // PreparedFunds counts the funds prepared; Hold counts the calls.
  THold Hold;
  std::atomic<int> PreparedFunds{0};

  HRESULT Prepare(int32_t) override { return E_NOTIMPL; }
  HRESULT PrepareByFund(int32_t FundID) override {
    Hold.Pass(PreparedFunds + 1);
    ++PreparedFunds;
    Prepared.clear();
    for (const auto& r : All)
      if (r.FundID == FundID) Prepared.push_back(r);
    return S_OK;
  }
  HRESULT Get_Count(int32_t* Result) override {
    *Result = int32_t(Prepared.size());
    return S_OK;
  }
  HRESULT Get_NetValueAt(int32_t I, float* Result) override {
    return field(I, [&](auto& r) { *Result = r.Value; });
  }
  HRESULT Get_ValueFundIDAt(int32_t I, int32_t* Result) override {
    return field(I, [&](auto& r) { *Result = r.FundID; });
  }
  HRESULT Get_ValueDateAt(int32_t I, int32_t* Result) override {
    return field(I, [&](auto& r) { *Result = r.Date; });
  }
  HRESULT Get_FlagAt(int32_t I, int32_t* Result) override {
    return field(I, [&](auto& r) { *Result = r.Flag; });
  }

 private:
  template <class F>
  HRESULT field(int32_t I, F read) {
    if (I < 0 || size_t(I) >= Prepared.size()) return E_INVALIDARG;
    read(Prepared[size_t(I)]);
    return S_OK;
  }

  std::vector<NetValueRecord> All;
  std::vector<NetValueRecord> Prepared;
};

// The quarterly holdings of the local store: a list of quarters, and the
// records of the prepared quarter. Started and Hold count the calls of
// Prepare, Prepares the ones that returned; PreparedQuarters lists the
// quarters asked for, in the order of the calls.
class FakeFundStocks final : public TDispatchedObject<FakeFundStocks, Iqx2FundStockEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeFundStocks> interfaceTable[] = {
      qxcom::interfaceEntry<FakeFundStocks, Iqx2FundStockEnum>(IID_Iqx2FundStockEnum)};

  std::vector<int32_t> Quarters;
  THold Hold;
  std::atomic<int> Started{0}, Prepares{0};

  HRESULT Prepare(int32_t Quarter) override {
    {
      const std::lock_guard guard(QuarterLock);
      Asked.push_back(Quarter);
    }
    Hold.Pass(++Started);
    ++Prepares;
    return S_OK;
  }
  std::vector<int32_t> PreparedQuarters() const {
    const std::lock_guard guard(QuarterLock);
    return Asked;
  }
  HRESULT Get_Count(int32_t* R) override { return *R = 0, S_OK; }
  HRESULT Get_FundIDAt(int32_t, int32_t*) override { return E_INVALIDARG; }
  HRESULT Get_StockIDAt(int32_t, int32_t*) override { return E_INVALIDARG; }
  HRESULT Get_SharesAt(int32_t, float*) override { return E_INVALIDARG; }
  HRESULT Get_ValueAt(int32_t, float*) override { return E_INVALIDARG; }
  HRESULT Get_RatioAt(int32_t, float*) override { return E_INVALIDARG; }
  HRESULT Get_DateAt(int32_t, int32_t*) override { return E_INVALIDARG; }
  HRESULT Get_Value7At(int32_t, float*) override { return E_INVALIDARG; }
  HRESULT FindFund(int32_t, VARIANT*) override { return S_OK; }
  HRESULT FindStock(int32_t, VARIANT*) override { return S_OK; }
  HRESULT FindHolding(int32_t, int32_t, int32_t*) override { return S_OK; }
  HRESULT Get_QuarterList(VARIANT* Result) override {
    Result->vt = VT_ARRAY | VT_I4;
    Result->parray = qxcom::makeIntArray(Quarters);
    return S_OK;
  }

 private:
  mutable std::mutex QuarterLock;
  std::vector<int32_t> Asked;
};
