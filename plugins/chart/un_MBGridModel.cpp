/*
 * Shows stock rows as a table whose cells are computed from each row's item whenever the view
 * asks, and sorts and filters them through a proxy. TMBGridModel owns the rows. SetRows replaces
 * them with a model reset, and ItemsChanged repaints every cell after the items' records change.
 * TMBSortProxy reads those same rows through Grid() to compare and filter them. It keeps a list of
 * column sort keys that header clicks edit, or a locked order stored in each row's FixSortOrder.
 * Because dynamic sorting is off, the proxy reorders only when Apply runs.
 */
#include "plugins/chart/un_MBGridModel.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <algorithm>

namespace mb {

namespace {
// The view's column index is used directly as the TMBColumn value, so sections and enum values
// share one numbering.
TMBColumn columnAt(int section) { return static_cast<TMBColumn>(section); }
const QColor kRiseColor(Qt::red);
const QColor kFallColor(0, 128, 0);
}  // namespace

void TMBGridModel::SetRows(std::vector<TMBRow> rows) {
  beginResetModel();
  Rows_ = std::move(rows);
  endResetModel();
}

void TMBGridModel::ItemsChanged() {
  // With no rows, index(rowCount() - 1, ...) would be invalid, so nothing is emitted; otherwise
  // one signal covers the whole table.
  if (!Rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kMBColumnCount - 1));
}

void TMBGridModel::SetCaptionMode(TMBCaptionMode mode) {
  Mode = mode;
  // Only the captions change, so the header is told to fetch all of them again without a model
  // reset.
  emit headerDataChanged(Qt::Horizontal, 0, kMBColumnCount - 1);
}

int TMBGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int TMBGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kMBColumnCount; }

QVariant TMBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Rows_ is indexed without a range check; the index must come from this model and be current.
  const TMBRow& row = Rows_[static_cast<std::size_t>(index.row())];
  const TMBColumn column = columnAt(index.column());
  const TMBColumnKind kind = MBColumnInfo(column).Kind;
  switch (role) {
    case Qt::DisplayRole:
      if (column == TMBColumn::Code) return row.Code;
      if (column == TMBColumn::Name) return row.Name;
      // Position columns and rows without an item stay blank here; the proxy fills the 序号 numbers
      // itself.
      if (kind == TMBColumnKind::Position || !row.Item) return {};
      return MBColumnText(*row.Item, column);
    case Qt::ForegroundRole: {
      if (!IsMBRiseColumn(column) || !row.Item) return {};
      const auto value = MBColumnValue(*row.Item, column);
      if (!value) return {};
      // A value of exactly 0 takes the rise colour: 0.0 >= 0 is true.
      return *value >= 0 ? kRiseColor : kFallColor;
    }
    case Qt::TextAlignmentRole:
      return kind == TMBColumnKind::Text ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                         : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant TMBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display captions are given; vertical headers and other roles fall back to an
  // empty QVariant.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kMBColumnCount) return {};
  return MBColumnCaption(columnAt(section), Mode);
}

int CompareMBCells(const std::optional<double>& v1, const std::optional<double>& v2, Qt::SortOrder order) {
  const int sign = order == Qt::DescendingOrder ? -1 : 1;
  if (!v1 && !v2) return 0;
  // Take an ascending sort where v1 is empty and v2 holds 3.0: this returns +1 and the caller
  // keeps it. In a descending sort this returns -1, and CompareByKey negates it back to +1, so
  // empty cells end up last in both orders.
  if (!v1) return sign;
  if (!v2) return -sign;
  // The result is the plain numeric comparison; the caller applies the descending negation for
  // values.
  return *v1 > *v2 ? 1 : (*v1 < *v2 ? -1 : 0);
}

// With dynamic sorting off, edits to the source do not reorder rows on their own; only Apply
// re-sorts.
TMBSortProxy::TMBSortProxy(QObject* parent) : QSortFilterProxyModel(parent) { setDynamicSortFilter(false); }

TMBGridModel* TMBSortProxy::Grid() const { return static_cast<TMBGridModel*>(sourceModel()); }

