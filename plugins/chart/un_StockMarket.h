// The chart plug-in's registration: its menu entries and command words, the
// readiness report to the main window, and the two factories through which
// other plug-ins open its windows.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <optional>
#include <string>
#include <vector>

class Tqx2URLProcessor;

// Opens a K-line window as a page of the main window; with two or more
// queued stocks the window browses them all.
class Tqx2KlineFrameFactoryImpl final : public TDispatchedObject<Tqx2KlineFrameFactoryImpl, Iqx2KlineFrameFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2KlineFrameFactoryImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2KlineFrameFactoryImpl, Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory)};

  // S_OK with no frame when there is no main window. The queue stays.
  HRESULT CreateFrame(int32_t Date, int32_t StockID, IqxFrame** Result) override;
  // Appends the id; an id may be queued twice.
  HRESULT AddStock(int32_t StockID) override;
  HRESULT Clear() override;

  const std::optional<std::vector<int32_t>>& QueuedStocks() const { return Queue; }

 private:
  std::optional<std::vector<int32_t>> Queue;  // made on the first AddStock
};

// A new factory for each request of Iqx2KlineFrameFactory or
// Iqx2MarketBrowserFactory; false for any other identifier.
bool qxchartQueryInterface(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf);
// Menu entries, command words and the ready level, once the main window exists.
void qxchartMainFormCreated();
// The numeric commands of every command-word processor: 10 the market
// browser, 9 the market-index analysis, 8 the K-line window.
void qxchartNumericCommand(Tqx2URLProcessor* Sender, const std::u16string& Text, bool& Handled);

// The window openers: each call shows a new window.
void OpenKlineWindow();
void OpenMarketBrowser();
void OpenMarketAnalysis();
void OpenInstitutionWatch();
