/*
 * Tests the shared UI widgets: the tool and check-mark image lists and a list built by hand, the
 * toolbar with its plain, grouped check and drop-down buttons, the check tree's propagation of
 * checks, the frozen-column band of a table view, and the menu-bar style that draws captions
 * beside images. Each test builds its widgets on the stack and checks their state, their geometry
 * or the pixels of a grab. The blank helper is shared by the image-list tests to tell an empty
 * picture from a drawn one.
 */
#include "platform/ui/check_tree.h"
#include "platform/ui/frozen_table.h"
#include "platform/ui/image_list.h"
#include "platform/ui/menu_bar_style.h"
#include "platform/ui/toolbar.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QToolButton>

using namespace qxui;

namespace {

// A picture counts as blank when every pixel has alpha 0. An image with no pixels also counts as
// blank, because neither loop runs.
bool blank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

}  // namespace

// Each tool picture must be 16 by 16, not wholly transparent, and differ from the picture before
// it. The one exception is tiMark, which may repeat its predecessor.
TEST(ImageLists, SharedListsHaveTheirSizesAndDistinctPictures) {
  const ImageList& tools = toolImages();
  ASSERT_EQ(tools.count(), kToolImageCount);
  EXPECT_EQ(tools.width(), 16);
  for (int i = 0; i < tools.count(); ++i) {
    EXPECT_EQ(tools.image(i).size(), QSize(16, 16)) << i;
    EXPECT_FALSE(blank(tools.image(i))) << i;
    if (i > 0 && i != tiMark) {
      EXPECT_NE(tools.image(i), tools.image(i - 1)) << i;
    }
  }
  // In the check-state list csNone is the transparent picture, so a node with no mark shows
  // nothing, while checked and unchecked are 13 by 13 and differ from each other.
  const ImageList& marks = checkStateImages();
  ASSERT_EQ(marks.count(), kCheckStateImageCount);
  EXPECT_EQ(marks.image(csChecked).size(), QSize(13, 13));
  EXPECT_TRUE(blank(marks.image(csNone)));
  EXPECT_NE(marks.image(csChecked), marks.image(csUnchecked));
}

// A 32 by 8 picture added to a 16 by 16 list is scaled to 16 by 16 and gets index 0. Indices
// outside 0..count-1, here 1 and -1, read a null image, and remove(1) returns false and leaves the
// count at 1.
TEST(ImageLists, AddScalesAndOutOfRangeChangesNothing) {
  ImageList list(16, 16);
  QImage big(32, 8, QImage::Format_ARGB32);
  big.fill(Qt::red);
  EXPECT_EQ(list.add(big), 0);
  EXPECT_EQ(list.image(0).size(), QSize(16, 16));
  EXPECT_TRUE(list.image(1).isNull());
  EXPECT_TRUE(list.image(-1).isNull());
  EXPECT_FALSE(list.remove(1));
  EXPECT_EQ(list.count(), 1);
  EXPECT_TRUE(list.remove(0));
  EXPECT_EQ(list.count(), 0);
}

// The bar ends with five entries in order: the plain button, the separator that beginGroup adds,
// the two check buttons of group 1, and the drop-down button.
TEST(ToolBar, ItemsGroupsAndCheckButtons) {
  ToolBar bar;
  int clicks = 0;
  QAction* previous = bar.addButton("前一天", "前一天", tiPreviousDay, [&] { ++clicks; });
  bar.beginGroup();
  // Group 1 holds none, which starts unchecked, and line, which starts checked and is shown as a
  // glyph only; neither gets a click handler.
  QAction* none = bar.addCheckButton("不选择", "不选择任何绘图工具", tiNoTool, 1, false, {});
  QAction* line = bar.addCheckButton("直线", "直线", tiLineTool, 1, true, {}, ItemShows::Glyph);
  QMenu menu;
  // The two calls produce two items with one separator between them, as the count of 3 and the
  // check on actions()[1] below confirm.
  addMenuItem(&menu, "青霄板块", -1, {});
  addMenuItem(&menu, "文本文件", tiSave, {}, true);
  QAction* save = bar.addDropDownButton("保存板块", "捕获的股票保存为板块", tiSaveBoard, &menu, [&] { ++clicks; });

  // The plain button and the drop-down's main action each run their handler once, so clicks ends
  // at 2.
  previous->trigger();
  save->trigger();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(previous->icon().isNull());
  EXPECT_EQ(previous->toolTip(), "前一天");
  EXPECT_EQ(menu.actions().size(), 3);  // item, separator, item
  EXPECT_TRUE(menu.actions()[1]->isSeparator());

  const QList<QAction*> actions = bar.actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_TRUE(actions[1]->isSeparator());

  // One of a group at a time, and all may be up.
  EXPECT_TRUE(line->isChecked());
  // Triggering the unchecked none checks it and unchecks line, so only one button of the group is
  // down. Triggering none again unchecks it and leaves every button of the group up.
  none->trigger();
  EXPECT_TRUE(none->isChecked());
  EXPECT_FALSE(line->isChecked());
  none->trigger();
  EXPECT_FALSE(none->isChecked());

  // The glyph-only line button must show its icon without text. The save button must use
  // MenuButtonPopup, so its main part runs the handler and its arrow opens the menu.
  auto* lineButton = qobject_cast<QToolButton*>(bar.widgetForAction(line));
  ASSERT_NE(lineButton, nullptr);
  EXPECT_EQ(lineButton->toolButtonStyle(), Qt::ToolButtonIconOnly);
  auto* saveButton = qobject_cast<QToolButton*>(bar.widgetForAction(save));
  ASSERT_NE(saveButton, nullptr);
  EXPECT_EQ(saveButton->popupMode(), QToolButton::MenuButtonPopup);
}

