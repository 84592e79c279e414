// The fund cell on a stand-in board: what it paints over a demo fund and the
// index, selection, and the hover labels that move the board's current date.

#include "plugins/trust/un_FundItem.h"
#include "qx2base/chart/un_KlineTool.h"
#include "tests/fakes/date_server.h"
#include "tests/fakes/quote_enum.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/plugins/trust/trust_fakes.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>

#include <climits>
#include <cmath>

namespace {

// A board of sixty trade dates with the index on all of them.
class StandInBoard : public TFundBoardHost {
 public:
  // Sixty dates fill exactly one page, and the cursor starts on position 59, the last one. The
  // hover test expects 59 again at the cell's right end. The index range is gathered from every
  // record before the logarithmic mapper is set up from Low and High.
  StandInBoard() {
    Server->Load(Dates);
    qxcom::check(Server->Set_PageSize(60));
    qxcom::check(Server->MoveRange(INT_MAX));
    qxcom::check(Server->Set_Cursor(59));
    // The date mapper gets sixty slots between ValueAxisWidth + 2 and ItemWidth - 2. In the hover
    // test, x 35 lands on slot 0 and x 236 on slot 59.
    qxcom::check(Mapper->InitMap(60, ValueAxisWidth + 2, ItemWidth - 2));
    for (const auto& r : Index->records()) {
      Low = std::min(Low, r.Low);
      High = std::max(High, r.High);
    }
    qxcom::check(IndexMapper_->InitMap(Low, High, ItemHeight - 6, 32));
  }

  Iqx2DateServer* DateServer() const override { return Server.get(); }
  Iqx2DatePosMapper* DateMapper() const override { return Mapper.get(); }
  Iqx2ValuePosMapper* IndexMapper() const override { return IndexMapper_.get(); }
  // With WithIndex off, the cell gets no index quote. The value-axis test relies on this so that
  // each scale comes only from the fund's own values.
  IQuoteEnum* IndexQuote() const override { return WithIndex ? Index.get() : nullptr; }
  float IndexLow() const override { return Low; }
  float IndexHigh() const override { return High; }
  Iqx2FundEnum* FundEnum() const override { return Funds.get(); }
  // The cells ask the board for the hot and selected cell and set them through these calls. The
  // tests read Hot and Selected directly.
  TFundItem* HotItem() const override { return Hot; }
  void SetHotItem(TFundItem* Item) override { Hot = Item; }
  TFundItem* SelectedItem() const override { return Selected; }
  void SelectItem(TFundItem* Item) override { Selected = Item; }
  QFont TitleFont() const override { return QFont(QStringLiteral("Noto Sans CJK SC"), 9); }
  QFont LabelFont() const override { return QFont(QStringLiteral("Noto Sans CJK SC"), 9); }
  bool IsKlineVisible() const override { return KlineVisible; }
  bool IsValueVisible() const override { return true; }
  void FocusBoard() override {}

