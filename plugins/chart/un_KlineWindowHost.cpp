#include "plugins/chart/un_KlineWindowHost.h"

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QDesktopServices>
#include <climits>
#include <memory>

namespace {

qxcom::ComPtr<IStkIDs> newStockTable() {
  const auto tools = PluginService<Iqx2tools>(IID_Iqx2tools);
  qxcom::ComPtr<IStkIDs> table;
  if (tools) qxcom::check(tools->CreateStkIDs(table.put()));
  return table;
}

// The quote enumerators of one window, all over one quote cache of the
// window's own that keeps every record it read, made with the first: one for
// each load of a stock and one for the index pane. A quote cache reads the
// market's lists, ex-rights tables and the composite index's whole history
// when it is made, so it is made once.
class TWindowQuotes {
 public:
  qxcom::ComPtr<IQuoteEnum2> NewEnum() {
    auto quotes = PluginService<IQuoteEnum2>(IID_IQuoteEnum2);
    if (!quotes) return quotes;
    if (!Cache) {
      if (const auto caches = PluginService<Iqx2CacheFactory>(IID_Iqx2CacheFactory)) {
        qxcom::check(quotes->Set_QuoteCache(caches->CreateQuoteCache("", "")));
        quotes->Set_CacheCount(INT_MAX);
      }
      Cache = quotes->Get_QuoteCachePtr();
    } else {
      qxcom::check(quotes->Set_QuoteCache(Cache));
    }
    return quotes;
  }

 private:
  QxQuoteCache* Cache = nullptr;  // kept by the cache factory
};

// A new indicator cache of the window's own over its quote cache.
qxcom::ComPtr<Iqx2IndexCache> newIndexCache(QxQuoteCache* Quotes) {
  auto cache = PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache);
  if (!cache) return cache;
  if (const auto caches = PluginService<Iqx2CacheFactory>(IID_Iqx2CacheFactory))
    qxcom::check(cache->Set_Cache(caches->CreateIndexCache("", "")));
  qxcom::check(cache->Set_QuoteSource(Quotes));
  return cache;
}

// The finance cache over the shared hash database of the quarterly reports,
// made on the first question.
class TFinanceSource {
 public:
  bool Figures(int32_t StockID, int32_t QuarterCode, float& ROE, float& WIR) {
    if (!Cache) open();
    TFinanceFigures figures{};
    if (!GetFinanceROEAndWIR(Cache.get(), StockID, QuarterCode, figures) || figures.State != 0) return false;
    ROE = figures.ROE;
    WIR = figures.WIR;
    return true;
  }

 private:
  void open() {
    Cache = PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache);
    if (!Cache) QXCompError(IID_Iqx2IndexCache);
    if (const auto caches = PluginService<Iqx2CacheFactory>(IID_Iqx2CacheFactory))
      qxcom::check(Cache->Set_Cache(caches->CreateSharedQuoteCache(kFinanceDatabaseShareName, "")));
  }
  qxcom::ComPtr<Iqx2IndexCache> Cache;
};

}  // namespace

TKlineWindowServices HostKlineServices() {
  TKlineWindowServices services;
  services.NewStockTable = newStockTable;
  const auto quotes = std::make_shared<TWindowQuotes>();
  services.Load.NewQuoteEnum = [quotes] { return quotes->NewEnum(); };
  services.Load.NewIndexCache = newIndexCache;
  services.Load.NewIndexFactory = [] { return PluginService<Iqx2IndexFactory>(IID_Iqx2IndexFactory); };
  services.Load.FinanceFigures = [finance = std::make_shared<TFinanceSource>()](int32_t StockID, int32_t QuarterCode,
                                                                                float& ROE, float& WIR) {
    return finance->Figures(StockID, QuarterCode, ROE, WIR);
  };
  services.NewDateServer = [] { return PluginService<Iqx2DateServer>(IID_Iqx2DateServer); };
  services.IndexSources = {[quotes] { return quotes->NewEnum(); },
                           [] { return PluginService<Iqx2CCTVDataEnum>(IID_Iqx2CCTVDataEnum); }};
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
