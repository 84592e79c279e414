/*
 * Builds the two-sided index analysis window and runs its loads: each side is a vertical splitter
 * with a K-line chart over an index pane, plus one status label per side. Creation reads settings
 * and submits a first load, whose completion takes over the host's objects, sizes the value series
 * and attaches the charts and a date-server client. Each range change then runs RangeUpdate, which
 * starts a composite load when a visible date lacks its record; that completion fills the series
 * and may offer the calculation dialog. LoadTask names the current load, and a completion whose
 * task is no longer it is ignored.
 */
#include "plugins/chart/frm_KlineAnalysis.h"

#include "platform/ui/fonts.h"
#include "platform/ui/rounding.h"
#include "qx2base/chart/kline_pane.h"
#include "qx2base/frames/un_SyncSplitter.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/routines/un_qxPublic.h"
#include "qxPublic/un_StoreDates.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Initial height of each index pane in its side's splitter, next to 400 for the chart; only the
// chart stretches, so resizing the window goes to it.
constexpr int kIndexPaneHeight = 187;
// The wait, in milliseconds, that CancelAndWait passes to CancelUILoad.
constexpr int kLoadWaitMs = 10000;
// Settings section holding the two status-line flags, read in ReadSettings and written in
// DoDestroy.
const QString kSettingsSection = QStringLiteral("KlineAnalysis");
const QColor kGridColor(Qt::gray);

// Formats through FloatToString with the given unit step; the status lines and axis labels pass 0
// or 1.
QString number(double value, int32_t unitStep) { return QString::fromStdU16String(FloatToString(value, unitStep)); }

// The font of the pane titles, axis labels and cross labels.
QFont hotFont() { return qxui::makeFont(QStringLiteral("宋体"), -12); }

// A grid line's value label, right-aligned against the axis column; a label
// wider than the column runs into the plot rather than being cut off.
void drawAxisLabel(QPainter& painter, int axisWidth, int y, const QString& text) {
  // Example: axis column 60 and a label 40 wide give max(58, 42) = 58, so the text ends inside the
  // column; a label 80 wide gives 82 and ends 22 pixels into the plot.
  const int width = std::max(axisWidth - 2, painter.fontMetrics().horizontalAdvance(text) + 2);
  // The 40-pixel-high box is centred on y, so the label's middle sits on the grid line.
  painter.drawText(QRect(0, y - 20, width, 40), Qt::AlignRight | Qt::AlignVCenter, text);
}

// The window as the date server's client.
class TAnalysisDateClient final : public TDispatchedObject<TAnalysisDateClient, Iqx2DateClient> {
 public:
  static constexpr qxcom::InterfaceEntry<TAnalysisDateClient> interfaceTable[] = {
      qxcom::interfaceEntry<TAnalysisDateClient, Iqx2DateClient>(IID_Iqx2DateClient)};

  // Holds a raw window pointer; LeaveDateServer calls Detach, after which every callback finds
  // null and does nothing.
  explicit TAnalysisDateClient(TfrmKLineAnalysis* window) : Window(window) {}
  void Detach() { Window = nullptr; }

  // Answers the window's server, or null once detached or while the window has no server yet.
  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    *Result = Window && Window->DateServer() ? qxcom::ComPtr<Iqx2DateServer>(Window->DateServer()).detach() : nullptr;
    return S_OK;
  }
  // The server belongs to the window; a set is accepted and ignored.
  HRESULT Set_DateServer(Iqx2DateServer*) override { return S_OK; }
  // A change of range count and a range move both go to RangeUpdate.
  HRESULT DoRangeCountChanged() override { return update(); }
  HRESULT DoRangeMoved() override { return update(); }
  HRESULT DoDatesReset() override { return S_OK; }
  // A date change refreshes the status lines and panes through the window.
  HRESULT DoCurrentDateChanged() override {
    return safeCall([&] {
      if (Window) Window->CurrentDateChanged();
    });
  }

 private:
  HRESULT update() {
    return safeCall([&] {
      if (Window) Window->RangeUpdate();
    });
  }
  // Null after Detach; each callback checks it before use.
  TfrmKLineAnalysis* Window;
};

}  // namespace

// Paints into an off-screen image filled with Background and copies it whole, so a Paint callback
// that returns early still leaves a filled background.
void TKlineAnalysisIndexPane::paintEvent(QPaintEvent*) {
  QImage buffer(size(), QImage::Format_RGB32);
  buffer.fill(Background);
  {
    // The painter is scoped so it is finished with the image before the image is drawn.
    QPainter painter(&buffer);
    if (Paint) Paint(painter, rect());
  }
  QPainter(this).drawImage(0, 0, buffer);
}

void TKlineAnalysisIndexPane::mouseMoveEvent(QMouseEvent* event) {
  // Forwards the pane-local point; BuildForm's callback maps it to window coordinates.
  if (MouseMoved) MouseMoved(event->position().toPoint());
}

// ---- creation ----

