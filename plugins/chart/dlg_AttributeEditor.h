// "属性编辑器": a small tool window listing the attributes of a drawing tool
// (or a drawing) with an editor per row chosen by the attribute's kind: a
// spin box for whole numbers, a text field, a colour list, a pen-style list
// with pictures, and a pen-width spin box. An edited value goes straight to
// the attribute. The window hides when it loses the focus.
#pragma once

#include "plugins/chart/un_UserDrawInterface.h"

#include <QTreeWidget>
#include <QWidget>

class TdlgAttributeEditor : public QWidget {
 public:
  explicit TdlgAttributeEditor(QWidget* parent = nullptr);

  // Shows the attributes in order; nothing when they are the ones shown.
  void SetAttributes(Iqx2AttributeManager* Attributes);
  Iqx2AttributeManager* ShownAttributes() const { return Shown.get(); }
  QTreeWidget& tlAttribute() { return *Tree; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void showValue(QTreeWidgetItem& Row, Iqx2Attribute& Attribute);

  QTreeWidget* Tree;
  qxcom::ComPtr<Iqx2AttributeManager> Shown;
};

// The attribute of a row of the editor's list (none for a row without one).
Iqx2Attribute* RowAttribute(const QTreeWidgetItem& Row);
// The picture of a pen style 0 .. 4, a line across the given size.
QPixmap PenStylePicture(int32_t Style, QSize Size);
