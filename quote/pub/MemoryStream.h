// Standard streams over memory, for serialising records into byte arrays
// and back. Integers are 4 bytes little-endian; a string is its 32-bit length
// followed by its bytes.
//
// Output streams raise std::ios_base::failure when a write does not fit
// (after storing what fits). The input stream never reads past its buffer:
// a short read sets end-of-file and failure on the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace VKN::Util {

class mem_ostream : protected std::streambuf, public std::ostream {
 public:
  mem_ostream(char* buffer, std::size_t capacity);

  mem_ostream& writeInt(std::int32_t value);
  mem_ostream& writeString(const std::string& value);

  const char* data() const { return pbase(); }
  std::size_t size() const { return static_cast<std::size_t>(pptr() - pbase()); }
  std::size_t capacity() const { return static_cast<std::size_t>(epptr() - pbase()); }

  // Back to the start with the full capacity; the state is cleared.
  void rewind();

 protected:
  // Points the stream at a new buffer whose first `used` bytes are kept.
  void setBuffer(char* buffer, std::size_t capacity, std::size_t used);
};

template <std::size_t N>
class mem_ostream_n : public mem_ostream {
 public:
  mem_ostream_n() : mem_ostream(inline_, N) {}

 private:
  char inline_[N];
};

// Starts with the given capacity and grows as bytes are written, up to
// `limit` bytes; a write beyond the limit fails like a full mem_ostream.
class DynamicMemoryOutStream : public mem_ostream {
 public:
  static constexpr std::size_t kDefaultLimit = std::size_t{1} << 30;

  explicit DynamicMemoryOutStream(std::size_t capacity, std::size_t limit = kDefaultLimit);

 private:
  std::streambuf::int_type overflow(std::streambuf::int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  bool reserveFor(std::size_t extra);

  std::unique_ptr<char[]> storage_;
  std::size_t limit_;
};

class mem_istream : private std::streambuf, public std::istream {
 public:
  // The buffer is not copied; it must outlive the stream.
  mem_istream(const char* buffer, std::size_t length);

  mem_istream& readInt(std::int32_t& value);
  // A length larger than what remains fails the stream and leaves `value`
  // empty, without allocating.
  mem_istream& readString(std::string& value);

  std::size_t remaining() const { return static_cast<std::size_t>(egptr() - gptr()); }
};

}  // namespace VKN::Util