void TfrmKLineAnalysis::DoCreate() {
  FrameCaption = u"大盘分析"_qs;
  FrameImageIndex = 26;
  // Order matters: ReadSettings calls ShowStatusBar, which uses the labels and actions BuildForm
  // makes; the load starts last.
  BuildForm();
  ReadSettings();
  StartFirstLoad();
}

void TfrmKLineAnalysis::BuildForm() {
  // Strong focus lets key events reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  RzSplitter1 = new QSplitter(Qt::Horizontal, this);
  RzSplitter1->setHandleWidth(7);
  // Builds one side: a vertical splitter with a chart over an index pane, both filtered by this
  // window so their wheel, key, leave and move events come here.
  const auto side = [this](QSplitter*& split, KlinePane*& chart, TKlineAnalysisIndexPane*& index) {
    split = new QSplitter(Qt::Vertical, RzSplitter1);
    chart = new KlinePane(split);
    chart->drawer().DrawConfig().HotLabelColor = 255;
    index = new TKlineAnalysisIndexPane(split);
    // Pane-local points are mapped to the window, so MouseMoved and LastMouse use one coordinate
    // system for all panes.
    index->MouseMoved = [this, index](QPoint p) { MouseMoved(index->mapTo(this, p)); };
    // 400 to the chart and kIndexPaneHeight to the pane; stretch factor 1 on the chart keeps the
    // pane's height when the side is resized.
    split->setSizes({400, kIndexPaneHeight});
    split->setStretchFactor(0, 1);
    chart->installEventFilter(this);
    index->installEventFilter(this);
  };
  side(splSZZS, pntSZZS, pntIndex1);
  side(splQXZZ, pntQXZZ, pntIndex2);
  RzSplitter1->setSizes({500, 500});
  // Focus returns to the window after each handle drag, so its keys keep working.
  connect(RzSplitter1, &QSplitter::splitterMoved, this, [this] { setFocus(); });
  SplitSync1 = new TSyncSplitter(splSZZS, this);
  SplitSync2 = new TSyncSplitter(splQXZZ, this);
  // The two sync splitters, one per side's vertical splitter, are made partners of each other.
  SplitSync1->Partner = SplitSync2;
  SplitSync2->Partner = SplitSync1;
  // CasPane and MfPane start as the left and right pane; SwapIndexPanes exchanges them, and
  // IndexPanesSwapped compares CasPane with pntIndex1.
  CasPane = pntIndex1;
  MfPane = pntIndex2;
  CasPane->Paint = [this](QPainter& p, const QRect& r) { PaintCas(p, r); };
  MfPane->Paint = [this](QPainter& p, const QRect& r) { PaintMf(p, r); };

  RzStatusPane1 = new QLabel(this);
  RzStatusPane2 = new QLabel(this);
  for (QLabel* line : {RzStatusPane1, RzStatusPane2}) line->setFrameShape(QFrame::StyledPanel);
  FrameLayout()->addWidget(RzSplitter1, 1);
  FrameLayout()->addWidget(RzStatusPane1);
  FrameLayout()->addWidget(RzStatusPane2);
  // The two checkable actions are the context menu's items; toggling one shows or hides its status
  // label.
  N1 = new QAction(u"上证指数状态栏"_qs, this);
  N2 = new QAction(u"青霄综指状态栏"_qs, this);
  for (QAction* item : {N1, N2}) item->setCheckable(true);
  // ShowStatusBar calls setChecked only when the state differs, so this handler does not re-enter
  // itself.
  connect(N1, &QAction::toggled, this, [this](bool on) { ShowStatusBar(1, on); });
  connect(N2, &QAction::toggled, this, [this](bool on) { ShowStatusBar(2, on); });
}

void TfrmKLineAnalysis::ReadSettings() {
  // Without the user-info factory Settings stays null and the defaults apply: the first status
  // line shown, the second hidden.
  if (const auto factory = PluginService<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory))
    Settings = factory->GetUserInfo(kSettingsSection);
  const auto read = [this](const QString& key, bool fallback) {
    return Settings && Settings->KeyExists(key) ? Settings->ReadBool(key) : fallback;
  };
  ShowStatusBar(1, read(u"SZZS_Status"_qs, true));
  ShowStatusBar(2, read(u"QXZZ_Status"_qs, false));
}

bool TfrmKLineAnalysis::DoInitialize(Iqxshell*) {
  // Builds the charts here only when a first load already gave the server and BuildCharts has not
  // run; ChartsBuilt keeps the drawers from being attached twice.
  if (DateServer_ && !ChartsBuilt) BuildCharts();
  return true;
}

void TfrmKLineAnalysis::DoDestroy() {
  // Saves the status lines, cancels any load, then leaves the date server before the base class
  // tears the frame down.
  if (Settings) {
    Settings->WriteBool(u"SZZS_Status"_qs, StatusBarShown(1));
    Settings->WriteBool(u"QXZZ_Status"_qs, StatusBarShown(2));
  }
  // A pending load is cancelled through the plugin main before the window drops its reference.
  if (LoadTask && PluginMain) PluginMain->CancelTask(LoadTask.get());
  LoadTask.reset();
  LeaveDateServer();
  TfrmQXBase::DoDestroy();
}

