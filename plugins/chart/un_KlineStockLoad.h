#pragma once

// One load of the K-line window, run on its load task: the stock's quotes
// through a new quote enumerator, its COMMON and MAGIC values as the quote
// module's indicator calculation puts them into the window's indicator cache,
// the MAC lists taken from MAGIC, what each indicator pane shows and the
// report quarters, all into a new TKlineStockData, with the load's timing
// lines. Nothing the window shows or the plug-in holds is touched; the window
// takes the data over (and writes the timings out) when the load completes.

#include "plugins/chart/un_KlineIndexPanes.h"

#include <functional>
#include <vector>

// Where a load gets the quote module's objects and the finance figures.
struct TKlineLoadServices {
  // A new quote enumerator over the window's quote cache.
  std::function<qxcom::ComPtr<IQuoteEnum2>()> NewQuoteEnum;
  // A new indicator cache over that quote cache.
  std::function<qxcom::ComPtr<Iqx2IndexCache>(QxQuoteCache* Quotes)> NewIndexCache;
  // The indicator calculation; without one only values already in the
  // indicator cache's memory are shown.
  std::function<qxcom::ComPtr<Iqx2IndexFactory>()> NewIndexFactory;
  // ROE and WIR of a quarter; false when there is no report.
  std::function<bool(int32_t StockID, int32_t QuarterCode, float& ROE, float& WIR)> FinanceFigures;
};

// Keeps the indicator cache and the calculation from load to load (made by
// the first load); the window runs one load at a time.
class TKlineStockLoader {
 public:
  explicit TKlineStockLoader(TKlineLoadServices Services) : Services(std::move(Services)) {}

  // Fills Into (made by TKlineWindowState::NewLoad) for its stock; each pane
  // of Panes loads into it too. Stops early, answering false, once Cancelled
  // says so. Raises the component error for a missing quote enumerator or
  // indicator cache, and what the quote enumerator raises.
  bool Load(TKlineStockData& Into, const std::vector<TIndexItem*>& Panes, const std::function<bool()>& Cancelled);

 private:
  void prepareIndexObjects(IQuoteEnum2& Quotes);
  // The stock's COMMON and MAGIC values of its trade days, calculated into
  // the indicator cache and copied into Into.
  void loadPackValues(TKlineStockData& Into);
  void readQuarters(TKlineStockData& Into);

  TKlineLoadServices Services;
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  QxQuoteCache* IndexCacheSource = nullptr;  // the quote cache IndexCache reads dates through
  qxcom::ComPtr<Iqx2IndexFactory> IndexFactory;
  bool FactoryAsked = false;
};

// The MAC lists of Into from its MAGIC values: MAC(8), MAC(21), MAC(60) and
// MAC(inf) of every record that has them.
void FillMacLists(TKlineStockData& Into);
