// The stocks of one board with a value column that the current magic-cube
// view fills (累计收益, 强势指数, MF[万元], ...): a stay-on-top tool window,
// shown floating or docked into the cube's stock panel. From it the user
// opens a stock's K-line window (the whole list as browse list) or saves all
// or the selected stocks as a new board. Closing only hides it.
#pragma once

#include "qx2base/routines/un_qxPublic.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QTableView;
struct Iqx2CreateNewBoard;

// Hands the stock ids to the new-board dialog as one variant array.
void AddStocksToBoard(Iqx2CreateNewBoard& Board, const TStkIDArray& StockIDs);

// Columns in design order; the last twelve are hidden and nothing fills them.
enum TBoardStockColumn : int {
  colNo,
  colCode,
  colName,
  colStockID,
  colDAR,
  colHighLight,
  colFirstUnused,
  kBoardStockColumns = colFirstUnused + 12,
};

class TBoardStockModel final : public QAbstractTableModel {
 public:
  struct Row {
    int32_t StockID = 0;
    QString Code;
    QString Name;
    std::optional<double> Value;
    bool HighLight = false;
  };

  int rowCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : int(Rows.size()); }
  int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : kBoardStockColumns; }
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

  void SetRows(std::vector<Row> Value);
  const std::vector<Row>& GetRows() const { return Rows; }
  // The row of the stock, or -1.
  int FindRow(int32_t StockID) const;
  void SetValue(int RowIndex, std::optional<double> Value);
  void SetHighLight(int RowIndex, bool Value);
  void SetValueCaption(const QString& Caption);
  QString ValueCaption() const { return ValueCaption_; }
  // Orders the rows by value, highest first; rows without a value last.
  void SortByValue();

 private:
  std::vector<Row> Rows;
  QString ValueCaption_ = QStringLiteral("累计收益");
};

// "#,##0.00": grouped thousands, two decimals.
QString FormatBoardStockValue(double Value);

class TdlgBoardStock final : public QDialog {
 public:
  explicit TdlgBoardStock(QWidget* Parent = nullptr);

  // Caption := the board's name; one row for each stock the stock table knows.
  void ShowBoard(const QString& Name, const TStkIDArray& StockIDs);

  TBoardStockModel& Stocks() { return Model; }
  QTableView* List() const { return lstStocks; }
  QMenu* PopupMenu() const { return Menu; }
  int32_t KlineDate = 99999999;
  // Told the row of the stock in focus (-1 for none) whenever it changes.
  std::function<void(int Row)> OnFocusedStockChanged;

  // The K-line window of the row under the mouse pointer (double click, Enter).
  void OpenRowUnderMouse();
  // "显示K线(&K)": the focused row at the latest date.
  void OpenFocusedRow();
  // "保存全部(&A)" and "保存选中的(&S)".
  void SaveAll();
  void SaveSelected();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void openRow(int RowIndex, int32_t Date);
  void saveAsBoard(const TStkIDArray& StockIDs);

  TBoardStockModel Model;
  QTableView* lstStocks;
  QMenu* Menu;
};
