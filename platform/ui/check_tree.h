// A tree of nodes with check marks in three states: checking a node checks
// every node below it, and a node above shows "partly" while only some of
// its children are checked.
#pragma once

#include "platform/ui/image_list.h"

#include <QTreeWidget>

namespace qxui {

class CheckTree : public QTreeWidget {
 public:
  explicit CheckTree(QWidget* parent = nullptr);

  // A new last child of parent (a top-level node for null) with a glyph
  // from the shared tool images (-1: none).
  QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, int imageIndex, bool checked);
  void setNodeChecked(QTreeWidgetItem* node, bool checked);
  // csUnchecked, csChecked or csPartly.
  static CheckStateImage nodeState(const QTreeWidgetItem* node);
};

}  // namespace qxui
