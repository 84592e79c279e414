// The quarterly-holdings browser over the demo market: its load through the
// host's real objects, the quarters and their box, the fund tree's
// double-click rule, the saved selections and a screenshot.
#include "platform/com/codec.h"
#include "platform/ui/check_tree.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "platform/ui/frozen_table.h"
#include "platform/ui/messages.h"
#include "plugins/trust/frm_FundStock.h"
#include "plugins/trust/un_FundStockGrid.h"
#include "qx2base/chart/un_QX2_DrawCanvas.h"
#include "qx2base/frames/CMPaint.h"
#include "qxPublic/un_KlineDrawerComponent.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/picture_checks.h"
#include "tests/plugins/trust/demo_store.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

class HoldingsBrowserOverDemo : public trust_test::DemoStore {
 protected:
  // Each test gets a fresh frame over the shared demo store. The frame is shown at 1200 by 700 and
  // has finished its first load before the test body runs.
  void SetUp() override {
    // The application fonts are set before the frame is made, so the widths the tests measure come
    // from those fonts.
    qxui::setupApplicationFonts(*qApp);
    // The resource dialog is taken here, before the frame exists, and released in TearDown only
    // after the frame is deleted.
    GetResourceDialog();
    frame = TfrmQXBase::Create<TfrmFundStock>();
    // Every message the frame would show is recorded instead and answered with No, so no modal box
    // stops the test.
    frame->ShowMessage = [this](const QString& Text, unsigned) {
      messages << Text;
      return qxui::IDNO;
    };
    frame->resize(1200, 700);
    frame->show();
    ASSERT_TRUE(frame->DoInitialize(nullptr));
    // DoInitialize only starts the load. Events are pumped until the frame stops loading, bounded
    // by the hang guard, so every test starts with a filled grid.
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return !frame->IsLoading(); }, qxtest::kHangGuardMs));
  }
  void TearDown() override {
    // The frame is told before it is deleted, in the same order the main window uses when it drops
    // a page.
    frame->BeforeDestruction();
    delete frame;
    ReleaseResourceDialog();
  }
  // Walks two levels: top-level items are managers and their children are funds. Only the funds'
  // check states are read, in tree order.
  std::vector<QTreeWidgetItem*> checkedFunds() const {
    std::vector<QTreeWidgetItem*> checked;
    for (int m = 0; m < frame->FundTree()->topLevelItemCount(); ++m)
      for (int f = 0; f < frame->FundTree()->topLevelItem(m)->childCount(); ++f)
        if (frame->FundTree()->topLevelItem(m)->child(f)->checkState(0) == Qt::Checked)
          checked.push_back(frame->FundTree()->topLevelItem(m)->child(f));
    return checked;
  }
  // Counts only the second-level items, so the managers themselves are not counted.
  int fundCount() const {
    int count = 0;
    for (int m = 0; m < frame->FundTree()->topLevelItemCount(); ++m)
      count += frame->FundTree()->topLevelItem(m)->childCount();
    return count;
  }
  QAbstractItemModel* view() const { return frame->Grid()->model(); }

  TfrmFundStock* frame = nullptr;
  // Message texts in the order the frame showed them.
  QStringList messages;
};

TEST_F(HoldingsBrowserOverDemo, OpensOnTheLatestQuarterWithEveryFundChecked) {
  QComboBox* quarters = frame->QuarterCombo();
  ASSERT_GE(quarters->count(), 2);
  // Quarter indices count from the oldest, so the latest quarter has the highest index.
  EXPECT_EQ(frame->QuarterIndex(), quarters->count() - 1);
  EXPECT_TRUE(quarters->currentText().contains(QRegularExpression(QStringLiteral("^\\d{4} 年第 [一二三四] 季度$"))))
      << quarters->currentText().toStdString();
  // The box lists quarters newest first, and each item carries its quarter index as data.
  EXPECT_EQ(quarters->itemData(0).toInt(), frame->QuarterIndex()) << "the latest quarter first";
  ASSERT_GT(fundCount(), 0);
  EXPECT_EQ(int(checkedFunds().size()), fundCount());
  ASSERT_GT(view()->rowCount(), 0);
  // The market value held sorts descending with empty cells last.
  bool emptySeen = false;
  // Starts above any real value so the first row always passes the descending check.
  double last = 1e300;
  for (int row = 0; row < view()->rowCount(); ++row) {
    // Qt::UserRole holds the raw number behind the cell; an invalid variant marks an empty cell.
    const QVariant money = view()->index(row, fscHoldMoney).data(Qt::UserRole);
    EXPECT_EQ(view()->index(row, fscNo).data().toInt(), row + 1);
    if (!money.isValid()) {
      emptySeen = true;
      continue;
    }
    // After the first empty cell, no later row may carry a value.
    EXPECT_FALSE(emptySeen) << "row " << row;
    EXPECT_LE(money.toDouble(), last);
    last = money.toDouble();
  }
  // The focused stock's funds.
  EXPECT_EQ(frame->Grid()->currentIndex().row(), 0);
  EXPECT_GT(frame->FundList()->topLevelItemCount(), 0);
  // First opening without settings: the tree is hidden until "显示列表".
  EXPECT_EQ(frame->TreeSplitter()->sizes().value(0), 0);
  frame->SetTreeVisible(true);
  EXPECT_EQ(frame->TreeSplitter()->sizes().value(0), 226);
}

