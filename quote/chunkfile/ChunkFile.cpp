/*
 * Writes, reads and unpacks chunk data files. The writer gathers length-prefixed key and value
 * fields in one buffer and counts the records. image() then puts the 60-byte header (tag, version,
 * count, MD5 of the record bytes) in front. The reader checks that header and walks the records in
 * place, checking every length against the bytes left. readPackedFile loads a whole file into
 * memory, expanding it through zlib, up to kMaxPackedFileSize.
 */
#include "quote/chunkfile/ChunkFile.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/os/files.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

using ChunkDataType::getInt32;
using ChunkDataType::putInt32;

// Every field is reset before any check, so reattaching never carries status or position over from
// an earlier image; reading starts just past the header.
void CChunkFileReader::attach(const void* image, std::size_t length) {
  image_ = static_cast<const std::uint8_t*>(image);
  length_ = length;
  position_ = kChunkFileHeaderSize;
  recordsRead_ = 0;
  header_ = ChunkFileHeader{};
  status_ = kBad;
  // A null image or one shorter than the header leaves the status kBad, so next answers -1.
  if (!image_ || length_ < kChunkFileHeaderSize) return;

  std::memcpy(header_.tag, image_, kChunkFileTagSize);
  // The tag fills bytes 0 to 35, the version sits at 36, the count at 40 and the digest from 44 to
  // the header's end at 60.
  header_.version = getInt32(image_ + 36);
  header_.count = getInt32(image_ + 40);
  std::memcpy(header_.digest, image_ + 44, Util::kMd5Size);
  if (std::memcmp(header_.tag, kChunkFileTag, kChunkFileTagSize) != 0 || header_.version != kChunkFileVersion ||
      header_.count < 0)
    return;
  // A count of 0 is complete at once; next then answers -1 without touching the records.
  status_ = header_.count == 0 ? kAllRead : kReady;
}

bool CChunkFileReader::takeField(const std::uint8_t** bytes, std::int32_t* length) {
  // Compares against the bytes left rather than adding to position_, so a huge size cannot
  // overflow. For example, with length 70 and position 60, a size of 7 fails because 7 > 70 - 60 -
  // 4 = 6.
  if (length_ - position_ < 4) return false;
  const std::int32_t size = getInt32(image_ + position_);
  if (size < 0 || static_cast<std::size_t>(size) > length_ - position_ - 4) return false;
  *bytes = image_ + position_ + 4;
  *length = size;
  position_ += 4 + static_cast<std::size_t>(size);
  return true;
}

int CChunkFileReader::next(const std::uint8_t** key, std::int32_t* keyLength, const std::uint8_t** value,
                           std::int32_t* valueLength) {
  if (status_ != kReady) return -1;
  // If the key fits but the value does not, the key's bytes stay consumed; kBad makes every later
  // call answer -1.
  if (!takeField(key, keyLength) || !takeField(value, valueLength)) {
    status_ = kBad;
    return -1;
  }
  // With a count of 3, the third record sets kAllRead; any bytes after it remain, and readToTheEnd
  // then answers false.
  if (++recordsRead_ == header_.count) status_ = kAllRead;
  return 0;
}

void CChunkFileWriter::add(const void* key, std::size_t keyLength, const void* value, std::size_t valueLength) {
  // Each length must fit the signed 32-bit prefix that is written before its bytes.
  if (keyLength > INT32_MAX || valueLength > INT32_MAX)
    VKN_THROW(Util::CArgumentException, "chunk file record too long");
  const auto append = [this](const void* bytes, std::size_t length) {
    ChunkDataType::appendInt32(records_, static_cast<std::int32_t>(length));
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    records_.insert(records_.end(), first, first + length);
  };
  // Each field is a 4-byte length and then its bytes; a 2-byte key and a 5-byte value add 4+2+4+5
  // = 15 bytes.
  append(key, keyLength);
  append(value, valueLength);
  ++count_;
}

void CChunkFileWriter::add(const ByteArray& key, const ByteArray& value) {
  add(key.data(), key.size(), value.data(), value.size());
}

ByteArray CChunkFileWriter::image() const {
  ByteArray out(kChunkFileHeaderSize);
  std::memcpy(out.data(), kChunkFileTag, kChunkFileTagSize);
  putInt32(out.data() + 36, kChunkFileVersion);
  putInt32(out.data() + 40, count_);
  // The digest covers only the record bytes, not the header; every header byte is written before
  // the records are appended.
  Util::md5Buffer(out.data() + 44, records_.data(), records_.size());
  out.insert(out.end(), records_.begin(), records_.end());
  return out;
}

void CChunkFileWriter::writeFile(const std::string& path) const {
  const ByteArray bytes = image();
  try {
    qxos::writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception& error) {
    // Errors from the atomic write are rethrown as the module's exception, keeping their message.
    VKN_THROW(Util::CCreateWritableFileFailException, "%s", error.what());
  }
}

namespace {

// Each gzread asks for this many bytes, and the buffer is grown whenever fewer than this many are
// free.
constexpr unsigned kReadStep = 4096;

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};

}  // namespace

void readPackedFile(const std::string& path, ByteArray& out) {
  out.clear();
  // zlib's gzread returns a file that is not gzip byte for byte, so plain files pass through the
  // same loop.
  std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.c_str(), "rb"));
  if (!file) {
    const int error = errno;
    VKN_THROW(Util::COpenFileFailedException, "cannot open %s: %s", path.c_str(), std::strerror(error));
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    const int error = errno;
    VKN_THROW(CStatFileException, "cannot read the size of %s: %s", path.c_str(), std::strerror(error));
  }

  // Starts at the on-disk size clamped between 4096 bytes and the limit; a 10,000-byte file starts
  // with a 10,000-byte buffer.
  out.resize(std::clamp<std::size_t>(static_cast<std::size_t>(status.st_size), kReadStep, kMaxPackedFileSize));
  std::size_t used = 0;
  for (;;) {
    // With a 10,000-byte buffer and 8,192 bytes used, only 1,808 are free, so the buffer grows to
    // 20,000. Once it is at the limit with under 4096 bytes free, the file is refused even if its
    // stream is about to end.
    if (out.size() - used < kReadStep) {
      if (out.size() >= kMaxPackedFileSize) {
        out.clear();
        VKN_THROW(CReadFileException, "%s is larger than the limit of %zu bytes", path.c_str(), kMaxPackedFileSize);
      }
      out.resize(std::min(out.size() * 2, kMaxPackedFileSize));
    }
    const int got = gzread(file.get(), out.data() + used, kReadStep);
    if (got < 0) {
      int code = 0;
      const std::string reason = gzerror(file.get(), &code);
      out.clear();
      VKN_THROW(CReadFileException, "%s does not expand: %s", path.c_str(), reason.c_str());
    }
    // Zero bytes means the stream is exhausted.
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  // A gzip stream that ends early reads as far as it goes; only the close
  // tells.
  if (gzclose_r(file.release()) != Z_OK) {
    out.clear();
    VKN_THROW(CReadFileException, "%s ends inside its stream", path.c_str());
  }
  // Trims the spare capacity left by the doubling down to the bytes actually read.
  out.resize(used);
}

}  // namespace VKN::VKNChunk
