#pragma once
// The bytes of the served files: the layouts of quote/service/ServedFiles.h
// with zlib bodies and MD5 digests. Files are written to a temporary name and
// renamed into place.

#include "quote/service/ServedFiles.h"

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

namespace Testbed {

using VKN::Service::Files::Bytes;

std::array<std::uint8_t, 16> md5Of(const Bytes& bytes);
Bytes zlibCompress(const Bytes& raw, int level);
Bytes textBytes(const std::string& text);

Bytes dayQuoteFile(std::int32_t date, const std::vector<VKN::Service::Files::DayRecord>& records);
Bytes chunkDataFile(const std::vector<std::pair<Bytes, Bytes>>& records);
Bytes packedBlob(const Bytes& raw);
Bytes quarterFile(std::int32_t chunkId, std::int32_t recordSize, const Bytes& records);

void writeFile(const std::filesystem::path& file, const Bytes& bytes);

} // namespace Testbed
