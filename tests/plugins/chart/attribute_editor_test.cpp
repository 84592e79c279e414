// The attribute editor over the line tool's attributes: its rows, the editors
// by kind, the pen width's fall-back to the default, hiding when it loses the
// focus, and its screenshot.

#include "plugins/chart/dlg_AttributeEditor.h"
#include "plugins/chart/un_UserDrawPainter.h"

#include "tests/fakes/screenshot_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QTest>

namespace {

// Pairs a new line tool with an editor form loaded with that tool's attribute manager, so every
// edit made in the form can be read back from the tool.
struct Editor {
  Editor() : tool(new Tqx2UILinePainter) { form.SetAttributes(tool->GetAttributes().get()); }
  QTreeWidgetItem& row(int index) { return *form.tlAttribute().topLevelItem(index); }
  // Opens the row's value editor, lets Enter it, and commits.
  template <class E, class F>
  void edit(int index, F&& enter) {
    QTreeWidget& tree = form.tlAttribute();
    // The row is made current in column 1 before editItem, so the value column's editor opens. If
    // no editor of type E is found, the assertion returns from edit without calling enter.
    tree.setCurrentItem(&row(index), 1);
    tree.editItem(&row(index), 1);
    auto* editor = tree.findChild<E*>();
    ASSERT_TRUE(editor);
    enter(*editor);
    tree.setCurrentItem(nullptr);                                         // ends the editing, committing it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor goes
  }

  // tool is declared before form, so the form is destroyed first and never outlives the tool whose
  // attributes it shows.
  qxcom::ComPtr<Tqx2UILinePainter> tool;
  TdlgAttributeEditor form;
};

// Rows follow the manager's attribute order: colour, width, line style. RowAttribute ties row 2 to
// the manager's attribute 2 object itself.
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

  // The style editor offers five entries. Index 3 is written to the attribute only once the
  // editing ends inside edit.
  e.edit<QComboBox>(2, [](QComboBox& styles) {
    EXPECT_EQ(styles.count(), 5);
    styles.setCurrentIndex(3);
  });
  EXPECT_EQ(e.tool->GetAttributes()->GetAttribute(2)->GetValue().toInt(), 3);
  // The colour combo carries colour values as item data, so findData(clRed) selects red and the
  // attribute then stores clRed.
  e.edit<QComboBox>(0, [](QComboBox& colours) { colours.setCurrentIndex(colours.findData(int(qxui::clRed))); });
  EXPECT_EQ(e.tool->GetAttributes()->GetAttribute(0)->GetValue().toInt(), qxui::clRed);
}

// A width of 7 lies inside 1..20 and is stored as given. A width of 25 lies outside, so both the
// stored value and the row's text fall back to 1.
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
  // Renaming row 1 and then loading the same manager again keeps the rename, which shows the rows
  // were not rebuilt.
  e.row(1).setText(0, QStringLiteral("marker"));
  e.form.SetAttributes(e.tool->GetAttributes().get());
  EXPECT_EQ(e.row(1).text(0), QStringLiteral("marker"));

  // A colour attribute with an empty QVariant value shows the text 没有选择颜色 instead of a swatch.
  // Loading a different manager replaces all rows, leaving one.
  const qxcom::ComPtr<Tqx2AttributeManager> other(new Tqx2AttributeManager);
  other->AddAttribute(QStringLiteral("填充"), atqxColor | 0x80, QVariant());
  e.form.SetAttributes(other.get());
  ASSERT_EQ(e.form.tlAttribute().topLevelItemCount(), 1);
  EXPECT_EQ(e.row(0).text(1), QStringLiteral("没有选择颜色"));
}

// Only the change of active window is made here; the form is never closed or hidden directly.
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

// The pixels of a cell of the editor's picture that pass Test.
template <class F>
int cellPixels(Editor& e, const QImage& picture, int row, int column, F&& test) {
  // The row's rectangle in the viewport and the header's section position and size give the cell.
  // It is mapped from viewport to form coordinates, since the picture is a grab of the whole form.
  QTreeWidget& tree = e.form.tlAttribute();
  const QRect line = tree.visualItemRect(&e.row(row));
  const QHeaderView& header = *tree.header();
  const QRect cell(tree.viewport()->mapTo(&e.form, QPoint(header.sectionViewportPosition(column), line.top())),
                   QSize(header.sectionSize(column), line.height()));
  int count = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int x = cell.left(); x <= cell.right(); ++x) count += test(picture.pixelColor(x, y)) ? 1 : 0;
  return count;
}

// A lightness under 100 (of 255) counts as ink for text or line samples against the light cells.
bool dark(const QColor& c) { return c.lightness() < 100; }

// The picture: each attribute's name, the yellow swatch of the colour, the
// width's number and the sample of the solid line style.
TEST(AttributeEditor, Screenshot) {
  // The picture is saved before any check, so the file is written even when a check fails.
  Editor e;
  e.form.show();
  const QString dir = qxtest::screenshotFolder();
  const QImage picture = e.form.grab().toImage();
  EXPECT_TRUE(picture.save(dir + "/attribute_editor.png"));

  for (int row = 0; row < 3; ++row) EXPECT_GT(cellPixels(e, picture, row, 0, dark), 10) << "the name of row " << row;
  // The colour cell must hold over 100 exactly yellow pixels, while the width cell holds none, so
  // the swatch stays in its own row.
  EXPECT_GT(cellPixels(e, picture, 0, 1, [](const QColor& c) { return c == QColor(Qt::yellow); }), 100);
  EXPECT_GT(cellPixels(e, picture, 1, 1, dark), 5) << "the width";
  EXPECT_EQ(cellPixels(e, picture, 1, 1, [](const QColor& c) { return c == QColor(Qt::yellow); }), 0);
  EXPECT_GT(cellPixels(e, picture, 2, 1, dark), 40) << "the line sample";
}

}  // namespace
