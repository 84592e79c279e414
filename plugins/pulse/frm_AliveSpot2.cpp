/*
 * A market-map frame: it keeps the map's stocks, a one-day date server and three views (map, time
 * panel, space panel) plus a K-line pane, and reloads the day each time the server's range moves.
 * A range move reaches the frame through the date client and starts a load that reads into an
 * empty copy of the spots on a submitted task. Progress messages let the frame copy spots read so
 * far, and the finished load's values are copied into the frame's spots by index. Then scales are
 * applied, the draw order is rebuilt and all views are repainted. Splitter shares are kept as
 * percentages and reapplied on resize.
 */
#include "plugins/pulse/frm_AliveSpot2.h"

#include "platform/ui/messages.h"
#include "platform/ui/toolbar.h"
#include "qxPublic/un_KlineDrawerComponent.h"
#include "plugins/pulse/un_AliveSpotCalc.h"
#include "plugins/pulse/un_AliveSpotCapture.h"
#include "plugins/pulse/un_AliveSpotReader.h"
#include "plugins/pulse/un_AliveSpotToolbar.h"
#include "qx2base/frames/CMPaint.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qxPublic/un_StoreDates.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// The frame as a client of its date server; the frame clears it when it goes.
class TAliveSpotDateClient final : public TDispatchedObject<TAliveSpotDateClient, Iqx2DateClient> {
 public:
  static constexpr qxcom::InterfaceEntry<TAliveSpotDateClient> interfaceTable[] = {
      qxcom::interfaceEntry<TAliveSpotDateClient, Iqx2DateClient>(IID_Iqx2DateClient)};

  // Frame is set to null in DoDestroy, so callbacks that arrive after the frame is gone do
  // nothing.
  explicit TAliveSpotDateClient(TfrmAliveSpot2* Frame) : Frame(Frame) {}
  TfrmAliveSpot2* Frame;

  // Hands out the frame's current server through detach, or null once the frame is gone.
  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    if (!Result) return E_POINTER;
    *Result = qxcom::ComPtr<Iqx2DateServer>(Frame ? Frame->DateServer() : nullptr).detach();
    return S_OK;
  }
  // The server may register itself here when the client is added; BindDates relies on this and
  // falls back when no call comes.
  HRESULT Set_DateServer(Iqx2DateServer* Server) override {
    if (Frame) Frame->SetDateServer(Server);
    return S_OK;
  }
  // Only range moves start a load; the HRESULT from StartLoad goes back to the server. The other
  // notifications are accepted and ignored.
  HRESULT DoRangeMoved() override { return Frame ? Frame->StartLoad() : S_OK; }
  HRESULT DoRangeCountChanged() override { return S_OK; }
  HRESULT DoDatesReset() override { return S_OK; }
  HRESULT DoCurrentDateChanged() override { return S_OK; }
};

// A stock is on the map when its ID masked with 0xF0FF0000 equals one of five values; the other
// bits are ignored. For example, 0x00010123 masks to 0x00010000 and is taken.
bool IsMapStock(int32_t StockID) {
  switch (uint32_t(StockID) & 0xF0FF0000u) {
    case 0x00010000u:
    case 0x00020000u:
    case 0x00070000u:
    case 0x00090000u:
    case 0x000A0000u:
      return true;
    default:
      return false;
  }
}

QString TextOf(const qxcom::WideString& Text) { return QString::fromStdU16String(Text.toUtf16()); }
// Packs a date as year*10000+month*100+day; QDateOf splits it back by division. An invalid QDate
// gives 0, which DateComboChange rejects.
int32_t IntOf(const QDate& Date) { return Date.year() * 10000 + Date.month() * 100 + Date.day(); }
QDate QDateOf(int32_t Date) { return QDate(Date / 10000, Date / 100 % 100, Date % 100); }

}  // namespace

// A day load's own: what it reads with, taken on the GUI thread (the date
// server moves there), and the spots it fills, one per spot of the frame in
// the frame's order.
struct TAliveSpotDay {
  // Taken by OpenReaderServices on the GUI thread before the task starts; ReadDay throws when
  // either is null.
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  qxcom::ComPtr<IQuoteEnum2> QuoteEnum;
  // The server's dates for the day being loaded, from AliveSpotDatesOf.
  std::vector<int32_t> Dates;
  std::shared_ptr<TAliveSpots> Spots;
  // Starts as the frame's value; LoadDone copies it back afterwards.
  int32_t CalcPrompt = 0;
};

