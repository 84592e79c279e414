// Day files as the service writes them (length, count and MD5 in the header),
// and the ways a file can arrive damaged, for the suites of the readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quote/chunkfile/Md5.h"
#include "quote/typed/DayFile.h"

namespace qxtest {

using VKN::VKNChunk::ByteArray;
using VKN::VKNChunk::DayFileHeader;

// The header of `count` records in `body` (deflated when `compressed`).
inline DayFileHeader dayFileHeader(std::int32_t date, std::int32_t count, bool compressed, const ByteArray& body) {
  DayFileHeader header;
  header.date = date;
  header.count = count;
  header.bodyLength = static_cast<std::int32_t>(body.size());
  header.compressed = compressed ? 1 : 0;
  VKN::Util::md5Buffer(header.digest, body.data(), body.size());
  return header;
}

inline std::string dayFileBytes(const DayFileHeader& header, const ByteArray& body) {
  std::string bytes(DayFileHeader::kSize, '\0');
  header.pack(reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes + std::string(body.begin(), body.end());
}

// A whole day file of `records` (their packed bytes back to back, `size`
// bytes each), deflated when `compressed`.
inline std::string dayFileOf(std::int32_t date, const ByteArray& records, std::size_t size, bool compressed) {
  ByteArray body = records;
  if (compressed) VKN::VKNChunk::deflateDayFileBody(records.data(), records.size(), body);
  return dayFileBytes(dayFileHeader(date, static_cast<std::int32_t>(records.size() / size), compressed, body), body);
}

struct DamagedDayFile {
  const char* what;
  std::string bytes;
};

// Every way the readers must refuse a whole file `whole` (of at least two
// records) that arrives changed.
inline std::vector<DamagedDayFile> damagedDayFiles(const std::string& whole) {
  DayFileHeader header;
  header.unpack(reinterpret_cast<const std::uint8_t*>(whole.data()));
  const ByteArray body(whole.begin() + DayFileHeader::kSize, whole.end());
  const auto withHeader = [&](DayFileHeader changed) { return dayFileBytes(changed, body); };
  DayFileHeader moreRecords = header, fewerRecords = header, negative = header, otherDigest = header, longer = header,
                shorter = header;
  ++moreRecords.count;
  --fewerRecords.count;
  negative.count = -1;
  otherDigest.digest[15] ^= 1;
  longer.bodyLength += 1;
  shorter.bodyLength -= 1;
  std::string cut = whole.substr(0, whole.size() - 1);
  const ByteArray cutBody(cut.begin() + DayFileHeader::kSize, cut.end());
  DayFileHeader cutWithItsDigest = shorter;
  VKN::Util::md5Buffer(cutWithItsDigest.digest, cutBody.data(), cutBody.size());
  return {
      {"cut short by a byte", cut},
      {"cut short, header length and digest agreeing", dayFileBytes(cutWithItsDigest, cutBody)},
      {"cut inside the header", whole.substr(0, DayFileHeader::kSize - 1)},
      {"a byte left over", whole + "x"},
      {"a record more counted", withHeader(moreRecords)},
      {"a record less counted", withHeader(fewerRecords)},
      {"a negative count", withHeader(negative)},
      {"another digest", withHeader(otherDigest)},
      {"a longer body announced", withHeader(longer)},
      {"a shorter body announced", withHeader(shorter)},
  };
}

}  // namespace qxtest
