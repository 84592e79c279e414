// Stock-id and trade-date files: a 1052-byte header (value count, packed
// length, 0, MD5 of the packed bytes, 1024 zero bytes) and a bzip2 stream of
// 32-bit little-endian values.
#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/error.h"
#include "platform/os/files.h"
#include "quote/chunkfile/Md5.h"
#include "quote/model/StockQuoteInfoEnum.h"
#include "quote/pub/RecordBytes.h"

namespace VKN::VKNChunk {

namespace {

using ChunkDataType::CQuoteDate;
using ChunkDataType::CQuoteID;

// The digest sits after the three leading int32 fields, and the body starts right after the
// header.
constexpr std::size_t kHeaderSize = 1052;
constexpr std::size_t kDigestOffset = 12;
static_assert(4 + 4 + 4 + Util::kMd5Size + 1024 == kHeaderSize);

// These are the bzip2 parameters: 900 kB blocks, the highest work factor, no diagnostic output,
// and the normal-memory decompressor.
constexpr int kBlockSize100k = 9;
constexpr int kWorkFactor = 100;
constexpr int kVerbosity = 0;
constexpr int kSmall = 0;

// Values are numbered with 16-bit indexes from 0: a file holds at most this
// many.
constexpr std::size_t kMaxValues = std::size_t{CStockQuoteInfoEnum::kMaxIndex} + 1;
// The compressor's output never needs more than 1 % + 600 bytes over its
// input; the first attempt starts at twice the input.
constexpr std::size_t kMinPackBuffer = 600;
// Longest body read: what the most values a file may hold can pack to.
constexpr std::size_t kMaxPackedLength = kMaxValues * 4 * 2 + kMinPackBuffer;

// The kind only chooses the wording of the corruption message.
enum class ValueFile { StockIds, TradeDates };

[[noreturn]] void raiseCorrupted(ValueFile kind, const char* path, int error, const char* message) {
  if (kind == ValueFile::StockIds) {
    VKN_THROW(Util::CVKNException, "Stockid file corrupted :\"%s\",err=%d,msg=%s\n", path, error, message);
  }
  VKN_THROW(Util::CVKNException, "Tradedate file corrupted :\"%s\",err=%d,msg=%s\n", path, error, message);
}

[[noreturn]] void raiseCannotOpen(const char* path, int error, const char* message) {
  VKN_THROW(Util::CVKNException, "File couldn't be open:\"%s\",err=%d,msg=%s\n", path, error, message);
}

// Each value takes 4 bytes through putInt32. The output buffer starts at twice the input or 600
// bytes, whichever is more, and doubles while bzip2 answers BZ_OUTBUFF_FULL. For example, 1000
// values are 4000 raw bytes tried first in 8000, and 10 values are 40 bytes tried in 600. Any
// other bzip2 result raises CVKNException.
ByteArray packValues(const IdList& values) {
  // One spare byte: the compressor refuses a null source even for no values.
  ByteArray raw(values.size() * 4 + 1);
  for (std::size_t i = 0; i < values.size(); ++i) ChunkDataType::putInt32(raw.data() + 4 * i, values[i]);
  std::size_t capacity = std::max(values.size() * 8, kMinPackBuffer);
  for (;;) {
    ByteArray packed(capacity);
    auto length = static_cast<unsigned int>(capacity);
    const int result =
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length, reinterpret_cast<char*>(raw.data()),
                                 static_cast<unsigned int>(values.size() * 4), kBlockSize100k, kVerbosity, kWorkFactor);
    if (result == BZ_OK) {
      packed.resize(length);
      return packed;
    }
    if (result != BZ_OUTBUFF_FULL) {
      VKN_THROW(Util::CVKNException, "bzip2 could not pack %zu values: error %d", values.size(), result);
    }
    capacity *= 2;
  }
}

// The header count only sizes the first attempt: a count of 300 starts at 1200 bytes, and a count
// of 0 or less starts at 4. The number of values returned comes from the unpacked length, and
// trailing bytes short of a whole value are dropped.
IdList unpackValues(ValueFile kind, const char* path, const ByteArray& body, std::int32_t count) {
  const std::size_t limit = kMaxValues * 4;
  std::size_t capacity = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(count, 1)), 1, kMaxValues) * 4;
  ByteArray raw;
  for (;;) {
    raw.resize(capacity);
    auto length = static_cast<unsigned int>(capacity);
    const int result = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(raw.data()), &length,
                                                  const_cast<char*>(reinterpret_cast<const char*>(body.data())),
                                                  static_cast<unsigned int>(body.size()), kSmall, kVerbosity);
    if (result == BZ_OK) {
      raw.resize(length);
      break;
    }
    if (result != BZ_OUTBUFF_FULL) raiseCorrupted(kind, path, result, "the body does not unpack");
    // Capacity doubles but is capped at kMaxValues*4. A body that still overflows at that cap
    // holds more values than can be indexed, so it raises.
    if (capacity >= limit) raiseCorrupted(kind, path, result, "more values than 16-bit indexes can number");
    capacity = std::min(capacity * 2, limit);
  }
  IdList values(raw.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = ChunkDataType::getInt32(raw.data() + 4 * i);
  return values;
}