namespace {

// Keeps stock ID and first date, in the same order, but leaves code and name empty. Only the
// values read by the load are needed, and LoadDone and TakeSpotsReadSoFar pair the copy with the
// frame's spots by index.
std::shared_ptr<TAliveSpots> EmptyCopyOf(TAliveSpots& Spots) {
  auto copy = std::make_shared<TAliveSpots>();
  for (int i = 0; i < Spots.Count(); ++i) {
    const TAliveSpotEx& spot = Spots.Item(i);
    copy->AddSpot(spot.StockID, {}, spot.FirstDate, {});
  }
  return copy;
}

// Runs as the load's work. The reader polls the task for cancellation and posts each percent to
// the frame as WM_AS_LOAD_PROGRESS; log lines go to stdout.
void ReadDay(TAliveSpotDay& Day, Tqx2baseTask& Task) {
  if (!Day.IndexCache) throw EQXCompError(IID_Iqx2IndexCache);
  if (!Day.QuoteEnum) throw EQXCompError(IID_IQuoteEnum2);
  // Assumes the task is the one NewUILoad made in StartLoad.
  auto& load = static_cast<Tqx2UITask&>(Task);
  ReadAliveSpotDay({*Day.Spots, *Day.IndexCache, *Day.QuoteEnum, Day.Dates, Day.CalcPrompt,
                    [&load] { return load.GetIsCanceled(); },
                    [&load](int Percent) { load.PostToOwner(WM_AS_LOAD_PROGRESS, Percent); },
                    [](const std::string& Line) {
                      std::fputs(Line.c_str(), stdout);
                      std::fflush(stdout);
                    }});
}

}  // namespace

TfrmAliveSpot2::TfrmAliveSpot2() = default;

TfrmAliveSpot2::~TfrmAliveSpot2() = default;

QString TfrmAliveSpot2::Get_Caption() { return QStringLiteral("活点地图"); }
QString TfrmAliveSpot2::Get_Title() { return QStringLiteral("活点地图"); }

// Scale ranges are set before the views are built. The date client exists before any server is
// bound, because BindDates registers it.
void TfrmAliveSpot2::DoCreate() {
  TfrmQXBase::DoCreate();
  Scales_.Bpr->InitMap(-6, 10, 0, 0);
  Scales_.Sst->InitMap(-200, 400, 0, 0);
  Scales_.SpaceValue->InitMap(-1, 1, 0, 0);
  Scales_.TimeValue->InitMap(-1, 1, 0, 0);
  DateClient = qxcom::ComPtr<Iqx2DateClient>(new TAliveSpotDateClient(this));
  buildWindow();
  // Typing in the stock list or the frame opens the keyboard query tool.
  QueryControls_ = new Tqx2QueryToolControls(this);
  QueryControls_->Add(pnlSelected->List());
  QueryControls_->Add(this);
  QueryControls_->OnQueryDone = [this](QObject* Sender) { QueryToolResult(Sender); };
  if (PluginMain)
    QueryControls_->SetStandardQueryTool(
        PluginMain->QueryService<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool).get());
}

// A chosen stock takes precedence over a chosen date. Moving the range to a date leads, through
// the date client, to a new load.
void TfrmAliveSpot2::QueryToolResult(QObject* Sender) {
  const auto* controls = dynamic_cast<Tqx2QueryToolControls*>(Sender);
  Iqx2StandardQueryTool* tool = controls ? controls->StandardTool() : nullptr;
  if (!tool) return;
  VARIANT_BOOL chosen = VARIANT_FALSE;
  int32_t value = 0;
  if (SUCCEEDED(tool->Get_IsStockSelected(&chosen)) && chosen) {
    if (SUCCEEDED(tool->Get_SelectedStockID(&value))) SetCurrentSpot(Spots_.FindByID(value));
  } else if (SUCCEEDED(tool->Get_IsDateSelected(&chosen)) && chosen && DateServer_ &&
             SUCCEEDED(tool->Get_SelectedDate(&value))) {
    qxcom::check(DateServer_->MoveRangeToDate(value));
  }
}

