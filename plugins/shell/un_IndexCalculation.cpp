#include "plugins/shell/un_IndexCalculation.h"

#include "platform/ui/main_thread_queue.h"
#include "qx2base/interfaces/QuoteRecords.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/routines/un_qxPublic.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QCoreApplication>
#include <cmath>
#include <string>
#include <thread>

namespace {

// The answer to an identifier is that interface (the quote module's objects
// answer only their derived interface to QueryInterface); none when missing.
template <class Interface>
qxcom::ComPtr<Interface> Optional(IIndexCalcSite& Site, const GUID& Iid) {
  const auto answer = Site.QueryService(Iid);
  return qxcom::ComPtr<Interface>(static_cast<Interface*>(answer.get()));
}

template <class Interface>
qxcom::ComPtr<Interface> Required(IIndexCalcSite& Site, const GUID& Iid) {
  auto answer = Optional<Interface>(Site, Iid);
  if (!answer) QXCompError(Iid);
  return answer;
}

template <class Interface>
Interface& Present(const qxcom::ComPtr<Interface>& Service, const GUID& Iid) {
  if (!Service) QXCompError(Iid);
  return *Service;
}

class TQuoteCalcEngine final : public ICalcEngine {
 public:
  TQuoteCalcEngine(IIndexCalcSite& Site, qxcom::ComPtr<Iqx2IndexFactory2> GivenFactory)
      : Site(Site), Factory_(std::move(GivenFactory)) {
    if (Factory_) return;  // the caller's requests are in it: only the run goes there
    Factory_ = Optional<Iqx2IndexFactory2>(Site, IID_Iqx2IndexFactory2);
    Quotes_ = Optional<IQuoteEnum2>(Site, IID_IQuoteEnum2);
    IndexCache_ = Optional<Iqx2IndexCache>(Site, IID_Iqx2IndexCache);
  }

  void PrepareQuoteSide() override {
    IQuoteEnum2& quotes = Quotes();
    quotes.Set_CacheCount(10000);
    OpenSectorStores(quotes);
    HandCachesOn(quotes);
  }

  void PrepareNewCaches() override {
    IQuoteEnum2& quotes = Quotes();
    Iqx2CacheFactory& caches = CacheFactory();
    qxcom::check(quotes.Set_QuoteCache(caches.CreateQuoteCache("", "")));
    OpenSectorStores(quotes);
    qxcom::check(IndexCache().Set_Cache(caches.CreateIndexCache("", "")));
    HandCachesOn(quotes);
  }

  std::vector<TCalcPack> LoadPacks() override { return LoadCalcPacks(Quotes()); }

  int32_t PreviousTradingDay(int32_t StockID, int32_t Date) override {
    const auto* record = reinterpret_cast<const QxQuoteRecord*>(Quotes().ReadQuote(StockID, Date, 1, 1));
    if (!record) return 0;
    const TDayQuoteFields day = ReadDayQuote(record);
    return day.Date == Date && IsTradeDay(day.State) ? day.LastDate : 0;
  }

  bool HasValue(const char* Pack, int32_t StockID, int32_t Date) override {
    const qxcom::WideString name = qxcom::WideString::fromUtf8(Pack);
    int32_t length = 0;
    const void* values = nullptr;
    return SUCCEEDED(IndexCache().GetValues(StockID, Date, name.get(), &length, &values)) && length > 0 && values;
  }

  void Clear() override { qxcom::check(Factory().Clear()); }
  void CalculateRange(const char* Pack, int32_t StockID, int32_t EndDate, int32_t StartDate, bool Force) override {
    qxcom::check(Factory().CalculateRange(Pack, StockID, EndDate, StartDate, Force ? VARIANT_TRUE : VARIANT_FALSE));
  }
  void CalculateAll(IProgressEvent* Sink, int32_t A, int32_t B) override {
    qxcom::check(Factory().CalculateAll(Sink, A, B));
  }
  void Prepare() override { qxcom::check(Factory().Prepare()); }

