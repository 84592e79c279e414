/*
 * Implements the declared byte streams by making each class its own stream buffer, so the put and
 * get pointers of std::streambuf hold all position state. writeInt and writeString turn values
 * into little-endian bytes and hand them to the standard write; readInt and readString undo that
 * over caller memory. DynamicMemoryOutStream overrides overflow and xsputn to grow owned storage
 * up to its limit, then fails the way a full mem_ostream does.
 */
#include "quote/pub/MemoryStream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace VKN::Util {

namespace {

// Splits the unsigned form so the shifts are well defined for negatives: 0x01020304 gives bytes 04
// 03 02 01.
std::array<char, 4> littleEndian(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
          static_cast<char>(bits >> 24)};
}

std::int32_t fromLittleEndian(const std::array<char, 4>& bytes) {
  std::uint32_t bits = 0;
  // Starts from the last byte so that byte 0 ends up lowest: bytes 04 03 02 01 rebuild 0x01020304.
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<std::int32_t>(bits);
}

}  // namespace

// ---- mem_ostream -----------------------------------------------------------

mem_ostream::mem_ostream(char* buffer, std::size_t capacity) : std::ostream(nullptr) {
  setBuffer(buffer, capacity, 0);
  rdbuf(this);
  // Must follow rdbuf: constructing with a null buffer sets badbit, rdbuf clears it, and enabling
  // this exception while badbit is still set would throw at once. Later a short write sets badbit
  // and so raises.
  exceptions(std::ios_base::badbit);
}

mem_ostream& mem_ostream::writeInt(std::int32_t value) {
  const auto bytes = littleEndian(value);
  write(bytes.data(), bytes.size());
  return *this;
}

mem_ostream& mem_ostream::writeString(const std::string& value) {
  writeInt(static_cast<std::int32_t>(value.size()));
  if (!value.empty()) write(value.data(), static_cast<std::streamsize>(value.size()));
  return *this;
}

void mem_ostream::rewind() {
  // Moves the put pointer back to the start and keeps the end, so the full capacity is free again;
  // clear drops a failure left by a write that did not fit.
  setp(pbase(), epptr());
  clear();
}

void mem_ostream::setBuffer(char* buffer, std::size_t capacity, std::size_t used) {
  setp(buffer, buffer + capacity);
  pbump(static_cast<int>(used));
}

// ---- DynamicMemoryOutStream ------------------------------------------------

DynamicMemoryOutStream::DynamicMemoryOutStream(std::size_t capacity, std::size_t limit)
    : mem_ostream(nullptr, 0), limit_(limit) {
  // Never starts above the limit; a capacity of 0 gives an empty buffer that the first write
  // grows.
  const std::size_t first = std::min(capacity, limit_);
  storage_ = std::make_unique<char[]>(first);
  setBuffer(storage_.get(), first, 0);
}

bool DynamicMemoryOutStream::reserveFor(std::size_t extra) {
  const std::size_t used = size();
  // Compared as a difference so that used + extra cannot wrap; used never exceeds limit_.
  if (extra > limit_ - used) return false;
  if (used + extra <= capacity()) return true;
  // Grows at least to what is needed, otherwise doubles, capped at the limit: 8 used of 8 with 1
  // more wanted gives 16.
  const std::size_t grown = std::min(limit_, std::max(used + extra, capacity() * 2));
  auto larger = std::make_unique<char[]>(grown);
  if (used) std::memcpy(larger.get(), storage_.get(), used);
  storage_ = std::move(larger);
  setBuffer(storage_.get(), grown, used);
  return true;
}

std::streambuf::int_type DynamicMemoryOutStream::overflow(std::streambuf::int_type c) {
  using traits = std::streambuf::traits_type;
  if (traits::eq_int_type(c, traits::eof())) return traits::not_eof(c);
  if (!reserveFor(1)) return traits::eof();
  *pptr() = traits::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DynamicMemoryOutStream::xsputn(const char* bytes, std::streamsize count) {
  if (count <= 0) return 0;
  const auto wanted = static_cast<std::size_t>(count);
  // With limit 10 and 8 bytes used, a 5-byte write fails the first reservation, the second grows
  // to 10, and 2 bytes are stored. Returning fewer bytes than asked makes write set badbit, which
  // raises.
  if (!reserveFor(wanted)) reserveFor(limit_ - size());  // store what fits below the limit
  const std::size_t stored = std::min(wanted, capacity() - size());
  if (stored) std::memcpy(pptr(), bytes, stored);
  pbump(static_cast<int>(stored));
  return static_cast<std::streamsize>(stored);
}

// ---- mem_istream -----------------------------------------------------------

mem_istream::mem_istream(const char* buffer, std::size_t length) : std::istream(nullptr) {
  char* start = const_cast<char*>(buffer);  // the get area is only read
  setg(start, start, start + length);
  rdbuf(this);
}

mem_istream& mem_istream::readInt(std::int32_t& value) {
  std::array<char, 4> bytes{};
  // On a short read, value keeps its old contents and the stream state reports the failure.
  if (read(bytes.data(), bytes.size())) value = fromLittleEndian(bytes);
  return *this;
}

mem_istream& mem_istream::readString(std::string& value) {
  value.clear();
  std::int32_t length = 0;
  if (!readInt(length)) return *this;
  // A negative length fails the same way as one longer than what remains.
  if (length < 0 || static_cast<std::size_t>(length) > remaining()) {
    setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return *this;
  }
  value.resize(static_cast<std::size_t>(length));
  read(value.data(), length);
  return *this;
}

}  // namespace VKN::Util
