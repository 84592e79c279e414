/*
 * Lays a second QTableView over the left edge of the main view to draw the first frozenCount_
 * columns. The overlay shares the model and the selection model, hides every other column, has no
 * scroll bars or focus, and keeps the same vertical offset as the main view in both directions.
 * Column widths and row heights follow the main headers through sectionResized. syncColumns and
 * updateFrozenGeometry rebuild the overlay after the model, the frozen count or the size changes.
 * moveCursor and scrollTo keep the current cell from sliding under the band.
 */
#include "platform/ui/frozen_table.h"

#include <QHeaderView>
#include <QScrollBar>

namespace qxui {

FrozenTableView::FrozenTableView(QWidget* parent) : QTableView(parent), frozen_(new QTableView(this)) {
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->verticalHeader()->hide();
  frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Both views scroll per pixel, so the scroll bar values copied between them mean the same
  // offset.
  frozen_->setVerticalScrollMode(ScrollPerPixel);
  frozen_->hide();
  setHorizontalScrollMode(ScrollPerPixel);
  setVerticalScrollMode(ScrollPerPixel);

  // Only resizes of frozen columns matter here, and they also change the overlay's width.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    if (column < frozenCount_) {
      frozen_->setColumnWidth(column, size);
      updateFrozenGeometry();
    }
  });
  connect(verticalHeader(), &QHeaderView::sectionResized, this,
          [this](int row, int, int size) { frozen_->setRowHeight(row, size); });
  // Together these two connections keep the views at one vertical offset; setValue emits
  // valueChanged only when the value changes, which stops the echo.
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
          &QAbstractSlider::setValue);
}

void FrozenTableView::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  frozen_->setModel(model);
  // This must follow QTableView::setModel, which replaces the selection model; sharing it makes a
  // selection show in both parts.
  frozen_->setSelectionModel(selectionModel());
  syncColumns();
}

void FrozenTableView::setFrozenColumnCount(int count) {
  frozenCount_ = std::max(0, count);
  syncColumns();
}

void FrozenTableView::syncColumns() {
  const int columns = model() ? model()->columnCount() : 0;
  for (int column = 0; column < columns; ++column) {
    // Columns past the frozen count are hidden in the overlay, so it shows only the band.
    frozen_->setColumnHidden(column, column >= frozenCount_);
    if (column < frozenCount_) frozen_->setColumnWidth(column, columnWidth(column));
  }
  // When there are no model columns, or the count is 0, the overlay is hidden.
  frozen_->setVisible(frozenCount_ > 0 && columns > 0);
  updateFrozenGeometry();
}

int FrozenTableView::frozenWidth() const {
  int width = 0;
  // The loop stops at the model's column count, so a larger frozen count is clipped; for example,
  // a count of 3 with widths 50, 60 and 70 gives 180.
  for (int column = 0; column < frozenCount_ && model() && column < model()->columnCount(); ++column)
    width += columnWidth(column);
  return width;
}

void FrozenTableView::updateFrozenGeometry() {
  // The overlay sits past the row header and the frame, and its height is the viewport plus the
  // column header, so its own header covers the main one.
  frozen_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), frozenWidth(),
                       viewport()->height() + horizontalHeader()->height());
  frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void FrozenTableView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  updateFrozenGeometry();
}

QModelIndex FrozenTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
  // Keep the cursor out from under the frozen band when moving left.
  if (cursorAction == MoveLeft && current.column() >= frozenCount_ &&
      visualRect(current).topLeft().x() < frozenWidth()) {
    // Scrolls left by the amount the cell's left edge lies under the band; for example, value 200,
    // cell x 30 and band 80 give 150, which puts the cell at x 80.
    const int offset = horizontalScrollBar()->value() + visualRect(current).topLeft().x() - frozenWidth();
    horizontalScrollBar()->setValue(offset);
  }
  return current;
}

void FrozenTableView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // A request for a frozen cell does not scroll at all.
  if (index.column() >= frozenCount_) QTableView::scrollTo(index, hint);
}

}  // namespace qxui
