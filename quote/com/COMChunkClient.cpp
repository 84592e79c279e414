/*
 * Runs network operations with uniform failure reporting and fills VARIANT arrays with chunk ids
 * for the chunk-client objects. networkCall turns any exception from the body into the report of
 * the network handler set, and the two slot functions read id lists from a download client.
 */
#include "quote/com/COMChunkClient.h"

#include "quote/db/AutomationConvert.h"

namespace VKN::COM {

namespace {
constexpr const char* kSourceName = "COMNetwork";
}  // namespace

HRESULT networkCall(const CInternalContextClient& context, const std::function<void()>& body,
                    ModuleMessage moduleMessage) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    return reportNetworkFailure(QX_COM_HERE(kSourceName), context, moduleMessage);
  }
}

namespace ChunkSlots {

void dueChunks(Client::ChunkClientBase& client, VARIANT& result) {
  // The services are reset before the comparison runs.
  client.resetServices();
  Client::ChunkIdList ids;
  client.checkUpdate(ids, false);
  Util::vectorToVariantArray(ids, result);
}

void allChunks(Client::ChunkClientBase& client, VARIANT& result) {
  Client::ChunkIdList ids;
  client.getServerIds(ids);
  Util::vectorToVariantArray(ids, result);
}

}  // namespace ChunkSlots

}  // namespace VKN::COM
