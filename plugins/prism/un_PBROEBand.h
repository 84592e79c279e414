// The balance band (均衡带) of the PB-ROE view: the typical price-to-book
// ratio for a return on equity, with a width of some standard deviations,
// by one of three methods; and the value ranges the view's axes start from.
//
// Sums, means, slopes, intercepts and deviations are single precision, as
// the band has always been computed; only the band's points are double.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

enum TBandMethod : uint8_t { bmAverage = 0, bmRegression = 1, bmSegments = 2 };

struct TBandParams {
  uint8_t Method = bmSegments;
  int32_t PerAverage = 50;  // stocks per average (平均值)
  int32_t Groups = 10;      // groups (回归分析)
  double Width = 1.0;       // band width in standard deviations
  double Step1 = 6.0;       // ROE end of the first segment (分段回归)
  double Step2 = 17.0;      // ROE end of the second segment

  bool operator==(const TBandParams&) const = default;
};

// The band's parameters and whether it is hidden (the settings dialog's outcome).
struct TBandSettings {
  TBandParams Params;
  bool HideBand = false;
};

// One stock as the band sees it: PB, ROE in percent and its y value (log2 PB
// on a logarithmic axis, else PB).
struct TBandSpot {
  double PB;
  double ROE;
  double Y;
};

// A filter box: a value passes when minimum < value < maximum on both axes.
struct TPBROERange {
  double PBMin, PBMax, ROEMin, ROEMax;
  bool Passes(double PB, double ROE) const { return PB > PBMin && PB < PBMax && ROE > ROEMin && ROE < ROEMax; }
};

struct TBalanceBand {
  std::vector<double> X, Upper, Lower;
  double ROEMin = 0, ROEMax = 30, PBMin = 0.5, PBMax = 6.0;
};

// A least-squares line y = Intercept + Slope x; both 0 for fewer than two
// distinct x values (the fit has no solution there).
struct TFittedLine {
  float Intercept = 0, Slope = 0;
  double At(double X) const { return double(Intercept) + double(Slope) * X; }
};
TFittedLine FitLine(std::span<const TBandSpot> Spots);

// The band over the spots (any order) and the ranges it sets.
TBalanceBand ComputeBalanceBand(const std::vector<TBandSpot>& Spots, const TBandParams& Params);
