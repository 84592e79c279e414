// The checksum database "checksum": for each chunk set (by name), the chunks
// the local store holds and the checksum of each. The download clients
// compare it with the service's list to find the chunks to fetch.
//
// Stored value, little-endian: int32 name length L, L name bytes, int32 entry
// count N, then N entries of {int32 chunk id, int32 checksum length M, M
// bytes}. The key is the name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quote/include/VKNChunk/VKNChunkEnum.h"

namespace VKN::VKNChunk {

using ChunkDataType::StringIndex;

// Chunk id → checksum bytes.
using ChunkIndexMap = std::unordered_map<std::int32_t, ByteArray>;

template <class Index>
struct CInternalCheckSum {
  std::string name;
  std::vector<std::pair<std::int32_t, ByteArray>> entries;  // chunk id, checksum
  std::vector<std::int32_t> ids;                            // the ids in entry order
};

using CheckSumEntries = std::vector<std::pair<std::int32_t, ByteArray>>;

void serializeCheckSum(const std::string& name, const CheckSumEntries& entries, ByteArray& value);
// Reads the layout above; answers the number of bytes consumed. Raises
// CVKNException "CCheckSumChunk::deserialize:corrupted data." when a length
// or count does not fit the value.
std::size_t deserializeCheckSum(const std::uint8_t* data, std::size_t size, std::string& name,
                                CheckSumEntries& entries);

template <class Index>
class CCheckSumChunk {
public:
  using Record = CInternalCheckSum<Index>;

  static StringIndex keyOf(const Record& record) { return record.name; }
  static const std::string& sortKey(const Record& record) { return record.name; }
  static void serialize(const Record& record, ByteArray& value) {
    serializeCheckSum(record.name, record.entries, value);
  }
  static void deserialize(const std::uint8_t* data, std::size_t size, Record& record) {
    deserializeCheckSum(data, size, record.name, record.entries);
    record.ids.clear();
    for (const auto& entry : record.entries) record.ids.push_back(entry.first);
  }
};

template <class Index>
class CCheckSumChunkEnum
    : public CVKNChunkEnum<CInternalCheckSum<Index>, StringIndex, CCheckSumChunk<Index>,
                           CCheckSumChunkEnum<Index>> {
public:
  explicit CCheckSumChunkEnum(const std::string& fileName,
                              const char* environmentDirectory = nullptr)
      : CCheckSumChunkEnum::CVKNChunkEnum("checksum", fileName, DB_BTREE, environmentDirectory) {}

  // Fills `chunks` with the ids and checksums of the first record stored
  // under `name` (empty when there is none) → 0. The map is replaced only
  // after a successful read.
  int loadChunkIndex(const std::string& name, ChunkIndexMap& chunks) {
    std::vector<CInternalCheckSum<Index>> records;
    this->readDuplicates(records, StringIndex(name), true);
    chunks.clear();
    if (!records.empty())
      for (const auto& [id, checksum] : records.front().entries) chunks[id] = checksum;
    return 0;
  }
};

}  // namespace VKN::VKNChunk
