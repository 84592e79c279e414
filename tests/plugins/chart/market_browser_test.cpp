// The market browser: column values and their guards, the rise walk over a
// small calendar, the compare and sort rules, and the window itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <map>

#include "platform/ui/fonts.h"
#include "platform/ui/frozen_table.h"
#include "plugins/chart/dlg_GridCustomize.h"
#include "plugins/chart/frm_MarketBrowser2.h"
#include "plugins/chart/un_MBFilter.h"
#include "plugins/chart/un_MBLayout.h"
#include "plugins/chart/un_MBRiseWalk.h"
#include "qx2base/frames/dlg_resGlobal.h"

#include "tests/fakes/screenshot_folder.h"

namespace {

using namespace mb;

// Builds one day's record with open, high, low and close all equal to close and the previous close
// at close / 1.1, so the rise is 10%: close 11.0 gives previous close 10.0 and 涨幅 "10.00". The
// previous date is date - 1.
TMBDayQuote quote(int32_t id, int32_t date, float close, uint16_t days, uint8_t state = 0) {
  TMBDayQuote q;
  q.StockID = id;
  q.Date = date;
  q.Open = q.High = q.Low = q.Close = close;
  q.PrevClose = close / 1.1f;
  q.Volume = 120000;
  q.Amount = 3.2e8f;
  q.FloatShares = 50000;
  q.State = state;
  q.TradingDays = days;
  q.PrevDate = date - 1;
  return q;
}

// Lays out a cost-distribution record of `size` zero bytes with four floats at offsets 1, 9, 17
// and 25. The parameter order (profit, close, open, asr) differs from the offset order (profit,
// open, close, asr).
std::vector<uint8_t> costBytes(float profit, float close, float open, float asr, std::size_t size = 29) {
  std::vector<uint8_t> b(size);
  // Writes a float only if all four of its bytes fit. A smaller `size` therefore yields a
  // truncated buffer without writing past its end.
  const auto put = [&](std::size_t at, float v) {
    if (at + 4 <= size) std::memcpy(b.data() + at, &v, 4);
  };
  put(1, profit);
  put(9, open);
  put(17, close);
  put(25, asr);
  return b;
}

// Lays out a 32-byte magic record: four cost averages at 1, 5, 9 and 13, a 16-bit value at 18, and
// two more floats at 24 and 28.
std::vector<uint8_t> magicBytes(float mac0, float mac8, float mac21, float mac60) {
  std::vector<uint8_t> b(32);
  // The float at 24 is always mac8 - mac0, and the ones at 24 and 28 are derived or fixed, so
  // callers only choose the four averages.
  const float bpr = mac8 - mac0, mar = 0.0123f;
  const int16_t sst = 7;
  for (auto [at, v] : {std::pair{1, mac0}, {5, mac8}, {9, mac21}, {13, mac60}, {24, bpr}, {28, mar}})
    std::memcpy(b.data() + at, &v, 4);
  std::memcpy(b.data() + 18, &sst, 2);
  return b;
}

// A 33-byte common record carrying only two floats, at offsets 5 and 13. Every other byte stays
// zero.
std::vector<uint8_t> commonBytes(float capital, float flow) {
  std::vector<uint8_t> b(33);
  std::memcpy(b.data() + 5, &capital, 4);
  std::memcpy(b.data() + 13, &flow, 4);
  return b;
}

TEST(MarketBrowserColumns, ValuesAndTheirGuards) {
  TMBDataItem item(0x1010001, 0);
  // A fresh item has no day record, so even 收盘 renders as empty text.
  EXPECT_EQ(MBColumnText(item, TMBColumn::Close), "") << "no record, no value";

  item.SetDayQuote(quote(0x1010001, 20240105, 11.0f, 30));
  EXPECT_EQ(MBColumnText(item, TMBColumn::Close), "11.00");
  EXPECT_EQ(MBColumnText(item, TMBColumn::Markup), "10.00");
  // 3.2e8 is shown in units of 亿 (1e8), and the volume 120000 in units of 万 (1e4), each with two
  // decimals.
  EXPECT_EQ(MBColumnText(item, TMBColumn::Amount), "3.20亿");
  EXPECT_EQ(MBColumnText(item, TMBColumn::Volume), "12.00万");

  // A record with TradingDays 1 and State 2; the test expects neither 涨幅 nor 上交易日 for it.
  TMBDayQuote first = quote(0x1010001, 20240105, 11.0f, 1, 2);
  item.SetDayQuote(first);
  EXPECT_FALSE(MBColumnValue(item, TMBColumn::Markup)) << "涨幅 of a first record";
  EXPECT_FALSE(MBColumnValue(item, TMBColumn::LastDate)) << "上交易日 of a first record";

  // Zero float shares and a zero previous close must leave their columns empty rather than
  // dividing by zero.
  TMBDayQuote noShares = quote(0x1010001, 20240105, 11.0f, 30);
  noShares.FloatShares = 0;
  noShares.PrevClose = 0;
  item.SetDayQuote(noShares);
  EXPECT_FALSE(MBColumnValue(item, TMBColumn::Exchange));
  EXPECT_FALSE(MBColumnValue(item, TMBColumn::Markup)) << "a zero previous close gives no rise";

  // A zero cost gives empty PR, BIAS and MAC cells, never inf or NaN.
  item.Set(TMBRecord::Magic, magicBytes(0, 9, 0, 8));
  // Each of these columns must come back empty from magicBytes(0, 9, 0, 8); the column's number is
  // printed on failure.
  for (TMBColumn c : {TMBColumn::PR0, TMBColumn::BIAS60, TMBColumn::BIAS8, TMBColumn::PR21})
    EXPECT_FALSE(MBColumnValue(item, c)) << static_cast<int>(c);
  // PR8 still has a value with the same record, so the guard applies per column, not to the whole
  // record.
  EXPECT_TRUE(MBColumnValue(item, TMBColumn::PR8));
  // BIAS21 is still computed here, and its expected value is exactly -100.
  EXPECT_NEAR(*MBColumnValue(item, TMBColumn::BIAS21), -100.0, 1e-9);

  // A cost distribution shorter than 29 bytes is not stored by the load; a
  // full one fills its columns.
  item.Set(TMBRecord::CostDist, costBytes(62.5f, 10.5f, 10.0f, 12.5f));
  // Values come from costBytes(62.5, 10.5, 10.0, 12.5), so 10.5 sits at offset 17 and 10.0 at
  // offset 9.
  EXPECT_EQ(MBColumnText(item, TMBColumn::GainPercent), "62.50");
  EXPECT_EQ(MBColumnText(item, TMBColumn::gkl), "0.50");
  EXPECT_EQ(MBColumnText(item, TMBColumn::HLZH), "50.00");
  // The item holds only one day, so a change against the previous day has nothing to compare with.
  EXPECT_FALSE(MBColumnValue(item, TMBColumn::gkCloseChanged)) << "no previous day";

  // Finance of an older report shows with "* "; a zero ROE a year ago gives no change.
  TMBFinance now{0, 1, 20233, 1.5f, 12.0f, 8.0f, 2.0f};
  TMBFinance before{0, 0, 20223, 0, 0, 0.0f, 0};
  // Both finance records must be set before ROEChange can be formed.
  item.SetFinance(TMBRecord::Finance, now);
  item.SetFinance(TMBRecord::PrevYearFinance, before);
  // The "* " prefix comes from the content of `now`; PE gets the same marker.
  EXPECT_EQ(MBColumnText(item, TMBColumn::PB), "* 1.50");
  EXPECT_EQ(MBColumnText(item, TMBColumn::PE), "* 12.00");
  EXPECT_EQ(MBColumnText(item, TMBColumn::Quarter), "20233");
  // With the year-ago ROE at 0 no change is reported. After setting it to -4 a value appears,
  // still with the "* " prefix.
  EXPECT_FALSE(MBColumnValue(item, TMBColumn::ROEChange));
  before.ROE = -4.0f;
  item.SetFinance(TMBRecord::PrevYearFinance, before);
  EXPECT_EQ(MBColumnText(item, TMBColumn::ROEChange), "* 300.0");

  // ClearAll drops the finance records too, so PB returns to empty text.
  item.ClearAll();
  EXPECT_EQ(MBColumnText(item, TMBColumn::PB), "");
}

// Counts the columns whose Chinese and English captions differ; every other column has one caption
// in both modes.
TEST(MarketBrowserColumns, CaptionModesChangeTwentyColumnsOnly) {
  int changed = 0;
  for (const TMBColumnInfo& info : MBColumns()) {
    const QString chinese = MBColumnCaption(info.Column, TMBCaptionMode::Chinese);
    if (chinese != MBColumnCaption(info.Column, TMBCaptionMode::English)) ++changed;
  }
  EXPECT_EQ(changed, 20);
  EXPECT_EQ(MBColumnCaption(TMBColumn::MAC8, TMBCaptionMode::Chinese), "成本均线(8)");
  EXPECT_EQ(MBColumnCaption(TMBColumn::MAC8, TMBCaptionMode::English), "VKN_MAC(8)");
  // Both mode joins the Chinese and English captions with one space.
  EXPECT_EQ(MBColumnCaption(TMBColumn::MAC8, TMBCaptionMode::Both), "成本均线 VKN_MAC(8)");
  EXPECT_EQ(MBColumnCaption(TMBColumn::BPR, TMBCaptionMode::Both), "基础位移 VKN_BPR");
  // 收盘 has no separate English caption, so English mode still shows the Chinese text.
  EXPECT_EQ(MBColumnCaption(TMBColumn::Close, TMBCaptionMode::English), "收盘");
}

// A calendar of trade dates 1..n and one stock's records by date.
class CalendarSource final : public TMBQuoteSource {
 public:
  // Dates are the integers 1..Days, and the index of a date is date - 1, so DateAt and IndexOfDate
  // invert each other inside the range.
  explicit CalendarSource(int32_t days) : Days(days) {}
  // Only dates present here can be read; erasing one makes a gap in the stock's history.
  std::map<int32_t, TMBDayQuote> Records;
  int32_t Days;