void writeValueFile(const char* path, const IdList& values) {
  const ByteArray body = packValues(values);
  // Zero-filling leaves the 1024 bytes after the digest at 0.
  ByteArray file(kHeaderSize + body.size(), 0);
  detail::ByteWriter header(file.data());
  header.putInt32(static_cast<std::int32_t>(values.size()));
  header.putInt32(static_cast<std::int32_t>(body.size()));
  header.putInt32(0);
  // The digest covers the body only, not the header.
  Util::md5Buffer(file.data() + kDigestOffset, body.data(), body.size());
  std::copy(body.begin(), body.end(), file.begin() + static_cast<std::ptrdiff_t>(kHeaderSize));
  try {
    // An OsError from the atomic write is reported as a file that cannot be opened, carrying the
    // current errno.
    qxos::writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  } catch (const qxos::OsError& error) {
    raiseCannotOpen(path, errno, error.what());
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

IdList readValueFile(ValueFile kind, const char* path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) raiseCannotOpen(path, errno, std::strerror(errno));
  // Each report takes errno at the moment it is made. A null message is replaced by that errno's
  // strerror text.
  const auto corrupted = [&](const char* message) {
    const int error = errno;
    raiseCorrupted(kind, path, error, message ? message : std::strerror(error));
  };

  std::uint8_t header[kHeaderSize];
  if (std::fread(header, 1, kHeaderSize, file.get()) != kHeaderSize) corrupted("the header is incomplete");
  const std::int32_t count = ChunkDataType::getInt32(header);
  const std::int32_t packedLength = ChunkDataType::getInt32(header + 4);
  if (std::fseek(file.get(), 0, SEEK_END) != 0) corrupted(nullptr);
  const long fileSize = std::ftell(file.get());
  // packedLength must be non-negative, no more than kMaxPackedLength, and fit in the bytes after
  // the header. Bytes beyond the body are allowed and ignored. The full header read has already
  // shown the file holds at least kHeaderSize bytes.
  if (packedLength < 0 || static_cast<std::size_t>(packedLength) > kMaxPackedLength || fileSize < 0 ||
      static_cast<std::size_t>(packedLength) > static_cast<std::size_t>(fileSize) - kHeaderSize) {
    corrupted("the packed length does not match the file");
  }
  ByteArray body(static_cast<std::size_t>(packedLength));
  if (std::fseek(file.get(), static_cast<long>(kHeaderSize), SEEK_SET) != 0 ||
      std::fread(body.data(), 1, body.size(), file.get()) != body.size()) {
    corrupted("the body is incomplete");
  }
  std::uint8_t digest[Util::kMd5Size];
  Util::md5Buffer(digest, body.data(), body.size());
  // The message of a wrong digest carries the C library's current error, as
  // the file's other readers report it.
  if (std::memcmp(digest, header + kDigestOffset, Util::kMd5Size) != 0) corrupted(nullptr);
  // The file is closed before decompressing, which may take several attempts.
  file.reset();
  return unpackValues(kind, path, body, count);
}

}  // namespace

// Writes the ids held in the store in ascending order. loadStockIds also rebuilds the in-memory id
// lookups along the way.
std::int32_t CStockQuoteInfoEnum::writeStockIdFile(const char* path) {
  IdList ids;
  loadStockIds(ids);
  std::sort(ids.begin(), ids.end());
  writeValueFile(path, ids);
  return static_cast<std::int32_t>(ids.size());
}

// Dates are written in the order loadTradeDates reads them, and that call also resets the
// in-memory date lookups.
std::int32_t CStockQuoteInfoEnum::writeTradeDateFile(const char* path) {
  IdList dates;
  loadTradeDates(dates);
  writeValueFile(path, dates);
  return static_cast<std::int32_t>(dates.size());
}

std::int32_t CStockQuoteInfoEnum::readStockIdFile(const char* path) {
  IdList ids = readValueFile(ValueFile::StockIds, path);
  // Indexes are positions in ascending id order from 0, so ids {30, 10, 20} become (0, 10), (1,
  // 20), (2, 30). Only the store is written here; the in-memory lookups keep their contents.
  std::sort(ids.begin(), ids.end());
  std::vector<CQuoteID> records(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) records[i] = {static_cast<std::int16_t>(i), ids[i]};
  quoteIds_->insertAll(records, true, DB_KEYFIRST);
  return static_cast<std::int32_t>(ids.size());
}

std::int32_t CStockQuoteInfoEnum::readTradeDateFile(const char* path) {
  const IdList dates = readValueFile(ValueFile::TradeDates, path);
  std::vector<CQuoteDate> records(dates.size());
  // There is no sort here: each date takes its position in the file as its index.
  for (std::size_t i = 0; i < dates.size(); ++i) records[i] = {static_cast<std::int16_t>(i), dates[i]};
  quoteDates_->insertAll(records, true, DB_KEYFIRST);
  return static_cast<std::int32_t>(dates.size());
}

}  // namespace VKN::VKNChunk