 private:
  // The quote cache to the indicator cache, and that to the factory.
  void HandCachesOn(IQuoteEnum2& Quotes) {
    Iqx2IndexCache& cache = IndexCache();
    qxcom::check(cache.Set_QuoteSource(Quotes.Get_QuoteCachePtr()));
    cache.Set_TrimFlag(1);
    cache.Set_ItemLimit(100000);
    QxIndexCache* store = nullptr;
    qxcom::check(cache.Get_Cache(&store));
    qxcom::check(Factory().Set_IndexCache(store));
  }

  IQuoteEnum2& Quotes() { return Present(Quotes_, IID_IQuoteEnum2); }
  Iqx2IndexCache& IndexCache() { return Present(IndexCache_, IID_Iqx2IndexCache); }
  Iqx2IndexFactory2& Factory() { return Present(Factory_, IID_Iqx2IndexFactory2); }
  // Only for new caches, made on the main thread.
  Iqx2CacheFactory& CacheFactory() {
    if (!CacheFactory_) CacheFactory_ = Required<Iqx2CacheFactory>(Site, IID_Iqx2CacheFactory);
    return *CacheFactory_;
  }

  IIndexCalcSite& Site;
  qxcom::ComPtr<Iqx2IndexFactory2> Factory_;
  qxcom::ComPtr<IQuoteEnum2> Quotes_;
  qxcom::ComPtr<Iqx2IndexCache> IndexCache_;
  qxcom::ComPtr<Iqx2CacheFactory> CacheFactory_;
};

QString TextOf(const qxcom::WideString& Text) { return QString::fromStdU16String(Text.toUtf16()); }

}  // namespace

std::unique_ptr<ICalcEngine> NewQuoteCalcEngine(IIndexCalcSite& Site, qxcom::ComPtr<Iqx2IndexFactory2> GivenFactory) {
  return std::make_unique<TQuoteCalcEngine>(Site, std::move(GivenFactory));
}

// ---- boards ----

int32_t SectorIndexOf(ISector& Sector) {
  int32_t index = 0;
  qxcom::check(Sector.Get_Index(&index));
  return index;
}

QString SectorNameOf(ISector& Sector) {
  qxcom::WideString name;
  qxcom::check(Sector.Get_Name(name.put()));
  return TextOf(name);
}

namespace {

void WalkBelow(ISector& Parent, int Depth, const std::function<void(ISector&, int, bool)>& Visit) {
  int32_t count = 0;
  qxcom::check(Parent.Get_SubSectorCount(&count));
  for (int32_t i = 0; i < count; ++i) {
    qxcom::ComPtr<ISector> sector;
    qxcom::check(Parent.Get_SubSector(i, sector.put()));
    if (!sector) continue;
    int32_t children = 0, stocks = 0;
    qxcom::check(sector->Get_SubSectorCount(&children));
    qxcom::check(sector->Get_StockIDCount(&stocks));
    Visit(*sector, Depth, children == 0 && stocks > 0);
    WalkBelow(*sector, Depth + 1, Visit);
  }
}

}  // namespace

void WalkSectors(ISector& Root, const std::function<void(ISector& Sector, int Depth, bool Calculable)>& Visit) {
  WalkBelow(Root, 0, Visit);
}

// ---- lists ----

void TCalcLists::Make(IIndexCalcSite& Site) {
  if (Stocks && Dates) return;
  const auto tools = Required<Iqx2tools>(Site, IID_Iqx2tools);
  if (!Stocks) qxcom::check(tools->CreateStkIDs2(Stocks.put()));
  if (!Dates) qxcom::check(tools->CreateDateServer(Dates.put()));
}

int32_t TCalcLists::LastTradeDate() const {
  int32_t count = 0, date = 0;
  if (!Dates) return 0;
  qxcom::check(Dates->Get_DateCount(&count));
  if (count > 0) qxcom::check(Dates->Get_Dates(count - 1, &date));
  return date;
}

int32_t TCalcLists::StockCount() const {
  int32_t count = 0;
  if (Stocks) qxcom::check(Stocks->Get_Count(&count));
  return count;
}

int32_t TCalcLists::StockIDAt(int32_t Index) const {
  int32_t id = 0;
  qxcom::check(Stocks->Get_StockID(Index, &id));
  return id;
}

