// The stored information of one login: name, user key, the two reals and the
// level that the service reports.
//
// Stored value: name and text (each int32 byte count and the bytes), two
// 8-byte IEEE doubles, int32 level; little-endian. The database key is the
// name's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/pub/ChunkDataType.h"

namespace VKN::VKNChunk {

struct UserInfo {
  std::string name;
  std::string text;  // the user key
  double value1 = -1.0;
  double value2 = -1.0;
  std::int32_t level = -1;
};

struct CUserInfoChunk {
  using Record = UserInfo;
  // The longest encoding; name and text together may hold 16356 bytes.
  static constexpr std::size_t kMaxEncodedSize = 16384;

  // Raises std::ios_base::failure when the record does not fit.
  static void serialize(const UserInfo& record, ChunkDataType::ByteArray& out);
  // Raises CBadQuoteDataException for a value shorter than its fields.
  static std::size_t deserialize(const std::uint8_t* bytes, std::size_t length, UserInfo& out);
  static ChunkDataType::StringIndex keyOf(const UserInfo& record) { return record.name; }
  static const std::string& sortKey(const UserInfo& record) { return record.name; }
};

}  // namespace VKN::VKNChunk
