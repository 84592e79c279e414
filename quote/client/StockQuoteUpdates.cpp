// The day-quote client's updates of what changes history besides the day
// quotes: lists, ex-rights, share capital, trade dates and finance.
#include <sys/stat.h>

#include "quote/client/FinanceUpdate.h"
#include "quote/client/InfoTableUpdate.h"
#include "quote/client/ListBlobUpdate.h"
#include "quote/client/ListedStocks.h"
#include "quote/client/StockQuoteClient.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Client {

namespace {

// The writer's transaction bracket of an update: committed when the update
// ran to its end, otherwise abandoned. The writer has no abort of its own: a
// new begin aborts the transaction still open (the writer's rule), and the
// empty one it begins is committed, so that no transaction stays open with
// the locks it holds.
class WriterBracket {
 public:
  explicit WriterBracket(Vantix::IO::QuoteWriterHandle writer) : writer_(std::move(writer)) {
    writer_->beginTransaction(0);
  }
  ~WriterBracket() {
    if (!open_) return;
    try {
      writer_->beginTransaction(0);
      writer_->commitTransaction(0);
    } catch (...) {}
  }
  WriterBracket(const WriterBracket&) = delete;
  WriterBracket& operator=(const WriterBracket&) = delete;

  void commit() {
    writer_->commitTransaction(0);
    open_ = false;
  }

 private:
  Vantix::IO::QuoteWriterHandle writer_;
  bool open_ = true;
};

}  // namespace

void CStockQuoteClient::updateRightsAndCapital(bool full) {
  ::mkdir(tempDir().c_str(), 0755);
  WriterBracket bracket(quoteCache_->get_QuoteWriter());
  updateListBlobs({communicator(), session(), *checksumEnum(), chunkEnum()->getFileName()}, full);
  const InfoTableContext tables{communicator(), session(), *checksumEnum(), *quoteCache_, *indexCache_, fileEvents(),
                                mostRecordsOfADate(listedStocks(fetchedStockList()))};
  updateInfoTable<Vantix::IO::RightInfo>(tables, full);
  updateInfoTable<Vantix::IO::CapitalInfo>(tables, full);
  indexCache_->flush();
  storeStockList();
  storeTradeDateList();
  quoteCache_->load();
  quoteCache_->load_SectorTrees("", "");
  quoteCache_->flush();
  bracket.commit();
}

void CStockQuoteClient::updateFinance(bool full) {
  updateFinanceTables({communicator(), session(), chunkEnum()->getFileName(), fileEvents()}, full);
}

// The stock-list blob lands in "vantix" of the shared data database, while
// the quote cache lists the stocks of the quote store, another file: the list
// is copied across, so that the stocks downloaded are the stocks listed. Without
// a stored list the quote store keeps the one it has.
void CStockQuoteClient::storeStockList() {
  const Vantix::IO::ByteVector list = fetchedStockList();
  if (list.empty()) return;
  quoteCache_->get_QuoteWriter()->writeStockList(list.data(), static_cast<std::uint32_t>(list.size()));
}

Vantix::IO::ByteVector CStockQuoteClient::fetchedStockList() const {
  Util::Handle<VKNChunk::CVKNClientDB> data = sharedDatabase_->getDatabase();
  const std::string key = VKNChunk::kStockListKey;
  Dbt keyItem(const_cast<char*>(key.data()), static_cast<std::uint32_t>(key.size()));
  Vantix::Util::DbValue list;
  if (Vantix::Util::DBPtrHost::get(data.get(), nullptr, &keyItem, &list) != 0) return {};
  return Vantix::IO::ByteVector(list.bytes(), list.bytes() + list.size());
}

void CStockQuoteClient::storeTradeDateList() {
  const auto session2 = Ice::checkedCast<Service::CommonSession2Prx>(session());
  if (!session2) return;
  std::uint32_t count = 0;
  const std::int32_t* dates = quoteCache_->get_TradeDates(&count);
  std::vector<std::uint8_t> bytes;
  session2->getTradeDateList(count > 0 && dates ? dates[count - 1] : 0, bytes);
  if (!bytes.empty())
    quoteCache_->get_QuoteWriter()->writeTradeDates(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace VKN::Client
