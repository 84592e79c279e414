// The market-index analysis (大盘分析): the Shanghai composite (1A0001) and
// the system's composite (1Q0001) as two K-line charts on one date axis,
// with the composite's money stock (资金存量 VKN_CAS, a line on a
// logarithmic axis) and money flow (资金流量 VKN_MF, bars around zero) in
// the panes below, and status lines of both indexes.
#pragma once

#include "plugins/chart/un_KlineAnalysisData.h"
#include "plugins/chart/un_KlineNavigation.h"
#include "qx2base/chart/un_KlineTool.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qxPublic/un_IndicatorProgress.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QPoint>
#include <functional>

class KlinePane;
class QAction;
class QLabel;
class QSplitter;
class TSyncSplitter;

// A pane below a K-line chart: painted by its owner over a back buffer;
// mouse moves go to the owner.
class TKlineAnalysisIndexPane final : public QWidget {
 public:
  using TPaint = std::function<void(QPainter&, const QRect&)>;
  explicit TKlineAnalysisIndexPane(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
  TPaint Paint;
  QColor Background = Qt::black;
  std::function<void(QPoint)> MouseMoved;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

class TfrmKLineAnalysis : public TfrmQXBase {
 public:
  // The split of the two sides in percent: 50, 80 or 20.
  int SplitPercent() const { return SplitPercent_; }
  void CycleSplit();
  // The money-stock and money-flow panes change sides.
  void SwapIndexPanes();
  // Ctrl+W: both charts and both panes on white.
  void PaintOnWhite();
  // The step of the plain Left and Right keys.
  static int32_t StepOfPage(int32_t PageSize);
  bool IndexPanesSwapped() const { return CasPane != pntIndex1; }
  void ShowStatusBar(int which, bool shown);
  bool StatusBarShown(int which) const;
  QString StatusText(int which) const;

  // The range update: loads the composite's records of the visible range
  // when one is missing, then repaints the panes and the status lines.
  void RangeUpdate();
  void CurrentDateChanged();
  bool Loading() const { return LoadTask != nullptr; }
  // The load in progress (null when none).
  Tqx2UITask* PendingLoad() const { return LoadTask.get(); }
  int CompositeLoads() const { return CompositeLoadCount; }

  Iqx2DateServer* DateServer() const { return DateServer_.get(); }
  TqxSZZSEnum* Composite() const { return Composite_.get(); }
  KlinePane* LeftChart() const { return pntSZZS; }
  KlinePane* RightChart() const { return pntQXZZ; }
  QWidget* CasPanel() const { return CasPane; }
  QWidget* MfPanel() const { return MfPane; }
  QSplitter* Splitter() const { return RzSplitter1; }

  ~TfrmKLineAnalysis() override;
  bool DoInitialize(Iqxshell* Shell) override;
  int32_t Get_ImageIndex() override { return 26; }

 protected:
  using TfrmQXBase::TfrmQXBase;
  friend class TfrmQXBase;

  void DoCreate() override;
  void DoDestroy() override;
  // Starts over with the first load when the store's trade dates are no
  // longer those the window read (a download since, which offered the
  // calculation), or when a calculation stored the composite's indicators
  // since the first load started (the download's, after the window read the
  // days it brought); asked each time the window is shown or activated.
  void StoreMayHaveChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildForm();
  void ReadSettings();
  // The first load prepares the host's objects, asked for when it starts,
  // and the date server over the Shanghai composite's trade dates; its
  // completion takes them over.
  struct TFirstLoad;
  void StartFirstLoad();
  static void LoadFirst(Tqx2baseTask& Task, TFirstLoad& Load);
  void FirstLoadDone(Tqx2baseTask& Task, TFirstLoad&& Load);
  void BuildCharts();
  // A composite load reads the records of the dates taken when it starts
  // into data of its own; its completion puts them into what the charts read.
  struct TCompositeLoad;
  void StartCompositeLoad();
  static void LoadComposite(Tqx2baseTask& Task, TCompositeLoad& Load);
  void CompositeLoadDone(Tqx2baseTask& Task, const TCompositeLoad& Load);
  void CancelAndWait();
  // The drawers and the window leave the date server (each holds the other).
  void LeaveDateServer();
  void RepaintIndexPanes();
  void MouseMoved(QPoint windowPoint);
  void MouseLeft();
  void PaintCas(QPainter& painter, const QRect& rect);
  void PaintMf(QPainter& painter, const QRect& rect);
  // The title row and the line under it; answers the plot's top.
  int PaintTitle(QPainter& painter, const QRect& rect, const QString& title);
  void PaintCross(QPainter& painter, QWidget* pane);
  // The left chart's axis column, which the panes below share.
  int AxisWidth() const;
  int32_t RangeStart() const;
  int32_t RangeEnd() const;
  int32_t PageSize() const;

  QSplitter* RzSplitter1 = nullptr;
  QSplitter* splSZZS = nullptr;
  QSplitter* splQXZZ = nullptr;
  KlinePane* pntSZZS = nullptr;
  KlinePane* pntQXZZ = nullptr;
  TKlineAnalysisIndexPane* pntIndex1 = nullptr;
  TKlineAnalysisIndexPane* pntIndex2 = nullptr;
  TKlineAnalysisIndexPane* CasPane = nullptr;
  TKlineAnalysisIndexPane* MfPane = nullptr;
  QLabel* RzStatusPane1 = nullptr;
  QLabel* RzStatusPane2 = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  TSyncSplitter* SplitSync1 = nullptr;
  TSyncSplitter* SplitSync2 = nullptr;

  int SplitPercent_ = 50;
  qxcom::ComPtr<Tqx2UITask> LoadTask;
  qxcom::ComPtr<Iqx2DateServer> DateServer_;
  qxcom::ComPtr<Iqx2DateClient> DateClient;
  qxcom::ComPtr<Tqx2ValueEnumImpl> CasValues, MfValues;
  qxcom::ComPtr<IQuoteEnum2> Quotes;
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  TIndicatorProgress CompositeProgress;    // the store's when the first load started
  qxcom::ComPtr<Iqx2CacheFactory> Caches;  // keeps the caches it made
  qxcom::ComPtr<TqxSZZSEnum> Composite_;
  qxcom::ComPtr<TKlineLogarithmicValuePosMapper> CasMapper{new TKlineLogarithmicValuePosMapper};
  qxcom::ComPtr<Tqx2baseValuePosMapper> MfMapper{new Tqx2baseValuePosMapper};
  QPoint LastMouse{-1, -1};
  TKlineWheel Wheel;
  qxcom::ComPtr<IqxUserInfo> Settings;
  int MissingState = 0;
  int CompositeLoadCount = 0;
  bool ChartsBuilt = false;
};
