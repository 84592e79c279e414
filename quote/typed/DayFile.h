// The day file: one trade date's records of all stocks or funds as the quote
// service delivers them and the day-quote store exports them. A 36-byte
// header (little-endian) and a body that is raw or one zlib stream:
//
//   0  int32 date (yyyymmdd)      12 int32 body length in bytes
//   4  int32 reserved, 0          16 uint8 compressed flag (non-zero: zlib)
//   8  int32 record count         17 MD5 of the body as written, 16 bytes
//                                 33 3 bytes padding, 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/pub/ChunkDataType.h"

namespace VKN::VKNChunk {

using ChunkDataType::ByteArray;

struct DayFileHeader {
  static constexpr std::size_t kSize = 36;

  std::int32_t date = 0;
  std::int32_t count = 0;
  std::int32_t bodyLength = 0;
  std::uint8_t compressed = 0;
  std::uint8_t digest[16] = {};

  void pack(std::uint8_t* out) const;
  void unpack(const std::uint8_t* in);
};

// The most bytes a body may expand to; a larger (or damaged) body fails.
inline constexpr std::size_t kMaxDayFileBody = std::size_t{256} << 20;

// Reads the header and the body that follows it. The body holds what the
// file really has: never more than the header's length, fewer when the file
// ends early, none for a negative length. A file shorter than the header
// reads as a zeroed header. False (errno set) when the file cannot be opened.
bool readDayFile(const std::string& path, DayFileHeader& header, ByteArray& body);

// What a day file holds: the data kind as the program names it to the user
// (in its language), and the size of one record.
struct DayFileKind {
  const char* name;
  std::size_t recordSize;
};

// What a refused day file's exception carries besides its message (which
// names the file by its path and says what is wrong, for the log): a short
// text in the program's language that names the file by its kind and day
// and says what is wrong, for the user: "行情 2024/01/05 记录过多".
// The day is the one the file's name gives (the download names each day
// file by its date), else the header's.
class DayFileRefusal {
 public:
  const std::string& userText() const noexcept { return userText_; }

 protected:
  DayFileRefusal(const DayFileKind& kind, const std::string& path, std::int32_t headerDate, const char* fault);
  ~DayFileRefusal() = default;

 private:
  std::string userText_;
};

// Reads a day file and checks it whole before any of it is used: the body
// has exactly the header's length (no byte missing, none left over), the
// header counts at most `mostRecords` records (the caller's bound on one date
// of a market; checked before the body is read or inflated), the MD5 of the
// body is the header's, a compressed body inflates, the plain body holds
// exactly the header's count of the kind's records, and no two records
// have the same id (the int32 each record starts with: the stock or the
// fund). `records` receives them.
// False (errno set) when the file cannot be opened. Raises
// CBadQuoteDataException naming the file and what is wrong (a compressed
// body that inflates to more than the header counts among them); a
// compressed body that does not inflate raises CNoEnoughMemoryException,
// naming the file as well. Either is a DayFileRefusal too.
bool readDayFileRecords(const std::string& path, const DayFileKind& kind, std::size_t mostRecords,
                        DayFileHeader& header, ByteArray& records);

// Inflates a zlib body in place, up to `limit` bytes. False (body unchanged)
// for a damaged, truncated or oversized stream.
bool inflateDayFileBody(ByteArray& body, std::size_t limit = kMaxDayFileBody);

// The zlib stream of `length` bytes at level 9 into `out`. False when zlib
// has no memory.
bool deflateDayFileBody(const std::uint8_t* bytes, std::size_t length, ByteArray& out);

}  // namespace VKN::VKNChunk
