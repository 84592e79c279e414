// A small daily candlestick pane for one stock on an owner-drawn control: the
// stock's daily records load in a task, the pane keeps its own trade-date
// server for its visible range, draws through the common K-line drawer on a
// layered canvas, follows the mouse with a cross, scrolls and zooms by keys
// and wheel, and opens the stock's K-line window on a double click.
//
// Two flavours share the unit: the magic cube's records the new stock at once
// and ends a cancelled load before the next starts (taken back when no worker
// has started it, else waited for); the alive-spot view's records the stock
// when its load completes and keeps the pane's range after the first load.
#pragma once

#include "qx2base/chart/layer_paint_box.h"
#include "qx2base/chart/un_commonKlineDrawer.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class TCMPaint;

enum class TKlinePaneFlavour { MagicCube, AliveSpot };

// What one load works on (owned by its task).
struct TLoadDataTaskInfo {
  int32_t StockID = 0;
  QString StockCode;
  QString StockName;
  int32_t ScrollDate = 0;  // yyyymmdd, 0 for none
  std::vector<int32_t> TradeDates;
};

class TKlineDrawerComponent final : public QObject {
 public:
  explicit TKlineDrawerComponent(TKlinePaneFlavour Flavour = TKlinePaneFlavour::MagicCube, QObject* Parent = nullptr);
  ~TKlineDrawerComponent() override;

  // Takes over the control's painting, resizing, keys, mouse and wheel.
  void AttachTo(TCMPaint* Control);
  // Shows the stock (-1: none) and scrolls to the date when it is above 0;
  // the same stock again only scrolls.
  void SetStock(int32_t StockID, const QString& Code, const QString& Name, int32_t ScrollDate);
  int32_t StockID() const { return StockID_; }
  // The last date of the visible range; 0 without dates.
  int32_t EndDate() const;
  void ScrollToDate(int32_t Date);
  // Loads the stock last asked for again through a new quote enumerator (the
  // one kept reads the store as it was when it was made), scrolled to the
  // date when it is above 0: after a download.
  void ReloadStock(int32_t ScrollDate);
  // The K-line window of the stock shown, at the pane's end date.
  void OpenKlineWindow();

  Iqx2DateServer* DateServer() const { return DateServer_.get(); }
  TqxCommonKlineDrawer* Drawer() const { return Drawer_.get(); }
  bool Loading() const { return static_cast<bool>(RunningLoad); }
  // The load in progress (null when none).
  Tqx2UITask* LoadTask() const { return RunningLoad.get(); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TLoadJob;
  void startLoad(TLoadDataTaskInfo Info);
  // The load's body: the trade dates of the job's stock.
  static void readTradeDates(TLoadJob& Job, Tqx2baseTask& Task);
  void completeLoad(Tqx2baseTask* Task, TLoadDataTaskInfo& Info);
  void cancelRunningLoad();
  bool keyDown(int Key, Qt::KeyboardModifiers Modifiers);
  bool hasDates() const;

  const TKlinePaneFlavour Flavour;
  QPointer<TCMPaint> Control;
  qxcom::ComPtr<Iqx2DateServer> DateServer_;
  qxcom::ComPtr<IQuoteEnum> QuoteEnum;
  qxcom::ComPtr<Tqx2UITask> RunningLoad;
  std::unique_ptr<TLayerBackBuffer> Buffer;
  qxcom::ComPtr<TqxCommonKlineDrawer> Drawer_;
  int32_t StockID_ = 0;
  // The stock last asked for by SetStock.
  TLoadDataTaskInfo Wanted;
};
