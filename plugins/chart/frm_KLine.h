#pragma once

// The candlestick analysis window "图线分析": for one stock at a time the
// candlestick chart with four moving-average-cost lines, the indicator pane
// area below it, the cost distribution to its right and the report-quarter
// pane below that, on one date axis kept by a date server, and a status line.
//
// The window reaches the outside world through TKlineWindowServices: the quote
// enumerator of the quote module, a new date server, the finance figures, the
// user's settings section "Kline" and hints. The indicator panes fill the
// index paint box through IndexPaneNames / the canvas it exposes; input and
// commands attach to the paint boxes.

#include "plugins/chart/un_KlineWindowItems.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QSplitter>
#include <QWidget>
#include <memory>

class TSplitterSynchronizer;

// A black pane that shows a layered canvas over a back buffer.
class TKlinePaintBox final : public QWidget {
 public:
  explicit TKlinePaintBox(QWidget* Parent = nullptr);
  ~TKlinePaintBox() override;

  Tqx2DrawCanvas& Layers() { return *LayersCanvas; }
  const QImage& BackBuffer() const { return Buffer; }
  // Gives the canvas the pane's size at once (also while hidden).
  void SyncSize();

  std::function<void(QPoint)> OnMouseMoved;
  std::function<void()> OnResized;
  std::function<void()> OnDoubleClicked;
  std::function<void()> OnMouseLeft;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;

 private:
  QImage Buffer;
  std::unique_ptr<qxui::Canvas> Target;
  qxcom::ComPtr<Tqx2DrawCanvas> LayersCanvas;
};

struct TKlineWindowServices {
  std::function<qxcom::ComPtr<IQuoteEnum2>()> NewQuoteEnum;
  std::function<qxcom::ComPtr<Iqx2DateServer>()> NewDateServer;
  // ROE and WIR of a quarter; false when there is no report.
  std::function<bool(int32_t StockID, int32_t QuarterCode, float& ROE, float& WIR)> FinanceFigures;
  qxcom::ComPtr<IqxUserInfo> Settings;  // the section "Kline"; may be null
  std::function<void(const QString& Text, int32_t DelaySeconds)> Hint;
};

class TfrmKLine final : public QWidget {
 public:
  explicit TfrmKLine(TKlineWindowServices Services, QWidget* Parent = nullptr);
  ~TfrmKLine() override;

  QString Caption() const;
  QString Title() const;
  static constexpr int32_t kImageIndex = 26;

  // Loads and shows a stock (a kind-coded id); an id of 0 shows none.
  void SelectStock(int32_t StockID, const QString& Code, const QString& Name);
  // The date the visible range ends at (2147483647: the newest).
  void SetWindowDate(int32_t Date);
  void SetSelectedQuarter(int32_t Slot);

  TKlineWindowState& State() { return Data; }
  TqxKlineDrawer2& Drawer() { return *KlineDrawer; }
  Iqx2DateServer* DateServer() const { return Dates.get(); }
  TKlinePaintBox& KlinePane() { return *pntKline; }
  TKlinePaintBox& IndexPane() { return *pntIndex; }
  TKlinePaintBox& CostPane() { return *pntCostDistribute; }
  TKlinePaintBox& QuarterPane() { return *pntNone; }
  QLabel& StatusLine() { return *sttp1; }
  const TKlineSettings& Settings() const { return Layout; }

  // Date client notices (forwarded by the window's client on the server).
  void DoRangeMoved();
  void DoDatesReset();
  void DoCurrentDateChanged();
  // Draws the MAC lines after the candles.
  void DrawMacLines(Iqx2KlineDrawer* Drawer);

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void buildPanes();
  void applySettings();
  void saveSettings();
  void loadStockData();
  void loadQuarters();
  void buildDateServer();
  void mouseMoved(TKlinePaintBox& Pane, QPoint Point);
  void repaintQuarterItems();

  TKlineWindowServices Services;
  TKlineWindowState Data;
  TKlineSettings Layout;
  std::unique_ptr<TqxKlineDrawer2> KlineDrawer;
  qxcom::ComPtr<Iqx2DateServer> Dates;
  qxcom::ComPtr<Iqx2DateClient> DateClient;
  qxcom::ComPtr<Iqx2KlineDrawEvent> DrawEvent;
  int32_t WindowDate = 0;

  QSplitter* splMain;
  QSplitter* splLeft;
  QSplitter* splRight;
  TKlinePaintBox* pntKline;
  TKlinePaintBox* pntIndex;
  TKlinePaintBox* pntCostDistribute;
  TKlinePaintBox* pntNone;
  QFrame* stt1;
  QLabel* sttp1;
  TSplitterSynchronizer* Synchronizer;

  qxcom::ComPtr<TMACCurrentValueDrawItem> MacValueItem;
  qxcom::ComPtr<TIndexMouseValueDrawItem> IndexValueItem;
  qxcom::ComPtr<TCostDistDrawItem> CostItem;
  qxcom::ComPtr<TWIRDrawItem> WirItem;
  qxcom::ComPtr<TWIRCurrentValueDrawItem> WirValueItems[2];
  qxcom::ComPtr<Iqx2DrawLayer> WirValueLayers[2];
};
