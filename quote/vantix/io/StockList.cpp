/*
 * Decodes a stored stock list value into entries and derives from it the id order that a table
 * opener follows. decodeStockList reads a tag and a count, then reads entries until the bytes run
 * out. It keeps the first accepted entry of each id and appends the built-in composites the list
 * lacks. storedStockIds runs it, with the default kinds mask, over what a quote reader returns.
 * openStockTablesAhead gives a CTableOpener a callable that does the same over a new reader of the
 * quote store.
 */
#include "quote/vantix/io/StockList.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/io/DayQuote.h"
#include "quote/vantix/io/MultiTableQuoteReader.h"
#include "quote/vantix/util/InterfaceHandle.h"

namespace VKN::Vantix::IO {

namespace {

constexpr std::uint32_t kStockListFormatMask = 0x00FFFFFF;

struct BuiltInStock {
  std::int32_t id;
  const char* name;  // GBK bytes, as the stock list stores names
  const char* code;
  const char* pinyin;
};
// 上证指数 and 青霄综指, listed 19960102, kinds 3.
constexpr BuiltInStock kBuiltInStocks[] = {
    {kShanghaiCompositeId, "\xC9\xCF\xD6\xA4\xD6\xB8\xCA\xFD", "1A0001", "SZZS"},
    {kSystemCompositeId, "\xC7\xE0\xCF\xF6\xD7\xDB\xD6\xB8", "1Q0001", "QXZZ"},
};
constexpr std::int32_t kBuiltInListingDate = 19960102;
constexpr std::uint32_t kBuiltInKinds = 3;
// The kinds a quote cache loads by default.
constexpr std::uint32_t kDefaultKinds = 1;

VKN_DECLARE_EXCEPTION(StockListEnded);
using ListReader = VKN::VKNChunk::detail::ByteReader<StockListEnded>;

std::string readText(ListReader& in) {
  const auto length = VKN::VKNChunk::loadLE<std::uint32_t>(in.take(4));
  return std::string(reinterpret_cast<const char*>(in.take(length)), length);
}

}  // namespace

std::vector<StockEntry> decodeStockList(const ByteVector& stored, std::uint32_t mask) {
  std::vector<StockEntry> stocks;
  std::unordered_set<std::int32_t> ids;
  const auto add = [&](StockEntry entry) {
    // Rejects id 0, entries with no kind bit in mask, and repeated ids. Only accepted ids enter
    // ids, so if a first entry is rejected by mask, a later entry with the same id can still be
    // taken.
    if (entry.id == 0 || (entry.kinds & mask) == 0 || !ids.insert(entry.id).second) return;
    stocks.push_back(std::move(entry));
  };
  ListReader in(stored.data(), stored.size(), "stock list");
  try {
    const auto tag = VKN::VKNChunk::loadLE<std::uint32_t>(in.take(4));
    const auto count = VKN::VKNChunk::loadLE<std::uint32_t>(in.take(4));
    const std::uint32_t format = tag & kStockListFormatMask;
    if ((tag >> 24) == 0xFF && (format == 1 || format == 2)) {
      // The smallest format-1 entry is 16 bytes (id, date and two empty text lengths). So a count
      // larger than the bytes could hold reserves no more than can actually be read.
      stocks.reserve(std::min<std::size_t>(count, in.remaining() / 16));
      while (in.remaining() > 0) {
        StockEntry entry;
        entry.id = in.getInt32();
        entry.listingDate = in.getInt32();
        // Format 1 has no kinds field, so its entries take mask itself and pass the mask test
        // whenever mask is nonzero.
        entry.kinds = format == 2 ? VKN::VKNChunk::loadLE<std::uint32_t>(in.take(4)) : mask;
        entry.name = readText(in);
        entry.code = readText(in);
        if (format == 2) entry.pinyin = readText(in);
        add(std::move(entry));
      }
    }
  } catch (const StockListEnded&) {
    // The entry cut short is left out; the ones before it stay.
  }
  // The built-ins are checked against accepted ids only, so a built-in whose stored entry was
  // filtered out by mask is still appended, with kBuiltInKinds.
  if ((mask & 3) == 0) return stocks;
  for (const BuiltInStock& builtIn : kBuiltInStocks)
    if (!ids.count(builtIn.id))
      stocks.push_back({builtIn.id, kBuiltInListingDate, builtIn.name, builtIn.code, builtIn.pinyin, kBuiltInKinds});
  return stocks;
}

std::vector<std::uint32_t> storedStockIds(IQuoteReader& reader) {
  ByteVector stored;
  reader.readStockList(stored);
  std::vector<std::uint32_t> ids;
  for (const StockEntry& entry : decodeStockList(stored, kDefaultKinds))
    ids.push_back(static_cast<std::uint32_t>(entry.id));
  return ids;
}

std::unique_ptr<VKNChunk::CTableOpener> openStockTablesAhead(VKN::Util::Handle<VKNChunk::CSharedDBMap> tables,
                                                             VKN::Util::Handle<VKNChunk::CSharedDBMap> quotes) {
  return std::make_unique<VKNChunk::CTableOpener>(
      std::move(tables),
      [quotes = std::move(quotes)] {
        // A new reader is made on each call and released when the handle leaves scope, so the
        // order is read at the time the opener runs the callable.
        Util::InterfaceHandle<MultiTableQuoteReader> reader = new MultiTableQuoteReader;
        reader->setDBMap(quotes);
        return storedStockIds(*reader);
      },
      &compareDayKeys);
}

}  // namespace VKN::Vantix::IO
