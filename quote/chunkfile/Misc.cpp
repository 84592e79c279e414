/*
 * Implements the zlib routines and the packed blob format declared with them. compress and
 * compressBlob each deflate in a single call into a buffer sized from compressBound. decompress
 * runs inflateStream with the kMaxExpandedSize cap and turns its statuses into CVKNException
 * texts. Both blob readers share two helpers: readFrame takes the lengths and the digest pointer
 * out of the 32-byte header, and unpackBody checks the body's MD5 before inflating it to exactly
 * the raw length. decompressBlobFile reads the header on its own first, so a file that is too
 * large or cut short is refused before any body buffer is made.
 */
#include "quote/chunkfile/Misc.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "quote/chunkfile/Md5.h"
#include "quote/pub/VKNException.h"

namespace VKN::Util {

using ChunkDataType::getInt32;
using ChunkDataType::putInt32;

namespace {

// These are the first four header bytes. Bytes 4..7 stay zero, the raw length sits at offset 8,
// the packed length at 12 and the body's MD5 at 16.
constexpr char kBlobMagic[4] = {'V', 'K', 'N', 'Z'};
constexpr std::size_t kInflateStep = 64 * 1024;

struct BlobFrame {
  std::int32_t rawLength = 0;
  std::int32_t packedLength = 0;
  // digest points into the caller's header buffer, so a frame is only usable while that buffer
  // lives.
  const std::uint8_t* digest = nullptr;
};

// Reads the header; false when the magic is wrong.
bool readFrame(const std::uint8_t* header, BlobFrame& frame) {
  // Only the magic is checked here. The callers test the lengths, because the memory reader and
  // the file reader check them differently.
  if (std::memcmp(header, kBlobMagic, sizeof kBlobMagic) != 0) return false;
  frame.rawLength = getInt32(header + 8);
  frame.packedLength = getInt32(header + 12);
  frame.digest = header + 16;
  return true;
}

// Checks the body against the frame's digest and inflates it to exactly the
// raw length.
int unpackBody(const BlobFrame& frame, const std::uint8_t* body, ByteArray& out) {
  std::uint8_t digest[kMd5Size];
  md5Buffer(digest, body, static_cast<std::size_t>(frame.packedLength));
  // The digest is checked first, so a changed body is refused before zlib reads it. A mismatch
  // counts as a bad frame, not a bad body.
  if (std::memcmp(digest, frame.digest, kMd5Size) != 0) return CInternalZipUtil::kBlobBadFrame;
  if (frame.rawLength < 0 || static_cast<std::size_t>(frame.rawLength) > CInternalZipUtil::kMaxExpandedSize)
    return CInternalZipUtil::kBlobBadBody;
  out.resize(static_cast<std::size_t>(frame.rawLength));
  uLongf produced = out.size();
  // uncompress writes at most out.size() bytes, so a body that expands further fails. A shorter
  // result fails the size comparison: a raw length of 100 with 90 bytes produced gives
  // kBlobBadBody.
  if (::uncompress(out.data(), &produced, body, static_cast<uLong>(frame.packedLength)) != Z_OK ||
      produced != out.size()) {
    out.clear();
    return CInternalZipUtil::kBlobBadBody;
  }
  return CInternalZipUtil::kBlobOk;
}

struct InflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::size_t CInternalZipUtil::compress(const ByteArray& input, ByteArray& out) {
  // The bound is never too small, so one call does.
  uLongf size = std::max<uLong>(2 * input.size(), compressBound(input.size()));
  out.resize(size);
  // The level is fixed at 9 here, unlike compressBlob, whose caller picks it.
  const int result = compress2(out.data(), &size, input.data(), input.size(), 9);
  if (result != Z_OK) {
    out.clear();
    VKN_THROW(CVKNException, "CInternalZipUtil::compress:No memory available.");
  }
  out.resize(size);
  return size;
}

CInternalZipUtil::InflateStatus CInternalZipUtil::inflateStream(const void* input, std::size_t length, ByteArray& out,
                                                                std::size_t limit, StreamHeader header) {
  // These are the bytes out held before the call. Every failure path truncates back to this size,
  // so no appended output survives a failure.
  const std::size_t kept = out.size();
  const auto fail = [&out, kept](InflateStatus status) {
    out.resize(kept);
    return status;
  };
  z_stream stream{};
  // Window bits 15 accept only a zlib header. Adding 32 (giving 47) makes zlib detect a zlib or
  // gzip header by itself.
  if (inflateInit2(&stream, header == StreamHeader::ZlibOrGzip ? 47 : 15) != Z_OK) return InflateStatus::OutOfMemory;
  std::unique_ptr<z_stream, InflateEnd> inflater(&stream);
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  // zlib counts input in uInt, so an input above UINT_MAX is fed in slices. unread holds the rest
  // and refills avail_in once a slice is used up.
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(length, UINT_MAX));
  std::size_t unread = length - stream.avail_in;  // beyond one call's reach

