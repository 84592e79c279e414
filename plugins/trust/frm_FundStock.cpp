/*
 * Runs the fund-holdings browser. A tree of managers and their funds sits on the left. Beside it
 * is a sortable grid of the stocks that the checked funds hold in the chosen quarter, and below
 * that the funds holding the focused stock and its K-line. The initial load task prepares the fund
 * list and the holdings of the last two quarters; its completion builds the tree, the quarter box
 * and the grid. Choosing another quarter cancels the holdings task and starts a new one. Check
 * changes rebuild the grid once per event-loop turn or once per batch, and a chosen board limits
 * which stocks the grid may show.
 */
#include "plugins/trust/frm_FundStock.h"

#include "platform/com/codec.h"
#include "platform/com/variant.h"
#include "platform/ui/check_tree.h"
#include "platform/ui/color.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "platform/ui/frozen_table.h"
#include "platform/ui/messages.h"
#include "qxPublic/un_KlineDrawerComponent.h"
#include "plugins/trust/un_FundServices.h"
#include "plugins/trust/un_FundStockGrid.h"
#include "qx2base/frames/CMPaint.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/routines/un_MatchInitial.h"
#include "qx2base/routines/un_qxPublic.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "qxPublic/un_StockUI.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

// What the browser shows from: the initial load fills it (its services
// looked up on the main thread) and hands it over.
struct TfrmFundStock::Holdings {
  qxcom::ComPtr<IStkIDs> StockTable;
  qxcom::ComPtr<Iqx2FundEnum> FundEnum;
  qxcom::ComPtr<Iqx2FundStockEnum> CurrentHoldings;
  qxcom::ComPtr<Iqx2FundStockEnum> PreviousHoldings;
  std::vector<int32_t> Quarters;
};

// A quarter change's load prepares two holdings enumerators of its own; the
// browser takes them in place of the ones it shows.
struct TfrmFundStock::QuarterLoad {
  qxcom::ComPtr<Iqx2FundStockEnum> CurrentHoldings;
  qxcom::ComPtr<Iqx2FundStockEnum> PreviousHoldings;
  int32_t Current = 0;
  int32_t Previous = 0;  // 0: none before the first quarter
};

namespace {

// Data roles on tree nodes: the fund or manager ID, its position in the fund enumerator, and
// whether it is a manager node.
enum TNodeRole { NodeID = Qt::UserRole, NodePosition, NodeIsManager };

constexpr int kDefaultTreeWidth = 226;

// The record positions an enumerator's finder answers; none when it leaves
// them untouched.
std::vector<int32_t> positions(Iqx2FundStockEnum& Holdings, HRESULT (Iqx2FundStockEnum::*Find)(int32_t, VARIANT*),
                               int32_t ID) {
  VARIANT found{};
  qxcom::check((Holdings.*Find)(ID, &found));
  // An answer that is not an array gives an empty list.
  std::vector<int32_t> result = (found.vt & VT_ARRAY) ? qxcom::intArray(found.parray) : std::vector<int32_t>{};
  VariantClear(&found);
  return result;
}

// The quote module answers the market value held by Get_SharesAt, the shares
// (10,000-share units) by Get_ValueAt and the quarter-end price by Get_RatioAt.
TFundHolding holdingAt(Iqx2FundStockEnum& Holdings, int32_t Position) {
  TFundHolding h{};
  qxcom::check(Holdings.Get_StockIDAt(Position, &h.StockID));
  qxcom::check(Holdings.Get_SharesAt(Position, &h.Value));
  qxcom::check(Holdings.Get_ValueAt(Position, &h.Shares));
  qxcom::check(Holdings.Get_RatioAt(Position, &h.Price));
  qxcom::check(Holdings.Get_DateAt(Position, &h.QuoteDate));
  qxcom::check(Holdings.Get_Value7At(Position, &h.FloatShares));
  return h;
}

// A fund's records (FindStock answers a fund's holdings).
std::vector<int32_t> fundRecords(Iqx2FundStockEnum& Holdings, int32_t FundID) {
  return positions(Holdings, &Iqx2FundStockEnum::FindStock, FundID);
}

// The holdings of a stock by fund (FindFund answers a stock's holdings).
std::vector<std::pair<int32_t, TFundHolding>> stockHoldings(Iqx2FundStockEnum& Holdings, int32_t StockID) {
  std::vector<std::pair<int32_t, TFundHolding>> result;
  for (int32_t r : positions(Holdings, &Iqx2FundStockEnum::FindFund, StockID)) {
    int32_t fund = 0;
    qxcom::check(Holdings.Get_FundIDAt(r, &fund));
    result.emplace_back(fund, holdingAt(Holdings, r));
  }
  return result;
}

QString quarterText(int32_t Code) {
  static const char16_t* const kNumerals[] = {u"一", u"二", u"三", u"四"};
  // Code / 10 fills the first field and the last digit picks the numeral. For example, 20193 gives
  // 2019 and the third numeral. FillQuarterCombo passes only codes whose last digit is 1 to 4,
  // which keeps the index in range.
  return QStringLiteral("%1 年第 %2 季度").arg(Code / 10).arg(QString::fromUtf16(kNumerals[Code % 10 - 1]));
}

// A null node is not a fund, and neither is any node flagged as a manager.
bool isFundNode(const QTreeWidgetItem* Node) { return Node && !Node->data(0, NodeIsManager).toBool(); }

std::vector<QTreeWidgetItem*> fundNodes(const QTreeWidget& Tree) {
  std::vector<QTreeWidgetItem*> nodes;
  // Funds are the second-level nodes, collected manager by manager in tree order.
  for (int m = 0; m < Tree.topLevelItemCount(); ++m)
    for (int f = 0; f < Tree.topLevelItem(m)->childCount(); ++f) nodes.push_back(Tree.topLevelItem(m)->child(f));
  return nodes;
}

QString saveText(const QStringList& Codes, const QStringList& Names) {
  QString text;
  // Codes and Names are read pairwise by index, so they must have the same length. Each pair
  // becomes one line: the code, a tab, the name, then CRLF.
  for (qsizetype i = 0; i < Codes.size(); ++i) text += Codes[i] + '\t' + Names[i] + "\r\n";
  return text;
}

}  // namespace

