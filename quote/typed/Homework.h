// Records of the online classroom in the local store: the homework items of
// a date, the dates of a class that have homework, and the classes.
//
// Homework value: a zlib or gzip stream of {int32 date, int32 item count N,
// N items {int32 first value, int32 result value, int32 class id, lesson
// text, second text, service text}}, each text an int32 byte count and the
// bytes. The stored order of the three integers differs from the field order.
//
// Course value: int32 id, title, second text, int32 date, int32 sort key.
//
// Homework index value: the zlib stream of the int32 dates back to back.
// Texts are GBK bytes, kept as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quote/pub/ChunkDataType.h"

namespace VKN::ChunkDataType {

struct CHomeworkItem {
  std::int32_t firstValue = 0;
  std::int32_t classId = 0;      // the id of a CCourse
  std::int32_t resultValue = 0;  // negative: the item has no content
  std::string lessonText;
  std::string secondText;
  std::string serviceText;
};

struct CCourse {
  std::int32_t id = 0;
  std::string title;
  std::string secondText;
  std::int32_t date = 0;
  std::int32_t sortKey = 0;  // the classroom orders its list by it
};

}  // namespace VKN::ChunkDataType

namespace VKN::VKNChunk {

// The codecs decode only: the values come from the service. Each answers the
// bytes it consumed of the (decoded) value and raises CBadQuoteDataException
// for a value that ends before its counts and lengths say.
struct CHomeworkChunk {
  using Record = ChunkDataType::CQuote<ChunkDataType::CHomeworkItem>;
  // Inflates the stored value first (CInternalZipUtil::decompress and its
  // failures).
  static std::size_t deserialize(const std::uint8_t* bytes, std::size_t length, Record& out);
  // The item list of already inflated bytes.
  static std::size_t parse(const std::uint8_t* bytes, std::size_t length, Record& out);
  static ChunkDataType::CIndex<long> keyOf(const Record& record) { return record.index; }
  static std::int32_t sortKey(const Record& record) { return record.index; }
};

struct CHomeworkIndexChunk {
  using Record = ChunkDataType::CQuote<std::int32_t>;
  // Every decoded date; the index is the first of them (0 when none).
  static std::size_t deserialize(const std::uint8_t* bytes, std::size_t length, Record& out);
  static ChunkDataType::CIndex<long> keyOf(const Record& record) { return record.index; }
  static std::int32_t sortKey(const Record& record) { return record.index; }
};

struct CCourseChunk {
  using Record = ChunkDataType::CCourse;
  // Consumes 20 bytes and the two texts.
  static std::size_t deserialize(const std::uint8_t* bytes, std::size_t length, Record& out);
  static std::int32_t sortKey(const Record& record) { return record.sortKey; }
};

}  // namespace VKN::VKNChunk