  // The stock id is ignored: the source holds the records of a single stock.
  std::optional<TMBDayQuote> ReadQuote(int32_t, int32_t date) override {
    const auto found = Records.find(date);
    return found == Records.end() ? std::nullopt : std::optional(found->second);
  }
  // A date outside 1..Days is absent from the calendar, which callers of the walk treat as its
  // end.
  std::optional<int32_t> IndexOfDate(int32_t date) override {
    return date >= 1 && date <= Days ? std::optional(date - 1) : std::nullopt;
  }
  int32_t DateAt(int32_t index) override { return index + 1; }

  // Trading records from date `from` to `to`, close = 10 + date; the
  // trading-day count is 0 on the first record.
  void trade(int32_t from, int32_t to) {
    // Overwrites any earlier record for the same date. TradingDays counts from `from`, so trading
    // from 25 gives date 25 a count of 0 and date 30 a count of 5.
    for (int32_t d = from; d <= to; ++d) Records[d] = quote(1, d, 10.0f + d, uint16_t(d - from));
  }
};

// Each case builds a 30-day calendar, trades from firstDay to 30, erases the gap dates, and
// compares the three rises of the date-30 record.
TEST(MarketBrowserRises, WalkTable) {
  struct Case {
    const char* what;
    int32_t firstDay;
    std::vector<int32_t> gaps;  // dates without a record
    // Expected rises, in the order RisesOf returns them; an empty optional means no rise.
    std::array<std::optional<double>, 3> expected;
  };
  // Percent change from base to now: rise(40, 37) is about 8.108.
  const auto rise = [](double now, double base) { return (now / base - 1) * 100; };
  // Closes are 10 + date, so 40 is date 30. In the long-history row 37, 35 and 20 are the closes
  // of dates 27, 25 and 10, that is 3, 5 and 20 dates back.
  const Case cases[] = {
      {"long history", 1, {}, {rise(40, 37), rise(40, 35), rise(40, 20)}},
      {"history shorter than 20 days: clamped to the first record", 25, {}, {rise(40, 37), rise(40, 35), rise(40, 35)}},
      {"listed on the browse date: no earlier record", 30, {}, {std::nullopt, std::nullopt, std::nullopt}},
      {"a gap ends the walk at the last record read", 1, {25}, {rise(40, 37), rise(40, 37), rise(40, 22)}},
      {"a gap on the first step leaves the rise empty", 1, {27}, {std::nullopt, rise(40, 38), rise(40, 23)}},
  };
  // A fresh source per case, so gaps and histories don't leak between cases.
  for (const Case& c : cases) {
    CalendarSource source(30);
    source.trade(c.firstDay, 30);
    for (int32_t gap : c.gaps) source.Records.erase(gap);
    // Records.at throws if date 30 is missing; every case trades through day 30.
    const auto rises = RisesOf(source, source.Records.at(30));
    for (int i = 0; i < 3; ++i) {
      // ASSERT stops this case before dereferencing an empty optional when presence differs.
      ASSERT_EQ(rises[i].has_value(), c.expected[i].has_value()) << c.what << " rise " << i;
      if (rises[i]) {
        EXPECT_NEAR(*rises[i], *c.expected[i], 1e-4) << c.what << " rise " << i;
      }
    }
  }
}

// Date 27 is marked with State 3 and points back to 26 with 26's trading-day count, as a day
// without trading would.
TEST(MarketBrowserRises, NoTradingDayStepsToThePreviousTradeDate) {
  CalendarSource source(30);
  source.trade(1, 30);
  source.Records[27].State = 3;
  source.Records[27].PrevDate = 26;
  source.Records[27].TradingDays = source.Records[26].TradingDays;
  // A three-step walk from 30 would reach 27; the test expects it to land on 26 instead.
  EXPECT_EQ(WalkBack(source, source.Records.at(30), 3).Date, 26);
  // 99 lies outside the 1..30 calendar, so IndexOfDate has no index for it.
  source.Records[27].PrevDate = 99;  // outside the calendar
  // The walk then returns the starting record, not a record near the absent date.
  EXPECT_EQ(WalkBack(source, source.Records.at(30), 3).Date, 30) << "an absent date ends the walk";
}

// An empty cell compares greater in ascending order and less in descending order. Two values
// compare by plain size in either order, and two empties compare equal.
TEST(MarketBrowserSort, CompareTable) {
  const std::optional<double> none, one = 1.0, two = 2.0;
  struct Case {
    std::optional<double> v1, v2;
    Qt::SortOrder order;
    int expected;
  };
  const Case cases[] = {{none, one, Qt::AscendingOrder, 1},   {one, none, Qt::AscendingOrder, -1},
                        {none, one, Qt::DescendingOrder, -1}, {one, none, Qt::DescendingOrder, 1},
                        {none, none, Qt::AscendingOrder, 0},  {one, two, Qt::DescendingOrder, -1},
                        {two, one, Qt::AscendingOrder, 1},    {two, two, Qt::AscendingOrder, 0}};
  // order only changes how an empty cell ranks, never how two values compare.
  for (const Case& c : cases) EXPECT_EQ(CompareMBCells(c.v1, c.v2, c.order), c.expected);
}

// Rows over items with the given closes (NaN: no record) and codes.
struct Fixture {
  // Owns the items; the rows keep raw pointers into it, so the fixture must outlive the model
  // using them.
  TMBDataCollection items;
  // A NaN close adds an item without a day record, giving empty cells in every quote column.
  std::vector<TMBRow> rows(const std::vector<float>& closes) {
    std::vector<TMBRow> out;
    for (std::size_t i = 0; i < closes.size(); ++i) {
      // Ids and codes follow the row index: row 2 gets code "600002".
      TMBDataItem* item = items.Add(int32_t(0x1010000 + i), int32_t(i));
      if (!std::isnan(closes[i])) item->SetDayQuote(quote(item->StockID, 20240105, closes[i], 30));
      out.push_back(
          {item->StockID, QString("6000%1").arg(i, 2, 10, QChar('0')), QString::fromUtf8("股票%1").arg(i), item});
    }
    return out;
  }
};

// Reads the code column in view order, so the result reflects the proxy's sorting and filtering.
QStringList codesInView(const TMBSortProxy& proxy) {
  QStringList codes;
  for (int r = 0; r < proxy.rowCount(); ++r) codes << proxy.index(r, int(TMBColumn::Code)).data().toString();
  return codes;
}

TEST(MarketBrowserSort, HeaderClicksAndEmptyCells) {
  Fixture f;
  TMBGridModel model;
  TMBSortProxy proxy;
  proxy.setSourceModel(&model);
  // Closes 12, none, 30, 7 for codes 600000 to 600003, in source order before any click.
  model.SetRows(f.rows({12, NAN, 30, 7}));
  EXPECT_EQ(codesInView(proxy), QStringList({"600000", "600001", "600002", "600003"}));

  // The first click sorts descending: 30, 12, 7, then the empty cell.
  proxy.ClickColumn(TMBColumn::Close, {});
  EXPECT_EQ(codesInView(proxy), QStringList({"600002", "600000", "600003", "600001"})) << "numbers descend first";
  // A second click turns the order ascending (7, 12, 30), and the empty cell still ends last.
  proxy.ClickColumn(TMBColumn::Close, {});
  EXPECT_EQ(codesInView(proxy), QStringList({"600003", "600000", "600002", "600001"})) << "empty stays last";
  // A plain click replaces all keys with a single ascending key.
  proxy.ClickColumn(TMBColumn::Code, {});
  EXPECT_EQ(proxy.SortKeys(), (std::vector<TMBSortProxy::SortKey>{{TMBColumn::Code, Qt::AscendingOrder}}));
  // Shift adds a second key after Code instead of replacing it.
  proxy.ClickColumn(TMBColumn::Close, Qt::ShiftModifier);
  EXPECT_EQ(proxy.SortKeys().size(), 2u);
  // Ctrl removes Code from the keys, leaving Close with the descending order it was given.
  proxy.ClickColumn(TMBColumn::Code, Qt::ControlModifier);
  EXPECT_EQ(proxy.SortKeys(), (std::vector<TMBSortProxy::SortKey>{{TMBColumn::Close, Qt::DescendingOrder}}));
  // A click on 序号 leaves the key list unchanged.
  proxy.ClickColumn(TMBColumn::No, {});
  EXPECT_EQ(proxy.SortKeys().size(), 1u) << "序号 never sorts";
  // 序号 shows the 1-based view row, so view row 2 shows 3 whatever the sort.
  EXPECT_EQ(proxy.index(2, int(TMBColumn::No)).data().toInt(), 3) << "序号 is the position in the view";
}

// A market of n stocks with every record present.
std::vector<TMBRow> marketRows(TMBDataCollection& items, int n) {
  // Each of the n items gets a day record, rises, magic, common, cost and finance records, so
  // every column can show a value.
  std::vector<TMBRow> rows;
  // Names repeat in a cycle of six; positions 0, 2 and 5 contain 银行, three of every six rows.
  const char16_t* names[] = {u"浦发银行", u"万科Ａ", u"平安银行", u"贵州茅台", u"中国石化", u"招商银行"};
  for (int i = 0; i < n; ++i) {
    TMBDataItem* item = items.Add(0x1010000 + i, i);
    // Close is 5 plus a multiple of 1/7 below 300/7; for i below 40 only i = 0 gets exactly 5, the
    // lowest close.
    TMBDayQuote q = quote(item->StockID, 20240105, 5.0f + float((i * 37) % 300) / 7.0f, 200);
    // The previous close is the close times a factor in 0.90..1.10: i = 0 gives 1.10, a falling
    // day, and i = 1 gives 0.97, a rising day.
    q.PrevClose = q.Close * (1.0f - float((i * 13) % 21 - 10) / 100.0f);
    q.Volume = 1000.0f + float(i * 731 % 90000);
    q.Amount = q.Volume * q.Close * 10000;
    item->SetDayQuote(q);
    item->SetRises({(i % 7 - 3) * 1.7, (i % 5 - 2) * 2.3, (i % 11 - 5) * 3.1});
    item->Set(TMBRecord::Magic, magicBytes(q.Close * 0.9f, q.Close * 0.95f, q.Close * 1.02f, q.Close * 1.1f));
    item->Set(TMBRecord::Common, commonBytes(float(i % 17) * 30.0f, float(i % 9 - 4) * 1.5f));
    item->Set(TMBRecord::CostDist, costBytes(float(i % 100), q.Close, q.Close * 0.98f, float(i % 40)));
    item->SetFinance(TMBRecord::Finance, {0, uint8_t(i % 3 == 0), 20233, 1.2f + i % 5, 15.0f + i % 20, 9.5f, 3.0f});
    // Codes are 600000 + i without padding.
    rows.push_back({item->StockID, QString("%1").arg(600000 + i), QString::fromStdU16String(names[i % 6]), item});
  }
  return rows;
}

class MarketBrowserWindow : public ::testing::Test {
 protected:
  // Fonts and the resource dialog are set up before the frame is created. The frame is initialized
  // without a parent and shown at a fixed size so header positions and grabs are predictable.
  void SetUp() override {
    qxui::setupApplicationFonts(*qApp);
    GetResourceDialog();
    frame = TfrmQXBase::Create<TfrmMB2>();
    frame->DoInitialize(nullptr);
    frame->resize(1200, 420);
    frame->show();
  }
  // Each test gets a new frame, deleted here.
  void TearDown() override { delete frame; }
  TfrmMB2* frame = nullptr;
};

TEST_F(MarketBrowserWindow, HeaderClickSortsAndTheLockKeepsTheOrderOverAReload) {
  TMBDataCollection items;
  // ShowRows takes the browse date and the rows.
  frame->ShowRows(20240105, marketRows(items, 40));
  EXPECT_EQ(frame->Get_Title().left(5), "行情浏览[");
  QHeaderView* header = frame->Grid()->horizontalHeader();
  // 5 pixels inside the 收盘 section so the click lands on that header section.
  const int closeX = header->sectionViewportPosition(int(TMBColumn::Close)) + 5;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(closeX, 5));
  const QStringList sorted = codesInView(*frame->Proxy());
  // 600000 holds the lowest close, so it can't come first after a descending sort.
  ASSERT_NE(sorted.first(), "600000");

