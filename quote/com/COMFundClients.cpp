#include "quote/com/COMFundClients.h"

#include "quote/db/LoadTimeConstants.h"
#include "quote/db/SharedDB.h"
#include "quote/typed/StockQuote.h"

namespace VKN::COM {

namespace {

// The shared quote database's identifier when none is published yet.
constexpr const char* kQuoteDatabaseId = "vantix.bin::vantix::DB_HASH";

// The file of the shared quote database; the registry entry is let go again.
std::string quoteDatabaseFile() {
  Util::Handle<VKNChunk::CSharedDB> shared(new VKNChunk::CSharedDB(VKNChunk::kQuoteShareName, kQuoteDatabaseId));
  return shared->getFileName();
}

}  // namespace

qxcom::ComPtr<IChunkClient> makeFundChunkClient(const std::string& name, const CInternalContextClient& context,
                                                const Ice::CommunicatorPtr& communicator,
                                                const Client::SessionPrx& session) {
  if (name == "homework") {
    Util::Handle<Client::CHomeworkClient> client(new Client::CHomeworkClient(
        new VKNChunk::CHomeworkChunkEnum(context.getValue("datapath") + "bdata.bin"), communicator, session));
    return qxcom::ComPtr<IChunkClient>(new CCOMHomeworkClient(context, client));
  }
  if (name == "fundnetvalue") {
    const std::string file = quoteDatabaseFile();
    Util::Handle<VKNChunk::InternalContext> quoteContext;
    {
      // The context the day quotes of the same file set up.
      Util::Handle<VKNChunk::CStockQuoteChunkEnum> quotes(new VKNChunk::CStockQuoteChunkEnum(file, 10));
      quotes->getContext(quoteContext);
    }
    return qxcom::ComPtr<IChunkClient>(new CCOMFundNetValueClient(
        context, new Client::CFundNVClient(new VKNChunk::CFundNetValueQuoteChunkEnum(file, quoteContext), communicator,
                                           session)));
  }
  if (name == "fundquarterstock") {
    return qxcom::ComPtr<IChunkClient>(new CCOMFundStockClient(
        context, new Client::CFundStockClient(new VKNChunk::CFundStockQuoteChunkEnum(quoteDatabaseFile()), communicator,
                                              session)));
  }
  return {};
}

}  // namespace VKN::COM
