/*
 * Shows a board's stocks in a tool window. ShowBoard looks up each id's code and name through the
 * IStkIDs service and loads rows into TBoardStockModel, which also keeps an optional value and a
 * highlight flag per row and the caption of the value column. Enter, a double click or the context
 * menu opens the K-line frame for a row, with the model's ids in their current order as the browse
 * list, and then closes the dialog. The save actions pass all or the selected ids to the
 * Iqx2CreateNewBoard service.
 */
#include "qxPublic/dlg_BoardStock.h"

#include "platform/com/variant.h"
#include "platform/ui/color.h"
#include "platform/ui/fonts.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The date OpenFocusedRow passes, and OpenRowUnderMouse passes when KlineDate is below 1.
constexpr int32_t kLatestDate = 99999999;

const QString& columnCaption(int Column) {
  // One caption per column index, so the order must match the column numbers; headerData answers
  // ValueCaption_ instead for colDAR.
  static const QString captions[kBoardStockColumns] = {QStringLiteral("编号"),
                                                       QStringLiteral("代码"),
                                                       QStringLiteral("名称"),
                                                       QStringLiteral("ID"),
                                                       QString(),
                                                       QString(),
                                                       QStringLiteral("开盘价"),
                                                       QStringLiteral("最高价"),
                                                       QStringLiteral("最低价"),
                                                       QStringLiteral("收盘价"),
                                                       QStringLiteral("成交额"),
                                                       QStringLiteral("成交量"),
                                                       QStringLiteral("流通盘"),
                                                       QStringLiteral("BPR[格]"),
                                                       QStringLiteral("SST"),
                                                       QStringLiteral("MAR"),
                                                       QStringLiteral("换手率"),
                                                       QStringLiteral("涨跌幅")};
  return captions[Column];
}

// A null BSTR gives an empty text, since SysStringLen answers 0 for it.
QString text(BSTR Value) { return QString::fromUtf16(Value ? Value : u"", int(SysStringLen(Value))); }

}  // namespace

QString FormatBoardStockValue(double Value) {
  QLocale locale = QLocale::c();
  // E.g. 1234.5 gives "1,234.50".
  locale.setNumberOptions(QLocale::DefaultNumberOptions);  // the C locale leaves out the grouping by default
  return locale.toString(Value, 'f', 2);
}

// ---- model ----

QVariant TBoardStockModel::data(const QModelIndex& Index, int Role) const {
  // Rows past the end, as during a reset, give an empty value.
  if (!Index.isValid() || Index.row() >= int(Rows.size())) return {};
  const Row& row = Rows[std::size_t(Index.row())];
  const int column = Index.column();
  switch (Role) {
    case Qt::DisplayRole:
      switch (column) {
        case colNo:
          // The number follows the current order, so it is renumbered after SortByValue.
          return Index.row() + 1;
        case colCode:
          return row.Code;
        case colName:
          return row.Name;
        case colStockID:
          return QString::number(row.StockID);
        case colDAR:
          // A row without a value shows an empty cell.
          return row.Value ? FormatBoardStockValue(*row.Value) : QString();
        case colHighLight:
          return row.HighLight;
        default:
          return {};
      }
    case Qt::TextAlignmentRole:
      if (column == colNo) return int(Qt::AlignCenter);
      if (column == colDAR) return int(Qt::AlignRight | Qt::AlignVCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
      // A highlighted row is bold in every column, which is why SetHighLight refreshes the whole
      // row.
      if (row.HighLight) {
        QFont bold = qxui::makeFont(QStringLiteral("宋体"), -12);
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::BackgroundRole:
      // The view paints the selection over it.
      if (Index.row() % 2 == 0) return qxui::toQColor(qxui::ColorToRGB(qxui::clInfoBk));
      return {};
    case Qt::ForegroundRole:
      // Positive values red, negative blue, zero and missing values in the default color.
      if (column == colDAR && row.Value && *row.Value != 0)
        return qxui::toQColor(*row.Value < 0 ? qxui::clBlue : qxui::clRed);
      return {};
    default:
      return {};
  }
}

QVariant TBoardStockModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= kBoardStockColumns)
    return {};
  // The value column's header is the caption set by SetValueCaption.
  return Section == colDAR ? ValueCaption_ : columnCaption(Section);
}

