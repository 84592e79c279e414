/*
 * Builds a quote store for the tests and reads it back through the quote module. prepare writes
 * the stock list, the calendar and the records, then opens the cache into cache_, adds any
 * ex-right events and returns an enumerator prepared on the stock. newQuoteEnum and the
 * enumerators handed out by moduleLoad bind to cache_, so they need prepare to have run first.
 * storeForecasts writes one serialized series chunk to a fixed file and opens the module's
 * enumerator on that file. Chart wires a K-line drawer to a layered canvas over a back-buffer
 * image and to a fake date server, and Render composes the layers onto a new image.
 */
#include "tests/plugins/chart/chart_store.h"

#include "platform/ui/fonts.h"
#include "quote/com/COMCCTVDataEnum.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMIndexFactory.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStoreAddresses.h"

namespace chart_test {

qxcom::ComPtr<IQuoteEnum2> ChartStoreTest::prepare(const std::vector<DayQuote>& Records,
                                                   const std::vector<int32_t>& Calendar,
                                                   const std::vector<RightInfo>& Rights,
                                                   const VKN::Vantix::IO::StockEntry* Stock) {
  // The default entry takes its date from the first record, so Records must not be empty.
  const VKN::Vantix::IO::StockEntry sample{
      kStockID, Records.front().date, qxcom::utf8ToGbk("示例股票"), "600001", "SLGP", 1};
  // The prepared stock always comes first in the list, and otherStocks_ follow it in their own
  // order.
  std::vector<VKN::Vantix::IO::StockEntry> stocks{Stock ? *Stock : sample};
  stocks.insert(stocks.end(), otherStocks_.begin(), otherStocks_.end());
  storeStocks(stocks);
  storeDates(Calendar);
  storeQuotes(Records);
  cache_ = openCache();
  // An empty Rights list skips the call.
  if (!Rights.empty()) cache_->add_RightInfo(Rights.data(), uint32_t(Rights.size()), 0);
  qxcom::ComPtr<IQuoteEnum2> quotes = newQuoteEnum();
  // A failed prepare is recorded by the expectation, but the enumerator is still returned.
  EXPECT_EQ(S_OK, quotes->PrepareByID(Stock ? Stock->id : kStockID));
  return quotes;
}

qxcom::ComPtr<IQuoteEnum2> ChartStoreTest::newQuoteEnum() {
  qxcom::ComPtr<IQuoteEnum2> quotes(new VKN::COM::CQuoteEnum1_2());
  // Binds to the cache that prepare opened, through its automation address.
  EXPECT_EQ(S_OK, quotes->Set_QuoteCache(VKN::COM::automationAddress(cache_.get())));
  return quotes;
}

TKlineLoadServices ChartStoreTest::moduleLoad() {
  TKlineLoadServices load;
  // Each load gets a fresh enumerator over cache_. The lambda captures this, so the services must
  // not outlive the fixture.
  load.NewQuoteEnum = [this] { return newQuoteEnum(); };
  load.NewIndexCache = [](QxQuoteCache* quotes) {
    qxcom::ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
    EXPECT_EQ(S_OK, cache->Set_QuoteSource(quotes));
    return cache;
  };
  load.NewIndexFactory = [] { return qxcom::ComPtr<Iqx2IndexFactory>(new VKN::COM::CIndexFactory); };
  return load;
}

qxcom::ComPtr<Iqx2CCTVDataEnum> ChartStoreTest::storeForecasts(const std::vector<VKN::VKNChunk::CCCTVData>& Series) {
  constexpr char kFile[] = "data21.qxdb";
  VKN::VKNChunk::CCCTVQuoteChunk::Record chunk;
  // Keyed with the enumerator's own series key, so the enumerator opened on the same file finds
  // the chunk.
  chunk.index = VKN::COM::CCOMCCTVDataEnum::kSeriesKey;
  chunk.items = Series;
  VKN::ChunkDataType::ByteArray value;
  VKN::VKNChunk::CCCTVQuoteChunk::serialize(chunk, value);
  VKN::Util::Handle<VKN::VKNChunk::CCCTVQuoteChunkEnum> store(new VKN::VKNChunk::CCCTVQuoteChunkEnum(kFile));
  store->insertOne(chunk.index, value);
  return qxcom::ComPtr<Iqx2CCTVDataEnum>(new VKN::COM::CCOMCCTVDataEnum(kFile));
}

RightInfo RightEvent(int32_t Date, bool Bonus) {
  RightInfo r;
  r.id = kStockID;
  r.date = Date;
  r.event = 1;
  r.data[20] = Bonus ? 1 : 0;  // the byte at offset 32 of the record
  r.DR = 0.8f;
  return r;
}

std::vector<int32_t> CalendarOf(const std::vector<DayQuote>& Records) {
  // Takes 400 plus twice the record count in weekdays from the first record's date, then drops
  // those after the last record. For example, 80 records ask for 560 weekdays.
  std::vector<int32_t> dates = Weekdays(Records.front().date, 400 + int32_t(Records.size()) * 2);
  while (!dates.empty() && dates.back() > Records.back().date) dates.pop_back();
  return dates;
}

TKlineFont AxisFont() { return {qxui::makeFont(QStringLiteral("宋体"), -12), 0xC0C0C0}; }
TKlineFont NameFont() {
  QFont font = qxui::makeFont(QStringLiteral("楷体_GB2312"), -21);
  font.setBold(true);
  return {font, 0x00FFFF};
}
TKlineFont HotFont() { return {qxui::makeFont(QStringLiteral("宋体"), -12), 0xFFFFFF}; }

Chart::Chart(IQuoteEnum2* Quotes, const std::vector<int32_t>& Calendar, int32_t PageSize, int Width, int Height)
    : Server(new FakeDateServer), Target(Width, Height, QImage::Format_RGB32) {
  Target.fill(Qt::black);
  TargetCanvas = std::make_unique<qxui::Canvas>(&Target);
  Canvas = qxcom::ComPtr<Tqx2DrawCanvas>(
      new Tqx2DrawCanvas(TargetCanvas.get(), qxui::clBlack, QX2Bounds(0, 0, Width, Height)));
  Drawer.SetNameFont(NameFont());
  Drawer.SetAxisFont(AxisFont());
  Drawer.SetHotFont(HotFont());
  Drawer.Set_DrawCanvas(Canvas.get());
  Drawer.Set_QuoteEnum(Quotes);
  Server->Set_PageSize(PageSize);
  Server->Load(Calendar);
  Drawer.Set_DateServer(Server.get());
  Drawer.SetStockName(QStringLiteral("600001"), QStringLiteral("示例股票"));
}

Chart::~Chart() {
  // Detaches the server and canvas first. Drawer is declared before them, so it is destroyed after
  // they are released.
  Drawer.Set_DateServer(nullptr);
  Drawer.Set_DrawCanvas(nullptr);
}

QImage Chart::Render() const {
  // Composes every layer onto a new black image the size of Target, rather than onto Target
  // itself.
  QImage out(Target.size(), QImage::Format_RGB32);
  out.fill(Qt::black);
  qxui::Canvas canvas(&out);
  Canvas->PaintTo(&canvas, Canvas->Get_CanvasBounds());
  return out;
}

qxui::TColor Chart::At(const QImage& Image, int X, int Y) {
  return qxui::fromQColor(QColor::fromRgb(Image.pixel(X, Y)));
}

}  // namespace chart_test
