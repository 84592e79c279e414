// A command-line processor manager with the main window's queue rules: a
// non-empty text joins the queue; every queued text is offered to the
// processors in registration order until one handles it; handled texts leave
// the queue, the others are offered again on a later call only when the
// number of processors changed since their last offer; an empty text only
// retries the queue; registering a processor offers nothing.
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qxfake {

class TFakeCmdLineManager final : public qxcom::RefCounted<TFakeCmdLineManager, Iqx2CmdLineProcessorManager> {
 public:
  static constexpr qxcom::InterfaceEntry<TFakeCmdLineManager> interfaceTable[] = {
      qxcom::interfaceEntry<TFakeCmdLineManager, Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager)};

  // Every text passed to ProcessCmdLine, in order.
  std::vector<std::u16string> Received;

  std::vector<std::u16string> Queued() const {
    std::vector<std::u16string> texts;
    for (const auto& entry : queue_) texts.push_back(entry.text);
    return texts;
  }

  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, REFIID, uint32_t, uint16_t, void*, VARIANT*, void*, uint32_t*) override { return E_NOTIMPL; }

  HRESULT AddProcessor(Iqx2CmdLineProcessor* Processor) override {
    if (Processor) processors_.emplace_back(Processor);
    return S_OK;
  }
  HRESULT RemoveProcessor(Iqx2CmdLineProcessor* Processor) override {
    std::erase_if(processors_, [&](const auto& p) { return p.get() == Processor; });
    return S_OK;
  }
  HRESULT ProcessCmdLine(BSTR CmdLine) override {
    const std::u16string text(CmdLine ? CmdLine : u"", SysStringLen(CmdLine));
    Received.push_back(text);
    if (!text.empty()) queue_.push_back({text, -1});
    const auto processors = processors_;
    const int count = static_cast<int>(processors.size());
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->offeredAt == count) {
        ++it;
        continue;
      }
      it->offeredAt = count;
      VARIANT_BOOL handled = VARIANT_FALSE;
      qxcom::WideString wide(it->text);
      for (const auto& processor : processors) {
        qxcom::check(processor->Onqx2CmdLine(wide.get(), &handled));
        if (handled) break;
      }
      it = handled ? queue_.erase(it) : it + 1;
    }
    return S_OK;
  }

 private:
  struct Entry {
    std::u16string text;
    int offeredAt;  // number of processors at the last offer, -1 before the first
  };
  std::vector<qxcom::ComPtr<Iqx2CmdLineProcessor>> processors_;
  std::vector<Entry> queue_;
};

}  // namespace qxfake
