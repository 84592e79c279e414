// Chunk clients as automation objects: IChunkClient (and the typed
// interfaces derived from it) over a download client of quote/client. The
// caller asks which chunks changed, queues them, downloads them into
// temporary files and commits them into the local store; the client's chunk
// events reach the caller's IProgressEvent through CProgressHandlerThunk.
//
// Every failure of an operation is reported through the network handler set
// (E_UNEXPECTED with its error code); a module exception's message (a
// downloaded file refused, and why) is reported by the chunk-client
// operations as well, and only written to the host log by the typed clients'
// own ones.
#pragma once

#include <functional>
#include <string>

#include "quote/client/ChunkClient.h"
#include "quote/com/COMErrorHandlers.h"
#include "quote/com/COMProgressThunk.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

// The slots of IChunkClient over any download client (each a non-template
// function, so the typed objects share one copy).
namespace ChunkSlots {
void dueChunks(Client::ChunkClientBase& client, VARIANT& result);
void allChunks(Client::ChunkClientBase& client, VARIANT& result);
}  // namespace ChunkSlots

// Runs an operation body under the network handler set of "COMNetwork"; a
// typed client's own operation writes a module exception's message to the
// host log alone.
HRESULT networkCall(const CInternalContextClient& context, const std::function<void()>& body,
                    ModuleMessage moduleMessage = ModuleMessage::HostLogOnly) noexcept;
// An operation of IChunkClient: its report carries the message as well.
inline HRESULT chunkCall(const CInternalContextClient& context, const std::function<void()>& body) noexcept {
  return networkCall(context, body, ModuleMessage::AlsoReported);
}

template <class T, class I, const IID& MainIid>
class CChunkClientObject : public CQX50Object<T, I, MainIid>, public CInternalContextClient {
 public:
  // The client's chunk events go to the progress sink.
  CChunkClientObject(const CInternalContextClient& context, Util::Handle<Client::ChunkClientBase> client)
      : CInternalContextClient(context), client_(std::move(client)) {
    client_->chunkEvents().addListener(&thunk_);
  }
  ~CChunkClientObject() { client_->chunkEvents().removeListener(&thunk_); }

  // Reads the service's chunk list, compares it with the local checksums
  // and answers the changed ids, ascending.
  HRESULT Get_DueChunks(VARIANT* Result) override {
    if (!Result) return E_POINTER;
    return chunkCall(*this, [&] { ChunkSlots::dueChunks(*client_, *Result); });
  }
  // Downloads the queued chunks in order into temporary files.
  HRESULT Download(int32_t) override {
    return chunkCall(*this, [&] { client_->downloadPending(); });
  }
  HRESULT Reserved5(int32_t) override { return S_OK; }
  HRESULT Get_ProgressEvent(IProgressEvent** Result) override { return thunk_.getSink(Result); }
  HRESULT Set_ProgressEvent(IProgressEvent* Sink) override { return thunk_.setSink(Sink); }
  // Queues a chunk the last comparison listed (changed, or any with force).
  HRESULT AddRequest(int32_t ChunkID, int32_t Force) override {
    return chunkCall(*this, [&] { client_->requestChunk(ChunkID, Force != 0); });
  }
  HRESULT Get_RequestCount(int32_t* Result) override {
    if (!Result) return E_POINTER;
    return chunkCall(*this, [&] { *Result = client_->pendingCount(); });
  }
  // Commits the downloaded chunks (the generic client keeps nothing but its
  // checksums in memory) and deletes the temporary files. The write-back's
  // file-level events reach the sink too, whose cancel stops a write-back
  // that looks for it.
  HRESULT RemoveTempFiles() override {
    return chunkCall(*this, [&] {
      const CListeningScope writeBackEvents(client_->fileEvents(), thunk_);
      client_->writeBack();
    });
  }
  // Bytes downloaded and milliseconds spent downloading, both cumulative.
  HRESULT Get_Progress(double* Done, double* Total) override {
    if (!Done || !Total) return E_POINTER;
    *Done = client_->bytesTotal();
    *Total = client_->timeTotal();
    return S_OK;
  }
  // Every id of the service's chunk list (read first when none is held), ascending.
  HRESULT CheckUpdate(VARIANT* Result) override {
    if (!Result) return E_POINTER;
    return chunkCall(*this, [&] { ChunkSlots::allChunks(*client_, *Result); });
  }
  HRESULT Reserved13(int32_t) override { return E_NOTIMPL; }
  HRESULT Clear() override {
    return chunkCall(*this, [&] { client_->clearPending(); });
  }

 protected:
  Client::ChunkClientBase& client() { return *client_; }
  CProgressHandlerThunk& progressThunk() { return thunk_; }

 private:
  CProgressHandlerThunk thunk_;
  Util::Handle<Client::ChunkClientBase> client_;
};

// The client of any chunk name without a typed client of its own.
class CCOMCommonChunkClient final : public CChunkClientObject<CCOMCommonChunkClient, IChunkClient, IID_IChunkClient> {
 public:
  using CChunkClientObject::CChunkClientObject;
};

}  // namespace VKN::COM