TfrmFundStock::TfrmFundStock()
    : ShowMessage([this](const QString& Text, unsigned Flags) {
        return qxui::messageBox(this, Text, QStringLiteral("基金季报"), Flags);
      }),
      AskTextFileName([this] {
        QFileDialog dialog(this, QStringLiteral("保存板块"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(qxui::toQtFilters(QStringLiteral("文本文件(*.txt)|*.txt")));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
      }) {}

TfrmFundStock::~TfrmFundStock() = default;

void TfrmFundStock::DoCreate() {
  TfrmQXBase::DoCreate();
  rsplFundStock = new QSplitter(Qt::Horizontal, this);
  rsplFundStock->setHandleWidth(3);
  FrameLayout()->addWidget(rsplFundStock);
  trFunds = new qxui::CheckTree(rsplFundStock);
  trFunds->setIndentation(19);
  trFunds->viewport()->installEventFilter(this);
  trFunds->installEventFilter(this);
  // The first change in an event-loop turn schedules a zero-delay rebuild; later changes only set
  // NeedRebuild again. During a batch nothing is scheduled, because RunBatch rebuilds itself, and
  // RebuildGrid clears NeedRebuild, so a timer that fires after that rebuild does nothing.
  connect(trFunds, &QTreeWidget::itemChanged, this, [this] {
    if (Batch) return;
    if (!NeedRebuild)
      QTimer::singleShot(0, this, [this] {
        if (NeedRebuild && !Batch) RebuildGrid();
      });
    NeedRebuild = true;
  });

  auto* detail = new QSplitter(Qt::Vertical, rsplFundStock);
  detail->setHandleWidth(3);
  grdtvStocks = new qxui::FrozenTableView(detail);
  Rows = new TFundStockModel(this);
  SortedRows = new TFundStockSort(this);
  SortedRows->setSourceModel(Rows);
  grdtvStocks->setModel(SortedRows);
  // The first three columns stay in place when the grid scrolls sideways.
  grdtvStocks->setFrozenColumnCount(3);
  grdtvStocks->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdtvStocks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grdtvStocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (QTableView* part : {static_cast<QTableView*>(grdtvStocks), grdtvStocks->frozenView()})
    part->verticalHeader()->setDefaultSectionSize(24);
  grdtvStocks->setSortingEnabled(true);
  grdtvStocks->setColumnHidden(fscStockID, true);
  const int widths[] = {49, 65, 86, 60, 55, 82, 82, 87, 83, 91, 85, 81, 84};
  // At least as wide as the caption in the fonts at hand.
  for (int c = 0; c < int(std::size(widths)); ++c)
    grdtvStocks->setColumnWidth(c, std::max(widths[c], grdtvStocks->horizontalHeader()->sectionSizeHint(c)));
  // The grid opens sorted by the holding-money column, largest first.
  grdtvStocks->sortByColumn(fscHoldMoney, Qt::DescendingOrder);
  grdtvStocks->setContextMenuPolicy(Qt::CustomContextMenu);
  grdtvStocks->installEventFilter(this);
  connect(grdtvStocks, &QWidget::customContextMenuRequested, this, &TfrmFundStock::ShowStockPopup);
  connect(grdtvStocks, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& Index) { OpenKlineWindow(Index.row()); });
  // Each move of the current row refreshes the fund list and the K-line below.
  connect(grdtvStocks->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowStockDetails(); });
  connect(grdtvStocks->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
    // After every re-sort, the first row becomes current.
    if (SortedRows->rowCount() > 0) grdtvStocks->setCurrentIndex(SortedRows->index(0, fscCode));
  });

  auto* bottom = new QSplitter(Qt::Horizontal, detail);
  lstStockFunds = new QTreeWidget(bottom);
  lstStockFunds->setRootIsDecorated(false);
  lstStockFunds->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("代码"), QStringLiteral("名称"),
                                  QStringLiteral("持股数量"), QStringLiteral("季末持股金额"),
                                  QStringLiteral("持股比例"), QStringLiteral("持股变化")});
  // The hidden ID column holds the fund ID that the double-click handler reads back.
  lstStockFunds->setColumnHidden(0, true);
  const int listWidths[] = {0, 50, 179, 62, 76, 56, 56};
  for (int c = 1; c < 7; ++c) lstStockFunds->setColumnWidth(c, listWidths[c]);
  // The columns fill the list: the name takes the room, each value stays under its caption.
  lstStockFunds->header()->setStretchLastSection(false);
  lstStockFunds->header()->setSectionResizeMode(2, QHeaderView::Stretch);
  lstStockFunds->setAlternatingRowColors(false);
  connect(lstStockFunds, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Row) {
    // Double-clicking a fund row focuses the tree node with the same ID; a fund that is not in the
    // tree does nothing.
    const int32_t fund = Row->text(0).toInt();
    for (QTreeWidgetItem* node : fundNodes(*trFunds)) {
      if (node->data(0, NodeID).toInt() != fund) continue;
      trFunds->setCurrentItem(node);
      trFunds->scrollToItem(node);
      trFunds->setFocus();
      return;
    }
  });
  pntStockKline = new TCMPaint(bottom);
  KlinePane = std::make_unique<TKlineDrawerComponent>(TKlinePaneFlavour::AliveSpot);
  KlinePane->AttachTo(pntStockKline);
  bottom->setSizes({481, 300});
  detail->setSizes({356, 189});
  detail->setStretchFactor(0, 1);
  detail->setStretchFactor(1, 0);
  // The tree keeps its width when the frame is resized.
  rsplFundStock->setStretchFactor(0, 0);
  rsplFundStock->setStretchFactor(1, 1);
  rsplFundStock->setSizes({kDefaultTreeWidth, 607});
  // Dragging the splitter keeps ListButton in step with whether the tree has any width. The
  // blocker stops the button from calling SetTreeVisible.
  connect(rsplFundStock, &QSplitter::splitterMoved, this, [this] {
    if (!ListButton) return;
    const QSignalBlocker quiet(ListButton);
    ListButton->setChecked(rsplFundStock->sizes().value(0) > 0);
  });

  QueryControls = std::make_unique<Tqx2QueryToolControls>();
  for (QWidget* control : {static_cast<QWidget*>(trFunds), static_cast<QWidget*>(lstStockFunds),
                           static_cast<QWidget*>(pntStockKline), static_cast<QWidget*>(grdtvStocks)})
    QueryControls->Add(control);
  QueryControls->OnBeforeQuery = [this](QObject*) { PrepareQueryTool(); };
  QueryControls->OnQueryDone = [this](QObject*) { QueryToolResult(); };
}

