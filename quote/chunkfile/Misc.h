// The quote module's zlib routines: plain compression of byte arrays, the
// inflation of zlib or gzip streams, and the packed blob.
//
// Packed blob (little-endian): "VKNZ", int32 0, int32 raw length, int32
// packed length P, the MD5 of the P body bytes (all zero when P is 0), then
// the zlib body; exactly 32 + P bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/pub/ChunkDataType.h"

namespace VKN::Util {

using ChunkDataType::ByteArray;

class CInternalZipUtil {
 public:
  static constexpr std::size_t kBlobHeaderSize = 32;
  // The most bytes any routine here expands to; more is treated as a
  // damaged (or hostile) input.
  static constexpr std::size_t kMaxExpandedSize = std::size_t{256} << 20;

  // Result codes of the blob readers.
  static constexpr int kBlobOk = 0;
  static constexpr int kBlobOutOfMemory = -1;
  static constexpr int kBlobMissing = -2;      // shorter than the header, or no file
  static constexpr int kBlobShortHeader = -3;  // file shorter than the header
  static constexpr int kBlobBadFrame = -4;     // magic, sizes or digest
  static constexpr int kBlobBadBody = -5;      // the body does not inflate to the raw length
  static constexpr int kBlobTooLarge = -6;     // the raw length is above the limit asked for

  // zlib stream of `input` at level 9 into `out`; answers its size. Raises
  // CVKNException "CInternalZipUtil::compress:No memory available.".
  static std::size_t compress(const ByteArray& input, ByteArray& out);

  // Inflates a zlib or gzip stream (told by its header) and appends the bytes
  // to `out`; answers the size of `out`. Raises CVKNException
  // "CInternalZipUtil::decompress:" followed by Z_MEM_ERROR (also beyond
  // kMaxExpandedSize), Z_DATA_ERROR (damaged, empty or truncated input) or
  // Z_STREAM_ERROR.
  static std::size_t decompress(const void* input, std::size_t length, ByteArray& out);

  enum class StreamHeader { Zlib, ZlibOrGzip };
  enum class InflateStatus { Ok, Damaged, TooLarge, OutOfMemory, StreamError };
  // Inflates one stream and appends what it holds to `out`, as long as that
  // is at most `limit` bytes. The output grows as the bytes come (whatever
  // the stream claims about its size) and the inflation never starts over.
  // Damaged covers a stream that is cut short, empty or not a stream of the
  // given header. On every failure `out` keeps only what it held before.
  static InflateStatus inflateStream(const void* input, std::size_t length, ByteArray& out, std::size_t limit,
                                     StreamHeader header);

  // Packs `length` bytes at `input` into the blob `out`: kBlobOk, or
  // kBlobOutOfMemory (also for an input longer than a blob can describe) with
  // `out` empty.
  static int compressBlob(ByteArray& out, const void* input, std::size_t length, int level);

  // Unpacks a blob held in memory: kBlobOk, kBlobMissing, kBlobBadFrame or
  // kBlobBadBody. `out` is empty after every failure.
  static int decompressBlob(const void* blob, std::size_t length, ByteArray& out);
  static int decompressBlob(const ByteArray& blob, ByteArray& out) {
    return decompressBlob(blob.data(), blob.size(), out);
  }

  // Unpacks a blob file: kBlobOk, kBlobMissing, kBlobShortHeader,
  // kBlobBadFrame, kBlobBadBody, or kBlobTooLarge when the header announces
  // more than `limit` raw bytes (told before the body is read, and never
  // more than kMaxExpandedSize); bytes after the body are ignored. `out` is
  // empty after every failure.
  static int decompressBlobFile(const std::string& fileName, ByteArray& out, std::size_t limit = kMaxExpandedSize);
};

}  // namespace VKN::Util
