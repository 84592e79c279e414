/*
 * Builds the PB-ROE balance band from stock spots. The entry point first records a PB ceiling over
 * all spots, then keeps the spots inside a fixed box (0 < PB < 50, 0 < ROE < 30), sorts them by
 * ROE and hands them to one of three builders. Each builder appends points through addPoint, and
 * every point's half-width is Width times half a sample deviation of y values. All three builders
 * rely on the ascending ROE order: for their group slices, their x values and the binary search of
 * the segment limits.
 */
#include "plugins/prism/un_PBROEBand.h"

#include "platform/ui/rounding.h"

#include <algorithm>
#include <cmath>

namespace {

// The sample standard deviation of the y values; 0 for fewer than two.
float deviationOf(std::span<const TBandSpot> Spots) {
  if (Spots.size() < 2) return 0;
  float sum = 0;
  for (const TBandSpot& spot : Spots) sum += float(spot.Y);
  const float mean = sum / float(Spots.size());
  float squares = 0;
  for (const TBandSpot& spot : Spots) squares += (float(spot.Y) - mean) * (float(spot.Y) - mean);
  return std::sqrt(squares / float(Spots.size() - 1));
}

// Mean y; only called with the non-empty groups of averageBand.
float meanYOf(std::span<const TBandSpot> Spots) {
  float sum = 0;
  for (const TBandSpot& spot : Spots) sum += float(spot.Y);
  return sum / float(Spots.size());
}

// Appends one band point; X, Upper and Lower each gain one element, so the three stay the same
// length.
void addPoint(TBalanceBand& Band, double X, double Middle, double HalfWidth) {
  Band.X.push_back(X);
  Band.Upper.push_back(Middle + HalfWidth);
  Band.Lower.push_back(Middle - HalfWidth);
}

// 平均值: groups of Count consecutive stocks, a remainder left out.
void averageBand(std::span<const TBandSpot> Work, const TBandParams& Params, TBalanceBand& Band) {
  // A group size below 1 is taken as 1. With 120 spots and PerAverage 50, the groups are spots
  // 0..49 and 50..99, and spots 100..119 make no point. Each point's x is the group's mean ROE.
  const std::size_t h = std::size_t(std::max(Params.PerAverage, 1));
  for (std::size_t first = 0; first + h <= Work.size(); first += h) {
    const std::span<const TBandSpot> group = Work.subspan(first, h);
    double x = 0;
    for (const TBandSpot& spot : group) x += spot.ROE;
    addPoint(Band, x / double(h), meanYOf(group), double(deviationOf(group)) * Params.Width / 2);
  }
}

// 回归分析: one line over all stocks, a width per group.
void regressionBand(std::span<const TBandSpot> Work, const TBandParams& Params, TBalanceBand& Band) {
  const int32_t groups = Params.Groups, count = int32_t(Work.size());
  // Nothing is drawn unless there is at least one spot per group.
  if (groups < 1 || count < groups) return;
  const TFittedLine line = FitLine(Work);
  int32_t first = 0;
  for (int32_t i = 0; i < groups; ++i) {
    // Group i ends at round((i+1)·count/groups), and the last group ends at the final spot. For 23
    // spots in 10 groups, group 0 is spots 0..2 and group 1 is spots 3..5.
    const int32_t last =
        i == groups - 1 ? count - 1 : std::min(int32_t(qxui::Round(double(i + 1) * count / groups)), count - 1);
    if (last < first) continue;
    const std::span<const TBandSpot> group = Work.subspan(std::size_t(first), std::size_t(last - first + 1));
    // The spots are sorted, so this is the group's smallest ROE; the middle comes from the single
    // line fitted over all spots.
    const double x = group.front().ROE;
    addPoint(Band, x, line.At(x), double(deviationOf(group)) * Params.Width / 2);
    first = last + 1;
  }
}

// 分段回归: two lines meeting where they cross, the second extended beyond step 2.
void segmentBand(std::span<const TBandSpot> Work, const TBandParams& Params, TBalanceBand& Band) {
  if (Work.size() < 2) return;
  // Counts the spots with ROE at most Limit by binary search, which is valid only on the
  // ROE-sorted spots.
  const auto upTo = [&](double Limit) {
    return std::size_t(
        std::partition_point(Work.begin(), Work.end(), [&](const TBandSpot& spot) { return spot.ROE <= Limit; }) -
        Work.begin());
  };
  // Spots up to Step1 fit the first line, and those above Step1 up to Step2 fit the second. Spots
  // above Step2 are fitted by neither line but still count in the deviation.
  const std::size_t firstEnd = upTo(Params.Step1), secondEnd = std::max(upTo(Params.Step2), firstEnd);
  const TFittedLine line1 = FitLine(Work.first(firstEnd));
  const TFittedLine line2 = FitLine(Work.subspan(firstEnd, secondEnd - firstEnd));
  double crossing = Params.Step1;
  // The lines meet where a1 + b1·x = a2 + b2·x, so x = (a1 − a2)/(b2 − b1); for 1 + 0.1x and 0.5 +
  // 0.15x that gives 10. Equal slopes fall back to Step1, and the result is kept within the band's
  // ROE range.
  if (line1.Slope != line2.Slope)
    crossing =
        std::clamp(double((line1.Intercept - line2.Intercept) / (line2.Slope - line1.Slope)), Band.ROEMin, Band.ROEMax);
  const double halfWidth = double(deviationOf(Work)) * Params.Width / 2;
  addPoint(Band, Band.ROEMin, line1.At(Band.ROEMin), halfWidth);
  addPoint(Band, crossing, line2.At(crossing), halfWidth);
  addPoint(Band, Band.ROEMax, line2.At(Band.ROEMax), halfWidth);
}

}  // namespace

