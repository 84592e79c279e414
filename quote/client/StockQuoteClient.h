// The day-quote client: brings the local day quotes up to date from the
// chunk set "stockquote", whose chunk ids are trade dates (yyyymmdd) and whose
// chunks hold every stock's record of that date. Checksums are kept under
// "stockquote_4". Only dates the quote cache lists as trade dates are offered.
//
// Each downloaded date is converted (DayQuoteRun, first generation) and
// written to the fast cache at once; the write-back writes every stock's
// records, the Shanghai composite index last, and saves the checksums only
// when it ran to its end with the index, so that a stopped run offers the
// same dates again. Indicator resets are flushed whenever a stock was
// written.
//
// The same object carries the ex-rights, capital, list and finance updates,
// which use the miscellaneous chunk service and the shared data database.
#pragma once

#include "quote/client/ChunkClient.h"
#include "quote/client/DayQuoteRun.h"
#include "quote/db/SharedDB.h"
#include "quote/typed/StockQuote.h"

namespace VKN::Client {

class CStockQuoteClient : public QuoteClient<VKNChunk::CStockQuoteChunkEnum> {
 public:
  static constexpr const char* kChecksumName = "stockquote_4";
  static constexpr const char* kMiscChunkName = "miscQuote";

  CStockQuoteClient(Util::Handle<VKNChunk::CStockQuoteChunkEnum> chunkEnum, Ice::CommunicatorPtr communicator,
                    SessionPrx session);

  // The changed (or, with `all`, every listed) ids that are trade dates of
  // the quote cache, ascending.
  std::int32_t checkUpdate(ChunkIdList& out, bool all) override;
  // Converts one downloaded date into the run. A day file with more records
  // than the stored stock list allows (ListedStocks.h), or a stock twice,
  // raises CBadQuoteDataException and adds nothing.
  std::int32_t processChunk(std::int32_t date, const std::string& path, const ByteArray& checksum) override;
  // Writes the run's records and finishes the run → the number of stocks.
  std::int32_t writeBack() override;
  std::string getChunkName() override { return kChecksumName; }

  // The list blobs, the ex-rights and share-capital tables (a full run
  // fetches everything and empties the tables first), the stock list copied
  // into the quote store, the trade-date list of a second-generation
  // session, then the quote cache reloaded.
  void updateRightsAndCapital(bool full);
  // The quarterly statements into the finance tables and the finance store.
  void updateFinance(bool full);

  const std::shared_ptr<Service::ChunkServicePrx>& miscChunkService() const { return miscChunkService_; }
  const Util::Handle<VKNChunk::CSharedDB>& sharedDatabase() const { return sharedDatabase_; }
  Vantix::IO::IQuoteCache& quoteCache() const { return *quoteCache_; }
  Vantix::IO::IIndexCache& indexCache() const { return *indexCache_; }
  const DayQuoteRun& run() const { return run_; }

 private:
  void storeStockList();
  // The stock-list value the list blobs brought (empty when there is none).
  Vantix::IO::ByteVector fetchedStockList() const;
  void storeTradeDateList();

  std::shared_ptr<Service::ChunkServicePrx> miscChunkService_;
  DayQuoteRun run_{DayQuoteRun::Generation::First};
  VKNChunk::DayRecords records_;  // a downloaded date's records; the storage is kept from date to date
  Vantix::Util::InterfaceHandle<Vantix::IO::IQuoteCache> quoteCache_;
  Vantix::Util::InterfaceHandle<Vantix::IO::IIndexCache> indexCache_;
  Util::Handle<VKNChunk::CSharedDB> sharedDatabase_;
};

}  // namespace VKN::Client
