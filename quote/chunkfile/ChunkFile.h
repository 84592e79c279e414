// Chunk data files: a 60-byte header (tag, version, record count, MD5 of the
// records) followed by length-prefixed key and value records, one database
// entry each. Stored plain or as a gzip stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/chunkfile/Md5.h"
#include "quote/pub/ChunkDataType.h"

namespace VKN::VKNChunk {

using ChunkDataType::ByteArray;

inline constexpr char kChunkFileTag[] = "DD7FB074-9E80-4d55-B6C0-DE822590A6FA";
inline constexpr std::size_t kChunkFileTagSize = sizeof kChunkFileTag - 1;
inline constexpr std::int32_t kChunkFileVersion = 256;
inline constexpr std::size_t kChunkFileHeaderSize = 60;
static_assert(kChunkFileTagSize + 4 + 4 + Util::kMd5Size == kChunkFileHeaderSize);

struct ChunkFileHeader {
  char tag[kChunkFileTagSize] = {};
  std::int32_t version = 0;
  std::int32_t count = 0;
  std::uint8_t digest[Util::kMd5Size] = {};
};

// Reads the records of one file image held in memory. Every length is checked
// against the bytes that remain: a record that runs past the image, a
// negative length or a count larger than the records present ends the
// reading with status kBad; nothing outside the image is touched.
class CChunkFileReader {
 public:
  static constexpr int kReady = 0;
  static constexpr int kBad = -1;  // bad header, or a record that does not fit
  static constexpr int kAllRead = 1;

  // Takes the header from the image (which must outlive the reader): status
  // kReady when tag and version are right (kAllRead at once for a count of
  // 0), kBad otherwise.
  void attach(const void* image, std::size_t length);

  // 0 and the next record (pointers into the image), or -1 when the status
  // is not kReady. The status becomes kAllRead after the last record.
  int next(const std::uint8_t** key, std::int32_t* keyLength, const std::uint8_t** value, std::int32_t* valueLength);

  int status() const { return status_; }
  std::int32_t recordsRead() const { return recordsRead_; }
  // True once every record the header counts was read and no byte of the
  // image is left over: the file was whole.
  bool readToTheEnd() const { return status_ == kAllRead && position_ == length_; }
  const ChunkFileHeader& header() const { return header_; }

 private:
  // Reads a length and the bytes it announces; false when they do not fit.
  bool takeField(const std::uint8_t** bytes, std::int32_t* length);

  const std::uint8_t* image_ = nullptr;
  std::size_t length_ = 0;
  std::size_t position_ = 0;
  ChunkFileHeader header_;
  int status_ = kBad;
  std::int32_t recordsRead_ = 0;
};

// Builds a chunk data file: records are added in order, the header's count
// and digest follow from them.
class CChunkFileWriter {
 public:
  void add(const void* key, std::size_t keyLength, const void* value, std::size_t valueLength);
  void add(const ByteArray& key, const ByteArray& value);

  std::int32_t count() const { return count_; }
  // Header and records.
  ByteArray image() const;
  // Writes image() to `path` (under a temporary name first, then renamed into
  // place). Raises CCreateWritableFileFailException.
  void writeFile(const std::string& path) const;

 private:
  ByteArray records_;
  std::int32_t count_ = 0;
};

// The largest file readPackedFile expands; a larger one is refused.
inline constexpr std::size_t kMaxPackedFileSize = std::size_t{256} << 20;

// Reads a whole file into `out`, expanding a gzip stream and taking any other
// file as it is. Raises COpenFileFailedException (cannot be opened),
// CStatFileException (size unknown) or CReadFileException (damaged stream,
// or more than kMaxPackedFileSize bytes), each naming the file and why.
void readPackedFile(const std::string& path, ByteArray& out);

}  // namespace VKN::VKNChunk
