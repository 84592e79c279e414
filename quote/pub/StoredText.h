// Texts and counts in stored records: an int32 byte count and the bytes
// (no terminator). A negative count is damage and raises
// CBadQuoteDataException naming the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quote/pub/ChunkDataType.h"
#include "quote/pub/RecordBytes.h"

namespace VKN::VKNChunk::detail {

using StoredReader = ByteReader<Util::CBadQuoteDataException>;

inline std::size_t readStoredSize(StoredReader& in, const char* record) {
  const std::size_t at = in.position();
  const std::int32_t value = in.getInt32();
  if (value < 0) VKN_THROW(Util::CBadQuoteDataException, "%s is damaged: %d at offset %zu", record, value, at);
  return static_cast<std::size_t>(value);
}

// A count of items of at least `minimumItemSize` bytes each, checked against
// the bytes that remain before anything is sized from it.
inline std::size_t readStoredCount(StoredReader& in, std::size_t minimumItemSize, const char* record) {
  const std::size_t count = readStoredSize(in, record);
  in.require(count, minimumItemSize);
  return count;
}

inline std::string readStoredText(StoredReader& in, const char* record) {
  const std::size_t length = readStoredSize(in, record);
  return std::string(reinterpret_cast<const char*>(in.take(length)), length);
}

inline void appendStoredText(std::vector<std::uint8_t>& out, const std::string& text) {
  ChunkDataType::appendInt32(out, static_cast<std::int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace VKN::VKNChunk::detail
