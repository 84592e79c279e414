// The command-line processor manager of the process: the plug-ins register
// their command-line processors here, and every command line (the program's
// own start, a second start, the automation object) is offered to them in
// registration order. A command that nobody takes waits and is offered again
// at a later call once the number of processors has changed.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class Tqx2CmdLineProcessorManager final
    : public TDispatchedObject<Tqx2CmdLineProcessorManager, Iqx2CmdLineProcessorManager> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2CmdLineProcessorManager> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2CmdLineProcessorManager, Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager)};

  // Appends the processor unless it is registered already; offers nothing.
  HRESULT AddProcessor(Iqx2CmdLineProcessor* Processor) override;
  HRESULT RemoveProcessor(Iqx2CmdLineProcessor* Processor) override;
  // Queues a non-empty text, then offers every waiting command whose
  // processor count changed since it was last offered.
  HRESULT ProcessCmdLine(BSTR CmdLine) override;

  // The processors that accept a typed query, in registration order (asked
  // under the list's lock).
  std::vector<qxcom::ComPtr<Iqx2CmdLineProcessor>> ProcessorsFor(BSTR Query) const;

  // The waiting commands, oldest first.
  std::vector<std::u16string> PendingCommands() const;

 private:
  struct TPendingCommand {
    std::u16string Text;    // kept as UTF-16: nothing is lost while it waits
    std::size_t OfferedTo;  // the number of processors at its last offering, 0 before it
  };

  void OfferPending();
  static bool Offer(Iqx2CmdLineProcessor* Processor, const std::u16string& Text);

  mutable std::recursive_mutex ProcessorsLock;
  std::vector<qxcom::ComPtr<Iqx2CmdLineProcessor>> Processors;
  std::vector<TPendingCommand> Pending;
  bool Offering = false;
};
