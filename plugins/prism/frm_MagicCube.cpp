/*
 * Runs the 产业魔方 page: a board tree and options on the left, the cube panel painted by the current
 * view, a board grid on the right, and a dockable stock panel with a K-line below. The frame owns
 * the board records and their per-date indicator bytes. The date server reports range changes
 * through TMagicCubeDateClient, and the handlers call LoadIfNeeded, which runs one TCubeLoad at a
 * time and merges its result in loadCompleted. Views are added once in DoCreate and switched by
 * SetCurrentView; the PB-ROE view is entered and left through TogglePBROE, which hands the boards
 * over. DataVersion_ tells views when to recompute, and RecordsVersion tells loads whether their
 * records still exist.
 */
#include "plugins/prism/frm_MagicCube.h"

#include "platform/ui/canvas.h"
#include "platform/ui/fonts.h"
#include "platform/ui/image_list.h"
#include "platform/ui/messages.h"
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/prism/un_BoardList.h"
#include "qxPublic/un_KlineDrawerComponent.h"
#include "qxPublic/un_StoreDates.h"
#include "plugins/prism/un_MagicCubeBoards.h"
#include "plugins/prism/un_MagicCubeIndexCalcList.h"
#include "plugins/prism/un_MagicCubeLoader.h"
#include "plugins/prism/un_MarkedBoards.h"
#include "plugins/prism/un_PBROE.h"
#include "plugins/prism/un_SectorMF.h"
#include "plugins/prism/un_SectorMFCompotition.h"
#include "plugins/prism/un_SectorRelativeReturn.h"
#include "plugins/prism/un_TopStocks.h"
#include "plugins/prism/un_qxPaint.h"
#include "qxPublic/un_BoardPublic.h"
#include "qx2base/frames/CMPaint.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QCursor>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <climits>

// A load of the cube's records for its range: copies of what the cube holds,
// the cache to read from (the cube's, or a new one from the host that the load
// sets up), filled by LoadRange and handed back to the cube.
struct TCubeLoad {
  // newLoad fills this with each board's sector number, its change count and the values already
  // read for the range, plus the dates, the range bounds, the page size, the index values and the
  // check state. Run adds what it reads, and takeLoad merges it back.
  TMagicCubeLoad Range;
  qxcom::ComPtr<Iqx2IndexCache> Cache;
  // Set when the frame had no cache of its own; only then does LoadRange change the cache's trim
  // flag and item limit.
  bool NewCache = false;
  bool ShowProgress = false;
  intptr_t Sender = 0;     // the frame, as its progress messages name it
  // Copied from RecordsVersion in newLoad; takeLoad discards the values if the frame has since
  // forgotten or rebuilt its records.
  int RecordsVersion = 0;  // the cube's boards and dates the load was made for
};

namespace {

// The load's body, on whichever thread runs it.
void LoadRange(TCubeLoad& Load, Tqx2baseTask& Task) {
  // A task cancelled before it starts leaves the load untouched.
  if (Task.GetIsCanceled()) return;
  if (!Load.Cache) QXCompError(IID_Iqx2IndexCache);
  if (Load.NewCache) {
    Load.Cache->Set_TrimFlag(0);
    Load.Cache->Set_ItemLimit(INT_MAX);
  }
  // The task is taken to be a Tqx2UITask, whose PostToOwner delivers the progress messages to the
  // frame.
  const auto& task = static_cast<const Tqx2UITask&>(Task);
  std::function<void(int)> progress;
  if (Load.ShowProgress)
    progress = [&task, sender = Load.Sender](int Percent) { task.PostToOwner(WM_MC_PBROE_PROGRESS, sender, Percent); };
  // Run polls the task's cancel flag through the first callback; with ShowProgress off, the
  // progress function is empty.
  Load.Range.Run(*Load.Cache, [&Task] { return Task.GetIsCanceled(); }, progress);
}

constexpr int kStepTick = 40;  // milliseconds between the day buttons' ticks

// The frame as the date server's client; the frame clears it when it goes.
class TMagicCubeDateClient final : public TDispatchedObject<TMagicCubeDateClient, Iqx2DateClient> {
 public:
  static constexpr qxcom::InterfaceEntry<TMagicCubeDateClient> interfaceTable[] = {
      qxcom::interfaceEntry<TMagicCubeDateClient, Iqx2DateClient>(IID_Iqx2DateClient)};

  explicit TMagicCubeDateClient(TfrmMagicCube* Frame) : Frame(Frame) {}
  // Cleared by DoDestroy. Each callback forwards only while it is set, so calls from the server
  // after that succeed and do nothing.
  TfrmMagicCube* Frame;

  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    if (!Result) return E_POINTER;
    *Result = qxcom::ComPtr<Iqx2DateServer>(Frame ? Frame->DateServer() : nullptr).detach();
    return S_OK;
  }
  // The frame keeps the server it opened itself.
  HRESULT Set_DateServer(Iqx2DateServer*) override { return S_OK; }
  HRESULT DoRangeCountChanged() override {
    return safeCall([&] {
      if (Frame) Frame->DoRangeCountChanged();
    });
  }
  HRESULT DoRangeMoved() override {
    return safeCall([&] {
      if (Frame) Frame->DoRangeMoved();
    });
  }
  HRESULT DoDatesReset() override {
    return safeCall([&] {
      if (Frame) Frame->DoDatesReset();
    });
  }
  HRESULT DoCurrentDateChanged() override {
    return safeCall([&] {
      if (Frame) Frame->DoCurrentDateChanged();
    });
  }
};

// The first button starts checked and only the second is handed back; the frame reads the option
// from the second button's check state.
QGroupBox* radioGroup(const QString& Caption, const QString& First, const QString& Second, QRadioButton*& SecondButton,
                      QWidget* Parent) {
  auto* group = new QGroupBox(Caption, Parent);
  auto* layout = new QHBoxLayout(group);
  layout->setContentsMargins(6, 2, 6, 2);
  auto* first = new QRadioButton(First, group);
  first->setChecked(true);
  SecondButton = new QRadioButton(Second, group);
  layout->addWidget(first);
  layout->addWidget(SecondButton);
  return group;
}

QToolButton* dayButton(const QString& Hint, int Image, QWidget* Parent) {
  auto* button = new QToolButton(Parent);
  button->setToolTip(Hint);
  button->setIcon(qxui::toolImages().icon(Image));
  button->setAutoRaise(true);
  return button;
}

// Packs a date as year * 10000 + month * 100 + day; the overload below splits such a number back.
int32_t dateOf(const QDate& Date) { return Date.year() * 10000 + Date.month() * 100 + Date.day(); }
QDate dateOf(int32_t Date) { return QDate(Date / 10000, Date / 100 % 100, Date % 100); }

}  // namespace

TfrmMagicCube::TfrmMagicCube() = default;

TfrmMagicCube::~TfrmMagicCube() = default;

QWidget* TfrmMagicCube::CubePanel() const { return pnlCube; }

// ---- window ----

void TfrmMagicCube::buildWindow() {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, qxui::toQColor(qxui::ColorToRGB(qxui::clInfoBk)));
  setPalette(palette);
  NoDateFont_ = qxui::makeFont(QStringLiteral("隶书"), -19);

  auto* body = new QWidget(this);
  FrameLayout()->addWidget(body, 1);
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);

  auto* vertical = new QSplitter(Qt::Vertical, body);
  auto* horizontal = new QWidget(vertical);
  auto* columns = new QHBoxLayout(horizontal);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(2);
  columns->addWidget(buildLeftPanel());

  pnlCube = new TCMPaint(this);
  pnlCube->setMinimumSize(398, 198);
  pnlCube->SetColor(qxui::clInfoBk);
  pnlCube->setMouseTracking(true);
  pnlCube->KeyMask = DLGC_WANTARROWS | DLGC_WANTCHARS;
  // The current view draws through paintCube, and the event filter sends the panel's input to
  // cubeEvent.
  pnlCube->OnPaint = [this](qxui::Canvas& Canvas) { paintCube(Canvas); };
  pnlCube->installEventFilter(this);
  auto* centre = new QWidget(horizontal);
  auto* centreLayout = new QVBoxLayout(centre);
  centreLayout->setContentsMargins(0, 0, 0, 0);
  centreLayout->setSpacing(0);
  centreLayout->addWidget(pnlCube, 1);
  centreLayout->addWidget(buildBoardToolBar());
  columns->addWidget(centre, 1);

  auto* right = new QWidget(horizontal);
  right->setFixedWidth(159);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  BoardGrid = new TBoardList(right);
  // The grid asks for the current view each time it needs one, so it follows view changes without
  // being told.
  BoardGrid->CurrentView = [this] { return CurrentView_; };
  // Presses on the grid's viewport are handled in gridMousePressed before the base filter sees
  // them.
  BoardGrid->viewport()->installEventFilter(this);
  connect(BoardGrid, &QAbstractItemView::clicked, this, [this] { gridClicked(); });
  connect(BoardGrid, &QAbstractItemView::doubleClicked, this, [this] { gridDoubleClicked(); });
  connect(BoardGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (CurrentView_) CurrentView_->GridScrolled();
  });
  rightLayout->addWidget(BoardGrid);
  columns->addWidget(right);

  vertical->addWidget(horizontal);
  vertical->addWidget(buildStockPanel());
  vertical->setStretchFactor(0, 1);
  rows->addWidget(vertical, 1);

  auto* status = new QWidget(body);
  auto* statusLayout = new QHBoxLayout(status);
  statusLayout->setContentsMargins(4, 1, 4, 1);
  sttLabel = new QLabel(QStringLiteral("产业魔方"), status);
  sttLabel->setAlignment(Qt::AlignCenter);
  QFont bold = sttLabel->font();
  bold.setBold(true);
  sttLabel->setFont(bold);
  sttLabel->setStyleSheet(QStringLiteral("color: #008080"));
  pgbMagicCube = new QProgressBar(status);
  pgbMagicCube->setToolTip(QStringLiteral("进度信息"));
  pgbMagicCube->setRange(0, 100);
  pgbMagicCube->reset();
  pgbMagicCube->setMaximumWidth(160);
  statusLayout->addWidget(sttLabel, 1);
  statusLayout->addWidget(pgbMagicCube);
  rows->addWidget(status);
}

