// Stand-ins for what the stock table and the tools object read: the quote
// module's stock enumerator and trade-date list, and the plug-in site with an
// optional task manager that runs tasks on threads of its own.
#pragma once

#include "plugins/tools/un_qx2toolsImpl.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tools_test {

// One stock as the fakes hand it out; FirstDate comes back through Get_KindAt.
struct StockRow {
  int32_t ID;
  std::u16string Code, Name, Spell;
  int32_t FirstDate;
};

// Answers slot by slot as the quote module does: slot 6 the name, slot 7 the
// code, slot 15 the first trade date.
class FakeStockEnum final : public qxcom::RefCounted<FakeStockEnum, IStockEnum2> {
 public:
  // Both the newer and the older stock-enumerator interface ids resolve to the same IStockEnum2
  // base, so a reader asking for either gets this object.
  static constexpr qxcom::InterfaceEntry<FakeStockEnum> interfaceTable[] = {
      qxcom::interfaceEntry<FakeStockEnum, IStockEnum2>(IID_IStockEnum2),
      qxcom::interfaceEntry<FakeStockEnum, IStockEnum2>(IID_IStockEnum)};

  explicit FakeStockEnum(std::vector<StockRow> Rows) : Rows(std::move(Rows)) {}

  std::vector<StockRow> Rows;
  // Counts Prepare calls, so a test can see how often the table was rebuilt.
  int Prepares = 0;
  // Setting a failure code makes Prepare report failure while still writing the row count.
  HRESULT PrepareAnswer = S_OK;
  HRESULT NameAnswer = S_OK;             // slot 6
  // Runs before the count is written, so a test can change Rows or the answers in the middle of a
  // preparation.
  std::function<void()> WhilePreparing;  // runs inside Prepare

