#pragma once
// The bytes of the served files, made with the store's own units: day files
// of quotes and net values (quote/typed/DayFile.h), chunk data
// files (ChunkFile.h), packed blobs (Misc.h), plus the quarter files of the
// finance families.

#include "quote/model/StockDate.h"
#include "quote/typed/FundRecords.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Testbed {

using VKN::ChunkDataType::ByteArray;

ByteArray textBytes(const std::string& text);

// The day file of one trade date, body compressed.
ByteArray dayQuoteFile(std::int32_t date, const std::vector<VKN::ChunkDataType::CTStockDate>& records);
// The day file of the funds' net values on one trade date, body compressed.
ByteArray netValueFile(std::int32_t date, const std::vector<VKN::ChunkDataType::CFundNetValue>& records);
ByteArray chunkDataFile(const std::vector<std::pair<ByteArray, ByteArray>>& records);
ByteArray packedBlob(const ByteArray& raw);
ByteArray quarterFile(std::int32_t chunkId, std::int32_t recordSize, const ByteArray& records);

// Packs fixed-size records (each with kPackedSize and pack) back to back.
template <class Record>
ByteArray packRecords(const std::vector<Record>& records) {
  ByteArray out(records.size() * Record::kPackedSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].pack(out.data() + i * Record::kPackedSize);
  return out;
}

// The same for the corporate-action records (each with kSize and store).
template <class Record>
ByteArray storeRecords(const std::vector<Record>& records) {
  ByteArray out(records.size() * Record::kSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].store(out.data() + i * Record::kSize);
  return out;
}

// The generator fills a new folder (testbed/start makes it under a temporary
// name and renames it when complete), so files are written in place, unsynced.
void writeFile(const std::filesystem::path& file, const ByteArray& bytes);

}  // namespace Testbed