QWidget* TfrmMagicCube::buildLeftPanel() {
  auto* left = new QWidget(this);
  left->setFixedWidth(188);
  auto* layout = new QVBoxLayout(left);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);

  ViewButtons = new QButtonGroup(left);
  ViewButtons->setExclusive(true);
  auto* buttons = new QWidget(left);
  auto* grid = new QGridLayout(buttons);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(2);
  const QString captions[] = {QStringLiteral("收益分析"), QStringLiteral("资金流量"), QStringLiteral("PB-ROE估值"),
                              QStringLiteral("资金排序图")};
  for (int i = 0; i < 4; ++i) {
    auto* button = new QToolButton(buttons);
    const QString& caption = captions[i];
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setText(caption);
    button->setCheckable(true);
    button->setEnabled(false);  // until its view exists
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ViewButtons->addButton(button);
    grid->addWidget(button, i / 2, i % 2);
  }
  layout->addWidget(buttons);

  auto* dateRow = new QWidget(left);
  auto* dates = new QHBoxLayout(dateRow);
  dates->setContentsMargins(0, 0, 0, 0);
  RzBitBtn10 = dayButton(QStringLiteral("上一天"), qxui::tiPreviousDay, dateRow);
  RzDateTimePicker1 = new QDateEdit(dateRow);
  RzDateTimePicker1->setCalendarPopup(true);
  RzDateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  RzBitBtn11 = dayButton(QStringLiteral("下一天"), qxui::tiNextDay, dateRow);
  dates->addWidget(RzBitBtn10);
  dates->addWidget(RzDateTimePicker1, 1);
  dates->addWidget(RzBitBtn11);
  layout->addWidget(dateRow);
  // Press and release drive a repeating day step; see stepPressed and stepReleased.
  connect(RzBitBtn10, &QToolButton::pressed, this, [this] { stepPressed(-1); });
  connect(RzBitBtn10, &QToolButton::released, this, [this] { stepReleased(-1); });
  connect(RzBitBtn11, &QToolButton::pressed, this, [this] { stepPressed(1); });
  connect(RzBitBtn11, &QToolButton::released, this, [this] { stepReleased(1); });
  // Moves the range so that it ends on the picked date.
  connect(RzDateTimePicker1, &QDateEdit::editingFinished, this, [this] {
    if (Dates) qxcom::check(Dates->MoveRangeToDate(dateOf(RzDateTimePicker1->date())));
  });
  RzDateTimePicker1->installEventFilter(this);

  TreeModel = new QStandardItemModel(left);
  tvBoards = new QTreeView(left);
  tvBoards->setModel(TreeModel);
  tvBoards->setHeaderHidden(true);
  tvBoards->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Double-click selects the board whose record owns the clicked node; a node without a record
  // does nothing.
  connect(tvBoards, &QTreeView::doubleClicked, this, [this](const QModelIndex& Index) {
    const auto* node = TreeModel->itemFromIndex(Index);
    for (const auto& board : BoardRecords)
      if (board->Node == node) selectBoard(board.get());
  });
  connect(TreeModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* Item) {
    // A click on a check mark: the subtree and the ancestors follow, the view rebuilds.
    if (ChangingTree) return;
    // ChangingTree is raised while SetBoardChecked changes the subtree and the ancestors, so the
    // itemChanged signals those changes fire return at once instead of recursing.
    changeTree([&] { SetBoardChecked(Item, Item->checkState() == Qt::Checked); });
    if (CurrentView_) {
      CurrentView_->RebuildBoards();
      BoardGrid->Repaint();
      pnlCube->update();
    }
  });
  layout->addWidget(tvBoards, 1);

  // Each group keeps only its second button: SortByTriangles, SortReverse and Relative are checked
  // when the second option is chosen.
  rgSortBy = radioGroup(QStringLiteral(" 排序依据 "), QStringLiteral("指标值"), QStringLiteral("红三角"),
                        SortByTriangles, left);
  rgSortOrder =
      radioGroup(QStringLiteral(" 排序顺序 "), QStringLiteral("顺序"), QStringLiteral("逆序"), SortReverse, left);
  rgAbsolute = radioGroup(QStringLiteral(" 指标 "), QStringLiteral("绝对值"), QStringLiteral("相对值"), Relative, left);
  for (QGroupBox* group : {rgSortBy, rgSortOrder, rgAbsolute}) layout->addWidget(group);
  // toggled fires on both checking and unchecking, so any change in the group re-sorts, and true
  // makes the first board the chosen one again.
  connect(SortByTriangles, &QRadioButton::toggled, this, [this] {
    SortBoards(true);
    pnlCube->update();
  });
  connect(SortReverse, &QRadioButton::toggled, this, [this] {
    SortBoards(true);
    pnlCube->update();
  });
  connect(Relative, &QRadioButton::toggled, this, [this] {
    pnlCube->update();
    if (CurrentView_) CurrentView_->DataChanged();
  });

  trzcheck = new QPushButton(QStringLiteral("界面绘图"), left);
  connect(trzcheck, &QPushButton::clicked, this, [this] {
    if (CurrentView_ && CurrentView_->HasUIManager()) CurrentView_->UIManager()->ShowPalette();
  });
  cbShowStock = new QCheckBox(QStringLiteral("显示板块股票"), left);
  layout->addWidget(trzcheck);
  layout->addWidget(cbShowStock);
  return left;
}

QWidget* TfrmMagicCube::buildStockPanel() {
  szpStock = new QWidget(this);
  szpStock->setMinimumHeight(120);
  // Starts 211 pixels tall; DoCreate replaces that with the saved height when there is one.
  szpStock->resize(szpStock->width(), 211);
  auto* layout = new QHBoxLayout(szpStock);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  szp1 = new QWidget(szpStock);
  szp1->setLayout(new QVBoxLayout);
  szp1->layout()->setContentsMargins(0, 0, 0, 0);
  szp1->setFixedWidth(306);
  pntKline = new TCMPaint(szpStock);
  pntKline->SetColor(qxui::clBlack);
  layout->addWidget(szp1);
  layout->addWidget(pntKline, 1);
  // Hidden until the "显示板块股票" box is checked.
  szpStock->hide();
  return szpStock;
}

// ---- life ----

void TfrmMagicCube::DoCreate() {
  // Settings are read before the window is built because the PB-ROE toolbar checks its menu items
  // from Settings_.ViewStyle and ShowStockName.
  TfrmQXBase::DoCreate();
  FrameCaption = Get_Title();
  readSettings();
  buildWindow();
  DateClient = qxcom::ComPtr<Iqx2DateClient>(new TMagicCubeDateClient(this));
  if (Settings_.StockPanelHeight) szpStock->resize(szpStock->width(), *Settings_.StockPanelHeight);
  cbShowStock->setChecked(Settings_.ShowStockPanel);  // nothing happens yet: the handler comes next
  Marks = std::make_unique<TMarkedBoards>(UserInfo.get());
  // Views are added in this order, so Views.front() is the relative-return view shown first. The
  // second view has no button, so ViewButton(1) goes to the third.
  AddView(std::make_unique<TSectorRelativeReturnDrawItem>(this), ViewButton(0));
  AddView(std::make_unique<TTopSDARDrawItem2>(this), nullptr);  // no button selects it
  AddView(std::make_unique<TSectorMFDrawItem>(this), ViewButton(1));
  auto pbroe = std::make_unique<TPB_ROEDrawItem>(this);
  PBROEView = pbroe.get();
  PBROEView->SetDisplayStyle(Settings_.ViewStyle);
  PBROEView->SetShowNames(Settings_.ShowStockName);
  // The saved band width, ROE steps and hide flag replace those in the view's own settings; the
  // method and the other parameters stay as the view has them.
  TBandSettings band = PBROEView->BandSettings();
  band.HideBand = Settings_.HideTrap;
  band.Params.Width = Settings_.TrapWidth;
  band.Params.Step1 = Settings_.TrapROEStep;
  band.Params.Step2 = Settings_.TrapROEStep2;
  PBROEView->SetBandSettings(band);
  AddView(std::move(pbroe), ViewButton(2));
  AddView(std::make_unique<TSectorMFCompotitionDrawItem>(this), ViewButton(3));
  // The saved check state takes effect through DoInitialize's call to showStockChanged, which is
  // made only once a view is current.
  connect(cbShowStock, &QCheckBox::toggled, this, [this] { showStockChanged(); });
}

