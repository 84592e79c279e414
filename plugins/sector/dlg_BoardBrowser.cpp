/*
 * A window for browsing and editing sector packs: a checkable tree of packs and boards on the
 * left, a page with the selected node's sub-board cards over a stock editor, and an
 * overlap-analysis page with a table, two bar charts and the stocks shared with the chosen rows.
 * LoadPacks fills the tree from PackEnum, and selecting a node runs ShowNode. Each edit marks its
 * pack Modified, and ExecuteSave writes the changes and then redoes the analysis. While Updating
 * is set, Tree_ItemChanged ignores the model's signals, so changes made by code don't count as
 * user edits. CurrentNode, AnalysisNode and PendingNode point into the tree, and Forget clears
 * them before a node is removed.
 */
#include "plugins/sector/dlg_BoardBrowser.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/image_list.h"
#include "plugins/sector/dlg_EditBoard.h"
#include "plugins/sector/un_StocksImpl.h"
#include "qx2base/routines/un_MatchInitial.h"
#include "qxPublic/un_StockUI.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace {

// Tree_ItemChanged compares an item with these copies to tell what the user changed. Only Remember
// and SetState refresh them, so code that changes a label or check state without them looks like a
// user edit.
constexpr int kTextRole = Qt::UserRole + 40;   // the label as last accepted
constexpr int kStateRole = Qt::UserRole + 41;  // the check state as last set
// Stored as void* on cards and on the first column of analysis rows. NodeOf casts it back with
// static_cast, so only TSectorNode pointers may be stored here.
constexpr int kNodeRole = Qt::UserRole + 42;   // a card's or record's node
constexpr int kIDRole = Qt::UserRole + 43;     // a shared stock's id
// Height in pixels given to the card page when the splitter has it collapsed and no height has
// been remembered yet.
constexpr int kDefaultCardPanel = 160;
// Label of a freshly added pack. LabelEdited reverts a label that is unchanged apart from letter
// case, so leaving this prompt as it is leaves the node without a pack, and Tree_EditorClosed then
// removes it.
const QString kPackPrompt = QStringLiteral("<输入板块分类名称>");

// MB_DEFBUTTON2 makes No the default button, so pressing Enter declines. The result is true only
// for Yes.
bool Confirm(QWidget* Parent, const QString& Text, const QString& Title) {
  return qxui::messageBox(Parent, Text, Title, qxui::MB_YESNO | qxui::MB_ICONQUESTION | qxui::MB_DEFBUTTON2) ==
         qxui::IDYES;
}

QString Text(const std::u16string& Value) { return QString::fromStdU16String(Value); }

// Starts from Node's parent, so a node never counts as below itself. A null Node gives false.
bool IsBelow(const QStandardItem* Node, const QStandardItem* Ancestor) {
  for (auto* item = Node ? Node->parent() : nullptr; item; item = item->parent())
    if (item == Ancestor) return true;
  return false;
}

// An index without kNodeRole data holds an empty variant, which yields a null pointer here.
TSectorNode* NodeOf(const QModelIndex& Index) {
  return static_cast<TSectorNode*>(Index.data(kNodeRole).value<void*>());
}

}  // namespace

// ---- TOverlapChart ----

TOverlapChart::TOverlapChart(const QString& TitleIn, bool ShowRatioIn, QWidget* Parent)
    : QWidget(Parent), Title(TitleIn), ShowRatio(ShowRatioIn) {
  setMouseTracking(true);
  setMinimumHeight(200);
}

// The pointers lead into the browser's Records. Analyze empties both charts before it clears
// Records, so a chart never keeps pointers to freed records.
void TOverlapChart::SetBars(std::vector<const TOverlapRecord*> Value) {
  Bars = std::move(Value);
  update();
}

void TOverlapChart::SetFocused(const TOverlapRecord* Record) {
  Focused = Record;
  update();
}

// Rows start below the title and are at most 24 pixels high, and lengths are scaled to the largest
// value. Example: a height of 200, a font height of 14 and 5 bars give top = 20 and (200 - 20 - 4)
// / 5 = 35, clamped to 24. A width of 300 gives a label width of 100 and room = 130, so a value of
// 3 when the largest is 6 makes a bar 65 wide at y = 20 + i * 24 + 1 and 22 high.
QRect TOverlapChart::BarRect(int Index) const {
  const int top = fontMetrics().height() + 6;
  constexpr int kThickestBar = 24;
  const int rowHeight = Bars.empty() ? 0 : std::clamp((height() - top - 4) / BarCount(), 1, kThickestBar);
  const int labelWidth = std::min(width() / 3, 110);
  double most = 0;
  for (const auto* bar : Bars) most = std::max(most, Value(*bar));
  // When every value is zero or negative, most becomes 1, which avoids a division by zero. Each
  // bar then gets the minimum length of 1.
  if (most <= 0) most = 1;
  // The 70 pixels kept right of the bar hold the number text, which paintEvent draws from
  // bar.right() + 4 at a width of 66.
  const int room = width() - labelWidth - 70;
  const int length = std::max(1, int(room * Value(*Bars[size_t(Index)]) / most));
  return {labelWidth, top + Index * rowHeight + 1, length, std::max(1, rowHeight - 2)};
}

// The hit test is by row band. The horizontal position matters only in that it must not be
// negative, so pointing at a row's label or number also finds its record.
const TOverlapRecord* TOverlapChart::RecordAt(const QPoint& Point) const {
  for (int i = 0; i < BarCount(); ++i) {
    const QRect bar = BarRect(i);
    if (Point.y() >= bar.top() && Point.y() <= bar.bottom() && Point.x() >= 0) return Bars[size_t(i)];
  }
  return nullptr;
}

void TOverlapChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  painter.setPen(palette().text().color());
  painter.drawText(QRect(0, 2, width(), fontMetrics().height()), Qt::AlignHCenter, Title);
  for (int i = 0; i < BarCount(); ++i) {
    const auto& record = *Bars[size_t(i)];
    const QRect bar = BarRect(i);
    // The focused bar is found by address, so Focused must point into the same Records that the
    // bars point into.
    const QColor colour = &record == Focused ? QColor(Qt::blue) : QColor(0xE0, 0x60, 0x40);
    painter.fillRect(bar, colour);
    painter.setPen(palette().text().color());
    // The label runs from x = 2 to 6 pixels left of the bar and is cut short on the right to fit.
    const QRect label(2, bar.top(), bar.left() - 6, bar.height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignRight,
                     fontMetrics().elidedText(record.Name, Qt::ElideRight, label.width()));
    painter.drawText(QRect(bar.right() + 4, bar.top(), 66, bar.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     ShowRatio ? RatioText(record.Ratio) : QString::number(record.Count));
  }
}

// Answers every tooltip event itself, with HintOf's text for the record under the pointer or with
// no tip at all. Returning true keeps QWidget from showing a tooltip of its own.
bool TOverlapChart::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(Event);
    const auto* record = RecordAt(help->pos());
    if (record && HintOf)
      QToolTip::showText(help->globalPos(), HintOf(*record), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(Event);
}

// ---- TdlgBoardBrowser: construction ----

TdlgBoardBrowser::TdlgBoardBrowser(QWidget* Parent)
    : QWidget(Parent, Qt::Window),
      tvBoards(new QTreeView(this)),
      TreeItems(new QStandardItemModel(this)),
      Tabs(new QTabWidget(this)),
      StockSplitter(new QSplitter(Qt::Vertical, this)),
      cvwBoard(new QListView(this)),
      CardItems(new QStandardItemModel(this)),
      Editor(new TfrmStocksEditor(this)),
      tvwBoardList(new QTableView(this)),
      AnalysisItems(new QStandardItemModel(this)),
      ChartCount(new TOverlapChart(QStringLiteral("覆盖数目"), false, this)),
      ChartRatio(new TOverlapChart(QStringLiteral("覆盖比例"), true, this)),
      SharedStocks(new QTableView(this)),
      SharedItems(new QStandardItemModel(this)) {
  // Closing the window destroys it. closeEvent writes any pending edits first.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("板块管理器"));
  resize(900, 600);
  // The editor's handlers are the fallback. With a plugin host, the handlers of its stocks IO
  // manager replace them. ExportCards does nothing when the list is empty.
  Handlers = Editor->Handlers();
  if (PluginMain) Handlers = HandlersOf(PluginMain->QueryService<Iqx2StocksIOManager>(IID_Iqx2StocksIOManager).get());

  auto* bar = new QToolBar(QStringLiteral("板块管理"), this);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->addAction(qxui::toolImages().icon(qxui::tiAdd), QStringLiteral("新建分类"), this, &TdlgBoardBrowser::NewPack);
  bar->addAction(qxui::toolImages().icon(qxui::tiRemove), QStringLiteral("删除分类"), this,
                 &TdlgBoardBrowser::DeletePackCommand);
  bar->addAction(qxui::toolImages().icon(qxui::tiBoard), QStringLiteral("创建新板块"), this,
                 &TdlgBoardBrowser::CreateBoard);
  bar->addSeparator();
  bar->addAction(qxui::toolImages().icon(qxui::tiRefresh), QStringLiteral("刷新"), this, &TdlgBoardBrowser::Refresh);
  actStayOnTop = bar->addAction(qxui::toolImages().icon(qxui::tiLock), QStringLiteral("前端显示"));
  actStayOnTop->setCheckable(true);
  actStayOnTop->setChecked(true);
  // The window starts on top, matching the initially checked action.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Changing a window flag hides a visible widget in Qt, so the window is shown again only if it
  // was visible before.
  connect(actStayOnTop, &QAction::toggled, this, [this](bool on) {
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) show();
  });

  tvBoards->setModel(TreeItems);
  tvBoards->setHeaderHidden(true);
  // Only the edit key or an explicit edit() call, as in NewPack, opens a label editor.
  tvBoards->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tvBoards->installEventFilter(this);
  connect(TreeItems, &QStandardItemModel::itemChanged, this, &TdlgBoardBrowser::Tree_ItemChanged);
  // Queued, so Tree_EditorClosed runs only after the current event has been handled, including the
  // itemChanged from the committed text. A pack that was just named already has its PackItem by
  // then and is kept.
  connect(tvBoards->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &TdlgBoardBrowser::Tree_EditorClosed,
          Qt::QueuedConnection);

  // Page "股票信息": the sub-board cards with their commands over the editor.
  auto* cardPage = new QWidget(this);
  auto* cardCommands = new QHBoxLayout;
  // The member-function pointer is captured by value, so each button's lambda calls its own
  // command on this window.
  const auto addButton = [&](const QString& text, void (TdlgBoardBrowser::*command)()) {
    auto* button = new QPushButton(text, cardPage);
    button->setFlat(true);
    connect(button, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
    cardCommands->addWidget(button);
  };
  cardCommands->addWidget(new QLabel(QStringLiteral("子板块："), cardPage));
  addButton(QStringLiteral("添加"), &TdlgBoardBrowser::AddBoard);
  addButton(QStringLiteral("删除"), &TdlgBoardBrowser::DeleteCards);
  addButton(QStringLiteral("高级编辑"), &TdlgBoardBrowser::AdvancedEdit);
  addButton(QStringLiteral("导出板块"), &TdlgBoardBrowser::ExportCards);
  cardCommands->addStretch(1);
  cvwBoard->setModel(CardItems);
  cvwBoard->setViewMode(QListView::IconMode);
  cvwBoard->setFlow(QListView::LeftToRight);
  cvwBoard->setWrapping(true);
  cvwBoard->setResizeMode(QListView::Adjust);
  cvwBoard->setGridSize({110, 40});
  cvwBoard->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Cards are not renamed in place. AdvancedEdit renames a board and updates its card.
  cvwBoard->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cvwBoard->installEventFilter(this);
  auto* cardLayout = new QVBoxLayout(cardPage);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->addLayout(cardCommands);
  cardLayout->addWidget(cvwBoard, 1);
  StockSplitter->addWidget(cardPage);
  StockSplitter->addWidget(Editor);
  StockSplitter->setSizes({kDefaultCardPanel, 400});
  // The card page's height is remembered only while it is non-zero, so collapsing the page keeps
  // the last real height for ShowNode to restore.
  connect(StockSplitter, &QSplitter::splitterMoved, this, [this] {
    if (const int height = StockSplitter->sizes().value(0); height > 0) CardPanelHeight = height;
  });
  Tabs->addTab(StockSplitter, QStringLiteral("股票信息"));

  // Page "板块解析": the table and the charts over the shared stocks.
  auto* analysisPage = new QSplitter(Qt::Vertical, this);
  auto* top = new QSplitter(Qt::Horizontal, analysisPage);
  tvwBoardList->setModel(AnalysisItems);
  tvwBoardList->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvwBoardList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvwBoardList->verticalHeader()->hide();
  top->addWidget(tvwBoardList);
  auto* charts = new QWidget(top);
  auto* chartLayout = new QHBoxLayout(charts);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  chartLayout->addWidget(ChartCount);
  chartLayout->addWidget(ChartRatio);
  top->addWidget(charts);
  top->setSizes({260, 560});
  SharedStocks->setModel(SharedItems);
  SharedStocks->setSelectionBehavior(QAbstractItemView::SelectRows);
  SharedStocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SharedStocks->verticalHeader()->hide();
  SharedStocks->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SharedStocks, &QTableView::customContextMenuRequested, this, &TdlgBoardBrowser::ShowSharedStockMenu);
  analysisPage->addWidget(top);
  analysisPage->addWidget(SharedStocks);
  analysisPage->setSizes({400, 160});
  Tabs->addTab(analysisPage, QStringLiteral("板块解析"));
  // StockTable is read when a hint is needed, so the charts use the table that LoadPacks sets
  // after construction.
  const auto hint = [this](const TOverlapRecord& record) { return OverlapHint(record, StockTable.get()); };
  ChartCount->HintOf = hint;
  ChartRatio->HintOf = hint;

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(tvBoards);
  split->addWidget(Tabs);
  split->setSizes({220, 680});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(split, 1);

  // Nodes without a PackItem, such as a pack that is still being named, are not shown. The
  // analysis follows the selection only while its page is visible.
  connect(tvBoards->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    auto* node = SectorNodeOf(TreeItems->itemFromIndex(index));
    if (!node || !node->PackItem) return;
    ShowNode(node, false);
    if (Tabs->currentIndex() == tsSectorParse) Analyze(node, false);
  });
  connect(Tabs, &QTabWidget::currentChanged, this, [this](int page) {
    // Analyze returns at once when this node is already the analysed one.
    if (page == tsSectorParse) Analyze(CurrentNode, false);
  });
  // With several rows selected, FillSharedStocks lists the union of their shared stocks. The
  // current row decides which bar is highlighted.
  connect(tvwBoardList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { FillSharedStocks(); });
  connect(tvwBoardList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& index) { FocusAnalysisRow(index.row()); });
}

