// The market browser's grid: a table model whose cells are computed from
// the rows' items when the view asks for them (so a full reload is one
// model reset), and the proxy that sorts it by the browser's own rules.
#pragma once

#include "plugins/chart/un_MBColumns.h"

#include <functional>

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <utility>
#include <vector>

namespace mb {

struct TMBRow {
  int32_t StockID = 0;
  QString Code, Name;
  const TMBDataItem* Item = nullptr;  // the row's records; null shows code and name only
  int FixSortOrder = 0;               // the row's place while the sort is locked
};

class TMBGridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<TMBRow> rows);
  // The rows' items changed their records: every cell is read again.
  void ItemsChanged();
  const std::vector<TMBRow>& Rows() const { return Rows_; }
  void SetFixSortOrder(int row, int order) { Rows_[static_cast<std::size_t>(row)].FixSortOrder = order; }
  void SetCaptionMode(TMBCaptionMode mode);
  TMBCaptionMode CaptionMode() const { return Mode; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<TMBRow> Rows_;
  TMBCaptionMode Mode = TMBCaptionMode::Chinese;
};

// One cell compared with another: a value against an empty cell answers
// +1 when the first is empty and -1 when the second is, negated when the
// column sorts descending; two empty cells are equal.
int CompareMBCells(const std::optional<double>& v1, const std::optional<double>& v2, Qt::SortOrder order);

class TMBSortProxy : public QSortFilterProxyModel {
 public:
  explicit TMBSortProxy(QObject* parent = nullptr);

  using SortKey = std::pair<TMBColumn, Qt::SortOrder>;
  const std::vector<SortKey>& SortKeys() const { return Keys; }
  // A click on a column header: Ctrl removes the column's sort; otherwise
  // text columns sort ascending first and the others descending first, and
  // a second click turns the order; without Shift the other sorts go.
  // 序号 never sorts.
  void ClickColumn(TMBColumn column, Qt::KeyboardModifiers modifiers);
  // Locks the rows in their present order until Unlock (a reload keeps it).
  void LockOrder();
  void Unlock();
  bool SortLocked() const { return Locked; }
  // Only rows the predicate accepts are shown; none: every row.
  void SetRowFilter(std::function<bool(const TMBRow&)> accepts);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  TMBGridModel* Grid() const;
  int CompareByKey(const TMBRow& r1, const TMBRow& r2, const SortKey& key) const;
  void Apply();

  std::vector<SortKey> Keys;
  bool Locked = false;
  std::function<bool(const TMBRow&)> RowFilter;
};

}  // namespace mb
