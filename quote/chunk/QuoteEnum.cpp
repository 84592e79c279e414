#include "quote/chunk/QuoteEnum.h"

#include <zlib.h>

#include <algorithm>

#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

using Util::CVKNException;

void compressQuoteItems(const std::uint8_t* data, std::size_t size, ByteArray& value) {
  // compressBound is never too small, so one call does.
  uLongf packed = std::max<uLong>(2 * size, compressBound(size));
  value.resize(packed);
  if (compress2(value.data(), &packed, data, size, 4) != Z_OK) {
    value.clear();
    VKN_THROW(CVKNException, "CQuoteChunk::serialize:No memory available.");
  }
  value.resize(packed);
}

void uncompressQuoteItems(const std::uint8_t* data, std::size_t size, ByteArray& items) {
  std::size_t capacity = std::min(5 * size, kMaxQuoteValueSize);
  for (;;) {
    items.resize(capacity);
    uLongf produced = capacity;
    const int result = ::uncompress(items.data(), &produced, data, size);
    if (result == Z_OK) {
      items.resize(produced);
      return;
    }
    if (result == Z_BUF_ERROR && capacity < kMaxQuoteValueSize) {
      capacity = std::min(2 * capacity, kMaxQuoteValueSize);
      continue;
    }
    items.clear();
    if (result == Z_MEM_ERROR || result == Z_BUF_ERROR)
      VKN_THROW(CVKNException, "CQuoteChunk::deserialize:No memory available.");
    VKN_THROW(CVKNException, "CQuoteChunk::deserialize:corrupted compressed data.");
  }
}

}  // namespace VKN::VKNChunk
