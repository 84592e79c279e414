// The stored form of keyed item arrays (CQuote<T>): the zlib stream of the
// items' bytes back to back, an empty value for no items. On reading, the
// index is taken from the first 4 bytes of the first item and a decoded
// length that is not a whole number of items keeps the whole items only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quote/pub/ChunkDataType.h"

namespace VKN::VKNChunk {

using ChunkDataType::ByteArray;

// The most bytes a stored value may expand to.
inline constexpr std::size_t kMaxQuoteValueSize = std::size_t{256} << 20;

// zlib at level 4. Raises CVKNException "CQuoteChunk::serialize:No memory
// available.".
void compressQuoteItems(const std::uint8_t* data, std::size_t size, ByteArray& value);
// Raises CVKNException "CQuoteChunk::deserialize:No memory available." (also
// beyond kMaxQuoteValueSize) or "CQuoteChunk::deserialize:corrupted
// compressed data.".
void uncompressQuoteItems(const std::uint8_t* data, std::size_t size, ByteArray& items);

template <class T>
class CQuoteChunk {
 public:
  using Record = ChunkDataType::CQuote<T>;

  static ChunkDataType::CIndex<long> keyOf(const Record& record) { return record.index; }
  static std::int32_t sortKey(const Record& record) { return record.index; }

  static void serialize(const Record& record, ByteArray& value) {
    value.clear();
    if (record.items.empty()) return;
    ByteArray raw(record.items.size() * T::kPackedSize);
    for (std::size_t i = 0; i < record.items.size(); ++i) record.items[i].pack(raw.data() + i * T::kPackedSize);
    compressQuoteItems(raw.data(), raw.size(), value);
  }

  static void deserialize(const std::uint8_t* data, std::size_t size, Record& record) {
    record.items.clear();
    if (size == 0) return;
    ByteArray raw;
    uncompressQuoteItems(data, size, raw);
    const std::size_t count = raw.size() / T::kPackedSize;
    record.items.resize(count);
    for (std::size_t i = 0; i < count; ++i) record.items[i].unpack(raw.data() + i * T::kPackedSize);
    if (count > 0) record.index = ChunkDataType::getInt32(raw.data());
  }
};

}  // namespace VKN::VKNChunk
