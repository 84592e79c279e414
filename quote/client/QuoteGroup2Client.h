// The second-generation quote group client: day quotes from the chunk set
// "stockquote_new" on the generic frame. Its checksums start from what the
// checksum database of the quote data file holds for "stockquote_new" and
// are saved there by a write-back that ran to its end.
//
// Conversion as DayQuoteRun's second generation (no fast cache); the
// write-back passes over empty lists, writes the Shanghai composite index
// last and flushes the indicator resets whenever a stock was written.
#pragma once

#include "quote/client/ChunkClient.h"
#include "quote/client/DayQuoteRun.h"
#include "quote/vantix/util/InterfaceHandle.h"

namespace VKN::Client {

class QuoteGroup2Client : public CommonChunkClient {
 public:
  static constexpr const char* kChunkName = "stockquote_new";
  // The quote data database whose file holds the checksum database.
  static constexpr const char* kDataDatabaseId = "data21.qxdb::vantix::DB_HASH";

  QuoteGroup2Client(Ice::CommunicatorPtr communicator, SessionPrx session);

  // Converts one downloaded date into the run. A day file with more records
  // than the stored stock list allows (ListedStocks.h), or a stock twice,
  // raises CBadQuoteDataException and adds nothing.
  std::int32_t processChunk(std::int32_t date, const std::string& path, const ByteArray& checksum) override;
  // Writes the run's records and finishes the run → the number of stocks.
  std::int32_t writeBack() override;

  const Util::Handle<ChecksumEnum>& checksumEnum() const { return checksumEnum_; }
  const DayQuoteRun& run() const { return run_; }

 private:
  Vantix::Util::InterfaceHandle<Vantix::IO::IQuoteCache> quoteCache_;
  Vantix::Util::InterfaceHandle<Vantix::IO::IIndexCache> indexCache_;
  DayQuoteRun run_{DayQuoteRun::Generation::Second};
  Util::Handle<ChecksumEnum> checksumEnum_;
};

}  // namespace VKN::Client
