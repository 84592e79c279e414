// Field-by-field writing and reading of stored records: integers and floats
// little-endian, no padding, any alignment. storeLE/loadLE put or take one
// field at a given place; ByteWriter and ByteReader walk a record field after
// field. The reader checks every field against the bytes that remain and
// raises Error (a member of the module's exception family) naming the record
// instead of reading past the end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quote/pub/ChunkDataType.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk::detail {

class ByteWriter {
 public:
  explicit ByteWriter(std::uint8_t* out) : out_(out) {}

  void putUint8(std::uint8_t value) { out_[position_++] = value; }
  void putInt16(std::int16_t value) {
    ChunkDataType::putInt16(out_ + position_, value);
    position_ += 2;
  }
  void putInt32(std::int32_t value) {
    ChunkDataType::putInt32(out_ + position_, value);
    position_ += 4;
  }
  void putFloat(float value) { putInt32(std::bit_cast<std::int32_t>(value)); }
  void putZeros(std::size_t count) {
    std::memset(out_ + position_, 0, count);
    position_ += count;
  }
  void putBytes(const void* bytes, std::size_t count) {
    if (count) std::memcpy(out_ + position_, bytes, count);
    position_ += count;
  }

  std::size_t position() const { return position_; }

 private:
  std::uint8_t* out_;
  std::size_t position_ = 0;
};

template <class Error>
class ByteReader {
 public:
  // `record` names what is read, for the error message.
  ByteReader(const std::uint8_t* in, std::size_t length, const char* record)
      : in_(in), length_(length), record_(record) {}

  std::size_t remaining() const { return length_ - position_; }
  std::size_t position() const { return position_; }

  // Raises Error unless `count` fields of `width` bytes remain (used before a
  // list is sized from a stored count).
  void require(std::size_t count, std::size_t width) const {
    if (width != 0 && count > remaining() / width) {
      VKN_THROW(Error, "%s is damaged: %zu fields of %zu bytes announced at offset %zu, %zu bytes left", record_, count,
                width, position_, remaining());
    }
  }

  std::uint8_t getUint8() {
    require(1, 1);
    return in_[position_++];
  }
  std::int16_t getInt16() { return ChunkDataType::getInt16(take(2)); }
  std::int32_t getInt32() { return ChunkDataType::getInt32(take(4)); }
  float getFloat() { return std::bit_cast<float>(getInt32()); }
  // The next `count` bytes, in place.
  const std::uint8_t* take(std::size_t count) {
    require(count, 1);
    const std::uint8_t* at = in_ + position_;
    position_ += count;
    return at;
  }
  void skip(std::size_t count) { take(count); }

 private:
  const std::uint8_t* in_;
  std::size_t length_;
  std::size_t position_ = 0;
  const char* record_;
};

}  // namespace VKN::VKNChunk::detail

#include <string>
#include <utility>
#include <vector>

namespace VKN::VKNChunk {

namespace detail {
template <std::size_t Size>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
  using type = std::uint8_t;
};
template <>
struct UnsignedOfSize<2> {
  using type = std::uint16_t;
};
template <>
struct UnsignedOfSize<4> {
  using type = std::uint32_t;
};
template <>
struct UnsignedOfSize<8> {
  using type = std::uint64_t;
};
}  // namespace detail

// Writes `value` (an integer or floating-point field) at `out`.
template <class T>
void storeLE(std::uint8_t* out, T value) {
  using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
  const Bits bits = std::bit_cast<Bits>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Reads a field of type T from `in`.
template <class T>
T loadLE(const std::uint8_t* in) {
  using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
  Bits bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(Bits{in[i]} << (8 * i));
  return std::bit_cast<T>(bits);
}

// Builds a stored value at the end of a growing byte vector: fields
// little-endian, texts as a u32 byte length followed by the bytes.
class ByteAppender {
 public:
  explicit ByteAppender(std::size_t capacity = 0) { bytes_.reserve(capacity); }

  template <class T>
  void field(T value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    storeLE(bytes_.data() + at, value);
  }
  void text(const std::string& value) {
    field(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace VKN::VKNChunk
