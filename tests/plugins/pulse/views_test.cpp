// The alive-spot views, the capture area and the toolbar over a generated
// day of spots: the map's scales, keys and hover texts; captures dragged
// with synthetic mouse events and their intersection; the chosen stocks
// saved to a new board, a text file and the clipboard; board slots; the
// candlestick window opened from the map and the list; the painting.
#include "platform/ui/canvas.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/spot_view_host.h"
#include "tests/fakes/sector_fakes.h"
#include "tests/fakes/service_fakes.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using pulse_test::Drag;
using pulse_test::Mouse;
using pulse_test::SpotViewHost;
using qxcom::ComPtr;

// Sends a press and then a release. Some map keys act on key down and others on key up, so each
// call fires either kind exactly once.
void Key(QWidget* View, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, Key, Modifiers);
  QApplication::sendEvent(View, &press);
  QKeyEvent release(QEvent::KeyRelease, Key, Modifiers);
  QApplication::sendEvent(View, &release);
}

// Uses QRect's inclusive top()/bottom() and left()/right(), so exactly width × height pixels are
// visited. Colours must match exactly, so blended edge pixels are not counted.
int CountPixels(const QImage& Image, const QRect& Area, QColor Colour) {
  int count = 0;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x) count += Image.pixelColor(x, y) == Colour;
  return count;
}

