// Small pieces every view plug-in carries: the task a window loads its data
// with and the way to run it at once, the finance figures of a stock from the
// quarterly report packs, numbers with the units 万 and 亿, two logarithms the
// charts divide by, and the elements of a variant array.
#pragma once

#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/objects/un_qx2Task.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The task of a window's data load: an execute handler (run by a task
// manager's worker, or at once) and a notification on the main thread; no
// completion event.
//
// The notification belongs to the task's owner (the window that loads) and
// runs only while the owner lives: a window closed during its load never
// hears of it, whoever delivers the notification and whenever. The owner is
// checked on the main thread, where it is destroyed.
class Tqx2UITask : public Tqx2baseTask {
 public:
  // What became of the notification: not yet delivered, run for its owner,
  // or dropped because the owner was gone.
  enum class TNotification { Pending, Delivered, OwnerGone };

  Tqx2UITask(QObject* Owner, TTaskProc ExecuteProc, TTaskProc SyncNotifyProc);

  // Read on the main thread.
  TNotification Notification() const { return Notified; }

  // A private message for the owner from the body, from any thread (its
  // progress): sent at once on the main thread, else posted there; either
  // way it reaches the owner only while the owner lives.
  void PostToOwner(uint32_t Msg, intptr_t WParam = 0, intptr_t LParam = 0) const;

  // For an owner whose destructor runs (Qt still counts it alive until its
  // base part goes): from now on neither the notification nor a message of
  // the body reaches it. Main thread.
  void ReleaseOwner() { Owner->Released = true; }

  friend void RunUITaskInline(Tqx2UITask& Task);

 protected:
  void DoSyncNotify() override;

 private:
  // Shared with the body's messages on their way; read and changed on the
  // main thread only.
  struct TOwnerLink {
    QPointer<QObject> Object;
    bool Released = false;
    QObject* Live() const { return Released ? nullptr : Object.data(); }
  };

  const std::shared_ptr<TOwnerLink> Owner;
  TNotification Notified = TNotification::Pending;
};

// Runs the task at once in the calling thread, marked running while its body
// runs, then its notification (the path a window takes when SubmitTask
// answers false).
void RunUITaskInline(Tqx2UITask& Task);

// A load whose body fills a result of its own: the body gets the result
// (made from Inputs on the main thread, so it can carry the services the
// body needs) on whichever thread runs it and touches nothing the owner
// shows; the notification hands the filled result to the owner on the main
// thread, where the owner swaps it in.
template <class TResult>
qxcom::ComPtr<Tqx2UITask> NewUILoad(QObject* Owner, TResult Inputs,
                                    std::function<void(TResult& Result, Tqx2baseTask& Task)> Load,
                                    std::function<void(TResult&& Result, Tqx2baseTask& Task)> Deliver) {
  auto result = std::make_shared<TResult>(std::move(Inputs));
  return qxcom::ComPtr<Tqx2UITask>(new Tqx2UITask(
      Owner, [result, Load = std::move(Load)](Tqx2baseTask* Task) { Load(*result, *Task); },
      [result, Deliver = std::move(Deliver)](Tqx2baseTask* Task) { Deliver(std::move(*result), *Task); }));
}

// A window's own way to a thread-task manager: true when one took the task.
using TUITaskSubmitter = std::function<bool(Tqx2UITask& Task)>;

// Hands the task to `Submit`, or runs it at once when Submit is empty or
// answers false. The task stays alive through an inline run even when its
// notification drops the owner's reference. Called on the main thread.
void SubmitUITask(Tqx2UITask& Task, const TUITaskSubmitter& Submit);

// Hands the task to the plug-in's thread-task manager, or runs it at once
// when there is none (or no plug-in object). Called on the main thread.
void SubmitUITask(Tqx2UITask& Task, int32_t Priority = 0);

// A window's own way to cancel a task it submitted.
using TUITaskCanceller = std::function<void(Tqx2UITask& Task)>;

// Ends the load held in Running before returning and leaves Running empty,
// whatever the workers are busy with: a load no worker has started is taken
// back and ends here at once, with its notification (RunNowOrWait); one a
// worker runs is waited for with the events flowing, until its notification
// has come or, once cancelled, until its run has ended (a cancelled load's
// late notification finds Running empty; a manager that stopped drops it).
// A load started in its place during the wait (a request re-entered while
// the events flow) is ended the same way, so the caller decides what to load
// next only after this returns, and loads what was asked for last: it keeps
// each request before waiting and, after the wait, takes the one kept then (a
// request made during the wait replaces the one that began it). False when
// TimeoutMs ran out first (negative: no limit; the loads still held then are
// dropped from Running). Main thread.
bool FinishUILoad(qxcom::ComPtr<Tqx2UITask>& Running, int TimeoutMs = -1);

// FinishUILoad, each load found in Running cancelled first (through Cancel;
// when empty, through the plug-in object, or the task itself without one).
bool CancelUILoad(qxcom::ComPtr<Tqx2UITask>& Running, const TUITaskCanceller& Cancel = {}, int TimeoutMs = -1);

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