// Runs LeaveDateServer again so the date client's window pointer is cleared even if DoDestroy
// never ran.
TfrmKLineAnalysis::~TfrmKLineAnalysis() { LeaveDateServer(); }

void TfrmKLineAnalysis::StoreMayHaveChanged() {
  // Does nothing while a load runs or before a first load has completed.
  if (LoadTask || !DateServer_) return;
  if (TStoreDates::Now().Replaces(TStoreDates::Of(*DateServer_))) {
    // State 2 keeps CompositeLoadDone from offering the calculation dialog: it only raises 0 to 1
    // and shows the dialog only at 1.
    MissingState = 2;  // offered by the download
    StartFirstLoad();
  } else if (CompositeProgress.Moved()) {
    StartFirstLoad();  // its caches know the progress records they opened with
  }
}

void TfrmKLineAnalysis::LeaveDateServer() {
  // Removes every client, the drawers and this window's date client alike, detaches the client in
  // case another holder still calls it, and takes the enumerators off both drawers.
  if (DateServer_) DateServer_->RemoveAllClients();
  if (DateClient) static_cast<TAnalysisDateClient*>(DateClient.get())->Detach();
  for (KlinePane* chart : {pntSZZS, pntQXZZ}) chart->drawer().Set_QuoteEnum(nullptr);
}

// ---- loads ----

struct TfrmKLineAnalysis::TFirstLoad {
  // Looked up on the GUI thread when the load starts; the worker uses only these, and the
  // completion moves them into the window.
  qxcom::ComPtr<Iqx2DateServer> DateServer;
  qxcom::ComPtr<IQuoteEnum2> Quotes;
  qxcom::ComPtr<Iqx2IndexCache> IndexCache;
  qxcom::ComPtr<Iqx2CacheFactory> Caches;
};

void TfrmKLineAnalysis::StartFirstLoad() {
  // Taken before the load opens its caches: what they read is at least this.
  CompositeProgress = TIndicatorProgress::Now({{kIndexCommonPackName.Utf16, {ka::kSystemComposite}}});
  // Any service may be null here; LoadFirst checks each before use.
  TFirstLoad inputs{PluginService<Iqx2DateServer>(IID_Iqx2DateServer), PluginService<IQuoteEnum2>(IID_IQuoteEnum2),
                    PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache),
                    PluginService<Iqx2CacheFactory>(IID_Iqx2CacheFactory)};
  // The work lambda is static and sees only the moved inputs; the done lambda hands them back to
  // the window.
  LoadTask = NewUILoad<TFirstLoad>(
      this, std::move(inputs), [](TFirstLoad& Load, Tqx2baseTask& Task) { LoadFirst(Task, Load); },
      [this](TFirstLoad&& Load, Tqx2baseTask& Task) { FirstLoadDone(Task, std::move(Load)); });
  SubmitUITask(*LoadTask);
}

void TfrmKLineAnalysis::LoadFirst(Tqx2baseTask& Task, TFirstLoad& Load) {
  // A load cancelled before it runs does no work.
  if (Task.GetIsCanceled()) return;
  if (!Load.DateServer) QXCompError(IID_Iqx2DateServer);
  if (!Load.Quotes) QXCompError(IID_IQuoteEnum2);
  if (!Load.IndexCache) QXCompError(IID_Iqx2IndexCache);
  if (!Load.Caches) QXCompError(IID_Iqx2CacheFactory);
  IQuoteEnum2& quotes = *Load.Quotes;
  // Get_QuoteCachePtr below reads the cache set here, so the quote cache is set before the index
  // cache takes it as its source.
  qxcom::check(quotes.Set_QuoteCache(Load.Caches->CreateQuoteCache("", "")));
  qxcom::check(Load.IndexCache->Set_Cache(Load.Caches->CreateIndexCache("", "")));
  qxcom::check(Load.IndexCache->Set_QuoteSource(quotes.Get_QuoteCachePtr()));
  Load.IndexCache->Set_ItemLimit(1);
  quotes.Set_CacheCount(INT_MAX);
  qxcom::check(quotes.PrepareByID(ka::kShanghaiComposite));
  // The dates arrive in a VARIANT that is cleared before the load's result is checked, so the
  // clear runs even when the check fails.
  VARIANT dates{};
  qxcom::check(quotes.Get_TradeDateList(&dates));
  const HRESULT loaded = Load.DateServer->LoadDatesEx(dates, 0);
  VariantClear(&dates);
  qxcom::check(loaded);
  // A page of 100 days, the cursor on its last (99), then the range moved by INT_MAX, as far as it
  // goes.
  qxcom::check(Load.DateServer->Set_PageSize(100));
  qxcom::check(Load.DateServer->Set_Cursor(99));
  qxcom::check(Load.DateServer->MoveRange(INT_MAX));
}