  HRESULT Prepare(int32_t* Result) override {
    ++Prepares;
    if (WhilePreparing) WhilePreparing();
    // A null Result is allowed and skipped; the return value alone then tells the caller the
    // outcome.
    if (Result) *Result = static_cast<int32_t>(Rows.size());
    return PrepareAnswer;
  }
  HRESULT Get_Count(int32_t* Result) override {
    *Result = static_cast<int32_t>(Rows.size());
    return S_OK;
  }
  // Rows.at throws std::out_of_range for an index outside the rows instead of reading past them;
  // every per-row getter below behaves the same way.
  HRESULT Get_StockIDAt(int32_t Index, int32_t* Result) override {
    *Result = Rows.at(Index).ID;
    return S_OK;
  }
  // Answers the row's Name, not its Code, and is the one getter that NameAnswer can fail.
  HRESULT Get_CodeAt(int32_t Index, BSTR* Result) override {
    if (FAILED(NameAnswer)) return NameAnswer;
    return Text(Rows.at(Index).Name, Result);
  }
  // Answers the row's Code, the mirror of Get_CodeAt above.
  HRESULT Get_NameAt(int32_t Index, BSTR* Result) override { return Text(Rows.at(Index).Code, Result); }
  HRESULT Get_PinyinAt(int32_t Index, BSTR* Result) override { return Text(Rows.at(Index).Spell, Result); }
  // Answers the row's first trade date.
  HRESULT Get_KindAt(int32_t Index, int32_t* Result) override {
    *Result = Rows.at(Index).FirstDate;
    return S_OK;
  }
  // The members below are not used by the readers these fakes serve and answer E_NOTIMPL.
  HRESULT Get_StockIDAt2(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_IsIndexAt(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Reserved10(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT FindStockID(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT FindByCode(BSTR, int32_t*) override { return E_NOTIMPL; }
  HRESULT FindByName(BSTR, int32_t*) override { return E_NOTIMPL; }

 private:
  // detach hands the new BSTR to the caller, who then owns it.
  static HRESULT Text(const std::u16string& Value, BSTR* Result) {
    *Result = qxcom::WideString(Value).detach();
    return S_OK;
  }
};

// Answers the trade-date list only.
class FakeTradeDates final : public qxcom::RefCounted<FakeTradeDates, IQuoteEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeTradeDates> interfaceTable[] = {
      qxcom::interfaceEntry<FakeTradeDates, IQuoteEnum>(IID_IQuoteEnum)};

  explicit FakeTradeDates(std::vector<int32_t> Dates) : Dates(std::move(Dates)) {}
  std::vector<int32_t> Dates;
  // Counts reads, so a test can check whether the date list was fetched again or reused.
  int Reads = 0;

  HRESULT Get_TradeDateList(VARIANT* Result) override {
    ++Reads;
    // Each call builds a fresh array of 32-bit integers from Dates; the caller owns it and clears
    // the VARIANT, as StoreHost does with VariantClear.
    Result->vt = VT_ARRAY | VT_I4;
    Result->parray = qxcom::makeIntArray(Dates);
    return S_OK;
  }
  HRESULT PrepareByDate(int32_t) override { return E_NOTIMPL; }
  HRESULT Get_Count(int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_StockIDAt(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_DateAt(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_OpenAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_CloseAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_HighAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_VolumeAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_AmountAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_StateAt(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_LastCloseAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT PrepareByID(int32_t) override { return E_NOTIMPL; }
  HRESULT Get_StockIDList(VARIANT*) override { return E_NOTIMPL; }
  HRESULT Get_LowAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_iProgressHandler(IProgressEvent**) override { return E_NOTIMPL; }
  HRESULT Set_iProgressHandler(IProgressEvent*) override { return E_NOTIMPL; }
  HRESULT CreateStockEnum(IStockEnum**) override { return E_NOTIMPL; }
  HRESULT GetDateIndex(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_DRAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_TQAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT Get_TotalDRAt(int32_t, float*) override { return E_NOTIMPL; }
  HRESULT GetDateGlobalIndex(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_CountSkipPause(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetDateIndexSkipPause(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_DateSkipPauseAt(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_GlobalTradeDateList(VARIANT*) override { return E_NOTIMPL; }
  HRESULT Get_LastTradeDateAt(int32_t, int32_t*) override { return E_NOTIMPL; }
};

// Services from a table; with WithManager set, every submitted task runs on a
// thread of its own, as a thread-task manager would run it.
class FakeSite final : public IToolsPluginSite {
 public:
  // Searched in order, so when an id is offered twice the first offer wins.
  std::vector<std::pair<GUID, qxcom::ComPtr<IUnknown>>> Services;
  bool WithManager = false;
  // Counts every submission, including those refused when WithManager is false.
  int Submitted = 0;
  // The logged lines, converted to UTF-8.
  std::vector<std::string> Lines;

  // Joins every task thread first, so no task is still running against a destroyed site.
  ~FakeSite() { JoinTasks(); }

  template <class T>
  void Offer(const GUID& Iid, T* Service) {
    Services.emplace_back(Iid, qxcom::ComPtr<IUnknown>(static_cast<IUnknown*>(Service)));
  }
  // Waits for every task started so far and forgets them; call it before reading what the tasks
  // produced.
  void JoinTasks() {
    for (auto& worker : Workers) worker.join();
    Workers.clear();
  }

  // The threads the services were asked for on, in order.
  std::vector<std::thread::id> AskedOn() const {
    // QueryService may run on task threads, so both the record and this copy go through AskedLock.
    const std::lock_guard guard(AskedLock);
    return Asked;
  }

  // Records the calling thread before the lookup, so a failed lookup is recorded too; an empty
  // pointer means nothing was offered for the id.
  qxcom::ComPtr<IUnknown> QueryService(const GUID& Iid) override {
    {
      const std::lock_guard guard(AskedLock);
      Asked.push_back(std::this_thread::get_id());
    }
    for (const auto& [iid, service] : Services)
      if (iid == Iid) return service;
    return {};
  }
  bool SubmitTask(Iqx2ThreadTask* Task) override {
    ++Submitted;
    // Returning false tells the caller the site did not take the task.
    if (!WithManager) return false;
    // Reported before the thread starts, so the task sees itself added before it runs.
    Task->tm_TaskAdded();
    // The thread keeps its own reference to the task, so the task stays alive until its run ends.
    Workers.emplace_back([task = qxcom::ComPtr<Iqx2ThreadTask>(Task)] { task->tm_RunTask(nullptr); });
    return true;
  }
  void Log(const std::u16string& Line) override { Lines.push_back(qxcom::utf16ToUtf8(Line)); }

 private:
  // Started by SubmitTask and joined by JoinTasks or the destructor.
  std::vector<std::thread> Workers;
  mutable std::mutex AskedLock;
  std::vector<std::thread::id> Asked;
};

}  // namespace tools_test