TdlgBoardBrowser::~TdlgBoardBrowser() {
  // Set before clearing, so any itemChanged raised while the tree is torn down is ignored by
  // Tree_ItemChanged.
  Updating = true;
  TreeItems->clear();
}

// ---- loading and showing ----

bool TdlgBoardBrowser::LoadPacks(bool Force) {
  // The loaded packs are kept unless Force is set or the list is empty.
  if (PackList && PackList->Count() > 0 && !Force) return true;
  // Anything thrown in this block is shown as a message, and LoadPacks answers false.
  try {
    StockTable = PluginMain->QueryService<IStkIDs>(IID_IStkIDs);
    if (!StockTable) QXCompError(IID_IStkIDs);
    Editor->SetStockTable(StockTable);
    // The system and user packs are opened only once, when PackEnum is first obtained.
    if (!PackEnum) {
      PackEnum = PluginMain->QueryService<ISectorPackEnum>(IID_ISectorPackEnum);
      if (!PackEnum) QXCompError(IID_ISectorPackEnum);
      PackEnum->Open(SystemPackID, "");
      PackEnum->Open(UserPackID, "");
    }
    // The pointers into the tree are cleared before TreeItems->clear() frees the nodes they point
    // to.
    CurrentNode = AnalysisNode = PendingNode = nullptr;
    Records.clear();
    Updating = true;
    TreeItems->clear();
    auto packs = std::make_unique<TSectorPacks>();
    packs->Load(PackEnum);
    PackList = std::move(packs);
    // System-pack nodes start checked and can't be renamed, and the user pack's root can't be
    // renamed either. Remember stores every node's label and state as the baseline for edit
    // detection.
    PackList->FillTree(*TreeItems, [this](TSectorNode* node) {
      const bool system = node->PackItem->IsSystemPack;
      node->setCheckable(true);
      node->setCheckState(system ? Qt::Checked : Qt::Unchecked);
      node->setEditable(!system && !(node->IsPackNode() && node->PackItem->IsUserPack));
      Remember(node);
    });
    Updating = false;
  } catch (const std::exception& error) {
    Updating = false;
    ShowBoardInformation(this, QString::fromUtf8(error.what()));
    return false;
  }
  // Force resets the cards and the editor even though CurrentNode is already null. Setting the
  // first root current then shows it through the currentChanged handler.
  ShowNode(nullptr, true);
  if (TreeItems->rowCount() > 0) {
    const QModelIndex first = TreeItems->index(0, 0);
    tvBoards->expand(first);
    tvBoards->setCurrentIndex(first);
  }
  return true;
}

void TdlgBoardBrowser::ShowPage(TPage Page) { Tabs->setCurrentIndex(Page); }

void TdlgBoardBrowser::Remember(TSectorNode* Node) {
  Node->setData(Node->text(), kTextRole);
  Node->setData(int(Node->checkState()), kStateRole);
}

TSectorNode* TdlgBoardBrowser::CardNode(int Row) const { return NodeOf(CardItems->index(Row, 0)); }