void TfrmKLineAnalysis::FirstLoadDone(Tqx2baseTask& Task, TFirstLoad&& Load) {
  // The completion of a load that was since replaced is dropped; its objects go with the moved
  // Load.
  if (&Task != static_cast<Tqx2baseTask*>(LoadTask.get())) return;
  LoadTask.reset();
  // On failure nothing is taken over; a server the window already had stays in use.
  if (!Task.GetIsRunOk()) {
    if (PluginMain) PluginMain->ShowMessage(u"内部错误，无法读取上证指数", 0);
    return;
  }
  LeaveDateServer();  // of the load before a download, when the window starts over
  Quotes = std::move(Load.Quotes);
  DateServer_ = std::move(Load.DateServer);
  IndexCache = std::move(Load.IndexCache);
  Caches = std::move(Load.Caches);
  // The composite enumerator reads its days from the new server.
  Composite_ = qxcom::ComPtr<TqxSZZSEnum>(new TqxSZZSEnum);
  Composite_->SetDateServer(DateServer_.get());
  int32_t count = 0;
  DateServer_->Get_DateCount(&count);
  CasValues = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl);
  MfValues = qxcom::ComPtr<Tqx2ValueEnumImpl>(new Tqx2ValueEnumImpl);
  // Both value series are sized to the server's date count.
  CasValues->InitValues(count, VARIANT_FALSE, 0);
  MfValues->InitValues(count, VARIANT_FALSE, 0);
  // The window's client joins before BuildCharts, whose RangeUpdate starts the first composite
  // load.
  DateClient = qxcom::ComPtr<Iqx2DateClient>(new TAnalysisDateClient(this));
  DateServer_->AddDateClient(DateClient.get());
  BuildCharts();
  // Empty starts as true, so a failing Get_IsEmpty also shows the message.
  VARIANT_BOOL empty = VARIANT_TRUE;
  DateServer_->Get_IsEmpty(&empty);
  if (empty && PluginMain) PluginMain->ShowMessage(u"没有找到行情数据，请先接收行情数据再打开大盘分析。", 0);
}

void TfrmKLineAnalysis::BuildCharts() {
  ChartsBuilt = true;
  // Each drawer gets its code, name and enumerator and joins the server as a client: the left
  // reads the quotes, the right the composite.
  const auto attach = [this](KlinePane* chart, const char16_t* code, const char16_t* name, IQuoteEnum* quotes) {
    TqxCommonKlineDrawer& drawer = chart->drawer();
    drawer.StockCode = QString::fromUtf16(code);
    drawer.StockName = QString::fromUtf16(name);
    drawer.Set_QuoteEnum(quotes);
    DateServer_->AddDateClient(&drawer);
  };
  attach(pntSZZS, u"1A0001", u"上证指数", Quotes.get());
  attach(pntQXZZ, u"1Q0001", u"青霄综指", Composite_.get());
  RangeUpdate();
}

int32_t TfrmKLineAnalysis::RangeStart() const {
  int32_t value = 0;
  // Zero without a server.
  if (DateServer_) DateServer_->Get_RangeStart(&value);
  return value;
}

int32_t TfrmKLineAnalysis::RangeEnd() const {
  int32_t value = -1;
  // -1 without a server, so loops from RangeStart to RangeEnd run no times (0 to -1).
  if (DateServer_) DateServer_->Get_RangeEnd(&value);
  return value;
}

int32_t TfrmKLineAnalysis::PageSize() const {
  int32_t value = 0;
  if (DateServer_) DateServer_->Get_PageSize(&value);
  return value;
}

void TfrmKLineAnalysis::RangeUpdate() {
  // Nothing to load or paint until a first load made the composite.
  if (!Composite_) return;
  bool missing = false;
  // Stops at the first day not loaded, negative starts clamped to 0. Example: range 150..249 with
  // day 200 not loaded stops there and loads all 100 days again.
  for (int32_t i = std::max(RangeStart(), 0); i <= RangeEnd() && !missing; ++i) missing = !Composite_->Loaded(i);
  if (missing) StartCompositeLoad();
  RepaintIndexPanes();
  CurrentDateChanged();
}

// A load no worker has started ends at once; one a worker runs that does not
// end within the wait is given up.
void TfrmKLineAnalysis::CancelAndWait() { CancelUILoad(LoadTask, {}, kLoadWaitMs); }

struct TfrmKLineAnalysis::TCompositeLoad {
  std::vector<std::pair<int32_t, int32_t>> Days;                  // date position and date
  std::vector<std::pair<int32_t, ka::TCompositeRecord>> Records;  // by date position
  // Set by the worker when any day had no record or too short a record.
  bool Missing = false;
  // A reference taken on the GUI thread, so the worker never reads the window's field.
  qxcom::ComPtr<Iqx2IndexCache> Cache;
};

