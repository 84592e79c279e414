// The factory through which any plug-in opens a market browser, optionally
// limited to a list of stocks.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <optional>
#include <vector>

class Tqx2MarketBrowserFactoryImpl final
    : public TDispatchedObject<Tqx2MarketBrowserFactoryImpl, Iqx2MarketBrowserFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2MarketBrowserFactoryImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2MarketBrowserFactoryImpl, Iqx2MarketBrowserFactory>(IID_Iqx2MarketBrowserFactory)};

  // Opens a browser as a page of the main window; with queued stocks it
  // shows exactly those (the queue stays for the next window). Without
  // queued stocks, a page whose browser shows every stock on the date
  // already comes to the front instead.
  HRESULT CreateFrame(int32_t Date, IqxFrame** Result) override;
  // Queues the stock once, at the place of its latest addition.
  HRESULT AddStock(int32_t StockID) override;
  HRESULT Clear() override;

  const std::optional<std::vector<int32_t>>& QueuedStocks() const { return Queue; }

 private:
  std::optional<std::vector<int32_t>> Queue;  // made on the first AddStock
};
