// One stock's daily records and ex-right events in a quote store made by the
// test, read back through the quote module's own quote enumerator, and the
// K-line drawer on a layered canvas over a back buffer, following a test date
// server over the store's calendar.
#pragma once

#include "plugins/chart/un_KlineDrawer2.h"
#include "plugins/chart/un_KlineStockLoad.h"
#include "quote/typed/CCTVQuoteChunkEnum.h"
#include "quote/vantix/io/RightInfo.h"
#include "tests/fakes/date_server.h"
#include "tests/plugins/chart/generated_series.h"
#include "tests/quote/vantix/io/cache_test_support.h"

#include <QImage>
#include <memory>

namespace chart_test {

using VKN::Vantix::IO::RightInfo;

class ChartStoreTest : public qxtest::QuoteCacheTest {
 protected:
  // Stores the stock, its records with the calendar and its events, and
  // prepares an enumerator on the stock (by default kStockID, "600001 示例股票").
  qxcom::ComPtr<IQuoteEnum2> prepare(const std::vector<DayQuote>& Records, const std::vector<int32_t>& Calendar,
                                     const std::vector<RightInfo>& Rights = {},
                                     const VKN::Vantix::IO::StockEntry* Stock = nullptr);
  // A new enumerator over the store, not prepared (after prepare).
  qxcom::ComPtr<IQuoteEnum2> newQuoteEnum();
  // What the quote module gives a K-line window's load over the store: a new
  // enumerator for each load, an indicator cache over the store's quote cache
  // and the indicator calculation.
  TKlineLoadServices moduleLoad();
  // Stores the institution-forecast series (its first record dated 28
  // November 2001, as the module looks for it) and answers the module's
  // enumerator over it.
  qxcom::ComPtr<Iqx2CCTVDataEnum> storeForecasts(const std::vector<VKN::VKNChunk::CCCTVData>& Series);

  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IQuoteCache> cache_;
  // Stocks that prepare lists beside its own (their records stored by the test).
  std::vector<VKN::Vantix::IO::StockEntry> otherStocks_;
};

// An ex-right event of kStockID; Bonus sets the flag byte that shows "G".
RightInfo RightEvent(int32_t Date, bool Bonus);

// The trade dates a generated series runs over (suspended dates included).
std::vector<int32_t> CalendarOf(const std::vector<DayQuote>& Records);

// The fonts the K-line window gives the drawer.
TKlineFont AxisFont();
TKlineFont NameFont();
TKlineFont HotFont();

class Chart {
 public:
  Chart(IQuoteEnum2* Quotes, const std::vector<int32_t>& Calendar, int32_t PageSize, int Width = 800, int Height = 500);
  ~Chart();

  // The composed canvas, as the window shows it.
  QImage Render() const;
  static qxui::TColor At(const QImage& Image, int X, int Y);

  TqxKlineDrawer2 Drawer;
  qxcom::ComPtr<FakeDateServer> Server;
  QImage Target;
  std::unique_ptr<qxui::Canvas> TargetCanvas;
  qxcom::ComPtr<Tqx2DrawCanvas> Canvas;
};

}  // namespace chart_test