// The tree is pack > {a > {a1, a2}, b}. Checking a1 alone leaves a with one of its two children
// checked, so a and pack both read csPartly.
TEST(CheckTree, CheckingFlowsDownAndPartlyShowsUp) {
  CheckTree tree;
  QTreeWidgetItem* pack = tree.addNode(nullptr, "系统板块", tiSystemPack, false);
  QTreeWidgetItem* a = tree.addNode(pack, "行业", tiBoard, false);
  QTreeWidgetItem* a1 = tree.addNode(a, "银行", tiBoard, false);
  QTreeWidgetItem* a2 = tree.addNode(a, "保险", tiBoard, false);
  QTreeWidgetItem* b = tree.addNode(pack, "地区", tiBoard, false);

  tree.setNodeChecked(a1, true);
  EXPECT_EQ(CheckTree::nodeState(a1), csChecked);
  EXPECT_EQ(CheckTree::nodeState(a), csPartly);
  EXPECT_EQ(CheckTree::nodeState(pack), csPartly);

  // Checking pack carries the check down to every descendant, so all five nodes read csChecked.
  tree.setNodeChecked(pack, true);
  for (QTreeWidgetItem* n : {pack, a, a1, a2, b})
    EXPECT_EQ(CheckTree::nodeState(n), csChecked) << n->text(0).toStdString();

  // Unchecking the leaf b leaves pack with mixed children (a checked, b not), so pack turns
  // csPartly. a keeps csChecked, since its own children were not touched.
  tree.setNodeChecked(b, false);
  EXPECT_EQ(CheckTree::nodeState(pack), csPartly);
  EXPECT_EQ(CheckTree::nodeState(a), csChecked);
}

// With columns 0 and 1 at 60 and 40 pixels and two frozen columns, the band shows only those two
// and is 60 + 40 = 100 wide. It shares the main view's selection model, so a selection made in
// either view shows in both.
TEST(FrozenTable, BandShowsOnlyTheFrozenColumns) {
  QStandardItemModel model(5, 6);
  FrozenTableView view;
  view.setModel(&model);
  view.resize(400, 200);
  view.setColumnWidth(0, 60);
  view.setColumnWidth(1, 40);
  view.setFrozenColumnCount(2);
  QTableView* band = view.frozenView();
  EXPECT_FALSE(band->isHidden());
  EXPECT_FALSE(band->isColumnHidden(1));
  EXPECT_TRUE(band->isColumnHidden(2));
  EXPECT_EQ(band->width(), 100);
  EXPECT_EQ(band->selectionModel(), view.selectionModel());
  // After column 0 is widened to 80, the band is 80 + 40 = 120 wide. Setting zero frozen columns
  // then hides the band altogether.
  view.setColumnWidth(0, 80);  // resizing a frozen column follows into the band
  EXPECT_EQ(band->columnWidth(0), 80);
  EXPECT_EQ(band->width(), 120);
  view.setFrozenColumnCount(0);
  EXPECT_TRUE(band->isHidden());
}

// A menu-bar item with an image shows its caption beside the image: the
// bar's own drawing would show the image alone and leave the caption out.
TEST(MenuBarStyle, ItemsWithAnImageShowTheCaptionBesideIt) {
  // The bar is sized and shown so that actionGeometry and grab reflect real layout and drawing.
  QMenuBar bar;
  showCaptionsBesideImages(&bar);
  QPixmap square(16, 16);
  square.fill(Qt::darkBlue);
  QAction* withImage = bar.addAction(QIcon(square), QStringLiteral("网络教室"));
  QAction* captionOnly = bar.addAction(QStringLiteral("帮助(&H)"));
  bar.resize(400, bar.sizeHint().height());
  bar.show();

  // The image item must be at least as wide as the 16-pixel image plus the caption's text advance,
  // and the caption-only item must begin to its right.
  const QRect item = bar.actionGeometry(withImage);
  const int caption = bar.fontMetrics().horizontalAdvance(QStringLiteral("网络教室"));
  EXPECT_GE(item.width(), 16 + caption);
  EXPECT_GT(bar.actionGeometry(captionOnly).left(), item.right());

  // Dark caption pixels to the right of the image.
  const QImage shot = bar.grab().toImage();
  // The background is sampled one pixel inside the item's top-right corner. A pixel counts as
  // caption when its grey is more than 60 below that background, and the scan covers only the
  // right half of the item, away from the image.
  const QRgb background = shot.pixel(item.right() - 1, item.top() + 1);
  int captionPixels = 0;
  for (int x = item.center().x(); x < item.right(); ++x)
    for (int y = item.top(); y < item.bottom(); ++y)
      if (qGray(shot.pixel(x, y)) + 60 < qGray(background)) ++captionPixels;
  // More than 20 such dark pixels means caption glyphs were drawn beside the image.
  EXPECT_GT(captionPixels, 20);
}