bool TfrmFundStock::DoInitialize(Iqxshell*) {
  // The toolbar comes first, because ReadSettings sets ListButton, and both come before the load
  // whose completion fills the quarter box.
  CreateToolBar();
  ReadSettings();
  StartInitialLoad();
  return true;
}

void TfrmFundStock::CreateToolBar() {
  // Without a frame toolbar, a hidden combo is made, so the rest of the code can use QuarterCombo_
  // unconditionally.
  if (!CreateFrameToolBar()) {
    QuarterCombo_ = new QComboBox(this);
    QuarterCombo_->hide();
  } else {
    qxui::ToolBar* bar = ToolBar();
    SetToolBarCaption(QStringLiteral("基金季报"));
    bar->addButton(QStringLiteral("上季度"), QStringLiteral("上季度"), 10,
                   [this] { ChooseQuarter(QuarterIndex_ - 1); });
    QuarterCombo_ = bar->addCombo(QStringLiteral("季度"), 120);
    // 120 pixels is the least width: in the application's font a quarter's
    // text needs more beside the arrow, so the box grows to its longest entry.
    QuarterCombo_->setMaximumWidth(QWIDGETSIZE_MAX);
    QuarterCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addButton(QStringLiteral("下季度"), QStringLiteral("下季度"), 11,
                   [this] { ChooseQuarter(QuarterIndex_ + 1); });
    bar->beginGroup();
    ListButton = bar->addCheckButton(
        QStringLiteral("显示列表"), QStringLiteral("显示列表"), -1, 0, false,
        [this](bool Down) { SetTreeVisible(Down); }, qxui::ItemShows::Caption);
    bar->beginGroup();
    bar->addButton(
        QStringLiteral("所有股票"), QStringLiteral("所有股票"), -1, [this] { ShowAllStocks(); },
        qxui::ItemShows::Caption);
    bar->addButton(
        QStringLiteral("选择板块"), QStringLiteral("选择板块"), -1, [this] { ChooseBoard(); },
        qxui::ItemShows::Caption);
    bar->beginGroup();
    auto* saveMenu = new QMenu(this);
    qxui::addMenuItem(saveMenu, QStringLiteral("青霄板块"), -1, [this] { SaveSelection(1); });
    qxui::addMenuItem(saveMenu, QStringLiteral("文本文件"), -1, [this] { SaveSelection(2); });
    qxui::addMenuItem(saveMenu, QStringLiteral("剪贴板"), -1, [this] { SaveSelection(3); });
    bar->addDropDownButton(QStringLiteral("保存板块"), QStringLiteral("选中的股票保存为板块"), 13, saveMenu,
                           [this] { SaveSelection(0); });
  }
  QuarterCombo_->setEditable(false);
  connect(QuarterCombo_, &QComboBox::activated, this,
          [this](int Entry) { ChooseQuarter(QuarterCombo_->itemData(Entry).toInt()); });
}

void TfrmFundStock::ReadSettings() {
  if (const auto factory = PluginService<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory))
    UserInfo = factory->GetUserInfo(QStringLiteral("FundStock"));
  // Without stored settings the tree starts hidden and TreePos is 0.
  const bool visible = UserInfo && UserInfo->ReadBool(QStringLiteral("TreeVisible"));
  TreePos = UserInfo ? UserInfo->ReadInteger(QStringLiteral("TreePos")) : 0;
  if (ListButton) {
    // The blocker keeps the button from calling SetTreeVisible; the explicit call below applies
    // the state once.
    const QSignalBlocker quiet(ListButton);
    ListButton->setChecked(visible);
  }
  SetTreeVisible(visible);
}

void TfrmFundStock::WriteSettings() {
  if (!UserInfo) return;
  const int position = rsplFundStock->sizes().value(0);
  // A hidden tree keeps the last width it had while visible.
  UserInfo->WriteInteger(QStringLiteral("TreePos"), position > 0 ? position : TreePos);
  UserInfo->WriteBool(QStringLiteral("TreeVisible"), position > 0);
}

void TfrmFundStock::SetTreeVisible(bool Visible) {
  const QList<int> sizes = rsplFundStock->sizes();
  // Kept at least 1, so the sizes passed below stay positive before the splitter is laid out.
  const int total = std::max(sizes.value(0) + sizes.value(1), 1);
  if (Visible) {
    // For example, a total of 833 with TreePos 0 gives the tree the default 226 and the rest 607.
    const int width = TreePos > 0 ? TreePos : kDefaultTreeWidth;
    rsplFundStock->setSizes({width, std::max(total - width, 1)});
  } else {
    // The width is remembered before hiding, so showing the tree again restores it.
    if (sizes.value(0) > 0) TreePos = sizes.value(0);
    rsplFundStock->setSizes({0, total});
  }
  if (ListButton && ListButton->isChecked() != Visible) {
    const QSignalBlocker quiet(ListButton);
    ListButton->setChecked(Visible);
  }
}

void TfrmFundStock::DoAfterShow() {
  trFunds->setFocus();
  TfrmQXBase::DoAfterShow();
}

void TfrmFundStock::StoreMayHaveChanged() {
  // No reload while a holdings task runs or before the initial load has finished.
  if (HoldingsTask || !Data) return;
  if (!TStoreDates::Now().Replaces(LoadedDates)) return;
  StartInitialLoad();
  // The K-line pane reloads its stock's data along with the holdings.
  if (KlinePane) KlinePane->ReloadStock(0);
}