TEST_F(HoldingsBrowserOverDemo, QuartersStepWithinTheListAndTheSameQuarterDoesNothing) {
  const int latest = frame->QuarterIndex();
  // Out-of-range indices are clamped: past the end gives the latest quarter, below zero gives the
  // oldest.
  frame->ChooseQuarter(latest + 5);
  EXPECT_EQ(frame->QuarterIndex(), latest);
  frame->ChooseQuarter(-3);
  EXPECT_EQ(frame->QuarterIndex(), 0);
  EXPECT_TRUE(frame->IsQuarterComplete()) << "an older quarter is complete";
  for (int row = 0; row < view()->rowCount(); ++row) {
    SCOPED_TRACE(row);
    // The oldest quarter has nothing before it to compare with, so every row counts as an
    // increase.
    EXPECT_FALSE(view()->index(row, fscLastMoney).data(Qt::UserRole).isValid()) << "no quarter before the oldest";
    EXPECT_EQ(view()->index(row, fscRise).data().toString(), QStringLiteral("增"));
  }
  frame->ChooseQuarter(latest);
  EXPECT_EQ(frame->QuarterIndex(), latest);
  // The box's current item follows the index that was chosen.
  EXPECT_EQ(frame->QuarterCombo()->currentData().toInt(), latest);
}

// In the application's font every quarter's text is shown whole in the
// tool bar's box, beside its arrow.
TEST_F(HoldingsBrowserOverDemo, EveryQuarterTextFitsTheBoxBesideItsArrow) {
  QComboBox* quarters = frame->QuarterCombo();
  ASSERT_GE(quarters->count(), 1);
  QApplication::processEvents();  // the bar built after the frame was shown shows and lays out
  ASSERT_TRUE(quarters->isVisible());
  // The option is filled the way the combo itself paints, so subControlRect returns this style's
  // edit field.
  QStyleOptionComboBox option;
  option.initFrom(quarters);
  option.frame = quarters->hasFrame();
  // The style draws the text one pixel inside the field at each side.
  const int room =
      quarters->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, quarters).width() -
      2;
  // Starts empty, with zero advance. Only a strictly wider text replaces it, so among equal widths
  // the earlier item is kept.
  QString longest;
  for (int i = 0; i < quarters->count(); ++i)
    if (quarters->fontMetrics().horizontalAdvance(quarters->itemText(i)) >
        quarters->fontMetrics().horizontalAdvance(longest))
      longest = quarters->itemText(i);
  EXPECT_LE(quarters->fontMetrics().horizontalAdvance(longest), room)
      << longest.toStdString() << " in a box " << quarters->width() << " wide";
}

TEST_F(HoldingsBrowserOverDemo, DoubleClickChecksAFundAloneAndThenAllAgainAsEscapeDoes) {
  QTreeWidget* tree = frame->FundTree();
  QTreeWidgetItem* manager = tree->topLevelItem(0);
  ASSERT_GT(manager->childCount(), 0);
  QTreeWidgetItem* fund = manager->child(0);
  // Row count with every fund checked. Checking fewer funds must never raise it.
  const int rowsAll = view()->rowCount();

  frame->ToggleAlone(fund);
  EXPECT_EQ(checkedFunds(), std::vector<QTreeWidgetItem*>{fund});
  EXPECT_LE(view()->rowCount(), rowsAll);
  frame->ToggleAlone(fund);  // the only checked fund: all again
  EXPECT_EQ(int(checkedFunds().size()), fundCount());

  // Double-clicking a manager checks that manager's funds alone.
  frame->ToggleAlone(manager);
  EXPECT_EQ(int(checkedFunds().size()), manager->childCount());
  frame->ToggleAlone(manager);  // only its funds are checked: all again
  EXPECT_EQ(int(checkedFunds().size()), fundCount());
  EXPECT_EQ(view()->rowCount(), rowsAll);

  frame->ToggleAlone(fund);
  // Escape checks every fund again and restores the full grid.
  QTest::keyClick(tree, Qt::Key_Escape);  // every fund again
  EXPECT_EQ(int(checkedFunds().size()), fundCount());
  EXPECT_EQ(view()->rowCount(), rowsAll);
}

