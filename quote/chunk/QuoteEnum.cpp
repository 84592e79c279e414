/*
 * Packs and unpacks the zlib streams that CQuoteChunk stores. Compression sizes its buffer up
 * front and trims it to the packed length. Decompression caps the output at kMaxQuoteValueSize and
 * maps each inflate status to a return or to one of two exception messages.
 */
#include "quote/chunk/QuoteEnum.h"

#include <zlib.h>

#include <algorithm>

#include "quote/chunkfile/Misc.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

using Util::CVKNException;

void compressQuoteItems(const std::uint8_t* data, std::size_t size, ByteArray& value) {
  // compressBound is never too small, so one call does.
  uLongf packed = std::max<uLong>(2 * size, compressBound(size));
  // The buffer is trimmed to the true packed length only after a successful compress2.
  value.resize(packed);
  if (compress2(value.data(), &packed, data, size, 4) != Z_OK) {
    // The value is emptied before the throw, so a caller never keeps a partly written buffer.
    value.clear();
    VKN_THROW(CVKNException, "CQuoteChunk::serialize:No memory available.");
  }
  value.resize(packed);
}

void uncompressQuoteItems(const std::uint8_t* data, std::size_t size, ByteArray& items) {
  using Zip = Util::CInternalZipUtil;
  items.clear();
  switch (Zip::inflateStream(data, size, items, kMaxQuoteValueSize, Zip::StreamHeader::Zlib)) {
    case Zip::InflateStatus::Ok:
      return;
    case Zip::InflateStatus::TooLarge:
    case Zip::InflateStatus::OutOfMemory:
      VKN_THROW(CVKNException, "CQuoteChunk::deserialize:No memory available.");
    case Zip::InflateStatus::Damaged:
    case Zip::InflateStatus::StreamError:
      // Damaged streams, stream errors and any status not listed here all end at the throw for
      // corrupted compressed data.
      break;
  }
  VKN_THROW(CVKNException, "CQuoteChunk::deserialize:corrupted compressed data.");
}

}  // namespace VKN::VKNChunk
