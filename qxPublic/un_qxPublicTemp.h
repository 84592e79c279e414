// Small pieces every view plug-in carries: the task a window loads its data
// with and the way to run it at once, the finance figures of a stock from the
// quarterly report packs, numbers with the units 万 and 亿, two logarithms the
// charts divide by, and the elements of a variant array.
#pragma once

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/objects/un_qx2Task.h"

#include <cstdint>
#include <string>
#include <vector>

// The task of a window's data load: an execute handler (run by a task
// manager's worker, or at once) and a notification on the main thread; no
// completion event.
class Tqx2UITask : public Tqx2baseTask {
 public:
  Tqx2UITask(TTaskProc ExecuteProc, TTaskProc SyncNotifyProc);

  friend void RunUITaskInline(Tqx2UITask& Task);
};

// Runs the task at once in the calling thread, marked running while its body
// runs, then its notification (the path a window takes when SubmitTask
// answers false).
void RunUITaskInline(Tqx2UITask& Task);

// The figures of one stock from its reports.
struct TFinanceFigures {
  uint8_t Kind;      // the caller's; neither routine touches it
  uint8_t State;     // 0 the wanted quarter's reports, 1 older ones, 2 found but unusable,
                     // 3 a report missing, 4 no report packs in the cache
  uint16_t Quarter;  // the report quarter used, year x 10 + quarter
  float PB;          // market value / book value
  float PE;          // market value / annual profit
  float ROE;         // annual profit / book value, percent
  float WIR;         // (annual profit - 8% of the capital base) / net assets, percent, not below -100
};
static_assert(sizeof(TFinanceFigures) == 20);

// ROE and WIR of the report of the quarter (year x 10 + quarter) or the newest
// usable one of the seven before it. True for states 0 and 1.
bool GetFinanceROEAndWIR(Iqx2IndexCache* Cache, int32_t StockID, int32_t QuarterCode, TFinanceFigures& Figures);
// PB, PE, ROE and WIR on a trade date (yyyymmdd) at that day's close, from the
// reports of the quarter before the date's quarter or the newest usable one
// of the seven before that. Quotes gives the share capital in force.
bool GetFinancePBROE(Iqx2IndexCache* Cache, int32_t StockID, int32_t Date, IQuoteEnum2* Quotes,
                     TFinanceFigures& Figures, float Close);

// A value as text: divided by 10000 while above 10000, each division one unit
// level up; Decimals above 0 fixes the decimals, else one above 100 and two
// otherwise; then 万 for an odd level step and 亿 for two. UnitLevel is 1
// or 2 for a value already counted in 万 or 亿. "--" for a value that is not
// finite.
std::u16string FormatWithUnits(int32_t UnitLevel, int32_t Decimals, double Value);

// ln 1.1, nearest double: a price move in steps of the 10% daily limit.
inline constexpr double LnOf1_1 = 0.09531017980432487;
// -ln 0.42, nearest double: the decay rate of turnover.
inline constexpr double NegLnOf0_42 = 0.8675005677047231;

// The 32-bit elements of a variant array in index order; 0 and an empty list
// for anything else.
int32_t VarArrayToList(const VARIANT& Values, std::vector<int32_t>& List);
