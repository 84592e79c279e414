// The day-quote chunk clients as automation objects: "stockquote" over the
// first-generation day-quote client, "stockquote_new" over the
// second-generation group client (a generic chunk client).
#pragma once

#include <string>

#include "quote/client/QuoteGroup2Client.h"
#include "quote/client/StockQuoteClient.h"
#include "quote/com/COMChunkClient.h"

namespace VKN::COM {

class CCOMStockQuoteClient final
    : public CChunkClientObject<CCOMStockQuoteClient, IStockQuoteChunkClient, IID_IStockQuoteChunkClient> {
public:
  using CChunkClientObject::CChunkClientObject;

  // The base-data and finance update: not built yet.
  HRESULT DownloadQuotes(int32_t) override { return E_NOTIMPL; }
};

// The new client of "stockquote" (over the day quotes of the shared quote
// database's file, whose path is printed) or "stockquote_new"; empty for
// another name.
qxcom::ComPtr<IChunkClient> makeStockQuoteChunkClient(const std::string& name, const CInternalContextClient& context,
                                                      const Ice::CommunicatorPtr& communicator,
                                                      const Client::SessionPrx& session);

}  // namespace VKN::COM
