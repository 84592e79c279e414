/*
 * Builds a one-column tree of checkable nodes over QTreeWidget, where Qt's auto-tristate flag
 * keeps parents and children in step and nodeState maps Qt's check state onto the shared
 * CheckStateImage values.
 */
#include "platform/ui/check_tree.h"

namespace qxui {

CheckTree::CheckTree(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setIconSize(QSize(16, 16));
}

QTreeWidgetItem* CheckTree::addNode(QTreeWidgetItem* parent, const QString& text, int imageIndex, bool checked) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  node->setText(0, text);
  if (imageIndex >= 0) node->setIcon(0, toolImages().icon(imageIndex));
  // Auto-tristate makes Qt check or clear all descendants along with a node, and show a parent as
  // partly checked from its children.
  node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  // A new child takes part in its parent's state from here on.
  node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  return node;
}

void CheckTree::setNodeChecked(QTreeWidgetItem* node, bool checked) {
  if (node) node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

CheckStateImage CheckTree::nodeState(const QTreeWidgetItem* node) {
  // A null node reads as unchecked.
  switch (node ? node->checkState(0) : Qt::Unchecked) {
    case Qt::Checked:
      return csChecked;
    case Qt::PartiallyChecked:
      return csPartly;
    case Qt::Unchecked:
      break;
  }
  return csUnchecked;
}

}  // namespace qxui
