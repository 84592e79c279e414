/*
 * Serializes generated records into the layouts the client reads. A day file is a packed header
 * followed by the deflated body, and its MD5 covers the compressed bytes. A quarter file's MD5
 * instead covers the uncompressed records. Blobs go through the store's zip helper, and chunk data
 * files through its chunk writer. writeFile creates missing parent folders first.
 */
#include "testbed/marketgen/Writers.h"

#include "quote/chunkfile/ChunkFile.h"
#include "quote/chunkfile/Md5.h"
#include "quote/chunkfile/Misc.h"
#include "quote/service/QuarterFile.h"
#include "quote/typed/DayFile.h"

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Testbed {

ByteArray textBytes(const std::string& text) { return ByteArray(text.begin(), text.end()); }

namespace {

// One trade date's records of all stocks or funds, body compressed.
ByteArray dayFile(std::int32_t date, std::size_t count, const ByteArray& body) {
  ByteArray packed;
  if (!VKN::VKNChunk::deflateDayFileBody(body.data(), body.size(), packed))
    throw std::runtime_error("zlib has no memory");
  VKN::VKNChunk::DayFileHeader header;
  header.date = date;
  // The count is the number of records, not of bytes, while bodyLength is the compressed byte
  // length.
  header.count = static_cast<std::int32_t>(count);
  header.bodyLength = static_cast<std::int32_t>(packed.size());
  header.compressed = 1;
  // The digest is taken over the compressed body, so it must follow deflation.
  VKN::Util::md5Buffer(header.digest, packed.data(), packed.size());
  // The buffer starts at exactly the header size so pack fills it and the body is appended right
  // after.
  ByteArray file(VKN::VKNChunk::DayFileHeader::kSize);
  header.pack(file.data());
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

}  // namespace

ByteArray dayQuoteFile(std::int32_t date, const std::vector<VKN::ChunkDataType::CTStockDate>& records) {
  return dayFile(date, records.size(), packRecords(records));
}

ByteArray netValueFile(std::int32_t date, const std::vector<VKN::ChunkDataType::CFundNetValue>& records) {
  return dayFile(date, records.size(), packRecords(records));
}

ByteArray chunkDataFile(const std::vector<std::pair<ByteArray, ByteArray>>& records) {
  VKN::VKNChunk::CChunkFileWriter writer;
  for (const auto& [key, value] : records) writer.add(key, value);
  return writer.image();
}

ByteArray packedBlob(const ByteArray& raw) {
  ByteArray blob;
  // Level 9, the strongest zlib compression; a nonzero result is treated as failure.
  if (VKN::Util::CInternalZipUtil::compressBlob(blob, raw.data(), raw.size(), 9) != 0)
    throw std::runtime_error("zlib has no memory");
  return blob;
}

ByteArray quarterFile(std::int32_t chunkId, std::int32_t recordSize, const ByteArray& records) {
  ByteArray packed;
  VKN::Util::CInternalZipUtil::compress(records, packed);
  VKN::Service::Files::QuarterFileHeader header;
  header.chunkId = chunkId;
  header.recordSize = recordSize;
  // Unlike day files, this digest covers the uncompressed records.
  VKN::Util::md5Buffer(header.digest.data(), records.data(), records.size());
  header.packedLength = static_cast<std::int32_t>(packed.size());
  ByteArray file(VKN::Service::Files::QuarterFileHeader::kSize);
  header.pack(file.data());
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

void writeFile(const fs::path& file, const ByteArray& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed final flush show up in the stream state.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace Testbed
