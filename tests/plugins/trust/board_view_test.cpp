// The board's tiles over a stand-in market: which funds get a cell, where the
// cells go, the keys on the time axis, and a screenshot.

#include "plugins/trust/un_FundBoardView.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/quote_enum.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/trust/trust_fakes.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <cmath>

namespace {

// Calls one of the date server's integer getters through a member pointer and returns what it
// gives. qxcom::check handles an error result.
int32_t serverValue(Iqx2DateServer* Dates, HRESULT (Iqx2DateServer::*Getter)(int32_t*)) {
  int32_t v = 0;
  qxcom::check((Dates->*Getter)(&v));
  return v;
}

struct BoardViewTest : ::testing::Test {
  // 240 weekdays from the start date, shared by the date server, the index and the net values.
  std::vector<int32_t> Dates = Weekdays(20230102, 240);
  qxcom::ComPtr<FakeDateServer> Server{new FakeDateServer};
  qxcom::ComPtr<FakeQuoteEnum> Index{new FakeQuoteEnum(Dates, GenerateSeries(Dates, 5, 3100))};
  // Funds are of kind 2 unless a fourth field says otherwise. The entry ending in 1 is another
  // kind and gets no cell.
  qxcom::ComPtr<FakeFundEnum> Funds{new FakeFundEnum({
      {11, u"519001", u"华夏成长"},
      {12, u"110011", u"易方达中小盘"},
      {13, u"000001", u"货币基金", 1},  // another kind: no cell
      {14, u"161005", u"富国天惠"},
      {15, u"020001", u"国泰金鹰"},
      {16, u"260108", u"景顺长城新兴"},
  })};
  TFundBoardView View;

  void SetUp() override {
    // A page of 60 with the cursor at 59, then MoveRange(INT_MAX) pushes the range to the last
    // date. Waiting for the window to be exposed makes the viewport sizes real before any test
    // lays out cells.
    Server->Load(Dates);
    qxcom::check(Server->Set_PageSize(60));
    qxcom::check(Server->Set_Cursor(59));
    qxcom::check(Server->MoveRange(INT_MAX));
    View.resize(1000, 360);
    View.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
  }