void TdlgBoardBrowser::AddCard(TSectorNode* Node) {
  auto* card = new QStandardItem(qxui::toolImages().icon(qxui::tiBoard), Node->text());
  card->setData(QVariant::fromValue<void*>(Node), kNodeRole);
  // The card's tooltip is the GetPYCode of its label.
  card->setData(Text(GetPYCode(Node->text().toStdU16String())), Qt::ToolTipRole);
  CardItems->appendRow(card);
}

// Only the node's direct children become cards.
void TdlgBoardBrowser::FillCards(TSectorNode* Node) {
  CardItems->clear();
  if (!Node) return;
  for (int row = 0; row < Node->rowCount(); ++row) AddCard(SectorNodeOf(Node->child(row)));
}

// CommitEditor runs before CurrentNode changes, so pending stock edits are written to the board
// they were made on.
void TdlgBoardBrowser::ShowNode(TSectorNode* Node, bool Force) {
  if (Node == CurrentNode && !Force) return;
  CommitEditor();
  CurrentNode = Node;
  FillCards(Node);
  if (!Node) {
    setWindowTitle(QStringLiteral("板块管理器"));
    Editor->LoadStocks({});
    Editor->SetEditable(false);
    Editor->SetCaption(QStringLiteral(" 没有选择查看的板块"));
    return;
  }
  setWindowTitle(QStringLiteral("板块管理器——") + Node->text());
  const auto sizes = StockSplitter->sizes();
  // A collapsed card page is reopened at the remembered height, or at the default when none has
  // been remembered.
  if (sizes.value(0) == 0)
    StockSplitter->setSizes({CardPanelHeight > 0 ? CardPanelHeight : kDefaultCardPanel, sizes.value(1)});
  TStkIDArray stocks;
  GetSectorStocks(Node->Sector.get(), &stocks, true);
  Editor->LoadStocks(stocks);
  // Only boards outside the system pack can have their stocks edited.
  Editor->SetEditable(!Node->PackItem->IsSystemPack);
  Editor->SetCaption(QStringLiteral(" %1 的股票：").arg(Node->text()));
}

// A system pack is refused with a message. No current node, or one without a pack, is refused
// silently.
bool TdlgBoardBrowser::CanModify() {
  if (!CurrentNode || !CurrentNode->PackItem) return false;
  if (CurrentNode->PackItem->IsSystemPack) {
    ShowBoardInformation(this, QStringLiteral("您不能修改青霄板块中的内容。"));
    return false;
  }
  return true;
}

// Applies the editor's added and removed ids to the current board and marks its pack modified. It
// then reloads the editor with its current stock list and saves.
void TdlgBoardBrowser::CommitEditor() {
  if (!CurrentNode || !Editor->Modified()) return;
  for (const auto id : Editor->Added()) qxcom::check(CurrentNode->Sector->AddStock(id));
  for (const auto id : Editor->Removed()) RemoveSectorStock(CurrentNode->Sector.get(), id);
  CurrentNode->PackItem->Modified = true;
  Editor->LoadStocks(TIntArray(Editor->CurrentStocks()));
  ExecuteSave();
}

// Force recomputes the analysis even for the same node. Off the analysis page, a null node just
// clears it.
void TdlgBoardBrowser::ExecuteSave() {
  SaveChanges();
  Analyze(Tabs->currentIndex() == tsSectorParse ? AnalysisNode : nullptr, true);
}

// Packs queued in Deleted are removed by GUID first. Then each modified pack is saved and its flag
// reset, so HasChanges answers false afterwards.
void TdlgBoardBrowser::SaveChanges() {
  for (int i = 0; i < Deleted.Count(); ++i) {
    GUID guid{};
    qxcom::check(Deleted.Item(i)->Pack->Get_Guid(&guid));
    qxcom::check(PackEnum->DeletePack(guid));
  }
  Deleted.Clear();
  if (!PackList) return;
  for (int i = 0; i < PackList->Count(); ++i) {
    auto* item = PackList->Item(i);
    if (!item->Modified) continue;
    qxcom::check(PackEnum->SavePack(item->Pack.get()));
    item->Modified = false;
  }
}

bool TdlgBoardBrowser::HasChanges() const {
  if (Deleted.Count() > 0) return true;
  for (int i = 0; PackList && i < PackList->Count(); ++i)
    if (PackList->Item(i)->Modified) return true;
  return false;
}

void TdlgBoardBrowser::Refresh() {
  CommitEditor();
  LoadPacks(true);
}

// ---- analysis ----

std::vector<TOverlapCandidate> TdlgBoardBrowser::Candidates() const {
  std::vector<TOverlapCandidate> candidates;
  std::function<void(QStandardItem*)> visit = [&](QStandardItem* item) {
    auto* node = SectorNodeOf(item);
    if (!node || !node->PackItem) return;
    if (node->checkState() == Qt::Checked) {
      TIntArray stocks = OwnStocks(*node->Sector);
      if (!stocks.empty()) candidates.push_back({node, node->text(), std::move(stocks)});
    }
    if (node->checkState() != Qt::Unchecked)
      for (int row = 0; row < node->rowCount(); ++row) visit(node->child(row));
  };
  for (int row = 0; row < TreeItems->rowCount(); ++row) visit(TreeItems->item(row));
  return candidates;
}

