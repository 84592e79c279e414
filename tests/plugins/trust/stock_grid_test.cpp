// The holdings grid: what a stock's row holds, the cell texts and colours,
// and sorting with empty cells at the bottom in both directions.

#include "platform/ui/color.h"
#include "plugins/trust/un_FundStockGrid.h"

#include <gtest/gtest.h>

namespace {

// A stock at 10 yuan with 1,000 x 10,000 tradable shares: 1,000,000 yuan held is 1 %.
TFundStockInfo info(float Value, float Shares, int32_t Funds = 1) {
  // The totals are split evenly over Funds records for stock 7. For example, info(2e6f, 20, 2)
  // adds two records of 1e6 and 10, and the sum counts two funds.
  TFundStockInfos infos;
  for (int32_t i = 0; i < Funds; ++i) AddHolding(infos, {7, Value / Funds, Shares / Funds, 10, 20110930, 1000}, true);
  return infos.at(7);
}

TEST(FundStockGrid, ARowHoldsBothQuartersSumsAndTheChange) {
  const TFundStockInfo now = info(2e6f, 20, 2), before = info(1e6f, 10);
  const TFundStockRow row = MakeStockRow(7, "600007", "七号", &now, &before);
  EXPECT_EQ(row.FundCount, 2);
  // Twenty shares give 200000, so shares are counted in units of 10,000. 2e6 yuan against 1000 ×
  // 10,000 tradable shares at 10 yuan is 2 %, up 1 from the earlier 1 %.
  EXPECT_DOUBLE_EQ(*row.HoldAmount, 200000);
  EXPECT_DOUBLE_EQ(*row.HoldMoney, 2e6);
  EXPECT_DOUBLE_EQ(*row.LastAmount, 100000);
  EXPECT_DOUBLE_EQ(*row.LastMoney, 1e6);
  EXPECT_FLOAT_EQ(float(*row.HoldPercent), 2);
  EXPECT_FLOAT_EQ(float(*row.PercentChanged), 1);
  EXPECT_EQ(row.Rise, QStringLiteral("增"));
  // StockTQ is 1000 × 10,000 = 1e7 shares, and Capital is that times the price of 10, giving 1e8.
  EXPECT_DOUBLE_EQ(*row.StockTQ, 1e7);
  EXPECT_DOUBLE_EQ(*row.Capital, 1e8);

  // Without a current quarter the row keeps only the earlier sums. The change is 0 − 1 = −1, shown
  // as 减.
  const TFundStockRow sold = MakeStockRow(7, "600007", "七号", nullptr, &before);
  EXPECT_FALSE(sold.FundCount || sold.HoldMoney || sold.HoldPercent || sold.StockTQ);
  EXPECT_EQ(sold.Rise, QStringLiteral("减"));
  EXPECT_FLOAT_EQ(float(*sold.PercentChanged), -1);
}

struct GridFixture : ::testing::Test {
  TFundStockModel model;
  TFundStockSort sorted;
  GridFixture() {
    sorted.setSourceModel(&model);
    // The three rows are 600001, which fell from 3 % to 1 %; 600002, which has no current quarter;
    // and 600003, which rose from 1 % to 3 %. The true flag marks the quarter as complete, as the
    // later call with false shows.
    const TFundStockInfo big = info(3e6f, 30), small = info(1e6f, 10);
    model.SetRows({MakeStockRow(1, "600001", "甲", &small, &big), MakeStockRow(2, "600002", "乙", nullptr, &small),
                   MakeStockRow(3, "600003", "丙", &big, &small)},
                  true);
  }
  QStringList codes() const {
    QStringList out;
    // Reads the codes in view order through the sort proxy, not the source model.
    for (int r = 0; r < sorted.rowCount(); ++r) out << sorted.index(r, fscCode).data().toString();
    return out;
  }
};

TEST_F(GridFixture, RowsWithoutAValueStayAtTheBottomEitherWay) {
  // Descending gives 3e6, 1e6, then the empty 600002. Ascending gives 1e6, 3e6, and the empty row
  // is still last.
  sorted.sort(fscHoldMoney, Qt::DescendingOrder);
  EXPECT_EQ(codes(), (QStringList{"600003", "600001", "600002"}));
  sorted.sort(fscHoldMoney, Qt::AscendingOrder);
  EXPECT_EQ(codes(), (QStringList{"600001", "600003", "600002"}));
  // The earlier values are 3e6, 1e6 and 1e6, so sorting ascending puts 600001 at the end.
  sorted.sort(fscLastMoney, Qt::AscendingOrder);  // all filled: 1e6, 1e6, 3e6
  EXPECT_EQ(codes().last(), "600001");
  // The row numbers and the tint follow the view's order.
  EXPECT_EQ(sorted.index(0, fscNo).data().toInt(), 1);
  // fscNo numbers the view rows 1 to 3 whatever the sort. The tint is set on view row 0 and not on
  // row 1.
  EXPECT_EQ(sorted.index(2, fscNo).data().toInt(), 3);
  const QColor tint = qxui::toQColor(qxui::ColorToRGB(qxui::clInfoBk));
  EXPECT_EQ(sorted.index(0, fscName).data(Qt::BackgroundRole).value<QColor>(), tint);
  EXPECT_FALSE(sorted.index(1, fscName).data(Qt::BackgroundRole).isValid());
}

TEST_F(GridFixture, TextsAndColoursOfTheChangeColumns) {
  // Sorted by code: row 0 is 600001, row 1 is the sold-out 600002 with empty sums, and row 2 is
  // 600003. 600001 went from 3 % to 1 %, which gives -2.00 shown in green.
  sorted.sort(fscCode, Qt::AscendingOrder);
  const QModelIndex fell = sorted.index(0, fscRise), rose = sorted.index(2, fscRise);
  EXPECT_EQ(fell.data().toString(), QStringLiteral("减"));
  EXPECT_EQ(fell.data(Qt::ForegroundRole).value<QColor>(), qxui::toQColor(qxui::clGreen));
  EXPECT_EQ(rose.data(Qt::ForegroundRole).value<QColor>(), qxui::toQColor(qxui::clRed));
  EXPECT_EQ(sorted.index(0, fscPercentChanged).data().toString(), QStringLiteral("-2.00"));
  EXPECT_EQ(sorted.index(1, fscHoldMoney).data().toString(), QString());  // empty stays empty

  // An incomplete quarter: the change column is blank on silver.
  std::vector<TFundStockRow> rows = model.Rows();
  // The same rows marked incomplete leave the change column blank on a silver background.
  model.SetRows(rows, false);
  EXPECT_EQ(sorted.index(0, fscPercentChanged).data().toString(), QString());
  EXPECT_EQ(sorted.index(0, fscPercentChanged).data(Qt::BackgroundRole).value<QColor>(),
            qxui::toQColor(qxui::clSilver));
}

}  // namespace
