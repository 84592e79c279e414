/*
 * Fetches new quarterly income statements and balance sheets and stores each statement as a
 * finance value in the finance indicator store. financeStore opens that store over the shared
 * database file. updateStatements drives one statement client per kind through checkUpdate,
 * request, download and import for each chunk, then flushes the values, saves the checksums and
 * clears the cache. updateFinanceTables runs the income statements, then the balance sheets unless
 * a stop was requested.
 */
#include "quote/client/FinanceUpdate.h"

#include <bit>

#include "quote/client/FinanceBaseClient.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/db/SharedDB.h"
#include "quote/pub/Diagnostics.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultIndexReader.h"
#include "quote/vantix/io/DefaultIndexWriter.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Client {

namespace {

using Vantix::IO::IIndexCache;
using Vantix::Util::InterfaceHandle;

constexpr std::uint8_t kFinanceValueFormat = 2;
constexpr std::uint32_t kUnbounded = 0xFFFFFFFF;

}  // namespace

InterfaceHandle<IIndexCache> financeStore(const std::string& dataFile) {
  Util::Handle<VKNChunk::CSharedDB> store(
      new VKNChunk::CSharedDB(VKNChunk::kFinanceShareName, dataFile + "::xindex::DB_BTREE"));
  // Reader and writer share one database handle; the cache loads before its capacity is lifted to
  // the largest 32-bit value.
  InterfaceHandle<Vantix::IO::DefaultIndexReader> reader = new Vantix::IO::DefaultIndexReader;
  reader->setDB(store);
  InterfaceHandle<Vantix::IO::DefaultIndexWriter> writer = new Vantix::IO::DefaultIndexWriter;
  writer->setDB(store);
  InterfaceHandle<Vantix::IO::DefaultIndexCache> cache = new Vantix::IO::DefaultIndexCache;
  cache->set_IndexReader(reader);
  cache->set_IndexWriter(writer);
  cache->load();
  cache->set_Capacity(kUnbounded);
  return cache;
}

namespace {

struct StatementKind {
  const char* indexName;
  const char* fetching;
};

// One kind of statement → false when a stop request ended its loop.
template <class Client>
bool updateStatements(const FinanceUpdateContext& context, IIndexCache& finance, const StatementKind& kind, bool full) {
  const Vantix::IO::IndexInfo* indicator = finance.get_IndexInfo(kind.indexName);
  // A store without this indicator skips the kind but reports no stop, so the balance sheets still
  // run.
  if (!indicator) return true;
  using Enum = typename Client::EnumType;
  Util::Handle<Client> client(
      new Client(Util::Handle<Enum>(new Enum(context.dataFile)), context.communicator, context.session));
  bool stopped = false;
  try {
    client->resetServices();
    ChunkIdList ids;
    client->checkUpdate(ids, full);
    const auto total = static_cast<std::uint32_t>(ids.size());
    // The stop request is read after each chunk's progress event, so a chunk in progress always
    // completes.
    for (std::uint32_t i = 0; i < total && !stopped; ++i) {
      VKN::Util::diag(kind.fetching, ids[i]);
      client->requestChunk(ids[i], full);
      ByteArray checksum;
      const std::string path = client->downloadChunk(ids[i], checksum);
      std::vector<typename Client::RecordType> records;
      // Only a whole import stores values and keeps the checksum; a failed chunk is not counted as
      // fetched.
      if (import_byquarter(path, ids[i], records) == kQuarterImported) {
        for (const auto& record : records) {
          const ByteArray value = financeValue(record);
          finance.put_QuarterValue(
              static_cast<std::uint32_t>(record.stockId), static_cast<std::uint32_t>(record.quarter),
              static_cast<std::uint32_t>(indicator->id), value.data(), static_cast<std::uint32_t>(value.size()));
        }
        client->keepChecksum(ids[i], checksum);
      }
      context.fileEvents.fireProgress(i, total, "");
      stopped = context.fileEvents.getStopRequest() != nullptr;
    }
  } catch (...) {
    client->deleteTempFiles();
    throw;
  }
  // The values first, then the checksums that claim them: a process killed
  // between the two then downloads those chunks again instead of skipping
  // values it never stored.
  finance.flush();
  client->writeBack();
  // The cache is emptied after the flush so the next kind starts without this one's values.
  finance.clear();
  return !stopped;
}

}  // namespace

template <class Record>
ByteArray financeValue(const Record& record) {
  using namespace TFinanceStatementRecord;
  // Item(kItemCount) is the offset just past the last figure, which is the whole value's size.
  ByteArray value(Item(Record::kItemCount));
  value[Tag] = kFinanceValueFormat;
  ChunkDataType::putInt32(value.data() + StockId, record.stockId);
  ChunkDataType::putInt32(value.data() + Quarter, record.quarter);
  for (std::size_t i = 0; i < Record::kItemCount; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(record.items[i]));
    // Each figure's double bit pattern is stored lowest byte first, kItemSize bytes, so the layout
    // does not depend on the host's byte order.
    for (std::size_t b = 0; b < kItemSize; ++b) value[Item(i) + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return value;
}

template ByteArray financeValue(const ChunkDataType::CStockFinanceReturn&);
template ByteArray financeValue(const ChunkDataType::CStockFinanceAssetDebt&);

void updateFinanceTables(const FinanceUpdateContext& context, bool full) {
  context.fileEvents.fireStart("更新各股财务信息...");
  InterfaceHandle<IIndexCache> finance = financeStore(context.dataFile);
  // A stop during the income statements returns here, skipping the balance sheets and the end
  // event.
  if (!updateStatements<CFinanceReturnClient>(context, *finance, {kIncomeStatementPackName.Utf8, "更新损益表:%d\n"},
                                              full))
    return;
  updateStatements<CFinanceAssetDebtClient>(context, *finance, {kBalanceSheetPackName.Utf8, "更新资产负债表:%d\n"},
                                            full);
  context.fileEvents.fireEnd("更新各股财务信息...完成");
}

}  // namespace VKN::Client
