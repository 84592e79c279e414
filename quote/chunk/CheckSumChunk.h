// The checksum database "checksum": for each chunk set (by name), the chunks
// the local store holds and the checksum of each. The download clients
// compare it with the service's list to find the chunks to fetch.
//
// Stored value, little-endian: int32 name length L, L name bytes, int32 entry
// count N, then N entries of {int32 chunk id, int32 checksum length M, M
// bytes}. The key is the name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quote/chunk/VKNChunkEnum.h"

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

// Decodes the stored value kept under `key` in `fileName`; false (named on
// standard output) when its lengths or counts do not fit its bytes.
bool decodeCheckSumValue(const ByteArray& value, std::string& name, CheckSumEntries& entries,
                         const std::string& fileName, const std::string& key);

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
bool decodeCheckSum(const ByteArray& value, CInternalCheckSum<Index>& record, const std::string& fileName,
                    const std::string& key) {
  if (!decodeCheckSumValue(value, record.name, record.entries, fileName, key)) return false;
  record.ids.clear();
  for (const auto& entry : record.entries) record.ids.push_back(entry.first);
  return true;
}

template <class Index>
class CCheckSumChunkEnum
    : public CVKNChunkEnum<CInternalCheckSum<Index>, StringIndex, CCheckSumChunk<Index>, CCheckSumChunkEnum<Index>> {
 public:
  explicit CCheckSumChunkEnum(const std::string& fileName, const char* environmentDirectory = nullptr)
      : CCheckSumChunkEnum::CVKNChunkEnum("checksum", fileName, DB_BTREE, environmentDirectory) {}

  // The chunk ids and checksums of the first value stored under `name`, in
  // stored order; both lists are emptied only after the read succeeded, and
  // stay empty when nothing is stored → 0. A value whose lengths or counts do
  // not fit its bytes counts as nothing stored (its chunks are then fetched
  // anew and the value rewritten) and is named on standard output. A
  // database failure raises CVKNException "读取数据库失败:[file:database]text".
  int readChunkFileIndex(const std::string& name, std::vector<std::int32_t>& ids, std::vector<ByteArray>& checksums) {
    ByteArray first;
    bool found = false;
    this->visitDuplicates(StringIndex(name).bytes(), [&](const Dbt& value) {
      if (found) return;
      const auto* bytes = static_cast<const std::uint8_t*>(value.get_data());
      first.assign(bytes, bytes + value.get_size());
      found = true;
    });
    ids.clear();
    checksums.clear();
    if (!found) return 0;
    CInternalCheckSum<Index> record;
    if (!decodeCheckSum(first, record, this->getFileName(), name)) return 0;
    ids = record.ids;
    for (auto& entry : record.entries) checksums.push_back(std::move(entry.second));
    return 0;
  }

  // Fills `chunks` (chunk id → checksum; a repeated id keeps its last
  // checksum) from readChunkFileIndex → its answer. The map is replaced only
  // after a successful read.
  int loadChunkIndex(const std::string& name, ChunkIndexMap& chunks) {
    std::vector<std::int32_t> ids;
    std::vector<ByteArray> checksums;
    const int result = readChunkFileIndex(name, ids, checksums);
    chunks.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) chunks[ids[i]] = std::move(checksums[i]);
    return result;
  }

  // Merges `chunks` into the value stored under `name` (read as
  // readChunkFileIndex reads it; a new value when there is none): a stored id
  // takes the new checksum, a new id is appended (ascending among the new
  // ones); the value is written back in one transaction → 1. A Berkeley DB
  // failure raises CVKNException "插入数据库数据失败:[file:database]text".
  int saveChunkIndex(const std::string& name, const ChunkIndexMap& chunks) {
    std::vector<std::int32_t> ids;
    std::vector<ByteArray> checksums;
    readChunkFileIndex(name, ids, checksums);
    std::vector<CInternalCheckSum<Index>> records(1);
    for (std::size_t i = 0; i < ids.size(); ++i) records.front().entries.emplace_back(ids[i], std::move(checksums[i]));
    mergeChunkIndex(records.front(), name, chunks);
    return this->insertAll(records, true, DB_KEYFIRST);
  }

 private:
  static void mergeChunkIndex(CInternalCheckSum<Index>& record, const std::string& name, const ChunkIndexMap& chunks) {
    record.name = name;
    std::unordered_map<std::int32_t, std::size_t> positions;
    for (std::size_t i = 0; i < record.entries.size(); ++i) positions.emplace(record.entries[i].first, i);
    std::vector<std::int32_t> added;
    for (const auto& [id, checksum] : chunks) {
      if (const auto found = positions.find(id); found != positions.end())
        record.entries[found->second].second = checksum;
      else
        added.push_back(id);
    }
    std::sort(added.begin(), added.end());
    for (std::int32_t id : added) record.entries.emplace_back(id, chunks.at(id));
  }
};

}  // namespace VKN::VKNChunk
