#include "quote/typed/DayFile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

}  // namespace

bool readDayFile(const std::string& path, DayFileHeader& header, ByteArray& body) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::uint8_t raw[DayFileHeader::kSize] = {};
  const std::size_t headerRead = std::fread(raw, 1, sizeof raw, file.get());
  header.unpack(raw);
  body.clear();
  if (headerRead < sizeof raw || header.bodyLength <= 0) return true;

  // Never trust the announced length beyond what the file holds.
  const long start = std::ftell(file.get());
  std::fseek(file.get(), 0, SEEK_END);
  const long end = std::ftell(file.get());
  std::fseek(file.get(), start, SEEK_SET);
  const std::size_t available = end > start ? static_cast<std::size_t>(end - start) : 0;
  body.resize(std::min(static_cast<std::size_t>(header.bodyLength), available));
  body.resize(std::fread(body.data(), 1, body.size(), file.get()));
  return true;
}

bool inflateDayFileBody(ByteArray& body, std::size_t limit, std::size_t expected) {
  if (body.empty()) return true;
  // zlib expands by at most about 1032 times: a larger guess is never used.
  const std::size_t first = expected > 0 ? std::min(expected, body.size() * 1032) : body.size() * 2;
  ByteArray out(std::max<std::size_t>(std::min(first, limit), 1));
  for (;;) {
    uLongf produced = out.size();
    const int result = ::uncompress(out.data(), &produced, body.data(), body.size());
    if (result == Z_OK) {
      out.resize(produced);
      body.swap(out);
      return true;
    }
    if (result != Z_BUF_ERROR || out.size() >= limit) return false;
    out.resize(std::min(out.size() * 2, limit));
  }
}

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