TEST_F(HoldingsBrowserOverDemo, SavesTheSelectedStocksAsGbkLinesOrClipboardText) {
  // With no selection, each of the four save kinds shows the same hint and saves nothing.
  frame->Grid()->clearSelection();
  for (int tag : {0, 1, 2, 3}) frame->SaveSelection(tag);
  EXPECT_EQ(messages, QStringList(4, QStringLiteral("请先选择需要保存的股票")));

  messages.clear();
  frame->Grid()->selectRow(0);
  // Row 1 is added with the Rows flag, so two whole rows are selected.
  frame->Grid()->selectionModel()->select(view()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // One code, tab, name and CRLF line per selected row, in row order.
  QString expected;
  for (int row : {0, 1})
    expected +=
        view()->index(row, fscCode).data().toString() + '\t' + view()->index(row, fscName).data().toString() + "\r\n";
  // Kind 3 puts the lines on the clipboard.
  frame->SaveSelection(3);
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
  EXPECT_EQ(messages.value(0), QStringLiteral("成功！选择的板块已经复制到剪贴板。"));

  QTemporaryDir dir;
  const QString path = dir.filePath("stocks.txt");
  // The file dialog is replaced by a fixed path inside the temporary directory.
  frame->AskTextFileName = [&] { return path; };
  frame->SaveSelection(2);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  // The file holds the same lines as the clipboard text, converted to GBK.
  EXPECT_EQ(bytes.toStdString(), qxcom::utf16ToGbk(expected.toStdU16String()));
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  // The save message is the second one, after the clipboard message.
  EXPECT_TRUE(messages.value(1).startsWith(QStringLiteral("保存文件成功：") + path));
}

// The browser as the user first meets it, the fund list open: the funds, the
// latest quarter's stocks, the focused stock's funds with each value under its
// caption, and its candles over the whole pane.
TEST_F(HoldingsBrowserOverDemo, Screenshot) {
  frame->SetTreeVisible(true);
  QApplication::processEvents();
  const QImage shot = frame->grab().toImage();
  SaveScreenshot(shot, "trust_holdings_browser_demo.png");
  using qxtest::AreaIn;
  using qxtest::DistinctColours;
  // More than 20 colours in a viewport is taken as a sign that it drew content, not a blank fill.
  EXPECT_GT(DistinctColours(shot, AreaIn(*frame, *frame->FundTree()->viewport())), 20);
  ASSERT_GT(view()->rowCount(), 0);
  EXPECT_GT(DistinctColours(shot, AreaIn(*frame, *frame->Grid()->viewport())), 20);

  QTreeWidget& funds = *frame->FundList();
  ASSERT_GT(funds.topLevelItemCount(), 0);
  // Column 6 holds the holding change.
  EXPECT_FALSE(funds.topLevelItem(0)->text(6).isEmpty()) << "the change of the largest holder";
  int filled = 0;
  // The widths of the visible sections are added up and must equal the viewport width exactly.
  for (int c = 0; c < funds.columnCount(); ++c)
    if (!funds.isColumnHidden(c)) filled += funds.header()->sectionSize(c);
  EXPECT_EQ(filled, funds.viewport()->width()) << "the columns fill the list";
  EXPECT_EQ(funds.header()->sectionSize(6), 56) << "持股变化 stays as wide as its caption";

  const int focused = frame->Grid()->currentIndex().row();
  ASSERT_GE(focused, 0);
  // The candle drawer follows the grid's focused row.
  EXPECT_EQ(frame->CandlePane()->Drawer()->StockCode, view()->index(focused, fscCode).data().toString());
  QWidget& candles = *frame->CandleBox();
  const Tqx2Bounds drawn =
      static_cast<Tqx2DrawCanvas*>(frame->CandlePane()->Drawer()->Get_qxCanavs())->Get_CanvasBounds();
  // The canvas bounds must match the candle box size.
  EXPECT_EQ(QSize(drawn.Width, drawn.Height), candles.size()) << "the candles are laid out over the whole pane";
  EXPECT_GT(DistinctColours(shot, AreaIn(*frame, candles)), 10);
}

}  // namespace