void TfrmMagicCube::readSettings() {
  // Without a user-info service or component, Settings_ keeps its defaults and writeSettings saves
  // nothing.
  const auto factory = PluginMain ? PluginMain->QueryService<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory) : nullptr;
  UserInfo = factory ? factory->GetUserInfo(QStringLiteral("MagicCube")) : nullptr;
  if (!UserInfo) {
    if (PluginMain) PluginMain->Log("产业魔方：用户信息组件无法创建");
    return;
  }
  Settings_.Read(*UserInfo);
}

void TfrmMagicCube::writeSettings() {
  if (!UserInfo) return;
  // Only a positive height replaces the stored one.
  if (szpStock->height() > 0) Settings_.StockPanelHeight = szpStock->height();
  Settings_.ShowStockPanel = cbShowStock->isChecked();
  if (PBROEView) {
    Settings_.ViewStyle = PBROEView->DisplayStyle();
    Settings_.ShowStockName = PBROEView->ShowNames();
    const TBandSettings band = PBROEView->BandSettings();
    Settings_.HideTrap = band.HideBand;
    Settings_.TrapWidth = band.Params.Width;
    Settings_.TrapROEStep = band.Params.Step1;
    Settings_.TrapROEStep2 = band.Params.Step2;
  }
  Settings_.Write(*UserInfo);
}

bool TfrmMagicCube::DoInitialize(Iqxshell* /*Shell*/) {
  tvBoards->setIconSize(QSize(16, 16));
  // Opened in this order because ShowPacks, run by LoadBoards, loads the dates back into the
  // server that openDates created.
  openQueryTool();
  openDates();
  LoadBoards();
  const bool noStocks = [&] {
    int32_t count = 0;
    return !StockTable || FAILED(StockTable->Get_Count(&count)) || count == 0;
  }();
  // Missing packs, stocks or dates only bring up a message; the page still opens.
  if (!Packs || Packs->Count() == 0 || noStocks || DateCount == 0) {
    if (PluginMain) PluginMain->ShowMessage(u"您还没有接收行情数据，请先接收行情数据，接收完毕后再打开产业魔方。", 15);
  }
  Kline = std::make_unique<TKlineDrawerComponent>(TKlinePaneFlavour::MagicCube);
  Kline->AttachTo(pntKline);
  // StockID -1 leaves the K-line empty until a stock is focused.
  Kline->SetStock(-1, {}, {}, 0);
  VARIANT_BOOL empty = VARIANT_TRUE;
  // A view is made current only when the date server has dates; otherwise a later completed load
  // does it once there are dates.
  if (Dates && SUCCEEDED(Dates->Get_IsEmpty(&empty)) && !empty && !Views.empty()) {
    SetCurrentView(Views.front().get());
    showStockChanged();
  }
  return true;
}

void TfrmMagicCube::openDates() {
  const auto tools = PluginMain ? PluginMain->QueryService<Iqx2tools>(IID_Iqx2tools) : nullptr;
  if (!tools) {
    DateCount = 0;
    if (PluginMain) PluginMain->Log("内部错误：Utils组件丢失");
    return;
  }
  qxcom::check(tools->RefreshTradeDates(VARIANT_FALSE));
  qxcom::check(tools->RefreshStockTable(VARIANT_FALSE));
  qxcom::check(tools->CreateStkIDs(StockTable.put()));
  qxcom::check(tools->CreateDateServer(Dates.put()));
  qxcom::check(Dates->Get_DateCount(&DateCount));
  qxcom::check(Dates->Set_PageSize(51));
  qxcom::check(Dates->Set_Cursor(34));
  qxcom::check(Dates->AddDateClient(DateClient.get()));
  DoDatesReset();
}

void TfrmMagicCube::FinishLoad() { FinishUILoad(LoadTask); }

bool TfrmMagicCube::QueryClose(Iqxshell*) {
  // Closing waits for every view's load to end; the frame's own load is cancelled later, in
  // DoDestroy.
  for (const auto& view : Views) view->WaitForLoad();
  return true;
}

void TfrmMagicCube::DoAfterShow() {
  // Brings back the floating stock dialog that DoBeforeHide hid together with the page.
  if (StocksDialog && StocksHiddenWithPage) StocksDialog->show();
  StocksHiddenWithPage = false;
  if (pnlCube->isEnabled()) pnlCube->setFocus();
  TfrmQXBase::DoAfterShow();
}

void TfrmMagicCube::StoreMayHaveChanged() {
  // Nothing is done while the frame's own load runs.
  if (!Dates || LoadTask) return;
  const TStoreDates now = TStoreDates::Now();
  // When the store's dates do not replace the server's, the records are dropped only if a cache
  // exists and the indicator progress recorded when it opened has moved since.
  if (!now.Replaces(TStoreDates::Of(*Dates))) {
    if (!IndexCache || !CacheProgress.Moved()) return;
    // The cache knows the progress records it opened with.
    IndexCache.reset();
    forgetRecords(DateCount);
    DoRangeMoved();
    return;
  }
  // When there are new dates, a fresh date server supplies them; if one cannot be made, nothing
  // changes.
  const auto tools = PluginService<Iqx2tools>(IID_Iqx2tools);
  qxcom::ComPtr<Iqx2DateServer> current;
  if (!tools || FAILED(tools->CreateDateServer(current.put())) || !current) return;
  // The spare enumerator's cache knows the store as it was; so does the
  // indicator cache: it read the trade dates and the packs' progress records
  // when it opened, and would find nothing of the new days.
  SpareQuotes.reset();
  IndexCache.reset();
  // The download asks for the calculation of what it brought: the cube's
  // check, over indicators that calculation may not have stored yet, would
  // ask for a second one.
  CheckState = icOffered;
  qxcom::check(Dates->CopyDates(current.get(), 0, now.Count - 1));  // a dates reset for the window
  if (Kline) Kline->ReloadStock(CurrentDate());
}

void TfrmMagicCube::DoBeforeHide() {
  // Only a visible dialog that floats as its own window is hidden; a docked one hides with the
  // page.
  if (StocksDialog && StocksDialog->isVisible() && StocksDialog->isWindow()) {
    StocksHiddenWithPage = true;
    StocksDialog->hide();
  }
}

void TfrmMagicCube::DoDestroy() {
  // The calculation list and the running load are let go first. Settings are then written while
  // the views and widgets still exist, and the date client's frame is cleared so server callbacks
  // stop reaching this frame.
  if (CalcRegistered && TMagicCubeIndexCalcList::Current()) TMagicCubeIndexCalcList::Current()->Unregister(this);
  if (LoadTask && PluginMain) PluginMain->CancelTask(LoadTask.get());
  LoadTask.reset();
  writeSettings();
  if (Dates) Dates->RemoveAllClients();
  Dates.reset();
  static_cast<TMagicCubeDateClient*>(DateClient.get())->Frame = nullptr;
  CurrentView_ = nullptr;
  PBROEView = nullptr;
  // The views go before BoardRecords, whose boards their lists point to.
  Views.clear();
  Chosen.clear();
  Kline.reset();
  StocksDialog.reset();
  QueryControls.reset();
  BoardQuery_.reset();
  TreeModel->clear();
  BoardRecords.clear();
  Packs.reset();
  UserInfo.reset();
  TfrmQXBase::DoDestroy();
}

// ---- what views use ----

bool TfrmMagicCube::IsChosen(const TFinanceBoardData* Board) const {
  return std::find(Chosen.begin(), Chosen.end(), Board) != Chosen.end();
}

bool TfrmMagicCube::IsBoardChecked(const TFinanceBoardData* Board) const { return IsNodeChecked(Board->Node); }

bool TfrmMagicCube::IsRelative() const { return Relative->isChecked(); }

// 0 stands for no date: no server, an empty one, or a failed call. Otherwise this is the range's
// end date.
int32_t TfrmMagicCube::CurrentDate() const {
  VARIANT_BOOL empty = VARIANT_TRUE;
  int32_t date = 0;
  if (!Dates || FAILED(Dates->Get_IsEmpty(&empty)) || empty || FAILED(Dates->Get_RangeEndDate(&date))) return 0;
  return date;
}

void TfrmMagicCube::SetGridRowCount(int Rows) {
  // The selection model is silenced so that resetting the rows fires no selection signals.
  const QSignalBlocker quiet(BoardGrid->selectionModel());
  BoardGrid->SetRowCount(Rows);
}

