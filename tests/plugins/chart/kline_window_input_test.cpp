// The K-line window's keys, wheel, mouse, tool bar and indicator popup,
// through synthetic Qt events on the real widget over a generated stock.

#include "plugins/chart/un_KlineNavigation.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "tests/plugins/chart/browser_host.h"
#include "tests/plugins/chart/cross_leave_check.h"
#include "tests/plugins/chart/kline_window_fixture.h"

#include <gtest/gtest.h>

#include <QActionGroup>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

using namespace chart_test;

// Calls one of the date server's int getters through a member pointer and returns what it wrote;
// the HRESULT is ignored, and the result is 0 if the getter writes nothing.
int32_t serverValue(Iqx2DateServer& server, HRESULT (Iqx2DateServer::*getter)(int32_t*)) {
  int32_t value = 0;
  (server.*getter)(&value);
  return value;
}
int32_t pageOf(TfrmKLine& w) { return serverValue(*w.DateServer(), &Iqx2DateServer::Get_PageSize); }
int32_t startOf(TfrmKLine& w) { return serverValue(*w.DateServer(), &Iqx2DateServer::Get_RangeStart); }

// Sends a single vertical wheel event at (10,10). A delta of 120 is one full notch and a positive
// delta turns the wheel up.
void wheel(QWidget& target, int delta, Qt::KeyboardModifiers keys = {}) {
  const QPointF at(10, 10);
  QWheelEvent event(at, target.mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, keys, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&target, &event);
}

// Unlike sendMouse, this carries the given modifiers, and its button is always NoButton.
void moveTo(QWidget& target, QPoint at, Qt::KeyboardModifiers keys = {}) {
  QMouseEvent event(QEvent::MouseMove, QPointF(at), target.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, keys);
  QApplication::sendEvent(&target, &event);
}

// Lists every indicator pane in the window's order, hidden ones after the shown, which is why
// later tests index past VisibleIndexCount.
QStringList paneNames(const TfrmKLine& w) {
  QStringList names;
  for (const auto& pane : w.IndexItems()) names << pane->GetName();
  return names;
}

TEST(KlineNavigation, ZoomAndStepRoundHalvesToEven) {
  // Pages scale by 1.1 and round to the nearest whole, halves to even: 100/1.1=90.9 gives 91,
  // 13/1.1=11.8 gives 12, and 12 is the floor, so zooming in from 12 stays at 12.
  EXPECT_EQ(12, ZoomedInPageSize(12));
  EXPECT_EQ(12, ZoomedInPageSize(13));
  EXPECT_EQ(91, ZoomedInPageSize(100));
  EXPECT_EQ(110, ZoomedOutPageSize(100));
  EXPECT_EQ(12, ZoomedOutPageSize(11));  // 12.1
  EXPECT_EQ(1, HundredthOfPage(12));
  EXPECT_EQ(1, HundredthOfPage(100));
  // 4.5 and 2.5 round down to the even 4 and 2 and 5.5 rounds up to 6; a page under 100 still
  // moves by 1.
  EXPECT_EQ(4, HundredthOfPage(450));
  EXPECT_EQ(6, HundredthOfPage(550));
  EXPECT_EQ(2, HundredthOfPage(250));
}

TEST(KlineNavigation, KeysMapToTheirVirtualKeysAndCharacters) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    TKlineVirtualKey vk;
    char16_t typed;
  };
  const Case cases[] = {
      {Qt::Key_Plus, Qt::KeypadModifier, "+", vkNumPlus, u'+'},
      {Qt::Key_Plus, Qt::ShiftModifier, "+", vkEqualKey, u'+'},
      {Qt::Key_Equal, {}, "=", vkEqualKey, u'='},
      {Qt::Key_Greater, Qt::ShiftModifier, ">", vkPeriodKey, u'>'},
      {Qt::Key_Minus, Qt::KeypadModifier, "-", vkNumMinus, u'-'},
      {Qt::Key_Underscore, Qt::ShiftModifier, "_", vkMinusKey, u'_'},
      {Qt::Key_Less, Qt::ShiftModifier, "<", vkCommaKey, u'<'},
      {Qt::Key_A, Qt::ControlModifier, "a", vkNone, 1},
      {Qt::Key_W, Qt::ControlModifier, "", vkNone, 23},
      {Qt::Key_F8, {}, "", vkF8, 0},
  };
  for (const Case& c : cases) {
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
    EXPECT_EQ(c.vk, VirtualKeyOf(event)) << c.text << " " << c.key;
    EXPECT_EQ(c.typed, KeyPressCharOf(event).unicode()) << c.text << " " << c.key;
  }
}

