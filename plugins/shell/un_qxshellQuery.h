// The main window's keyboard query processor: a command word typed on the
// background lists, under "青霄50", the command-line processors that accept
// it; the chosen one is handed the typed text.
#pragma once

#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <functional>
#include <vector>

class Tqx2CmdLineProcessorManager;

class TqxshellQueryProcessor final : public TDispatchedObject<TqxshellQueryProcessor, IvknQueryProcessor> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxshellQueryProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<TqxshellQueryProcessor, IvknQueryProcessor>(IID_IvknQueryProcessor)};

  // Manager: the process's command-line manager, null before it exists.
  explicit TqxshellQueryProcessor(std::function<Tqx2CmdLineProcessorManager*()> Manager);

  HRESULT Query(BSTR Text, VARIANT_BOOL* Found) override;
  HRESULT GetCount(int32_t* Result) override;
  HRESULT GetItemText(int32_t Index, BSTR* Result) override;
  HRESULT GetCaption(BSTR* Result) override;

  // Hands the typed text to the result at that index.
  void Choose(int32_t Index, BSTR Text);

 private:
  Iqx2CmdLineProcessor& Result(int32_t Index) const;

  std::function<Tqx2CmdLineProcessorManager*()> Manager;
  std::vector<qxcom::ComPtr<Iqx2CmdLineProcessor>> QueryResults;
};
