// The alive-spot map "活点地图": for the viewed trade day every stock with
// the day's alive-spot indicators as a spot on the bull-and-bear map, the
// space and time panels ranking them by their values four trading days
// earlier, and the daily candlestick pane of the current spot. The frame
// follows a date server; every move of its range reloads the day in a task.
// The three views, the capture area and the toolbar's board, capture and
// save items are units of their own; the frame is their host.
#pragma once

#include "plugins/pulse/un_AliveSpot.h"
#include "plugins/pulse/un_AliveSpotLayout.h"
#include "plugins/pulse/un_AliveSpotView.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qxPublic/un_IndicatorProgress.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <array>
#include <memory>

class QDateEdit;
class QLabel;
class QProgressBar;
class QSplitter;
class QToolButton;
class TAliveSpotToolbar;
class TCMPaint;
class Tqx2QueryToolControls;
class TKlineDrawerComponent;
struct TAliveSpotDay;

class TfrmAliveSpot2 final : public TfrmQXBase, public TAliveSpotViewHost {
 public:
  TfrmAliveSpot2();
  ~TfrmAliveSpot2() override;

  // TfrmQXBase
  void DoCreate() override;
  bool DoInitialize(Iqxshell* Shell) override;
  bool QueryClose(Iqxshell* Shell) override;
  void DoDestroy() override;
  void DoAfterShow() override;
  QString Get_Caption() override;
  QString Get_Title() override;
  int32_t Get_ImageIndex() override { return -1; }

  // The date client's notices.
  HRESULT StartLoad();
  // The keyboard query tool's choice: a stock becomes the current spot, a
  // date moves the range there. Nothing unless the sender is the frame's
  // query-tool controls.
  void QueryToolResult(QObject* Sender);

  // TAliveSpotViewHost
  int32_t ViewedDate() const override;
  void InvalidateViews(int Flags) override;
  TAliveSpotEx* CurrentSpot() const override;
  void SetCurrentSpot(TAliveSpotEx* Spot) override;
  // The current spot first, then the draw list from its end; null when none is within 2 pixels.
  TAliveSpotEx* SpotAt(QPoint Point) const override;
  void RebuildDrawOrder() override;
  void StepDay(bool Forward) override;
  TAliveSpots& Spots() override { return Spots_; }
  const TAliveSpotOpt& Options() const override { return Opt; }
  const TAliveSpotScales& Scales() const override { return Scales_; }
  const TAliveSpots::TList& DrawList() const override { return DrawList_; }
  bool Loading() const override { return static_cast<bool>(RunningLoad); }
  std::array<TAliveSpots::TList, 3>& BoardSlotLists() override { return BoardSlots; }
  void ShowCaptureArea(bool Visible) override;
  void TakeFocus() override { setFocus(); }
  void WhitenViews() override;

  Iqx2DateServer* DateServer() const { return DateServer_.get(); }
  void SetDateServer(Iqx2DateServer* Server) { DateServer_ = qxcom::ComPtr<Iqx2DateServer>(Server); }
  int TimePanelPercent() const { return TimePanelPercent_; }

  // Parts of the window, for tests.
  QDateEdit* DateCombo() const { return DateCombo_; }
  QProgressBar* ProgressItem() const { return ProgressItem_; }
  QLabel* ProgressCaption() const { return ProgressCaption_; }
  QSplitter* MainSplitter() const { return rsplAliveSpot; }
  QSplitter* LeftSplitter() const { return Splitter1; }
  QSplitter* RightSplitter() const { return Splitter2; }
  TKlineDrawerComponent* KlinePane() const { return KlinePane_.get(); }
  TAliveSpotMapView* MapView() const { return pnlOxBear; }
  TAliveSpotSpacePanel* SpacePanel() const { return pnlBPR; }
  TAliveSpotTimePanel* TimePanel() const { return pnlSST; }
  TAliveSpotCaptureArea* CaptureArea() const { return pnlSelected; }
  TCMPaint* KlinePanel() const { return pntKline; }
  TAliveSpotToolbar* BoardTools() const { return Toolbar_.get(); }
  Tqx2QueryToolControls* QueryControls() const { return QueryControls_; }
  // The running day load, or null.
  Tqx2UITask* LoadTask() const { return RunningLoad.get(); }