  // Dates must stay declared before Index, because members are initialised in declaration order
  // and Index's series is built from Dates. The server and the index share these sixty weekdays,
  // so the index has a record on every date.
  std::vector<int32_t> Dates = Weekdays(20240102, 60);
  qxcom::ComPtr<FakeDateServer> Server{new FakeDateServer};
  qxcom::ComPtr<Tqx2KlineDatePosMapper> Mapper{new Tqx2KlineDatePosMapper};
  qxcom::ComPtr<TKlineLogarithmicValuePosMapper> IndexMapper_{new TKlineLogarithmicValuePosMapper};
  qxcom::ComPtr<FakeQuoteEnum> Index{new FakeQuoteEnum(Dates, GenerateSeries(Dates, 11, 3000))};
  qxcom::ComPtr<FakeFundEnum> Funds{new FakeFundEnum({{1, u"519001", u"华夏成长"}, {2, u"110011", u"易方达中小盘"}})};
  // Low starts far above any price and High at zero, so the first index record sets both in the
  // constructor loop.
  float Low = 1e9f, High = 0;
  TFundItem* Hot = nullptr;
  TFundItem* Selected = nullptr;
  bool KlineVisible = true;
  bool WithIndex = true;
};

// Net values on every date but a gap of five in the middle; none for the second fund.
qxcom::ComPtr<Iqx2ValueEnum> demoNetValues(int32_t Count, bool Filled) {
  // Every position starts unset. Only the filled series writes values, so the second fund's cell
  // gets an enumeration with no value at all.
  qxcom::ComPtr<Tqx2ValueEnumImpl> values(new Tqx2ValueEnumImpl);
  qxcom::check(values->InitValues(Count, VARIANT_FALSE, 0));
  for (int32_t i = 0; Filled && i < Count; ++i)
    if (i < 30 || i >= 35) qxcom::check(values->Setqx2Value(i, float(1.2 + 0.15 * std::sin(i / 7.0))));
  return values;
}

// The thresholds are loose, so anti-aliased edge pixels may fail them. The checks therefore assert
// lower bounds on counts, not exact numbers.
bool isYellow(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; }
bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

// A null area means the whole image. The bounds are inclusive: QRect(32, 28, 208, 130) is scanned
// over x 32 to 239 and y 28 to 157.
int countPixels(const QImage& Image, bool (*Test)(QColor), QRect Area = {}) {
  if (Area.isNull()) Area = Image.rect();
  int n = 0;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x) n += Test(Image.pixelColor(x, y));
  return n;
}

// Board and Surface are declared before the two cells, so both exist when the cells are built from
// them. Fund IDs 1 and 2 match the board's two funds.
struct FundItemTest : ::testing::Test {
  StandInBoard Board;
  QWidget Surface;
  TFundItem* Filled = new TFundItem(Board, &Surface, 1, 0, demoNetValues(60, true));
  TFundItem* Empty = new TFundItem(Board, &Surface, 2, 1, demoNetValues(60, false));

  void SetUp() override {
    // This leaves room for two 247-pixel cells side by side with 2-pixel gaps: Filled at x 2 and
    // Empty at 249 = 2 + 247.
    Surface.resize(2 * 247 + 1, 167);
    Surface.setStyleSheet(QStringLiteral("background: silver"));
    Surface.setAutoFillBackground(true);
    Filled->move(2, 2);
    Empty->move(249, 2);
    // The scales are built once, after placement. Painting, axis labels and hover all read them.
    Filled->UpdateScales();
    Empty->UpdateScales();
  }

  // grab renders the cell on its own, so every pixel position below is relative to the cell's top
  // left.
  QImage paint(TFundItem* Item) { return Item->grab().toImage(); }
};

TEST_F(FundItemTest, PaintsTitleLineCandlesAndCurrentValue) {
  EXPECT_EQ(Filled->Code(), QStringLiteral("519001"));
  EXPECT_EQ(Filled->Name(), QStringLiteral("华夏成长"));
  ASSERT_TRUE(Filled->NetValueMapper());
  EXPECT_TRUE(Filled->IndexValueMapper());  // the common scale with the index

  // The cell is selected before grabbing so that the frame colour appears both in the saved
  // screenshot and in the cell image.
  Board.SelectItem(Filled);
  const QImage shot = Surface.grab().toImage();
  shot.save(qxtest::screenshotFolder() + "/trust_fund_cells.png");

  const QImage filled = paint(Filled);
  EXPECT_EQ(filled.pixelColor(120, 150), QColor(Qt::black));
  EXPECT_GT(countPixels(filled, isYellow, QRect(32, 28, 208, 130)), 200);  // the line
  EXPECT_GT(countPixels(filled, isYellow, QRect(2, 2, 27, 20)), 5);        // the current value
  EXPECT_GT(countPixels(filled, isRed), 50);                               // rising candles
  EXPECT_EQ(filled.pixelColor(1, 80), QColor(0, 255, 255));                // selected: aqua frame

  const QImage empty = paint(Empty);
  // Without net values the cell has no mapper and draws no line or current value, but it still
  // paints its title.
  EXPECT_FALSE(Empty->NetValueMapper());
  EXPECT_EQ(countPixels(empty, isYellow), 0);
  EXPECT_GT(
      countPixels(
          empty, [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }, QRect(32, 0, 200, 22)),
      10);  // the title in white
  EXPECT_NE(empty.pixelColor(1, 80), QColor(0, 255, 255));

  // Turning candles off at the board removes every red pixel from the next paint.
  Board.KlineVisible = false;
  EXPECT_EQ(countPixels(paint(Filled), isRed), 0);
}

