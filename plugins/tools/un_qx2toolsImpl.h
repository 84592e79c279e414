// The one object behind Iqx2tools: it loads the trade dates and the stock
// table of the local store once, soon after it is made, and hands out
// stock-id lists over the table and date servers over copies of the dates.
#pragma once

#include "plugins/tools/un_StockTable.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/objects/un_qx2Task.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the loads need from the plug-in that holds the object.
class IToolsPluginSite {
 public:
  // The first answer to the identifier (not kept by the plug-in), or none.
  virtual qxcom::ComPtr<IUnknown> QueryService(const GUID& Iid) = 0;
  // True when a thread-task manager took the task.
  virtual bool SubmitTask(Iqx2ThreadTask* Task) = 0;
  virtual void Log(const std::u16string& Line) = 0;

 protected:
  ~IToolsPluginSite() = default;
};

// Tables and dates are replaced whole under a lock, so any thread may ask for
// lists while another loads; a list keeps the table it was made over.
class Tqx2toolsImpl final : public TDispatchedObject<Tqx2toolsImpl, Iqx2tools> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2toolsImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2toolsImpl, Iqx2tools>(IID_Iqx2tools)};

  // The site outlives the object.
  explicit Tqx2toolsImpl(IToolsPluginSite& Site);

  // Every operation first waits for the start-up load.
  HRESULT RefreshTradeDates(VARIANT_BOOL Force) override;
  HRESULT RefreshStockTable(VARIANT_BOOL Force) override;
  HRESULT CreateStkIDs(IStkIDs** Result) override;
  HRESULT CreateDateServer(Iqx2DateServer** Result) override;
  HRESULT CreateStkIDs2(Iqx2StkIDs** Result) override;

  // The start-up load of the trade dates and the stock table: handed to a
  // task manager when there is one, else run at once (its failure passes).
  void StartLoading();
  void WaitLoading();

 private:
  ~Tqx2toolsImpl() override;

  void RefreshDates(bool Force);
  void RefreshTable(bool Force);
  // A load from the main thread goes to a task manager when there is one and
  // is waited for; otherwise the body runs in the calling thread. The
  // caller asks for the quote module's object the body reads through.
  void RunLoad(const std::function<void()>& Body);
  void LoadTradeDates(IQuoteEnum& Quotes);
  void LoadStockTable(IStockEnum2& Stocks);
  qxcom::ComPtr<TStkIDsImpl2> NewList();
  // The quote module's object, or none.
  template <class Interface>
  qxcom::ComPtr<Interface> QuoteService(const GUID& Iid);

  IToolsPluginSite& Site;
  std::mutex StateLock;
  std::vector<int32_t> TradeDates;
  std::shared_ptr<const TInternalStockEnum> StockTable;
  qxcom::ComPtr<Tqx2baseTask> StartupTask;
};
