/*
 * Lets the user edit a frozen-column table view's columns through a two-level tree: one row per
 * band (the data band first, then the frozen information band), each with a checkable child per
 * column in shown order that carries the logical column index in the user role. Edits go to the
 * grid as they happen: the check box hides or shows a column, the spin box sets the current
 * column's width, and the buttons move a column within its band or fit widths. LoadView takes a
 * layout snapshot that Cancel writes back, and RestoreDefault applies the set default layout and
 * reloads. The Loading flag mutes the tree and spin-box handlers while the dialog changes them
 * itself.
 */
#include "plugins/chart/dlg_GridCustomize.h"

#include "platform/ui/frozen_table.h"
#include "plugins/chart/un_MBLayout.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A width below 20 or above 200 is replaced by 60; for example 15 becomes 60, while 150 stays 150.
constexpr int kMinWidth = 20, kMaxWidth = 200, kInvalidWidth = 60;
constexpr int kColumnRole = Qt::UserRole;

// Takes any number while typing; a width outside 20..200 becomes 60.
class TWidthSpinEdit final : public QSpinBox {
 public:
  explicit TWidthSpinEdit(QWidget* parent) : QSpinBox(parent) {
    // The wide range lets any number be entered so that WidthChanged decides on it. With keyboard
    // tracking off, valueChanged fires once editing ends, not on each keystroke.
    setRange(0, 9999);
    setKeyboardTracking(false);
    setAlignment(Qt::AlignCenter);
    setValue(kMaxWidth);
  }
  static int Checked(int width) { return width < kMinWidth || width > kMaxWidth ? kInvalidWidth : width; }
};

// Adds a captioned push button with its click handler to the layout; Button() later finds buttons
// by this caption.
QPushButton* addButton(QBoxLayout* layout, const QString& caption, std::function<void()> onClick) {
  auto* button = new QPushButton(caption);
  QObject::connect(button, &QPushButton::clicked, onClick);
  layout->addWidget(button);
  return button;
}

}  // namespace

TdlgGridCustomize::TdlgGridCustomize(QWidget* owner) : QDialog(owner) {
  setWindowTitle(u"表格选项"_qs);
  resize(336, 432);
  tlColumns = new QTreeWidget(this);
  tlColumns->setHeaderHidden(true);
  tlColumns->setColumnCount(1);
  tlColumns->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlColumns->setStyleSheet(u"QTreeView::item { height: 18px; }"_qs);
  connect(tlColumns, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { FocusChanged(node); });
  connect(tlColumns, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node) { ItemToggled(node); });

  auto* right = new QWidget(this);
  right->setFixedWidth(89);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(4, 0, 0, 0);
  rightLayout->addWidget(new QLabel(u"列宽："_qs));
  cxSpinEdit1 = new TWidthSpinEdit(right);
  connect(cxSpinEdit1, &QSpinBox::valueChanged, this, [this](int width) { WidthChanged(width); });
  rightLayout->addWidget(cxSpinEdit1);
  addButton(rightLayout, u"上移"_qs, [this] { MoveCurrent(-1); });
  addButton(rightLayout, u"下移"_qs, [this] { MoveCurrent(1); });
  addButton(rightLayout, u"最佳宽度"_qs, [this] { FitWidths(true); });
  addButton(rightLayout, u"自动调宽"_qs, [this] { FitWidths(false); });
  rightLayout->addStretch();

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  addButton(bottom, u"确定"_qs, [this] { accept(); });
  addButton(bottom, u"取消"_qs, [this] { Cancel(); });
  addButton(bottom, u"恢复默认"_qs, [this] { RestoreDefault(); });

  auto* top = new QHBoxLayout;
  top->addWidget(tlColumns, 1);
  top->addWidget(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(bottom);
}

// Searches every child push button and returns the first one whose text matches, or null.
QPushButton* TdlgGridCustomize::Button(const QString& caption) const {
  for (QPushButton* button : findChildren<QPushButton*>())
    if (button->text() == caption) return button;
  return nullptr;
}

void TdlgGridCustomize::SetGridView(qxui::FrozenTableView* grid) {
  // Setting the same grid again keeps the tree and the snapshot, so Cancel still goes back to the
  // layout taken at the first load.
  if (grid == Grid) return;
  Grid = grid;
  LoadView();
}