// Layout: the left column holds the map over the time panel, and the right column holds the space
// panel over an area showing either the hidden capture area or the K-line paint. The capture area
// is made first because the toolbar and the panels take it by reference.
void TfrmAliveSpot2::buildWindow() {
  setFocusPolicy(Qt::StrongFocus);
  pnlSelected = new TAliveSpotCaptureArea(*this);
  pnlSelected->hide();
  Toolbar_ = std::make_unique<TAliveSpotToolbar>(*this, *pnlSelected);
  buildToolBar();
  rsplAliveSpot = new QSplitter(Qt::Horizontal, this);
  rsplAliveSpot->setHandleWidth(3);
  rsplAliveSpot->setChildrenCollapsible(false);
  FrameLayout()->addWidget(rsplAliveSpot, 1);

  Splitter1 = new QSplitter(Qt::Vertical, rsplAliveSpot);
  Splitter1->setHandleWidth(2);
  Splitter1->setChildrenCollapsible(false);
  pnlOxBear = new TAliveSpotMapView(*this, *pnlSelected, Splitter1);
  pnlOxBear->setObjectName(QStringLiteral("pnlOxBear"));
  pnlSST = new TAliveSpotTimePanel(*this, *pnlSelected, Splitter1);

  Splitter2 = new QSplitter(Qt::Vertical, rsplAliveSpot);
  Splitter2->setHandleWidth(2);
  Splitter2->setChildrenCollapsible(false);
  pnlBPR = new TAliveSpotSpacePanel(*this, *pnlSelected, Splitter2);
  pnlBottomRight = new QWidget(Splitter2);
  auto* bottom = new QVBoxLayout(pnlBottomRight);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(pnlSelected);
  pntKline = new TCMPaint(pnlBottomRight);
  bottom->addWidget(pntKline);

  // Keeps the map column's share for resizeEvent; for example, a handle at 300 in a 1200-wide
  // splitter gives 25.
  connect(rsplAliveSpot, &QSplitter::splitterMoved, this, [this](int Pos) {
    if (const int width = rsplAliveSpot->width(); width > 0) MapPercent = 100.0 * Pos / width;
    if (parentWidget()) setFocus();
  });
  // Both vertical splitters are mirrored so the rows of the two columns stay level.
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] { MirrorSplitter(Splitter1, Splitter2); });
  connect(Splitter2, &QSplitter::splitterMoved, this, [this] { MirrorSplitter(Splitter2, Splitter1); });
}

// The day buttons, the date combo, the board, capture and save items and the
// progress item.
void TfrmAliveSpot2::buildToolBar() {
  auto* bar = new qxui::ToolBar(this);
  bar->setIconSize(QSize(16, 16));
  // Day buttons do nothing until a server is bound.
  const auto moveRange = [this](int32_t Offset) {
    if (DateServer_) DateServer_->MoveRange(Offset);
  };
  bar->addButton(QStringLiteral("前一天"), QStringLiteral("前一天"), 10, [moveRange] { moveRange(-1); });
  DateCombo_ = bar->addDateEdit(QStringLiteral("浏览日期"), 100);
  connect(DateCombo_, &QDateEdit::dateChanged, this, [this] { DateComboChange(); });
  bar->addButton(QStringLiteral("后一天"), QStringLiteral("后一天"), 11, [moveRange] { moveRange(1); });
  Toolbar_->Build(*bar);
  // The progress item's caption changes with the load, so it is a label of
  // its own before the bar; both carry the item's hint.
  const QString progressHint = QStringLiteral("读取进度");
  bar->addSeparator();
  ProgressCaption_ = new QLabel(progressHint, bar);
  ProgressCaption_->setToolTip(progressHint);
  bar->addWidget(ProgressCaption_);
  ProgressItem_ = bar->addProgress({}, 160, qxui::RGB(128, 128, 255), 100);
  ProgressItem_->setToolTip(progressHint);
  FrameLayout()->addWidget(bar);
}

// The time panel starts at 30% of the left column. The K-line pane is created before BindData so
// that ShowInKlinePane has a pane to fill.
bool TfrmAliveSpot2::DoInitialize(Iqxshell*) {
  TimePanelPercent_ = 30;
  ApplyTimePanelPercent();
  KlinePane_ = std::make_unique<TKlineDrawerComponent>(TKlinePaneFlavour::AliveSpot);
  KlinePane_->AttachTo(pntKline);
  BindData();
  // Without a current spot the pane shows the composite index.
  ShowInKlinePane(nullptr);
  return true;
}

