// The stored forms shared by the chunk store: byte arrays, little-endian
// integers, the key types of chunk databases and the quote record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VKN::ChunkDataType {

using ByteArray = std::vector<std::uint8_t>;

inline void putInt32(std::uint8_t* out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline std::int32_t getInt32(const std::uint8_t* in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

inline void putInt16(std::uint8_t* out, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out[0] = static_cast<std::uint8_t>(bits);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
}

inline std::int16_t getInt16(const std::uint8_t* in) { return static_cast<std::int16_t>(in[0] | (in[1] << 8)); }

inline void appendInt32(ByteArray& out, std::int32_t value) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  putInt32(out.data() + at, value);
}

// The stored width of an integer key: `long` keys are 32-bit, `short` keys
// 16-bit, whatever the compiler's widths.
template <class T>
struct IndexWidth;
template <>
struct IndexWidth<long> {
  using type = std::int32_t;
};
template <>
struct IndexWidth<short> {
  using type = std::int16_t;
};

// An integer key, stored as its bytes in little-endian order.
template <class T>
class CIndex {
 public:
  using value_type = typename IndexWidth<T>::type;
  static constexpr std::size_t kSize = sizeof(value_type);

  CIndex() = default;
  CIndex(value_type value) : value_(value) {}  // NOLINT: a key is its number

  value_type value() const { return value_; }

  ByteArray bytes() const {
    ByteArray out(kSize);
    if constexpr (kSize == 4) {
      putInt32(out.data(), value_);
    } else {
      putInt16(out.data(), value_);
    }
    return out;
  }

 private:
  value_type value_ = 0;
};

// A byte-string key, stored as its bytes without terminator.
class StringIndex {
 public:
  StringIndex() = default;
  StringIndex(std::string text) : text_(std::move(text)) {}  // NOLINT: a key is its text

  const std::string& text() const { return text_; }
  ByteArray bytes() const { return ByteArray(text_.begin(), text_.end()); }

 private:
  std::string text_;
};

// A keyed array of fixed-size items (the key is the 32-bit index). An item
// type T packs itself: `static constexpr std::size_t kPackedSize`,
// `void pack(std::uint8_t* out) const` and `void unpack(const std::uint8_t* in)`
// over exactly kPackedSize little-endian bytes.
template <class T>
struct CQuote {
  std::int32_t index = 0;
  std::vector<T> items;
};

}  // namespace VKN::ChunkDataType
