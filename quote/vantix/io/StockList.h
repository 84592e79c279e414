// The stock list of the quote store as the quote cache takes it in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quote/db/SharedDB.h"
#include "quote/db/TableOpener.h"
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

// Starts opening every stock's table of `tables` (a map of per-stock tables in
// day-key order) on a thread of its own, in the order of the stock list of
// the quote store `quotes` (VKNChunk::CTableOpener).
std::unique_ptr<VKNChunk::CTableOpener> openStockTablesAhead(VKN::Util::Handle<VKNChunk::CSharedDBMap> tables,
                                                             VKN::Util::Handle<VKNChunk::CSharedDBMap> quotes);

}  // namespace VKN::Vantix::IO
