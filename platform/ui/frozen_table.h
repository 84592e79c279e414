// A table whose first columns (a frozen band) stay in place while the
// other columns scroll sideways; both parts share one model and selection.
#pragma once

#include <QTableView>

namespace qxui {

class FrozenTableView : public QTableView {
 public:
  explicit FrozenTableView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  void setFrozenColumnCount(int count);
  int frozenColumnCount() const { return frozenCount_; }
  // The view that draws the frozen band over the left of this one.
  QTableView* frozenView() const { return frozen_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 private:
  void syncColumns();
  void updateFrozenGeometry();
  int frozenWidth() const;

  QTableView* frozen_;
  int frozenCount_ = 0;
};

}  // namespace qxui