QAbstractButton* TfrmMagicCube::ViewButton(int Index) const {
  const QList<QAbstractButton*> buttons = ViewButtons->buttons();
  return Index >= 0 && Index < buttons.size() ? buttons[Index] : nullptr;
}

// Views and ViewButtonOf stay parallel, one entry per view, with a null button for a view that no
// button selects.
void TfrmMagicCube::AddView(std::unique_ptr<TMagicCubeDrawItem> View, QAbstractButton* Button) {
  TMagicCubeDrawItem* view = View.get();
  Views.push_back(std::move(View));
  ViewButtonOf.push_back(Button);
  if (!Button) return;
  Button->setEnabled(true);
  connect(Button, &QAbstractButton::clicked, this, [this, view, Button] {
    // PB-ROE is entered from another view through TogglePBROE, so it takes that view's boards.
    // Clicked with no view current, or while PB-ROE is current, its button is just set back to
    // whether PB-ROE is current.
    if (view != PBROEView)
      SetCurrentView(view);
    else if (CurrentView_ && CurrentView_ != view)
      TogglePBROE();
    else
      Button->setChecked(CurrentView_ == view);
  });
}

void TfrmMagicCube::SetCurrentView(TMagicCubeDrawItem* View) {
  if (View == CurrentView_) return;
  // A wait cursor covers the switch and is restored at the end on both paths.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (CurrentView_) CurrentView_->Deactivate();
  CurrentView_ = nullptr;
  if (View) {
    // The tree's check marks follow the new view's boards before it becomes current.
    checkViewBoards(*View);
    CurrentView_ = View;
    rgSortBy->setVisible(View->CanSortByTriangles());
    rgAbsolute->setVisible(View->HasAbsoluteSwitch());
    // The grid's row count is set here for every view except PB-ROE.
    if (View != PBROEView) SetGridRowCount(View->BoardCount());
    pnlCube->SetColor(View->BackColor());
    // The view is refreshed before Activate, then its values are computed and sorted.
    // SortBoards(false) keeps the chosen board if the new view still lists it.
    RefreshView();
    View->Activate();
    View->ComputeBoardValues();
    SortBoards(false);
    tbBoard->setVisible(View == PBROEView);
  } else {
    tbBoard->hide();
    pnlCube->SetColor(qxui::clInfoBk);
    SetGridRowCount(0);
  }
  for (std::size_t i = 0; i < Views.size(); ++i)
    if (ViewButtonOf[i]) ViewButtonOf[i]->setChecked(Views[i].get() == CurrentView_);
  QApplication::restoreOverrideCursor();
}

// Raises ChangingTree and stops repaints for the whole change, so itemChanged ignores the check
// marks the change sets.
void TfrmMagicCube::changeTree(const std::function<void()>& Change) {
  ChangingTree = true;
  tvBoards->setUpdatesEnabled(false);
  Change();
  tvBoards->setUpdatesEnabled(true);
  ChangingTree = false;
}

void TfrmMagicCube::checkViewBoards(TMagicCubeDrawItem& View) {
  const auto& shown = View.Boards();
  // A board is checked exactly when the view lists it.
  changeTree([&] {
    for (const auto& board : BoardRecords)
      SetBoardChecked(board->Node, std::find(shown.begin(), shown.end(), board.get()) != shown.end());
  });
}

// Entering PB-ROE records the current view as Companion and copies its boards. Leaving copies
// PB-ROE's boards back into the companion and returns to it, and does nothing without a companion.
// Each side rebuilds its boards after it becomes current.
void TfrmMagicCube::TogglePBROE() {
  if (!CurrentView_ || !PBROEView) return;
  if (CurrentView_ == PBROEView) {
    TMagicCubeDrawItem* back = PBROEView->Companion;
    if (!back) return;
    back->Boards() = PBROEView->Boards();
    PBROEView->Companion = nullptr;
    SetCurrentView(back);
    back->RebuildBoards();
  } else {
    PBROEView->Companion = CurrentView_;
    PBROEView->Boards() = CurrentView_->Boards();
    SetCurrentView(PBROEView);
    PBROEView->RebuildBoards();
  }
}

void TfrmMagicCube::RefreshView() {
  // Refreshing blocks re-entry from anything RefreshView calls.
  if (Refreshing) return;
  Refreshing = true;
  // A view gets DataChanged only when DataVersion_ has moved since its last refresh, so a repaint
  // without new data does not recompute it.
  if (CurrentView_ && CurrentView_->DataVersion != DataVersion_) {
    CurrentView_->DataVersion = DataVersion_;
    CurrentView_->DataChanged();
  }
  pnlCube->update();
  UpdateStatus();
  Refreshing = false;
}

// The text reads "产业魔方：", then the date as yyyy-MM-dd, then " 青霄板块 " and the view's title; without
// a date the date part is left out.
QString TfrmMagicCube::StatusText() const {
  QString text = QStringLiteral("产业魔方：");
  if (const int32_t date = CurrentDate(); date > 0)
    text += QLatin1Char(' ') + dateOf(date).toString(QStringLiteral("yyyy-MM-dd"));
  text += QStringLiteral(" 青霄板块 ");
  if (CurrentView_) text += CurrentView_->Title();
  return text;
}

void TfrmMagicCube::UpdateStatus() { sttLabel->setText(StatusText()); }

void TfrmMagicCube::SortBoards(bool SelectFirst) {
  if (!CurrentView_) return;
  std::vector<TFinanceBoardData*>& boards = CurrentView_->Boards();
  // Sorting by red triangles applies only when the view allows it and that option is chosen.
  SortBoardList(boards, {CurrentView_->CanSortByTriangles() && SortByTriangles->isChecked(), SortReverse->isChecked()});
  // Chosen boards the view no longer lists are dropped; the first board is then chosen when asked
  // for, or when none is left.
  std::erase_if(
      Chosen, [&](TFinanceBoardData* board) { return std::find(boards.begin(), boards.end(), board) == boards.end(); });
  if (!boards.empty() && (SelectFirst || Chosen.empty())) Chosen = {boards.front()};
  if (!Chosen.empty()) {
    const auto row = std::find(boards.begin(), boards.end(), Chosen.front()) - boards.begin();
    // When the grid is already on the chosen row, only an open stock dialog is refreshed;
    // otherwise the grid moves there and gridClicked follows.
    if (row == BoardGrid->CurrentRow()) {
      if (StocksDialog && StocksDialog->isVisible())
        CurrentView_->UpdateBoardStocks(*StocksDialog, *Chosen.front(), false);
    } else {
      BoardGrid->SetCurrentRow(int(row));
      gridClicked();
    }
  }
  BoardGrid->Repaint();
}

// ---- dates ----

void TfrmMagicCube::moveRange(int32_t Offset) {
  if (Dates) qxcom::check(Dates->MoveRange(Offset));
}

// Nothing happens until the server has dates.
void TfrmMagicCube::DoDatesReset() {
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!Dates || FAILED(Dates->Get_IsEmpty(&empty)) || empty) return;
  for (const auto& view : Views) view->DoDateReset();
  qxcom::check(Dates->Get_DateCount(&DateCount));
  // The whole date list is read again, and every record is cleared to that many empty slots.
  DateList.assign(std::size_t(DateCount), 0);
  for (int32_t i = 0; i < DateCount; ++i) qxcom::check(Dates->Get_Dates(i, &DateList[std::size_t(i)]));
  forgetRecords(DateCount);
  int32_t end = 0;
  qxcom::check(Dates->Get_RangeEnd(&end));
  // A range already ending on the last date cannot move, so DoRangeMoved is called directly;
  // otherwise the range is moved by an INT_MAX offset.
  if (end == DateCount - 1)
    DoRangeMoved();
  else
    moveRange(INT_MAX);
}

void TfrmMagicCube::DoRangeMoved() {
  // Starts a load for any unread date in the new range before the views refresh.
  LoadIfNeeded();
  const int32_t date = CurrentDate();
  if (date > 0) {
    // Blocked so that setting the picker does not feed the date back into the range.
    const QSignalBlocker quiet(RzDateTimePicker1);
    RzDateTimePicker1->setDate(dateOf(date));
    // The K-line follows only while the stock panel shows and holds a stock, neither 0 nor -1.
    if (szpStock->isVisible() && Kline && Kline->StockID() != 0 && Kline->StockID() != -1) Kline->ScrollToDate(date);
  }
  // A new version makes RefreshView send DataChanged to the current view.
  ++DataVersion_;
  RefreshView();
  if (StocksDialog) {
    StocksDialog->KlineDate = date;
    TFinanceBoardData* board = gridBoard(BoardGrid->CurrentRow());
    if (StocksDialog->isVisible() && board && CurrentView_)
      CurrentView_->UpdateBoardStocks(*StocksDialog, *board, false);
  }
}

void TfrmMagicCube::DoRangeCountChanged() {
  LoadIfNeeded();
  ++DataVersion_;
  RefreshView();
}

