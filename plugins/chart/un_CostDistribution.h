#pragma once

// The cost (chip) distribution of one stock on one day: how its floating
// shares spread over the prices at which they last changed hands, estimated
// from its daily records walking back in time, and the share of chips in
// profit at a price (获利盘; 套牢盘 is its complement).

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <cstdint>
#include <span>

// A source of trade days, newest first. Never asked for by QueryInterface.
struct ICDCallBack : IUnknown {
  // The next older trade day (prices adjusted for ex-rights); false when there is none.
  virtual bool NextQuote(double& High, double& Low, double& Open, double& Close, double& Volume,
                         double& FloatShares) = 0;
};

// The trade days of a prepared quote enumerator from StartIndex back to the
// first record; suspended records and records without a quote are passed over.
class TDefaultQuoteCDCallBack final : public TDispatchedObject<TDefaultQuoteCDCallBack, ICDCallBack> {
 public:
  static constexpr qxcom::InterfaceEntry<TDefaultQuoteCDCallBack> interfaceTable[] = {
      qxcom::interfaceEntry<TDefaultQuoteCDCallBack, ICDCallBack>(IID_IUnknown)};

  // StartIndex -1 yields no day; an index at or past the end starts at the last record.
  TDefaultQuoteCDCallBack(IQuoteEnum2* Quotes, int32_t StartIndex);

  bool NextQuote(double& High, double& Low, double& Open, double& Close, double& Volume, double& FloatShares) override;

 private:
  qxcom::ComPtr<IQuoteEnum2> Quotes;
  int32_t Cursor;
};

// One price bin of a distribution (five 64-bit floats, 40 bytes).
struct TCostDistBin {
  double Price;            // bin 0 the lowest low, the last bin the highest high, log-spaced between
  double Share;            // share of the float whose cost lies in the bin
  double CumShare;         // Share of this and every lower bin over the coverage (0 .. 1)
  double DecayedShare;     // as Share, each day's chips also weighted by their age
  double CumDecayedShare;  // cumulative DecayedShare over the coverage
};
static_assert(sizeof(TCostDistBin) == 40);

// The walk stops at the day that brings the covered share of the float to this.
inline constexpr double kCostCoverageLimit = 0.98;

// Fills Bins[0 .. LastIndex] and answers the index of the bin with the largest
// Share (the lowest one on a tie), or -1 when nothing could be computed: fewer
// than two bins, no usable day (days without float shares or a positive low
// are passed over). LastIndex must lie inside Bins.
int32_t CalcCostDistribution(ICDCallBack& Source, std::span<TCostDistBin> Bins, int32_t LastIndex);

// The percentage (0 .. 100) of the chips whose cost lies strictly below Price:
// 0 below the lowest bin, 100 above the highest; a flat distribution (one price)
// gives 0 up to that price and 100 above it. BinIndex, when given, receives the
// bin used (-1 below the bins, LastIndex + 1 above them).
double ProfitRatioAtPrice(std::span<const TCostDistBin> Bins, int32_t LastIndex, int32_t* BinIndex, double Price);