  // Inflates straight into `out`, which grows by doubling, as the bytes
  // really come, up to one byte past the limit (so that passing it shows).
  // Nothing the stream announces about its size is believed.
  std::size_t used = kept;
  // Worked example: 1,000 input bytes under a 256 MiB limit start with 64 KiB of room. A limit of
  // 10 starts with 11 bytes, so an eleventh byte shows the stream is too long.
  out.resize(kept + std::min(std::max(2 * length, kInflateStep), limit + 1));
  for (;;) {
    if (used == out.size()) {
      const std::size_t produced = used - kept;
      if (produced > limit) return fail(InflateStatus::TooLarge);
      // The room doubles what was produced so far, capped at limit + 1. For example, 64 KiB grows
      // to 128 KiB, then to 256 KiB.
      out.resize(kept + std::min(2 * produced, limit + 1));
    }
    if (stream.avail_in == 0 && unread > 0) {
      stream.avail_in = static_cast<uInt>(std::min<std::size_t>(unread, UINT_MAX));
      unread -= stream.avail_in;
    }
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT_MAX));
    const int result = ::inflate(&stream, Z_SYNC_FLUSH);
    used = static_cast<std::size_t>(stream.next_out - out.data());
    if (result == Z_MEM_ERROR) return fail(InflateStatus::OutOfMemory);
    if (result == Z_STREAM_ERROR) return fail(InflateStatus::StreamError);
    // Z_BUF_ERROR: no progress was possible, the input ended before the
    // stream did.
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_BUF_ERROR) return fail(InflateStatus::Damaged);
    // This is checked after every call too, because the last call can pass the limit without
    // filling the buffer.
    if (used - kept > limit) return fail(InflateStatus::TooLarge);
    if (result == Z_STREAM_END) break;
  }
  out.resize(used);
  return InflateStatus::Ok;
}

std::size_t CInternalZipUtil::decompress(const void* input, std::size_t length, ByteArray& out) {
  switch (inflateStream(input, length, out, kMaxExpandedSize, StreamHeader::ZlibOrGzip)) {
    case InflateStatus::Ok:
      return out.size();
    case InflateStatus::Damaged:
      VKN_THROW(CVKNException, "CInternalZipUtil::decompress:Z_DATA_ERROR");
    case InflateStatus::StreamError:
      VKN_THROW(CVKNException, "CInternalZipUtil::decompress:Z_STREAM_ERROR");
    // Passing the cap is reported with the memory-error text.
    case InflateStatus::TooLarge:
    case InflateStatus::OutOfMemory:
      break;
  }
  VKN_THROW(CVKNException, "CInternalZipUtil::decompress:Z_MEM_ERROR");
}

int CInternalZipUtil::compressBlob(ByteArray& out, const void* input, std::size_t length, int level) {
  out.clear();
  // The header stores lengths as int32, so a longer input cannot be described.
  if (length > INT32_MAX) return kBlobOutOfMemory;
  // The header starts zero-filled. That leaves bytes 4..7 zero, and for an empty input it also
  // leaves the packed length and digest zero, giving a 32-byte blob.
  ByteArray blob(kBlobHeaderSize, 0);
  std::memcpy(blob.data(), kBlobMagic, sizeof kBlobMagic);
  putInt32(blob.data() + 8, static_cast<std::int32_t>(length));
  if (length > 0) {
    uLongf packed = compressBound(length);
    blob.resize(kBlobHeaderSize + packed);
    if (compress2(blob.data() + kBlobHeaderSize, &packed, static_cast<const Bytef*>(input), length, level) != Z_OK ||
        packed > INT32_MAX)
      return kBlobOutOfMemory;
    blob.resize(kBlobHeaderSize + packed);
    putInt32(blob.data() + 12, static_cast<std::int32_t>(packed));
    // The digest covers only the body, which is exactly what unpackBody checks.
    md5Buffer(blob.data() + 16, blob.data() + kBlobHeaderSize, packed);
  }
  // out is assigned only on success, so after the clear above every failure leaves it empty.
  out = std::move(blob);
  return kBlobOk;
}

int CInternalZipUtil::decompressBlob(const void* blob, std::size_t length, ByteArray& out) {
  out.clear();
  if (!blob || length < kBlobHeaderSize) return kBlobMissing;
  const auto* bytes = static_cast<const std::uint8_t*>(blob);
  BlobFrame frame;
  // A blob held in memory must be exactly 32 + P bytes. Trailing bytes are refused here, while the
  // file reader ignores them.
  if (!readFrame(bytes, frame) || frame.packedLength < 0 ||
      length != kBlobHeaderSize + static_cast<std::size_t>(frame.packedLength))
    return kBlobBadFrame;
  // An empty body gives empty output, whatever raw length the header holds.
  if (frame.packedLength == 0) return kBlobOk;
  return unpackBody(frame, bytes + kBlobHeaderSize, out);
}

int CInternalZipUtil::decompressBlobFile(const std::string& fileName, ByteArray& out, std::size_t limit) {
  out.clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
  if (!file) return kBlobMissing;
  std::uint8_t header[kBlobHeaderSize];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return kBlobShortHeader;
  BlobFrame frame;
  if (!readFrame(header, frame) || frame.packedLength < 0) return kBlobBadFrame;
  if (frame.packedLength == 0) return kBlobOk;
  // This runs before any body byte is read, so a huge announced size costs no reading. unpackBody
  // still caps the output at kMaxExpandedSize.
  if (frame.rawLength > 0 && static_cast<std::size_t>(frame.rawLength) > limit) return kBlobTooLarge;

  // The body must be there before a buffer of its announced size is made.
  struct stat status {};
  // Worked example: a 132-byte file has 100 body bytes, so a packed length of 101 is refused
  // before 101 bytes are allocated.
  if (::fstat(fileno(file.get()), &status) != 0 ||
      status.st_size - static_cast<off_t>(kBlobHeaderSize) < frame.packedLength)
    return kBlobBadFrame;
  ByteArray body(static_cast<std::size_t>(frame.packedLength));
  if (std::fread(body.data(), 1, body.size(), file.get()) != body.size()) return kBlobBadFrame;
  return unpackBody(frame, body.data(), out);
}

}  // namespace VKN::Util
