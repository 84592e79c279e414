/*
 * Derives the record bound of one date's chunk from the size of the stored stock list.
 */
#include "quote/client/ListedStocks.h"

#include "quote/vantix/io/StockList.h"

namespace VKN::Client {

std::size_t mostRecordsOfADate(std::size_t listed) {
  // For example, 4000 listed gives 2 * 4000 + 1000 = 9000 records; 0 listed gives
  // kMostRecordsWithoutList.
  return listed == 0 ? kMostRecordsWithoutList : 2 * listed + kUnlistedMargin;
}

std::size_t listedStocks(const Vantix::IO::ByteVector& storedList) {
  // An empty value is never decoded.
  if (storedList.empty()) return 0;
  constexpr std::uint32_t kEveryKind = ~std::uint32_t{0};
  return Vantix::IO::decodeStockList(storedList, kEveryKind).size();
}

std::size_t listedStocks(Vantix::IO::IQuoteCache& quotes) {
  Vantix::IO::ByteVector stored;
  quotes.get_QuoteReader()->readStockList(stored);
  return listedStocks(stored);
}

}  // namespace VKN::Client
