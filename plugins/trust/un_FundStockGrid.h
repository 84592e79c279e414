// The grid of the quarterly-holdings browser: a row per stock with the
// checked funds' holdings of the chosen quarter and the quarter before, the
// share of the tradable shares held, its change and direction; empty cells
// sort last either way, even rows are tinted, rises red and falls green, and
// the change column stays blank on silver while the quarter is incomplete.
#pragma once

#include "plugins/trust/un_FundHoldings.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <optional>
#include <vector>

// The grid's columns in view order.
enum TFundStockColumn : int {
  fscNo,
  fscCode,
  fscName,
  fscFundCount,
  fscRise,
  fscHoldAmount,
  fscHoldMoney,
  fscLastAmount,
  fscLastMoney,
  fscHoldPercent,
  fscPercentChanged,
  fscStockTQ,
  fscCapital,
  fscStockID,
  fscColumnCount
};

struct TFundStockRow {
  int32_t StockID = 0;
  QString Code;
  QString Name;
  std::optional<int32_t> FundCount;
  QString Rise;
  std::optional<double> HoldAmount, HoldMoney, LastAmount, LastMoney, HoldPercent, PercentChanged, StockTQ, Capital;
};

// A stock's row from its sums of the chosen quarter and of the quarter
// before (either may be null).
TFundStockRow MakeStockRow(int32_t StockID, const QString& Code, const QString& Name, const TFundStockInfo* Current,
                           const TFundStockInfo* Previous);

// The text of a number in a cell: with units, as the other views show numbers.
QString FundNumberText(double Value);

class TFundStockModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<TFundStockRow> Rows, bool QuarterComplete);
  const std::vector<TFundStockRow>& Rows() const { return Rows_; }
  bool QuarterComplete() const { return QuarterComplete_; }

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  // Display: the cell text; UserRole: the value to sort by (null when empty).
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

 private:
  std::vector<TFundStockRow> Rows_;
  bool QuarterComplete_ = true;
};

// Sorting with empty cells last, the row numbers and the tint of even rows
// in view order.
class TFundStockSort final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  QVariant data(const QModelIndex& Index, int Role) const override;

 protected:
  bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override;
};