bool TfrmFundStock::QueryClose(Iqxshell*) {
  // A running holdings task is cancelled before the window closes.
  CancelUILoad(HoldingsTask);
  return true;
}

void TfrmFundStock::DoDestroy() {
  WriteSettings();
  // Cancelled and reset, so the task's completion finds a different HoldingsTask and returns.
  if (HoldingsTask && PluginMain) PluginMain->CancelTask(HoldingsTask.get());
  HoldingsTask.reset();
  KlinePane.reset();
  QueryControls.reset();
  TfrmQXBase::DoDestroy();
}

void TfrmFundStock::StartInitialLoad() {
  LoadedDates = TStoreDates::Now();
  // The two holdings enumerators are looked up here on the main thread. One is prepared for the
  // last quarter and the other for the quarter before it.
  Holdings inputs{PluginService<IStkIDs>(IID_IStkIDs),
                  PluginService<Iqx2FundEnum>(IID_Iqx2FundEnum),
                  PluginService<Iqx2FundStockEnum>(IID_Iqx2FundStockEnum),
                  PluginService<Iqx2FundStockEnum>(IID_Iqx2FundStockEnum),
                  {}};
  HoldingsTask = NewUILoad<Holdings>(
      this, std::move(inputs),
      [](Holdings& Data, Tqx2baseTask& Task) {
        if (Task.GetIsCanceled()) return;
        if (!Data.StockTable) QXCompError(IID_IStkIDs);
        if (!Data.FundEnum) QXCompError(IID_Iqx2FundEnum);
        if (!Data.CurrentHoldings || !Data.PreviousHoldings) QXCompError(IID_Iqx2FundStockEnum);
        qxcom::check(Data.FundEnum->Prepare());
        VARIANT list{};
        qxcom::check(Data.CurrentHoldings->Get_QuarterList(&list));
        Data.Quarters = (list.vt & VT_ARRAY) ? qxcom::intArray(list.parray) : std::vector<int32_t>{};
        VariantClear(&list);
        // For example, with three quarters the current enumerator gets Quarters[2] and the
        // previous one gets Quarters[1]. With one quarter only the current one is prepared, and
        // with none neither is.
        const auto last = int(Data.Quarters.size()) - 1;
        if (last >= 0) qxcom::check(Data.CurrentHoldings->Prepare(Data.Quarters[size_t(last)]));
        if (last > 0) qxcom::check(Data.PreviousHoldings->Prepare(Data.Quarters[size_t(last - 1)]));
      },
      [this](Holdings&& Loaded, Tqx2baseTask& Task) { InitialLoadDone(std::move(Loaded), Task); });
  SubmitUITask(*HoldingsTask);
}

void TfrmFundStock::InitialLoadDone(Holdings&& Loaded, Tqx2baseTask& Task) {
  // The completion of a task that was cancelled or replaced is ignored.
  if (HoldingsTask.get() != &Task) return;
  HoldingsTask.reset();
  if (!Task.GetIsRunOk()) return;
  Data = std::make_unique<Holdings>(std::move(Loaded));
  int32_t stocks = 0;
  qxcom::check(Data->StockTable->Get_Count(&stocks));
  // One flag per stock-table entry, all true at first, so every stock may show until a board is
  // chosen.
  StockFilter.assign(size_t(stocks), true);
  Quarters = Data->Quarters;
  // The last quarter is chosen; with no quarters this is -1, and RebuildGrid then clears the grid.
  QuarterIndex_ = int(Quarters.size()) - 1;
  BuildTree();
  FillQuarterCombo();
  if (Quarters.empty() && PluginMain) PluginMain->ShowMessage(u"请先接收基金季报数据。", 15);
  RebuildGrid();
}

void TfrmFundStock::BuildTree() {
  // Signals are blocked so that adding checkable nodes does not start rebuilds.
  const QSignalBlocker quiet(trFunds);
  trFunds->setUpdatesEnabled(false);
  trFunds->clear();
  Iqx2FundEnum& funds = *Data->FundEnum;
  int32_t managers = 0, count = 0;
  qxcom::check(funds.Get_Count2(&managers));
  qxcom::check(funds.Get_Count(&count));
  QFont bold = trFunds->font();
  bold.setBold(true);
  // Managers are added first, in enumerator order, so topLevelItem(manager) below finds the
  // manager at that position.
  for (int32_t m = 0; m < managers; ++m) {
    int32_t id = 0;
    qxcom::check(funds.Get_ID2At(m, &id));
    QTreeWidgetItem* node = trFunds->addNode(nullptr, TextAt(funds, &Iqx2FundEnum::Get_Text2At, m), -1, true);
    node->setData(0, NodeID, id);
    node->setData(0, NodePosition, m);
    node->setData(0, NodeIsManager, true);
    node->setFont(0, bold);
    node->setBackground(0, qxui::toQColor(qxui::clMoneyGreen));
  }
  for (int32_t j = 0; j < count; ++j) {
    int32_t kind = 0, group = 0, manager = -1, id = 0;
    qxcom::check(funds.Get_Value8At(j, &kind));
    // Entries whose Value8 is 1 get no node.
    if (kind == 1) continue;
    qxcom::check(funds.Get_TypeAt(j, &group));
    qxcom::check(funds.FindFund2(group, &manager));
    // A fund whose group has no manager in range is left out of the tree.
    if (manager < 0 || manager >= managers) continue;
    qxcom::check(funds.Get_FundIDAt(j, &id));
    const QString text =
        TextAt(funds, &Iqx2FundEnum::Get_FundCodeAt, j) + ' ' + TextAt(funds, &Iqx2FundEnum::Get_FundNameAt, j);
    QTreeWidgetItem* node = trFunds->addNode(trFunds->topLevelItem(manager), text, -1, true);
    node->setData(0, NodeID, id);
    node->setData(0, NodePosition, j);
    node->setData(0, NodeIsManager, false);
  }
  trFunds->expandAll();
  if (trFunds->topLevelItemCount() > 0) {
    trFunds->setCurrentItem(trFunds->topLevelItem(0));
    trFunds->scrollToItem(trFunds->topLevelItem(0));
  }
  trFunds->setUpdatesEnabled(true);
}

