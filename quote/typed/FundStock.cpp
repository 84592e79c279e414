/*
 * Opens the quarterly holdings store with its own handle on the checksum store, whose
 * "fundquarterstock" record lists the quarters held.
 */
#include "quote/typed/FundStock.h"

#include <algorithm>

namespace VKN::VKNChunk {

CFundStockQuoteChunkEnum::CFundStockQuoteChunkEnum(const std::string& file)
    : CVKNChunkEnum("fundquarterstock", file, DB_BTREE, nullptr),
      checksum_(new CCheckSumChunkEnum<ChunkDataType::CIndex<long>>(file)) {}

int CFundStockQuoteChunkEnum::listQuarters(std::vector<std::int32_t>& out) {
  ChunkIndexMap chunks;
  checksum_->loadChunkIndex("fundquarterstock", chunks);
  out.clear();
  for (const auto& entry : chunks) out.push_back(entry.first);
  // Sorted here so the answer is ascending, whatever order the index map iterates in.
  std::sort(out.begin(), out.end());
  return static_cast<int>(out.size());
}

}  // namespace VKN::VKNChunk
