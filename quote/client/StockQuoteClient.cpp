/*
 * Builds the day-quote client with its own quote cache, index cache and shared data database. It
 * narrows the offered dates to trade dates, converts each downloaded date into a first-generation
 * run, and writes the run inside a writer transaction. The base checkUpdate fills the marks the
 * override reads, and the base writeBack runs only once the index was written.
 */
#include "quote/client/StockQuoteClient.h"

#include <algorithm>
#include <chrono>

#include "quote/db/LoadTimeConstants.h"
#include "quote/pub/Diagnostics.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultQuoteCache.h"

namespace VKN::Client {

CStockQuoteClient::CStockQuoteClient(Util::Handle<VKNChunk::CStockQuoteChunkEnum> chunkEnum,
                                     Ice::CommunicatorPtr communicator, SessionPrx session)
    : QuoteClient(std::move(chunkEnum), std::move(communicator), std::move(session)) {
  miscChunkService_ = chunkServiceOf(kMiscChunkName);
  sharedDatabase_ =
      new VKNChunk::CSharedDB(VKNChunk::kQuoteShareName, this->chunkEnum()->getFileName() + "::vantix::DB_HASH");
  quoteCache_ = Vantix::IO::DefaultQuoteCache::create("", "");
  indexCache_ = Vantix::IO::DefaultIndexCache::create("", "", "", "");
}

std::int32_t CStockQuoteClient::checkUpdate(ChunkIdList& out, bool all) {
  ChunkIdList scratch;
  // The base call refreshes marks(); its own list is discarded, and `out` is rebuilt here.
  QuoteClient::checkUpdate(scratch, false);
  out.clear();
  for (const auto& [id, mark] : marks())
    if ((all || mark == 1) && quoteCache_->get_TradeDateIndex(id) >= 0) out.push_back(id);
  std::sort(out.begin(), out.end());
  return static_cast<std::int32_t>(out.size());
}

std::int32_t CStockQuoteClient::processChunk(std::int32_t date, const std::string& path, const ByteArray&) {
  chunkEnum()->importFromFile(date, path, run_.mostRecords(*quoteCache_), records_);
  run_.convert(*quoteCache_, *indexCache_, date, records_);
  return 0;
}

std::int32_t CStockQuoteClient::writeBack() {
  fileEvents().fireStart("保存已经下载的数据");
  const auto started = std::chrono::steady_clock::now();
  auto writer = quoteCache_->get_QuoteWriter();
  writer->beginTransaction(0);
  const auto outcome = run_.writeStocks(*writer, fileEvents(), false);
  if (outcome.indexWritten) {
    writer->commitTransaction(0);
    // The base write-back runs only when the Shanghai composite index was written.
    QuoteClient::writeBack();
  }
  // Written stocks carry changed history even when the run stopped early.
  if (outcome.written > 0) indexCache_->flush();
  run_.clearStockLists();
  quoteCache_->clear_Quotes();
  deleteTempFiles();
  fileEvents().fireEnd("Write back to database");
  // Commits what the writer still holds open, also on the path where the index was not written.
  writer->commitTransaction(0);
  writer.reset();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  VKN::Util::diag("total time to write back to DB:%u ms\n", static_cast<unsigned>(elapsed));
  return outcome.total;
}

}  // namespace VKN::Client