TEST(KlineSnap, APriceSnapsToTheNearestOfTheDaysPrices) {
  struct Case {
    float q, expected;
  };
  // High 12, open 10, close 11, low 9.
  const Case cases[] = {{13, 12}, {8, 9}, {10.4f, 10}, {10.6f, 11}, {11.5f, 12}, {9.4f, 9}, {12, 12}};
  // The argument order is the query price, then high, open, close and low.
  for (const Case& c : cases) EXPECT_EQ(c.expected, SnapToDayPrice(c.q, 12, 10, 11, 9)) << c.q;
  // Equally near: the high before the open, the open before the close and the low.
  EXPECT_EQ(11, SnapToDayPrice(10.5f, 11, 10, 10, 10));
  // Here 10.5 lies halfway between open 10 and close 11, and the open wins.
  EXPECT_EQ(10, SnapToDayPrice(10.5f, 12, 10, 11, 9));
}

TEST(KlineQuarterSlot, TheRightEdgeIsTheLastSlot) {
  // With width 161 and eight slots, each slot is 20.125 wide: x=20 falls in slot 0 and x=21 in
  // slot 1. x=161 gives exactly 8, which is clamped to the last slot 7, and only x past the width,
  // or below 0, gives -1.
  EXPECT_EQ(-1, QuarterSlotAt(-1, 161));
  EXPECT_EQ(0, QuarterSlotAt(0, 161));
  EXPECT_EQ(0, QuarterSlotAt(20, 161));
  EXPECT_EQ(1, QuarterSlotAt(21, 161));
  EXPECT_EQ(7, QuarterSlotAt(160, 161));
  EXPECT_EQ(7, QuarterSlotAt(161, 161));
  EXPECT_EQ(-1, QuarterSlotAt(162, 161));
}

class KlineInputTest : public KlineWindowTest {
 protected:
  void SetUp() override {
    KlineWindowTest::SetUp();
    // Six hundred generated dates leave room to scroll both ways. Focus goes to the chart pane so
    // that QTest key clicks reach its handlers.
    window_ = open(GeneratedSeries(600, 7));
    ASSERT_NE(nullptr, window_->DateServer());
    window_->KlinePane().setFocus();
  }
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&window_->KlinePane(), k, modifiers); }
  void typed(char c) { QTest::keyClick(&window_->KlinePane(), c); }

  std::unique_ptr<TfrmKLine> window_;
};

TEST_F(KlineInputTest, KeysZoomAndMoveTheRange) {
  TfrmKLine& w = *window_;
  // Space restores the page of 100. "=" goes 100 to 91 to 83 (91/1.1=82.7), and "_" goes 91 to 100
  // to 110; thirty zoom-ins bottom out at the floor of 12.
  ASSERT_EQ(100, pageOf(w));
  key(Qt::Key_Up);
  EXPECT_EQ(91, pageOf(w));
  key(Qt::Key_Space);
  EXPECT_EQ(100, pageOf(w));
  // "=" is a zoom key and a zoom character: one press zooms twice.
  typed('=');
  EXPECT_EQ(83, pageOf(w));
  key(Qt::Key_Down);
  EXPECT_EQ(91, pageOf(w));
  typed('_');  // a character only on the minus key with Shift: twice again
  EXPECT_EQ(110, pageOf(w));
  for (int i = 0; i < 30; ++i) key(Qt::Key_Up);
  EXPECT_EQ(12, pageOf(w));
  key(Qt::Key_Space);

  const int32_t start = startOf(w);
  key(Qt::Key_Left);
  EXPECT_EQ(start - 1, startOf(w));
  // After Space the page is 100 again, so Shift+Left moves back by a whole page, while Ctrl+Right
  // moves one date.
  key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(start - 101, startOf(w));
  key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(start - 100, startOf(w));
  w.DateServer()->Set_PageSize(450);
  const int32_t wide = startOf(w);
  key(Qt::Key_Right);
  // A page of 450 steps by its hundredth, 4, and the start cannot pass 600-450=150, the last full
  // page.
  EXPECT_EQ(std::min(wide + 4, 600 - 450), startOf(w));
}

