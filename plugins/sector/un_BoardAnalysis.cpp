/*
 * Measures how far one board's stocks overlap each candidate board, ranks the results for the
 * charts and writes a bar's hint text. AnalyzeOverlap builds the records. TopRecords and
 * OverlapHint only read them, so the positions TopRecords returns hold only while the record
 * vector is unchanged.
 */
#include "plugins/sector/un_BoardAnalysis.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace {

constexpr size_t kChartBars = 20;
constexpr size_t kHintStocks = 10;

}  // namespace

std::vector<TOverlapRecord> AnalyzeOverlap(const TIntArray& Target, const std::vector<TOverlapCandidate>& Candidates,
                                           const TSectorNode* Analysed) {
  // A hash set makes each membership test constant time, and duplicate ids in Target count once.
  const std::unordered_set<int32_t> target(Target.begin(), Target.end());
  std::vector<TOverlapRecord> records;
  for (const auto& candidate : Candidates) {
    // Skipping empty candidates also keeps the divisor of the ratio above zero.
    if (candidate.Node == Analysed || candidate.Stocks.empty()) continue;
    TIntArray shared;
    for (const auto id : candidate.Stocks)
      if (target.contains(id)) shared.push_back(id);
    if (shared.empty()) continue;
    const int count = static_cast<int>(shared.size());
    // e.g. 3 shared stocks of a 12-stock candidate give Count 3 and Ratio 25.0.
    records.push_back(
        {candidate.Node, candidate.Name, count, count * 100.0 / double(candidate.Stocks.size()), std::move(shared)});
  }
  return records;
}

std::vector<size_t> TopRecords(const std::vector<TOverlapRecord>& Records, bool ByRatio) {
  std::vector<size_t> order(Records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // stable_sort keeps equal values in record order; the cut to kChartBars happens after sorting,
  // so the largest values survive.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return ByRatio ? Records[a].Ratio > Records[b].Ratio : Records[a].Count > Records[b].Count;
  });
  if (order.size() > kChartBars) order.resize(kChartBars);
  return order;
}

QString RatioText(double Ratio) { return QString::number(Ratio, 'f', 2) + u'%'; }

QString OverlapHint(const TOverlapRecord& Record, IStkIDs* StockTable) {
  QString hint = QStringLiteral("%1 中有 %2 只股票重复，占板块 %3\r\n")
                     .arg(Record.Name)
                     .arg(Record.Count)
                     .arg(RatioText(Record.Ratio));
  for (size_t i = 0; i < Record.Shared.size() && i < kHintStocks; ++i) {
    int32_t row = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    // A missing table or an unknown id skips the line but still counts toward the ten, so fewer
    // than ten lines may be listed.
    if (!StockTable || FAILED(StockTable->IndexOfID(Record.Shared[i], &row, &found)) || !found) continue;
    qxcom::WideString code, name;
    qxcom::check(StockTable->Get_StockCode(row, code.put()));
    qxcom::check(StockTable->Get_StockName(row, name.put()));
    hint += QStringLiteral("\r\n  %1  %2")
                .arg(QString::fromStdU16String(code.toUtf16()), QString::fromStdU16String(name.toUtf16()));
  }
  if (Record.Shared.size() > kHintStocks) hint += QStringLiteral("\r\n……");
  return hint;
}
