// The funds' quarterly stock holdings: all holdings of one quarter under the
// quarter id in "fundquarterstock". The values are written from downloaded
// chunk data files; the chunk-set record "fundquarterstock" of the checksum
// store lists the quarters held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quote/chunk/CheckSumChunk.h"
#include "quote/chunk/QuoteEnum.h"
#include "quote/chunk/VKNChunkEnum.h"
#include "quote/typed/FundRecords.h"

namespace VKN::VKNChunk {

using CFundStockQuoteChunk = CQuoteChunk<ChunkDataType::CFundStock>;

class CFundStockQuoteChunkEnum
    : public CVKNChunkEnum<ChunkDataType::CQuote<ChunkDataType::CFundStock>, ChunkDataType::CIndex<long>,
                           CFundStockQuoteChunk, CFundStockQuoteChunkEnum> {
 public:
  explicit CFundStockQuoteChunkEnum(const std::string& file);

  // The quarters whose holdings the store holds, ascending.
  int listQuarters(std::vector<std::int32_t>& out);

 private:
  Util::Handle<CCheckSumChunkEnum<ChunkDataType::CIndex<long>>> checksum_;
};

}  // namespace VKN::VKNChunk