  // A reload with new prices keeps the previous order while the lock is down.
  TMBDataCollection next;
  // The same market, with the rows reversed, so an unsorted view would differ from `sorted`.
  auto rows = marketRows(next, 40);
  std::reverse(rows.begin(), rows.end());
  frame->ShowRows(20240108, std::move(rows));
  EXPECT_EQ(codesInView(*frame->Proxy()), sorted);
  // A click on the grid releases it; the next reload sorts again.
  QTest::mouseClick(frame->Grid()->viewport(), Qt::LeftButton, {}, QPoint(400, 40));
  EXPECT_FALSE(frame->Proxy()->SortLocked());
}

TEST_F(MarketBrowserWindow, SelectionTextAndCaptionMode) {
  TMBDataCollection items;
  frame->ShowRows(20240105, marketRows(items, 10));
  QTableView* grid = frame->Grid();
  // Clears the initial selection so only the two rows picked below are selected.
  grid->selectionModel()->clearSelection();
  const auto pick = [&](int row, QItemSelectionModel::SelectionFlags how) {
    grid->selectionModel()->select(frame->Proxy()->index(row, 0), how | QItemSelectionModel::Rows);
  };
  // Rows are picked as 2 then 0; the copied text keeps that order, not the view's.
  pick(2, QItemSelectionModel::Select);
  pick(0, QItemSelectionModel::Select);
  // One line per selected row with code and name separated by a tab, lines joined by CR LF.
  EXPECT_EQ(frame->SelectionText(), QString::fromUtf8("600002\t平安银行\r\n600000\t浦发银行"));

  // The header text follows the caption mode at once, through the model's header data.
  frame->SetCaptionMode(TMBCaptionMode::English);
  EXPECT_EQ(grid->model()->headerData(int(TMBColumn::MF), Qt::Horizontal).toString(), "VKN_MF");
  frame->SetCaptionMode(TMBCaptionMode::Chinese);
  EXPECT_EQ(grid->model()->headerData(int(TMBColumn::MF), Qt::Horizontal).toString(), "资金流量");
}

