#include "plugins/chart/un_KlineWindowHost.h"

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qxPublic/un_StoreDates.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QDesktopServices>
#include <climits>
#include <memory>

namespace {

// The host's objects a window's loads use. The host answers on the main
// thread only: they are looked up there when a load starts (PrepareLoad) and
// the load's body, on its task, takes them through the window's services.
// One load runs at a time, so the body and the next lookup never meet.
struct THostObjects {
  // Looked up for each load (each is the window's after it).
  qxcom::ComPtr<IQuoteEnum2> StockQuotes;
  qxcom::ComPtr<IQuoteEnum2> IndexQuotes;
  qxcom::ComPtr<Iqx2CCTVDataEnum> Forecasts;
  // Looked up by TWindowQuotes for the first load and again when the store
  // changed.
  qxcom::ComPtr<Iqx2CacheFactory> Caches;
  // Looked up once and handed to every load that asks (until one delivers
  // what they are for).
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  qxcom::ComPtr<Iqx2IndexFactory> IndexFactory;
  bool LookedUp = false;

  void Prepare() {
    StockQuotes = PluginService<IQuoteEnum2>(IID_IQuoteEnum2);
    IndexQuotes = PluginService<IQuoteEnum2>(IID_IQuoteEnum2);
    Forecasts = PluginService<Iqx2CCTVDataEnum>(IID_Iqx2CCTVDataEnum);
    if (LookedUp) return;
    LookedUp = true;
    IndexCache = PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache);
    IndexFactory = PluginService<Iqx2IndexFactory>(IID_Iqx2IndexFactory);
  }
};

// The quote enumerators of one window, all over one quote cache of the
// window's own that keeps every record it read, made with the first: one for
// each load of a stock and one for the index pane. A quote cache reads the
// market's lists, ex-rights tables and the composite index's whole history
// when it is made, so it is made once, on the first load's task, and again
// only when the store's trade dates changed (a download since): the cache
// knows the dates and records it was made over only.
class TWindowQuotes {
 public:
  explicit TWindowQuotes(std::shared_ptr<THostObjects> Host) : Host(std::move(Host)) {}

  // On the main thread, between loads. The next load starts over a new
  // cache when the store changed.
  void PrepareLoad() {
    Host->Prepare();
    const TStoreDates now = TStoreDates::Now();
    if (now != Seen || !Host->Caches) {
      Host->Caches = PluginService<Iqx2CacheFactory>(IID_Iqx2CacheFactory);
      Cache = nullptr;
    }
    Seen = now;
  }
  // On the main thread, between loads: whether the store's trade dates
  // changed since the last load started.
  bool StoreChanged() const { return Cache && TStoreDates::Now() != Seen; }

  qxcom::ComPtr<IQuoteEnum2> StockEnum() { return overCache(std::move(Host->StockQuotes)); }
  qxcom::ComPtr<IQuoteEnum2> IndexEnum() { return overCache(std::move(Host->IndexQuotes)); }

 private:
  qxcom::ComPtr<IQuoteEnum2> overCache(qxcom::ComPtr<IQuoteEnum2> Quotes) {
    if (!Quotes) return Quotes;
    if (!Cache) {
      if (Host->Caches) {
        qxcom::check(Quotes->Set_QuoteCache(Host->Caches->CreateQuoteCache("", "")));
        Quotes->Set_CacheCount(INT_MAX);
      }
      Cache = Quotes->Get_QuoteCachePtr();
    } else {
      qxcom::check(Quotes->Set_QuoteCache(Cache));
    }
    return Quotes;
  }

  std::shared_ptr<THostObjects> Host;
  // Kept by the cache factory of Host, which a new cache replaces, so that
  // the old caches go with the enumerators still over them.
  QxQuoteCache* Cache = nullptr;
  TStoreDates Seen;
};

// The window's indicator cache over its quote cache.
qxcom::ComPtr<Iqx2IndexCache> indexCacheOver(const THostObjects& Host, QxQuoteCache* Quotes) {
  const qxcom::ComPtr<Iqx2IndexCache>& cache = Host.IndexCache;
  if (!cache) return cache;
  if (Host.Caches) qxcom::check(cache->Set_Cache(Host.Caches->CreateIndexCache("", "")));
  qxcom::check(cache->Set_QuoteSource(Quotes));
  return cache;
}

