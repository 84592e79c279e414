// The grid of the current view's boards at the right of the magic cube: two
// columns, 40-pixel rows; column 0 the board's value (maroon), its red-triangle
// count (right) and "rank name" (teal), column 1 the board's colour.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

class TMagicCubeDrawItem;

class TBoardListModel final : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : Rows; }
  int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  void SetRowCount(int Value);
  void Repaint();

 private:
  int Rows = 0;
};

class TBoardList final : public QTableView {
 public:
  explicit TBoardList(QWidget* Parent = nullptr);

  // The view whose boards the rows show (null: none).
  std::function<TMagicCubeDrawItem*()> CurrentView;
  void SetRowCount(int Rows);
  int RowCount() const { return Model.rowCount(); }
  int CurrentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  void SetCurrentRow(int Row);
  void Repaint() { Model.Repaint(); }

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void fitColumns();

  TBoardListModel Model;
};

// Paints a board row as the grid shows it.
class TBoardListDelegate final : public QStyledItemDelegate {
 public:
  explicit TBoardListDelegate(TBoardList* List) : QStyledItemDelegate(List), List(List) {}
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

 private:
  TBoardList* List;
};
