// The board stocks dialog over a fake stock table, K-line window factory and
// new-board dialog.
#include "platform/ui/fonts.h"
#include "qxPublic/dlg_BoardStock.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/qxPublic/plugin_fixture.h"
#include "tests/fakes/service_fakes.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace {

using namespace qxpublic_test;

// Four stocks with id, code and name; id 1 has code 000001. The services are offered before
// initialized() so that the plugin finds them, and the dialog is made after the plugin.
class BoardStock : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    table->Rows = {{600000, u"600000", u"浦发银行"},
                   {600016, u"600016", u"民生银行"},
                   {1, u"000001", u"平安银行"},
                   {600036, u"600036", u"招商银行"}};
    offer<IStkIDs>(IID_IStkIDs, table);
    offer<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, klineWindows);
    offer<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard, newBoard);
    plugin = initialized();
    dialog = std::make_unique<TdlgBoardStock>();
  }
  void TearDown() override {
    // The dialog goes before the plugin, the reverse of SetUp.
    dialog.reset();
    plugin.reset();
    PluginTest::TearDown();
  }
  // Shows the dialog with the mouse pointer over the list's viewport point.
  void pointAt(QPoint viewportPoint) {
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCursor::setPos(dialog->List()->viewport()->mapToGlobal(viewportPoint));
  }
  QPoint rowCentre(int row) const {
    const QTableView* list = dialog->List();
    return {list->columnViewportPosition(colName) + 5, list->rowViewportPosition(row) + 12};
  }
  // Display text of the cell.
  QString cell(int row, int column) const { return dialog->Stocks().index(row, column).data().toString(); }

  qxcom::ComPtr<FakeStockTable> table{new FakeStockTable};
  qxcom::ComPtr<FakeKlineFactory> klineWindows{new FakeKlineFactory};
  qxcom::ComPtr<FakeNewBoard> newBoard{new FakeNewBoard};
  qxcom::ComPtr<Iqx2Plugin2> plugin;
  std::unique_ptr<TdlgBoardStock> dialog;
};

TEST_F(BoardStock, ListsTheStocksTheTableKnows) {
  dialog->ShowBoard(QStringLiteral("未知板块"), {5, 6});
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("未知板块"));
  EXPECT_EQ(dialog->Stocks().rowCount(), 0);

  // Ids the table lacks (7) are dropped; the rest keep the order asked for: 600016, 600000, 1.
  dialog->ShowBoard(QStringLiteral("银行"), {600016, 7, 600000, 1});
  ASSERT_EQ(dialog->Stocks().rowCount(), 3);
  // colNo counts from 1.
  EXPECT_EQ(cell(0, colNo), "1");
  EXPECT_EQ(cell(0, colCode), "600016");
  EXPECT_EQ(cell(1, colName), QStringLiteral("浦发银行"));
  EXPECT_EQ(cell(2, colStockID), "1");
  EXPECT_EQ(dialog->Stocks().FindRow(600000), 1);
  EXPECT_EQ(dialog->Stocks().FindRow(7), -1);
  EXPECT_TRUE(dialog->List()->isColumnHidden(colStockID));
  EXPECT_FALSE(dialog->List()->isColumnHidden(colDAR));
  EXPECT_EQ(dialog->List()->verticalHeader()->defaultSectionSize(), 24);
}