void TfrmKLineAnalysis::StartCompositeLoad() {
  // Any running load, a first load included, is cancelled before this one replaces LoadTask.
  CancelAndWait();
  // Counts starts; read through CompositeLoads.
  ++CompositeLoadCount;
  // The dates of the range are taken here: the date server moves on the GUI thread.
  TCompositeLoad load;
  load.Cache = IndexCache;
  for (int32_t i = std::max(RangeStart(), 0); i <= RangeEnd(); ++i) {
    int32_t date = 0;
    // A date the server fails to give is left out, so Days can skip positions.
    if (SUCCEEDED(DateServer_->Get_Dates(i, &date))) load.Days.emplace_back(i, date);
  }
  LoadTask = NewUILoad<TCompositeLoad>(
      this, std::move(load), [](TCompositeLoad& Load, Tqx2baseTask& Task) { LoadComposite(Task, Load); },
      [this](TCompositeLoad&& Load, Tqx2baseTask& Task) { CompositeLoadDone(Task, Load); });
  SubmitUITask(*LoadTask);
}

void TfrmKLineAnalysis::LoadComposite(Tqx2baseTask& task, TCompositeLoad& Load) {
  Iqx2IndexCache* cache = Load.Cache.get();
  const int32_t pack = cache ? cache->IndexOfPack(kIndexCommonPackName.Utf8) : -1;
  // Throws when there is no cache or the cache has no such pack.
  if (pack == -1) throw std::runtime_error("内部错误，青霄综指不被系统支持");
  for (const auto& [position, date] : Load.Days) {
    // A cancel is seen between days; the records read so far stay in Load.
    if (task.GetIsCanceled()) return;
    int32_t size = 0;
    const auto* bytes =
        reinterpret_cast<const uint8_t*>(cache->Get_PackInfo(ka::kSystemComposite, date, pack, 1, &size));
    // A missing or short record marks the load as missing and the day is skipped, so later days
    // still load.
    if (!bytes || size < int32_t(ka::TCompositeRecord::kSize)) {
      Load.Missing = true;
      continue;
    }
    ka::TCompositeRecord record;
    // Copies exactly the record's size; any further bytes are ignored.
    std::memcpy(record.Bytes.data(), bytes, record.Bytes.size());
    Load.Records.emplace_back(position, record);
  }
}

void TfrmKLineAnalysis::CompositeLoadDone(Tqx2baseTask& task, const TCompositeLoad& Load) {
  // Only the current load's completion applies its records.
  if (&task != static_cast<Tqx2baseTask*>(LoadTask.get())) return;
  // What was read before a failure or a cancel is kept.
  for (const auto& [position, record] : Load.Records) {
    // Each record sets both value series and the composite at its date position.
    CasValues->Setqx2Value(position, record.CAS());
    MfValues->Setqx2Value(position, record.MF());
    Composite_->SetRecord(position, record);
  }
  // Only 0 is raised to 1; at 2 the dialog is not offered again.
  if (Load.Missing && MissingState == 0) MissingState = 1;
  const bool ok = task.GetIsRunOk();
  const bool cancelled = task.GetIsCanceled();
  // Any failed run, a cancel included, writes the task's message to standard output; the message
  // box is shown only when the run was not cancelled.
  if (!ok && PluginMain) PluginMain->WriteStdOut(task.GetErrorMessage() + "\r\n");
  // LoadTask is cleared before the dialog, so the RangeUpdate after it can start a new load.
  LoadTask.reset();
  if (!ok) {
    if (!cancelled && PluginMain) PluginMain->ShowMessage(u"内部错误，无法读取大盘指数", 0);
    return;
  }
  // The right chart reads its bars again, and its trade days: it counted them
  // when the composite was attached, before these records were there, and
  // its amount averages run over trade days only.
  TqxCommonKlineDrawer& composite = pntQXZZ->drawer();
  DateServer_->RemoveDateClient(&composite);
  composite.Set_QuoteEnum(Composite_.get());
  DateServer_->AddDateClient(&composite);
  RepaintIndexPanes();
  CurrentDateChanged();
  if (MissingState != 1) return;
  // The dialog is offered at most once per missing state: 2 before Execute, back to 0 and a new
  // RangeUpdate only when Execute returns true.
  const auto dialog = PluginService<Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog);
  if (!dialog) {
    if (PluginMain) PluginMain->ShowMessage(u"创建指标计算对话框出现错误");
    return;
  }
  MissingState = 2;
  if (dialog->Execute()) {
    MissingState = 0;
    RangeUpdate();
  }
}

// ---- status lines ----

void TfrmKLineAnalysis::ShowStatusBar(int which, bool shown) {
  // Which 1 means the first side's label and action, any other value the second's.
  QLabel* line = which == 1 ? RzStatusPane1 : RzStatusPane2;
  QAction* item = which == 1 ? N1 : N2;
  line->setVisible(shown);
  if (item->isChecked() != shown) item->setChecked(shown);
}

bool TfrmKLineAnalysis::StatusBarShown(int which) const { return (which == 1 ? N1 : N2)->isChecked(); }

QString TfrmKLineAnalysis::StatusText(int which) const { return (which == 1 ? RzStatusPane1 : RzStatusPane2)->text(); }

