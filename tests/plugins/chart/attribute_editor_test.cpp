// The attribute editor over the line tool's attributes: its rows, the editors
// by kind, the pen width's fall-back to the default, hiding when it loses the
// focus, and its screenshot.

#include "plugins/chart/dlg_AttributeEditor.h"
#include "plugins/chart/un_UserDrawPainter.h"

#include "tests/fakes/screenshot_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>

namespace {

struct Editor {
  Editor() : tool(new Tqx2UILinePainter) { form.SetAttributes(tool->GetAttributes().get()); }
  QTreeWidgetItem& row(int index) { return *form.tlAttribute().topLevelItem(index); }
  // Opens the row's value editor, lets Enter it, and commits.
  template <class E, class F>
  void edit(int index, F&& enter) {
    QTreeWidget& tree = form.tlAttribute();
    tree.setCurrentItem(&row(index), 1);
    tree.editItem(&row(index), 1);
    auto* editor = tree.findChild<E*>();
    ASSERT_TRUE(editor);
    enter(*editor);
    tree.setCurrentItem(nullptr);                                         // ends the editing, committing it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor goes
  }

  qxcom::ComPtr<Tqx2UILinePainter> tool;
  TdlgAttributeEditor form;
};

TEST(AttributeEditor, ShowsTheToolsAttributesInOrderWithTheirEditors) {
  Editor e;
  EXPECT_EQ(e.form.windowTitle(), QStringLiteral("属性编辑器"));
  EXPECT_EQ(e.form.size(), QSize(243, 383));
  ASSERT_EQ(e.form.tlAttribute().topLevelItemCount(), 3);
  EXPECT_EQ(e.row(0).text(0), QStringLiteral("颜色"));
  EXPECT_EQ(e.row(1).text(0), QStringLiteral("线宽"));
  EXPECT_EQ(e.row(1).text(1), QStringLiteral("1"));
  EXPECT_EQ(e.row(2).text(0), QStringLiteral("线型"));
  EXPECT_FALSE(e.row(0).icon(1).isNull());  // the yellow swatch
  EXPECT_EQ(RowAttribute(e.row(2)), e.tool->GetAttributes()->GetAttribute(2).get());

  e.edit<QComboBox>(2, [](QComboBox& styles) {
    EXPECT_EQ(styles.count(), 5);
    styles.setCurrentIndex(3);
  });
  EXPECT_EQ(e.tool->GetAttributes()->GetAttribute(2)->GetValue().toInt(), 3);
  e.edit<QComboBox>(0, [](QComboBox& colours) { colours.setCurrentIndex(colours.findData(int(qxui::clRed))); });
  EXPECT_EQ(e.tool->GetAttributes()->GetAttribute(0)->GetValue().toInt(), qxui::clRed);
}

TEST(AttributeEditor, AWidthOutsideOneToTwentyBecomesTheDefaultShownAndStored) {
  Editor e;
  e.edit<QSpinBox>(1, [](QSpinBox& width) { width.setValue(7); });
  EXPECT_EQ(e.tool->GetAttributes()->GetAttribute(1)->GetValue().toInt(), 7);
  e.edit<QSpinBox>(1, [](QSpinBox& width) { width.setValue(25); });
  EXPECT_EQ(e.tool->GetAttributes()->GetAttribute(1)->GetValue().toInt(), 1);
  EXPECT_EQ(e.row(1).text(1), QStringLiteral("1"));
}

TEST(AttributeEditor, TheSameAttributesAreNotReloadedAndAColourlessValueIsNamed) {
  Editor e;
  e.row(1).setText(0, QStringLiteral("marker"));
  e.form.SetAttributes(e.tool->GetAttributes().get());
  EXPECT_EQ(e.row(1).text(0), QStringLiteral("marker"));

  const qxcom::ComPtr<Tqx2AttributeManager> other(new Tqx2AttributeManager);
  other->AddAttribute(QStringLiteral("填充"), atqxColor | 0x80, QVariant());
  e.form.SetAttributes(other.get());
  ASSERT_EQ(e.form.tlAttribute().topLevelItemCount(), 1);
  EXPECT_EQ(e.row(0).text(1), QStringLiteral("没有选择颜色"));
}

TEST(AttributeEditor, HidesWhenItLosesTheFocus) {
  Editor e;
  QWidget other;
  e.form.show();
  e.form.activateWindow();
  QApplication::setActiveWindow(&e.form);
  other.show();
  QApplication::setActiveWindow(&other);
  EXPECT_FALSE(e.form.isVisible());
}

TEST(AttributeEditor, Screenshot) {
  Editor e;
  e.form.show();
  const QString dir = qxtest::screenshotFolder();
  EXPECT_TRUE(e.form.grab().save(dir + "/attribute_editor.png"));
}

}  // namespace
