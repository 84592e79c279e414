// How many records one trade date's chunk of stock data (day quotes,
// ex-rights, share capital) or of fund net values may hold. The lists that
// name the stocks and funds are downloaded apart from the chunks and may lag
// them by the newest listings (the service publishes a listing's first day
// before its list names it; "stockquote_new" runs on the list an older
// "stockquote" run stored), so the bound leaves room well beyond the list:
// it stops a chunk whose header announces an absurd count before anything is
// inflated or decoded, never a genuine chunk with a few names the list lacks.
// A chunk that holds a record twice is refused on its own (each key once).
#pragma once

#include <cstddef>

#include "quote/vantix/io/QuoteCacheInterface.h"

namespace VKN::Client {

// Room for listings the stored list does not name yet, beyond twice its size.
inline constexpr std::size_t kUnlistedMargin = 1000;
// The bound when no list is stored: far above any market's stocks and funds.
inline constexpr std::size_t kMostRecordsWithoutList = std::size_t{1} << 16;

// The most records a date's chunk may hold when the stored list names
// `listed` stocks or funds: twice as many plus kUnlistedMargin, or
// kMostRecordsWithoutList when `listed` is 0 (no list stored).
std::size_t mostRecordsOfADate(std::size_t listed);

// The stocks a stored stock-list value names, of every kind, with the
// built-in composite indices it lacks; 0 when no list is stored (an empty
// value).
std::size_t listedStocks(const Vantix::IO::ByteVector& storedList);

// The stocks of the stock list the quote store of `quotes` holds.
std::size_t listedStocks(Vantix::IO::IQuoteCache& quotes);

}  // namespace VKN::Client