void TfrmKLineAnalysis::CurrentDateChanged() {
  int32_t date = 0;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (DateServer_) DateServer_->Get_IsEmpty(&empty);
  // The date is read as yyyymmdd and split by /10000, /100 % 100 and % 100.
  if (!empty) DateServer_->Get_CurrentDate(&date);
  // An empty server gives no date prefix, and both lines show only their titles.
  const QString prefix =
      empty ? QString() : u' ' + QDate(date / 10000, date / 100 % 100, date % 100).toString(u"yyyy-MM-dd"_qs);
  const auto line = [&](IQuoteEnum* quotes, const QString& title) {
    QString text = prefix + title;
    int32_t index = -1;
    // A day the enumerator lacks (a negative index) also gives only the title.
    if (!empty && quotes && SUCCEEDED(quotes->GetDateIndex(date, &index)) && index >= 0) {
      float open = 0, high = 0, low = 0, close = 0, last = 0, volume = 0, amount = 0;
      quotes->Get_OpenAt(index, &open);
      quotes->Get_HighAt(index, &high);
      quotes->Get_LowAt(index, &low);
      quotes->Get_CloseAt(index, &close);
      quotes->Get_LastCloseAt(index, &last);
      quotes->Get_VolumeAt(index, &volume);
      quotes->Get_AmountAt(index, &amount);
      text += u" 开: "_qs + number(open, 0) + u" 高: "_qs + number(high, 0) + u" 低: "_qs + number(low, 0) +
              u" 收: "_qs + number(close, 0);
      // Change in percent: close 110 over last close 100 gives 10; a zero last close leaves it
      // out.
      if (last != 0) text += u" 涨幅: "_qs + number(double(close) / last * 100 - 100, 0) + u'%';
      text += u" 量: "_qs + number(volume, 1) + u" 额: "_qs + number(amount, 1);
    }
    return text;
  };
  RzStatusPane1->setText(line(Quotes.get(), u" 1A0001 上证指数"_qs));
  RzStatusPane2->setText(line(Composite_.get(), u" 1Q0001 青霄综指"_qs));
  RepaintIndexPanes();
}

// ---- the index panes ----

void TfrmKLineAnalysis::RepaintIndexPanes() {
  CasPane->update();
  MfPane->update();
}

int TfrmKLineAnalysis::AxisWidth() const { return pntSZZS->drawer().DrawConfig().AxisLabelWidth; }

// Title from the axis column to the right edge, bottom-aligned in one font height, a grey rule
// under it; the plot starts 3 pixels below the rule.
int TfrmKLineAnalysis::PaintTitle(QPainter& painter, const QRect& rect, const QString& title) {
  const int axisWidth = AxisWidth();
  painter.setFont(hotFont());
  const int height = painter.fontMetrics().height();
  painter.setPen(QColor(255, 0, 0));
  painter.drawText(QRect(axisWidth, 0, rect.width() - axisWidth, height), Qt::AlignLeft | Qt::AlignBottom, title);
  painter.setPen(QPen(Qt::gray, 1));
  painter.drawLine(axisWidth, height, rect.right(), height);
  return height + 3;
}

void TfrmKLineAnalysis::PaintCas(QPainter& painter, const QRect& rect) {
  const int axisWidth = AxisWidth();
  const int top = PaintTitle(painter, rect, u"资金存量 VKN_CAS"_qs);
  const int bottom = rect.bottom();
  // Nothing is plotted before the first load, with an empty range, or when the pane is too short
  // for a plot.
  if (!CasValues || RangeEnd() < 0 || bottom <= top) return;
  const auto range = ka::CasAxisRange(*CasValues, RangeStart(), RangeEnd());
  // When CasAxisRange gives no range, only the title is drawn.
  if (!range) return;
  CasMapper->InitMap(range->first, range->second, bottom, top);
  qxcom::ComPtr<Tqx2KlineDatePosMapper> dates(new Tqx2KlineDatePosMapper);
  dates->InitMap(PageSize(), axisWidth, rect.right());
  painter.setFont(hotFont());
  // Grid rows at a quarter, half and three quarters up: top 20 and bottom 100 give 80, 60 and 40.
  for (int y : {(3 * bottom + top) / 4, (bottom + top) / 2, (3 * top + bottom) / 4}) {
    painter.setPen(QPen(kGridColor, 1, Qt::DotLine));
    painter.drawLine(axisWidth, y, rect.right(), y);
    float value = 0;
    CasMapper->GetValue(y, &value);
    painter.setPen(Qt::red);
    drawAxisLabel(painter, axisWidth, y, number(value, 1));
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::yellow, 2));
  QPolygon run;
  // A day without a valid value breaks the line: each unbroken run is drawn on its own, and a run
  // of one point draws nothing.
  const auto flush = [&] {
    if (run.size() > 1) painter.drawPolyline(run);
    run.clear();
  };
  for (int32_t i = RangeStart(); i <= RangeEnd(); ++i) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    float value = 0;
    CasValues->Get_Valid(i, &valid);
    if (!valid) {
      flush();
      continue;
    }
    CasValues->Get_Item(i, &value);
    int32_t x = 0, y = 0;
    // Day positions count from the range start.
    dates->GetPos(i - RangeStart(), &x);
    CasMapper->GetPos(std::max(value, 0.000001f), &y);  // every point on the log axis, not only the bounds
    run << QPoint(x, y);
  }
  flush();
  painter.setRenderHint(QPainter::Antialiasing, false);
  PaintCross(painter, CasPane);
}

