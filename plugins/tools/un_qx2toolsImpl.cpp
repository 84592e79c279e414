/*
 * Loads the quote module's trade-date list and stock table in a start-up task, and reloads either
 * one later when a refresh call forces it or finds it empty. A load runs through the site's task
 * manager when the site accepts the task, or else in the calling thread. Each load replaces
 * TradeDates or StockTable whole under StateLock. Every public operation waits for a pending
 * start-up task first, then hands out stock-id lists that share the current table, or date servers
 * built over a copy of the dates. The HRESULT methods return what safeCall gives for the work.
 */
#include "plugins/tools/un_qx2toolsImpl.h"

#include "platform/ui/main_thread_queue.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "qx2base/routines/un_qxPublic.h"

#include <string>

namespace {

// Owns a variant that an operation filled.
struct TOwnedVariant {
  VARIANT Value{};
  // Clearing in the destructor frees whatever the operation put in Value, even when a later step
  // throws.
  ~TOwnedVariant() { VariantClear(&Value); }
};

}  // namespace

Tqx2toolsImpl::Tqx2toolsImpl(IToolsPluginSite& Site) : Site(Site) {}

// The start-up task's body captures this, so the object must not go away before a submitted task
// has run or been waited for.
Tqx2toolsImpl::~Tqx2toolsImpl() { WaitLoading(); }

template <class Interface>
qxcom::ComPtr<Interface> Tqx2toolsImpl::QuoteService(const GUID& Iid) {
  // The answer to an identifier is that interface (the quote module's objects
  // answer only the derived interface to QueryInterface).
  const auto answer = Site.QueryService(Iid);
  return qxcom::ComPtr<Interface>(static_cast<Interface*>(answer.get()));
}

namespace {

// A missing object of the quote module raises EQXCompError naming NamedIid.
template <class Interface>
Interface& Present(const qxcom::ComPtr<Interface>& Service, const GUID& NamedIid) {
  if (!Service) QXCompError(NamedIid);
  return *Service;
}

}  // namespace

void Tqx2toolsImpl::RunLoad(const std::function<void()>& Body) {
  if (qxui::onMainThread()) {
    const qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
        0, [&](Tqx2baseTask*) { Body(); }, nullptr, false));
    if (Site.SubmitTask(task.get())) {
      task->RunNowOrWait();
      // A failure inside the task stays in the task's state. It is raised again here, so callers
      // see it the same way as a failure of the inline path.
      if (!task->GetIsRunOk()) throw qxcom::OleError(E_FAIL, qxcom::utf8ToUtf16(task->GetErrorMessage()));
      return;
    }
  }
  Body();
}

void Tqx2toolsImpl::LoadTradeDates(IQuoteEnum& Quotes) {
  TOwnedVariant list;
  // check throws on a failed call, so TradeDates keeps its old list.
  qxcom::check(Quotes.Get_TradeDateList(&list.Value));
  Tqx2DateArray dates;
  VarArrayToDates(list.Value, dates);
  // Only the swap is locked. The COM reads above happen outside the lock, so readers of the old
  // dates are not held up.
  const std::lock_guard lock(StateLock);
  TradeDates = std::move(dates);
}

// The new table replaces the old one only once it is built whole: a failure
// keeps the lists that were there.
void Tqx2toolsImpl::LoadStockTable(IStockEnum2& Stocks) {
  int32_t prepared = 0;
  qxcom::check(Stocks.Prepare(&prepared));
  auto table = std::make_shared<const TInternalStockEnum>(Stocks);
  // RepeatedIDs is read from the finished table, and one log line is written per ID it returns.
  for (int32_t id : table->RepeatedIDs())
    Site.Log(u"股票代码表中重复的股票编号（保留第一个）：" + qxcom::utf8ToUtf16(std::to_string(id)));
  const std::lock_guard lock(StateLock);
  StockTable = std::move(table);
}

