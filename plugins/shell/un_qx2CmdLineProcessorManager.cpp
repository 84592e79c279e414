/*
 * Keeps the process's list of command-line processors and a queue of command texts that no
 * processor has taken yet. ProcessCmdLine queues a text, then OfferPending hands each waiting text
 * to the processors in order until one takes it; a taken text leaves the queue. The recursive lock
 * and the Offering flag let processors register, remove or pass command lines from inside an
 * offering on the same thread.
 */
#include "plugins/shell/un_qx2CmdLineProcessorManager.h"

#include <algorithm>

HRESULT Tqx2CmdLineProcessorManager::AddProcessor(Iqx2CmdLineProcessor* Processor) {
  return safeCall([&] {
    // A null processor is ignored; duplicates are found by pointer, so each processor is
    // registered once.
    if (!Processor) return;
    std::lock_guard lock(ProcessorsLock);
    const bool known = std::any_of(Processors.begin(), Processors.end(),
                                   [&](const auto& registered) { return registered.get() == Processor; });
    if (!known) Processors.emplace_back(Processor);
  });
}

HRESULT Tqx2CmdLineProcessorManager::RemoveProcessor(Iqx2CmdLineProcessor* Processor) {
  return safeCall([&] {
    std::lock_guard lock(ProcessorsLock);
    const auto found = std::find_if(Processors.begin(), Processors.end(),
                                    [&](const auto& registered) { return registered.get() == Processor; });
    if (found != Processors.end()) Processors.erase(found);
  });
}

HRESULT Tqx2CmdLineProcessorManager::ProcessCmdLine(BSTR CmdLine) {
  return safeCall([&] {
    // The length comes from the BSTR, so a null one gives an empty text, which is not queued.
    std::u16string text(CmdLine ? CmdLine : u"", SysStringLen(CmdLine));
    if (!text.empty()) Pending.push_back({std::move(text), 0});
    // A processor that passes a command line while it is being offered one
    // only queues it: the running offering reaches it.
    if (Pending.empty() || Offering) return;
    OfferPending();
  });
}

std::vector<std::u16string> Tqx2CmdLineProcessorManager::PendingCommands() const {
  std::vector<std::u16string> texts;
  for (const auto& command : Pending) texts.push_back(command.Text);
  return texts;
}

void Tqx2CmdLineProcessorManager::OfferPending() {
  // The lock is recursive: a processor that calls AddProcessor or RemoveProcessor while it is
  // being offered a command takes the lock again on the same thread.
  std::lock_guard lock(ProcessorsLock);
  Offering = true;
  try {
    // The size is read on each round, so a command queued during an offering is reached in the
    // same loop.
    for (std::size_t i = 0; i < Pending.size();) {
      // A command already offered to this many processors is skipped. Offered with 2 processors
      // and not taken, it is offered again only once the count differs, say 3.
      if (Pending[i].OfferedTo == Processors.size()) {
        ++i;
        continue;
      }
      // A processor may register or remove processors while it runs: offer to
      // the list as it stood when this command's offering began.
      const auto processors = Processors;
      const std::u16string text = Pending[i].Text;
      const bool taken = std::any_of(processors.begin(), processors.end(),
                                     [&](const auto& processor) { return Offer(processor.get(), text); });
      if (taken) {
        // After the erase, i already points at the next command.
        Pending.erase(Pending.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        // The count recorded is the one after the offering, so processors added meanwhile are
        // included.
        Pending[i].OfferedTo = Processors.size();
        ++i;
      }
    }
  } catch (...) {
    // The flag is cleared even when a processor throws, so later calls can offer again.
    Offering = false;
    throw;
  }
  Offering = false;
}

bool Tqx2CmdLineProcessorManager::Offer(Iqx2CmdLineProcessor* Processor, const std::u16string& Text) {
  qxcom::WideString wide(Text);
  VARIANT_BOOL taken = VARIANT_FALSE;
  // A failing call counts as not taken.
  return SUCCEEDED(Processor->Onqx2CmdLine(wide.get(), &taken)) && taken != VARIANT_FALSE;
}

std::vector<qxcom::ComPtr<Iqx2CmdLineProcessor>> Tqx2CmdLineProcessorManager::ProcessorsFor(BSTR Query) const {
  const std::lock_guard lock(ProcessorsLock);
  std::vector<qxcom::ComPtr<Iqx2CmdLineProcessor>> accepting;
  for (const auto& processor : Processors) {
    VARIANT_BOOL accepts = VARIANT_FALSE;
    // A failing call counts as not accepting.
    if (SUCCEEDED(processor->CanProcessQueryString(Query, &accepts)) && accepts != VARIANT_FALSE)
      accepting.push_back(processor);
  }
  return accepting;
}