void TfrmFundStock::FillQuarterCombo() {
  QuarterCombo_->clear();  // the quarters of a load before a download
  // Newest quarter first. Each entry's data is its index in Quarters, and codes whose last digit
  // is not 1 to 4 get no entry.
  for (int b = int(Quarters.size()) - 1; b >= 0; --b) {
    const int32_t quarter = Quarters[size_t(b)] % 10;
    if (quarter >= 1 && quarter <= 4) QuarterCombo_->addItem(quarterText(Quarters[size_t(b)]), b);
  }
}

void TfrmFundStock::ChooseQuarter(int Position) {
  if (Quarters.empty()) return;
  // For example, with four quarters a request for -1 becomes 0, and a request equal to the current
  // index does nothing.
  Position = std::clamp(Position, 0, int(Quarters.size()) - 1);
  if (Position == QuarterIndex_) return;
  // Picked before the wait: a pick made while it waits replaces this one,
  // and the load that follows is the last pick's.
  QuarterIndex_ = Position;
  // Any running holdings task is cancelled before the new load takes its place.
  CancelUILoad(HoldingsTask);
  StartHoldingsLoad();
}

void TfrmFundStock::StartHoldingsLoad() {
  QuarterLoad inputs{PluginService<Iqx2FundStockEnum>(IID_Iqx2FundStockEnum),
                     PluginService<Iqx2FundStockEnum>(IID_Iqx2FundStockEnum), Quarters[size_t(QuarterIndex_)],
                     QuarterIndex_ > 0 ? Quarters[size_t(QuarterIndex_ - 1)] : 0};
  HoldingsTask = NewUILoad<QuarterLoad>(
      this, std::move(inputs),
      [](QuarterLoad& Load, Tqx2baseTask& Task) {
        if (Task.GetIsCanceled()) return;
        if (!Load.CurrentHoldings || !Load.PreviousHoldings) QXCompError(IID_Iqx2FundStockEnum);
        qxcom::check(Load.CurrentHoldings->Prepare(Load.Current));
        // Cancellation is checked again between the two prepares.
        if (Load.Previous && !Task.GetIsCanceled()) qxcom::check(Load.PreviousHoldings->Prepare(Load.Previous));
      },
      [this](QuarterLoad&& Loaded, Tqx2baseTask& Task) { HoldingsLoadDone(std::move(Loaded), Task); });
  SubmitUITask(*HoldingsTask);
}

void TfrmFundStock::HoldingsLoadDone(QuarterLoad&& Loaded, Tqx2baseTask& Task) {
  if (HoldingsTask.get() != &Task) return;
  HoldingsTask.reset();
  QuarterComplete = false;
  if (Task.GetIsRunOk()) {
    // Data exists here, because a holdings task starts only once Quarters is filled, and that
    // happens in InitialLoadDone after Data is set.
    Data->CurrentHoldings = std::move(Loaded.CurrentHoldings);
    Data->PreviousHoldings = std::move(Loaded.PreviousHoldings);
    return RebuildGrid();
  }
  if (Task.GetIsCanceled()) return;
  // A failed load clears the combo's selection and the grid. A cancelled one leaves both, since
  // the pick that cancelled it starts its own load.
  QuarterCombo_->setCurrentIndex(-1);
  ClearGrid();
}

void TfrmFundStock::ClearGrid() {
  Rows->SetRows({}, QuarterComplete);
  ShowStockDetails();
}

void TfrmFundStock::RebuildGrid() {
  // NeedRebuild is cleared first, so a pending zero-delay rebuild finds nothing left to do.
  NeedRebuild = false;
  if (QuarterIndex_ < 0 || !Data || !Data->StockTable) {
    QuarterCombo_->setCurrentIndex(-1);
    return ClearGrid();
  }
  // The combo follows QuarterIndex_ and shows no entry when that quarter has none.
  QuarterCombo_->setCurrentIndex(QuarterCombo_->findData(QuarterIndex_));
  Iqx2FundStockEnum& current = *Data->CurrentHoldings;
  Iqx2FundStockEnum& previous = *Data->PreviousHoldings;
  TFundStockInfos cur, prev;
  int32_t currentFunds = 0, previousFunds = 0;
  for (QTreeWidgetItem* node : fundNodes(*trFunds)) {
    const int32_t fund = node->data(0, NodeID).toInt();
    const bool checked = node->checkState(0) == Qt::Checked;
    // The previous quarter is read only when there is one before the chosen quarter.
    if (QuarterIndex_ > 0) {
      const std::vector<int32_t> records = fundRecords(previous, fund);
      // Funds with records are counted whether or not they are checked; both counts feed
      // IsQuarterComplete.
      previousFunds += !records.empty();
      if (checked)
        for (int32_t r : records) AddHolding(prev, holdingAt(previous, r), false);
    }
    const std::vector<int32_t> records = fundRecords(current, fund);
    currentFunds += !records.empty();
    if (checked)
      for (int32_t r : records) AddHolding(cur, holdingAt(current, r), true);
  }
  QuarterComplete = ::IsQuarterComplete(QuarterIndex_ == int(Quarters.size()) - 1, currentFunds, previousFunds);

  // The focused stock is remembered so that it stays focused after the rows are replaced.
  const int32_t focused = FocusedStockID();
  std::vector<TFundStockRow> rows;
  IStkIDs& table = *Data->StockTable;
  // Rows follow stock-table order, limited by StockFilter. A stock gets a row only when a checked
  // fund holds it in the chosen or the previous quarter.
  for (size_t i = 0; i < StockFilter.size(); ++i) {
    if (!StockFilter[i]) continue;
    int32_t id = 0;
    qxcom::check(table.Get_StockID(int32_t(i), &id));
    const auto c = cur.find(id);
    const auto p = prev.find(id);
    if (c == cur.end() && p == prev.end()) continue;
    rows.push_back(MakeStockRow(id, TextAt(table, &IStkIDs::Get_StockCode, int32_t(i)),
                                TextAt(table, &IStkIDs::Get_StockName, int32_t(i)),
                                c == cur.end() ? nullptr : &c->second, p == prev.end() ? nullptr : &p->second));
  }
  Rows->SetRows(std::move(rows), QuarterComplete);
  FocusStock(focused);
}