Qt::ItemFlags TBoardStockModel::flags(const QModelIndex& Index) const {
  return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TBoardStockModel::SetRows(std::vector<Row> Value) {
  // A model reset, because the whole row vector is replaced; views drop their selection and
  // current index.
  beginResetModel();
  Rows = std::move(Value);
  endResetModel();
}

int TBoardStockModel::FindRow(int32_t StockID) const {
  const auto found = std::find_if(Rows.begin(), Rows.end(), [&](const Row& row) { return row.StockID == StockID; });
  return found == Rows.end() ? -1 : int(found - Rows.begin());
}

void TBoardStockModel::SetValue(int RowIndex, std::optional<double> Value) {
  if (RowIndex < 0 || RowIndex >= int(Rows.size())) return;
  Rows[std::size_t(RowIndex)].Value = Value;
  // Only the value cell changes.
  emit dataChanged(index(RowIndex, colDAR), index(RowIndex, colDAR));
}

void TBoardStockModel::SetHighLight(int RowIndex, bool Value) {
  if (RowIndex < 0 || RowIndex >= int(Rows.size())) return;
  Rows[std::size_t(RowIndex)].HighLight = Value;
  emit dataChanged(index(RowIndex, 0), index(RowIndex, kBoardStockColumns - 1));
}

void TBoardStockModel::SetValueCaption(const QString& Caption) {
  ValueCaption_ = Caption;
  emit headerDataChanged(Qt::Horizontal, colDAR, colDAR);
}

// Rows with a value go first, highest first; rows without one follow. The sort is stable, so equal
// values keep their order, e.g. [none, 3, -1, 3] becomes [3, 3, -1, none] with the two 3s in their
// old order.
void TBoardStockModel::SortByValue() {
  emit layoutAboutToBeChanged();
  std::stable_sort(Rows.begin(), Rows.end(), [](const Row& a, const Row& b) {
    if (a.Value.has_value() != b.Value.has_value()) return a.Value.has_value();
    return a.Value && *a.Value > *b.Value;
  });
  emit layoutChanged();
}

// ---- dialog ----

TdlgBoardStock::TdlgBoardStock(QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), lstStocks(new QTableView(this)), Menu(new QMenu(this)) {
  setFont(qxui::makeFont(QStringLiteral("宋体"), -12));
  resize(306, 332);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lstStocks);
  lstStocks->setModel(&Model);
  lstStocks->verticalHeader()->hide();
  lstStocks->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lstStocks->verticalHeader()->setDefaultSectionSize(24);
  lstStocks->setShowGrid(true);
  lstStocks->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstStocks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstStocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstStocks->setWordWrap(false);
  // Hides every column from colStockID on except colDAR; the columns before colStockID stay
  // visible.
  for (int column = colStockID; column < kBoardStockColumns; ++column)
    lstStocks->setColumnHidden(column, column != colDAR);
  lstStocks->setColumnWidth(colNo, 40);
  lstStocks->setColumnWidth(colCode, 64);
  lstStocks->setColumnWidth(colName, 80);
  lstStocks->horizontalHeader()->setStretchLastSection(true);
  // Filters both the view, which receives key presses, and its viewport, which receives double
  // clicks.
  lstStocks->installEventFilter(this);
  lstStocks->viewport()->installEventFilter(this);
  lstStocks->setContextMenuPolicy(Qt::CustomContextMenu);
  // Reports the current row, or -1 when there is none, to OnFocusedStockChanged when one is set.
  connect(lstStocks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current) {
            if (OnFocusedStockChanged) OnFocusedStockChanged(Current.isValid() ? Current.row() : -1);
          });
  connect(lstStocks, &QWidget::customContextMenuRequested, this, [this] { Menu->exec(QCursor::pos()); });

  // The default action opens the focused row with kLatestDate.
  QAction* show = Menu->addAction(QStringLiteral("显示K线(&K)"), this, &TdlgBoardStock::OpenFocusedRow);
  Menu->setDefaultAction(show);
  Menu->addSeparator();
  Menu->addAction(QStringLiteral("保存全部(&A)"), this, &TdlgBoardStock::SaveAll);
  Menu->addAction(QStringLiteral("保存选中的(&S)"), this, &TdlgBoardStock::SaveSelected);
  // An action with no handler, kept hidden.
  Menu->addAction(QStringLiteral("添加到...(&t)"))->setVisible(false);
}