  void fillNetValues() {
    // Writes a value for every date in each cell. The values depend on the fund id so the lines
    // differ. DoRangeMoved then runs, and the screenshot test expects it to leave each cell with a
    // net-value mapper.
    for (TFundItem* item : View.Items())
      for (int32_t i = 0; i < int32_t(Dates.size()); ++i)
        qxcom::check(item->NetValues()->Setqx2Value(
            i, float(1 + 0.002 * i * std::sin(item->FundID() + i / 20.0) + 0.05 * std::sin(i / 9.0 + item->FundID()))));
    View.DoRangeMoved();
  }
};

TEST_F(BoardViewTest, OneCellPerFundOfKindTwoInCodeOrderCentred) {
  View.ShowFunds(Funds.get(), Server.get(), Index.get());
  QStringList codes;
  std::vector<int32_t> lefts;
  for (TFundItem* item : View.Items()) {
    codes << item->Code();
    lefts.push_back(item->x());
  }
  // The kind-1 fund is left out, and the rest appear in ascending code order.
  EXPECT_EQ(codes, (QStringList{"020001", "110011", "161005", "260108", "519001"}));
  ASSERT_EQ(View.viewport()->width(), 1000);
  // A 1000-pixel viewport fits four cells per row. The fifth wraps to the second row at left 7 and
  // top 2 + 167.
  EXPECT_EQ(lefts, (std::vector<int32_t>{7, 254, 501, 748, 7}));
  EXPECT_EQ(View.Items()[4]->y(), 2 + 167);
  EXPECT_FALSE(View.Notice()->isVisibleTo(&View));

  // SortItems(false) orders the cells by name.
  View.SortItems(false);  // names compare as ordinal text
  EXPECT_EQ(View.Items()[0]->Name(), QStringLiteral("华夏成长"));
  EXPECT_EQ(View.Items()[4]->Name(), QStringLiteral("景顺长城新兴"));
}

TEST_F(BoardViewTest, WithoutFundsOfKindTwoTheNoticeSaysSo) {
  qxcom::ComPtr<FakeFundEnum> none(new FakeFundEnum({{1, u"000001", u"货币基金", 1}}));
  View.ShowFunds(none.get(), Server.get(), Index.get());
  EXPECT_TRUE(View.Items().empty());
  EXPECT_EQ(View.Notice()->text(), QStringLiteral("没有可以显示的数据"));
}

TEST_F(BoardViewTest, KeysZoomAndMoveTheSharedTimeAxis) {
  View.ShowFunds(Funds.get(), Server.get(), Index.get());
  const int32_t end = serverValue(Server.get(), &Iqx2DateServer::Get_RangeEnd);
  // Left moves the range end back by 1. Shift+Left moves it by a whole page of 60, so the end sits
  // 61 back, and End returns to the last date.
  QTest::keyClick(&View, Qt::Key_Left);
  EXPECT_EQ(serverValue(Server.get(), &Iqx2DateServer::Get_RangeEnd), end - 1);
  QTest::keyClick(&View, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(serverValue(Server.get(), &Iqx2DateServer::Get_RangeEnd), end - 61);
  QTest::keyClick(&View, Qt::Key_End);
  EXPECT_EQ(serverValue(Server.get(), &Iqx2DateServer::Get_RangeEnd), end);

  // "-" widens the 60-date page to 66, and "+" brings it back to 60. Space leaves the page size
  // alone.
  QTest::keyClicks(&View, "-");
  EXPECT_EQ(serverValue(Server.get(), &Iqx2DateServer::Get_PageSize), 66);
  int32_t start = 0;
  qxcom::check(View.DateMapper()->Get_StartPos(&start));
  EXPECT_EQ(start, 32);  // the candles stay clear of the value axis after a zoom
  QTest::keyClicks(&View, "+");
  EXPECT_EQ(serverValue(Server.get(), &Iqx2DateServer::Get_PageSize), 60);
  QTest::keyClick(&View, Qt::Key_Space);
  EXPECT_EQ(serverValue(Server.get(), &Iqx2DateServer::Get_PageSize), 60);
}

// More funds than the board's height holds: a vertical scroll bar shows, no
// cell lies under it, and Page Down brings the last fund's cell wholly into
// the view. The picture of the board scrolled to its end shows the bar.
TEST_F(BoardViewTest, ScrollsDownToTheLastFundWhenTheRowsDoNotFit) {
  std::vector<FakeFund> funds;
  // 14 funds at four per row need four rows, which is more than 360 pixels hold.
  for (int32_t n = 0; n < 14; ++n)
    funds.push_back({100 + n, u"5190" + QString::number(10 + n).toStdU16String(), u"基金" + std::u16string(1, u'甲' + n)});
  qxcom::ComPtr<FakeFundEnum> many(new FakeFundEnum(funds));
  View.ShowFunds(many.get(), Server.get(), Index.get());
  fillNetValues();
  QApplication::processEvents();
  QScrollBar* bar = View.verticalScrollBar();
  ASSERT_TRUE(bar->isVisible()) << "four rows do not fit in 360 pixels";
  for (TFundItem* item : View.Items())
    EXPECT_LE(item->geometry().right(), View.viewport()->width()) << "no cell under the scroll bar";
  TFundItem* last = View.Items().back();
  const auto lastCell = [&] { return QRect(last->mapTo(&View, QPoint(0, 0)), last->size()); };
  EXPECT_FALSE(View.viewport()->geometry().contains(lastCell()));
  // Presses Page Down at most 20 times and stops once the bar reaches its maximum.
  for (int step = 0; step < 20 && bar->value() < bar->maximum(); ++step) QTest::keyClick(&View, Qt::Key_PageDown);
  EXPECT_TRUE(View.viewport()->geometry().contains(lastCell())) << "Page Down reaches the last row";

  const QImage shot = View.grab().toImage();
  shot.save(qxtest::screenshotFolder() + "/trust_fund_board_scrolled.png");
  const QColor silver(192, 192, 192);
  // A silver pixel at the bar's centre would mean only the board's surface shows there.
  EXPECT_NE(shot.pixelColor(bar->mapTo(&View, bar->rect().center())), silver) << "the bar is drawn";
  EXPECT_EQ(shot.pixelColor(lastCell().bottomLeft() + QPoint(2, -2)), QColor(Qt::black)) << "the last cell whole";
}

TEST_F(BoardViewTest, ScreenshotOverTheStandInMarket) {
  View.ShowFunds(Funds.get(), Server.get(), Index.get());
  fillNetValues();
  View.SelectItem(View.Items()[1]);
  QTest::mouseMove(View.Items()[0], QPoint(120, 80));
  const QImage shot = View.grab().toImage();
  shot.save(qxtest::screenshotFolder() + "/trust_fund_board.png");
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(192, 192, 192));      // the silver surface around the tiles
  EXPECT_EQ(shot.pixelColor(500, 350), QColor(192, 192, 192));  // also below the last row
  // Each cell got a net-value mapper once its values were filled.
  for (TFundItem* item : View.Items()) EXPECT_TRUE(item->NetValueMapper());
}

}  // namespace