TEST_F(MarketBrowserWindow, Screenshot) {
  TMBDataCollection items;
  // Sixty rows, more than fit in the 420-pixel frame, so the grab shows a full grid.
  frame->ShowRows(20240105, marketRows(items, 60));
  // Lets pending layout and paint events run before grabbing.
  QApplication::processEvents();
  const QImage shot = frame->grab().toImage();
  ASSERT_TRUE(shot.save(qxtest::screenshotFolder() + "/market_browser.png"));

  // A rising 涨幅 cell draws red text, a falling one green.
  QTableView* grid = frame->Grid();
  // Rows 1..6 mix rising and falling days; each cell's foreground colour must appear in its
  // rectangle.
  for (int row = 1; row < 7; ++row) {  // row 0 is the selected one
    const QModelIndex cell = frame->Proxy()->index(row, int(TMBColumn::Markup));
    const QColor text = cell.data(Qt::ForegroundRole).value<QColor>();
    // The cell rectangle is in viewport coordinates; shifting by the viewport's offset in the
    // frame maps it onto the grab.
    const QRect rect = grid->visualRect(cell).translated(grid->viewport()->mapTo(frame, QPoint(0, 0)));
    bool found = false;
    for (int y = rect.top(); y < rect.bottom() && !found; ++y)
      for (int x = rect.left(); x < rect.right() && !found; ++x) found = shot.pixelColor(x, y) == text;
    EXPECT_TRUE(found) << "row " << row;
  }
}

