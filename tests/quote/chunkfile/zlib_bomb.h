// A small zlib stream of zero bytes that expands to at least `size` bytes
// before its (missing) end: a decoder with a size limit below `size` must
// stop at the limit.
#pragma once

#include <zlib.h>

#include <cstddef>

#include "quote/pub/ChunkDataType.h"

namespace quote_chunk_test {

inline VKN::ChunkDataType::ByteArray zlibOfZeros(std::size_t size) {
  constexpr std::size_t kBlock = 1 << 20;
  const VKN::ChunkDataType::ByteArray zeros(kBlock, 0);
  z_stream stream{};
  deflateInit(&stream, 9);
  // After a full flush the next block of zeros compresses to the same bytes
  // again: deflate two blocks and repeat the second.
  VKN::ChunkDataType::ByteArray blocks[2];
  for (auto& block : blocks) {
    block.resize(deflateBound(&stream, kBlock) + 16);
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = kBlock;
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
  }
  deflateEnd(&stream);
  VKN::ChunkDataType::ByteArray packed = blocks[0];
  for (std::size_t produced = kBlock; produced < size; produced += kBlock)
    packed.insert(packed.end(), blocks[1].begin(), blocks[1].end());
  return packed;
}

}  // namespace quote_chunk_test
