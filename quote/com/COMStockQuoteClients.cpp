/*
 * Wraps the first-generation day-quote client for automation and makes the chunk client a name
 * asks for. DownloadQuotes runs the base-data update and then the finance update under
 * networkCall. The client's file events reach the progress thunk only while the listening scope
 * lives.
 */
#include "quote/com/COMStockQuoteClients.h"

#include "quote/db/LoadTimeConstants.h"
#include "quote/db/SharedDB.h"
#include "quote/pub/Diagnostics.h"

namespace VKN::COM {

HRESULT CCOMStockQuoteClient::DownloadQuotes(int32_t Flag) {
  return networkCall(*this, [&] {
    const CListeningScope updateEvents(quotes_.fileEvents(), progressThunk());
    quotes_.updateRightsAndCapital(Flag != 0);
    quotes_.updateFinance(Flag != 0);
  });
}

qxcom::ComPtr<IChunkClient> makeStockQuoteChunkClient(const std::string& name, const CInternalContextClient& context,
                                                      const Ice::CommunicatorPtr& communicator,
                                                      const Client::SessionPrx& session) {
  if (name == "stockquote") {
    std::string file;
    {
      // This handle ends with the block, so the shared database is released before the quote
      // enumerator opens the same file.
      Util::Handle<VKNChunk::CSharedDB> shared(
          new VKNChunk::CSharedDB(VKNChunk::kQuoteShareName, "vantix.bin::vantix::DB_HASH"));
      file = shared->getFileName();
    }
    Util::Handle<VKNChunk::CStockQuoteChunkEnum> quotes(new VKNChunk::CStockQuoteChunkEnum(file, 10));
    VKN::Util::diag("%s\n", quotes->getFileName().c_str());
    return qxcom::ComPtr<IChunkClient>(
        new CCOMStockQuoteClient(context, new Client::CStockQuoteClient(quotes, communicator, session)));
  }
  if (name == Client::QuoteGroup2Client::kChunkName)
    return qxcom::ComPtr<IChunkClient>(
        new CCOMCommonChunkClient(context, new Client::QuoteGroup2Client(communicator, session)));
  return {};
}

}  // namespace VKN::COM
