// The overlap analysis of the board manager: how many stocks of one board
// every other included board shares, the two top-20 rankings of the charts
// and the hint over a bar.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QString>

#include <vector>

class TSectorNode;

struct TOverlapCandidate {
  TSectorNode* Node;
  QString Name;
  TIntArray Stocks;  // the board's own stocks, in board order
};

struct TOverlapRecord {
  TSectorNode* Node;
  QString Name;
  int Count;         // shared stocks
  double Ratio;      // Count x 100 / the candidate's stock count
  TIntArray Shared;  // in the candidate's order
};

// One record per candidate (other than Analysed) that shares at least one
// stock with Target, in candidate order.
std::vector<TOverlapRecord> AnalyzeOverlap(const TIntArray& Target, const std::vector<TOverlapCandidate>& Candidates,
                                           const TSectorNode* Analysed);

// Record positions ranked by count (ByRatio false) or ratio, largest first,
// equal values in record order, at most 20.
std::vector<size_t> TopRecords(const std::vector<TOverlapRecord>& Records, bool ByRatio);

// "0.00%" form of a ratio.
QString RatioText(double Ratio);

// The hint over a bar: the headline, then up to 10 shared stocks (stocks
// the table does not know are skipped but counted) and "……" when more
// are shared.
QString OverlapHint(const TOverlapRecord& Record, IStkIDs* StockTable);
