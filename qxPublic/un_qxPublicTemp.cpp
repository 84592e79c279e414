#include "qxPublic/un_qxPublicTemp.h"

#include "platform/ui/main_thread_queue.h"
#include "platform/ui/messages.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/routines/un_qxPublic.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

// ---- tasks ----

Tqx2UITask::Tqx2UITask(QObject* Owner, TTaskProc ExecuteProc, TTaskProc SyncNotifyProc)
    : Tqx2baseTask(0, std::move(ExecuteProc), std::move(SyncNotifyProc), false),
      Owner(std::make_shared<TOwnerLink>(TOwnerLink{Owner})) {}

void Tqx2UITask::DoSyncNotify() {
  if (!Owner->Live()) {
    Notified = TNotification::OwnerGone;
    return;
  }
  Notified = TNotification::Delivered;
  Tqx2baseTask::DoSyncNotify();
}

void Tqx2UITask::PostToOwner(uint32_t Msg, intptr_t WParam, intptr_t LParam) const {
  if (qxui::onMainThread()) {
    if (QObject* owner = Owner->Live()) qxui::sendMessage(owner, Msg, WParam, LParam);
    return;
  }
  // The owner may go before the message arrives: the process's queue
  // carries it, and the owner is asked for on the main thread.
  qxui::postToMainThread([Owner = Owner, Msg, WParam, LParam] {
    if (QObject* owner = Owner->Live()) qxui::sendMessage(owner, Msg, WParam, LParam);
  });
}

void RunUITaskInline(Tqx2UITask& Task) {
  Task.TaskState = Tqx2CustomTask::tsRunning;
  Task.RunInCurrentThread();
}

void SubmitUITask(Tqx2UITask& Task, const TUITaskSubmitter& Submit) {
  const qxcom::ComPtr<Tqx2UITask> keep(&Task);  // the notification may drop the owner's reference
  if (!Submit || !Submit(Task)) RunUITaskInline(Task);
}

void SubmitUITask(Tqx2UITask& Task, int32_t Priority) {
  SubmitUITask(Task, [Priority](Tqx2UITask& Submitted) {
    return PluginMain && PluginMain->SubmitTask(&Submitted, Priority);
  });
}

namespace {

// Waits with the events flowing until Task has ended as FinishUILoad says,
// or Running holds another load; false when the time ran out first.
bool waitForLoad(const qxcom::ComPtr<Tqx2UITask>& Running, Tqx2UITask& Task, int TimeoutMs) {
  return qxui::waitWhilePumping(
      [&] {
        if (Running.get() != &Task) return true;  // its notification came
        if (!Task.RunNowOrWait(0)) return false;
        return Task.GetIsCanceled() || Task.Notification() != Tqx2UITask::TNotification::Pending;
      },
      TimeoutMs);
}

// Ends the load in Running, cancelled first through Cancel when set, and so
// each load started in its place during a wait, until Running stays empty.
bool endUILoads(qxcom::ComPtr<Tqx2UITask>& Running, const TUITaskCanceller& Cancel, int TimeoutMs) {
  const QDeadlineTimer deadline(TimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(TimeoutMs));
  bool finished = true;
  while (const qxcom::ComPtr<Tqx2UITask> task = Running) {
    if (Cancel) Cancel(*task);
    if (!waitForLoad(Running, *task, static_cast<int>(deadline.remainingTime()))) finished = false;
    if (Running == task) Running.reset();
  }
  return finished;
}

}  // namespace

bool FinishUILoad(qxcom::ComPtr<Tqx2UITask>& Running, int TimeoutMs) { return endUILoads(Running, {}, TimeoutMs); }

bool CancelUILoad(qxcom::ComPtr<Tqx2UITask>& Running, const TUITaskCanceller& Cancel, int TimeoutMs) {
  return endUILoads(
      Running,
      [&](Tqx2UITask& Task) {
        if (Cancel)
          Cancel(Task);
        else if (PluginMain)
          PluginMain->CancelTask(&Task);
        else
          qxcom::check(Task.tm_CancelTask());
      },
      TimeoutMs);
}

// ---- finance figures ----