// Drops any server and its clients, clears spots and draw order, then keeps only map stocks from a
// fresh stock table. The stock attribute is stored as the spot's first date. When the tools
// service is missing it only logs, leaving no server, so later loads and day moves do nothing.
void TfrmAliveSpot2::BindData() {
  if (DateServer_) {
    DateServer_->RemoveAllClients();
    DateServer_.reset();
  }
  DrawList_.clear();
  Spots_.Clear();
  const auto tools = PluginMain ? PluginMain->QueryService<Iqx2tools>(IID_Iqx2tools) : nullptr;
  if (!tools) {
    if (PluginMain) PluginMain->Log("活点地图：加载Utils组件失败");
    return;
  }
  qxcom::check(tools->RefreshTradeDates(VARIANT_FALSE));
  qxcom::check(tools->RefreshStockTable(VARIANT_FALSE));
  qxcom::check(tools->CreateStkIDs2(StockView.put()));
  int32_t count = 0;
  qxcom::check(StockView->Get_Count(&count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    qxcom::check(StockView->Get_StockID(i, &id));
    if (!IsMapStock(id)) continue;
    qxcom::WideString code, name;
    int32_t firstDate = 0;
    qxcom::check(StockView->Get_StockName(i, name.put()));
    qxcom::check(StockView->Get_StockAttr(i, &firstDate));
    qxcom::check(StockView->Get_StockCode(i, code.put()));
    Spots_.AddSpot(id, TextOf(code), firstDate, TextOf(name));
  }
  ProgressItem_->setMaximum(100);
  BindDates(*tools);
}

// Page size 1 makes the range a single day; MoveRange(INT_MAX) moves it to the last available day.
// A load starts only when the server has dates.
void TfrmAliveSpot2::BindDates(Iqx2tools& Tools) {
  if (DateServer_) {
    DateServer_->RemoveAllClients();
    DateServer_.reset();
  }
  qxcom::ComPtr<Iqx2DateServer> server;
  qxcom::check(Tools.CreateDateServer(server.put()));
  qxcom::check(server->Set_PageSize(1));
  qxcom::check(server->MoveRange(INT_MAX));
  qxcom::check(server->AddDateClient(DateClient.get()));
  if (!DateServer_) DateServer_ = server;  // a server that does not call back
  VARIANT_BOOL empty = VARIANT_TRUE;
  qxcom::check(DateServer_->Get_IsEmpty(&empty));
  if (!empty) StartLoad();
}

// Two cases. When the store's dates are newer, everything is rebound and CalcPrompt 2 keeps the
// calculation offer away. When only the reader's progress records moved, the services are reopened
// and the same day is reloaded. Both cancel the running load first, since it holds the services
// being dropped.
void TfrmAliveSpot2::StoreMayHaveChanged() {
  if (!DateServer_) return;
  const TStoreDates now = TStoreDates::Now();
  const auto tools = PluginService<Iqx2tools>(IID_Iqx2tools);
  if (tools && now.Replaces(TStoreDates::Of(*DateServer_))) {
    CancelUILoad(RunningLoad);
    DropReaderServices();
    CalcPrompt = 2;  // offered by the download
    BindDates(*tools);
    if (KlinePane_) KlinePane_->ReloadStock(ViewedDate());
  } else if (IndexCache && ReaderProgress.Moved()) {
    // The reader's cache knows the progress records it opened with.
    CancelUILoad(RunningLoad);
    DropReaderServices();
    StartLoad();
  }
}

// Cancels the load and never refuses to close.
bool TfrmAliveSpot2::QueryClose(Iqxshell*) {
  CancelUILoad(RunningLoad);
  return true;
}

// The task owns its day's spots through the shared pointer, so the frame can drop its own pointers
// at once. Clients are removed and Frame is cleared so that no server callback reaches a destroyed
// frame.
void TfrmAliveSpot2::DoDestroy() {
  if (CalcRegistered && AliveSpotCalcList) AliveSpotCalcList->Unregister(this);
  // The load fills spots of its own: it is cancelled and left to end alone.
  if (RunningLoad && PluginMain) PluginMain->CancelTask(RunningLoad.get());
  RunningLoad.reset();
  LoadingSpots.reset();
  KlinePane_.reset();
  if (DateServer_) DateServer_->RemoveAllClients();
  DateServer_.reset();
  if (DateClient) static_cast<TAliveSpotDateClient*>(DateClient.get())->Frame = nullptr;
  DrawList_.clear();
  for (auto& slot : BoardSlots) slot.clear();
  Spots_.Clear();
  TfrmQXBase::DoDestroy();
}

void TfrmAliveSpot2::DoAfterShow() {
  setFocus();
  TfrmQXBase::DoAfterShow();
}

// With a page size of 1 the range end is the viewed day; 0 when there is no server, it is empty or
// the query fails.
int32_t TfrmAliveSpot2::ViewedDate() const {
  if (!DateServer_) return 0;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(DateServer_->Get_IsEmpty(&empty)) || empty) return 0;
  int32_t date = 0;
  qxcom::check(DateServer_->Get_RangeEndDate(&date));
  return date;
}