// Skips top-level band nodes and finds the node whose UserRole holds the column's index; null if
// no node matches.
QTreeWidgetItem* nodeOf(QTreeWidget* tree, TMBColumn column) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->parent() && (*it)->data(0, Qt::UserRole).toInt() == int(column)) return *it;
  return nullptr;
}

TEST_F(MarketBrowserWindow, GridOptionsDialog) {
  TMBDataCollection items;
  frame->ShowRows(20240105, marketRows(items, 10));
  qxui::FrozenTableView* grid = frame->Grid();
  // The dialog edits the live grid, so changes show in the grid before it closes.
  TdlgGridCustomize dialog(frame);
  dialog.SetGridView(grid);
  dialog.SetDefaultLayout(frame->DefaultLayout());
  QTreeWidget* tree = dialog.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "行情数据");
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "股票信息");
  EXPECT_EQ(tree->topLevelItem(1)->childCount(), 3);
  // The dialog opens with 收盘 as the current column.
  EXPECT_EQ(tree->currentItem(), nodeOf(tree, TMBColumn::Close));

  // A width typed outside 20..200 becomes 60.
  QSpinBox* width = dialog.WidthEdit();
  width->selectAll();
  QTest::keyClicks(width, "250");
  QTest::keyClick(width, Qt::Key_Enter);
  EXPECT_EQ(width->value(), 60);
  EXPECT_EQ(grid->columnWidth(int(TMBColumn::Close)), 60);

  // 上移 on the first column of a band and 下移 on the last move nothing.
  QHeaderView* header = grid->horizontalHeader();
  // The header order before any move, for comparing after 取消.
  const QByteArray order = header->saveState();
  // 收盘 is current here, the first column of its band, so 上移 must leave the order unchanged.
  QTest::mouseClick(dialog.Button("上移"), Qt::LeftButton);
  tree->setCurrentItem(nodeOf(tree, TMBColumn::PE));
  QTest::mouseClick(dialog.Button("下移"), Qt::LeftButton);
  // PE is the last of its band, so 下移 leaves it at its original visual index.
  EXPECT_EQ(header->visualIndex(int(TMBColumn::PE)), int(TMBColumn::PE));
  QTest::mouseClick(dialog.Button("上移"), Qt::LeftButton);
  // 上移 swaps PE with the column before it, which the test expects to be BIAS21.
  EXPECT_EQ(header->visualIndex(int(TMBColumn::PE)), int(TMBColumn::BIAS21));

  // Hiding a column, then 取消: everything made in the dialog is undone.
  nodeOf(tree, TMBColumn::Open)->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(grid->isColumnHidden(int(TMBColumn::Open)));
  // 取消 reverts the hide, the move and the width change together.
  QTest::mouseClick(dialog.Button("取消"), Qt::LeftButton);
  EXPECT_FALSE(grid->isColumnHidden(int(TMBColumn::Open)));
  EXPECT_EQ(header->visualIndex(int(TMBColumn::PE)), int(TMBColumn::PE));
  EXPECT_NE(grid->columnWidth(int(TMBColumn::Close)), 60);

  // 恢复默认, then 取消: the default layout stays.
  grid->setColumnHidden(int(TMBColumn::High), true);
  TdlgGridCustomize again(frame);
  again.SetGridView(grid);
  again.SetDefaultLayout(frame->DefaultLayout());
  // 恢复默认 applies the default layout passed in by SetDefaultLayout.
  QTest::mouseClick(again.Button("恢复默认"), Qt::LeftButton);
  QTest::mouseClick(again.Button("取消"), Qt::LeftButton);
  // 取消 after 恢复默认 leaves the default in place, so 最高 is visible again.
  EXPECT_FALSE(grid->isColumnHidden(int(TMBColumn::High)));
  // Bytes without the layout's header are refused and leave the grid as it is.
  EXPECT_FALSE(mb::RestoreGridLayout(*grid, QByteArray("not a layout"))) << "outside bytes are refused";
}

