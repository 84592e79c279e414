/*
 * Encodes and decodes the stored user-information value in one field order: name, text, the two
 * doubles, then the level. Texts go through the stream's string writer and readStoredText. Each
 * double goes as its IEEE bit pattern, low byte first.
 */
#include "quote/typed/UserInfo.h"

#include <bit>

#include "quote/pub/MemoryStream.h"
#include "quote/pub/StoredText.h"

namespace VKN::VKNChunk {

namespace {

void writeDouble(Util::mem_ostream& out, double value) {
  // Byte i is bits >> 8i, so the output is low byte first whatever the host order: 1.0 writes 00
  // 00 00 00 00 00 F0 3F.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
  out.write(bytes, sizeof bytes);
}

}  // namespace

void CUserInfoChunk::serialize(const UserInfo& record, ChunkDataType::ByteArray& out) {
  Util::mem_ostream_n<kMaxEncodedSize> stream;
  // With these flags, overflowing the fixed kMaxEncodedSize buffer throws instead of yielding a
  // cut record.
  stream.exceptions(std::ios_base::badbit | std::ios_base::failbit);
  stream.writeString(record.name).writeString(record.text);
  writeDouble(stream, record.value1);
  writeDouble(stream, record.value2);
  stream.writeInt(record.level);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  out.assign(bytes, bytes + stream.size());
}

std::size_t CUserInfoChunk::deserialize(const std::uint8_t* bytes, std::size_t length, UserInfo& out) {
  static constexpr char kWhat[] = "user information record";
  detail::StoredReader in(bytes, length, kWhat);
  // Built in a local so out is unchanged when a read throws. The answer is the number of bytes
  // consumed.
  UserInfo record;
  record.name = detail::readStoredText(in, kWhat);
  record.text = detail::readStoredText(in, kWhat);
  for (double* value : {&record.value1, &record.value2}) {
    const std::uint8_t* raw = in.take(8);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(raw[i]) << (8 * i);
    *value = std::bit_cast<double>(bits);
  }
  record.level = in.getInt32();
  out = std::move(record);
  return in.position();
}

}  // namespace VKN::VKNChunk