TEST_F(BoardStock, ValuesAreFormattedColouredAndSortedHighestFirst) {
  const std::pair<double, const char*> formats[] = {
      {1234.5, "1,234.50"}, {-0.004, "-0.00"}, {0, "0.00"}, {-1234567.891, "-1,234,567.89"}};
  // Two decimals with thousands separators; -0.004 rounds to -0.00 and keeps its sign.
  for (const auto& [value, text] : formats) EXPECT_EQ(FormatBoardStockValue(value), text);

  dialog->ShowBoard(QStringLiteral("银行"), {600000, 600016, 1, 600036});
  TBoardStockModel& stocks = dialog->Stocks();
  // Rows are 600000 at -2.5, 600016 at 0, 000001 with no value, and 600036 at 7.25.
  stocks.SetValue(0, -2.5);
  stocks.SetValue(1, 0.0);
  stocks.SetValue(3, 7.25);
  stocks.SetHighLight(3, true);
  // Highest value first, rows without a value last; the highlight stays with 600036, and colNo is
  // renumbered.
  stocks.SortByValue();
  EXPECT_EQ(cell(0, colCode), "600036");
  EXPECT_EQ(cell(1, colCode), "600016");
  EXPECT_EQ(cell(2, colCode), "600000");
  EXPECT_EQ(cell(3, colCode), "000001") << "no value: last";
  EXPECT_EQ(cell(3, colDAR), "");
  EXPECT_EQ(cell(0, colNo), "1");
  const auto colour = [&](int row) { return stocks.index(row, colDAR).data(Qt::ForegroundRole); };
  // Positive values are red and negative ones blue.
  EXPECT_EQ(colour(0).value<QColor>(), QColor(Qt::red));
  EXPECT_FALSE(colour(1).isValid()) << "0 keeps the default colour";
  EXPECT_EQ(colour(2).value<QColor>(), QColor(Qt::blue));
  EXPECT_TRUE(stocks.index(0, colName).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(stocks.index(1, colName).data(Qt::FontRole).isValid());
  // Only even rows get a background.
  EXPECT_TRUE(stocks.index(0, colCode).data(Qt::BackgroundRole).isValid()) << "even rows";
  EXPECT_FALSE(stocks.index(1, colCode).data(Qt::BackgroundRole).isValid());

  // The caption becomes the header of the value column.
  stocks.SetValueCaption(QStringLiteral("MF[万元]"));
  EXPECT_EQ(stocks.headerData(colDAR, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("MF[万元]"));

  qxui::setupApplicationFonts(*qApp);
  dialog->setFont(qxui::makeFont(QStringLiteral("宋体"), -12));
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  const QString folder = qxtest::screenshotFolder();
  // Saves the dialog as a screenshot in the test folder.
  dialog->grab().save(folder + "/prism_board_stocks.png");
}

TEST_F(BoardStock, OpensTheRowUnderTheMouseWithTheWholeListToBrowse) {
  dialog->ShowBoard(QStringLiteral("银行"), {600000, 600016, 1});
  dialog->KlineDate = 20240105;
  // Below the last of the three rows, so neither the double click nor Enter finds a row, although
  // the current index is row 0.
  pointAt(QPoint(20, 24 * 3 + 40));  // below the rows
  QTest::mouseDClick(dialog->List()->viewport(), Qt::LeftButton, {}, QPoint(20, 24 * 3 + 40));
  dialog->List()->setCurrentIndex(dialog->Stocks().index(0, colCode));
  QTest::keyClick(dialog->List(), Qt::Key_Return);
  EXPECT_TRUE(klineWindows->Calls.empty()) << "neither a click nor Enter outside the rows opens anything";
  EXPECT_TRUE(dialog->isVisible());

  pointAt(rowCentre(1));
  QTest::keyClick(dialog->List(), Qt::Key_Return);
  // The whole list is handed over in list order, then a frame opens for the row under the mouse on
  // KlineDate, and the dialog hides.
  EXPECT_EQ(klineWindows->Calls, (std::vector<std::string>{"AddStock 600000", "AddStock 600016", "AddStock 1",
                                                           "CreateFrame 20240105 600016"}));
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(BoardStock, MenuCommands) {
  dialog->ShowBoard(QStringLiteral("银行"), {600000, 600016, 1});
  dialog->show();
  const QList<QAction*> actions = dialog->PopupMenu()->actions();
  ASSERT_EQ(actions.size(), 5);
  // Action 0 is the default and opens a K-line frame; action 4 is hidden.
  EXPECT_EQ(dialog->PopupMenu()->defaultAction(), actions[0]);
  EXPECT_FALSE(actions[4]->isVisible());

  actions[0]->trigger();  // no focused row
  EXPECT_TRUE(klineWindows->Calls.empty());
  EXPECT_TRUE(dialog->isVisible());

  // Row 2 becomes current, and row 0 is added to the selection.
  dialog->List()->selectRow(2);
  dialog->List()->selectionModel()->select(dialog->Stocks().index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Action 3 passes only the selected rows, in list order; action 2 passes all rows. Each ends
  // with Execute.
  actions[3]->trigger();  // the selected rows, in list order
  actions[2]->trigger();  // all rows
  EXPECT_EQ(newBoard->Calls,
            (std::vector<std::string>{"AddStockIDs 600000 1", "Execute", "AddStockIDs 600000 600016 1", "Execute"}));
  actions[0]->trigger();
  // The current row is row 2 (id 1). KlineDate was never set in this test, and the frame gets
  // 99999999.
  EXPECT_EQ(klineWindows->Calls.back(), "CreateFrame 99999999 1");
  EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