// Least squares from four float sums. For (1,2) and (2,3): n = 2, sx = 3, sy = 5, sxy = 8, sxx = 5
// and the denominator is 1, giving intercept 1 and slope 1. A zero sx, zero sxx or zero
// denominator returns the zero line.
TFittedLine FitLine(std::span<const TBandSpot> Spots) {
  float sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (const TBandSpot& spot : Spots) {
    const float x = float(spot.ROE), y = float(spot.Y);
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  const float n = float(Spots.size());
  const float denominator = n * sxx - sx * sx;
  if (sx == 0 || sxx == 0 || denominator == 0) return {};
  return {(sy * sxx - sx * sxy) / denominator, (n * sxy - sx * sy) / denominator};
}

TBalanceBand ComputeBalanceBand(const std::vector<TBandSpot>& Spots, const TBandParams& Params) {
  TBalanceBand band;
  if (!Spots.empty()) {
    std::vector<double> pbs;
    pbs.reserve(Spots.size());
    for (const TBandSpot& spot : Spots) pbs.push_back(spot.PB);
    // PBMax is the PB at the 3% mark from the top. With 200 spots, at = 6, which is the seventh
    // largest; with fewer than 34 spots, at = 0, which is the largest.
    const std::size_t at = std::size_t(std::floor(double(pbs.size()) * 0.03));
    std::nth_element(pbs.begin(), pbs.begin() + std::ptrdiff_t(at), pbs.end(), std::greater<>());
    band.PBMax = pbs[at];
  }
  const TPBROERange box{0, 50, 0, 30};
  std::vector<TBandSpot> work;
  for (const TBandSpot& spot : Spots)
    if (box.Passes(spot.PB, spot.ROE)) work.push_back(spot);
  // The stable sort keeps equal-ROE spots in input order; every builder above needs ascending ROE.
  std::stable_sort(work.begin(), work.end(), [](const TBandSpot& a, const TBandSpot& b) { return a.ROE < b.ROE; });
  switch (Params.Method) {
    case bmAverage:
      averageBand(work, Params, band);
      break;
    case bmRegression:
      regressionBand(work, Params, band);
      break;
    case bmSegments:
      segmentBand(work, Params, band);
      break;
    default:
      break;
  }
  return band;
}