// Bit 1 is the map, 2 the time panel and 4 the space panel; 7 repaints all three.
void TfrmAliveSpot2::InvalidateViews(int Flags) {
  if (Flags & 1) pnlOxBear->update();
  if (Flags & 2) pnlSST->update();
  if (Flags & 4) pnlBPR->update();
}

// Resets the spots and draw list so the views show nothing stale while reading. LoadingSpots
// shares the task's copy so that progress messages can take spots early. Any exception becomes
// E_FAIL for the date server.
HRESULT TfrmAliveSpot2::StartLoad() {
  try {
    CancelUILoad(RunningLoad);
    if (DateCombo_) ShowComboDate(ViewedDate());
    Spots_.ResetAll();
    DrawList_.clear();
    SetProgress(0, QStringLiteral("读取进度"));
    InvalidateViews(7);
    OpenReaderServices();
    TAliveSpotDay day{IndexCache, QuoteEnum, DateServer_ ? AliveSpotDatesOf(*DateServer_) : std::vector<int32_t>{},
                      EmptyCopyOf(Spots_), CalcPrompt};
    LoadingSpots = day.Spots;
    RunningLoad =
        NewUILoad<TAliveSpotDay>(this, std::move(day), ReadDay,
                                 [this](TAliveSpotDay&& Day, Tqx2baseTask& Task) { LoadDone(std::move(Day), Task); });
    SubmitUITask(*RunningLoad);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// Skipped when the counts differ, because index pairing would then be wrong. A spot is copied only
// when its read copy has reached the viewed day and the frame's spot has not.
void TfrmAliveSpot2::TakeSpotsReadSoFar() {
  if (!LoadingSpots || LoadingSpots->Count() != Spots_.Count()) return;
  const int32_t date = ViewedDate();
  for (int i = 0; i < Spots_.Count(); ++i) {
    TAliveSpotEx& spot = Spots_.Item(i);
    const TAliveSpotEx& read = LoadingSpots->Item(i);
    if (spot.ValueDate.load(std::memory_order_relaxed) != date &&
        read.ValueDate.load(std::memory_order_acquire) == date)
      spot.TakeValues(read);
  }
}

// Each service is queried only while null, so a load reuses them until DropReaderServices. The
// progress snapshot covers two packs for every spot ID, and StoreMayHaveChanged compares against
// it.
void TfrmAliveSpot2::OpenReaderServices() {
  if (!PluginMain) return;
  if (!IndexCache) {
    IndexCache = PluginMain->QueryService<Iqx2IndexCache>(IID_Iqx2IndexCache);
    // Taken before the cache opens (on the load's first read): what the
    // reader finds is at least this.
    std::vector<int32_t> spots;
    for (int i = 0; i < Spots_.Count(); ++i) spots.push_back(Spots_.Item(i).StockID);
    ReaderProgress = TIndicatorProgress::Now({{kMagicPackName.Utf16, spots}, {kQuoteStatePackName.Utf16, spots}});
  }
  if (!QuoteEnum) QuoteEnum = PluginMain->QueryService<IQuoteEnum2>(IID_IQuoteEnum2);
}

// Forces the next StartLoad to query fresh services.
void TfrmAliveSpot2::DropReaderServices() {
  IndexCache.reset();
  QuoteEnum.reset();
}

// A task that is no longer RunningLoad is stale and ignored. A cancelled task changes nothing, and
// a failed one shows a message and keeps the reset spots.
void TfrmAliveSpot2::LoadDone(TAliveSpotDay&& Day, Tqx2baseTask& Task) {
  if (RunningLoad.get() != &Task) return;
  RunningLoad.reset();
  LoadingSpots.reset();
  if (Task.GetIsCanceled()) return;
  if (!Task.GetIsRunOk()) {
    if (PluginMain) PluginMain->ShowMessage(u"读取活点地图指标数据出现错误");
    return;
  }
  SetProgress(0, QStringLiteral("读取完成"));
  for (int i = 0; i < Spots_.Count(); ++i) Spots_.Item(i).TakeValues(Day.Spots->Item(i));
  CalcPrompt = Day.CalcPrompt;  // the load started from the frame's and only turns 0 into 1
  const int32_t date = ViewedDate();
  MarkSpotsWithData(Spots_, date);
  ApplyLoadedDay(Spots_, Opt, Scales_);
  // Offers the calculation only when the load turned CalcPrompt from 0 to 1.
  if (CalcPrompt == 1) OfferIndexCalculation();
  RestoreBoardMarks(BoardSlots);
  RebuildDrawOrder();
  InvalidateViews(7);
  pnlSelected->RefreshCapture();
  if (KlinePane_) KlinePane_->ScrollToDate(date);
}

// Offered at most once per frame unless accepted.
void TfrmAliveSpot2::OfferIndexCalculation() {
  CalcPrompt = 2;
  const auto dialog = PluginMain
                          ? PluginMain->QueryService<Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog)
                          : nullptr;
  if (!dialog) {
    if (PluginMain) PluginMain->ShowMessage(u"创建指标计算对话框出现错误");
    return;
  }
  if (!dialog->Execute()) return;
  CalcPrompt = 0;
  DropReaderServices();
  StartLoad();
}

void TfrmAliveSpot2::RebuildDrawOrder() {
  // The :: prefix calls the free function of the same name, not this member.
  DrawList_ = ::RebuildDrawOrder(Spots_, Toolbar_->HotSpotsOn(), Opt.HotCount, BoardSlots);
}

// A current spot without data counts as none.
TAliveSpotEx* TfrmAliveSpot2::CurrentSpot() const {
  TAliveSpotEx* spot = Spots_.Current();
  return spot && spot->HasData ? spot : nullptr;
}

// While the capture area has any state, the spot goes to it; otherwise the K-line pane shows it,
// or the composite index for null.
void TfrmAliveSpot2::SetCurrentSpot(TAliveSpotEx* Spot) {
  if (Spots_.Current() == Spot) return;
  Spots_.SetCurrent(Spot);
  InvalidateViews(7);
  if (pnlSelected->State().Any())
    pnlSelected->FocusSpot(Spot);
  else
    ShowInKlinePane(Spot);
}

// The capture area and the K-line paint swap places. On the way back the pane reloads only if it
// shows a different stock from the current spot, or from the composite index when there is none.
void TfrmAliveSpot2::ShowCaptureArea(bool Visible) {
  pnlSelected->setVisible(Visible);
  pntKline->setVisible(!Visible);
  if (Visible || !KlinePane_) return;
  const TAliveSpotEx* spot = CurrentSpot();
  if (KlinePane_->StockID() != (spot ? spot->StockID : kShanghaiCompositeStockID)) ShowInKlinePane(CurrentSpot());
}

void TfrmAliveSpot2::WhitenViews() {
  for (TCMPaint* view : std::initializer_list<TCMPaint*>{pnlOxBear, pnlBPR, pnlSST}) view->SetColor(qxui::clWhite);
}

void TfrmAliveSpot2::ShowInKlinePane(TAliveSpotEx* Spot) {
  if (!KlinePane_) return;
  if (Spot)
    KlinePane_->SetStock(Spot->StockID, Spot->Code, Spot->Name, ViewedDate());
  else
    KlinePane_->SetStock(kShanghaiCompositeStockID, QStringLiteral("1A0001"), QStringLiteral("上证指数"), ViewedDate());
}

// The current spot is tested first, then the draw list from last to first, so the spot drawn last
// wins among overlaps.
TAliveSpotEx* TfrmAliveSpot2::SpotAt(QPoint Point) const {
  TAliveSpotEx* current = CurrentSpot();
  if (current && HitAliveSpot(*current, Point)) return current;
  for (auto it = DrawList_.rbegin(); it != DrawList_.rend(); ++it)
    if (*it != current && HitAliveSpot(**it, Point)) return *it;
  return nullptr;
}

void TfrmAliveSpot2::StepDay(bool Forward) {
  if (DateServer_) qxcom::check(DateServer_->MoveRange(Forward ? 1 : -1));
}

// ComboLock keeps DateComboChange from treating this programmatic set as a user pick.
void TfrmAliveSpot2::ShowComboDate(int32_t Date) {
  ComboLock = true;
  DateCombo_->setDate(QDateOf(Date));
  ComboLock = false;
}

// Invalid or unchanged picks are ignored. When the server does not move to the picked date, the
// range end stays the same and the combo is set back to the shown day.
void TfrmAliveSpot2::DateComboChange() {
  if (!DateServer_ || ComboLock) return;
  const int32_t picked = IntOf(DateCombo_->date());
  if (picked <= 0 || picked == ViewedDate()) return;
  int32_t before = 0, after = 0;
  qxcom::check(DateServer_->Get_RangeEndDate(&before));
  qxcom::check(DateServer_->MoveRangeToDate(picked));
  qxcom::check(DateServer_->Get_RangeEndDate(&after));
  if (after == before) ShowComboDate(before);
}

void TfrmAliveSpot2::SetProgress(int Position, const QString& Caption) {
  ProgressItem_->setValue(Position);
  ProgressCaption_->setText(Caption);
}

// Progress messages update the bar and take spots only while a load runs, but repaint the map
// either way. WM_AS_CALC_DONE with wParam 1 reloads with fresh services; any other value only
// shows a failure caption.
bool TfrmAliveSpot2::event(QEvent* Event) {
  const qxui::WindowMessageEvent* message = qxui::windowMessage(Event);
  if (!message) return TfrmQXBase::event(Event);
  switch (message->msg) {
    case WM_AS_LOAD_PROGRESS:
      if (RunningLoad) {
        ProgressItem_->setValue(int(message->wParam));
        TakeSpotsReadSoFar();
      }
      InvalidateViews(1);
      return true;
    case WM_AS_CALC_DONE:
      if (AliveSpotCalcList) AliveSpotCalcList->Unregister(this);
      CalcRegistered = false;
      if (message->wParam == 1) {
        // The caches still hold what they read before the calculation.
        DropReaderServices();
        if (DateServer_) StartLoad();
      } else {
        ProgressCaption_->setText(QStringLiteral("计算指标出现故障"));
      }
      return true;
    case WM_AS_CALC_START:
      TAliveSpotIndexCalcList::Instance().Register(this);
      CalcRegistered = true;
      return true;
    default:
      return TfrmQXBase::event(Event);
  }
}

// For example, a total of 500 at 30% gives a bottom of 150 and a top of 350 in both columns. The
// frame's height is used before the splitter has one. The flag keeps MirrorSplitter out while both
// are set.
void TfrmAliveSpot2::ApplyTimePanelPercent() {
  if (TimePanelPercent_ == 0) return;
  const int total = Splitter1->height() > 0 ? Splitter1->height() : height();
  const int bottom = int(std::lround(double(total) * TimePanelPercent_ / 100));
  SyncingSplitters = true;
  Splitter1->setSizes({total - bottom, bottom});
  Splitter2->setSizes({total - bottom, bottom});
  SyncingSplitters = false;
}

// Copies the moved splitter's sizes to the other one, then records the new time-panel share.
void TfrmAliveSpot2::MirrorSplitter(QSplitter* Moved, QSplitter* Other) {
  if (SyncingSplitters) return;
  SyncingSplitters = true;
  Other->setSizes(Moved->sizes());
  SyncingSplitters = false;
  LeftSplitterMoved();
}

// For example, a map of 350 and a time panel of 150 give 30; both zero leaves the old value.
void TfrmAliveSpot2::LeftSplitterMoved() {
  const int map = pnlOxBear->height(), time = pnlSST->height();
  if (map + time > 0) TimePanelPercent_ = int(std::lround(double(time) * 100 / (map + time)));
}

// The map view gets keys first; the base class handles only the ones it declines.
void TfrmAliveSpot2::keyPressEvent(QKeyEvent* Event) {
  if (!pnlOxBear->HandleKey(*Event)) TfrmQXBase::keyPressEvent(Event);
}

// Returns early when called before buildWindow has made the splitters. For example, a width of
// 1000 at MapPercent 60 gives 600 and 400.
void TfrmAliveSpot2::resizeEvent(QResizeEvent* Event) {
  TfrmQXBase::resizeEvent(Event);
  if (!Splitter1) return;
  const int width = rsplAliveSpot->width() > 0 ? rsplAliveSpot->width() : Event->size().width();
  const int map = int(std::lround(width * MapPercent / 100));
  rsplAliveSpot->setSizes({map, width - map});
  ApplyTimePanelPercent();
}