int32_t TfrmFundStock::FocusedStockID() const {
  const QModelIndex current = grdtvStocks->currentIndex();
  if (!current.isValid()) return 0;
  // The stock ID is read from the hidden column's UserRole; 0 means there is no current row.
  return SortedRows->index(current.row(), fscStockID).data(Qt::UserRole).toInt();
}

void TfrmFundStock::FocusStock(int32_t StockID) {
  // A StockID of 0 skips the search. If the stock is not found, the first row becomes current
  // without being selected.
  for (int row = 0; StockID && row < SortedRows->rowCount(); ++row) {
    if (SortedRows->index(row, fscStockID).data(Qt::UserRole).toInt() != StockID) continue;
    const QModelIndex index = SortedRows->index(row, fscCode);
    grdtvStocks->selectionModel()->setCurrentIndex(index,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    static_cast<QTableView*>(grdtvStocks)->scrollTo(index);
    return;
  }
  if (SortedRows->rowCount() > 0)
    grdtvStocks->selectionModel()->setCurrentIndex(SortedRows->index(0, fscCode), QItemSelectionModel::NoUpdate);
  else
    ShowStockDetails();
}

void TfrmFundStock::ShowStockDetails() {
  lstStockFunds->clear();
  const int32_t stock = FocusedStockID();
  if (!stock) {
    // With no stock focused, the K-line is cleared by passing -1.
    KlinePane->SetStock(-1, {}, {}, 0);
    return;
  }
  ShowStockFunds(stock);
  const int row = grdtvStocks->currentIndex().row();
  KlinePane->SetStock(stock, SortedRows->index(row, fscCode).data().toString(),
                      SortedRows->index(row, fscName).data().toString(), 0);
}

void TfrmFundStock::ShowStockFunds(int32_t StockID) {
  const auto current = stockHoldings(*Data->CurrentHoldings, StockID);
  const auto previous = QuarterIndex_ > 0 ? stockHoldings(*Data->PreviousHoldings, StockID) : decltype(current){};
  std::unordered_map<int32_t, const TFundHolding*> held;
  // try_emplace keeps the first record per fund when a fund appears more than once.
  for (const auto& [fund, record] : current) held.try_emplace(fund, &record);
  // Largest holding first; the sold-out funds (no holding) last.
  std::vector<TStockFundRow> rows = StockFundRows(current, previous);
  const auto money = [&](const TStockFundRow& Row) {
    const auto it = held.find(Row.FundID);
    // A fund with no holding, or a value that is not positive, has no money figure.
    // CompareEmptyLast sorts those last, and the stable sort keeps the order StockFundRows gave
    // among equal values.
    return it != held.end() && it->second->Value > 0 ? std::optional<float>(it->second->Value) : std::nullopt;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const TStockFundRow& A, const TStockFundRow& B) {
    return CompareEmptyLast(money(A), money(B), true) > 0;
  });
  lstStockFunds->setUpdatesEnabled(false);
  for (const TStockFundRow& row : rows) {
    // Rows alternate by the count before each add, so the first row, the third row and so on get
    // the tinted background.
    const bool even = lstStockFunds->topLevelItemCount() % 2 == 0;
    auto* item = new QTreeWidgetItem(lstStockFunds);
    item->setText(0, QString::number(row.FundID));
    int32_t position = -1;
    qxcom::check(Data->FundEnum->FindFund(row.FundID, &position));
    // A fund the fund list does not know keeps a blank code and name.
    if (position >= 0) {
      item->setText(1, TextAt(*Data->FundEnum, &Iqx2FundEnum::Get_FundCodeAt, position));
      item->setText(2, TextAt(*Data->FundEnum, &Iqx2FundEnum::Get_FundNameAt, position));
    }
    if (const auto it = held.find(row.FundID); it != held.end()) {
      // Zero or negative amounts are left blank rather than shown.
      if (it->second->Shares > 0) item->setText(3, FundNumberText(it->second->Shares));
      if (it->second->Value > 0) item->setText(4, FundNumberText(it->second->Value));
    }
    if (row.Percent) item->setText(5, FundNumberText(*row.Percent));
    if (row.Change) item->setText(6, FundNumberText(*row.Change));
    for (int c = 3; c < 7; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    if (even)
      for (int c = 0; c < 7; ++c) item->setBackground(c, qxui::toQColor(qxui::ColorToRGB(qxui::clInfoBk)));
  }
  lstStockFunds->setUpdatesEnabled(true);
}

// Check changes of many nodes rebuild the grid once at their end.
void TfrmFundStock::RunBatch(const std::function<void()>& Change) {
  // While Batch is set, the itemChanged handler does nothing; the single rebuild comes after the
  // change.
  Batch = true;
  Change();
  Batch = false;
  RebuildGrid();
}

void TfrmFundStock::CheckAll() {
  for (int m = 0; m < trFunds->topLevelItemCount(); ++m) {
    // Escape checks every manager in one batch, unless every manager is already checked.
    if (trFunds->topLevelItem(m)->checkState(0) == Qt::Checked) continue;
    return RunBatch([this] {
      for (int n = 0; n < trFunds->topLevelItemCount(); ++n) trFunds->setNodeChecked(trFunds->topLevelItem(n), true);
    });
  }
}

void TfrmFundStock::ToggleAlone(QTreeWidgetItem* Node) {
  if (!Node) return;
  const std::vector<QTreeWidgetItem*> funds = fundNodes(*trFunds);
  const auto checkedFunds =
      std::count_if(funds.begin(), funds.end(), [](QTreeWidgetItem* f) { return f->checkState(0) == Qt::Checked; });
  // For a fund node: if it is the only checked fund, everything gets checked; otherwise only that
  // fund. For a manager: if it is checked and its children are exactly the checked funds,
  // everything gets checked; otherwise only that manager.
  bool all = false;
  if (isFundNode(Node))
    all = Node->checkState(0) == Qt::Checked && checkedFunds == 1;
  else
    all = Node->checkState(0) == Qt::Checked && Node->childCount() == checkedFunds;
  RunBatch([&] {
    for (int n = 0; n < trFunds->topLevelItemCount(); ++n) trFunds->setNodeChecked(trFunds->topLevelItem(n), all);
    if (!all) trFunds->setNodeChecked(Node, true);
  });
}

void TfrmFundStock::ShowAllStocks() {
  // Every stock may show again, and the board caption is cleared.
  StockFilter.assign(StockFilter.size(), true);
  BoardCaption.clear();
  DoUpdateSelf();
  RebuildGrid();
}

void TfrmFundStock::ChooseBoard() {
  const auto picker = PluginService<Iqx2BrowseForBoard>(IID_Iqx2BrowseForBoard);
  // Nothing happens without a board picker or a loaded stock table.
  if (!picker || !Data || !Data->StockTable) return;
  qxcom::check(picker->Set_UserData(Data->StockTable.get()));
  qxcom::check(picker->Set_RecursionVisible(VARIANT_TRUE));
  qxcom::check(picker->Set_Recursion(VARIANT_TRUE));
  VARIANT_BOOL chosen = VARIANT_FALSE;
  qxcom::ComPtr<ISector> board;
  // A cancelled or failed pick leaves the filter as it was.
  if (FAILED(picker->Execute(&chosen)) || !chosen || FAILED(picker->Get_Sector(board.put())) || !board) return;
  VARIANT_BOOL withSubBoards = VARIANT_FALSE;
  qxcom::check(picker->Get_Recursion(&withSubBoards));
  TStkIDArray ids;
  GetSectorStocks(board.get(), &ids, withSubBoards != VARIANT_FALSE);
  qxcom::WideString name;
  qxcom::check(picker->Get_SectorName(name.put()));
  BoardCaption = ' ' + QString::fromStdU16String(std::u16string(name.view()));
  DoUpdateSelf();
  // The filter is rebuilt from all-false, and only the board's stocks found in the table are set.
  StockFilter.assign(StockFilter.size(), false);
  for (int32_t id : ids) {
    int32_t index = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    qxcom::check(Data->StockTable->IndexOfID(id, &index, &found));
    if (found && index >= 0 && size_t(index) < StockFilter.size()) StockFilter[size_t(index)] = true;
  }
  RebuildGrid();
}

std::vector<int32_t> TfrmFundStock::SelectedStockIDs() const {
  std::vector<int32_t> ids;
  // Read from the hidden stock-ID column, so each selected row gives its stock ID.
  for (const QModelIndex& row : grdtvStocks->selectionModel()->selectedRows(fscStockID))
    ids.push_back(row.data(Qt::UserRole).toInt());
  return ids;
}

std::vector<int32_t> TfrmFundStock::ViewStockIDs() const {
  std::vector<int32_t> ids;
  for (int row = 0; row < SortedRows->rowCount(); ++row)
    ids.push_back(SortedRows->index(row, fscStockID).data(Qt::UserRole).toInt());
  return ids;
}

void TfrmFundStock::SaveSelection(int Tag) {
  const QModelIndexList selected = grdtvStocks->selectionModel()->selectedRows(fscCode);
  // With nothing selected, every save target just shows a message.
  if (selected.isEmpty()) {
    ShowMessage(QStringLiteral("请先选择需要保存的股票"), qxui::MB_OK | qxui::MB_ICONINFORMATION);
    return;
  }
  if (Tag <= 1) {
    // The new-board dialog is looked up once and then kept for later saves.
    if (!NewBoardDialog) NewBoardDialog = PluginService<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard);
    if (!NewBoardDialog) return;
    const std::vector<int32_t> ids = SelectedStockIDs();
    VARIANT list{};
    list.vt = VT_ARRAY | VT_I4;
    list.parray = qxcom::makeIntArray(ids);
    const HRESULT added = NewBoardDialog->AddStockIDs(list);
    // The array is freed right after the call, before check can throw.
    VariantClear(&list);
    qxcom::check(added);
    qxcom::check(NewBoardDialog->Show());
    return;
  }
  QStringList codes, names;
  // Codes and names are collected in selection order, from the visible code and name columns.
  for (const QModelIndex& code : selected) {
    codes << code.data().toString();
    names << code.siblingAtColumn(fscName).data().toString();
  }
  const QString text = saveText(codes, names);
  if (Tag == 3) {
    QApplication::clipboard()->setText(text);
    ShowMessage(QStringLiteral("成功！选择的板块已经复制到剪贴板。"), qxui::MB_OK | qxui::MB_ICONINFORMATION);
    return;
  }
  const QString path = AskTextFileName();
  if (path.isEmpty()) return;
  QSaveFile file(path);
  // The text is written as GBK bytes. QSaveFile replaces the file only when the whole write and
  // the commit succeed.
  const std::string bytes = qxcom::utf16ToGbk(text.toStdU16String());
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
      !file.commit()) {
    ShowMessage(QStringLiteral("保存文件失败：") + path, qxui::MB_OK | qxui::MB_ICONERROR);
    return;
  }
  if (ShowMessage(QStringLiteral("保存文件成功：") + path + QStringLiteral("\n\n您需要打开刚保存的文件吗？"),
                  qxui::MB_YESNO | qxui::MB_ICONQUESTION) == qxui::IDYES)
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TfrmFundStock::OpenKlineWindow(int Row) {
  const auto factory = PluginService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory);
  if (!factory || Row < 0) return;
  // Every stock in view order is handed to the factory, then the frame opens on the clicked row's
  // stock.
  for (int32_t id : ViewStockIDs()) qxcom::check(factory->AddStock(id));
  qxcom::ComPtr<IqxFrame> frame;
  qxcom::check(
      factory->CreateFrame(99999999, SortedRows->index(Row, fscStockID).data(Qt::UserRole).toInt(), frame.put()));
}