 protected:
  bool event(QEvent* Event) override;
  // Reads the store's trade dates again and the viewed day through new
  // reader services when the dates are no longer those the window read (a
  // download since, which offered the calculation); the viewed day through
  // new ones when a calculation stored the spots' indicators since the
  // reader's services were taken (the download's, after the window read the
  // days it brought). Asked each time the window is shown or activated.
  void StoreMayHaveChanged() override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void buildWindow();
  void buildToolBar();
  void BindData();
  // A date server over the store's trade dates at the last one, in place of
  // the one the window had; loads the day when there are dates.
  void BindDates(Iqx2tools& Tools);
  void LoadDone(TAliveSpotDay&& Day, Tqx2baseTask& Task);
  // The spots the running load has read so far, so that the map shows them.
  void TakeSpotsReadSoFar();
  void OfferIndexCalculation();
  // The indicator cache and quote enumerator of the reader, made on the
  // first load; with a new indicator cache, the store's progress records of
  // the spots' packs.
  void OpenReaderServices();
  // The next load asks for new ones, which read what was computed since.
  void DropReaderServices();
  void DateComboChange();
  void ShowComboDate(int32_t Date);
  void SetProgress(int Position, const QString& Caption);
  void ShowInKlinePane(TAliveSpotEx* Spot);
  void ApplyTimePanelPercent();
  // Moving one side splitter moves the other: the time panel and the
  // candlestick pane stay level.
  void MirrorSplitter(QSplitter* Moved, QSplitter* Other);
  void LeftSplitterMoved();

  QSplitter* rsplAliveSpot = nullptr;
  QSplitter* Splitter1 = nullptr;  // the map above the time panel
  QSplitter* Splitter2 = nullptr;  // the space panel above the candlestick pane
  TAliveSpotMapView* pnlOxBear = nullptr;
  TAliveSpotTimePanel* pnlSST = nullptr;
  TAliveSpotSpacePanel* pnlBPR = nullptr;
  QWidget* pnlBottomRight = nullptr;
  TAliveSpotCaptureArea* pnlSelected = nullptr;
  TCMPaint* pntKline = nullptr;
  std::unique_ptr<TAliveSpotToolbar> Toolbar_;
  Tqx2QueryToolControls* QueryControls_ = nullptr;
  QDateEdit* DateCombo_ = nullptr;
  QProgressBar* ProgressItem_ = nullptr;
  QLabel* ProgressCaption_ = nullptr;
  bool ComboLock = false;
  bool SyncingSplitters = false;
  int TimePanelPercent_ = 30;
  double MapPercent = 70;  // the map's share of the width, kept on resizes

  TAliveSpots Spots_;
  TAliveSpotOpt Opt;
  TAliveSpotScales Scales_;
  TAliveSpots::TList DrawList_;
  std::array<TAliveSpots::TList, 3> BoardSlots;
  std::unique_ptr<TKlineDrawerComponent> KlinePane_;

  qxcom::ComPtr<Iqx2DateClient> DateClient;
  qxcom::ComPtr<Iqx2DateServer> DateServer_;
  qxcom::ComPtr<Tqx2UITask> RunningLoad;
  // The spots the running load fills, one per spot of the frame.
  std::shared_ptr<const TAliveSpots> LoadingSpots;
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  TIndicatorProgress ReaderProgress;  // the store's when IndexCache was taken
  qxcom::ComPtr<IQuoteEnum2> QuoteEnum;
  qxcom::ComPtr<Iqx2StkIDs> StockView;
  int32_t CalcPrompt = 0;
  bool CalcRegistered = false;
};