// Called on the main thread: the quote module's objects are asked for here,
// the task only reads through them.
void Tqx2toolsImpl::StartLoading() {
  const auto quotes = QuoteService<IQuoteEnum>(IID_IQuoteEnum);
  const auto stocks = QuoteService<IStockEnum2>(IID_IStockEnum2);
  const auto loadBoth = [this, quotes, stocks](Tqx2baseTask*) {
    LoadTradeDates(Present(quotes, IID_IQuoteEnum));
    LoadStockTable(Present(stocks, IID_IStockEnum));
  };
  qxcom::ComPtr<Tqx2baseTask> task;
  {
    const std::lock_guard lock(StateLock);
    // Only the first call makes a task. A later call finds StartupTask set, gets no task of its
    // own and waits instead.
    if (!StartupTask) task = StartupTask = qxcom::ComPtr<Tqx2baseTask>(new Tqx2baseTask(0, loadBoth, nullptr, false));
  }
  if (!task) return WaitLoading();
  // The task manager took it, so the load runs later and WaitLoading joins it.
  if (Site.SubmitTask(task.get())) return;
  {
    const std::lock_guard lock(StateLock);
    // No task manager took it. StartupTask is cleared before the inline run so that WaitLoading
    // never waits on a task that was not submitted, and a failure of loadBoth passes to the
    // caller.
    StartupTask.reset();
  }
  loadBoth(task.get());
}

void Tqx2toolsImpl::WaitLoading() {
  qxcom::ComPtr<Tqx2baseTask> task;
  {
    const std::lock_guard lock(StateLock);
    // The task is copied under the lock and waited for outside it, because the loads take
    // StateLock themselves to store their results.
    task = StartupTask;
  }
  if (!task) return;
  task->RunNowOrWait();
  const std::lock_guard lock(StateLock);
  // Clears only the task it waited for, so a task that has since replaced it stays.
  if (StartupTask == task) StartupTask.reset();
}

void Tqx2toolsImpl::RefreshDates(bool Force) {
  WaitLoading();
  bool empty;
  {
    const std::lock_guard lock(StateLock);
    empty = TradeDates.empty();
  }
  // With Force false and dates already loaded, nothing is reloaded; an empty list loads even
  // without Force.
  if (!Force && !empty) return;
  const auto quotes = QuoteService<IQuoteEnum>(IID_IQuoteEnum);
  RunLoad([&] { LoadTradeDates(Present(quotes, IID_IQuoteEnum)); });
}

void Tqx2toolsImpl::RefreshTable(bool Force) {
  WaitLoading();
  bool empty;
  {
    const std::lock_guard lock(StateLock);
    // The table counts as empty when none has been stored yet or when it holds no entries.
    empty = !StockTable || StockTable->Count() == 0;
  }
  if (!Force && !empty) return;
  const auto stocks = QuoteService<IStockEnum2>(IID_IStockEnum2);
  RunLoad([&] { LoadStockTable(Present(stocks, IID_IStockEnum)); });
}

qxcom::ComPtr<TStkIDsImpl2> Tqx2toolsImpl::NewList() {
  RefreshTable(false);
  const std::lock_guard lock(StateLock);
  // The list holds the shared table, so a later reload leaves lists already handed out on their
  // old table.
  return qxcom::ComPtr<TStkIDsImpl2>(new TStkIDsImpl2(StockTable));
}

HRESULT Tqx2toolsImpl::RefreshTradeDates(VARIANT_BOOL Force) {
  // Any nonzero VARIANT_BOOL counts as a forced refresh.
  return safeCall([&] { RefreshDates(Force != VARIANT_FALSE); });
}

HRESULT Tqx2toolsImpl::RefreshStockTable(VARIANT_BOOL Force) {
  return safeCall([&] { RefreshTable(Force != VARIANT_FALSE); });
}

HRESULT Tqx2toolsImpl::CreateStkIDs(IStkIDs** Result) {
  if (!Result) return E_POINTER;
  // detach hands the new list's reference to the caller.
  return safeCall([&] { *Result = qxcom::ComPtr<IStkIDs>(NewList()).detach(); });
}

HRESULT Tqx2toolsImpl::CreateStkIDs2(Iqx2StkIDs** Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = qxcom::ComPtr<Iqx2StkIDs>(NewList()).detach(); });
}

HRESULT Tqx2toolsImpl::CreateDateServer(Iqx2DateServer** Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] {
    RefreshDates(false);
    std::vector<int32_t> dates;
    {
      const std::lock_guard lock(StateLock);
      // The dates are copied under the lock; the server is built outside it from that copy.
      dates = TradeDates;
    }
    *Result = qxcom::ComPtr<Iqx2DateServer>(new Tqx2DateServer(dates)).detach();
  });
}
