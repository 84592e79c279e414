// The alive-spot map "活点地图": for the viewed trade day every stock with
// the day's alive-spot indicators as a spot on the bull-and-bear map, the
// space and time panels ranking them by their values four trading days
// earlier, and the daily candlestick pane of the current spot. The frame
// follows a date server; every move of its range reloads the day in a task.
//
// The views' painting, keys and hover texts, the capture area and the rest
// of the toolbar (board slots, marks, hot spots, capture, saving) come with
// the views; until then the three panels are plain black.
#pragma once

#include "plugins/pulse/un_AliveSpot.h"
#include "plugins/pulse/un_AliveSpotLayout.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/objects/un_qx2Task.h"

#include <array>
#include <atomic>
#include <memory>

class QDateEdit;
class QLabel;
class QProgressBar;
class QSplitter;
class QToolButton;
class TCMPaint;
class TKlineDrawerComponent;

class TfrmAliveSpot2 final : public TfrmQXBase {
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

  // 0 without a date server or with an empty range, else the range end date.
  int32_t ViewedDate() const;
  // Bit 0 the map, bit 1 the time panel, bit 2 the space panel.
  void InvalidateViews(int Flags);
  // The current spot when it has data for the viewed day, else null.
  TAliveSpotEx* CurrentSpot() const;
  void SetCurrentSpot(TAliveSpotEx* Spot);
  // The current spot first, then the draw list from its end; null when none is within 2 pixels.
  TAliveSpotEx* SpotAt(QPoint Point) const;
  void RebuildDrawOrder();
  void StepDay(bool Forward);

  Iqx2DateServer* DateServer() const { return DateServer_.get(); }
  void SetDateServer(Iqx2DateServer* Server) { DateServer_ = qxcom::ComPtr<Iqx2DateServer>(Server); }
  TAliveSpots& Spots() { return Spots_; }
  const TAliveSpots::TList& DrawList() const { return DrawList_; }
  const TAliveSpotScales& Scales() const { return Scales_; }
  bool Loading() const { return static_cast<bool>(RunningLoad); }
  int TimePanelPercent() const { return TimePanelPercent_; }

  // Parts of the window, for tests.
  QDateEdit* DateCombo() const { return DateCombo_; }
  QProgressBar* ProgressItem() const { return ProgressItem_; }
  QLabel* ProgressCaption() const { return ProgressCaption_; }
  QSplitter* MainSplitter() const { return rsplAliveSpot; }
  QSplitter* LeftSplitter() const { return Splitter1; }
  QSplitter* RightSplitter() const { return Splitter2; }
  TKlineDrawerComponent* KlinePane() const { return KlinePane_.get(); }

 protected:
  bool event(QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void buildWindow();
  void buildToolBar();
  void BindData();
  void LoadDone(Tqx2baseTask* Task);
  void OfferIndexCalculation();
  void WaitForRunningLoad();
  // The indicator cache and quote enumerator of the reader, made on the first load.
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
  QWidget* pnlOxBear = nullptr;
  QWidget* pnlSST = nullptr;
  QWidget* pnlBPR = nullptr;
  QWidget* pnlBottomRight = nullptr;
  TCMPaint* pntKline = nullptr;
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
  qxcom::ComPtr<Tqx2baseTask> RunningLoad;
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  qxcom::ComPtr<IQuoteEnum2> QuoteEnum;
  qxcom::ComPtr<Iqx2StkIDs> StockView;
  std::atomic<int32_t> CalcPrompt{0};
  bool CalcRegistered = false;
};