// The picture of the grid options over a grid with 开盘 hidden: the current
// column highlighted, the ticked columns and the hidden one's empty box, and
// the current column's width in its box.
TEST_F(MarketBrowserWindow, GridOptionsScreenshot) {
  TMBDataCollection items;
  frame->ShowRows(20240105, marketRows(items, 10));
  // 开盘 is hidden before the dialog opens, so its node's box is drawn unticked.
  frame->Grid()->setColumnHidden(int(TMBColumn::Open), true);
  TdlgGridCustomize dialog(frame);
  dialog.SetGridView(frame->Grid());
  dialog.show();
  QApplication::processEvents();
  // Grabs the dialog alone, so later rectangles are mapped into dialog coordinates.
  const QImage shot = dialog.grab().toImage();
  ASSERT_TRUE(shot.save(qxtest::screenshotFolder() + "/grid_options.png"));

  QTreeWidget* tree = dialog.Tree();
  const auto inDialog = [&](QTreeWidgetItem* node) {
    return tree->visualItemRect(node).translated(tree->viewport()->mapTo(&dialog, QPoint(0, 0)));
  };
  // Counts the pixels inside rect, edges included, that pass the test.
  const auto count = [&](const QRect& rect, const std::function<bool(const QColor&)>& test) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) n += test(shot.pixelColor(x, y)) ? 1 : 0;
    return n;
  };
  // Dark pixels: text and tick marks on a light background.
  const auto dark = [](const QColor& c) { return c.lightness() < 100; };
  // A row's check box lies at the start of its rectangle, as wide as the row is high.
  const auto checkBox = [&](TMBColumn column) {
    const QRect row = inDialog(nodeOf(tree, column));
    return QRect(row.topLeft(), QSize(row.height(), row.height()));
  };

  // 收盘 is the current node when the dialog opens.
  const QRect current = inDialog(nodeOf(tree, TMBColumn::Close));
  // The style shades the palette's highlight a little.
  const QColor highlight = tree->palette().color(QPalette::Highlight);
  // Accepts colours within a summed channel distance of 12 from the palette's highlight.
  const auto highlighted = [&](const QColor& c) {
    return std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
               std::abs(c.blue() - highlight.blue()) <
           12;
  };
  // More than half the current row must be highlight-coloured.
  EXPECT_GT(count(current, highlighted), current.width() * current.height() / 2);
  // Fewer than 10 such pixels in another row, so only one row is highlighted.
  EXPECT_LT(count(inDialog(nodeOf(tree, TMBColumn::Markup)), highlighted), 10) << "one row highlighted";
  for (TMBColumn shown : {TMBColumn::Markup, TMBColumn::High, TMBColumn::Low}) {
    EXPECT_GT(count(inDialog(nodeOf(tree, shown)), dark), 20) << "the name of column " << int(shown);
    // A ticked box must hold at least six more dark pixels than the unticked box of 开盘.
    EXPECT_GT(count(checkBox(shown), dark), count(checkBox(TMBColumn::Open), dark) + 5)
        << "the tick of column " << int(shown);
  }

  QSpinBox* width = dialog.WidthEdit();
  // The width box shows the current column's width.
  EXPECT_EQ(width->value(), frame->Grid()->columnWidth(int(TMBColumn::Close)));
  const QRect widthBox(width->mapTo(&dialog, QPoint(0, 0)), width->size());
  // The inset keeps out the frame and the box's right-hand 20 pixels, so only the digits count.
  EXPECT_GT(count(widthBox.adjusted(3, 3, -20, -3), dark), 10) << "the width's digits";
}

