// The PB-ROE view's balance band against a plain double-precision reference
// computed here, its degenerate inputs, and the settings dialog's checks.
#include "plugins/prism/dlg_BalanceTrapSetting.h"
#include "plugins/prism/un_PBROEBand.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <cmath>
#include <numeric>

namespace {

// Spots with ROE i·step + offset and log2 PB rising with a wobble.
std::vector<TBandSpot> spots(int Count, double Step = 0.2, double Offset = 0.5) {
  // Y rises 0.05 per unit of ROE with a wobble of up to 0.3 either way, and PB is 2 to the power
  // Y.
  std::vector<TBandSpot> list;
  for (int i = Count - 1; i >= 0; --i) {  // unsorted on purpose
    const double roe = Offset + Step * i;
    const double y = 0.05 * roe + 0.3 * std::sin(i * 1.7);
    list.push_back({std::exp2(y), roe, y});
  }
  return list;
}

// The line Y = a + b x ROE.
struct Line {
  double a = 0, b = 0;
};

// A least-squares fit in closed form. d is zero when the spots are empty or all share one ROE, and
// the line is then left at 0.
Line fit(const std::vector<TBandSpot>& S) {
  double n = double(S.size()), sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (const auto& s : S) sx += s.ROE, sy += s.Y, sxy += s.ROE * s.Y, sxx += s.ROE * s.ROE;
  const double d = n * sxx - sx * sx;
  if (d == 0) return {};
  return {(sy * sxx - sx * sxy) / d, (n * sxy - sx * sy) / d};
}

// Sample standard deviation of Y (divided by n - 1), and 0 for fewer than two spots.
double deviation(const std::vector<TBandSpot>& S) {
  if (S.size() < 2) return 0;
  double m = 0;
  for (const auto& s : S) m += s.Y;
  m /= double(S.size());
  double q = 0;
  for (const auto& s : S) q += (s.Y - m) * (s.Y - m);
  return std::sqrt(q / double(S.size() - 1));
}

std::vector<TBandSpot> byROE(std::vector<TBandSpot> S) {
  std::sort(S.begin(), S.end(), [](const auto& a, const auto& b) { return a.ROE < b.ROE; });
  return S;
}

// Half-open: From is included and To is left out.
std::vector<TBandSpot> slice(const std::vector<TBandSpot>& S, std::size_t From, std::size_t To) {
  return {S.begin() + std::ptrdiff_t(From), S.begin() + std::ptrdiff_t(To)};
}

constexpr double kFloat = 2e-4;  // single-precision sums over up to 150 values

// Upper and Lower must lie Half above and below Middle at X.
void expectPoint(const TBalanceBand& Band, std::size_t I, double X, double Middle, double Half) {
  ASSERT_LT(I, Band.X.size());
  EXPECT_NEAR(Band.X[I], X, kFloat) << "point " << I;
  EXPECT_NEAR(Band.Upper[I], Middle + Half, kFloat) << "point " << I;
  EXPECT_NEAR(Band.Lower[I], Middle - Half, kFloat) << "point " << I;
}

TEST(BalanceBand, AveragesOfWholeGroupsOnly) {
  const auto list = spots(120, 0.2);  // ROE 0.5 .. 24.3
  TBandParams params;
  params.Method = bmAverage;
  params.Width = 1.5;
  // With 120 spots and 50 per group, the groups are the 50 lowest ROE and the next 50. Each point
  // sits at its group's mean ROE and mean Y, with a half width of the group's standard deviation x
  // Width (1.5) / 2.
  const TBalanceBand band = ComputeBalanceBand(list, params);
  ASSERT_EQ(band.X.size(), 2u) << "120 stocks by 50: two groups, the last 20 left out";
  const auto sorted = byROE(list);
  for (std::size_t g = 0; g < 2; ++g) {
    const auto group = slice(sorted, 50 * g, 50 * g + 50);
    double x = 0, y = 0;
    for (const auto& s : group) x += s.ROE, y += s.Y;
    expectPoint(band, g, x / 50, y / 50, deviation(group) * 1.5 / 2);
  }
}

TEST(BalanceBand, OneRegressionLineWithAWidthPerGroup) {
  const auto list = spots(23, 1.1);  // ROE 0.5 .. 24.7
  TBandParams params;
  params.Method = bmRegression;
  params.Groups = 4;
  const TBalanceBand band = ComputeBalanceBand(list, params);
  const auto sorted = byROE(list);
  // One line fitted over every spot gives all the middles. Each group sets only its own half width
  // and its x, the ROE of its first spot.
  const Line line = fit(sorted);
  // Ends at Round(23/4) = 6 (5.75), Round(11.5) = 12 (half to even), Round(17.25) = 17, then 22.
  const std::size_t ends[] = {6, 12, 17, 22};
  ASSERT_EQ(band.X.size(), 4u);
  std::size_t first = 0;
  for (std::size_t g = 0; g < 4; ++g) {
    // ends holds each group's last index, hence the + 1 for the half-open slice: the groups are
    // 0..6, 7..12, 13..17 and 18..22.
    const auto group = slice(sorted, first, ends[g] + 1);
    const double x = group.front().ROE;
    expectPoint(band, g, x, line.a + line.b * x, deviation(group) / 2);
    first = ends[g] + 1;
  }

  // 24 groups over 23 spots.
  params.Groups = 24;
  EXPECT_TRUE(ComputeBalanceBand(list, params).X.empty()) << "fewer stocks than groups: no band";
}

TEST(BalanceBand, TwoSegmentsMeetingWhereTheyCross) {
  const auto list = spots(100, 0.25);  // ROE 0.5 .. 25.25
  // These params split at ROE 6 and 17. One line fits ROE up to 6 and another fits ROE above 6 up
  // to 17. The band has one half width (the deviation of all spots / 2) around points at 0, at the
  // crossing and at 30.
  const TBalanceBand band = ComputeBalanceBand(list, TBandParams{});
  const auto sorted = byROE(list);
  std::vector<TBandSpot> first, second;
  for (const auto& s : sorted) {
    if (s.ROE <= 6) first.push_back(s);
    if (s.ROE > 6 && s.ROE <= 17) second.push_back(s);
  }
  const Line l1 = fit(first), l2 = fit(second);
  // Solving a1 + b1 x = a2 + b2 x gives x = (a1 - a2) / (b2 - b1), kept within 0 to 30.
  const double cross = std::clamp((l1.a - l2.a) / (l2.b - l1.b), 0.0, 30.0);
  const double half = deviation(sorted) / 2;
  ASSERT_EQ(band.X.size(), 3u);
  expectPoint(band, 0, 0, l1.a, half);
  // X is matched only within 0.01, so the height is checked at the band's own X.
  EXPECT_NEAR(band.X[1], cross, 1e-2);
  EXPECT_NEAR(band.Upper[1], l2.a + l2.b * band.X[1] + half, kFloat);
  expectPoint(band, 2, 30, l2.a + l2.b * 30, half);
}

TEST(BalanceBand, SegmentCrossingEdgeCases) {
  // Two parallel segments (sums exact in single precision): the middle point sits at step 1.
  std::vector<TBandSpot> parallel;
  for (double roe : {1.0, 2.0, 3.0, 4.0}) parallel.push_back({1, roe, 0.5 * roe});
  for (double roe : {8.0, 10.0, 12.0}) parallel.push_back({1, roe, 3 + 0.5 * roe});
  // Both slopes are 0.5, so the lines never cross and the middle point falls back to the first
  // step, 6.
  EXPECT_EQ(ComputeBalanceBand(parallel, TBandParams{}).X[1], 6);
  // Lines crossing left of ROE 0 (at -20): raised to 0.
  std::vector<TBandSpot> below;
  for (double roe : {1.0, 2.0, 3.0}) below.push_back({1, roe, 0.5 * roe});
  for (double roe : {8.0, 9.0, 10.0}) below.push_back({1, roe, 10 + roe});
  // 0.5 x = 10 + x gives x = -20, which is raised to 0.
  EXPECT_EQ(ComputeBalanceBand(below, TBandParams{}).X[1], 0);
}

TEST(BalanceBand, DegenerateInputsGiveNoNaN) {
  // All spots share ROE 10, which makes the fits' determinant zero.
  const std::vector<TBandSpot> same = {{2, 10, 1}, {3, 10, 1.58}, {4, 10, 2}};
  const std::vector<TBandSpot> one = {{2, 10, 1}};
  struct Case {
    const char* what;
    std::vector<TBandSpot> list;
    TBandParams params;
  } cases[] = {
      {"segments over equal ROE", same, {}},
      {"segments over one stock", one, {}},
      {"regression over equal ROE", same, {bmRegression, 50, 3, 1, 6, 17}},
      {"averages of one stock", spots(5), {bmAverage, 1, 10, 1, 6, 17}},
      {"regression groups of one", spots(5), {bmRegression, 50, 5, 1, 6, 17}},
  };
  // Every case must give only finite values in X, Upper and Lower, however many there are.
  for (const auto& c : cases) {
    const TBalanceBand band = ComputeBalanceBand(c.list, c.params);
    for (const auto* values : {&band.X, &band.Upper, &band.Lower})
      for (double v : *values) EXPECT_TRUE(std::isfinite(v)) << c.what;
  }
  EXPECT_TRUE(ComputeBalanceBand(one, TBandParams{}).X.empty()) << "one stock has no spread";
}

TEST(BalanceBand, RangesAndTheWorkingList) {
  // Fewer than 34 spots: the PB maximum is the largest PB.
  std::vector<TBandSpot> few = {{3, 5, 0}, {9, 6, 0}, {1, 7, 0}};
  // With 3 spots the top is their largest PB, 9.
  EXPECT_EQ(ComputeBalanceBand(few, TBandParams{}).PBMax, 9);
  // 100 spots: the fourth largest (position 3) leaves the top 3 % above.
  std::vector<TBandSpot> many;
  for (int i = 1; i <= 100; ++i) many.push_back({double(i), 5, 0});
  const TBalanceBand band = ComputeBalanceBand(many, TBandParams{});
  // With PB 1 to 100 sorted from the top, index 3 holds 97, leaving 98, 99 and 100 above it.
  EXPECT_EQ(band.PBMax, 97);
  EXPECT_EQ(band.PBMin, 0.5);
  EXPECT_EQ(band.ROEMax, 30);
  // With no spots, PBMax falls to 6.
  EXPECT_EQ(ComputeBalanceBand({}, TBandParams{}).PBMax, 6.0);
  // Spots outside 0 < PB < 50, 0 < ROE < 30 take no part.
  std::vector<TBandSpot> outside = spots(60, 0.4);
  // PB 80 is not below 50, ROE -4 is not above 0 and ROE 30 is not below 30, so all three added
  // spots are dropped.
  outside.push_back({80, 10, 50});
  outside.push_back({2, -4, 9});
  outside.push_back({2, 30, 9});
  // 60 per group over the 60 kept spots makes exactly one group.
  TBandParams average{bmAverage, 60, 10, 1, 6, 17};
  const TBalanceBand withOutside = ComputeBalanceBand(outside, average);
  const TBalanceBand without = ComputeBalanceBand(spots(60, 0.4), average);
  ASSERT_EQ(withOutside.X.size(), 1u);
  EXPECT_DOUBLE_EQ(withOutside.Upper[0], without.Upper[0]);
}

// ---- the settings dialog ----

TEST(BalanceTrapSetting, ShowsTheMethodsPageAndChecksWhatWasEntered) {
  TdlgBalanceTrapSetting dialog;
  const TBandParams current{bmSegments, 50, 10, 1, 6, 17};
  // ShowValues opens the page of the method, and bmSegments shows page 2.
  dialog.ShowValues(current, false);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("均衡带设置"));
  EXPECT_EQ(dialog.pgc1->currentIndex(), 2);
  EXPECT_EQ(dialog.edtROEStep2->text(), QStringLiteral("17"));
  // Editing the first segment end copies the value into segment 2's start field.
  dialog.edtROEStep->setText(QStringLiteral("7.5"));
  EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("7.5")) << "segment 2 starts where segment 1 ends";

  struct Case {
    int page;
    QLineEdit* edit;
    const char* text;
    const char* message;  // null: accepted
  } cases[] = {
      {0, dialog.edtCount, "0", "设置错误，股票数必须是正整数。"},
      {0, dialog.edtCount, "2.5", "设置错误，股票数必须是正整数。"},
      {0, dialog.edtCount, "30", nullptr},
      {1, dialog.lbledt1, "-3", "设置错误，分组数必须是正整数。"},
      {1, dialog.lbledt1, "8", nullptr},
      {2, dialog.edtROEStep, "0", "设置错误，ROE分段值必须是正数"},
      {2, dialog.edtROEStep, "17", "设置错误，第二分段值必须大于第一分段值。"},
      {2, dialog.edtROEStep, "6", nullptr},
      {2, dialog.lbledt2, "0", "设置错误，宽度必须是正数。"},
      {2, dialog.lbledt2, "abc", "设置错误，宽度必须是正数。"},
  };
  // Each case resets the dialog to current, picks a page and edits one field there. Entered
  // returns the message text on bad input, and otherwise the params with Method equal to the page
  // index.
  for (const auto& c : cases) {
    dialog.ShowValues(current, false);
    dialog.pgc1->setCurrentIndex(c.page);
    c.edit->setText(QString::fromUtf8(c.text));
    const auto entered = dialog.Entered(current);
    if (c.message)
      EXPECT_EQ(std::get<QString>(entered), QString::fromUtf8(c.message)) << c.text;
    else
      EXPECT_EQ(std::get<TBandParams>(entered).Method, c.page) << c.text;
  }
  // Only Groups changes, from 10 to 8, and the method becomes regression; the other pages' values
  // stay as shown.
  dialog.ShowValues(current, false);
  dialog.pgc1->setCurrentIndex(1);
  dialog.lbledt1->setText(QStringLiteral("8"));
  const TBandParams entered = std::get<TBandParams>(dialog.Entered(current));
  EXPECT_EQ(entered, (TBandParams{bmRegression, 50, 8, 1, 6, 17})) << "only the page's own values change";
}

}  // namespace