void TdlgBoardBrowser::Analyze(TSectorNode* Node, bool Force) {
  if (Node == AnalysisNode && !Force) return;
  AnalysisNode = Node;
  AnalysisItems->clear();
  SharedItems->clear();
  // The charts are emptied before Records is cleared, so they never hold pointers to freed
  // records.
  ChartCount->SetBars({});
  ChartRatio->SetBars({});
  Records.clear();
  if (Node) {
    TIntArray target = OwnStocks(*Node->Sector);
    std::sort(target.begin(), target.end());
    Records = AnalyzeOverlap(target, Candidates(), Node);
    // A stable sort, so rows with equal counts keep the order AnalyzeOverlap returned.
    std::stable_sort(Records.begin(), Records.end(), [](const auto& a, const auto& b) { return a.Count > b.Count; });
  }
  AnalysisItems->setHorizontalHeaderLabels(
      {QStringLiteral("序号"), QStringLiteral("名称"), QStringLiteral("数目"), QStringLiteral("比例")});
  for (size_t i = 0; i < Records.size(); ++i) {
    const auto& record = Records[i];
    QList<QStandardItem*> row{new QStandardItem(QString::number(i + 1)), new QStandardItem(record.Name),
                              new QStandardItem(QString::number(record.Count)),
                              new QStandardItem(RatioText(record.Ratio))};
    // The node is stored on the first column only.
    row[0]->setData(QVariant::fromValue<void*>(record.Node), kNodeRole);
    AnalysisItems->appendRow(row);
  }
  tvwBoardList->resizeColumnsToContents();
  // Each chart gets pointers into Records at the indices TopRecords picks, ranked by count for
  // ChartCount and by ratio for ChartRatio.
  for (auto [chart, byRatio] : {std::pair{ChartCount, false}, std::pair{ChartRatio, true}}) {
    std::vector<const TOverlapRecord*> bars;
    for (const auto index : TopRecords(Records, byRatio)) bars.push_back(&Records[index]);
    chart->SetBars(std::move(bars));
  }
  // Selecting the first row fills the shared-stock table through the selection signal.
  if (!Records.empty()) tvwBoardList->selectRow(0);
}

void TdlgBoardBrowser::FocusAnalysisRow(int Row) {
  // A negative or out-of-range row, such as -1 after the model is cleared, removes the highlight
  // from both charts.
  const TOverlapRecord* record = Row >= 0 && size_t(Row) < Records.size() ? &Records[size_t(Row)] : nullptr;
  ChartCount->SetFocused(record);
  ChartRatio->SetFocused(record);
}

void TdlgBoardBrowser::FillSharedStocks() {
  SharedItems->clear();
  SharedItems->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("代码"), QStringLiteral("名称")});
  TIntArray ids;
  std::unordered_set<int32_t> seen;
  // Ids from all selected rows are merged. Each id appears once, in the order it was first met.
  for (const auto& index : tvwBoardList->selectionModel()->selectedRows())
    for (const auto id : Records.at(size_t(index.row())).Shared)
      if (seen.insert(id).second) ids.push_back(id);
  struct TRow {
    int32_t ID;
    QString Code, Name;
  };
  std::vector<TRow> rows;
  for (const auto id : ids) {
    int32_t row = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    // Ids the stock table doesn't know, and all ids when there is no table, are left out.
    if (!StockTable || FAILED(StockTable->IndexOfID(id, &row, &found)) || !found) continue;
    qxcom::WideString code, name;
    qxcom::check(StockTable->Get_StockCode(row, code.put()));
    qxcom::check(StockTable->Get_StockName(row, name.put()));
    rows.push_back({id, Text(code.toUtf16()), Text(name.toUtf16())});
  }
  // Sorted by code. The stable sort keeps first-met order for equal codes.
  std::stable_sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Code < b.Code; });
  for (size_t i = 0; i < rows.size(); ++i) {
    QList<QStandardItem*> row{new QStandardItem(QString::number(i + 1)), new QStandardItem(rows[i].Code),
                              new QStandardItem(rows[i].Name)};
    // The id is kept on the first column, where ShowSharedStockMenu reads it.
    row[0]->setData(rows[i].ID, kIDRole);
    SharedItems->appendRow(row);
  }
  if (!rows.empty()) SharedStocks->setCurrentIndex(SharedItems->index(0, 0));
}

// The menu covers every selected row's stock and offers only the candlestick, market browser and
// copy items. Without a selection no menu opens.
void TdlgBoardBrowser::ShowSharedStockMenu(const QPoint& Point) {
  TStkIDArray stocks;
  for (const auto& index : SharedStocks->selectionModel()->selectedRows())
    stocks.push_back(index.data(kIDRole).toInt());
  if (stocks.empty()) return;
  TStockPopupUI popup(stocks);
  popup.CurrentStock = SharedStocks->currentIndex().siblingAtColumn(0).data(kIDRole).toInt();
  QMenu menu(this);
  popup.AddMenuItems(&menu, nullptr,
                     TStockPopupUI::ItemBit(TStockPopupUI::piKline) |
                         TStockPopupUI::ItemBit(TStockPopupUI::piMarketBrowser) |
                         TStockPopupUI::ItemBit(TStockPopupUI::piCopy));
  menu.exec(SharedStocks->viewport()->mapToGlobal(Point));
}

// ---- tree checks and labels ----

void TdlgBoardBrowser::SetState(TSectorNode* Node, Qt::CheckState State) {
  // Sets the visible state and the remembered one together, so Tree_ItemChanged sees no user
  // change.
  Node->setCheckState(State);
  Node->setData(int(State), kStateRole);
}

// Decides from the remembered state, because Tree_ItemChanged has already put the visible one
// back. A node that was checked becomes unchecked, and any other becomes checked. Example:
// clicking a partially checked pack checks its whole subtree.
void TdlgBoardBrowser::Toggle(TSectorNode* Node) {
  const bool wasIncluded = Node->data(kStateRole).toInt() == Qt::Checked;
  const auto state = wasIncluded ? Qt::Unchecked : Qt::Checked;
  Updating = true;
  std::function<void(TSectorNode*)> spread = [&](TSectorNode* node) {
    SetState(node, state);
    for (int row = 0; row < node->rowCount(); ++row) spread(SectorNodeOf(node->child(row)));
  };
  spread(Node);
  // Each ancestor is recomputed from its children: unchecked if none is included, checked if none
  // is excluded, otherwise partial. Example: one checked and one unchecked child make the parent
  // partial.
  for (auto* parent = SectorNodeOf(Node->parent()); parent; parent = SectorNodeOf(parent->parent())) {
    bool anyIncluded = false, anyExcluded = false;
    for (int row = 0; row < parent->rowCount(); ++row) {
      const auto childState = parent->child(row)->checkState();
      anyIncluded |= childState != Qt::Unchecked;
      anyExcluded |= childState != Qt::Checked;
    }
    SetState(parent, !anyIncluded ? Qt::Unchecked : !anyExcluded ? Qt::Checked : Qt::PartiallyChecked);
  }
  Updating = false;
  Analyze(Tabs->currentIndex() == tsSectorParse ? AnalysisNode : nullptr, true);
}

