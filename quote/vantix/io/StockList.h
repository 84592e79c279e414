// The stock list of the quote store as the quote cache takes it in.
#pragma once

#include <cstdint>
#include <vector>

#include "quote/vantix/io/QuoteInterfaces.h"

namespace VKN::Vantix::IO {

// The entries of a stored stock list value (QuoteTables.h) in stored order:
// each id once (its first entry), only those of a kind in `mask`, and with
// mask bit 1 or 2 the built-in composite indices the list lacks at the end.
// An entry cut short ends the list; a value of another format holds none.
std::vector<StockEntry> decodeStockList(const ByteVector& stored, std::uint32_t mask);

// The ids of the stock list `reader` reads, in the order a quote cache loaded
// with mask 1 lists them.
std::vector<std::uint32_t> storedStockIds(IQuoteReader& reader);

}  // namespace VKN::Vantix::IO