void TfrmFundStock::ShowStockPopup(const QPoint& At) {
  std::vector<int32_t> stocks = SelectedStockIDs();
  // With fewer than two rows selected, the menu works on the whole view.
  if (stocks.size() < 2) stocks = ViewStockIDs();
  if (stocks.empty()) return;
  TStockPopupUI popup(TStkIDArray(stocks.begin(), stocks.end()));
  const int32_t focused = FocusedStockID();
  // The focused stock is marked as current only when it is in the list the menu works on.
  if (std::find(stocks.begin(), stocks.end(), focused) != stocks.end()) popup.CurrentStock = focused;
  QMenu menu;
  popup.AddMenuItems(&menu, nullptr, 15);
  menu.exec(grdtvStocks->viewport()->mapToGlobal(At));
}

bool TfrmFundStock::eventFilter(QObject* Watched, QEvent* Event) {
  // A left double-click toggles the node under the cursor alone and is consumed, so the tree's own
  // double-click handling does not run.
  if (Event->type() == QEvent::MouseButtonDblClick && Watched == trFunds->viewport()) {
    auto* mouse = static_cast<QMouseEvent*>(Event);
    if (mouse->button() != Qt::LeftButton) return false;
    ToggleAlone(trFunds->itemAt(mouse->position().toPoint()));
    return true;
  }
  if (Event->type() == QEvent::KeyPress && (Watched == trFunds || Watched == grdtvStocks) &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
    CheckAll();
    return true;
  }
  return TfrmQXBase::eventFilter(Watched, Event);
}