TEST_F(KlineInputTest, TheWheelMovesATenthOfThePageOrAPageWithShift) {
  TfrmKLine& w = *window_;
  // This moves the range 300 dates back, so the wheel has room in both directions.
  w.DateServer()->MoveRange(-300);
  const int32_t start = startOf(w);
  // One notch on a page of 100 moves by its tenth, 10 dates; with Shift it moves a whole page of
  // 100.
  wheel(w, 120);  // up: back
  EXPECT_EQ(start - 10, startOf(w));
  wheel(w, -120);
  EXPECT_EQ(start, startOf(w));
  wheel(w, -120, Qt::ShiftModifier);
  EXPECT_EQ(start + 100, startOf(w));
  // Half notches add up to one step.
  wheel(w, 60);
  // The first half notch moves nothing; the second completes a notch and moves back by 10.
  EXPECT_EQ(start + 100, startOf(w));
  wheel(w, 60);
  EXPECT_EQ(start + 90, startOf(w));
  // A page below ten dates has no tenth to move by.
  w.DateServer()->Set_PageSize(9);
  const int32_t small = startOf(w);
  wheel(w, -120);
  wheel(w, 120);
  EXPECT_EQ(small, startOf(w));
}

TEST_F(KlineInputTest, PageKeysBrowseTheTableAndStopAtItsEnds) {
  TfrmKLine& w = *window_;
  // The fixture's stock is the second of the fake table's two stocks. Plain PageDown there stays
  // put, and Ctrl+PageDown browses just as PageDown does.
  ASSERT_EQ(1, w.StockIndex());  // the last of two
  key(Qt::Key_PageDown);
  EXPECT_EQ(1, w.StockIndex());
  key(Qt::Key_PageUp);
  EXPECT_EQ(0, w.StockIndex());
  key(Qt::Key_PageUp);
  EXPECT_EQ(0, w.StockIndex());
  key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(1, w.StockIndex());
}

