#include "plugins/tools/un_qx2toolsImpl.h"

#include "plugins/tools/un_qx2DateServer.h"
#include "qx2base/routines/un_qxPublic.h"

#include <unistd.h>

#include <string>

namespace {

bool OnMainThread() { return ::gettid() == ::getpid(); }

// Owns a variant that an operation filled.
struct TOwnedVariant {
  VARIANT Value{};
  ~TOwnedVariant() { VariantClear(&Value); }
};

}  // namespace

Tqx2toolsImpl::Tqx2toolsImpl(IToolsPluginSite& Site) : Site(Site) {}

Tqx2toolsImpl::~Tqx2toolsImpl() { WaitLoading(); }

template <class Interface>
qxcom::ComPtr<Interface> Tqx2toolsImpl::QuoteService(const GUID& Iid, const GUID& NamedIid) {
  // The answer to an identifier is that interface (the quote module's objects
  // answer only the derived interface to QueryInterface).
  const auto answer = Site.QueryService(Iid);
  if (!answer) QXCompError(NamedIid);
  return qxcom::ComPtr<Interface>(static_cast<Interface*>(answer.get()));
}

void Tqx2toolsImpl::RunLoad(const std::function<void()>& Body) {
  if (OnMainThread()) {
    const qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
        0, [&](Tqx2baseTask*) { Body(); }, nullptr, true));
    if (Site.SubmitTask(task.get())) {
      if (!task->WaitFor()) throw qxcom::OleError(E_FAIL, qxcom::utf8ToUtf16(task->GetErrorMessage()));
      return;
    }
  }
  Body();
}

void Tqx2toolsImpl::LoadTradeDates() {
  const auto quotes = QuoteService<IQuoteEnum>(IID_IQuoteEnum, IID_IQuoteEnum);
  TOwnedVariant list;
  qxcom::check(quotes->Get_TradeDateList(&list.Value));
  Tqx2DateArray dates;
  VarArrayToDates(list.Value, dates);
  const std::lock_guard lock(StateLock);
  TradeDates = std::move(dates);
}

// The new table replaces the old one only once it is built whole: a failure
// keeps the lists that were there.
void Tqx2toolsImpl::LoadStockTable() {
  const auto stocks = QuoteService<IStockEnum2>(IID_IStockEnum2, IID_IStockEnum);
  int32_t prepared = 0;
  qxcom::check(stocks->Prepare(&prepared));
  auto table = std::make_shared<const TInternalStockEnum>(*stocks);
  for (int32_t id : table->RepeatedIDs())
    Site.Log(u"股票代码表中重复的股票编号（保留第一个）：" + qxcom::utf8ToUtf16(std::to_string(id)));
  const std::lock_guard lock(StateLock);
  StockTable = std::move(table);
}

void Tqx2toolsImpl::StartLoading() {
  const auto loadBoth = [this](Tqx2baseTask*) {
    LoadTradeDates();
    LoadStockTable();
  };
  qxcom::ComPtr<Tqx2baseTask> task;
  {
    const std::lock_guard lock(StateLock);
    if (!StartupTask) task = StartupTask = qxcom::ComPtr<Tqx2baseTask>(new Tqx2baseTask(0, loadBoth, nullptr, true));
  }
  if (!task) return WaitLoading();
  if (Site.SubmitTask(task.get())) return;
  {
    const std::lock_guard lock(StateLock);
    StartupTask.reset();
  }
  loadBoth(task.get());
}

void Tqx2toolsImpl::WaitLoading() {
  qxcom::ComPtr<Tqx2baseTask> task;
  {
    const std::lock_guard lock(StateLock);
    task = StartupTask;
  }
  if (!task) return;
  task->WaitFor();
  const std::lock_guard lock(StateLock);
  if (StartupTask == task) StartupTask.reset();
}

void Tqx2toolsImpl::RefreshDates(bool Force) {
  WaitLoading();
  bool empty;
  {
    const std::lock_guard lock(StateLock);
    empty = TradeDates.empty();
  }
  if (Force || empty) RunLoad([this] { LoadTradeDates(); });
}

void Tqx2toolsImpl::RefreshTable(bool Force) {
  WaitLoading();
  bool empty;
  {
    const std::lock_guard lock(StateLock);
    empty = !StockTable || StockTable->Count() == 0;
  }
  if (Force || empty) RunLoad([this] { LoadStockTable(); });
}

qxcom::ComPtr<TStkIDsImpl2> Tqx2toolsImpl::NewList() {
  RefreshTable(false);
  const std::lock_guard lock(StateLock);
  return qxcom::ComPtr<TStkIDsImpl2>(new TStkIDsImpl2(StockTable));
}

HRESULT Tqx2toolsImpl::RefreshTradeDates(VARIANT_BOOL Force) {
  return safeCall([&] { RefreshDates(Force != VARIANT_FALSE); });
}

HRESULT Tqx2toolsImpl::RefreshStockTable(VARIANT_BOOL Force) {
  return safeCall([&] { RefreshTable(Force != VARIANT_FALSE); });
}

HRESULT Tqx2toolsImpl::CreateStkIDs(IStkIDs** Result) {
  if (!Result) return E_POINTER;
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
      dates = TradeDates;
    }
    *Result = qxcom::ComPtr<Iqx2DateServer>(new Tqx2DateServer(dates)).detach();
  });
}
