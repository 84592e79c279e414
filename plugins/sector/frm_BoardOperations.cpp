/*
 * Computes set operations over stock-ID lists and hosts the panel that feeds them the stocks of
 * the boards ticked in a tree. Ticked keeps the ticked nodes in the order the user ticked them.
 * Run turns each ticked board into its own stocks, and RunBoardOperation returns either a result
 * list or a message; the result goes into a read-only stocks editor. The file also holds the name
 * field that keeps its prompt selected and the helpers that build a location path and create a
 * board under a parent.
 */
#include "plugins/sector/frm_BoardOperations.h"

#include "platform/ui/dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// Every stock once, in board order.
TIntArray Distinct(const TIntArray& Stocks) {
  // The order of first appearance is kept: {5,3,5,7,3} gives {5,3,7}.
  TIntArray result;
  std::unordered_set<int32_t> seen;
  for (const auto id : Stocks)
    if (seen.insert(id).second) result.push_back(id);
  return result;
}

// The stocks in order of first appearance that `keep` accepts by the number
// of boards holding them.
template <class Keep>
TIntArray ByBoardCount(const std::vector<TIntArray>& Boards, Keep keep) {
  // counts maps each stock to the number of boards that hold it; Distinct stops one board from
  // counting a stock twice.
  TIntArray order;
  std::unordered_map<int32_t, size_t> counts;
  for (const auto& board : Boards)
    for (const auto id : Distinct(board))
      if (counts[id]++ == 0) order.push_back(id);
  // erase_if keeps the order of the stocks that survive.
  std::erase_if(order, [&](int32_t id) { return !keep(counts[id]); });
  return order;
}

QLabel* LinkLabel(const QString& Text, QWidget* Parent, std::function<void()> Action) {
  auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(Text), Parent);
  // The connection uses Parent as its context, so it ends with Parent. Any link in the label runs
  // Action, whatever its target.
  QObject::connect(label, &QLabel::linkActivated, Parent, [Action = std::move(Action)] { Action(); });
  return label;
}

}  // namespace

void TBoardNameEdit::ShowPrompt() {
  setText(kBoardNamePrompt);
  selectAll();
}

void TBoardNameEdit::focusInEvent(QFocusEvent* Event) {
  QLineEdit::focusInEvent(Event);
  // Selecting after the base handler runs keeps its cursor placement from undoing the selection.
  if (ShowsPrompt()) selectAll();
}

// A click places the cursor and so takes the selection away again.
void TBoardNameEdit::mouseReleaseEvent(QMouseEvent* Event) {
  QLineEdit::mouseReleaseEvent(Event);
  if (ShowsPrompt() && !hasSelectedText()) selectAll();
}

TBoardOperationResult RunBoardOperation(TBoardOperation Operation, const std::vector<TIntArray>& Boards) {
  const size_t n = Boards.size();
  // Difference needs exactly two boards, and this is checked before the general empty check.
  if (Operation == TBoardOperation::Difference) {
    if (n > 2) return {std::nullopt, QStringLiteral("差集运算只能针对两个板块。")};
    if (n < 2) return {std::nullopt, QStringLiteral("请先选择两个需要运算的板块。")};
    const std::unordered_set<int32_t> second(Boards[1].begin(), Boards[1].end());
    TIntArray result = Distinct(Boards[0]);
    // The result keeps the first board's order minus the second's stocks: {1,2,2,3} minus {2}
    // gives {1,3}.
    std::erase_if(result, [&](int32_t id) { return second.contains(id); });
    return {result, {}};
  }
  if (n == 0) return {std::nullopt, QStringLiteral("请先选择需要运算的板块。")};
  switch (Operation) {
    case TBoardOperation::Union: {
      // Union is sorted by ID rather than board order: {5,1} and {3} give {1,3,5}.
      TIntArray all;
      for (const auto& board : Boards) all.insert(all.end(), board.begin(), board.end());
      std::sort(all.begin(), all.end());
      all.erase(std::unique(all.begin(), all.end()), all.end());
      return {all, {}};
    }
    case TBoardOperation::Intersection:
      // A count cannot exceed n, so count >= n means the stock is in every board. A single board
      // gives its own distinct stocks.
      return {ByBoardCount(Boards, [n](size_t count) { return count >= n; }), {}};
    default:
      // This branch is ExclusiveOr: stocks in some boards but not all. {1,2} and {2,3} give {1,3};
      // a single board gives nothing, since every count is 1 and 1 is not below 1.
      return {ByBoardCount(Boards, [n](size_t count) { return count < n; }), {}};
  }
}