TEST_F(KlineInputTest, PageKeysFollowTheBrowseListWhenTheStockIsOnIt) {
  TfrmKLine& w = *window_;
  w.SetBrowseList({kStockID, 0x1010000});
  // Selecting another stock and then coming back puts the window's stock on the browse list at
  // position 0.
  w.SelectStock(0);
  w.SelectStockID(kStockID);
  ASSERT_EQ(0, w.BrowsePos());
  key(Qt::Key_PageUp);
  EXPECT_EQ(0, w.BrowsePos());
  key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(1, w.BrowsePos());
  // The browse list's second entry is the table's first stock, so the table index follows the
  // browse position.
  EXPECT_EQ(0, w.StockIndex());  // 0x1010000 is the table's first stock
  key(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(0, w.BrowsePos());
}

TEST_F(KlineInputTest, PaneKeysAddRotateReverseAndWhitenThePanes) {
  TfrmKLine& w = *window_;
  const QStringList start = paneNames(w);
  ASSERT_EQ(2, w.VisibleIndexCount());
  // Ctrl+A shows one more pane. F8 then reverses the three shown panes and F7 rotates them; the
  // hidden panes keep their places.
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(3, w.VisibleIndexCount());
  key(Qt::Key_F8);  // the shown three reversed: first and third change places
  QStringList reversed = start;
  reversed.swapItemsAt(0, 2);
  EXPECT_EQ(reversed, paneNames(w));
  key(Qt::Key_F7);  // the first to the end
  QStringList rotated = reversed.mid(1) << reversed.first();
  EXPECT_EQ(rotated, paneNames(w));
  key(Qt::Key_D, Qt::ControlModifier);
  key(Qt::Key_D, Qt::ControlModifier);
  key(Qt::Key_D, Qt::ControlModifier);
  // Three Ctrl+D presses from three shown panes leave one, so the last press removes nothing.
  EXPECT_EQ(1, w.VisibleIndexCount());
  EXPECT_EQ(0x000000u, w.BackgroundColor());
  key(Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(qxui::clWhite, w.BackgroundColor());
  EXPECT_EQ(qxui::clWhite, w.CostPane().Layers().Get_BackgroundColor());
  // The quarter pane is rendered and a pixel near its top-right corner is checked; the mask drops
  // the alpha byte before comparing with the colour.
  EXPECT_EQ(qxui::clWhite, render(w.QuarterPane()).pixel(w.QuarterPane().width() - 2, 2) & 0xFFFFFF);
}

// A value text wider than the axis column starts at the window's left edge
// instead of losing its sign and first digits there.
TEST_F(KlineWindowTest, AWideIndicatorValueLabelStaysWhole) {
  // Flows of ±1.7e8 alternate by record. A point 4 pixels above the body's bottom reads a large
  // negative value, whose text is wider than the axis column.
  const auto window = openWithMoneyFlows(1.7e8f);
  TIndexItem& pane = *window->IndexItems()[0];
  const Tqx2Bounds body = pane.PaneLayer().Get_Bounds();
  moveTo(window->IndexPane(), QPoint(window->IndexPane().width() / 2, body.Top + body.Height - 4));
  Iqx2DrawLayer& label = *window->IndexValueLayer();
  ASSERT_TRUE(label.Get_LayerVisible());
  const QString text = window->State().IndexValueText;
  ASSERT_TRUE(text.startsWith(u'-')) << text.toStdString();
  const QFontMetrics metrics = window->Drawer().Metrics(window->Drawer().Config().HotFont().Font);
  ASSERT_GT(metrics.horizontalAdvance(text), window->Drawer().Config().KlineLeft() - 1) << "wider than the column";
  const Tqx2Bounds box = label.Get_Bounds();
  EXPECT_EQ(0, box.Left);
  EXPECT_EQ(metrics.horizontalAdvance(text), box.Width);
}

TEST_F(KlineInputTest, TheMouseOverAnIndicatorPaneShowsItsValueAndTheCrossLines) {
  TfrmKLine& w = *window_;
  TKlinePaintBox& pane = w.IndexPane();
  TIndexItem& first = *w.IndexItems()[0];
  const Tqx2Bounds body = first.PaneLayer().Get_Bounds();
  const QPoint at(pane.width() / 2, body.Top + body.Height / 2);
  moveTo(pane, at);
  Iqx2DrawLayer& label = *w.IndexValueLayer();
  ASSERT_TRUE(label.Get_LayerVisible());
  // The pane's value text is looked up with y measured from the pane body's top, not the widget's.
  EXPECT_EQ(first.GetValueTextAt(at.y() - body.Top), w.State().IndexValueText);
  EXPECT_FALSE(w.State().IndexValueText.isEmpty());
  const Tqx2Bounds box = label.Get_Bounds();
  // A label that fits is right-aligned so that it ends one pixel left of the chart's left edge.
  EXPECT_EQ(w.Drawer().Config().KlineLeft() - 1, box.Left + box.Width);
  EXPECT_TRUE(w.IndexCrossLayer(false).Get_LayerVisible());
  EXPECT_EQ(at.y(), w.IndexCrossLayer(false).Get_Bounds().Top);
  EXPECT_EQ(at.x(), w.IndexCrossLayer(true).Get_Bounds().Left);
  // The date cursor follows the mouse in every pane.
  int32_t cursor = 0;
  w.DateServer()->Get_Cursor(&cursor);
  int32_t slot = -1;
  // The mouse point is mapped through the window into chart coordinates, because the chart's date
  // mapper turns that x into the cursor's slot.
  w.Drawer().GetDateMapper().GetDateIndex(w.KlinePane().mapFrom(&w, pane.mapTo(&w, at)).x(), &slot);
  EXPECT_EQ(slot, cursor);
  // The caption row shows no value. Over the chart, the indicator area keeps
  // only the vertical line and the cost pane beside the chart the horizontal one.
  moveTo(pane, QPoint(at.x(), body.Top + 2));
  EXPECT_FALSE(label.Get_LayerVisible());
  moveTo(w.KlinePane(), QPoint(at.x(), 30));
  EXPECT_FALSE(w.IndexCrossLayer(false).Get_LayerVisible());
  EXPECT_TRUE(w.IndexCrossLayer(true).Get_LayerVisible());
  EXPECT_TRUE(w.CostCrossLayer(false).Get_LayerVisible());
  EXPECT_FALSE(w.CostCrossLayer(true).Get_LayerVisible());
  EXPECT_FALSE(w.QuarterCrossLayer(false).Get_LayerVisible());
}

TEST_F(KlineInputTest, TheMouseAtTheQuarterPanesRightEdgeSelectsTheLastQuarter) {
  TfrmKLine& w = *window_;
  TKlinePaintBox& pane = w.QuarterPane();
  // The last pixel column maps to slot 7, as in QuarterSlotAt.
  moveTo(pane, QPoint(pane.width() - 1, pane.height() / 2));
  EXPECT_EQ(7, w.State().SelectedQuarter);
  EXPECT_TRUE(w.QuarterCrossLayer(true).Get_LayerVisible());
  moveTo(pane, QPoint(1, pane.height() / 2));
  EXPECT_EQ(0, w.State().SelectedQuarter);
  moveTo(w.KlinePane(), QPoint(5, 5));  // left of the quarter pane
  EXPECT_EQ(-1, w.State().SelectedQuarter);
  EXPECT_FALSE(w.QuarterCrossLayer(true).Get_LayerVisible());
}

// Out of any pane the cross lines, the value labels and the quarter go, in
// every pane they showed in.
TEST_F(KlineInputTest, TheCrossAndItsLabelsGoWhenTheMouseLeavesAPane) {
  TfrmKLine& w = *window_;
  TKlinePaintBox& chart = w.KlinePane();
  TKlinePaintBox& index = w.IndexPane();
  TKlinePaintBox& quarters = w.QuarterPane();
  const Tqx2Bounds body = w.IndexItems()[0]->PaneLayer().Get_Bounds();
  const QPoint overCandles(chart.width() / 2, chart.height() / 3);
  const QPoint overIndex(index.width() / 2, body.Top + body.Height / 2);
  const QPoint overQuarters(quarters.width() / 2, quarters.height() / 2);
  // Each case enters one pane and then leaves it; the listed panes are those where its cross or
  // labels must go as well.
  const TCrossLeaveCase cases[] = {
      {&chart,
       overCandles,
       {{&chart, overCandles.y(), "its price label"}, {&index, overIndex.y(), "the indicator pane"}},
       "the chart"},
      {&index,
       overIndex,
       {{&index, overIndex.y(), "its value label"}, {&chart, overCandles.y(), "the chart"}},
       "the indicator pane"},
      {&quarters, overQuarters, {{&quarters, overQuarters.y(), "its quarter"}}, "the quarter pane"},
  };
  for (const TCrossLeaveCase& c : cases) ExpectTheCrossGoesWithTheMouse(c);
  EXPECT_TRUE(w.Drawer().GetHotValueText().isEmpty()) << w.Drawer().GetHotValueText().toStdString();
  EXPECT_EQ(-1, w.State().SelectedQuarter);

  // The cost pane beside the chart draws the mouse's price as a dotted
  // white line across it (its pictures differ with the date under the
  // mouse, so its row is counted instead).
  TKlinePaintBox& cost = w.CostPane();
  // The chart point is mapped through the window into the cost pane's coordinates, giving the row
  // where the price line is drawn.
  const int row = cost.mapFrom(&w, chart.mapTo(&w, overCandles)).y();
  const auto whiteInRow = [&] {
    const QImage picture = cost.grab().toImage();
    int white = 0;
    for (int x = 0; x < picture.width(); ++x) white += picture.pixel(x, row) == qRgb(255, 255, 255) ? 1 : 0;
    return white;
  };
  sendMouse(chart, QEvent::MouseMove, overCandles);
  // While the mouse is over the candles, more than a quarter of that row is white; after Leave,
  // less than an eighth.
  EXPECT_GT(whiteInRow(), cost.width() / 4) << "the mouse's price";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&chart, &leave);
  EXPECT_LT(whiteInRow(), cost.width() / 8) << "the mouse's price is left in the cost pane";
}

TEST_F(KlineInputTest, TheIndicatorPopupOffersHiddenPanesAndHidesOnlyWithTwoShown) {
  TfrmKLine& w = *window_;
  const QStringList start = paneNames(w);
  const int32_t secondTop = w.IndexItems()[1]->PaneLayer().Get_Bounds().Top;
  QMenu& menu = w.IndexMenu();
  const auto action = [&](const QString& text) -> QAction* {
    for (QAction* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  };
  // The entries in their order, the separator before "隐藏(&H)".
  QStringList entries;
  for (QAction* a : menu.actions()) entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(QStringList({QStringLiteral("添加"), QStringLiteral("更改"), QStringLiteral("-"), QStringLiteral("隐藏(&H)"),
                         QStringLiteral("恢复默认")}),
            entries);
  // The popup at y=secondTop+20 hits the second pane. The change submenu lists the hidden panes,
  // all but the two shown, starting with start[2].
  w.PopupIndexMenu(QPoint(10, secondTop + 20));
  QAction* hide = action(QStringLiteral("隐藏(&H)"));
  QAction* change = action(QStringLiteral("更改"));
  QAction* add = action(QStringLiteral("添加"));
  ASSERT_TRUE(hide && change && add);
  EXPECT_TRUE(hide->isEnabled());
  EXPECT_TRUE(change->isEnabled());
  EXPECT_EQ(start.size() - 2, change->menu()->actions().size());
  EXPECT_EQ(start[2], change->menu()->actions()[0]->text());
  // "更改" with the second pane hit exchanges it with the chosen hidden pane.
  change->menu()->actions()[1]->trigger();
  EXPECT_EQ(start[3], paneNames(w)[1]);
  EXPECT_EQ(start[1], paneNames(w)[3]);
  menu.hide();
  // Below every pane: nothing to change or hide.
  w.PopupIndexMenu(QPoint(10, w.IndexPane().height() + 5));
  EXPECT_FALSE(change->isEnabled());
  EXPECT_FALSE(hide->isEnabled());
  EXPECT_TRUE(add->isEnabled());
  add->menu()->actions()[0]->trigger();  // the first hidden pane joins at position 2
  EXPECT_EQ(3, w.VisibleIndexCount());
  EXPECT_EQ(start[2], paneNames(w)[2]);
  menu.hide();
  // The point y=30 hits the first pane.
  w.PopupIndexMenu(QPoint(10, 30));
  hide->trigger();  // the first pane leaves for the end
  EXPECT_EQ(2, w.VisibleIndexCount());
  EXPECT_EQ(start[0], paneNames(w).last());
  menu.hide();
  // With one pane shown, Hide is disabled. Restoring the defaults brings back the two default
  // panes.
  w.RemoveIndexPane();
  w.PopupIndexMenu(QPoint(10, 30));
  EXPECT_FALSE(hide->isEnabled());
  menu.hide();
  action(QStringLiteral("恢复默认"))->trigger();
  EXPECT_EQ(2, w.VisibleIndexCount());
  EXPECT_EQ(QStringLiteral("上证指数 1A0001"), paneNames(w)[0]);
  EXPECT_EQ(QStringLiteral("资金流量 VKN_MF"), paneNames(w)[1]);
}

TEST_F(KlineInputTest, CommandsChooseCoordinateLinesAndDrawingTools) {
  TfrmKLine& w = *window_;
  w.ExecuteCommand(kcmGoldenSection);
  EXPECT_EQ(kclGoldenSection, w.Drawer().GetCoordinateLine());
  // Commands not meant for the window leave the coordinate line as it was.
  w.ExecuteCommand(0x01000001);  // not the window's: the top byte's low seven bits are not all set
  EXPECT_EQ(kclGoldenSection, w.Drawer().GetCoordinateLine());
  w.ExecuteCommand(kcmNoCoordinateLine);
  EXPECT_EQ(kclNone, w.Drawer().GetCoordinateLine());
  w.ExecuteCommand(kcmNoDrawingTool);
  EXPECT_FALSE(w.DrawingManager().GetCurrentPainter());
  w.ExecuteCommand(kcmSecondTool);  // there is no second tool
  EXPECT_FALSE(w.DrawingManager().GetCurrentPainter());
  w.ExecuteCommand(kcmLineTool);
  EXPECT_EQ(w.DrawingManager().GetPainter(0), w.DrawingManager().GetCurrentPainter());
}

TEST_F(KlineInputTest, TheMouseDrawsALineThatARightClickRemovesAndEscClears) {
  TfrmKLine& w = *window_;
  TKlinePaintBox& chart = w.KlinePane();
  const QPoint from(chart.width() / 4, chart.height() / 3), to(chart.width() / 2, chart.height() / 2);
  QTest::mousePress(&chart, Qt::LeftButton, {}, from);
  // This drag move has NoButton as its button but LeftButton held in its buttons, as Qt reports a
  // move during a press.
  QMouseEvent drag(QEvent::MouseMove, QPointF(to), chart.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&chart, &drag);
  QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
  ASSERT_EQ(1, w.DrawingManager().ItemCount());
  const QPoint middle = (from + to) / 2;
  moveTo(chart, middle);
  // Over the drawn line the cursor is a pointing hand, and away from it an arrow; a right click on
  // the line deletes it.
  EXPECT_EQ(Qt::PointingHandCursor, chart.cursor().shape());
  moveTo(chart, QPoint(5, chart.height() - 5));
  EXPECT_EQ(Qt::ArrowCursor, chart.cursor().shape());
  QTest::mouseClick(&chart, Qt::RightButton, {}, middle);
  EXPECT_EQ(0, w.DrawingManager().ItemCount());

  QTest::mousePress(&chart, Qt::LeftButton, {}, from);
  QApplication::sendEvent(&chart, &drag);
  QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
  ASSERT_EQ(1, w.DrawingManager().ItemCount());
  // Escape removes every drawing, here the redrawn line.
  key(Qt::Key_Escape);
  EXPECT_EQ(0, w.DrawingManager().ItemCount());
}

TEST_F(KlineInputTest, CtrlSnapsADrawingPointToTheDaysPricesButNotWithShift) {
  TfrmKLine& w = *window_;
  TKlinePaintBox& chart = w.KlinePane();
  const QPoint at(chart.width() / 2, chart.height() / 3);
  RPointF plain, snapped, both;
  ASSERT_TRUE(w.SnapPoint(at, plain, {}));
  ASSERT_TRUE(w.SnapPoint(at, snapped, Qt::ControlModifier));
  ASSERT_TRUE(w.SnapPoint(at, both, Qt::ControlModifier | Qt::ShiftModifier));
  // Ctrl snaps only Y, so X matches the plain point, and adding Shift leaves Y unsnapped.
  EXPECT_EQ(plain.X, snapped.X);
  EXPECT_EQ(plain.Y, both.Y);
  int32_t index = -1;
  // X holds a date; its slot on the date server and then the drawer's record give the day whose
  // prices are compared.
  w.DateServer()->IndexOfDate(int32_t(plain.X), &index);
  const int32_t record = w.Drawer().GetQuoteIndex(index);
  ASSERT_GE(record, 0);
  float high = 0, low = 0, open = 0, close = 0;
  IQuoteEnum2& quotes = *w.State().Quotes;
  quotes.Get_HighAt(record, &high);
  quotes.Get_LowAt(record, &low);
  quotes.Get_OpenAt(record, &open);
  quotes.Get_CloseAt(record, &close);
  // The snapped value is one of the day's prices on the first day's scale.
  bool onAPrice = false;
  for (float raw : {high, low, open, close}) {
    const float first =
        w.Drawer().TransferValue(w.Drawer().GetDRMode(), kdmFirstDay, index, w.Drawer().AdjustedPrice(raw, record));
    // The tolerance is relative, 1e-4 of the price, but never below 1e-4 for prices under 1.
    onAPrice |= std::fabs(first - float(snapped.Y)) < 1e-4f * std::max(1.0f, first);
  }
  EXPECT_TRUE(onAPrice) << snapped.Y;
}

// The keyboard query tool's choices: an indicator pane by its initials, a
// date, a stock.
TEST_F(KlineWindowTest, TheQueryToolChoosesAPaneADateOrAStock) {
  const qxcom::ComPtr<FakeQueryTool> tool(new FakeQueryTool);
  queryTool_ = tool;
  const auto window = open(GeneratedSeries(600, 7));
  TSimpleTextQueryToolProcessor& panes = window->IndexProcessor();
  // The window registers one processor, its pane processor, with the tool at priority INT_MAX.
  ASSERT_EQ(1u, tool->Processors.size());
  EXPECT_EQ(static_cast<IvknQueryProcessor*>(&panes), tool->Processors[0].first);
  EXPECT_EQ(INT_MAX, tool->Processors[0].second);
  VARIANT_BOOL handled = VARIANT_FALSE;
  panes.Query(qxcom::WideString(u"HSL").get(), &handled);  // 换手率 by its initials
  int32_t results = 0;
  panes.GetCount(&results);
  ASSERT_EQ(1, results);
  tool->Chosen = &panes;
  tool->Index = 0;
  window->OnQueryToolResult();
  // The chosen pane replaces the first shown pane rather than adding a pane, so the pane count is
  // unchanged.
  EXPECT_EQ(QStringLiteral("换手率"), paneNames(*window)[0]);
  EXPECT_EQ(int(window->IndexItems().size()), paneNames(*window).size());

  tool->Chosen = nullptr;
  int32_t date = 0, end = 0;
  window->DateServer()->Get_Dates(200, &date);
  tool->Date = date;
  // With no processor chosen, the tool's date moves the range so that it ends on that date.
  window->OnQueryToolResult();
  window->DateServer()->Get_RangeEndDate(&end);
  EXPECT_EQ(date, end);

  tool->Stock = 0x1010000;
  window->OnQueryToolResult();
  // The chosen stock's ID is the table's first entry. DoDestroy then unregisters the processor
  // from the tool.
  EXPECT_EQ(0, window->StockIndex());
  window->DoDestroy();
  EXPECT_TRUE(tool->Processors.empty());
}

class KlineToolBarTest : public KlineInputTest {
 protected:
  void SetUp() override {
    // The resource dialog is taken before the window is built, and TearDown drops the window
    // before releasing it, in reverse order. DoInitialize runs before any test looks at the tool
    // bar.
    GetResourceDialog();
    KlineInputTest::SetUp();
    window_->DoInitialize(nullptr);
  }
  void TearDown() override {
    window_.reset();
    ReleaseResourceDialog();
    KlineInputTest::TearDown();
  }
  QAction* button(const QString& text) {
    for (QAction* a : window_->ToolBar()->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
};

TEST_F(KlineToolBarTest, TheToolBarChoosesAdjustmentAxisAndPanes) {
  TfrmKLine& w = *window_;
  ASSERT_NE(nullptr, w.ToolBar());
  EXPECT_EQ(QStringLiteral("图线分析"), w.ToolBar()->windowTitle());
  for (const char* caption : {"复权", "对数坐标", "坐标线", "即时更新", "显示停牌日", "添加指标窗", "减少指标窗",
                              "工具选项", "不选择", "直线"})
    EXPECT_NE(nullptr, button(QString::fromUtf8(caption))) << caption;
  QAction* adjust = button(QStringLiteral("复权"));
  // Picking from a drop-down button's menu renames the button after the choice. The
  // coordinate-line button keeps its caption.
  adjust->menu()->actions()[0]->trigger();
  EXPECT_EQ(kdmNone, w.Drawer().GetDRMode());
  EXPECT_EQ(QStringLiteral("不复权"), adjust->text());
  QAction* axis = button(QStringLiteral("对数坐标"));
  axis->menu()->actions()[0]->trigger();
  EXPECT_FALSE(w.Drawer().GetLogarithmic());
  EXPECT_EQ(QStringLiteral("普通坐标"), axis->text());
  QAction* lines = button(QStringLiteral("坐标线"));
  lines->menu()->actions()[2]->trigger();
  EXPECT_EQ(kclGoldenSection, w.Drawer().GetCoordinateLine());
  EXPECT_EQ(QStringLiteral("坐标线"), lines->text());
  button(QStringLiteral("添加指标窗"))->trigger();
  EXPECT_EQ(3, w.VisibleIndexCount());
  button(QStringLiteral("不选择"))->trigger();
  EXPECT_FALSE(w.DrawingManager().GetCurrentPainter());
  EXPECT_FALSE(button(QStringLiteral("直线"))->isChecked());
  button(QStringLiteral("直线"))->trigger();
  EXPECT_TRUE(w.DrawingManager().GetCurrentPainter());
  // Suspended days join the date axis.
  const int32_t trading = serverValue(*w.DateServer(), &Iqx2DateServer::Get_DateCount);
  button(QStringLiteral("显示停牌日"))->trigger();
  EXPECT_GT(serverValue(*w.DateServer(), &Iqx2DateServer::Get_DateCount), trading);
}

}  // namespace
