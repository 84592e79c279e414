// The day-quote client's updates of what changes history besides the day
// quotes: lists, ex-rights, share capital, trade dates and finance.
#include <sys/stat.h>

#include "quote/client/FinanceUpdate.h"
#include "quote/client/InfoTableUpdate.h"
#include "quote/client/ListBlobUpdate.h"
#include "quote/client/StockQuoteClient.h"

namespace VKN::Client {

void CStockQuoteClient::updateRightsAndCapital(bool full) {
  ::mkdir(tempDir().c_str(), 0755);
  Vantix::IO::QuoteWriterHandle writer = quoteCache_->get_QuoteWriter();
  writer->beginTransaction(0);
  updateListBlobs({communicator(), session(), *checksumEnum(), chunkEnum()->getFileName()}, full);
  const InfoTableContext tables{communicator(), session(), *checksumEnum(), *quoteCache_, *indexCache_, fileEvents()};
  updateInfoTable<Vantix::IO::RightInfo>(tables, full);
  updateInfoTable<Vantix::IO::CapitalInfo>(tables, full);
  indexCache_->flush();
  storeTradeDateList();
  quoteCache_->load();
  quoteCache_->load_SectorTrees("", "");
  quoteCache_->flush();
  writer->commitTransaction(0);
}

void CStockQuoteClient::updateFinance(bool full) {
  updateFinanceTables({communicator(), session(), chunkEnum()->getFileName(), fileEvents()}, full);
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