TIntArray OwnStocks(ISector& Board) {
  int32_t count = 0;
  qxcom::check(Board.Get_StockIDCount(&count));
  TIntArray stocks;
  // A negative count reserves nothing, and the loop does not run.
  stocks.reserve(size_t(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    qxcom::check(Board.Get_StockValue(i, &id));
    stocks.push_back(id);
  }
  return stocks;
}

QString LocationPath(const TSectorPackItem& Pack, ISector& Sector) {
  QStringList names;
  qxcom::ComPtr<ISector> node(&Sector);
  // The walk goes up from Sector and stops before adding the root's name. For root→A→B with Sector
  // B the result is "/Pack/A/B/"; for the root itself it is "/Pack/".
  while (node) {
    qxcom::ComPtr<ISector> parent;
    qxcom::check(node->Get_Parent(parent.put()));
    if (!parent) break;  // the root's own name is not shown
    names.prepend(QString::fromStdU16String(SectorName(*node)));
    node = parent;
  }
  QString path = QStringLiteral("/") + QString::fromStdU16String(Pack.Name) + u'/';
  for (const auto& name : names) path += name + u'/';
  return path;
}

qxcom::ComPtr<ISector> MakeBoardUnder(QWidget* Asker, ISector& Parent, const QString& Name, const TIntArray& Stocks) {
  const int32_t count = SubSectorCount(Parent);
  for (int32_t i = 0; i < count; ++i) {
    // The names are compared without case, and only the first match is handled.
    if (QString::fromStdU16String(SectorName(*SubSector(Parent, i))).compare(Name, Qt::CaseInsensitive) != 0) continue;
    const int answer = qxui::messageBox(
        Asker, QStringLiteral("板块“%1”已经存在，您要重新设置板块名称吗？\r\n选择“否”将删除原来的板块。").arg(Name),
        qxui::applicationTitle(), qxui::MB_YESNOCANCEL | qxui::MB_ICONQUESTION);
    // Any answer but No, that is Yes or Cancel, gives a null board and changes nothing.
    if (answer != qxui::IDNO) return {};
    // The loop must stop once the old board is removed, because index i no longer names it.
    qxcom::check(Parent.RemoveSubSectorAt(i));
    break;
  }
  qxcom::ComPtr<ISector> board;
  qxcom::check(Parent.AddSubSector(qxcom::newGuid(), qxcom::WideString(Name.toStdU16String()).get(), board.put()));
  // Each stock is added on its own and each call is checked.
  for (const auto id : Stocks) qxcom::check(board->AddStock(id));
  return board;
}

// ---- TfrmBoardOperations ----

TfrmBoardOperations::TfrmBoardOperations(QWidget* Parent)
    : QWidget(Parent),
      tvBoards(new QTreeView(this)),
      Model(new QStandardItemModel(this)),
      lblBoardSelected(new QLabel(this)),
      ResultBar(new QHBoxLayout),
      Result(new TfrmStocksEditor(this)) {
  tvBoards->setModel(Model);
  tvBoards->setHeaderHidden(true);
  // No edit triggers, so the names cannot be edited in place; the check marks still work because
  // the items are checkable.
  tvBoards->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // itemChanged fires for every data change, so Ticked_Changed looks at the check state and
  // ignores changes made while Filling is set.
  connect(Model, &QStandardItemModel::itemChanged, this, &TfrmBoardOperations::Ticked_Changed);
  // The result is read-only and has no command bar; the dialog adds its own links beside the
  // caption.
  Result->SetEditable(false);
  Result->SetCommandsVisible(false);

  auto* operations = new QVBoxLayout;
  auto* countBar = new QHBoxLayout;
  countBar->addWidget(lblBoardSelected);
  countBar->addWidget(LinkLabel(QStringLiteral("重新选择"), this, [this] { ClearTicks(); }));
  countBar->addStretch(1);
  operations->addLayout(countBar);
  const struct {
    const char* text;
    const char* hint;
    TBoardOperation operation;
  } buttons[] = {
      {"并集", "选中的板块中的全部股票", TBoardOperation::Union},
      {"交集", "同时包含于每个选中板块的股票", TBoardOperation::Intersection},
      {"差集", "包含在第一个板块、但是不包含在第二个板块中的股票", TBoardOperation::Difference},
      {"异或", "不同时被所有板块包含的股票，相当于合集与交集的差", TBoardOperation::ExclusiveOr},
  };
  for (const auto& b : buttons) {
    auto* button = new QPushButton(QString::fromUtf8(b.text), this);
    button->setToolTip(QString::fromUtf8(b.hint));
    connect(button, &QPushButton::clicked, this, [this, op = b.operation] { Run(op); });
    operations->addWidget(button);
  }
  operations->addStretch(1);

  ResultBar->addWidget(new QLabel(QStringLiteral("板块运算结果："), this));
  ResultBar->addStretch(1);
  auto* resultColumn = new QVBoxLayout;
  resultColumn->addLayout(ResultBar);
  resultColumn->addWidget(Result, 1);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tvBoards, 3);
  layout->addLayout(operations);
  layout->addLayout(resultColumn, 4);
  // The count label starts at zero.
  ShowCount();
}

