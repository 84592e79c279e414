/*
 * Downloads the day quotes of "stockquote_new" through the generic client, converting each date
 * into a second-generation DayQuoteRun and writing every stock at write-back. The checksum
 * enumerator is opened on the file of the quote data database, which is found by registering that
 * database under its id. The local checksums are loaded from that enumerator at construction.
 */
#include "quote/client/QuoteGroup2Client.h"

#include "quote/db/LoadTimeConstants.h"
#include "quote/db/SharedDB.h"
#include "quote/typed/StockQuote.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultQuoteCache.h"

namespace VKN::Client {
namespace {

// The file of the quote data database (as the module registered it).
std::string quoteDataFile() {
  Util::Handle<VKNChunk::CSharedDB> data(
      new VKNChunk::CSharedDB(VKNChunk::kQuoteShareName, QuoteGroup2Client::kDataDatabaseId));
  return data->getFileName();
}

}  // namespace

QuoteGroup2Client::QuoteGroup2Client(Ice::CommunicatorPtr communicator, SessionPrx session)
    : CommonChunkClient(std::move(communicator), std::move(session), kChunkName),
      quoteCache_(Vantix::IO::DefaultQuoteCache::create("", "")),
      indexCache_(Vantix::IO::DefaultIndexCache::create("", "", "", "")),
      checksumEnum_(new ChecksumEnum(quoteDataFile())) {
  checksumEnum_->loadChunkIndex(kChunkName, localChecksums_);
}

std::int32_t QuoteGroup2Client::processChunk(std::int32_t date, const std::string& path, const ByteArray&) {
  VKNChunk::DayRecords records;
  {
    // A fresh enumerator reads each day file, and the braces release it before the conversion.
    Util::Handle<VKNChunk::CStockQuoteChunkEnum> reader(
        new VKNChunk::CStockQuoteChunkEnum(checksumEnum_->getFileName(), 10));
    reader->importFromFile(date, path, run_.mostRecords(*quoteCache_), records);
  }
  run_.convert(*quoteCache_, *indexCache_, date, records);
  return 0;
}

std::int32_t QuoteGroup2Client::writeBack() {
  fileEvents().fireStart("保存已经下载的数据");
  auto writer = quoteCache_->get_QuoteWriter();
  const auto outcome = run_.writeStocks(*writer, fileEvents(), true);
  // Written stocks carry changed history even when the run stopped early.
  if (outcome.written > 0) indexCache_->flush();
  // Checksums are saved only when the write ran to its end, so a stopped write-back offers the
  // same dates again.
  if (!outcome.stopped) saveChecksums(*checksumEnum_, kChunkName, localChecksums_);
  run_.clearStockLists();
  quoteCache_->clear_Quotes();
  deleteTempFiles();
  fileEvents().fireEnd("Write back to database");
  writer.reset();
  // Returns the run's total, not the count of stocks written.
  return outcome.total;
}

}  // namespace VKN::Client
