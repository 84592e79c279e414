// The ex-rights and share-capital part of the day-quote client's update:
// the chunks of "rightinfo" (or "capitalinfo") that changed on the service
// are fetched by a temporary generic client, every stock they name gets its
// indicator history reset from the record's date on (told in one line of the
// log for the update), and the records are merged into the quote cache's
// table, which is stored once at the end.
#pragma once

#include "quote/client/ChunkClient.h"
#include "quote/vantix/io/IndexCacheInterface.h"
#include "quote/vantix/io/QuoteCacheInterface.h"
#include "quote/vantix/io/RightInfo.h"

namespace VKN::Client {

// What the table update works with: the day-quote client's connection,
// checksum store, caches and file events, and the most records a date's
// chunk may hold (ListedStocks.h).
struct InfoTableContext {
  Ice::CommunicatorPtr communicator;
  SessionPrx session;
  ChecksumEnum& checksums;
  Vantix::IO::IQuoteCache& quoteCache;
  Vantix::IO::IIndexCache& indexCache;
  Event::EventSource& fileEvents;
  std::size_t mostRecords;
};

// Brings the table of `Info` (RightInfo or CapitalInfo) up to date. With
// `full` every listed chunk is fetched and the table (in memory and stored)
// is emptied before they are merged, so records the service withdrew are
// gone. A stop request ends the chunk loop; what was fetched is merged (a
// stopped full refresh empties nothing) and only those chunks count as
// fetched. The temporary files are deleted in every case. A failure (a
// download, or CBadQuoteDataException for a chunk that is no packed blob,
// holds more records than `mostRecords` or a stock and date twice) leaves
// the table and the checksums as they were stored.
template <class Info>
void updateInfoTable(const InfoTableContext& context, bool full);

}  // namespace VKN::Client
