// How many records one trade date's chunk of stock data (day quotes,
// ex-rights, share capital) may hold: no more than the market lists stocks.
// A chunk announcing more is refused before it is inflated or decoded.
#pragma once

#include <cstddef>

#include "quote/vantix/io/QuoteCacheInterface.h"

namespace VKN::Client {

// The stocks a stored stock-list value names, of every kind, with the
// built-in composite indices it lacks.
std::size_t listedStocks(const Vantix::IO::ByteVector& storedList);

// The stocks of the stock list the quote store of `quotes` holds.
std::size_t listedStocks(Vantix::IO::IQuoteCache& quotes);

}  // namespace VKN::Client
