/*
 * Writes a named list of checksum entries into a flat byte value and reads it back with bounds
 * checks. The layout is: name length, name bytes, entry count, then for each entry its id,
 * checksum length and checksum bytes; every integer takes 4 bytes. Reader keeps a position that
 * never passes the size. Any read that would pass the end throws CVKNException through
 * raiseCorrupted. decodeCheckSumValue turns that exception into a diagnostic and a false result.
 */
#include "quote/chunk/CheckSumChunk.h"

#include <climits>

#include "quote/pub/Diagnostics.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

using ChunkDataType::appendInt32;
using ChunkDataType::getInt32;

namespace {

[[noreturn]] void raiseCorrupted() { VKN_THROW(Util::CVKNException, "CCheckSumChunk::deserialize:corrupted data."); }

// Reads the bounded fields of one value.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::int32_t int32() {
    // position_ never exceeds size_, so the subtraction cannot wrap.
    if (size_ - position_ < 4) raiseCorrupted();
    const std::int32_t value = getInt32(data_ + position_);
    position_ += 4;
    return value;
  }
  // A length-prefixed run of bytes.
  const std::uint8_t* bytes(std::int32_t length) {
    // A negative length is rejected before the cast. Comparing against the bytes left, rather than
    // adding to the position, cannot overflow.
    if (length < 0 || static_cast<std::size_t>(length) > size_ - position_) raiseCorrupted();
    const std::uint8_t* at = data_ + position_;
    position_ += static_cast<std::size_t>(length);
    return at;
  }
  std::size_t remaining() const { return size_ - position_; }
  std::size_t position() const { return position_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace

void serializeCheckSum(const std::string& name, const CheckSumEntries& entries, ByteArray& value) {
  value.clear();
  appendInt32(value, static_cast<std::int32_t>(name.size()));
  value.insert(value.end(), name.begin(), name.end());
  appendInt32(value, static_cast<std::int32_t>(entries.size()));
  for (const auto& [id, checksum] : entries) {
    appendInt32(value, id);
    appendInt32(value, static_cast<std::int32_t>(checksum.size()));
    value.insert(value.end(), checksum.begin(), checksum.end());
  }
}

std::size_t deserializeCheckSum(const std::uint8_t* data, std::size_t size, std::string& name,
                                CheckSumEntries& entries) {
  Reader reader(data, size);
  const std::int32_t nameLength = reader.int32();
  const std::uint8_t* nameBytes = reader.bytes(nameLength);
  // name is overwritten before the entries are read, so a later throw leaves the new name together
  // with cleared or partial entries.
  name.assign(reinterpret_cast<const char*>(nameBytes), static_cast<std::size_t>(nameLength));
  const std::int32_t count = reader.int32();
  // Every entry takes at least 8 bytes: a count beyond that cannot be right.
  if (count < 0 || static_cast<std::size_t>(count) > reader.remaining() / 8) raiseCorrupted();
  entries.clear();
  // The check above bounds the count, so a corrupted count cannot force a huge reservation.
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t id = reader.int32();
    const std::int32_t length = reader.int32();
    const std::uint8_t* checksum = reader.bytes(length);
    entries.emplace_back(id, ByteArray(checksum, checksum + length));
  }
  // Returns the bytes consumed; bytes after them are not checked, and decodeCheckSumValue ignores
  // this count.
  return reader.position();
}

bool decodeCheckSumValue(const ByteArray& value, std::string& name, CheckSumEntries& entries,
                         const std::string& fileName, const std::string& key) {
  try {
    deserializeCheckSum(value.data(), value.size(), name, entries);
    return true;
  } catch (const Util::CVKNException&) {
    VKN::Util::diag("校验和记录已损坏,按无记录处理:[%s:checksum]%s\n", fileName.c_str(), key.c_str());
    VKN::Util::diagFlush();
    return false;
  }
}

}  // namespace VKN::VKNChunk