// The managers ("结构") and funds ("基金") of the tree, then the stocks and
// the dates when the services offer them.
void TfrmFundStock::PrepareQueryTool() {
  // The processors are built once per window, from the tree as it is at the first query.
  if (QueryControls->CommonTool()) return;
  const auto tool = PluginService<IvknQueryTool>(IID_IvknQueryTool);
  if (!tool) return;
  ManagerProcessor = qxcom::ComPtr<TSimpleTextQueryToolProcessor>(new TSimpleTextQueryToolProcessor);
  ManagerProcessor->Caption = u"结构";
  FundProcessor = qxcom::ComPtr<TSimpleTextQueryToolProcessor>(new TSimpleTextQueryToolProcessor);
  FundProcessor->Caption = u"基金";
  for (int m = 0; m < trFunds->topLevelItemCount(); ++m) {
    QTreeWidgetItem* manager = trFunds->topLevelItem(m);
    const std::u16string name = manager->text(0).toStdU16String();
    TSimpleTextItem* item = ManagerProcessor->AddItem(name);
    item->AddMatchText(name);
    item->AddMatchText(GetPYCode(name));
    item->Data = manager;
  }
  for (QTreeWidgetItem* node : fundNodes(*trFunds)) {
    const QString text = node->text(0);
    // A fund node's text is its code, a space and its name, as BuildTree writes it.
    const std::u16string code = text.section(' ', 0, 0).toStdU16String();
    const std::u16string name = text.section(' ', 1).toStdU16String();
    TSimpleTextItem* item = FundProcessor->AddItem(text.toStdU16String());
    item->AddMatchText(code);
    item->AddMatchText(name);
    item->AddMatchText(GetPYCode(name));
    item->Data = node;
  }
  // Managers come first, then funds, stocks and dates, at priorities 0 to 3.
  qxcom::check(tool->AddProcessor(ManagerProcessor.get(), 0));
  qxcom::check(tool->AddProcessor(FundProcessor.get(), 1));
  if (const auto stocks = PluginService<Iqx2StockQueryProcessor>(IID_Iqx2StockQueryProcessor))
    qxcom::check(tool->AddProcessor(stocks.get(), 2));
  if (const auto dates = PluginService<Iqx2DateQueryProcessor>(IID_Iqx2DateQueryProcessor))
    qxcom::check(tool->AddProcessor(dates.get(), 3));
  QueryControls->SetCommonQueryTool(tool.get());
}

void TfrmFundStock::QueryToolResult() {
  IvknQueryTool* tool = QueryControls->CommonTool();
  if (!tool) return;
  qxcom::ComPtr<IvknQueryProcessor> chosen;
  int32_t index = -1;
  qxcom::check(tool->Get_SelectedProcessor(chosen.put()));
  qxcom::check(tool->Get_SelectedIndex(&index));
  if (!chosen) return;
  if (const auto dates = chosen.as<Iqx2DateQueryProcessor>(IID_Iqx2DateQueryProcessor)) {
    int32_t date = 0;
    qxcom::check(dates->GetItemDate(index, &date));
    // A date answer moves the K-line pane's range when the pane has a date server.
    if (KlinePane->DateServer()) qxcom::check(KlinePane->DateServer()->MoveRangeToDate(date));
    return;
  }
  if (const auto stocks = chosen.as<Iqx2StockQueryProcessor>(IID_Iqx2StockQueryProcessor)) {
    int32_t stock = 0;
    qxcom::check(stocks->GetItemStockID(index, &stock));
    // A stock answer focuses its row if the grid shows it; otherwise the first row becomes
    // current.
    FocusStock(stock);
    return;
  }
  // Only this window's two processors are matched; any other processor gives no item.
  TSimpleTextQueryToolProcessor* processor =
      chosen.get() == static_cast<IvknQueryProcessor*>(FundProcessor.get())      ? FundProcessor.get()
      : chosen.get() == static_cast<IvknQueryProcessor*>(ManagerProcessor.get()) ? ManagerProcessor.get()
                                                                                 : nullptr;
  const TSimpleTextItem* item = processor ? processor->GetResult(index) : nullptr;
  if (!item || !item->Data) return;
  auto* node = static_cast<QTreeWidgetItem*>(item->Data);
  trFunds->setCurrentItem(node);
  trFunds->scrollToItem(node);
  // The chosen manager or fund becomes the only checked node, with one rebuild at the end.
  RunBatch([&] {
    for (int n = 0; n < trFunds->topLevelItemCount(); ++n) trFunds->setNodeChecked(trFunds->topLevelItem(n), false);
    trFunds->setNodeChecked(node, true);
  });
}