namespace {

template <class T>
T fieldAt(const uint8_t* record, std::size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// The report of the quarter (TFinanceStatementRecord), or null; a record
// too short for the fields read counts as missing.
const uint8_t* reportOf(Iqx2IndexCache& Cache, int32_t StockID, int32_t Quarter, int32_t PackID,
                        std::size_t LastField) {
  int32_t size = 0;
  const auto* record = reinterpret_cast<const uint8_t*>(Cache.Get_PackInfo2(StockID, Quarter, PackID, 1, &size));
  return record && size >= 0 && static_cast<std::size_t>(size) >= LastField + TFinanceStatementRecord::kItemSize
             ? record
             : nullptr;
}

struct TIncomeStatement {
  int32_t Quarter;
  double Profit;
};

struct TBalanceSheet {
  int32_t Quarter;
  double CapitalItems[4];
  double NetAssets;
  double Shares;
};

std::optional<TIncomeStatement> incomeStatementOf(Iqx2IndexCache& Cache, int32_t StockID, int32_t Quarter,
                                                  int32_t PackID) {
  using namespace TFinanceStatementRecord;
  const uint8_t* record = reportOf(Cache, StockID, Quarter, PackID, Profit);
  if (!record) return std::nullopt;
  return TIncomeStatement{fieldAt<int32_t>(record, TFinanceStatementRecord::Quarter), fieldAt<double>(record, Profit)};
}

std::optional<TBalanceSheet> balanceSheetOf(Iqx2IndexCache& Cache, int32_t StockID, int32_t Quarter, int32_t PackID) {
  using namespace TFinanceStatementRecord;
  const uint8_t* record = reportOf(Cache, StockID, Quarter, PackID, Shares);
  if (!record) return std::nullopt;
  TBalanceSheet sheet{fieldAt<int32_t>(record, TFinanceStatementRecord::Quarter),
                      {},
                      fieldAt<double>(record, NetAssets),
                      fieldAt<double>(record, Shares)};
  for (int i = 0; i < 4; ++i) sheet.CapitalItems[i] = fieldAt<double>(record, CapitalItems[i]);
  return sheet;
}

bool isQuarterCode(int32_t Code) { return Code > 0 && Code % 10 >= 1 && Code % 10 <= 4; }

int32_t priorQuarter(int32_t Code) { return Code % 10 > 1 ? Code - 1 : (Code / 10 - 1) * 10 + 4; }

// The two reports of one quarter.
struct TReports {
  int32_t PackIDs[2] = {};  // income statements, balance sheets
  int32_t Quarter = 0;
  std::optional<TIncomeStatement> Income;
  std::optional<TBalanceSheet> Balance;

  bool Usable() const {
    return Income && Balance && Balance->Shares > 1 && Balance->NetAssets != 0 && Income->Profit != 0;
  }

  // State 0 to 3 as TFinanceFigures has it.
  uint8_t State(int32_t First) const {
    if (!Income || !Balance) return 3;
    if (!Usable()) return 2;
    return Income->Quarter == First && Balance->Quarter == First ? 0 : 1;
  }
};

// False (state 4) when the cache has not got both report packs.
bool packIDsOf(Iqx2IndexCache& Cache, int32_t (&PackIDs)[2]) {
  PackIDs[0] = Cache.IndexOfPack(kIncomeStatementPackName.Utf8);
  PackIDs[1] = Cache.IndexOfPack(kBalanceSheetPackName.Utf8);
  return PackIDs[0] != -1 && PackIDs[1] != -1;
}

// The reports of the newest quarter, from `First` back to the same quarter
// two years earlier (eight at most), whose two reports are usable; those of
// the last quarter tried when there is none.
void findReports(Iqx2IndexCache& Cache, int32_t StockID, int32_t First, TReports& Reports) {
  if (!isQuarterCode(First)) return;
  const int32_t limit = First - 20;
  Reports.Quarter = First;
  do {
    Reports.Income = incomeStatementOf(Cache, StockID, Reports.Quarter, Reports.PackIDs[0]);
    Reports.Balance = balanceSheetOf(Cache, StockID, Reports.Quarter, Reports.PackIDs[1]);
    if (Reports.Usable()) return;
    Reports.Quarter = priorQuarter(Reports.Quarter);
  } while (Reports.Quarter > limit);
}

// The year's profit and the book value it is measured against: with the
// annual report of the year before, the quarters still to come are taken from
// it; without, the profit so far is extrapolated and the book value completed
// by what the rest of the year would add.
struct TEarnings {
  double Annual;
  double BookValue;
};

// Usable reports whose figures can be computed.
struct TUsableReports {
  TIncomeStatement Income;
  TBalanceSheet Balance;
  TEarnings Earnings;
};

std::optional<TEarnings> earningsOf(Iqx2IndexCache& Cache, int32_t StockID, const TReports& Reports) {
  const double profit = Reports.Income->Profit, netAssets = Reports.Balance->NetAssets;
  const int32_t q = Reports.Income->Quarter % 10;
  if (q < 1 || q > 4) return std::nullopt;
  std::optional<TIncomeStatement> annual;
  if (Reports.Quarter % 10 != 4)
    annual = incomeStatementOf(Cache, StockID, (Reports.Quarter / 10 - 1) * 10 + 4, Reports.PackIDs[0]);
  const TEarnings earnings = annual ? TEarnings{profit + (4 - q) * annual->Profit / 4, netAssets}
                                    : TEarnings{profit * 4 / q, netAssets + profit * (4 - q) / q};
  if (earnings.BookValue == 0) return std::nullopt;
  return earnings;
}

// Sets Figures.State; the reports when they are usable and their figures
// can be computed (a book value of 0 would divide by zero: state 2).
std::optional<TUsableReports> usableReports(Iqx2IndexCache* Cache, int32_t StockID, int32_t First,
                                            TFinanceFigures& Figures) {
  Figures.State = 4;
  TReports reports;
  if (!Cache || !packIDsOf(*Cache, reports.PackIDs)) return std::nullopt;
  findReports(*Cache, StockID, First, reports);
  Figures.State = reports.State(First);
  if (Figures.State > 1) return std::nullopt;
  const std::optional<TEarnings> earnings = earningsOf(*Cache, StockID, reports);
  if (!earnings) {
    Figures.State = 2;
    return std::nullopt;
  }
  return TUsableReports{*reports.Income, *reports.Balance, *earnings};
}

// WIR in percent of the net assets: -100 for net assets below 1e-6, and never below -100.
float excessReturnOf(const TBalanceSheet& Balance, double Annual) {
  const double netAssets = Balance.NetAssets;
  if (netAssets < 1e-6) return -100;
  const double* items = Balance.CapitalItems;
  const double base =
      3 * netAssets < items[0] ? netAssets : std::min(netAssets, items[0] + items[1] + items[2] + items[3]);
  const double wir = (Annual - 0.08 * base) / netAssets * 100;
  return wir >= -100 ? static_cast<float>(wir) : -100.0f;
}

void fillROEAndWIR(const TUsableReports& Reports, TFinanceFigures& Figures) {
  Figures.Quarter = static_cast<uint16_t>(Reports.Income.Quarter);
  Figures.ROE = static_cast<float>(Reports.Earnings.Annual * 100 / std::fabs(Reports.Earnings.BookValue));
  Figures.WIR = excessReturnOf(Reports.Balance, Reports.Earnings.Annual);
}

// The quarter (year x 10 + quarter) a yyyymmdd date falls in; 0 for a date without a valid month.
int32_t quarterOfDate(int32_t Date) {
  const int32_t month = Date / 100 % 100;
  return month >= 1 && month <= 12 ? Date / 10000 * 10 + (month - 1) / 3 + 1 : 0;
}

// The share count in force on the date: the share capital recorded after the
// report quarter's end (in units of 10000 shares) when there is such a
// record, else the report's own.
double sharesOnDate(IQuoteEnum2* Quotes, int32_t StockID, int32_t Date, const TUsableReports& Reports) {
  const int32_t quarter = Reports.Income.Quarter;
  const int32_t quarterEnd = quarter / 10 * 10000 + quarter % 10 * 300 + 31;
  const auto* record = Quotes ? reinterpret_cast<const uint8_t*>(Quotes->FindRecordBefore(StockID, Date, 0)) : nullptr;
  if (record && fieldAt<int32_t>(record, 4) > quarterEnd) return fieldAt<double>(record, 8) * 10000;
  return Reports.Balance.Shares;
}

}  // namespace

bool GetFinanceROEAndWIR(Iqx2IndexCache* Cache, int32_t StockID, int32_t QuarterCode, TFinanceFigures& Figures) {
  const std::optional<TUsableReports> reports = usableReports(Cache, StockID, QuarterCode, Figures);
  if (!reports) return false;
  fillROEAndWIR(*reports, Figures);
  return true;
}

bool GetFinancePBROE(Iqx2IndexCache* Cache, int32_t StockID, int32_t Date, IQuoteEnum2* Quotes,
                     TFinanceFigures& Figures, float Close) {
  const int32_t dateQuarter = quarterOfDate(Date);
  const int32_t first = isQuarterCode(dateQuarter) ? priorQuarter(dateQuarter) : 0;
  const std::optional<TUsableReports> reports = usableReports(Cache, StockID, first, Figures);
  if (!reports) return false;
  if (reports->Earnings.Annual == 0) {  // no PE
    Figures.State = 2;
    return false;
  }
  const double marketValue = double{Close} * sharesOnDate(Quotes, StockID, Date, *reports);
  fillROEAndWIR(*reports, Figures);
  Figures.PB = static_cast<float>(marketValue / reports->Earnings.BookValue);
  Figures.PE = static_cast<float>(marketValue / reports->Earnings.Annual);
  return true;
}

// ---- numbers ----

std::u16string FormatWithUnits(int32_t UnitLevel, int32_t Decimals, double Value) {
  if (!std::isfinite(Value)) return u"--";
  if (Value < 0) {  // the sign appended before the digits (GCC 12 misreads u"-" + string in a release build)
    std::u16string text = u"-";
    return text.append(FormatWithUnits(UnitLevel, Decimals, -Value));
  }
  if (Value > 10000) return FormatWithUnits(UnitLevel + 1, Decimals, Value / 10000);
  const int decimals = Decimals > 0 ? Decimals : (Value > 100 ? 1 : 2);
  const double magnitude = Value + 0.0;  // -0 becomes 0: no sign on a zero
  std::string digits(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, magnitude)) + 1, '\0');
  std::snprintf(digits.data(), digits.size(), "%.*f", decimals, magnitude);
  digits.pop_back();
  std::u16string text(digits.begin(), digits.end());
  for (int32_t level = UnitLevel; level > 0; level -= level % 2 ? 1 : 2) text += level % 2 ? u'万' : u'亿';
  return text;
}

int32_t VarArrayToList(const VARIANT& Values, std::vector<int32_t>& List) { return VarArrayToDates(Values, List); }
