// The computation of the indicator packs as the calculation dialogs run it:
// the packs a stock gets, the quote module's objects behind one small engine
// interface, the progress sink the engine reports to, and the requests of a
// whole-market run.
#pragma once

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/interfaces/qxhostTask_TLB.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The per-stock packs in their order, with the check state they start with.
struct TStockPack {
  const char* Name;
  bool Checked;
};
inline constexpr TStockPack kStockPacks[] = {
    {kCommonPackName.Utf8, true}, {kMagicPackName.Utf8, true}, {kCostDistributionPackName.Utf8, false}};

// Progress of a run as window message 1025: the low 16 bits of wParam are the
// position (from 0), the high 16 bits the count; lParam is a stock id.
inline constexpr uint32_t WM_CALC_PROGRESS = 1025;

// What the calculation needs from the plug-in that shows it.
class IIndexCalcSite {
 public:
  // The first answer to the identifier, or none; asked on the main thread.
  virtual qxcom::ComPtr<IUnknown> QueryService(const GUID& Iid) = 0;
  // True when a thread-task manager took the task.
  virtual bool SubmitTask(Iqx2ThreadTask* Task) = 0;
  virtual void CancelTask(Iqx2ThreadTask* Task) = 0;

 protected:
  ~IIndexCalcSite() = default;
};

// The site's way to a thread-task manager, as SubmitUITask takes it.
inline TUITaskSubmitter TaskSubmitterOf(IIndexCalcSite& Site) {
  return [&Site](Tqx2UITask& Task) { return Site.SubmitTask(&Task); };
}

// The plug-in object of qxshell.
IIndexCalcSite& ShellCalcSite();

// A board pack: its name and its root board.
struct TCalcPack {
  QString Name;
  qxcom::ComPtr<ISector> Root;
};

// The quote module's calculation objects. Every call raises on a failure
// result; a missing object raises the component error naming it.
class ICalcEngine {
 public:
  virtual ~ICalcEngine() = default;
  // The quote cache and indicator cache as a whole-market run sets them up.
  virtual void PrepareQuoteSide() = 0;
  // New quote and indicator caches, as the advanced dialog sets them up.
  virtual void PrepareNewCaches() = 0;
  // The board packs the current user sees, read through the quote enumerator.
  virtual std::vector<TCalcPack> LoadPacks() = 0;
  // The stock's trading day before Date by its record of Date; 0 when it did
  // not trade on Date or has no earlier record.
  virtual int32_t PreviousTradingDay(int32_t StockID, int32_t Date) = 0;
  // Whether the indicator cache holds the pack's value of the stock on Date.
  virtual bool HasValue(const char* Pack, int32_t StockID, int32_t Date) = 0;
  virtual void Clear() = 0;
  // StartDate 0: from where the indicator cache ends.
  virtual void CalculateRange(const char* Pack, int32_t StockID, int32_t EndDate, int32_t StartDate, bool Force) = 0;
  virtual void CalculateAll(IProgressEvent* Sink, int32_t A, int32_t B) = 0;
  virtual void Prepare() = 0;
};

// The engine over the host's services, asked for when it is made (on the
// main thread; a missing one raises when it is used); with a given factory
// the requests were put in by the caller and only the run goes to it.
std::unique_ptr<ICalcEngine> NewQuoteCalcEngine(IIndexCalcSite& Site,
                                                qxcom::ComPtr<Iqx2IndexFactory2> GivenFactory = {});

// The quote enumerator's shared database and the system boards' store opened.
void OpenSectorStores(IQuoteEnum2& Quotes);
// The board packs of the current user, through the quote enumerator.
std::vector<TCalcPack> LoadCalcPacks(IQuoteEnum2& Quotes);

// Sectors of a pack, depth first, in their order; Leaf is told whether the
// sector can be calculated (no sub-sectors and at least one stock).
void WalkSectors(ISector& Root, const std::function<void(ISector& Sector, int Depth, bool Calculable)>& Visit);
// The board's number in the sector store: the id its indicator records are
// calculated and kept under (its code is no id; a user's own board has none).
int32_t SectorIndexOf(ISector& Sector);
QString SectorNameOf(ISector& Sector);

// The stock list and trade dates of the services plug-in.
struct TCalcLists {
  qxcom::ComPtr<Iqx2StkIDs> Stocks;
  qxcom::ComPtr<Iqx2DateServer> Dates;

  // Makes both when missing; the component error without the services plug-in.
  void Make(IIndexCalcSite& Site);
  // 0 when there are no dates.
  int32_t LastTradeDate() const;
  int32_t StockCount() const;
  int32_t StockIDAt(int32_t Index) const;
  // "code name", or empty when the list does not know the id.
  bool Describe(int32_t StockID, QString& Code, QString& Name) const;
};

// The requests of a whole-market run up to Date: the stock packs for every
// stock, the calculable boards of every pack, then the composite index. The
// cost distribution is asked for Date alone, and from the stock's trading day
// before it when the cache lacks that day's value: the market browser shows
// the change between the two days, and would ask for the calculation again.
void RequestWholeMarket(ICalcEngine& Engine, const TCalcLists& Lists, const std::vector<TCalcPack>& Packs,
                        int32_t Date);

// Runs the engine and always empties its caches afterwards, also after a failure.
void RunRequests(ICalcEngine& Engine, IProgressEvent* Sink, int32_t A, int32_t B);

// The engine's progress, handed to the run's window as WM_CALC_PROGRESS
// through the run's task (only while the window lives); a cancel is asked
// through Canceled.
class TCalcProgressSink final : public qxcom::RefCounted<TCalcProgressSink, IProgressEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<TCalcProgressSink> interfaceTable[] = {
      qxcom::interfaceEntry<TCalcProgressSink, IProgressEvent>(IID_IProgressEvent)};

  TCalcProgressSink(Tqx2UITask& Run, std::function<bool()> Canceled);

  // Text1 carries the stock id as decimal text.
  HRESULT OnProgress(int32_t Position, int32_t Total, BSTR Text1, BSTR Text2) override;
  HRESULT Get_Canceled(int32_t* Result) override;
  HRESULT OnBegin(BSTR) override { return S_OK; }
  HRESULT OnEnd(BSTR) override { return S_OK; }
  HRESULT Set_Canceled(int32_t) override { return S_OK; }

 private:
  const qxcom::ComPtr<Tqx2UITask> Run;
  std::function<bool()> Canceled;
};

// The progress line and bar of a WM_CALC_PROGRESS message.
struct TCalcProgress {
  int Percent;
  QString Line;
};
TCalcProgress DescribeProgress(intptr_t WParam, intptr_t LParam, const TCalcLists& Lists);