void TfrmMagicCube::DoCurrentDateChanged() {
  if (CurrentView_) CurrentView_->CurrentDateChanged();
}

void TfrmMagicCube::stepPressed(int Direction) {
  // Slot 0 serves the previous-day button, slot 1 the next-day button.
  const int slot = Direction < 0 ? 0 : 1;
  // A press arms ten ticks. Released while the counter is still 2 or more (fewer than nine ticks,
  // about 360 ms), stepReleased moves one day; held longer, the timer moves the range.
  StepCounter[slot] = 10;
  StepTimer[slot].start(kStepTick, this);
}

void TfrmMagicCube::stepReleased(int Direction) {
  const int slot = Direction < 0 ? 0 : 1;
  StepTimer[slot].stop();
  if (StepCounter[slot] >= 2) moveRange(Direction);
  StepCounter[slot] = 0;
}

void TfrmMagicCube::timerEvent(QTimerEvent* Event) {
  for (int slot = 0; slot < 2; ++slot) {
    if (Event->timerId() != StepTimer[slot].timerId()) continue;
    // The tick that brings the counter to 0 moves one day and sets it to 1, so after the first
    // repeat each 40 ms tick moves another day.
    if (StepCounter[slot] > 0 && --StepCounter[slot] == 0) {
      moveRange(slot == 0 ? -1 : 1);
      StepCounter[slot] = 1;
    }
    return;
  }
  // Timers other than the two step timers go to the base class.
  TfrmQXBase::timerEvent(Event);
}

// ---- messages and the cube's events ----

bool TfrmMagicCube::event(QEvent* Event) {
  if (auto* message = qxui::windowMessage(Event)) {
    switch (message->msg) {
      case WM_MC_CALC_START:
        // The frame registers with the calculation list once, on the first start message.
        if (!CalcRegistered) {
          CalcRegistered = true;
          TMagicCubeIndexCalcList::Obtain()->Register(this);
        }
        return true;
      case WM_MC_CALC_DONE:
        // wParam 1 ends the calculation for this frame: it unregisters and resets the dates, which
        // clears the records and reads them again.
        if (message->wParam == 1) {
          if (TMagicCubeIndexCalcList* calculation = TMagicCubeIndexCalcList::Current()) calculation->Unregister(this);
          if (Dates) DoDatesReset();
        }
        return true;
      case WM_MC_PBROE_PROGRESS:
        // Progress is shown only for messages whose sender is this frame or the current view.
        if (message->wParam == intptr_t(this) || message->wParam == intptr_t(CurrentView_))
          showProgress(int(message->lParam));
        return true;
      default:
        break;
    }
  }
  return TfrmQXBase::event(Event);
}

bool TfrmMagicCube::cubeEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      // Focus changes repaint the panel, which draws the focus rectangle only while it has focus;
      // the event is not consumed.
      pnlCube->update();
      return false;
    case QEvent::Wheel:
      // Wheel events are consumed even without dates or a view.
      if (Dates && CurrentView_) CurrentView_->MouseWheel(static_cast<QWheelEvent*>(Event)->angleDelta().y());
      return true;
    default:
      break;
  }
  // The events below reach the view only when one is current.
  if (!CurrentView_) return false;
  switch (Event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(Event);
      // A key the view handles repaints the panel at once and is consumed; any other key goes on.
      if (!CurrentView_->KeyDown(key->key(), key->modifiers())) return false;
      pnlCube->repaint();
      return true;
    }
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(Event);
      // Space toggles PB-ROE on its release, but not on auto-repeat and not with Shift, Ctrl or
      // Alt.
      if (key->key() != Qt::Key_Space || key->isAutoRepeat() ||
          (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return false;
      TogglePBROE();
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(Event);
      const QPoint at = mouse->position().toPoint();
      const TShiftState shift = ShiftStateOf(mouse->modifiers(), mouse->buttons());
      // Any button other than right or middle, including none during a move, is passed as left.
      const TMouseButton button = mouse->button() == Qt::RightButton    ? TMouseButton::mbRight
                                  : mouse->button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                                        : TMouseButton::mbLeft;
      if (Event->type() == QEvent::MouseButtonPress) {
        pnlCube->setFocus(Qt::MouseFocusReason);
        CurrentView_->MouseDown(button, shift, at.x(), at.y());
      } else if (Event->type() == QEvent::MouseButtonRelease) {
        CurrentView_->MouseUp(button, shift, at.x(), at.y());
        CurrentView_->Click();
      } else {
        CurrentView_->MouseMove(shift, at.x(), at.y());
      }
      // Mouse events go on to the panel after the view has seen them.
      return false;
    }
    case QEvent::MouseButtonDblClick: {
      bool handled = false;
      CurrentView_->DblClick(handled);
      // A double-click that the view leaves unhandled toggles PB-ROE.
      if (!handled) TogglePBROE();
      return true;
    }
    default:
      return false;
  }
}

void TfrmMagicCube::paintCube(qxui::Canvas& Canvas) {
  const QRect client(0, 0, pnlCube->width(), pnlCube->height());
  // The panel is filled with its colour and outlined in teal; the view draws inside that one-pixel
  // outline, and a UI manager draws over it.
  Canvas.brush.color = pnlCube->Color();
  Canvas.brush.style = qxui::BrushStyle::Solid;
  Canvas.FillRect(client);
  Canvas.pen = {qxui::clTeal, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.Rectangle(client);
  // PaintingCanvas points to the canvas only while this paint runs.
  PaintingCanvas = &Canvas;
  if (CurrentView_) {
    CurrentView_->Paint(Canvas, client.adjusted(1, 1, -1, -1));
    if (CurrentView_->HasUIManager()) CurrentView_->UIManager()->Paint();
  }
  if (pnlCube->hasFocus()) Canvas.DrawFocusRect(client);
  PaintingCanvas = nullptr;
}

// ---- grid and stock panel ----

TFinanceBoardData* TfrmMagicCube::gridBoard(int Row) const {
  // Null without a view, or for a row outside its boards.
  return CurrentView_ && Row >= 0 && Row < CurrentView_->BoardCount() ? CurrentView_->Board(Row) : nullptr;
}

void TfrmMagicCube::gridClicked() {
  TFinanceBoardData* board = gridBoard(BoardGrid->CurrentRow());
  // A click on the board that is already the only chosen one does nothing.
  if (!board || !Dates) return;
  if (Chosen.size() == 1 && Chosen.front() == board) return;
  Chosen = {board};
  CurrentView_->SelectionChanged();
  if (StocksDialog && StocksDialog->isVisible()) CurrentView_->UpdateBoardStocks(*StocksDialog, *board, false);
}

TdlgBoardStock& TfrmMagicCube::boardStocks() {
  if (!StocksDialog) {
    // Made on first need; its K-line date starts at the current date when there is one.
    StocksDialog = std::make_unique<TdlgBoardStock>();
    if (const int32_t date = CurrentDate(); date > 0) StocksDialog->KlineDate = date;
  }
  return *StocksDialog;
}

void TfrmMagicCube::gridDoubleClicked() {
  if (TFinanceBoardData* board = gridBoard(BoardGrid->CurrentRow()))
    CurrentView_->UpdateBoardStocks(boardStocks(), *board, true);
}

bool TfrmMagicCube::eventFilter(QObject* Watched, QEvent* Event) {
  // Every event of the cube panel goes through cubeEvent, which decides whether it is consumed.
  if (Watched == pnlCube) return cubeEvent(Event);
  if (Watched == RzDateTimePicker1 && Event->type() == QEvent::KeyPress) {
    // Escape puts the cube's date back; both keys move the focus on.
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Escape) {
      if (const int32_t date = CurrentDate(); date > 0) RzDateTimePicker1->setDate(dateOf(date));
      focusNextChild();
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (Dates) qxcom::check(Dates->MoveRangeToDate(dateOf(RzDateTimePicker1->date())));
      RzDateTimePicker1->setFocus();
      return true;
    }
  }
  // Grid presses are handled in gridMousePressed and then left to the base filter like any other
  // event.
  if (Watched == BoardGrid->viewport() && Event->type() == QEvent::MouseButtonPress)
    gridMousePressed(static_cast<QMouseEvent*>(Event));
  return TfrmQXBase::eventFilter(Watched, Event);
}

void TfrmMagicCube::gridMousePressed(QMouseEvent* Event) {
  const QModelIndex cell = BoardGrid->indexAt(Event->position().toPoint());
  TFinanceBoardData* board = gridBoard(cell.isValid() ? cell.row() : -1);
  if (!board) return;
  // A right-click opens a menu for the board under the cursor; a left click in column 1 opens the
  // colour dialog.
  if (Event->button() == Qt::RightButton) {
    QMenu menu;
    QAction* shown = menu.addAction(QStringLiteral("显示"));
    shown->setCheckable(true);
    shown->setChecked(CurrentView_ != nullptr);
    menu.addSeparator();
    menu.addAction(QStringLiteral("选择颜色"), this, [this, board] { chooseBoardColor(board); });
    menu.addAction(QStringLiteral("查看股票"), this,
                   [this, board] { CurrentView_->UpdateBoardStocks(boardStocks(), *board, true); });
    menu.exec(Event->globalPosition().toPoint());
  } else if (Event->button() == Qt::LeftButton && cell.column() == 1) {
    chooseBoardColor(board);
  }
}