// ---- the grid filter ----

TEST(MarketBrowserFilter, ConditionTable) {
  TMBDataCollection items;
  TMBDataItem* item = items.Add(0x1010001, 0);
  // Close 12.5 and amount 3.2e8 drive the numeric cases; no common record is set, so MF is empty.
  TMBDayQuote q = quote(item->StockID, 20240105, 12.5f, 200);
  q.Amount = 3.2e8f;
  item->SetDayQuote(q);
  const TMBRow row{item->StockID, u"600036"_qs, u"招商银行"_qs, item};
  using Op = TMBFilterOp;
  struct Case {
    TMBFilterCondition condition;
    bool holds;
  };
  // 3亿 and 30000万 both mean 3e8, so Amount 3.2e8 passes >= and fails <. Spaces around " 12.4 "
  // don't stop it being read as a number.
  const Case cases[] = {
      {{TMBColumn::Close, Op::Greater, "12"}, true},
      {{TMBColumn::Close, Op::LessOrEqual, "12.5"}, true},
      {{TMBColumn::Close, Op::Equal, "12.4"}, false},
      {{TMBColumn::Close, Op::NotEqual, " 12.4 "}, true},
      {{TMBColumn::Amount, Op::GreaterOrEqual, "3亿"}, true},
      {{TMBColumn::Amount, Op::Less, "30000万"}, false},
      {{TMBColumn::Close, Op::Greater, "abc"}, false},  // not a number: holds for no row
      {{TMBColumn::MF, Op::Less, "0"}, false},          // an empty cell holds nothing
      {{TMBColumn::MF, Op::GreaterOrEqual, "0"}, false},
      {{TMBColumn::Name, Op::Contains, "银行"}, true},
      {{TMBColumn::Code, Op::Equal, "600036"}, true},
      {{TMBColumn::Code, Op::Contains, "0001"}, false},
  };
  for (const Case& c : cases) {
    // One condition per filter, switched on.
    TMBFilter filter{{c.condition}, true};
    EXPECT_EQ(filter.Accepts(row), c.holds) << filter.Text(TMBCaptionMode::Chinese).toStdString();
  }
  // Both conditions must hold for the row to pass.
  const TMBFilter both{{{TMBColumn::Close, Op::Greater, "12"}, {TMBColumn::Name, Op::Contains, "银行"}}, true};
  EXPECT_TRUE(both.Accepts(row));
  // Conditions join with " 且 ", each as caption, operator and value.
  EXPECT_EQ(both.Text(TMBCaptionMode::Chinese), "收盘 > 12 且 名称 包含 银行");
}

