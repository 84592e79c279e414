// The K-line window over a stock of 6,100 trade days in a quote store made by
// the program: opening a stock (quote read, moving-average-cost lines, date
// server, first paint of every pane), and a full repaint of the window's panes
// with all 6,000 days of a page visible (the date range moved by one day), at
// 1920 x 1080. The reference is the bare quote read of the same stock
// (PrepareByID and a walk over its records). Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include "bench/BenchSettings.h"

#include <QCoreApplication>
#include <cmath>
#include <filesystem>
#include <memory>

#include "plugins/chart/frm_KLine.h"
#include "qx2base/interfaces/QuoteRecords.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"

namespace {

using VKN::Util::Handle;
using VKN::Vantix::IO::DayQuote;
using VKN::Vantix::IO::MultiTableQuoteWriter;
using VKN::Vantix::IO::StockEntry;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;

constexpr int kDays = 6100;  // room to move a 6,000-day page
constexpr int kPage = 6000;
constexpr int32_t kStocks[] = {0x1010001, 0x1010002};

class Store {
 public:
  Store() : dates_(qxbench::tradeDates(kDays)) {
    folder_ = qxbench::makeBenchFolder("qxbench-kline-");
    envPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder_ + "/env");
    host_ = std::make_unique<VKN::Util::CAllocatorHost>(false, folder_ + "/stat.log");
    sectors_ = new CSharedDB(VKN::Vantix::IO::kDefaultSharingName, "sectors.bin::vantix::DB_HASH");
    write();
  }
  ~Store() {
    sectors_.reset();
    host_.reset();
    envPath_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  qxcom::ComPtr<IQuoteEnum2> newQuotes() const { return qxcom::ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2()); }

 private:
  // A wandering price with every 250th day suspended.
  void write() {
    InterfaceHandle<MultiTableQuoteWriter> writer = new MultiTableQuoteWriter;
    writer->setDBMap(new CSharedDBMap(VKN::Vantix::IO::kDefaultSharingName, VKN::Vantix::IO::kDefaultQuoteDatabaseId));
    std::vector<StockEntry> entries;
    for (int32_t id : kStocks) entries.push_back({id, dates_.front(), "s", "600000", "S", 1});
    writer->writeStockList(entries.data(), uint32_t(entries.size()));
    writer->writeTradeDates(dates_.data(), uint32_t(dates_.size()));
    for (int32_t id : kStocks) {
      std::vector<DayQuote> records;
      float close = 10;
      for (std::size_t i = 0; i < dates_.size(); ++i) {
        DayQuote q;
        q.id = id;
        q.date = dates_[i];
        const float next = std::max(1.0f, close * (1.0f + 0.03f * float(std::sin(double(i) * 0.37 + id))));
        q.open = close;
        q.close = next;
        q.high = std::max(close, next) * 1.01f;
        q.low = std::min(close, next) * 0.99f;
        q.prevClose = close;
        q.prevDate = i ? dates_[i - 1] : 0;
        q.state = i == 0 ? 2 : (i % 250 == 0 ? 1 : 0);
        q.volume = 1000 + float(i % 97) * 50;
        q.amount = q.volume * q.close;
        q.TQ = 50000;
        q.tradingDays = uint16_t(i);
        records.push_back(q);
        close = next;
      }
      writer->writeQuotes(records.data(), uint32_t(records.size()));
    }
  }

  std::vector<int32_t> dates_;
  std::string folder_;
  Handle<VKN::Util::CSharedString> envPath_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
  Handle<CSharedDB> sectors_;
};

Store& store() {
  static Store instance;
  return instance;
}

// The stock table of the two stocks.
class Stocks final : public TDispatchedObject<Stocks, IStkIDs> {
 public:
  static constexpr qxcom::InterfaceEntry<Stocks> interfaceTable[] = {
      qxcom::interfaceEntry<Stocks, IStkIDs>(IID_IStkIDs)};
  HRESULT Get_Count(int32_t* Result) override { return *Result = 2, S_OK; }
  HRESULT Get_StockID(int32_t Index, int32_t* Result) override { return *Result = kStocks[Index & 1], S_OK; }
  HRESULT Get_StockCode(int32_t Index, BSTR* Result) override { return text(Index ? u"600002" : u"600001", Result); }
  HRESULT Get_StockName(int32_t, BSTR* Result) override { return text(u"示例股票", Result); }
  HRESULT Get_Market(int32_t, int32_t* Result) override { return *Result = 0, S_OK; }
  HRESULT IndexOfID(int32_t ID, int32_t* Index, VARIANT_BOOL* Found) override {
    *Index = ID == kStocks[0] ? 0 : ID == kStocks[1] ? 1 : -1;
    *Found = *Index >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT IndexOfCode(BSTR, int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IndexOfName(BSTR, int32_t*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Get_Spell(int32_t, BSTR*) override { return E_NOTIMPL; }

 private:
  static HRESULT text(const char16_t* Value, BSTR* Result) {
    *Result = qxcom::WideString(Value).detach();
    return S_OK;
  }
};

struct Window {
  Window() {
    TKlineWindowServices services;
    services.NewStockTable = [] { return qxcom::ComPtr<IStkIDs>(new Stocks); };
    services.Load.NewQuoteEnum = [] { return store().newQuotes(); };
    services.Load.NewIndexCache = [](QxQuoteCache* quotes) {
      qxcom::ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
      cache->Set_QuoteSource(quotes);
      return cache;
    };
    services.Load.NewIndexFactory = [] { return qxcom::ComPtr<Iqx2IndexFactory>(new VKN::COM::CIndexFactory); };
    services.IndexSources.NewQuoteEnum = [] { return store().newQuotes(); };
    services.NewDateServer = [] { return qxcom::ComPtr<Iqx2DateServer>(new Tqx2DateServer); };
    frame = std::make_unique<TfrmKLine>(services);
    frame->resize(1920, 1080);
    frame->show();
    QCoreApplication::processEvents();
  }
  std::unique_ptr<TfrmKLine> frame;
};

// Selecting the other stock: its quotes, MAC lines, date server and the first paint.
void OpenStock(benchmark::State& state) {
  Window w;
  int next = 0;
  for (auto _ : state) {
    w.frame->SelectStock(next);
    next ^= 1;
  }
}
BENCHMARK(OpenStock)->Unit(benchmark::kMillisecond);

// Moving a 6,000-day page by one day repaints every layer of the chart and
// the panes that follow the date.
void FullRepaint(benchmark::State& state) {
  Window w;
  w.frame->SelectStock(0);
  Iqx2DateServer* dates = w.frame->DateServer();
  dates->Set_PageSize(kPage);
  int32_t step = 1;
  for (auto _ : state) {
    dates->MoveRange(-step);
    step = -step;
  }
  state.SetLabel(std::to_string(kPage) + " days");
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMillisecond);

// The reference: the bare read of the same stock.
void QuoteRead(benchmark::State& state) {
  const auto quotes = store().newQuotes();
  int next = 0;
  for (auto _ : state) {
    quotes->PrepareByID(kStocks[next]);
    int32_t count = 0;
    quotes->Get_Count(&count);
    float sum = 0;
    for (int32_t k = 0; k < count; ++k)
      sum += qxrecord::fieldAt<float>(quotes->Get_ItemAt(k), 13);  // the close, at an odd offset
    benchmark::DoNotOptimize(sum);
    next ^= 1;
  }
}
BENCHMARK(QuoteRead)->Unit(benchmark::kMillisecond);

}  // namespace
