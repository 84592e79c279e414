// The institution-watch data "cctvdata": records of 16-byte items, four
// signed 32-bit integers each, written from downloaded chunk data files.
#pragma once

#include <cstdint>
#include <string>

#include "quote/chunk/CheckSumChunk.h"
#include "quote/chunk/QuoteEnum.h"
#include "quote/chunk/VKNChunkEnum.h"

namespace VKN::VKNChunk {

// Packed as four int32 at offsets 0, 4, 8 and 12, which gives kPackedSize 16; pack and unpack must
// stay mirror images.
struct CCCTVData {
  static constexpr std::size_t kPackedSize = 16;
  std::int32_t value[4] = {};

  void pack(std::uint8_t* out) const {
    for (int i = 0; i < 4; ++i) ChunkDataType::putInt32(out + 4 * i, value[i]);
  }
  void unpack(const std::uint8_t* in) {
    for (int i = 0; i < 4; ++i) value[i] = ChunkDataType::getInt32(in + 4 * i);
  }
};

using CCCTVQuoteChunk = CQuoteChunk<CCCTVData>;

// Stored under "cctvdata" in a B-tree database keyed by long, with a checksum enumerator opened on
// the same file and environment.
class CCCTVQuoteChunkEnum : public CVKNChunkEnum<ChunkDataType::CQuote<CCCTVData>, ChunkDataType::CIndex<long>,
                                                 CCCTVQuoteChunk, CCCTVQuoteChunkEnum> {
 public:
  explicit CCCTVQuoteChunkEnum(const std::string& fileName, const char* environmentDirectory = nullptr)
      : CVKNChunkEnum("cctvdata", fileName, DB_BTREE, environmentDirectory),
        checkSums_(new CCheckSumChunkEnum<ChunkDataType::CIndex<long>>(fileName, environmentDirectory)) {}

  // The checksum enumerator made with this one; it lives as long as this object.
  CCheckSumChunkEnum<ChunkDataType::CIndex<long>>& checkSums() const { return *checkSums_; }

 private:
  Util::Handle<CCheckSumChunkEnum<ChunkDataType::CIndex<long>>> checkSums_;
};

}  // namespace VKN::VKNChunk