void TfrmKLineAnalysis::PaintMf(QPainter& painter, const QRect& rect) {
  const int axisWidth = AxisWidth();
  // The flow plot starts two pixels higher than the stock plot.
  const int top = PaintTitle(painter, rect, u"资金流量 VKN_MF"_qs) - 2;
  const int bottom = rect.bottom();
  if (!MfValues || RangeEnd() < 0 || bottom <= top) return;
  const auto half = ka::MfAxisHalf(*MfValues, RangeStart(), RangeEnd());
  if (!half) return;
  // The axis runs from -half to +half, so zero falls on the middle row, which is labelled 0.00
  // outright.
  MfMapper->InitMap(-*half, *half, bottom, top);
  qxcom::ComPtr<Tqx2KlineDatePosMapper> dates(new Tqx2KlineDatePosMapper);
  dates->InitMap(PageSize(), axisWidth, rect.right());
  painter.setFont(hotFont());
  const int rows[] = {(3 * bottom + top) / 4, (bottom + top) / 2, (3 * top + bottom) / 4};
  for (int row = 0; row < 3; ++row) {
    const int y = rows[row];
    painter.setPen(QPen(kGridColor, 1, Qt::DotLine));
    painter.drawLine(axisWidth, y, rect.right(), y);
    float value = 0;
    MfMapper->GetValue(y, &value);
    painter.setPen(Qt::red);
    // The outer rows show the mapped value divided by 10000.
    const QString label = row == 1 ? u"0.00"_qs : number(value / 10000, 0);
    drawAxisLabel(painter, axisWidth, y, label);
  }
  int32_t zero = 0;
  MfMapper->GetPos(0, &zero);
  for (int32_t i = RangeStart(); i <= RangeEnd(); ++i) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    float value = 0;
    MfValues->Get_Valid(i, &valid);
    if (!valid) continue;
    MfValues->Get_Item(i, &value);
    int32_t from = 0, to = 0, y = 0;
    dates->GetDateRange(i - RangeStart(), &from, &to);
    MfMapper->GetPos(value, &y);
    const QColor color = value < 0 ? QColor(Qt::blue) : QColor(Qt::red);
    // A value on the zero row has no height, so it is drawn as a line across its day; others fill
    // from zero to the value, blue below zero and red otherwise.
    if (y == zero) {
      painter.setPen(color);
      painter.drawLine(from, y, to, y);
    } else {
      painter.fillRect(QRect(QPoint(from, std::min(y, zero)), QPoint(to, std::max(y, zero))), color);
    }
  }
  PaintCross(painter, MfPane);
}

void TfrmKLineAnalysis::PaintCross(QPainter& painter, QWidget* pane) {
  const int axisWidth = AxisWidth();
  // LastMouse is in window coordinates; x below 0 means no mouse, as MouseLeft sets it.
  const QPoint p = pane->mapFrom(this, LastMouse);
  if (LastMouse.x() < 0) return;
  painter.setPen(QPen(Qt::white, 1));
  // The vertical line shows wherever the mouse's x falls within this pane's width, even with the
  // mouse over another pane; the horizontal line and label need y inside this pane.
  if (p.x() >= 0 && p.x() <= pane->width()) painter.drawLine(p.x(), 0, p.x(), pane->height());
  if (p.y() < 0 || p.y() > pane->height()) return;
  painter.drawLine(axisWidth, p.y(), pane->width(), p.y());
  float value = 0;
  QString text;
  // The label is the pane's mapper value at the mouse's y: formatted with units for the stock
  // pane, unit step 1 for the flow pane.
  if (pane == CasPane && CasValues) {
    CasMapper->GetValue(p.y(), &value);
    text = QString::fromStdU16String(FormatWithUnits(1, 4, value));
  } else if (pane == MfPane && MfValues) {
    MfMapper->GetValue(p.y(), &value);
    text = number(value, 1);
  }
  if (text.isEmpty()) return;
  painter.setFont(hotFont());
  const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-2, 0, 2, 0);
  // A red box right-aligned against the axis column and centred on the line.
  const QRect label(axisWidth - box.width(), p.y() - box.height() / 2, box.width(), box.height());
  painter.fillRect(label, QColor(255, 0, 0));
  painter.setPen(Qt::white);
  painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, text);
}

void TfrmKLineAnalysis::MouseMoved(QPoint windowPoint) {
  // The same point again does nothing.
  if (windowPoint == LastMouse) return;
  LastMouse = windowPoint;
  for (KlinePane* chart : {pntSZZS, pntQXZZ}) {
    const QPoint p = chart->mapFrom(this, windowPoint);
    // When the point falls within either chart's width, both drawers get that chart-local point,
    // so the two crosses line up by x.
    if (p.x() >= 0 && p.x() <= chart->width()) {
      pntSZZS->drawer().SetMousePosition(p);
      pntQXZZ->drawer().SetMousePosition(p);
    }
  }
  RepaintIndexPanes();
}

