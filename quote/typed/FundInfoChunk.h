// The fund information store "fundinfo": fund information packs under an
// integer key, as the download copies them from the service.
#pragma once

#include <string>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/typed/FundInfo.h"

namespace VKN::VKNChunk {

// Decodes only: the packs come from the service.
struct CFundInfoPackChunk {
  using Record = ChunkDataType::CFundInfoPack;
  static void deserialize(const std::uint8_t* bytes, std::size_t length, Record& out) { out.read(bytes, length); }
  // Packs carry no order of their own: readAll keeps database order.
  static int sortKey(const Record&) { return 0; }
};

class CFundInfoPackChunkEnum : public CVKNChunkEnum<ChunkDataType::CFundInfoPack, ChunkDataType::CIndex<long>,
                                                    CFundInfoPackChunk, CFundInfoPackChunkEnum> {
 public:
  explicit CFundInfoPackChunkEnum(const std::string& file) : CVKNChunkEnum("fundinfo", file, DB_BTREE, nullptr) {}
};

}  // namespace VKN::VKNChunk
