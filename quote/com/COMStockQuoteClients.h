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
  CCOMStockQuoteClient(const CInternalContextClient& context, Client::CStockQuoteClient* client)
      : CChunkClientObject(context, client), quotes_(*client) {}

  // The base-data update (lists, ex-rights, share capital, with the resets
  // of changed histories), then the finance tables; a non-zero flag fetches
  // everything. Their events reach the progress sink, whose cancel stops
  // the update early.
  HRESULT DownloadQuotes(int32_t Flag) override;

 private:
  Client::CStockQuoteClient& quotes_;  // the client the base holds
};

// The new client of "stockquote" (over the day quotes of the shared quote
// database's file, whose path is printed) or "stockquote_new"; empty for
// another name.
qxcom::ComPtr<IChunkClient> makeStockQuoteChunkClient(const std::string& name, const CInternalContextClient& context,
                                                      const Ice::CommunicatorPtr& communicator,
                                                      const Client::SessionPrx& session);

}  // namespace VKN::COM