TEST(MarketBrowserFilter, StoredWithTheLayoutAndReadBackSwitchedOff) {
  qxui::FrozenTableView grid;
  TMBGridModel model;
  grid.setModel(&model);
  // The frozen count is set as the window sets it, so save and restore use the same grid shape.
  grid.setFrozenColumnCount(kMBInfoColumnCount);
  const TMBFilter filter{{{TMBColumn::PE, TMBFilterOp::Less, "20"}}, true};
  // The filter is stored after the column layout.
  const QByteArray bytes = SaveGridLayout(grid, &filter);
  TMBFilter read;
  ASSERT_TRUE(RestoreGridLayout(grid, bytes, &read));
  EXPECT_EQ(read.Conditions, filter.Conditions);
  // Conditions come back, but the filter is read switched off.
  EXPECT_FALSE(read.Active);

  // A layout of the first version (no filter) is still read.
  QByteArray first = SaveGridLayout(grid);
  // Removes the empty filter's condition count at the end of the bytes.
  first.chop(4);  // the empty filter's count
  // Marks the bytes as the first version, which has no filter part.
  first[5] = 1;   // version, big-endian after the magic
  // Starts from a non-empty filter to show the restore clears it.
  read = filter;
  // A first-version layout still restores and yields no conditions.
  EXPECT_TRUE(RestoreGridLayout(grid, first, &read));
  EXPECT_TRUE(read.Conditions.empty());

  // Damaged filters refuse the whole layout.
  const auto withFilter = [&](quint32 count, qint32 column, qint32 op) {
    // Builds a current layout, drops its empty count and appends one condition with the given
    // count, column and operator, written with QDataStream.
    QByteArray damaged = SaveGridLayout(grid);
    damaged.chop(4);
    QDataStream out(&damaged, QIODevice::Append);
    out << count << column << op << QString("1");
    return damaged;
  };
  // A well-formed condition on 收盘 with operator 2 is accepted.
  EXPECT_TRUE(RestoreGridLayout(grid, withFilter(1, int(TMBColumn::Close), 2), &read));
  // Refused: an oversized count, a column index past the last column, 序号, operator 99, and a count
  // of 2 with only one condition written.
  for (const QByteArray& damaged :
       {withFilter(1000000, int(TMBColumn::Close), 2), withFilter(1, kMBColumnCount, 2),
        withFilter(1, int(TMBColumn::No), 2), withFilter(1, int(TMBColumn::Close), 99), withFilter(2, 3, 2)})
    EXPECT_FALSE(RestoreGridLayout(grid, damaged, &read));
}

TEST(MarketBrowserFilter, HistoryKeepsTenNewestFirstEachOnce) {
  TMBFilterHistory history;
  // Twelve filters, values "0" to "11", more than kMaxCount.
  for (int i = 0; i < 12; ++i) history.Add({{{TMBColumn::Close, TMBFilterOp::Greater, QString::number(i)}}, true});
  // Adding a filter equal to an earlier one moves it to the front instead of keeping a copy.
  history.Add({{{TMBColumn::Close, TMBFilterOp::Greater, "5"}}, true});
  // An empty filter doesn't take the front place: "5" stays first.
  history.Add({});
  // Older entries are dropped beyond kMaxCount.
  ASSERT_EQ(history.Filters().size(), TMBFilterHistory::kMaxCount);
  EXPECT_EQ(history.Filters()[0].Conditions[0].Value, "5");
  EXPECT_EQ(history.Filters()[1].Conditions[0].Value, "11");
  EXPECT_EQ(std::count_if(history.Filters().begin(), history.Filters().end(),
                          [](const TMBFilter& f) { return f.Conditions[0].Value == "5"; }),
            1);
}

TEST_F(MarketBrowserWindow, FilterHidesRowsAndTheDialogBuildsIt) {
  TMBDataCollection items;
  frame->ShowRows(20240105, marketRows(items, 30));
  // Setting a filter also records it in the history.
  frame->SetGridFilter({{{TMBColumn::Name, TMBFilterOp::Contains, "银行"}}, true});
  // Rows 0, 2 and 5 of every six have 银行 in the name: 15 of 30.
  EXPECT_EQ(frame->Proxy()->rowCount(), 15) << "浦发银行, 平安银行, 招商银行 of every six";
  EXPECT_EQ(frame->FilterHistory().Filters().size(), 1u);

  TdlgMBFilter dialog(frame, frame->GridFilter(), frame->FilterHistory(), TMBCaptionMode::Chinese);
  EXPECT_EQ(dialog.ConditionCount(), 1);
  // The recent list starts with an empty entry, followed by the history.
  EXPECT_EQ(dialog.RecentBox()->count(), 2) << "an empty entry and the recent filter";
  dialog.AddCondition({TMBColumn::Close, TMBFilterOp::Greater, "20"});
  // A condition with an empty value is dropped from the result.
  dialog.AddCondition({TMBColumn::Close, TMBFilterOp::Less, ""});  // no value: left out
  QPushButton* ok = nullptr;
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == "确定") ok = button;
  ASSERT_TRUE(ok);
  // 确定 builds the result, switched on, from the conditions that have values.
  ok->click();
  const TMBFilter result = dialog.Result();
  EXPECT_TRUE(result.Active);
  ASSERT_EQ(result.Conditions.size(), 2u);
  // Both the name condition and 收盘 > 20 must hold for each row left.
  frame->SetGridFilter(result);
  for (int row = 0; row < frame->Proxy()->rowCount(); ++row)
    EXPECT_GT(frame->Proxy()->index(row, int(TMBColumn::Close)).data().toString().toDouble(), 20);

  // 取消过滤 keeps the conditions, switched off: every row again.
  TdlgMBFilter off(frame, frame->GridFilter(), frame->FilterHistory(), TMBCaptionMode::Chinese);
  for (QPushButton* button : off.findChildren<QPushButton*>())
    if (button->text() == "取消过滤") button->click();
  // 取消过滤 keeps the conditions but switches the filter off.
  frame->SetGridFilter(off.Result());
  // All 30 rows show again, while the two conditions remain stored.
  EXPECT_EQ(frame->Proxy()->rowCount(), 30);
  EXPECT_EQ(frame->GridFilter().Conditions.size(), 2u);
}

}  // namespace