void TdlgGridCustomize::LoadView() {
  // Loading stays true while the tree is rebuilt so that setCheckState on new rows does not reach
  // ItemToggled and hide or show grid columns.
  Loading = true;
  tlColumns->clear();
  if (!Grid) {
    Loading = false;
    return;
  }
  // RestoreDefault also calls LoadView, so after it a Cancel returns to the default layout rather
  // than the layout when the dialog opened.
  Snapshot = mb::SaveGridLayout(*Grid);
  QHeaderView* header = Grid->horizontalHeader();
  const QAbstractItemModel* model = Grid->model();
  // The data band first, then the fixed information band; columns in their shown order.
  auto* data = new QTreeWidgetItem(tlColumns, {u"行情数据"_qs});
  auto* info = new QTreeWidgetItem(tlColumns, {u"股票信息"_qs});
  for (int visual = 0; visual < header->count(); ++visual) {
    // Maps each visual position to its logical column so rows follow the header's shown order,
    // while each row keeps the logical index the grid calls need.
    const int column = header->logicalIndex(visual);
    auto* node = new QTreeWidgetItem(column < Grid->frozenColumnCount() ? info : data,
                                     {model->headerData(column, Qt::Horizontal).toString()});
    node->setData(0, kColumnRole, column);
    node->setCheckState(0, Grid->isColumnHidden(column) ? Qt::Unchecked : Qt::Checked);
  }
  // Band rows lose their check box so that only column rows toggle; ItemToggled also ignores rows
  // without a parent.
  for (QTreeWidgetItem* band : {data, info}) band->setFlags(band->flags() & ~Qt::ItemIsUserCheckable);
  tlColumns->expandAll();
  Loading = false;
  // This runs after Loading is cleared, so FocusChanged shows the first data column's width. With
  // no data columns the band row becomes current, CurrentColumn yields -1 and nothing is shown.
  tlColumns->setCurrentItem(data->childCount() ? data->child(0) : data);
}

int TdlgGridCustomize::CurrentColumn() const {
  const QTreeWidgetItem* node = tlColumns->currentItem();
  // Gives -1 when there is no current row or the current row is a band, since only column rows
  // have a parent.
  return node && node->parent() ? node->data(0, kColumnRole).toInt() : -1;
}

void TdlgGridCustomize::ShowWidth(int column) {
  if (column < 0) return;
  // Otherwise setValue would run WidthChanged, which would turn a grid width outside 20..200 into
  // 60 and apply it.
  Loading = true;  // shows the width without checking or applying it
  cxSpinEdit1->setValue(Grid->columnWidth(column));
  Loading = false;
}

void TdlgGridCustomize::FocusChanged(QTreeWidgetItem*) { ShowWidth(CurrentColumn()); }

void TdlgGridCustomize::WidthChanged(int width) {
  if (Loading) return;
  // For example, typing 300 gives checked 60; setValue(60) re-enters with 60, which passes the
  // check and is set as the column's width.
  const int checked = TWidthSpinEdit::Checked(width);
  if (checked != width) {
    cxSpinEdit1->setValue(checked);  // comes back here with the valid width
    return;
  }
  const int column = CurrentColumn();
  if (column >= 0) Grid->setColumnWidth(column, width);
}

void TdlgGridCustomize::ItemToggled(QTreeWidgetItem* node) {
  if (Loading || !node->parent()) return;
  Grid->setColumnHidden(node->data(0, kColumnRole).toInt(), node->checkState(0) != Qt::Checked);
}

void TdlgGridCustomize::MoveCurrent(int step) {
  QTreeWidgetItem* node = tlColumns->currentItem();
  if (!node || !node->parent()) return;
  QTreeWidgetItem* band = node->parent();
  // Moves stay within the band: the first row cannot move up and the last cannot move down.
  const int from = band->indexOfChild(node), to = from + step;
  if (to < 0 || to >= band->childCount()) return;
  const int other = band->child(to)->data(0, kColumnRole).toInt();
  const int column = node->data(0, kColumnRole).toInt();
  // The main view and its frozen view each have their own header, so the section moves in both, to
  // the neighbour's visual position.
  for (QTableView* view : {static_cast<QTableView*>(Grid), Grid->frozenView()}) {
    QHeaderView* header = view->horizontalHeader();
    header->moveSection(header->visualIndex(column), header->visualIndex(other));
  }
  // Loading mutes the handlers while the row is taken out and put back.
  Loading = true;
  band->insertChild(to, band->takeChild(from));
  Loading = false;
  // Taking the row out can change the current item, so the moved row is made current again and
  // scrolled into view.
  tlColumns->setCurrentItem(node);
  tlColumns->scrollToItem(node);
}

void TdlgGridCustomize::FitWidths(bool all) {
  const int column = CurrentColumn();
  if (all) {
    // With all set, every column fits its contents; otherwise only the current column does. The
    // spin box then shows the new width without applying it back.
    Grid->resizeColumnsToContents();
  } else if (column >= 0) {
    Grid->resizeColumnToContents(column);
  }
  ShowWidth(column);
}

void TdlgGridCustomize::Cancel() {
  // Writes back the snapshot from the last LoadView, undoing every edit made since.
  if (Grid) mb::RestoreGridLayout(*Grid, Snapshot);
  reject();
}

void TdlgGridCustomize::RestoreDefault() {
  // Does nothing without a grid or a default layout.
  if (!Grid || DefaultLayout.isEmpty()) return;
  mb::RestoreGridLayout(*Grid, DefaultLayout);
  // Reloads the tree to show the default order and visibility, which also takes a new snapshot.
  LoadView();
}