void TfrmMagicCube::chooseBoardColor(TFinanceBoardData* Board) {
  const QColor chosen = QColorDialog::getColor(qxui::toQColor(Board->Color), this, QStringLiteral("选择颜色"));
  const std::optional<qxui::TColor> colour =
      chosen.isValid() ? std::optional<qxui::TColor>(qxui::fromQColor(chosen)) : std::nullopt;
  // A cancelled dialog passes no colour to SaveBoardColor. Without user settings the colour is not
  // saved, and a cancel gives kDefaultBoardColor.
  Board->Color = UserInfo ? SaveBoardColor(*UserInfo, Board->Name, colour) : colour.value_or(kDefaultBoardColor);
  BoardGrid->Repaint();
  pnlCube->update();
}

void TfrmMagicCube::showStockChanged() {
  // Docking remembers whether the floating dialog was visible and where it was, then moves it into
  // szp1 at its own width. Undocking reverses that and restores the saved geometry when one was
  // taken.
  if (cbShowStock->isChecked()) {
    szpStock->show();
    if (StocksDialog) {
      StocksVisibleBeforeDocking = StocksDialog->isVisible();
      FloatingBounds = StocksDialog->geometry();
    } else {
      // A dialog made only now has no floating geometry to restore.
      FloatingBounds.reset();
    }
    TdlgBoardStock& dialog = boardStocks();
    szp1->setFixedWidth(dialog.width());
    dialog.setParent(szp1, Qt::Widget);
    szp1->layout()->addWidget(&dialog);
    dialog.show();
    if (TFinanceBoardData* board = gridBoard(BoardGrid->CurrentRow()))
      CurrentView_->UpdateBoardStocks(dialog, *board, false);
  } else {
    szpStock->hide();
    if (!StocksDialog) return;
    StocksDialog->hide();
    szp1->layout()->removeWidget(StocksDialog.get());
    StocksDialog->setParent(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    if (FloatingBounds) StocksDialog->setGeometry(*FloatingBounds);
    if (StocksVisibleBeforeDocking) StocksDialog->show();
  }
}

void TfrmMagicCube::AttachStockPanel(TdlgBoardStock& Dialog) {
  Dialog.OnFocusedStockChanged = [this](int Row) { focusedStockChanged(Row); };
}

void TfrmMagicCube::focusedStockChanged(int Row) {
  if (!Kline || !szpStock->isVisible() || !StocksDialog) return;
  const auto& rows = StocksDialog->Stocks().GetRows();
  // A row outside the dialog's list clears the K-line.
  if (Row < 0 || Row >= int(rows.size())) {
    Kline->SetStock(-1, {}, {}, 0);
    return;
  }
  const auto& stock = rows[std::size_t(Row)];
  Kline->SetStock(stock.StockID, stock.Code, stock.Name, CurrentDate());
}

// ---- loading the sector indicators ----

QByteArray TfrmMagicCube::IndexValuesAt(int Index) const {
  // Empty bytes for an index outside the loaded dates.
  return Index >= 0 && Index < int(IndexValues.size()) ? IndexValues[std::size_t(Index)] : QByteArray();
}

int TfrmMagicCube::GridWidth() const { return BoardGrid->width(); }

// Gives each visible grid row with its top edge as a y in the cube panel's coordinates, from the
// row at the viewport's top down to the last row that starts inside it.
std::vector<std::pair<int, int>> TfrmMagicCube::VisibleGridRows() const {
  std::vector<std::pair<int, int>> rows;
  const int height = BoardGrid->viewport()->height();
  for (int row = BoardGrid->rowAt(0); row >= 0 && row < BoardGrid->RowCount(); ++row) {
    const int top = BoardGrid->rowViewportPosition(row);
    if (top >= height) break;
    rows.emplace_back(row, pnlCube->mapFrom(this, BoardGrid->viewport()->mapTo(this, QPoint(0, top))).y());
  }
  return rows;
}

void TfrmMagicCube::PressViewButton(int Index) {
  // Clicking an enabled button runs the same path as a user click.
  if (QAbstractButton* button = ViewButton(Index); button && button->isEnabled()) button->click();
}

// A date counts as unread when any board has an empty value there; dates beyond a board's list are
// not checked.
bool TfrmMagicCube::rangeLoaded(int32_t Start, int32_t End) const {
  for (const auto& board : BoardRecords)
    for (int32_t d = Start; d <= End; ++d)
      if (d < int32_t(board->Values.size()) && board->Values[std::size_t(d)].isEmpty()) return false;
  return true;
}

void TfrmMagicCube::LoadIfNeeded() {
  if (BoardRecords.empty() || !Dates) return;
  int32_t start = 0, end = -1, page = 1;
  qxcom::check(Dates->Get_RangeStart(&start));
  qxcom::check(Dates->Get_RangeEnd(&end));
  qxcom::check(Dates->Get_PageSize(&page));
  // An empty or fully read range starts nothing.
  if (end < start || rangeLoaded(start, end)) return;
  // Only one load runs at a time, and none while the calculation dialog is open; the request is
  // kept in ReloadWanted, and loadCompleted asks again.
  if (LoadTask || OfferingCalculation) {
    ReloadWanted = true;
    return;
  }
  ReloadWanted = false;
  LoadTask = NewUILoad<TCubeLoad>(this, newLoad(start, end, page), LoadRange,
                                  [this](TCubeLoad&& Load, Tqx2baseTask& Task) { loadCompleted(std::move(Load), Task); });
  SubmitUITask(*LoadTask);
}

TCubeLoad TfrmMagicCube::newLoad(int32_t Start, int32_t End, int32_t PageSize) {
  // Example: Start 10 and End 12 give three slots, with slot 0 holding date 10; dates past the
  // source's size stay empty.
  const auto slice = [&](const std::vector<QByteArray>& Values) {
    std::vector<QByteArray> range(std::size_t(End - Start + 1));
    for (int32_t d = Start; d <= End && d < int32_t(Values.size()); ++d)
      range[std::size_t(d - Start)] = Values[std::size_t(d)];
    return range;
  };
  TCubeLoad load;
  for (const auto& board : BoardRecords) {
    int32_t number = 0, changes = 0;
    // A board without a sector loads as sector 0 with no changes.
    if (board->Sector) {
      qxcom::check(board->Sector->Get_Index(&number));
      qxcom::check(board->Sector->Get_ChangeCount(&changes));
    }
    load.Range.Boards.push_back({number, uint32_t(changes), slice(board->Values)});
  }
  load.Range.Dates = DateList;
  load.Range.RangeStart = Start;
  load.Range.RangeEnd = End;
  load.Range.PageSize = PageSize;
  load.Range.IndexValues = slice(IndexValues);
  load.Range.Check = CheckState;
  load.NewCache = !IndexCache;
  // The frame's cache is reused; without one, a new cache comes from the host.
  load.Cache = IndexCache ? IndexCache : PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache);
  if (load.NewCache) {
    // Taken before the load opens its cache: what it reads is at least this.
    std::vector<int32_t> boards;
    for (const TMagicCubeLoad::Board& board : load.Range.Boards) boards.push_back(board.SectorNumber);
    CacheProgress = TIndicatorProgress::Now(
        {{kSectorCommonPackName.Utf16, boards}, {kIndexCommonPackName.Utf16, {kSystemCompositeStockID}}});
  }
  // The PB-ROE view shows its own progress there.
  load.ShowProgress = CurrentView_ != PBROEView;
  load.Sender = intptr_t(this);
  load.RecordsVersion = RecordsVersion;
  return load;
}

void TfrmMagicCube::showProgress(int Percent) {
  if (Percent <= 0) {
    pgbMagicCube->reset();  // empty, without a "0%" that reads like a load that found nothing
    return;
  }
  pgbMagicCube->setValue(Percent);
  pgbMagicCube->repaint();  // a load run in place holds up the event loop
}