// Out of a chart or an index pane, also into the next one (whose first move
// shows them again): the crosses and value labels go from all four.
void TfrmKLineAnalysis::MouseLeft() {
  LastMouse = {-1, -1};
  // Crosses are cleared through SetCrossPosition, while moves use SetMousePosition.
  for (KlinePane* chart : {pntSZZS, pntQXZZ}) chart->drawer().SetCrossPosition({-1, -1});
  RepaintIndexPanes();
}

// ---- input ----

void TfrmKLineAnalysis::CycleSplit() {
  // Cycles 50, 80, 20, 50; any other value goes to 50.
  SplitPercent_ = SplitPercent_ == 50 ? 80 : SplitPercent_ == 80 ? 20 : 50;
  // At least 100, so a splitter not yet laid out still gets a split; width 1000 at 80 gives 800
  // and 200.
  const int total = std::max(RzSplitter1->width(), 100);
  RzSplitter1->setSizes({total * SplitPercent_ / 100, total - total * SplitPercent_ / 100});
}

void TfrmKLineAnalysis::SwapIndexPanes() {
  // The paint callbacks are bound again after the swap, so the stock painting follows CasPane to
  // the other widget.
  std::swap(CasPane, MfPane);
  CasPane->Paint = [this](QPainter& p, const QRect& r) { PaintCas(p, r); };
  MfPane->Paint = [this](QPainter& p, const QRect& r) { PaintMf(p, r); };
  RepaintIndexPanes();
}

// The plain Left and Right keys move by a hundredth of the page plus a half, rounded.
int32_t TfrmKLineAnalysis::StepOfPage(int32_t PageSize) { return int32_t(qxui::Round(PageSize / 100.0 + 0.5)); }

void TfrmKLineAnalysis::keyPressEvent(QKeyEvent* event) {
  // A key that types a character runs both tables, as the two events of one
  // key press do.
  bool handled = false;
  // The virtual key comes first: F7 swaps the panes, Space cycles the split, other keys move or
  // zoom the date server.
  const TKlineVirtualKey key = VirtualKeyOf(*event);
  if (key == vkF7) {
    SwapIndexPanes();
    handled = true;
  } else if (key == vkSpace) {
    CycleSplit();
    handled = true;
  } else if (DateServer_) {
    handled = MoveOrZoomByKey(*DateServer_, key, event->modifiers(), StepOfPage);
  }
  // Then the typed character: Ctrl+W or a zoom character; either table can mark the key handled.
  const QChar typed = KeyPressCharOf(*event);
  if (typed == QChar(23)) {  // Ctrl+W
    PaintOnWhite();
    handled = true;
  } else if (DateServer_ && ZoomByChar(*DateServer_, typed)) {
    handled = true;
  }
  // Unhandled keys go on to the base class.
  if (handled)
    event->accept();
  else
    TfrmQXBase::keyPressEvent(event);
}

void TfrmKLineAnalysis::wheelEvent(QWheelEvent* event) {
  // Without a server the wheel is ignored and left unaccepted.
  if (!DateServer_) return;
  // Only the vertical wheel delta is used.
  Wheel.Turn(*DateServer_, event->angleDelta().y(), event->modifiers());
  event->accept();
}

void TfrmKLineAnalysis::PaintOnWhite() {
  // White for the charts' layers and both panes' backgrounds.
  for (KlinePane* chart : {pntSZZS, pntQXZZ}) ::PaintOnWhite(chart->Layers());
  for (TKlineAnalysisIndexPane* pane : {pntIndex1, pntIndex2}) {
    pane->Background = Qt::white;
    pane->update();
  }
}

bool TfrmKLineAnalysis::eventFilter(QObject* watched, QEvent* event) {
  // Wheel and key events from any watched child go to the window's handlers and stop there.
  if (event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    // The panes' keys are the window's (Space among them).
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  // Leave from any of the four clears the crosses; the event still passes on.
  if (event->type() == QEvent::Leave &&
      (watched == pntSZZS || watched == pntQXZZ || watched == pntIndex1 || watched == pntIndex2))
    MouseLeft();
  // Chart moves set LastMouse directly so the panes' crosses follow; the index panes report their
  // moves through their MouseMoved callback instead.
  if (event->type() == QEvent::MouseMove && (watched == pntSZZS || watched == pntQXZZ)) {
    auto* pane = static_cast<QWidget*>(watched);
    LastMouse = pane->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
    RepaintIndexPanes();
  }
  return TfrmQXBase::eventFilter(watched, event);
}

void TfrmKLineAnalysis::contextMenuEvent(QContextMenuEvent* event) {
  // The menu offers only the two status-line actions; their check marks show which lines are on.
  QMenu menu(this);
  menu.addAction(N1);
  menu.addAction(N2);
  menu.exec(event->globalPos());
}