void TMBSortProxy::ClickColumn(TMBColumn column, Qt::KeyboardModifiers modifiers) {
  const TMBColumnKind kind = MBColumnInfo(column).Kind;
  if (kind == TMBColumnKind::Position) return;
  // Any click that reaches the keys drops a locked order, so the sort keys decide again.
  Locked = false;
  auto found = std::find_if(Keys.begin(), Keys.end(), [&](const SortKey& key) { return key.first == column; });
  if (modifiers & Qt::ControlModifier) {
    if (found != Keys.end()) Keys.erase(found);
  } else {
    const Qt::SortOrder first = kind == TMBColumnKind::Text ? Qt::AscendingOrder : Qt::DescendingOrder;
    const Qt::SortOrder other = first == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Take a numeric column first clicked: it gets Descending. A second click finds Descending ==
    // first and gives Ascending, and a third click gives Descending again. A text column cycles
    // Ascending, Descending.
    const Qt::SortOrder order = found != Keys.end() && found->second == first ? other : first;
    if (!(modifiers & Qt::ShiftModifier)) {
      // A plain click replaces all keys with this one. Shift adds the column as a further key, or
      // flips it in place while keeping its rank.
      Keys.assign(1, {column, order});
    } else if (found != Keys.end()) {
      found->second = order;
    } else {
      Keys.emplace_back(column, order);
    }
  }
  Apply();
}

void TMBSortProxy::LockOrder() {
  if (Keys.empty()) return;
  // Each visible proxy row's position is written into its source row. Rows hidden by the filter
  // keep whatever FixSortOrder they had.
  for (int row = 0; row < rowCount(); ++row) Grid()->SetFixSortOrder(mapToSource(index(row, 0)).row(), row);
  Locked = true;
}

void TMBSortProxy::Unlock() { Locked = false; }

void TMBSortProxy::SetRowFilter(std::function<bool(const TMBRow&)> accepts) {
  RowFilter = std::move(accepts);
  // Re-runs filterAcceptsRow over every source row so the new predicate takes effect at once.
  invalidateFilter();
}

bool TMBSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  // An empty std::function accepts every row.
  return !RowFilter || RowFilter(Grid()->Rows()[static_cast<std::size_t>(sourceRow)]);
}

void TMBSortProxy::Apply() {
  if (Keys.empty() && !Locked) {
    // Column -1 hands the proxy back to source order.
    sort(-1);
    return;
  }
  // lessThan ignores the column and order it is given, so sorting on column 0 ascending simply
  // lets the keys decide. invalidate forces a fresh pass, so a change to Keys alone still
  // reorders.
  sort(0, Qt::AscendingOrder);
  invalidate();
}

int TMBSortProxy::CompareByKey(const TMBRow& r1, const TMBRow& r2, const SortKey& key) const {
  const auto [column, order] = key;
  int result = 0;
  // Only Code and Name are text columns here. Any other text column would be compared by Name.
  if (MBColumnInfo(column).Kind == TMBColumnKind::Text) {
    const QString& t1 = column == TMBColumn::Code ? r1.Code : r1.Name;
    const QString& t2 = column == TMBColumn::Code ? r2.Code : r2.Name;
    result = QString::compare(t1, t2);
  } else {
    // A row without an item compares as an empty cell, and so sorts last through CompareMBCells.
    const auto valueOf = [column](const TMBRow& r) { return r.Item ? MBColumnValue(*r.Item, column) : std::nullopt; };
    result = CompareMBCells(valueOf(r1), valueOf(r2), order);
  }
  // The view shows a descending column reversed.
  return order == Qt::DescendingOrder ? -result : result;
}

bool TMBSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const TMBRow& r1 = Grid()->Rows()[static_cast<std::size_t>(left.row())];
  const TMBRow& r2 = Grid()->Rows()[static_cast<std::size_t>(right.row())];
  // While locked, the stored positions alone decide, whatever the keys say.
  if (Locked) return r1.FixSortOrder < r2.FixSortOrder;
  for (const SortKey& key : Keys)
    if (const int result = CompareByKey(r1, r2, key)) return result < 0;
  // Rows equal on every key keep their source order, so the result is deterministic.
  return left.row() < right.row();
}

QVariant TMBSortProxy::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // 序号 counts proxy rows from 1, so it numbers the rows as they are shown after sorting and
  // filtering.
  if (role == Qt::DisplayRole && columnAt(index.column()) == TMBColumn::No) return index.row() + 1;
  // Odd proxy rows get the palette's tooltip base colour, which gives alternate row shading that
  // follows the shown order.
  if (role == Qt::BackgroundRole && index.row() % 2 == 1) return QApplication::palette().color(QPalette::ToolTipBase);
  return QSortFilterProxyModel::data(index, role);
}

}  // namespace mb
