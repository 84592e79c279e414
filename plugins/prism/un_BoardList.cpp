/*
 * Shows the current view's boards in a two-column table of fixed 40-pixel rows. The model holds
 * only a row count; the delegate reads each row's board from the view when it paints. Column 0
 * gets the value, the red-triangle count, the rank and the name; column 1 gets the board's colour.
 */
#include "plugins/prism/un_BoardList.h"

#include "platform/ui/color.h"
#include "plugins/prism/un_MagicCubeDrawItem.h"

#include <QHeaderView>
#include <QPainter>

namespace {

const QColor kMaroon(128, 0, 0);
const QColor kTeal(0, 128, 128);

}  // namespace

// A full reset, because only the count changes; a negative count becomes 0.
void TBoardListModel::SetRowCount(int Value) {
  beginResetModel();
  Rows = std::max(Value, 0);
  endResetModel();
}

void TBoardListModel::Repaint() {
  // Repaints both columns of every row; with no rows nothing is emitted, since index(-1, 1) would
  // be invalid.
  if (Rows > 0) emit dataChanged(index(0, 0), index(Rows - 1, 1));
}

TBoardList::TBoardList(QWidget* Parent) : QTableView(Parent) {
  setModel(&Model);
  setItemDelegate(new TBoardListDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(40);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TBoardList::SetRowCount(int Rows) {
  Model.SetRowCount(Rows);
  fitColumns();
}

void TBoardList::SetCurrentRow(int Row) {
  if (Row >= 0 && Row < Model.rowCount()) setCurrentIndex(Model.index(Row, 0));
}

void TBoardList::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  fitColumns();
}

void TBoardList::fitColumns() {
  // Column 0 takes the viewport width less 12 and column 1 takes 10; a viewport 200 wide gives 188
  // and 10. The width never drops below 0.
  setColumnWidth(0, std::max(viewport()->width() - 12, 0));
  setColumnWidth(1, 10);
}

void TBoardListDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  // With no view, or no way to reach it, a cell gets only its background.
  TMagicCubeDrawItem* view = List->CurrentView ? List->CurrentView() : nullptr;
  const bool selected = Option.state & QStyle::State_Selected;
  Painter->save();
  Painter->fillRect(Option.rect, selected ? Option.palette.highlight() : Option.palette.base());
  // Rows past the view's board count stay blank.
  if (view && Index.row() < view->BoardCount()) {
    const TFinanceBoardData& board = *view->Board(Index.row());
    const QRect cell = Option.rect;
    if (Index.column() == 1) {
      Painter->fillRect(cell, qxui::toQColor(qxui::ColorToRGB(board.Color)));
      Painter->setPen(kTeal);
      Painter->drawRect(cell.adjusted(0, 0, -1, -1));
    } else {
      QFont bold = Option.font;
      bold.setBold(true);
      Painter->setFont(bold);
      const QColor text = Option.palette.highlightedText().color();
      Painter->setPen(selected ? text : kMaroon);
      const int line = Painter->fontMetrics().height();
      // Value on the first text line at top+2; the rank and name go at top+20, inside the 40-pixel
      // row.
      Painter->drawText(QRect(cell.left() + 2, cell.top() + 2, cell.width() - 4, line), Qt::AlignLeft,
                        view->FormatValue(board.Value));
      if (view->CanSortByTriangles())
        Painter->drawText(cell.adjusted(2, 2, -2, -2), Qt::AlignRight | Qt::AlignTop,
                          QString::number(board.RedTriangleCount));
      Painter->setPen(selected ? text : kTeal);
      // Rank padded to three digits: rank 7 with name X shows "007 X".
      Painter->drawText(QRect(cell.left() + 2, cell.top() + 20, cell.width() - 4, line), Qt::AlignLeft,
                        QStringLiteral("%1 %2").arg(board.Rank, 3, 10, QLatin1Char('0')).arg(board.Name));
    }
  }
  Painter->restore();
}