// TRect keeps edges while QRect keeps a size, so the TRect's Right and Bottom fall just outside
// the result. For example, {10, 0, 90, 50} covers x 10..89 and y 0..49.
QRect PlotOf(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

// Three spots with known values and ranks for the capture rules.
struct CaptureCase {
  const char* Name;
  TAliveSpotCaptureState State;
  bool Expected;
};

// The Bits used below are 1 for the map ranges (BPR and SST), 2 for the space ranks and 4 for the
// time ranks. Holds needs every active condition to pass. With no bit set, it fails.
TEST(AliveSpotCaptureRules, ActiveCapturesCombineByIntersection) {
  TAliveSpotEx spot;
  spot.Bpr = 2.0;
  spot.Sst = 100;
  spot.RankSpace = 40;
  spot.RankTime = 7;
  TAliveSpotCaptureState none, map, mapNoBpr, mapMissed, space, spaceAndTime, spaceNotTime, all;
  // BPR 2 lies inside 1..3 and SST 100 sits on the upper bound, so a pass shows that both ends are
  // inclusive.
  map.Bits = 1, map.BprLow = 1, map.BprHigh = 3, map.SstLow = 50, map.SstHigh = 100;
  // BprLow equals BprHigh here, so this range cannot limit the spot. Only SST 90..110 is tested,
  // and it holds.
  mapNoBpr.Bits = 1, mapNoBpr.BprLow = 5, mapNoBpr.BprHigh = 5, mapNoBpr.SstLow = 90, mapNoBpr.SstHigh = 110;
  // Lowering SstHigh to 99 leaves SST 100 just outside.
  mapMissed = map, mapMissed.SstHigh = 99;
  // RankSpace 40 is the lower bound itself.
  space.Bits = 2, space.SpaceRankLow = 40, space.SpaceRankHigh = 60;
  // Bits 6 means space and time together. RankTime 7 is the inclusive upper end.
  spaceAndTime = space, spaceAndTime.Bits = 6, spaceAndTime.TimeRankLow = 0, spaceAndTime.TimeRankHigh = 7;
  // TimeRankHigh 6 is below RankTime 7, so the time condition fails and with it the intersection.
  spaceNotTime = spaceAndTime, spaceNotTime.TimeRankHigh = 6;
  // Bits 7 makes all three conditions active, and each range contains the spot.
  all = spaceAndTime, all.Bits = 7, all.BprLow = 1, all.BprHigh = 3, all.SstLow = 50, all.SstHigh = 100;
  // A cleared bit drops its condition even though its ranges stay.
  TAliveSpotCaptureState cleared = spaceNotTime;
  // Clearing bit 4 leaves Bits 2, so only the space ranks 40..60 are checked.
  cleared.Clear(4);
  const CaptureCase cases[] = {{"nothing active", none, false},
                               {"map ranges inclusive", map, true},
                               {"empty BPR range imposes nothing", mapNoBpr, true},
                               {"outside the SST range", mapMissed, false},
                               {"space ranks", space, true},
                               {"space and time", spaceAndTime, true},
                               {"time rank misses", spaceNotTime, false},
                               {"all three", all, true},
                               {"time cleared, space stays", cleared, true}};
  for (const CaptureCase& c : cases) EXPECT_EQ(c.Expected, c.State.Holds(spot)) << c.Name;
}

// Set reports whether the state changed. This lets the views skip a rebuild when the same drag is
// repeated.
TEST(AliveSpotCaptureRules, ARangeSetAgainRefreshesOnlyAfterItWasCleared) {
  TAliveSpotCaptureState state;
  EXPECT_TRUE(state.Set(ckTime, {3, 9}));
  EXPECT_FALSE(state.Set(ckTime, {3, 9}));  // the same drag again: nothing to do
  EXPECT_TRUE(state.Set(ckTime, {3, 10}));
  // ckTime is bit 4 (1u << ckTime), so this clears the time condition.
  state.Clear(1u << ckTime);
  EXPECT_TRUE(state.Set(ckTime, {3, 10}));  // cleared in between: applied again
  EXPECT_TRUE(state.Set(ckMap, {1, 2, 3, 4}));
  EXPECT_FALSE(state.Set(ckMap, {1, 2, 3, 4}));
  // 5 is the map bit 1 plus the time bit 4.
  EXPECT_EQ(5, state.Bits);
}

TEST(AliveSpotCaptureRules, DraggedRectanglesBecomeValueAndRankRanges) {
  // Each mapper turns a value into a pixel position and back. The first two arguments are the
  // value ends and the last two are the pixel ends.
  ComPtr<Tqx2baseValuePosMapper> bpr(new Tqx2baseValuePosMapper), sst(new Tqx2baseValuePosMapper);
  bpr->InitMap(-5, 5, 100, 0);  // BPR up: 10 pixels per unit
  sst->InitMap(0, 200, 0, 100);
  // The rectangle is Left 10, Top 20, Right 60, Bottom 70. The bottom y of 70 gives BPR -5 + (100
  // - 70) / 10 = -2, and the top y of 20 gives -5 + 80 / 10 = 3. The SST scale is 2 per pixel, so
  // x 10 gives 20 and x 60 gives 120.
  const auto values = MapCaptureOf({10, 20, 60, 70}, *bpr, *sst);
  ASSERT_TRUE(values);
  EXPECT_NEAR(-2.0, (*values)[0], 1e-5);  // BPR at the bottom
  EXPECT_NEAR(3.0, (*values)[1], 1e-5);   // BPR at the top
  EXPECT_NEAR(20.0, (*values)[2], 1e-4);
  EXPECT_NEAR(120.0, (*values)[3], 1e-4);
  EXPECT_FALSE(MapCaptureOf({10, 20, 60, 20}, *bpr, *sst));  // no height clears the capture
  // Zero width fails in the same way as zero height.
  EXPECT_FALSE(MapCaptureOf({10, 20, 10, 70}, *bpr, *sst));

  ComPtr<Tqx2baseValuePosMapper> rank(new Tqx2baseValuePosMapper);
  // A pixel y gives rank (990 - y) / 10, so the top of a rectangle gives the high rank.
  rank->InitMap(0, 99, 990, 0);  // 100 ranks, 10 pixels apart, rank 0 at the bottom
  struct RankCase {
    TRect R;
    std::optional<std::array<int32_t, 2>> Expected;
  };
  // Worked through the mapping: y 100 gives 89, and y -50 gives 104, capped at 99. y 1200 gives
  // -21, raised to 0. y 505 gives 48.5. y 502 gives 48.8, which rounds to 49, the same as y 500,
  // so the range collapses.
  const RankCase spaceCases[] = {
      {{0, -50, 10, 100}, std::array<int32_t, 2>{89, 99}},  // above the plot: capped at N - 1
      {{0, 500, 10, 1200}, std::array<int32_t, 2>{0, 49}},  // below: at least 0
      {{0, 500, 10, 505}, std::array<int32_t, 2>{48, 49}},  // 48.5 rounds to 48
      {{0, 500, 10, 502}, std::nullopt},                    // one rank: b = a
  };
  for (const RankCase& c : spaceCases) EXPECT_EQ(c.Expected, SpaceCaptureOf(c.R, *rank, 100));

  // 8 ranks over 80 pixels from x = 10: rank k at 10 + 10 k; halves round to even.
  const TRect plot{10, 0, 90, 50};
  // The last argument of TimeCaptureOf is the rank count, which sets the cap at 7. x is converted
  // with (x - 10) / 10.
  const RankCase timeCases[] = {
      {{15, 0, 45, 9}, std::array<int32_t, 2>{0, 4}},   // 0.5 -> 0, 3.5 -> 4
      {{25, 0, 200, 9}, std::array<int32_t, 2>{2, 7}},  // 1.5 -> 2; capped at 7
      {{30, 0, 34, 9}, std::nullopt},                   // 2 and 2.4 -> 2
  };
  for (const RankCase& c : timeCases) EXPECT_EQ(c.Expected, TimeCaptureOf(c.R, plot, 8));
}

TEST(AliveSpotViewRules, TimeLevelsAndBprLabels) {
  // The pairs show 240-wide levels whose upper end belongs to the level below. 720 starts at 480,
  // 959 at 720 and 240 at 0. Zero and negative values give 0.
  const std::pair<int32_t, int32_t> levels[] = {{500, 480}, {720, 480}, {240, 0}, {959, 720}, {0, 0}, {-300, 0}};
  for (const auto& [sst4, level] : levels) EXPECT_EQ(level, TimeLevelStart(sst4)) << sst4;
  // 150.26 is shown with one decimal, while the smaller values keep two, and negatives keep their
  // sign.
  const std::pair<double, const char*> labels[] = {{1.234, "1.23"}, {-0.5, "-0.50"}, {150.26, "150.3"}, {0, "0.00"}};
  for (const auto& [value, text] : labels) EXPECT_EQ(QString::fromUtf8(text), BprLabel(value)) << value;
}

// The views in a window over 300 spots, with the plug-in object for the
// services the views ask for.
class AliveSpotViews : public sector_test::PluginFixture {
 protected:
  // The message box and candlestick factory are offered before Build, so the views can find them.
  // Processing events afterwards lets the window lay out before any test reads plot rectangles.
  void SetUp() override {
    PluginFixture::SetUp();
    offer<Iqx2MessageBox>(IID_Iqx2MessageBox, Messages);
    offer<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, Kline);
    Host.Build();
    QApplication::processEvents();
  }

  // The spot hit at its position on the map, for a spot drawn inside it.
  TAliveSpotEx* VisibleSpot(int Index = 0) {
    // Walks the spots in drawing order. It skips spots outside the map and spots that SpotAt would
    // not return because another spot covers them. Index counts down only for spots that pass, so
    // VisibleSpot(3) is the fourth one.
    for (TAliveSpotEx* spot : Host.Draw)
      if (RectHolds(Host.Map->MapRect(), spot->Pos) && Host.SpotAt(spot->Pos) == spot && Index-- == 0) return spot;
    return nullptr;
  }
  std::vector<TAliveSpotEx*> ListedSpots() {
    std::vector<TAliveSpotEx*> spots;
    auto* model = Host.Area->List()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      // Column 9 carries the stock id under Qt::UserRole. The returned order follows the list's
      // current sorting.
      const int32_t id = model->index(row, 9).data(Qt::UserRole).toInt();
      spots.push_back(Host.SpotSet.FindByID(id));
    }
    return spots;
  }

  SpotViewHost Host{300};
  ComPtr<qxpublic_test::FakeMessageBox> Messages{new qxpublic_test::FakeMessageBox};
  ComPtr<qxpublic_test::FakeKlineFactory> Kline{new qxpublic_test::FakeKlineFactory};
};