void TdlgBoardStock::ShowBoard(const QString& Name, const TStkIDArray& StockIDs) {
  setWindowTitle(Name);
  std::vector<TBoardStockModel::Row> rows;
  // Without PluginMain or the IStkIDs service the list stays empty.
  const auto table = PluginMain ? PluginMain->QueryService<IStkIDs>(IID_IStkIDs) : nullptr;
  if (table) {
    for (int32_t id : StockIDs) {
      int32_t index = -1;
      VARIANT_BOOL found = VARIANT_FALSE;
      // Ids the table does not know, or whose lookup fails, are skipped, so there can be fewer
      // rows than StockIDs.
      if (FAILED(table->IndexOfID(id, &index, &found)) || !found) continue;
      qxcom::WideString code, name;
      qxcom::check(table->Get_StockCode(index, code.put()));
      qxcom::check(table->Get_StockName(index, name.put()));
      // Each row starts without a value and without highlight.
      rows.push_back({id, text(code.get()), text(name.get()), std::nullopt, false});
    }
  }
  Model.SetRows(std::move(rows));
}

bool TdlgBoardStock::eventFilter(QObject* Watched, QEvent* Event) {
  const bool enter = Watched == lstStocks && Event->type() == QEvent::KeyPress &&
                     (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Return ||
                      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Enter);
  const bool doubleClick = Watched == lstStocks->viewport() && Event->type() == QEvent::MouseButtonDblClick;
  // Returning true consumes Enter and the double click, so the view's own handling of them does
  // not run.
  if (!enter && !doubleClick) return QDialog::eventFilter(Watched, Event);
  // Both triggers open the row at the mouse cursor's position.
  OpenRowUnderMouse();
  return true;
}

void TdlgBoardStock::OpenRowUnderMouse() {
  const QModelIndex index = lstStocks->indexAt(lstStocks->viewport()->mapFromGlobal(QCursor::pos()));
  if (!index.isValid()) return;
  openRow(index.row(), KlineDate < 1 ? kLatestDate : KlineDate);
}

void TdlgBoardStock::OpenFocusedRow() {
  const QModelIndex index = lstStocks->currentIndex();
  if (!index.isValid()) return;
  openRow(index.row(), kLatestDate);
}

void TdlgBoardStock::openRow(int RowIndex, int32_t Date) {
  TStkIDArray browse;
  // The browse list is in model order, the same order RowIndex indexes, so after SortByValue the
  // frame browses in sorted order.
  for (const auto& row : Model.GetRows()) browse.push_back(row.StockID);
  const int32_t stock = browse[std::size_t(RowIndex)];
  if (PluginMain) PluginMain->ShowKlineFrame(stock, Date, browse);
  // The dialog closes once the frame has been asked for.
  close();
}

void TdlgBoardStock::SaveAll() {
  TStkIDArray ids;
  for (const auto& row : Model.GetRows()) ids.push_back(row.StockID);
  saveAsBoard(ids);
}

void TdlgBoardStock::SaveSelected() {
  QModelIndexList selected = lstStocks->selectionModel()->selectedRows();
  // selectedRows answers in selection order; sorting by row saves the ids in table order.
  std::sort(selected.begin(), selected.end(), [](const auto& a, const auto& b) { return a.row() < b.row(); });
  TStkIDArray ids;
  for (const QModelIndex& index : selected) ids.push_back(Model.GetRows()[std::size_t(index.row())].StockID);
  saveAsBoard(ids);
}

void AddStocksToBoard(Iqx2CreateNewBoard& Board, const TStkIDArray& StockIDs) {
  VARIANT ids{};
  ids.vt = VT_ARRAY | VT_I4;
  ids.parray = qxcom::makeIntArray(StockIDs);
  const HRESULT added = Board.AddStockIDs(ids);
  // The array is released before check runs, so it is released whether or not AddStockIDs failed.
  VariantClear(&ids);
  qxcom::check(added);
}

void TdlgBoardStock::saveAsBoard(const TStkIDArray& StockIDs) {
  // An empty list, a missing PluginMain or a missing service saves nothing.
  if (StockIDs.empty() || !PluginMain) return;
  const auto board = PluginMain->QueryService<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard);
  if (!board) return;
  AddStocksToBoard(*board, StockIDs);
  VARIANT_BOOL created = VARIANT_FALSE;
  // Whether a board was created is not read; only a failing HRESULT is checked.
  qxcom::check(board->Execute(&created));
}
