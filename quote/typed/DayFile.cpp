#include "quote/typed/DayFile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "quote/chunkfile/Md5.h"
#include "quote/chunkfile/Misc.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

using ChunkDataType::getInt32;
using ChunkDataType::putInt32;

void DayFileHeader::pack(std::uint8_t* out) const {
  std::memset(out, 0, kSize);
  putInt32(out, date);
  putInt32(out + 8, count);
  putInt32(out + 12, bodyLength);
  out[16] = compressed;
  std::memcpy(out + 17, digest, sizeof digest);
}

void DayFileHeader::unpack(const std::uint8_t* in) {
  date = getInt32(in);
  count = getInt32(in + 8);
  bodyLength = getInt32(in + 12);
  compressed = in[16];
  std::memcpy(digest, in + 17, sizeof digest);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The header at the start of `file`; false (the header zeroed) when the file
// ends inside it.
bool readHeader(std::FILE* file, DayFileHeader& header) {
  std::uint8_t raw[DayFileHeader::kSize] = {};
  const std::size_t headerRead = std::fread(raw, 1, sizeof raw, file);
  header.unpack(raw);
  return headerRead == sizeof raw;
}

// The body after the header: never more than the header's length, fewer
// bytes when the file ends early, none for a length that is not positive.
void readBody(std::FILE* file, const DayFileHeader& header, ByteArray& body) {
  body.clear();
  if (header.bodyLength <= 0) return;
  // Never trust the announced length beyond what the file holds.
  const long start = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  const long end = std::ftell(file);
  std::fseek(file, start, SEEK_SET);
  const std::size_t available = end > start ? static_cast<std::size_t>(end - start) : 0;
  body.resize(std::min(static_cast<std::size_t>(header.bodyLength), available));
  body.resize(std::fread(body.data(), 1, body.size(), file));
}

// The day as "yyyy/mm/dd" (the digits as they are when they are no date).
std::string dayText(std::int32_t date) {
  const int year = date / 10000, month = date / 100 % 100, day = date % 100;
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return std::to_string(date);
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
  return text;
}

// The date a day file's name gives ("20240105.bin"), else `headerDate`.
std::int32_t dayOf(const std::string& path, std::int32_t headerDate) {
  const std::string stem = std::filesystem::path(path).stem().string();
  if (stem.size() != 8 || !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return headerDate;
  return std::stoi(stem);
}

// An exception of the module's family that is a day-file refusal too.
template <class Exception>
class RefusedDayFile final : public Exception, public DayFileRefusal {
 public:
  RefusedDayFile(const char* file, int line, const DayFileKind& kind, const std::string& path,
                 const DayFileHeader& header, const char* userFault, const std::string& fault)
      : Exception(file, line, "day file %s: %s", path.c_str(), fault.c_str()),
        DayFileRefusal(kind, path, header.date, userFault) {}
};

// Refuses a day file: `userFault` says what is wrong in the program's
// language, `fault` in full.
class Refusal {
 public:
  Refusal(const std::string& path, const DayFileKind& kind, const DayFileHeader& header)
      : path_(path), kind_(kind), header_(header) {}

  [[noreturn]] void badData(const char* userFault, const std::string& fault) const {
    throw RefusedDayFile<Util::CBadQuoteDataException>(__FILE__, __LINE__, kind_, path_, header_, userFault, fault);
  }
  [[noreturn]] void notInflated(const char* userFault, const std::string& fault) const {
    throw RefusedDayFile<Util::CNoEnoughMemoryException>(__FILE__, __LINE__, kind_, path_, header_, userFault,
                                                         fault);
  }

 private:
  const std::string& path_;
  const DayFileKind& kind_;
  const DayFileHeader& header_;
};

constexpr const char* kIncomplete = "文件不完整";

using InflateStatus = Util::CInternalZipUtil::InflateStatus;

// Inflates a zlib body in place, up to `limit` bytes; the body is unchanged
// unless it inflates.
InflateStatus inflateInPlace(ByteArray& body, std::size_t limit) {
  if (body.empty()) return InflateStatus::Ok;
  using Zip = Util::CInternalZipUtil;
  ByteArray out;
  const InflateStatus status = Zip::inflateStream(body.data(), body.size(), out, limit, Zip::StreamHeader::Zlib);
  if (status == InflateStatus::Ok) body.swap(out);
  return status;
}

// The id of the first record in `records` whose id (its leading int32) an
// earlier record has; none when every id is single.
std::optional<std::int32_t> repeatedId(const ByteArray& records, std::size_t recordSize) {
  std::unordered_set<std::int32_t> seen;
  seen.reserve(records.size() / recordSize);
  for (std::size_t at = 0; at + recordSize <= records.size(); at += recordSize)
    if (const std::int32_t id = getInt32(records.data() + at); !seen.insert(id).second) return id;
  return std::nullopt;
}

}  // namespace

bool readDayFile(const std::string& path, DayFileHeader& header, ByteArray& body) {
  const File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  body.clear();
  if (readHeader(file.get(), header)) readBody(file.get(), header, body);
  return true;
}

DayFileRefusal::DayFileRefusal(const DayFileKind& kind, const std::string& path, std::int32_t headerDate,
                               const char* fault)
    : userText_(kind.name) {
  if (const std::int32_t day = dayOf(path, headerDate); day != 0) userText_.append(" ").append(dayText(day));
  userText_.append(" ").append(fault);
}

bool readDayFileRecords(const std::string& path, const DayFileKind& kind, std::size_t mostRecords,
                        DayFileHeader& header, ByteArray& records) {
  const File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  records.clear();
  const Refusal refuse(path, kind, header);
  std::error_code error;
  const std::uintmax_t fileSize = std::filesystem::file_size(path, error);
  if (!readHeader(file.get(), header) || error || fileSize < DayFileHeader::kSize) {
    header = DayFileHeader();  // no header: no day
    refuse.badData(kIncomplete, "shorter than its header");
  }
  if (header.bodyLength < 0 || fileSize - DayFileHeader::kSize != static_cast<std::uintmax_t>(header.bodyLength))
    refuse.badData(kIncomplete, "the body is " + std::to_string(fileSize - DayFileHeader::kSize) +
                                    " bytes, the header says " + std::to_string(header.bodyLength));
  if (header.count < 0 || static_cast<std::size_t>(header.count) > mostRecords)
    refuse.badData("记录过多", "the header counts " + std::to_string(header.count) + " records, the list allows " +
                                   std::to_string(mostRecords));
  readBody(file.get(), header, records);
  std::uint8_t digest[Util::kMd5Size];
  Util::md5Buffer(digest, records.data(), records.size());
  if (std::memcmp(digest, header.digest, sizeof digest) != 0)
    refuse.badData("校验码不符", "the body does not have the header's MD5");
  // A whole body inflates to exactly the records the header counts, so that
  // is its limit too: the buffer is made once, at the size announced.
  const std::size_t announced = static_cast<std::size_t>(header.count) * kind.recordSize;
  if (header.compressed) {
    const std::size_t limit = std::min(announced, kMaxDayFileBody);
    switch (inflateInPlace(records, limit)) {
      case InflateStatus::Ok:
        break;
      case InflateStatus::TooLarge:
        refuse.badData("记录数不符", "the body inflates to more than " + std::to_string(limit) +
                                         " bytes, the header counts " + std::to_string(header.count) +
                                         " records of " + std::to_string(kind.recordSize));
      case InflateStatus::OutOfMemory:
        refuse.notInflated("内存不足", "no memory to inflate the body to " + std::to_string(limit) + " bytes");
      case InflateStatus::Damaged:
      case InflateStatus::StreamError:
        refuse.notInflated("无法解压", "the body does not inflate");
    }
  }
  if (records.size() != announced)
    refuse.badData("记录数不符", std::to_string(records.size()) + " bytes of records, the header counts " +
                                     std::to_string(header.count) + " of " + std::to_string(kind.recordSize));
  if (const auto id = repeatedId(records, kind.recordSize))
    refuse.badData("记录重复", "id " + std::to_string(*id) + " has two records");
  return true;
}

bool inflateDayFileBody(ByteArray& body, std::size_t limit) { return inflateInPlace(body, limit) == InflateStatus::Ok; }

bool deflateDayFileBody(const std::uint8_t* bytes, std::size_t length, ByteArray& out) {
  out.resize(::compressBound(length));
  uLongf produced = out.size();
  if (::compress2(out.data(), &produced, bytes, length, 9) != Z_OK) {
    out.clear();
    return false;
  }
  out.resize(produced);
  return true;
}

}  // namespace VKN::VKNChunk