TEST_F(AliveSpotViews, TheMapFillsItsPlotAndItsKeysZoomPanAndStepDays) {
  TAliveSpotMapView& map = *Host.Map;
  const TRect m = map.MapRect();
  // The plot shrunk by 3 pixels, give or take the rounding of an odd width's half.
  int32_t low = 0, high = 0;
  // The SST scale runs across the map and the BPR scale runs up it. That is why BPR's MinPos lies
  // below its MaxPos.
  Host.ScaleSet.Sst->Get_MinPos(&low);
  Host.ScaleSet.Sst->Get_MaxPos(&high);
  EXPECT_NEAR(m.Left + 3, low, 1);
  EXPECT_EQ(RectWidth(m) - 6, high - low);
  Host.ScaleSet.Bpr->Get_MinPos(&low);
  Host.ScaleSet.Bpr->Get_MaxPos(&high);
  EXPECT_NEAR(m.Top + 3, high, 1);
  EXPECT_EQ(RectHeight(m) - 6, low - high);

  TAliveSpotEx* spot = Host.SpotSet.DataSpot(0);
  const QPoint unzoomed = spot->Pos;
  // Each keypad plus multiplies the zoom by 1.25, so three steps give 1.25³ = 1.953125.
  for (int i = 0; i < 3; ++i) Key(&map, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_NEAR(1.953, map.Zoom(), 0.001);
  const QPoint before = spot->Pos;
  Key(&map, Qt::Key_Right);
  // One Right press pans by 10 scaled by the zoom. At 1.953, the spot shifts about 19.5 pixels
  // left.
  EXPECT_NEAR(-10 * map.Zoom(), spot->Pos.x() - before.x(), 1.5);  // the plot moves left under the view
  EXPECT_EQ(before.y(), spot->Pos.y());
  Key(&map, Qt::Key_Down);
  EXPECT_NEAR(-10 * map.Zoom(), spot->Pos.y() - before.y(), 1.5);
  Key(&map, Qt::Key_Minus);
  Key(&map, Qt::Key_Comma);
  // Minus and Comma each multiply by 0.8, so 1.953125 × 0.64 = 1.25.
  EXPECT_NEAR(1.953 * 0.64, map.Zoom(), 0.001);
  // Space restores both the zoom and the centre, so the spot returns to the position it had before
  // zooming.
  Key(&map, Qt::Key_Space);
  EXPECT_EQ(1.0, map.Zoom());
  EXPECT_EQ(0.5, map.CenterX());
  EXPECT_EQ(0.5, map.CenterY());
  EXPECT_EQ(unzoomed, spot->Pos);

  // Ctrl+arrows step on key down; Home, End and the page keys on key up.
  Key(&map, Qt::Key_Left, Qt::ControlModifier);
  Key(&map, Qt::Key_Right, Qt::ControlModifier);
  Key(&map, Qt::Key_Home);
  Key(&map, Qt::Key_PageDown);
  // Because Key sends both press and release, each of the four keys records exactly one step.
  // Ctrl+Left and Home step back, while Ctrl+Right and PageDown step forward.
  EXPECT_EQ((std::vector<int>{-1, +1, -1, +1}), Host.DaySteps);
}

TEST_F(AliveSpotViews, HoverTextsNameTheSpotAndTheValuesUnderTheMouse) {
  TAliveSpotEx* spot = VisibleSpot();
  ASSERT_TRUE(spot);
  Mouse(Host.Map, QEvent::MouseMove, spot->Pos, Qt::NoButton);
  // MAR is shown as a percentage with two decimals, while BPR keeps one decimal.
  EXPECT_EQ(QString::asprintf("%s %s [BPR:%.1f, SST:%d, MAR:%.2f]", qPrintable(spot->Code), qPrintable(spot->Name),
                              spot->Bpr, spot->Sst, spot->Mar * 100),
            Host.Map->SpotHoverText());
  EXPECT_TRUE(Host.Map->ValueHoverText().startsWith(QStringLiteral("(BPR: ")))
      << qPrintable(Host.Map->ValueHoverText());
  const TAliveSpots::TList& byBpr4 = Host.SpotSet.SortedList(skBpr4);
  const TRect space = Host.Space->PlotRect();
  // The y of rank 5 on the shared rank scale picks the sixth spot sorted by BPR[4]. The hover text
  // should quote that spot's value.
  Mouse(Host.Space, QEvent::MouseMove, {space.Left + 1, MapperPos(*Host.ScaleSet.Rank, 5)}, Qt::NoButton);
  EXPECT_TRUE(Host.Space->HoverText().startsWith(QString::asprintf("(BPR: %.2f, MAR: ", byBpr4[5]->Bpr4)))
      << qPrintable(Host.Space->HoverText());
  // A point two pixels left of the plot is outside it, so the text is empty.
  Mouse(Host.Space, QEvent::MouseMove, {space.Left - 2, space.Top}, Qt::NoButton);
  EXPECT_EQ(QString(), Host.Space->HoverText());
  const TAliveSpots::TList& bySst4 = Host.SpotSet.SortedList(skSst4);
  const TRect time = Host.Time->PlotRect();
  const int n = int(bySst4.size());
  // RankX places the mouse on the column of rank n - 2 among the spots sorted by SST[4].
  Mouse(Host.Time, QEvent::MouseMove, {Host.Time->RankX(n - 2, n), time.Top}, Qt::NoButton);
  EXPECT_TRUE(Host.Time->HoverText().startsWith(QString::asprintf("(SST: %d, MAR: ", bySst4[n - 2]->Sst4)))
      << qPrintable(Host.Time->HoverText());
}

TEST_F(AliveSpotViews, DraggingOnTheMapCapturesTheSpotsInItsRangesAndAClickClearsIt) {
  TAliveSpotMapView& map = *Host.Map;
  const TRect m = map.MapRect();
  // The drag runs from the middle of the width at a quarter of the height to 20 pixels short of
  // the right edge at half the height. This leaves the lower-left corner outside the capture.
  const QPoint from(m.Left + RectWidth(m) / 2, m.Top + RectHeight(m) / 4);
  const QPoint to(m.Right - 20, m.Top + RectHeight(m) / 2);
  Drag(&map, from, to);
  const TAliveSpotCaptureState& state = Host.Area->State();
  ASSERT_TRUE(Host.Area->CaptureActive(ckMap));
  std::vector<TAliveSpotEx*> expected;
  // The expected spots are rebuilt from the state's inclusive map ranges, independently of the
  // view.
  for (TAliveSpotEx* spot : Host.SpotSet.Data())
    if (state.BprLow <= spot->Bpr && spot->Bpr <= state.BprHigh && state.SstLow <= spot->Sst &&
        spot->Sst <= state.SstHigh)
      expected.push_back(spot);
  ASSERT_FALSE(expected.empty());
  std::sort(expected.begin(), expected.end(), [](auto* a, auto* b) { return a->Mar > b->Mar; });
  EXPECT_EQ(expected, ListedSpots());  // MAR descending at first
  EXPECT_EQ(QStringLiteral("股票捕获区：(%1)").arg(expected.size()), Host.Area->Caption()->text());
  EXPECT_TRUE(Host.CaptureAreaShown);
  EXPECT_EQ(expected.front(), Host.CurrentSpot());  // the first node is focused
  // Comparing from the back checks that the captured spots, in order, are the final entries of the
  // drawing order.
  EXPECT_TRUE(
      std::equal(Host.SpotSet.CapturedSpots().rbegin(), Host.SpotSet.CapturedSpots().rend(), Host.Draw.rbegin()))
      << "captured spots are drawn last";
  // Column 0 holds the row number, and the first row starts with 1.
  EXPECT_EQ(u'1', Host.Area->List()->model()->index(0, 0).data().toString().front());
  EXPECT_EQ(QStringLiteral("%1").arg(expected.front()->Mar * 100, 0, 'f', 2),
            Host.Area->List()->model()->index(0, 3).data().toString());

  // The band under the grid and spots, in the capture colour.
  const QImage image = map.grab().toImage();
  const QColor band = qxui::toQColor(Host.Opt.CaptureBandColour);
  // The rectangle is shrunk by 4 pixels on each side, so only the band's interior is counted and
  // not its outline.
  EXPECT_GT(CountPixels(image, QRect(from, to).adjusted(4, 4, -4, -4), band), 100);
  EXPECT_EQ(0, CountPixels(image, QRect(m.Left + 4, m.Bottom - 30, 40, 20), band));

  // A click on a spot clears the map capture and makes the spot current.
  TAliveSpotEx* spot = VisibleSpot(3);
  ASSERT_TRUE(spot);
  // A drag that starts and ends at the same point acts as a click.
  Drag(&map, spot->Pos, spot->Pos);
  EXPECT_FALSE(Host.Area->State().Any());
  EXPECT_FALSE(Host.CaptureAreaShown);
  EXPECT_EQ(spot, Host.CurrentSpot());
  EXPECT_TRUE(Host.SpotSet.CapturedSpots().empty());
  // A click near the top-left corner, where no spot lies, leaves no current spot.
  Drag(&map, {m.Left + 3, m.Top + 3}, {m.Left + 3, m.Top + 3});
  EXPECT_EQ(nullptr, Host.CurrentSpot());
  // Three gestures were made on the map: one drag and two clicks.
  EXPECT_GE(Host.FocusTaken, 3);
}

TEST_F(AliveSpotViews, SidePanelCapturesIntersectAndClearOneByOne) {
  const int n = Host.SpotSet.DataCount();
  const TRect space = Host.Space->PlotRect();
  // The top third of the ranks by BPR[4].
  Drag(Host.Space, {space.Left + 5, space.Top - 2}, {space.Right - 5, space.Top + RectHeight(space) / 3});
  ASSERT_TRUE(Host.Area->CaptureActive(ckSpace));
  EXPECT_EQ(n - 1, Host.Area->State().SpaceRankHigh);
  const size_t spaceOnly = ListedSpots().size();
  const TRect time = Host.Time->PlotRect();
  // The drag covers the left half of the time plot, which holds the lower time ranks.
  Drag(Host.Time, {time.Left, time.Top + 5}, {time.Left + RectWidth(time) / 2, time.Bottom - 5});
  ASSERT_TRUE(Host.Area->CaptureActive(ckTime));
  const TAliveSpotCaptureState& state = Host.Area->State();
  const std::vector<TAliveSpotEx*> both = ListedSpots();
  // The time capture intersects with the space capture, so fewer spots remain listed.
  EXPECT_LT(both.size(), spaceOnly);
  for (const TAliveSpotEx* spot : both) {
    EXPECT_GE(spot->RankSpace, state.SpaceRankLow);
    EXPECT_LE(spot->RankTime, state.TimeRankHigh);
  }
  // The same time range again changes nothing; a click in the space panel clears only its capture.
  const int builds = Host.DrawOrderBuilds;
  Drag(Host.Time, {time.Left, time.Top + 5}, {time.Left + RectWidth(time) / 2, time.Bottom - 5});
  // Set reports no change for an identical range, so the drawing order is not rebuilt.
  EXPECT_EQ(builds, Host.DrawOrderBuilds);
  Drag(Host.Space, {space.Left + 5, space.Top + 5}, {space.Left + 5, space.Top + 5});
  EXPECT_FALSE(Host.Area->CaptureActive(ckSpace));
  EXPECT_TRUE(Host.Area->CaptureActive(ckTime));
  EXPECT_GT(ListedSpots().size(), both.size());
  // "清除捕获" clears everything; the pane comes back.
  Host.Area->ClearCapture(7);
  EXPECT_FALSE(Host.CaptureAreaShown);
  EXPECT_EQ(QStringLiteral("股票捕获区：(0)"), Host.Area->Caption()->text());
}

TEST_F(AliveSpotViews, AnEmptyCaptureStillReplacesTheCandlestickPane) {
  const TRect m = Host.Map->MapRect();
  // Far up in the corner where no spot lies (the scales leave out the extremes).
  Drag(Host.Map, {m.Left + 1, m.Top + 1}, {m.Left + 3, m.Top + 3});
  EXPECT_TRUE(Host.Area->CaptureActive(ckMap));
  EXPECT_TRUE(Host.CaptureAreaShown);
  EXPECT_EQ(QStringLiteral("股票捕获区：(0)"), Host.Area->Caption()->text());
}

TEST_F(AliveSpotViews, ChosenStocksGoToANewBoardATextFileAndTheClipboard) {
  TAliveSpotCaptureArea& area = *Host.Area;
  // Nothing captured: the messages, nothing saved.
  ComPtr<qxpublic_test::FakeNewBoard> board(new qxpublic_test::FakeNewBoard);
  offer<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard, board);
  {
    sector_test::MessageBoxWatcher watcher;
    area.SaveAsBoard();
    area.CopyToClipboard();
    area.SaveTextFile();
    // With nothing captured, saving as a board gives its own message. Copying and saving a file
    // both ask for a selection. No board call is made.
    EXPECT_EQ((QStringList{QStringLiteral(" 捕获区没有股票可以保存。"), QStringLiteral("请先选择需要保存的股票"),
                           QStringLiteral("请先选择需要保存的股票")}),
              watcher.Texts);
  }
  EXPECT_TRUE(board->Calls.empty());

  const TRect time = Host.Time->PlotRect();
  // Dragging over the leftmost tenth of the time plot captures the spots of the lowest time ranks.
  Drag(Host.Time, {time.Left, time.Top}, {time.Left + RectWidth(time) / 10, time.Bottom});
  const std::vector<TAliveSpotEx*> listed = ListedSpots();
  ASSERT_GE(listed.size(), 3u);
  // One node selected: all of them are chosen.
  QString all;
  // Rows are joined with CRLF as code, tab and name, with no break after the last row.
  for (const TAliveSpotEx* spot : listed) all += (all.isEmpty() ? "" : "\r\n") + spot->Code + u'\t' + spot->Name;
  EXPECT_EQ(all, area.ChosenText());
  {
    sector_test::MessageBoxWatcher watcher;
    area.CopyToClipboard();
    EXPECT_EQ(QStringList{QStringLiteral("成功！选择的板块已经复制到剪贴板。")}, watcher.Texts);
  }
  EXPECT_EQ(all, QGuiApplication::clipboard()->text());

  // Two rows selected: only they, in list order, as GBK bytes without a final line break.
  auto* selection = area.List()->selectionModel();
  auto* model = area.List()->model();
  // Row 2 is selected first and row 0 second, yet the chosen text below follows list order.
  selection->select(model->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  selection->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QString two = listed[0]->Code + u'\t' + listed[0]->Name + "\r\n" + listed[2]->Code + u'\t' + listed[2]->Name;
  EXPECT_EQ(two, area.ChosenText());
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("捕获.txt"));
  // The zero timer fires inside the modal dialog's event loop. It selects the path and accepts the
  // dialog. An assertion failure there leaves only the lambda.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
  });
  {
    // The watcher answers the question about opening the file with the button of this caption, so
    // the saved file is not opened.
    sector_test::MessageBoxWatcher watcher(QStringLiteral("否(&N)"));
    area.SaveTextFile();
    ASSERT_EQ(1, watcher.Texts.size());
    EXPECT_EQ(QStringLiteral("保存文件成功：") + path + QStringLiteral("\r\n\r\n您需要打开刚保存的文件吗？"),
              watcher.Texts.front());
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The generated names are two fixed characters followed by ASCII. For that reason the first two
  // are compared as fixed bytes and the rest as Latin-1.
  const QByteArray expected = listed[0]->Code.toLatin1() + "\t\xB9\xC9\xC6\xB1" + listed[0]->Name.mid(2).toLatin1() +
                              "\r\n" + listed[2]->Code.toLatin1() + "\t\xB9\xC9\xC6\xB1" +
                              listed[2]->Name.mid(2).toLatin1();
  EXPECT_EQ(expected, bytes);  // "股票" in GBK, no byte-order mark

  // The ids are passed in the same list order as the chosen text.
  area.SaveAsBoard();
  ASSERT_EQ(1u, board->Calls.size());
  EXPECT_EQ("AddStockIDs " + std::to_string(listed[0]->StockID) + " " + std::to_string(listed[2]->StockID),
            board->Calls[0]);
}