// A label change is handled first. A check change is undone and then replayed through Toggle, so
// the whole subtree and the ancestors change together.
void TdlgBoardBrowser::Tree_ItemChanged(QStandardItem* Item) {
  auto* node = SectorNodeOf(Item);
  if (Updating || !node) return;
  const QString oldText = node->data(kTextRole).toString();
  if (node->text() != oldText) return LabelEdited(node, oldText);
  if (node->checkState() != node->data(kStateRole).toInt()) {
    Updating = true;
    node->setCheckState(Qt::CheckState(node->data(kStateRole).toInt()));
    Updating = false;
    Toggle(node);
  }
}

// Root-level nodes are compared with the other roots. Letter case is ignored.
bool TdlgBoardBrowser::SiblingHasName(TSectorNode* Node, const QString& Name) const {
  auto* parent = Node->parent();
  const int count = parent ? parent->rowCount() : TreeItems->rowCount();
  for (int row = 0; row < count; ++row) {
    auto* sibling = parent ? parent->child(row) : TreeItems->item(row);
    if (sibling != Node && sibling->text().compare(Name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// An unchanged label, or one that changes only in letter case, is put back. A duplicate among the
// siblings, or for a root among all pack names, is put back with a message.
void TdlgBoardBrowser::LabelEdited(TSectorNode* Node, const QString& OldText) {
  const QString text = Node->text();
  const auto revert = [&] {
    Updating = true;
    Node->setText(OldText);
    Updating = false;
  };
  if (text.compare(OldText, Qt::CaseInsensitive) == 0) return revert();
  const bool top = Node->IsPackNode();
  bool duplicate = SiblingHasName(Node, text);
  for (int i = 0; top && PackList && i < PackList->Count(); ++i)
    duplicate |= Text(PackList->Item(i)->Name).compare(text, Qt::CaseInsensitive) == 0;
  if (duplicate) {
    revert();
    return ShowBoardInformation(this, top ? QStringLiteral("板块分类“%1”已经存在，不能新建重名板块分类。").arg(text)
                                          : QStringLiteral("板块“%1”已经存在，不能新建重名板块。").arg(text));
  }
  Updating = true;
  // Only a node created by NewPack lacks a PackItem. Naming it creates the pack under the current
  // user's name, adds it to PackList and makes its root sector the node's board.
  if (!Node->PackItem) {
    qxcom::ComPtr<ISectorPack> pack;
    qxcom::check(PackEnum->CreatePack(qxcom::newGuid(), qxcom::WideString(text.toStdU16String()).get(),
                                      qxcom::WideString::fromUtf8(PluginMain->GetCurrentUserName()).get(), pack.put()));
    Node->PackItem = PackList->AddPack(pack);
    Node->Sector = Node->PackItem->RootSector;
    Node->setIcon(qxui::toolImages().icon(qxui::tiOtherPack));
    Node->setCheckable(true);
    SetState(Node, Qt::Unchecked);
  } else if (top) {
    Node->PackItem->Rename(text.toStdU16String());
  } else {
    qxcom::check(Node->Sector->Set_Name(qxcom::WideString(text.toStdU16String()).get()));
  }
  Node->PackItem->Modified = true;
  Remember(Node);
  Updating = false;
  // A new pack is the selected node already: show it now that it has a board.
  if (Node == CurrentNode || tvBoards->currentIndex() == Node->index()) ShowNode(Node, true);
  ExecuteSave();
}

// std::exchange clears PendingNode whatever happens. The node is removed only if editing ended
// without giving it a pack.
void TdlgBoardBrowser::Tree_EditorClosed() {
  auto* pending = std::exchange(PendingNode, nullptr);
  if (pending && !pending->PackItem) TreeItems->removeRow(pending->row());
}

// The prompt is remembered as the label's baseline, and PendingNode lets Tree_EditorClosed remove
// the node if it is never named.
void TdlgBoardBrowser::NewPack() {
  tvBoards->setFocus();
  auto* node = new TSectorNode(nullptr, nullptr, kPackPrompt, qxui::tiOtherPack);
  node->setEditable(true);
  Updating = true;
  TreeItems->appendRow(node);
  Remember(node);
  Updating = false;
  PendingNode = node;
  tvBoards->setCurrentIndex(node->index());
  tvBoards->edit(node->index());
}

// The new node belongs to Parent's pack and starts unchecked. Updating keeps the append and the
// state change from reaching Tree_ItemChanged.
TSectorNode* TdlgBoardBrowser::NewBoardNode(TSectorNode* Parent, const QString& Name, qxcom::ComPtr<ISector> Board) {
  auto* node = new TSectorNode(Parent->PackItem, std::move(Board), Name, qxui::tiBoard);
  node->setEditable(true);
  node->setCheckable(true);
  Updating = true;
  Parent->appendRow(node);
  SetState(node, Qt::Unchecked);
  Remember(node);
  Updating = false;
  return node;
}

int TdlgBoardBrowser::PackIndexOf(const TSectorNode* Node) const { return PackList->IndexOf(Node->PackItem); }

void TdlgBoardBrowser::AddBoard() {
  if (!CanModify()) return;
  // A name left equal to the prompt counts as cancelling.
  QString name = kBoardNamePrompt;
  if (!qxui::inputQuery(this, QStringLiteral("添加板块"), QStringLiteral("请输入板块名称："), name) ||
      name == kBoardNamePrompt)
    return;
  // Only the current node's direct children are checked for the same name, ignoring letter case.
  for (int row = 0; row < CurrentNode->rowCount(); ++row)
    if (CurrentNode->child(row)->text().compare(name, Qt::CaseInsensitive) == 0)
      return ShowBoardInformation(this, QStringLiteral("板块“%1”已经存在，不能新建重名板块。").arg(name));
  qxcom::ComPtr<ISector> board;
  qxcom::check(
      CurrentNode->Sector->AddSubSector(qxcom::newGuid(), qxcom::WideString(name.toStdU16String()).get(), board.put()));
  auto* node = NewBoardNode(CurrentNode, name, board);
  tvBoards->expand(CurrentNode->index());
  tvBoards->scrollTo(node->index());
  CurrentNode->PackItem->Modified = true;
  AddCard(node);
  cvwBoard->setCurrentIndex(CardItems->index(CardItems->rowCount() - 1, 0));
  ExecuteSave();
}

// The dialog's location is fixed to the current node's pack and board. A null dialog.Board means
// nothing was created.
void TdlgBoardBrowser::CreateBoard() {
  if (!CanModify()) return;
  TdlgEditBoard dialog(this);
  dialog.SetPacks(PackList.get());
  dialog.SetStockTable(StockTable);
  dialog.SetLocation(PackIndexOf(CurrentNode), CurrentNode->Sector);
  dialog.LocationField()->setEnabled(false);
  dialog.LocationButton()->setEnabled(false);
  if (qxui::execBox(dialog) != QDialog::Accepted || !dialog.Board) return;
  CurrentNode->PackItem->Modified = true;
  NewBoardNode(CurrentNode, Text(SectorName(*dialog.Board)), dialog.Board);
  // Forced so that the new board shows up as a card.
  ShowNode(CurrentNode, true);
  ExecuteSave();  // at once, so that ending the program never loses the board
}

// Exactly one card must be selected, and this is checked before CanModify. The board's parent
// sector is passed so that the dialog shows where the board sits.
void TdlgBoardBrowser::AdvancedEdit() {
  const auto selected = cvwBoard->selectionModel()->selectedIndexes();
  if (selected.size() > 1) return ShowBoardInformation(this, QStringLiteral("您只能选中一个板块进行高级编辑。"));
  if (selected.isEmpty()) return ShowBoardInformation(this, QStringLiteral("请先选择需要编辑的板块。"));
  if (!CanModify()) return;
  auto* node = NodeOf(selected.front());
  qxcom::ComPtr<ISector> parent;
  qxcom::check(node->Sector->Get_Parent(parent.put()));
  TdlgEditBoard dialog(this);
  dialog.SetPacks(PackList.get());
  dialog.SetStockTable(StockTable);
  dialog.SetLocation(PackIndexOf(node), parent);
  dialog.SetupEdit(node->Sector);
  if (qxui::execBox(dialog) != QDialog::Accepted) return;
  node->PackItem->Modified = true;
  // The label is read back from the board after the dialog, then set on the tree node and the card
  // under Updating so that LabelEdited doesn't react.
  const QString name = Text(SectorName(*node->Sector));
  Updating = true;
  node->setText(name);
  Remember(node);
  Updating = false;
  CardItems->itemFromIndex(selected.front())->setText(name);
  CardItems->itemFromIndex(selected.front())->setData(Text(GetPYCode(name.toStdU16String())), Qt::ToolTipRole);
  ExecuteSave();
  // Forced so that the editor reloads the stocks the dialog may have changed.
  ShowNode(CurrentNode, true);
}

// ---- deleting ----

void TdlgBoardBrowser::DeleteCards() {
  if (!CanModify()) return;
  const auto selected = cvwBoard->selectionModel()->selectedIndexes();
  if (selected.isEmpty())
    return ShowBoardInformation(
        this, QStringLiteral("请先选中需要删除的子板块。\r\n\r\n您可以按住“Ctrl”、“Shift”同时选中多个子板块。"));
  if (!Confirm(this, QStringLiteral("确信要删除选中的子板块吗？"), QStringLiteral("删除板块"))) return;
  std::vector<TSectorNode*> nodes;
  for (const auto& index : selected) nodes.push_back(NodeOf(index));
  for (auto* node : nodes) {
    for (int row = 0; row < CardItems->rowCount(); ++row)
      if (CardNode(row) == node) CardItems->removeRow(row--);
  }
  DeleteNodes(nodes);
}

// Started by the Delete key on the tree. The user pack's root can't be deleted, and boards and
// other pack roots are deleted after confirmation.
void TdlgBoardBrowser::DeleteTreeNode() {
  auto* node = SectorNodeOf(TreeItems->itemFromIndex(tvBoards->currentIndex()));
  if (!node || !node->PackItem) return;
  if (node->PackItem->IsSystemPack) return ShowBoardInformation(this, QStringLiteral("您不能修改青霄板块中的内容。"));
  QString question;
  if (!node->IsPackNode())
    question = QStringLiteral("确信要删除板块“%1”吗？").arg(node->text());
  else if (node->PackItem->IsUserPack)
    return ShowBoardInformation(this, QStringLiteral("您不能删除这个分类。"));
  else
    question = QStringLiteral("确信要删除板块分类“%1”吗？").arg(node->text());
  if (Confirm(this, question, QStringLiteral("删除分类"))) DeleteNodes({node});
}

// Only a pack root can be deleted here, and never the system pack or the user pack.
void TdlgBoardBrowser::DeletePackCommand() {
  if (!CurrentNode) return ShowBoardInformation(this, QStringLiteral("请先选择需要删除的板块树。"));
  if (!CurrentNode->IsPackNode())
    return ShowBoardInformation(this, QStringLiteral("请先选择需要删除的板块树的根节点。"));
  if (CurrentNode->PackItem->IsSystemPack || CurrentNode->PackItem->IsUserPack)
    return ShowBoardInformation(this, QStringLiteral("板块树“%1”不能删除。").arg(CurrentNode->text()));
  if (Confirm(this, QStringLiteral("确信要删除板块树“%1”吗？").arg(CurrentNode->text()), QStringLiteral("确认")))
    DeleteNodes({CurrentNode});
}

// Clears every kept pointer that refers to Node or to a node below it, since removing the row
// frees them all.
void TdlgBoardBrowser::Forget(TSectorNode* Node) {
  for (auto** kept : {&CurrentNode, &AnalysisNode, &PendingNode})
    if (*kept == Node || IsBelow(*kept, Node)) *kept = nullptr;
}

// Skips system-pack nodes and the user pack's root, and keeps only the topmost of nested nodes in
// either order. Example: [board, its pack] first takes the board, then the pack replaces it,
// leaving [pack].
void TdlgBoardBrowser::DeleteNodes(const std::vector<TSectorNode*>& Nodes) {
  std::vector<TSectorNode*> doomed;
  for (auto* node : Nodes) {
    if (!node || !node->PackItem || node->PackItem->IsSystemPack) continue;
    if (node->IsPackNode() && node->PackItem->IsUserPack) continue;
    if (std::any_of(doomed.begin(), doomed.end(), [&](auto* taken) { return taken == node || IsBelow(node, taken); }))
      continue;
    std::erase_if(doomed, [&](auto* taken) { return IsBelow(taken, node); });
    doomed.push_back(node);
  }
  // If the shown node goes, the next sibling is shown instead, else the previous one, else the
  // parent. Example: deleting the middle row of three shows the third row, and deleting the last
  // shows the one before it.
  QStandardItem* show = CurrentNode;
  for (auto* node : doomed) {
    if (show == node || IsBelow(show, node)) {
      QStandardItem* parent = node->parent();
      const int row = node->row();
      const int count = parent ? parent->rowCount() : TreeItems->rowCount();
      const auto at = [&](int r) { return parent ? parent->child(r) : TreeItems->item(r); };
      show = row + 1 < count ? at(row + 1) : row > 0 ? at(row - 1) : parent;
    }
    if (node->IsPackNode()) {
      // A deleted pack moves to Deleted, where SaveChanges removes it from PackEnum by GUID.
      Deleted.Append(PackList->Extract(PackList->IndexOf(node->PackItem)));
    } else {
      auto* parent = SectorNodeOf(node->parent());
      // The sub-board is removed at the node's tree row, so the tree's row order must match the
      // parent's sub-board order.
      qxcom::check(parent->Sector->RemoveSubSectorAt(node->row()));
      node->PackItem->Modified = true;
    }
    // Forget runs before removeRow, because removing the row frees the node and its children.
    Forget(node);
    Updating = true;
    if (auto* parent = node->parent())
      parent->removeRow(node->row());
    else
      TreeItems->removeRow(node->row());
    Updating = false;
  }
  ShowNode(SectorNodeOf(show), false);
  if (show) tvBoards->setCurrentIndex(show->index());
  ExecuteSave();
}

// ---- export ----

void TdlgBoardBrowser::ExportCards() {
  // Nothing happens without any export handlers.
  if (Handlers.empty()) return;
  const auto selected = cvwBoard->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return ShowBoardInformation(this, QStringLiteral(" 请在子板块列表中选择需要导出的板块。"));
  TIntArray ids;
  std::unordered_set<int32_t> seen;
  // The stocks of all selected cards are merged, each id once, in the order it was first met.
  for (const auto& index : selected) {
    TStkIDArray stocks;
    GetSectorStocks(NodeOf(index)->Sector.get(), &stocks, true);
    for (const auto id : stocks)
      if (seen.insert(id).second) ids.push_back(id);
  }
  if (ids.empty()) return ShowBoardInformation(this, QStringLiteral("选中的板块中没有包含任何股票"));
  const QStringList filters = qxui::toQtFilters(ExportFilter(Handlers));
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  // The default suffix is DefaultExtension without its first character.
  dialog.setDefaultSuffix(DefaultExtension(Handlers).mid(1));
  if (qxui::execBox(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const int entry = qxui::filterIndexOf(filters, dialog.selectedNameFilter());
  // The chosen filter's index minus one picks the handler. An index below 1 falls back to the
  // first handler. Example: the second filter picks Handlers[1].
  ExportTo(*Handlers.at(size_t(std::max(entry, 1) - 1)), dialog.selectedFiles().front(), ids);
}

// Reports a failure when nothing was exported, success when every stock was exported, and
// otherwise how many stocks were exported.
void TdlgBoardBrowser::ExportTo(Iqx2StocksIOFile& Handler, const QString& FileName, const TIntArray& Stocks) {
  qxcom::check(Handler.Set_FileName(qxcom::WideString(FileName.toStdU16String()).get()));
  qxcom::ComPtr<Iqx2StockIDArray> array(new Tqx2StocksImpl(Stocks));
  int32_t count = 0;
  qxcom::check(Handler.Export(array.get(), &count));
  if (count == 0) return ShowBoardInformation(this, QStringLiteral("导出失败，没有导出任何股票。"));
  if (size_t(count) == Stocks.size())
    return ShowBoardInformation(this, QStringLiteral("板块股票保存到“%1”成功。").arg(FileName));
  ShowBoardInformation(this, QStringLiteral("有 %1 只股票保存到了文件“%2”。").arg(count).arg(FileName));
}

// ---- window events ----

void TdlgBoardBrowser::showEvent(QShowEvent* Event) {
  if (!Placed) {
    // Over the middle of the main window, whose menu opened it; on the
    // screen's middle when no window of the program is active.
    Placed = true;
    qxui::centreOver(*this, QApplication::activeWindow());
  }
  QWidget::showEvent(Event);
}

// Pending edits are written before the window closes, and the close is always accepted.
void TdlgBoardBrowser::closeEvent(QCloseEvent* Event) {
  CommitEditor();
  if (HasChanges()) ExecuteSave();
  Event->accept();
}

void TdlgBoardBrowser::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // When the window loses activation, the editor's changes are written, so they don't stay only in
  // the editor while another window is in use.
  if (Event->type() == QEvent::ActivationChange && !isActiveWindow()) CommitEditor();
  // Minimizing is turned into hiding: the minimized state is cleared and the window hidden.
  if (Event->type() == QEvent::WindowStateChange && isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
  }
}

// The Delete key deletes the current tree node or the selected cards, depending on which view has
// the key, and the key is consumed.
bool TdlgBoardBrowser::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    if (Watched == tvBoards) {
      DeleteTreeNode();
      return true;
    }
    if (Watched == cvwBoard) {
      DeleteCards();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}