bool TCalcLists::Describe(int32_t StockID, QString& Code, QString& Name) const {
  if (!Stocks) return false;
  int32_t index = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(Stocks->IndexOfID(StockID, &index, &found)) || !found) return false;
  qxcom::WideString code, name;
  qxcom::check(Stocks->Get_StockCode(index, code.put()));
  qxcom::check(Stocks->Get_StockName(index, name.put()));
  Code = TextOf(code);
  Name = TextOf(name);
  return true;
}

// ---- runs ----

void RequestWholeMarket(ICalcEngine& Engine, const TCalcLists& Lists, const std::vector<TCalcPack>& Packs,
                        int32_t Date) {
  const int32_t stocks = Lists.StockCount();
  for (int32_t i = 0; i < stocks; ++i) {
    const int32_t id = Lists.StockIDAt(i);
    Engine.CalculateRange(kCommonPackName.Utf8, id, Date, 0, false);
    Engine.CalculateRange(kMagicPackName.Utf8, id, Date, 0, false);
    const int32_t before = Engine.PreviousTradingDay(id, Date);
    const bool beforeMissing = before > 0 && !Engine.HasValue(kCostDistributionPackName.Utf8, id, before);
    Engine.CalculateRange(kCostDistributionPackName.Utf8, id, Date, beforeMissing ? before : Date, false);
  }
  for (const TCalcPack& pack : Packs) {
    if (!pack.Root) continue;
    WalkSectors(*pack.Root, [&](ISector& Sector, int, bool Calculable) {
      if (Calculable) Engine.CalculateRange(kSectorCommonPackName.Utf8, SectorIndexOf(Sector), Date, 0, false);
    });
  }
  Engine.CalculateRange(kIndexCommonPackName.Utf8, kSystemCompositeStockID, Date, 0, false);
}

void RunRequests(ICalcEngine& Engine, IProgressEvent* Sink, int32_t A, int32_t B) {
  try {
    Engine.CalculateAll(Sink, A, B);
  } catch (...) {
    Engine.Prepare();
    throw;
  }
  Engine.Prepare();
}

// ---- progress ----

TCalcProgressSink::TCalcProgressSink(Tqx2UITask& Run, std::function<bool()> Canceled)
    : Run(&Run), Canceled(std::move(Canceled)) {}

// On the main thread the run blocks its loop: the message goes at once, and
// any click on "中止" is handled here, between two steps of the engine.
HRESULT TCalcProgressSink::OnProgress(int32_t Position, int32_t Total, BSTR Text1, BSTR) {
  const std::u16string_view text(Text1 ? Text1 : u"", SysStringLen(Text1));
  const int32_t stockID = static_cast<int32_t>(std::strtol(qxcom::utf16ToUtf8(text).c_str(), nullptr, 10));
  const intptr_t packed = (static_cast<intptr_t>(Total & 0xFFFF) << 16) | (Position & 0xFFFF);
  Run->PostToOwner(WM_CALC_PROGRESS, packed, stockID);
  if (qxui::onMainThread())
    QCoreApplication::processEvents();
  else
    std::this_thread::yield();
  return S_OK;
}

HRESULT TCalcProgressSink::Get_Canceled(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = Canceled && Canceled() ? 1 : 0;
  return S_OK;
}

TCalcProgress DescribeProgress(intptr_t WParam, intptr_t LParam, const TCalcLists& Lists) {
  const int position = static_cast<int>(WParam & 0xFFFF);
  const int count = static_cast<int>((WParam >> 16) & 0xFFFF);
  if (count <= 0) return {0, {}};
  QString code, name;
  const QString line = Lists.Describe(static_cast<int32_t>(LParam), code, name)
                           ? QStringLiteral("正在计算股票...%1 %2 [%3/%4]").arg(code, name).arg(position + 1).arg(count)
                           : QStringLiteral("正在计算指标...[%1/%2]").arg(position + 1).arg(count);
  return {static_cast<int>(std::trunc((position + 1) * 100.0 / count)), line};
}
