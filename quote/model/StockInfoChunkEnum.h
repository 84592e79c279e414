// The stock information list of the local store: for every stock its id and
// two texts (GBK bytes, kept as they are), stored as one pack under key 0 of
// the database "stockinfo".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/pub/ChunkDataType.h"

namespace VKN::ChunkDataType {

struct CStockInfo {
  std::int32_t id = 0;
  std::string firstText;
  std::string secondText;
};

struct CStockInfoPack {
  std::int32_t key = 0;
  std::vector<CStockInfo> items;
};

}  // namespace VKN::ChunkDataType

namespace VKN::VKNChunk {

// Stored value of a pack: int32 item count, then per item the int32 id, the
// first text, a zero byte, the second text, a zero byte. The key is not part
// of the value, so a decoded pack has key 0 (the only key the store uses).
struct CStockInfoChunk {
  static ChunkDataType::CIndex<long> keyOf(const ChunkDataType::CStockInfoPack& pack) { return pack.key; }
  static std::int32_t sortKey(const ChunkDataType::CStockInfoPack& pack) { return pack.key; }
  // A text is written up to its first zero byte (the terminator of the form).
  static void serialize(const ChunkDataType::CStockInfoPack& pack, ByteArray& value);
  // A value that ends before the items or terminators it announces raises
  // CVKNException.
  static void deserialize(const std::uint8_t* data, std::size_t size, ChunkDataType::CStockInfoPack& pack);
};

class CStockInfoChunkEnum : public CVKNChunkEnum<ChunkDataType::CStockInfoPack, ChunkDataType::CIndex<long>,
                                                 CStockInfoChunk, CStockInfoChunkEnum> {
 public:
  static constexpr char kDatabaseName[] = "stockinfo";
  explicit CStockInfoChunkEnum(const std::string& fileName) : CVKNChunkEnum(kDatabaseName, fileName) {}
};

}  // namespace VKN::VKNChunk