void TfrmMagicCube::loadCompleted(TCubeLoad&& Load, const Tqx2baseTask& Task) {
  // A completion from any task that is no longer LoadTask is ignored.
  if (LoadTask.get() != &Task) return;
  LoadTask.reset();
  // Posted, so that it comes after the progress the load sent.
  if (CurrentView_ != PBROEView) qxui::postMessage(this, WM_MC_PBROE_PROGRESS, intptr_t(this), 0);
  if (Task.GetIsRunOk()) {
    takeLoad(std::move(Load));
    // Every view gets LoadData after the merge. The first view becomes current if none is yet and
    // the server has dates.
    for (const auto& view : Views) view->LoadData();
    VARIANT_BOOL empty = VARIANT_TRUE;
    if (Dates && SUCCEEDED(Dates->Get_IsEmpty(&empty)) && !empty) {
      if (!CurrentView_ && !Views.empty()) SetCurrentView(Views.front().get());
      if (const int32_t date = CurrentDate(); date > 0) {
        const QSignalBlocker quiet(RzDateTimePicker1);
        RzDateTimePicker1->setDate(dateOf(date));
      }
      ++DataVersion_;
      RefreshView();
    }
    // Once the page is up: a load that comes back while the page opens would
    // keep it hidden behind the dialog.
    if (CheckState == icStale) QTimer::singleShot(0, this, [this] { offerCalculation(); });
  } else if (!Task.GetIsCanceled()) {
    if (PluginMain) PluginMain->ShowMessage(u"读取板块指数出现意外错误。", 15);
  }
  // A load asked for while this one ran starts now.
  if (ReloadWanted) LoadIfNeeded();
}

void TfrmMagicCube::takeLoad(TCubeLoad&& Load) {
  // The cache is kept even when the values are discarded, so the next load reuses it.
  IndexCache = std::move(Load.Cache);
  if (Load.RecordsVersion != RecordsVersion) return;  // read for boards or dates that are gone
  // The check state is taken from a load only while the frame's own state is still unchecked.
  if (CheckState == icUnchecked) CheckState = Load.Range.Check;
  const TMagicCubeLoad& range = Load.Range;
  const auto take = [&](std::vector<QByteArray>& Into, const std::vector<QByteArray>& Read) {
    for (std::size_t i = 0; i < Read.size(); ++i) {
      const std::size_t d = std::size_t(range.RangeStart) + i;
      // Read values fill only empty slots and never replace values already there. Boards are
      // matched by position, which the RecordsVersion test keeps valid.
      if (d < Into.size() && Into[d].isEmpty()) Into[d] = Read[i];
    }
  };
  for (std::size_t b = 0; b < BoardRecords.size() && b < range.Boards.size(); ++b)
    take(BoardRecords[b]->Values, range.Boards[b].Values);
  take(IndexValues, range.IndexValues);
}

// Bumping RecordsVersion makes takeLoad drop the values of a running load, which were read for the
// slots cleared here.
void TfrmMagicCube::forgetRecords(int32_t Count) {
  ++RecordsVersion;
  IndexValues.assign(std::size_t(Count), QByteArray());
  for (const auto& board : BoardRecords) board->Values.assign(std::size_t(Count), QByteArray());
}

void TfrmMagicCube::offerCalculation() {
  // Offered already, or a load reads the cache the calculation would clear:
  // the next load that finds the indicators stale offers it.
  if (CheckState != icStale || LoadTask) return;
  const auto dialog = PluginService<Iqx2SimpleIndexCalculateDialog>(IID_Iqx2SimpleIndexCalculateDialog);
  if (!dialog) {
    if (PluginMain) PluginMain->ShowMessage(u"创建指标计算对话框出现错误");
    return;
  }
  // Marked as offered before the dialog opens so it is not offered twice; OfferingCalculation
  // holds off loads while the dialog is open.
  CheckState = icOffered;
  OfferingCalculation = true;
  const bool calculated = dialog->Execute();
  OfferingCalculation = false;
  if (!calculated) return;
  // After a calculation, the cached indicators and every read value are dropped and the range is
  // read again.
  if (IndexCache) IndexCache->Clear();
  forgetRecords(DateCount);
  DoRangeMoved();
}

// ---- boards ----

void TfrmMagicCube::openQueryTool() {
  const auto tool = PluginMain ? PluginMain->QueryService<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool) : nullptr;
  if (!tool) {
    if (PluginMain) PluginMain->Log("内部错误：没有找到查询工具");
    return;
  }
  BoardQuery_ = qxcom::ComPtr<TBoardQueryProcessor>(new TBoardQueryProcessor);
  // The board processor is added to the query tool, and the cube panel and the grid become its
  // controls.
  qxcom::check(tool->AddProcessor(BoardQuery_.get(), 0));
  QueryControls = std::make_unique<Tqx2QueryToolControls>();
  QueryControls->SetStandardQueryTool(tool.get());
  QueryControls->Add(pnlCube);
  QueryControls->Add(BoardGrid);
  QueryControls->OnQueryDone = [this](QObject*) { queryDone(); };
}

void TfrmMagicCube::queryDone() {
  Iqx2StandardQueryTool* tool = QueryControls ? QueryControls->StandardTool() : nullptr;
  if (!tool) return;
  VARIANT_BOOL dateChosen = VARIANT_FALSE;
  // A query that picked a date moves the range there; otherwise only a result of the board
  // processor selects a board.
  if (SUCCEEDED(tool->Get_IsDateSelected(&dateChosen)) && dateChosen) {
    int32_t date = 0;
    if (Dates && SUCCEEDED(tool->Get_SelectedDate(&date))) qxcom::check(Dates->MoveRangeToDate(date));
    return;
  }
  qxcom::ComPtr<IvknQueryProcessor> processor;
  int32_t index = -1;
  if (FAILED(tool->Get_SelectedProcessor(processor.put())) || !BoardQuery_ ||
      processor.get() != static_cast<IvknQueryProcessor*>(BoardQuery_.get()) || FAILED(tool->Get_SelectedIndex(&index)))
    return;
  selectBoard(BoardQuery_->ResultBoard(index));
}

void TfrmMagicCube::selectBoard(TFinanceBoardData* Board) {
  if (!Board || !CurrentView_) return;
  const auto& boards = CurrentView_->Boards();
  const auto found = std::find(boards.begin(), boards.end(), Board);
  // A board the current view does not list is not selected.
  if (found == boards.end()) return;
  BoardGrid->SetCurrentRow(int(found - boards.begin()));
  gridClicked();
}

qxcom::ComPtr<IQuoteEnum2> TfrmMagicCube::BorrowQuoteEnum() {
  // The spare enumerator is handed out once; the exchange leaves SpareQuotes empty until one is
  // returned.
  if (SpareQuotes) return std::exchange(SpareQuotes, nullptr);
  return PluginMain ? PluginMain->QueryService<IQuoteEnum2>(IID_IQuoteEnum2) : nullptr;
}

void TfrmMagicCube::ReturnQuoteEnum(IQuoteEnum2* Quotes) { SpareQuotes = qxcom::ComPtr<IQuoteEnum2>(Quotes); }

void TfrmMagicCube::LoadBoards() {
  auto packs = std::make_unique<TSectorPacks>();
  try {
    // PackQuotes is kept across calls and refreshed each time.
    if (!PackQuotes) PackQuotes = BorrowQuoteEnum();
    if (PackQuotes) {
      PackQuotes->Refresh();
      PackQuotes->OpenCache(UserPackID, "");
      PackQuotes->OpenCache(SystemPackID, "");
      packs->LoadFromQuoteEnum(*PackQuotes);
    }
  } catch (const std::exception& error) {
    // A failure is logged, and the packs read so far are still shown.
    if (PluginMain) PluginMain->Log(std::string("创建 青霄板块枚举器 失败：") + error.what());
  }
  ShowPacks(std::move(packs));
}

void TfrmMagicCube::addBoardRecord(TSectorNode* Node) {
  // Every node gets a check box. Only nodes that have a sector with stocks, are not pack nodes and
  // have no sub-sectors get a board record.
  Node->setCheckable(true);
  Node->setCheckState(Qt::Unchecked);
  Node->setEditable(false);
  if (!Node->Sector || Node->IsPackNode() || SubSectorCount(*Node->Sector) > 0) return;
  int32_t stocks = 0;
  if (FAILED(Node->Sector->Get_StockIDCount(&stocks)) || stocks < 1) return;
  auto board = std::make_unique<TFinanceBoardData>(this, Node->Sector, Node, Node->text());
  if (UserInfo) board->Color = ReadBoardColor(*UserInfo, board->Name);
  BoardRecords.push_back(std::move(board));
}

