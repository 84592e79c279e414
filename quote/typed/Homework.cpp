/*
 * Decodes three stored forms: homework records (decompressed, then fields in order), homework
 * index lists (compressed runs of int32) and course records (plain fields).
 */
#include "quote/typed/Homework.h"

#include "quote/chunk/QuoteEnum.h"
#include "quote/chunkfile/Misc.h"
#include "quote/pub/StoredText.h"

namespace VKN::VKNChunk {

namespace {

using detail::readStoredCount;
using detail::readStoredText;

// Smallest stored homework item: three integers and three empty texts.
constexpr std::size_t kMinItemSize = 6 * 4;

}  // namespace

std::size_t CHomeworkChunk::deserialize(const std::uint8_t* bytes, std::size_t length, Record& out) {
  ChunkDataType::ByteArray plain;
  Util::CInternalZipUtil::decompress(bytes, length, plain);
  // The answer counts the decompressed bytes that parse consumed, not bytes of the stored input.
  return parse(plain.data(), plain.size(), out);
}

std::size_t CHomeworkChunk::parse(const std::uint8_t* bytes, std::size_t length, Record& out) {
  static constexpr char kWhat[] = "homework record";
  detail::StoredReader in(bytes, length, kWhat);
  // The record is built locally and out is assigned only once every field has been read.
  Record record;
  record.index = in.getInt32();
  // kMinItemSize is 24: three int32 and the lengths of three empty texts.
  record.items.resize(readStoredCount(in, kMinItemSize, kWhat));
  for (ChunkDataType::CHomeworkItem& item : record.items) {
    item.firstValue = in.getInt32();
    item.resultValue = in.getInt32();
    item.classId = in.getInt32();
    item.lessonText = readStoredText(in, kWhat);
    item.secondText = readStoredText(in, kWhat);
    item.serviceText = readStoredText(in, kWhat);
  }
  out = std::move(record);
  return in.position();
}

std::size_t CHomeworkIndexChunk::deserialize(const std::uint8_t* bytes, std::size_t length, Record& out) {
  out.items.clear();
  // Empty input yields no items and leaves out.index as it was.
  if (length == 0) return 0;
  ChunkDataType::ByteArray plain;
  uncompressQuoteItems(bytes, length, plain);
  // A trailing partial word is dropped: 10 plain bytes give 2 items and the answer 8. The first
  // item also becomes the index.
  out.items.resize(plain.size() / 4);
  for (std::size_t i = 0; i < out.items.size(); ++i) out.items[i] = ChunkDataType::getInt32(plain.data() + 4 * i);
  if (!out.items.empty()) out.index = out.items.front();
  return out.items.size() * 4;
}

std::size_t CCourseChunk::deserialize(const std::uint8_t* bytes, std::size_t length, Record& out) {
  static constexpr char kWhat[] = "course record";
  detail::StoredReader in(bytes, length, kWhat);
  Record course;
  course.id = in.getInt32();
  course.title = readStoredText(in, kWhat);
  course.secondText = readStoredText(in, kWhat);
  course.date = in.getInt32();
  course.sortKey = in.getInt32();
  out = std::move(course);
  return in.position();
}

}  // namespace VKN::VKNChunk
