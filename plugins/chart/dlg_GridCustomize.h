// The grid options dialog (表格选项) of the market browser: the columns by
// band with their visibility, their order within the band and their width,
// and the default layout.
#pragma once

#include <QByteArray>
#include <QDialog>

class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
namespace qxui {
class FrozenTableView;
}

class TdlgGridCustomize : public QDialog {
 public:
  explicit TdlgGridCustomize(QWidget* owner);

  // Loads the grid (nothing happens for the grid already loaded) and takes
  // the snapshot that 取消 writes back.
  void SetGridView(qxui::FrozenTableView* grid);
  void SetDefaultLayout(const QByteArray& layout) { DefaultLayout = layout; }

  QTreeWidget* Tree() const { return tlColumns; }
  QSpinBox* WidthEdit() const { return cxSpinEdit1; }
  QPushButton* Button(const QString& caption) const;

 private:
  void LoadView();
  void ShowWidth(int column);
  void FocusChanged(QTreeWidgetItem* node);
  void WidthChanged(int width);
  void ItemToggled(QTreeWidgetItem* node);
  void MoveCurrent(int step);
  void FitWidths(bool all);
  void Cancel();
  void RestoreDefault();
  int CurrentColumn() const;

  QTreeWidget* tlColumns;
  QSpinBox* cxSpinEdit1;
  qxui::FrozenTableView* Grid = nullptr;
  QByteArray Snapshot, DefaultLayout;
  bool Loading = false;
};