// Stands in for the board browser. Execute reports Confirm, and the sector and its name come from
// Board. Recursion is only stored. Members the views do not need return E_NOTIMPL.
class FakeBoardPicker final : public TDispatchedObject<FakeBoardPicker, Iqx2BrowseForBoard> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeBoardPicker> interfaceTable[] = {
      qxcom::interfaceEntry<FakeBoardPicker, Iqx2BrowseForBoard>(IID_Iqx2BrowseForBoard)};

  ComPtr<sector_test::FakeSector> Board;
  bool Confirm = true;
  VARIANT_BOOL Recursion = VARIANT_FALSE;

  // The comma operator writes the result and then returns S_OK.
  HRESULT Execute(VARIANT_BOOL* Result) override { return *Result = Confirm ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
  // A new reference is handed to the caller through detach, while the picker keeps its own.
  HRESULT Get_Sector(ISector** Result) override { return *Result = ComPtr<ISector>(Board.get()).detach(), S_OK; }
  HRESULT Get_SectorName(BSTR* Result) override { return *Result = qxcom::WideString(Board->Name).detach(), S_OK; }
  HRESULT Get_Recursion(VARIANT_BOOL* Result) override { return *Result = Recursion, S_OK; }
  HRESULT Set_Recursion(VARIANT_BOOL Value) override { return Recursion = Value, S_OK; }
  HRESULT Set_RecursionVisible(VARIANT_BOOL) override { return S_OK; }
  HRESULT Get_UserData(IUnknown**) override { return E_NOTIMPL; }
  HRESULT Set_UserData(IUnknown*) override { return E_NOTIMPL; }
  HRESULT Refresh() override { return E_NOTIMPL; }
  HRESULT AddSectorPack(IUnknown*) override { return E_NOTIMPL; }
  HRESULT Get_RecursionVisible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Get_RecursionCaption(BSTR*) override { return E_NOTIMPL; }
  HRESULT Set_RecursionCaption(BSTR) override { return E_NOTIMPL; }
  HRESULT Get_Reserved1(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_Reserved1(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT Get_Reserved2(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_Reserved2(VARIANT_BOOL) override { return E_NOTIMPL; }
};

TEST_F(AliveSpotViews, BoardSlotsMarkTheSpotsOfTheChosenBoardWithSubBoards) {
  TAliveSpotToolbar& bar = *Host.Toolbar;
  // With no board browser offered yet, choosing a board shows an error message for 5 instead of
  // opening anything.
  bar.ChooseBoard(2);
  EXPECT_EQ((std::vector<std::string>{"Set_Delay 5", "Set_AutoClose -1", "Set_Text 内部错误：板块浏览组件创建失败。",
                                      "Show"}),
            Messages->Calls);

  ComPtr<FakeBoardPicker> picker(new FakeBoardPicker);
  TAliveSpotEx& a = *Host.SpotSet.DataSpot(5);
  TAliveSpotEx& b = *Host.SpotSet.DataSpot(9);
  // An index (no spot) is left out; the sub-board's stock comes along.
  picker->Board = ComPtr<sector_test::FakeSector>(new sector_test::FakeSector(u"银行", {b.StockID, 0x01054001}));
  picker->Board->Add(u"城商行", {a.StockID});
  offer<Iqx2BrowseForBoard>(IID_Iqx2BrowseForBoard, picker);
  // Board slots count from 1 while Boards and Marks count from 0, so slot 2 fills Boards[1] and
  // Marks[1].
  bar.SetActiveBoardSlot(2);  // the arrow of slot 2 was opened
  bar.ChooseBoard(0);
  EXPECT_EQ(QStringLiteral("银行"), bar.SlotCaption(2));
  // The list holds a before b, matching the spots' order in the data rather than the order of the
  // board.
  EXPECT_EQ((TAliveSpots::TList{&a, &b}), Host.Boards[1]);
  EXPECT_TRUE(a.Marks[1] && b.Marks[1]);
  // The active slot returns to 0 once a board has been chosen.
  EXPECT_EQ(0, bar.ActiveBoardSlot());
  EXPECT_EQ(&b, Host.Draw.back());  // marked spots are drawn last

  // A cancelled picker changes nothing; an empty name empties the slot.
  picker->Confirm = false;
  bar.ChooseBoard(2);
  // A cancelled picker leaves the two entries from before.
  EXPECT_EQ(2u, Host.Boards[1].size());
  bar.SetBoardSlot(3, {a.StockID}, QStringLiteral("自选"));
  // Slot 3 uses Marks[2], so a spot can carry marks from several slots.
  EXPECT_TRUE(a.Marks[1] && a.Marks[2]);
  bar.SetBoardSlot(2, {a.StockID}, QString());
  // An empty name restores the slot's default caption and unmarks its spots.
  EXPECT_EQ(QStringLiteral("板块二"), bar.SlotCaption(2));
  EXPECT_TRUE(Host.Boards[1].empty());
  EXPECT_FALSE(a.Marks[1] || b.Marks[1]);
  // Clearing all slots removes every mark and restores every caption.
  bar.ClearAllBoards();
  EXPECT_FALSE(a.Marks[2]);
  EXPECT_EQ(QStringLiteral("板块三"), bar.SlotCaption(3));
}

TEST_F(AliveSpotViews, TheCandlestickWindowOpensFromTheMapAndTheListAndCtrlWWhitensTheViews) {
  TAliveSpotEx* spot = VisibleSpot();
  ASSERT_TRUE(spot);
  const TRect m = Host.Map->MapRect();
  // A double click near the corner hits no spot, so no frame is created.
  QTest::mouseDClick(Host.Map, Qt::LeftButton, Qt::NoModifier, {m.Left + 1, m.Top + 1});
  EXPECT_TRUE(Kline->Calls.empty());  // empty map space
  QTest::mouseDClick(Host.Map, Qt::LeftButton, Qt::NoModifier, spot->Pos);
  // The frame is created for the view's date and the stock under the mouse.
  EXPECT_EQ((std::vector<std::string>{"CreateFrame 20210402 " + std::to_string(spot->StockID)}), Kline->Calls);

  Kline->Calls.clear();
  const TRect time = Host.Time->PlotRect();
  Drag(Host.Time, {time.Left, time.Top}, {time.Left + 10, time.Bottom});
  const std::vector<TAliveSpotEx*> listed = ListedSpots();
  ASSERT_GE(listed.size(), 2u);
  auto* list = Host.Area->List();
  list->setCurrentIndex(list->model()->index(1, 1));
  // Return on row 1 first adds every listed stock in list order. Only then does it create the
  // frame for the current row's stock.
  QTest::keyClick(list, Qt::Key_Return);
  std::vector<std::string> expected;
  for (const TAliveSpotEx* s : listed) expected.push_back("AddStock " + std::to_string(s->StockID));
  expected.push_back("CreateFrame 20210402 " + std::to_string(listed[1]->StockID));
  EXPECT_EQ(expected, Kline->Calls);

  // Ctrl+W pressed in the list changes the background of all three views to white.
  QTest::keyClick(list, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(qxui::clWhite, Host.Map->Color());
  EXPECT_EQ(qxui::clWhite, Host.Space->Color());
  EXPECT_EQ(qxui::clWhite, Host.Time->Color());
}

TEST_F(AliveSpotViews, PaintsTheMapAndPanelsAndOnlyTitlesOnAnEmptyDay) {
  TAliveSpotEx* spot = VisibleSpot();
  ASSERT_TRUE(spot);
  // The current spot is drawn in its own colour, which the pixel at its position must show.
  Host.SetCurrentSpot(spot);
  Host.Window->update();
  const QImage map = Host.Map->grab().toImage();
  const TRect m = Host.Map->MapRect();
  EXPECT_EQ(qxui::toQColor(Host.Opt.CurrentColour), map.pixelColor(spot->Pos));
  const int32_t zeroX = MapperPos(*Host.ScaleSet.Sst, 0);
  ASSERT_TRUE(zeroX > m.Left && zeroX < m.Right);
  // One pixel right of the mapped zero on the SST axis lies on the white zero line.
  EXPECT_EQ(QColor(Qt::white), map.pixelColor(zeroX + 1, m.Top + 1));  // the SST zero line
  // A 2-pixel-wide strip along the map's left edge, 100 rows tall, is mostly axis colour: more
  // than 150 of its 200 pixels.
  EXPECT_GT(CountPixels(map, QRect(m.Left - 1, m.Top + 20, 2, 100), qxui::toQColor(Host.Opt.AxisColour)), 150);
  const QColor red = qxui::toQColor(Host.Opt.HotUpColour), blue = qxui::toQColor(Host.Opt.HotDownColour);
  // The thresholds amount to areas of about 50 × 20 red and 20 × 20 blue pixels in the plot.
  EXPECT_GT(CountPixels(map, PlotOf(m), red), 50 * 20);
  EXPECT_GT(CountPixels(map, PlotOf(m), blue), 20 * 20);
  const QImage space = Host.Space->grab().toImage();
  const TRect spacePlot = Host.Space->PlotRect();
  EXPECT_GT(CountPixels(space, PlotOf(spacePlot), qxui::toQColor(Host.Opt.CurveColour)), 100);
  const QImage time = Host.Time->grab().toImage();
  const QColor up = qxui::toQColor(Host.Opt.BarUpColour), down = qxui::toQColor(Host.Opt.BarDownColour);
  const TRect timePlot = Host.Time->PlotRect();
  EXPECT_GT(CountPixels(time, PlotOf(timePlot), up) + CountPixels(time, PlotOf(timePlot), down), 500);
  // The rank labels stand on the panel's background, not on a bar's colour.
  const QRect spaceLabels(0, spacePlot.Top, spacePlot.Left - 2, RectHeight(spacePlot));
  const QRect timeLabels(timePlot.Left, 0, RectWidth(timePlot), timePlot.Top - 2);
  EXPECT_EQ(0, CountPixels(space, spaceLabels, up) + CountPixels(space, spaceLabels, down));
  EXPECT_EQ(0, CountPixels(time, timeLabels, up) + CountPixels(time, timeLabels, down));

  const QString folder = qxtest::screenshotFolder();
  // The whole window is saved for inspection, and a failed save fails the test.
  EXPECT_TRUE(Host.Window->grab().save(folder + QStringLiteral("/alive_spot_views.png")));

  // A day without data keeps the axes and grid; the side panels show only titles.
  Host.SpotSet.ResetAll();
  Host.RebuildDrawOrder();
  const QImage emptyMap = Host.Map->grab().toImage();
  EXPECT_EQ(0, CountPixels(emptyMap, PlotOf(m), red));
  // The axes survive the empty day, checked with the same strip as before.
  EXPECT_GT(CountPixels(emptyMap, QRect(m.Left - 1, m.Top + 20, 2, 100), qxui::toQColor(Host.Opt.AxisColour)), 150);
  const QImage emptySpace = Host.Space->grab().toImage();
  // The space panel draws no curve when there is no data.
  EXPECT_EQ(0, CountPixels(emptySpace, PlotOf(Host.Space->PlotRect()), qxui::toQColor(Host.Opt.CurveColour)));
}

}  // namespace