// The finance figures of the window's loads, over the shared hash database
// of the quarterly reports, through a cache opened for each load: a cache
// keeps what it read, and the report packs it found when it was opened, while
// every download but the classroom's may bring reports (with the base data
// the quote and fund downloads fetch first), also without new trade dates. A
// load reads a few quarters of one stock, so the opening costs next to
// nothing beside it.
class TFinanceSource {
 public:
  // On the main thread, between loads: what the next load opens its cache with.
  void PrepareLoad() {
    Cache = PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache);
    Caches = PluginService<Iqx2CacheFactory>(IID_Iqx2CacheFactory);
    Opened = false;
  }

  // On the load's task.
  bool Figures(int32_t StockID, int32_t QuarterCode, float& ROE, float& WIR) {
    if (!Opened) open();
    TFinanceFigures figures{};
    if (!GetFinanceROEAndWIR(Cache.get(), StockID, QuarterCode, figures) || figures.State != 0) return false;
    ROE = figures.ROE;
    WIR = figures.WIR;
    return true;
  }

 private:
  void open() {
    if (!Cache) QXCompError(IID_Iqx2IndexCache);
    if (Caches) qxcom::check(Cache->Set_Cache(Caches->CreateSharedQuoteCache(kFinanceDatabaseShareName, "")));
    Opened = true;
  }

  qxcom::ComPtr<Iqx2IndexCache> Cache;
  // Keeps the database cache it made until the next load's replaces it.
  qxcom::ComPtr<Iqx2CacheFactory> Caches;
  bool Opened = false;
};

}  // namespace

TKlineWindowServices HostKlineServices() {
  TKlineWindowServices services;
  services.NewStockTable = [tools = PluginService<Iqx2tools>(IID_Iqx2tools)] {
    qxcom::ComPtr<IStkIDs> table;
    if (tools) qxcom::check(tools->CreateStkIDs(table.put()));
    return table;
  };
  const auto host = std::make_shared<THostObjects>();
  const auto quotes = std::make_shared<TWindowQuotes>(host);
  const auto finance = std::make_shared<TFinanceSource>();
  services.PrepareLoad = [quotes, finance] {
    quotes->PrepareLoad();
    finance->PrepareLoad();
  };
  services.StoreChanged = [quotes] { return quotes->StoreChanged(); };
  services.Load.NewQuoteEnum = [quotes] { return quotes->StockEnum(); };
  services.Load.NewIndexCache = [host](QxQuoteCache* Quotes) { return indexCacheOver(*host, Quotes); };
  services.Load.NewIndexFactory = [host] { return host->IndexFactory; };
  services.Load.FinanceFigures = [finance](int32_t StockID, int32_t QuarterCode, float& ROE, float& WIR) {
    return finance->Figures(StockID, QuarterCode, ROE, WIR);
  };
  services.NewDateServer = [] { return PluginService<Iqx2DateServer>(IID_Iqx2DateServer); };
  services.IndexSources = {[quotes] { return quotes->IndexEnum(); }, [host] { return std::move(host->Forecasts); }};
  if (const auto users = PluginService<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory))
    services.Settings = users->GetUserInfo(QStringLiteral("Kline"));
  services.Hint = [](const QString& Text, int32_t DelaySeconds) {
    if (PluginMain) PluginMain->ShowMessage(Text.toStdU16String(), DelaySeconds);
  };
  services.SubmitTask = [](Tqx2UITask& Task) { return PluginMain && PluginMain->SubmitTask(&Task, 0); };
  services.CancelTask = [](Tqx2UITask& Task) {
    if (PluginMain) PluginMain->CancelTask(&Task);
  };
  if (services.Settings) services.WebLink = QUrl(services.Settings->ReadString(QStringLiteral("WebLink")));
  services.OpenUrl = [](const QUrl& Address) { QDesktopServices::openUrl(Address); };
  services.QueryTool = PluginService<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool);
  return services;
}

qxcom::ComPtr<IqxFrame> OpenKlineFrame(int32_t Date, int32_t StockID, std::vector<int32_t> BrowseList) {
  auto* frame = TfrmQXBase::Create<TfrmKLine>(HostKlineServices());
  frame->SetWindowDate(Date);
  frame->SetStartStockID(StockID);
  frame->SetBrowseList(std::move(BrowseList));
  qxcom::ComPtr<IqxFrame> added;
  if (PluginMain) PluginMain->AddFrame(frame, true, added);
  if (!added) frame->deleteLater();  // no main window took it
  return added;
}