void TfrmMagicCube::ShowPacks(std::unique_ptr<TSectorPacks> Value) {
  // The grid, Chosen and every view's board list are emptied before BoardRecords, whose boards
  // they point to.
  SetGridRowCount(0);
  Chosen.clear();
  for (const auto& view : Views) view->Boards().clear();
  BoardRecords.clear();
  // Bumped so that a load still running for the old boards is discarded.
  ++RecordsVersion;
  SystemPack = nullptr;
  Packs = std::move(Value);
  changeTree([&] {
    TreeModel->clear();
    Packs->FillTree(*TreeModel, [this](TSectorNode* Node) { addBoardRecord(Node); });
  });
  int nodes = 0;
  std::function<void(QStandardItem*)> count = [&](QStandardItem* item) {
    ++nodes;
    for (int i = 0; i < item->rowCount(); ++i) count(item->child(i));
  };
  for (int i = 0; i < TreeModel->rowCount(); ++i) count(TreeModel->item(i));
  if (PluginMain) PluginMain->Log("生成板块树：" + std::to_string(nodes));
  for (int i = 0; i < TreeModel->rowCount(); ++i) {
    // The system pack's top-level node is remembered so it can be selected at the end.
    TSectorNode* node = SectorNodeOf(TreeModel->item(i));
    if (node && Packs->SystemPack && node->PackItem == Packs->SystemPack) SystemPack = node;
  }
  // Views pick from the new records before the tree's check marks follow the current view.
  for (const auto& view : Views) view->PickBoards();
  if (CurrentView_) checkViewBoards(*CurrentView_);
  if (PluginMain) PluginMain->Log("重置节点状态：" + std::to_string(BoardRecords.size()));
  if (BoardQuery_) {
    std::vector<TFinanceBoardData*> boards;
    for (const auto& board : BoardRecords) boards.push_back(board.get());
    BoardQuery_->Rebuild(boards);
  }
  if (Dates) {
    // The server's date array is loaded back into it; the array is freed whether or not that
    // succeeds, before the result is checked.
    VARIANT dates{};
    qxcom::check(Dates->Get_DateArray(&dates));
    const HRESULT loaded = Dates->LoadDates(dates);
    VariantClear(&dates);
    qxcom::check(loaded);
  }
  SetGridRowCount(CurrentView_ ? CurrentView_->BoardCount() : 0);
  for (int i = 0; i < TreeModel->rowCount(); ++i) tvBoards->expand(TreeModel->index(i, 0));
  if (PluginMain) PluginMain->Log("展开第一极节点");
  // Selects and expands the system pack, or the first top-level node when there is no system pack.
  const QModelIndex chosen = SystemPack ? SystemPack->index() : TreeModel->index(0, 0);
  if (chosen.isValid()) {
    tvBoards->setCurrentIndex(chosen);
    tvBoards->expand(chosen);
    tvBoards->scrollTo(chosen);
  }
  if (PluginMain) PluginMain->Log("选中青霄板块");
}

void TfrmMagicCube::PopupBoardChoice(const std::vector<TFinanceBoardData*>& Choice, int32_t StockID,
                                     const QString& Caption) {
  if (Choice.empty()) return;
  // One board and no stock selects that board at once. Otherwise a menu lists the boards; when
  // StockID is not 0, it is headed by an item that creates a K-line frame for that stock at the
  // current date.
  if (Choice.size() == 1 && StockID == 0) {
    selectBoard(Choice.front());
    return;
  }
  if (!ppmSelectBoard) ppmSelectBoard = new QMenu(this);
  ppmSelectBoard->clear();
  if (StockID != 0) {
    ppmSelectBoard->addAction(Caption, this, [this, StockID] {
      if (const auto windows =
              PluginMain ? PluginMain->QueryService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory) : nullptr) {
        qxcom::ComPtr<IqxFrame> window;
        qxcom::check(windows->CreateFrame(CurrentDate(), StockID, window.put()));
      }
    });
    ppmSelectBoard->addSeparator();
  }
  for (TFinanceBoardData* board : Choice)
    ppmSelectBoard->addAction(board->Name, this, [this, board] { selectBoard(board); });
  ppmSelectBoard->popup(QCursor::pos());
}

// ---- the PB-ROE toolbar and the marked boards ----

QToolBar* TfrmMagicCube::buildBoardToolBar() {
  tbBoard = new QToolBar(this);
  tbBoard->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* styles = new QMenu(QStringLiteral("显示方式"), tbBoard);
  auto* styleGroup = new QActionGroup(styles);
  const QString captions[] = {QStringLiteral("所有股票"), QStringLiteral("只显示选中板块"),
                              QStringLiteral("非选中板块用灰点表示")};
  for (int style = 0; style < 3; ++style) {
    QAction* item = styles->addAction(captions[style]);
    item->setCheckable(true);
    // The style items are exclusive; the saved style is the one checked at build time.
    item->setChecked(style == Settings_.ViewStyle);
    styleGroup->addAction(item);
    StyleItems[style] = item;
    connect(item, &QAction::triggered, this, [this, style] {
      if (PBROEView) PBROEView->SetDisplayStyle(style);
    });
  }
  styles->addSeparator();
  QAction* names = styles->addAction(QStringLiteral("显示选中板块股票名称"));
  names->setShortcut(Qt::Key_F8);
  names->setCheckable(true);
  names->setChecked(Settings_.ShowStockName);
  ShowNamesItem = names;
  connect(names, &QAction::triggered, this, [this](bool On) {
    if (PBROEView) PBROEView->SetShowNames(On);
  });
  auto* styleButton = new QToolButton(tbBoard);
  styleButton->setText(styles->title());
  styleButton->setMenu(styles);
  styleButton->setPopupMode(QToolButton::InstantPopup);
  tbBoard->addWidget(styleButton);
  BandSettingsItem = tbBoard->addAction(QStringLiteral("均衡带设置"), this, [this] {
    if (PBROEView) PBROEView->EditBand();
  });
  // Index -1 adds a new mark.
  tbBoard->addAction(QIcon(QPixmap::fromImage(MarkSwatch(qxui::clRed))), QStringLiteral("添加板块标记"), this,
                     [this] { PickMarkedBoard(-1); });
  tbBoard->addSeparator();
  // These three actions are shared by every mark button's menu and act on MarkTarget.
  sbmBoardAction = new QMenu(this);
  sbmBoardAction->addAction(QStringLiteral("改变颜色"), this, [this] { ChangeMarkColor(MarkTarget); });
  sbmBoardAction->addAction(QStringLiteral("改变板块"), this, [this] { PickMarkedBoard(MarkTarget); });
  sbmBoardAction->addAction(QStringLiteral("删除标记"), this, [this] { RemoveMark(MarkTarget); });
  tbBoard->hide();
  return tbBoard;
}

void TfrmMagicCube::PBROEOptionsChanged() {
  if (!PBROEView) return;
  // StyleItems is indexed by the view's display style, one item for each style from 0 to 2.
  StyleItems[PBROEView->DisplayStyle()]->setChecked(true);
  ShowNamesItem->setChecked(PBROEView->ShowNames());
}

void TfrmMagicCube::showMarks() {
  // All mark buttons are rebuilt from Marks on each call.
  for (QToolButton* button : MarkButtons) delete button;
  MarkButtons.clear();
  for (int i = 0; i < Marks->Count(); ++i) {
    auto* button = new QToolButton(tbBoard);
    button->setText(Marks->Item(i).Name);
    button->setIcon(QIcon(QPixmap::fromImage(MarkSwatch(Marks->Item(i).Color))));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    menu->addActions(sbmBoardAction->actions());
    // Opening a mark's menu sets MarkTarget to that mark, so the shared actions act on it.
    connect(menu, &QMenu::aboutToShow, this, [this, i] { MarkTarget = i; });
    button->setMenu(menu);
    tbBoard->addWidget(button);
    MarkButtons.push_back(button);
  }
  pnlCube->update();
}

void TfrmMagicCube::PickMarkedBoard(int Index) {
  const auto picker = PluginMain ? PluginMain->QueryService<Iqx2BrowseForBoard>(IID_Iqx2BrowseForBoard) : nullptr;
  if (!picker) {
    if (PluginMain) PluginMain->ShowMessage(u"内部错误：板块浏览组件创建失败。");
    return;
  }
  VARIANT_BOOL chosen = VARIANT_FALSE;
  qxcom::ComPtr<ISector> sector;
  if (FAILED(picker->Execute(&chosen)) || !chosen || FAILED(picker->Get_Sector(sector.put())) || !sector) return;
  // A board without a node is made only to collect the sector's stock ids.
  TFinanceBoardData board(this, sector, nullptr, {});
  const TStkIDArray ids = board.StockIDs();
  qxcom::WideString name;
  // The index of an existing mark changes that mark and takes the sector's name; any other index
  // adds a mark under the picker's name.
  if (Index >= 0 && Index < Marks->Count()) {
    qxcom::check(sector->Get_Name(name.put()));
    Marks->Change(Index, QString::fromStdU16String(std::u16string(name.get() ? name.get() : u"")), ids);
  } else {
    qxcom::check(picker->Get_SectorName(name.put()));
    Marks->Add(QString::fromStdU16String(std::u16string(name.get() ? name.get() : u"")), ids);
  }
  showMarks();
}

void TfrmMagicCube::ChangeMarkColor(int Index) {
  if (Index < 0 || Index >= Marks->Count()) return;
  const QColor chosen =
      QColorDialog::getColor(qxui::toQColor(Marks->Item(Index).Color), this, QStringLiteral("选择颜色"));
  // A cancelled colour dialog changes nothing.
  if (!chosen.isValid()) return;
  Marks->SetColor(Index, qxui::fromQColor(chosen));
  showMarks();
}

void TfrmMagicCube::RemoveMark(int Index) {
  if (Index < 0 || Index >= Marks->Count()) return;
  Marks->Remove(Index);
  // MarkTarget goes back to -1, which PickMarkedBoard treats as adding a mark.
  MarkTarget = -1;
  showMarks();
}
