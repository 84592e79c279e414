// The numbering tables of the day-quote store: "stockquoteid" maps a 16-bit
// stock index to a stock id, "stockquotedate" a 16-bit date index to a trade
// date. Writers assign the indexes; a table keeps one record per index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/pub/ChunkDataType.h"

namespace VKN::ChunkDataType {

// A stock index and its stock id.
struct CQuoteID {
  static constexpr std::size_t kPackedSize = 6;
  std::int16_t index = 0;
  std::int32_t value = 0;
};

// A date index and its trade date (yyyymmdd).
struct CQuoteDate {
  static constexpr std::size_t kPackedSize = 6;
  std::int16_t index = 0;
  std::int32_t value = 0;
};

}  // namespace VKN::ChunkDataType

namespace VKN::VKNChunk {

// Stored form of both: key = the index (2 bytes), value = index and value
// (6 bytes, little-endian). A value of another length raises CVKNException.
template <class Record>
struct CIndexedValueChunk {
  static ChunkDataType::CIndex<short> keyOf(const Record& record) { return record.index; }
  static void serialize(const Record& record, ByteArray& value);
  static void deserialize(const std::uint8_t* data, std::size_t size, Record& record);
};

// Stock ids are ordered by index.
struct CQuoteIDChunk : CIndexedValueChunk<ChunkDataType::CQuoteID> {
  static std::int16_t sortKey(const ChunkDataType::CQuoteID& record) { return record.index; }
};

// Trade dates are ordered by date.
struct CQuoteDateChunk : CIndexedValueChunk<ChunkDataType::CQuoteDate> {
  static std::int32_t sortKey(const ChunkDataType::CQuoteDate& record) { return record.value; }
};

class CQuoteIDChunkEnum
    : public CVKNChunkEnum<ChunkDataType::CQuoteID, ChunkDataType::CIndex<short>, CQuoteIDChunk, CQuoteIDChunkEnum> {
 public:
  static constexpr char kDatabaseName[] = "stockquoteid";
  explicit CQuoteIDChunkEnum(const std::string& fileName) : CVKNChunkEnum(kDatabaseName, fileName) {}
};

class CQuoteDateChunkEnum : public CVKNChunkEnum<ChunkDataType::CQuoteDate, ChunkDataType::CIndex<short>,
                                                 CQuoteDateChunk, CQuoteDateChunkEnum> {
 public:
  static constexpr char kDatabaseName[] = "stockquotedate";
  explicit CQuoteDateChunkEnum(const std::string& fileName) : CVKNChunkEnum(kDatabaseName, fileName) {}
};

}  // namespace VKN::VKNChunk
