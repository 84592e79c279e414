/*
 * Encodes a stock information pack as one stored value and decodes it again. serialize first sizes
 * the buffer exactly from the texts as they will be written, then writes the count, ids and
 * zero-terminated texts. deserialize reads them back, checking each text for a terminator.
 */
#include <cstring>
#include <string_view>

#include "quote/model/StockInfoChunkEnum.h"
#include "quote/pub/RecordBytes.h"

namespace VKN::VKNChunk {

namespace {

using ChunkDataType::CStockInfo;
using ChunkDataType::CStockInfoPack;
using Reader = detail::ByteReader<Util::CVKNException>;

// The smallest item: the id and two terminators.
constexpr std::size_t kMinItemSize = 4 + 1 + 1;

// Truncating at the first zero byte keeps the size computed in serialize equal to what is written.
std::string_view storedText(const std::string& text) {
  return std::string_view(text.c_str());  // up to the first zero byte
}

// take(0) yields the current position without consuming anything. The terminator is searched only
// within the remaining bytes and is consumed along with the text.
std::string readText(Reader& in) {
  const std::size_t remaining = in.remaining();
  const std::uint8_t* start = in.take(0);
  const void* end = std::memchr(start, 0, remaining);
  if (!end) {
    VKN_THROW(Util::CVKNException, "stock information is damaged: a text has no terminator (offset %zu)",
              in.position());
  }
  const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - start);
  in.skip(length + 1);
  return std::string(reinterpret_cast<const char*>(start), length);
}

}  // namespace

void CStockInfoChunk::serialize(const CStockInfoPack& pack, ByteArray& value) {
  std::size_t size = 4;
  for (const CStockInfo& item : pack.items) {
    // For one item with texts "AB" and "C", the size is 4 + 6 + 2 + 1 = 13.
    size += kMinItemSize + storedText(item.firstText).size() + storedText(item.secondText).size();
  }
  value.assign(size, 0);
  detail::ByteWriter out(value.data());
  out.putInt32(static_cast<std::int32_t>(pack.items.size()));
  for (const CStockInfo& item : pack.items) {
    out.putInt32(item.id);
    for (std::string_view text : {storedText(item.firstText), storedText(item.secondText)}) {
      out.putBytes(text.data(), text.size());
      out.putUint8(0);
    }
  }
}

void CStockInfoChunk::deserialize(const std::uint8_t* data, std::size_t size, CStockInfoPack& pack) {
  Reader in(data, size, "stock information");
  const std::int32_t count = in.getInt32();
  if (count < 0) VKN_THROW(Util::CVKNException, "stock information is damaged: %d items", count);
  // The bytes for count minimal items are checked before allocating. Items are built aside, so a
  // raise leaves pack.items unchanged, and pack.key is never touched.
  in.require(static_cast<std::size_t>(count), kMinItemSize);
  std::vector<CStockInfo> items(static_cast<std::size_t>(count));
  for (CStockInfo& item : items) {
    item.id = in.getInt32();
    item.firstText = readText(in);
    item.secondText = readText(in);
  }
  pack.items = std::move(items);
}

}  // namespace VKN::VKNChunk