// Net values moving within a narrow band or not at all, on a board without
// the index: each scale is the fund's own, and no two labels of the value axis
// read the same; a label that would repeat the one above it is left out.
TEST_F(FundItemTest, ValueAxisLabelsReadDifferently) {
  Board.WithIndex = false;
  struct Case {
    const char* name;
    float low, high;
    std::vector<QString> labels;
  } cases[] = {
      {"a wide band", 1.0f, 1.6f, {"1.43", "1.26", "1.12"}},
      {"a band of a hundredth", 0.978f, 0.992f, {"0.99", "0.98"}},
      {"no change", 1.0f, 1.0f, {"1.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qxcom::ComPtr<Tqx2ValueEnumImpl> values(new Tqx2ValueEnumImpl);
    qxcom::check(values->InitValues(60, VARIANT_FALSE, 0));
    // The values cycle through seven steps from low to high. In the wide band, i % 7 = 0 gives 1.0
    // and 6 gives 1.6. With no change, all sixty values are 1.0, so only "1.00" may appear.
    for (int32_t i = 0; i < 60; ++i) qxcom::check(values->Setqx2Value(i, c.low + (c.high - c.low) * float(i % 7) / 6));
    // A fresh cell is built for each case and is destroyed at the end of the iteration.
    TFundItem cell(Board, &Surface, 3, 0, values);
    cell.UpdateScales();
    std::vector<QString> shown;
    // Starting from 0 requires the first label to sit below the top edge, and each later label to
    // sit strictly lower than the one before.
    int32_t above = 0;
    for (const TFundItem::TAxisLabel& label : cell.AxisLabels()) {
      shown.push_back(label.Text);
      EXPECT_GT(label.Y, above) << "from the top";
      above = label.Y;
    }
    EXPECT_EQ(shown, c.labels);
  }
}

TEST_F(FundItemTest, ClickSelectsAndClickingAgainDeselects) {
  // Selection goes through the board: a click on another cell moves it there, and a click on the
  // selected cell clears it.
  QTest::mouseClick(Filled, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(Board.Selected, Filled);
  QTest::mouseClick(Empty, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(Board.Selected, Empty);
  QTest::mouseClick(Empty, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(Board.Selected, nullptr);
}

TEST_F(FundItemTest, HoverMovesTheCursorAndLabelsFollowTheHotCell) {
  Surface.show();
  // Moving to x 35, the left end of the plot, makes the cell hot, sets the cursor to slot 0 and
  // puts the date label flush with the value axis.
  QTest::mouseMove(Filled, QPoint(35, 90));
  EXPECT_EQ(Board.Hot, Filled);
  int32_t cursor = -1;
  qxcom::check(Board.Server->Get_Cursor(&cursor));
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(Filled->DateRect().left(), TFundBoardHost::ValueAxisWidth);
  EXPECT_FALSE(Filled->ValueRect().isEmpty());

  // Moving near the right end sets the cursor to slot 59. The date label moves to the newly hot
  // cell and ends at the cell width, while Filled loses its label.
  QTest::mouseMove(Empty, QPoint(236, 90));
  EXPECT_EQ(Board.Hot, Empty);
  EXPECT_TRUE(Filled->DateRect().isEmpty());
  EXPECT_EQ(Empty->DateRect().right() + 1, TFundBoardHost::ItemWidth);
  EXPECT_TRUE(Empty->ValueRect().isEmpty());  // no net values, no value label
  qxcom::check(Board.Server->Get_Cursor(&cursor));
  EXPECT_EQ(cursor, 59);
}

}  // namespace