void TfrmBoardOperations::AddResultLink(const QString& Text, std::function<void()> Action) {
  // The link goes before the trailing stretch, so links line up after the caption in the order
  // they were added.
  ResultBar->insertWidget(ResultBar->count() - 1, LinkLabel(Text, this, std::move(Action)));
}

void TfrmBoardOperations::SetPacks(TSectorPacks* Value, bool ExpandAll) {
  // Filling stops Ticked_Changed from reacting while FillTree sets the check states.
  Filling = true;
  Packs = Value;
  // Ticked is emptied before clear() deletes the items its pointers refer to.
  Ticked.clear();
  Model->clear();
  if (Packs)
    Packs->FillTree(*Model, [](TSectorNode* node) {
      node->setCheckable(true);
      node->setCheckState(Qt::Unchecked);
    });
  Filling = false;
  if (ExpandAll)
    tvBoards->expandAll();
  else
    for (int row = 0; row < Model->rowCount(); ++row) tvBoards->expand(Model->index(row, 0));
  if (Model->rowCount() > 0) tvBoards->setCurrentIndex(Model->index(0, 0));
  ShowCount();
}

void TfrmBoardOperations::Ticked_Changed(QStandardItem* Item) {
  auto* node = SectorNodeOf(Item);
  // Items that are not sector nodes are ignored.
  if (Filling || !node) return;
  const auto place = std::find(Ticked.begin(), Ticked.end(), node);
  // A node enters Ticked once, at the end, so the tick order stays fixed; Difference takes the
  // first ticked board minus the second.
  if (node->checkState() == Qt::Checked && place == Ticked.end()) Ticked.push_back(node);
  if (node->checkState() != Qt::Checked && place != Ticked.end()) Ticked.erase(place);
  ShowCount();
}

void TfrmBoardOperations::Toggle(TSectorNode* Node) {
  Node->setCheckState(Node->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TfrmBoardOperations::ClearTicks() {
  // The loop runs over a copy, because each setCheckState calls back into Ticked_Changed, which
  // erases from Ticked.
  for (auto* node : std::vector<TSectorNode*>(Ticked)) node->setCheckState(Qt::Unchecked);
  Ticked.clear();
  ShowCount();
}

void TfrmBoardOperations::ShowCount() { lblBoardSelected->setText(QStringLiteral("选择板块：%1").arg(Ticked.size())); }

void TfrmBoardOperations::Run(TBoardOperation Operation) {
  std::vector<TIntArray> boards;
  // Only each board's own stocks take part; the stocks of its sub-boards do not.
  for (auto* node : Ticked) boards.push_back(OwnStocks(*node->Sector));
  const auto result = RunBoardOperation(Operation, boards);
  // On a message the previous result stays, and OnResult is not called.
  if (!result.Stocks) return ShowBoardInformation(this, result.Message);
  Result->LoadStocks(*result.Stocks);
  if (OnResult) OnResult();
}
