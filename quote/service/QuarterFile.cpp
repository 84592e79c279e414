/*
 * Copies the 28-byte quarter-file header field by field: chunk id at 0, record size at 4, the 16
 * digest bytes at 8 to 23, and the packed length at 24, each int32 through the ChunkDataType
 * helpers.
 */
#include "quote/service/QuarterFile.h"

#include "quote/pub/ChunkDataType.h"

#include <cstring>

namespace VKN::Service::Files {

using ChunkDataType::getInt32;
using ChunkDataType::putInt32;

void QuarterFileHeader::pack(std::uint8_t* out) const {
  putInt32(out + 0, chunkId);
  putInt32(out + 4, recordSize);
  std::memcpy(out + 8, digest.data(), 16);
  putInt32(out + 24, packedLength);
}

void QuarterFileHeader::unpack(const std::uint8_t* in) {
  chunkId = getInt32(in + 0);
  recordSize = getInt32(in + 4);
  std::memcpy(digest.data(), in + 8, 16);
  packedLength = getInt32(in + 24);
}

}  // namespace VKN::Service::Files
