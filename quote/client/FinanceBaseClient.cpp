/*
 * Reads one quarter file into records: the header is checked against the expected chunk and
 * Record, then the packed body is inflated and cut into fixed-size records. Every failure prints a
 * line and returns one of the kQuarter codes; the function is instantiated for the two statement
 * record types.
 */
#include "quote/client/FinanceBaseClient.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "quote/chunkfile/Misc.h"
#include "quote/pub/Diagnostics.h"
#include "quote/service/QuarterFile.h"

namespace VKN::Client {

namespace {

int formatError(const std::string& path) {
  VKN::Util::diag("import_byquarter error, file format error: %s\n", path.c_str());
  return kQuarterFileDamaged;
}

}  // namespace

template <class Record>
int import_byquarter(const std::string& path, std::int32_t expectedId, std::vector<Record>& out) {
  // Emptied first, so every failure leaves out empty.
  out.clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    VKN::Util::diag("Could not open file (%d) %s.\n", errno, path.c_str());
    return kQuarterFileMissing;
  }
  std::error_code error;
  const auto fileSize = static_cast<std::uint64_t>(std::filesystem::file_size(path, error));
  if (error) return formatError(path);

  std::uint8_t headerBytes[Service::Files::QuarterFileHeader::kSize] = {};
  file.read(reinterpret_cast<char*>(headerBytes), sizeof headerBytes);
  const auto got = static_cast<std::size_t>(file.gcount());
  // Fewer than 4 bytes is damaged; from 4 bytes on, the zero-filled header is unpacked, so the
  // chunk-id check comes before the full-header check.
  if (got < 4) return formatError(path);
  Service::Files::QuarterFileHeader header;
  header.unpack(headerBytes);
  if (header.chunkId != expectedId) {
    VKN::Util::diag("import_byquarter error, unkown file content: %s\n", path.c_str());
    return kQuarterFileOfAnotherChunk;
  }
  // A full header read means the file holds at least the header, so the subtraction cannot wrap;
  // the packed length must fit in what follows.
  if (got < sizeof headerBytes || header.recordSize != static_cast<std::int32_t>(Record::kPackedSize) ||
      header.packedLength < 0 || static_cast<std::uint64_t>(header.packedLength) > fileSize - sizeof headerBytes)
    return formatError(path);

  ByteArray packed(static_cast<std::size_t>(header.packedLength));
  file.read(reinterpret_cast<char*>(packed.data()), header.packedLength);
  if (file.gcount() != header.packedLength) return formatError(path);
  ByteArray unpacked;
  try {
    Util::CInternalZipUtil::decompress(packed.data(), packed.size(), unpacked);
  } catch (const Util::CVKNException&) {
    return formatError(path);
  }
  // With a 40-byte record, 120 unpacked bytes give 3 records and 130 are refused.
  if (unpacked.size() % Record::kPackedSize != 0) return formatError(path);

  out.resize(unpacked.size() / Record::kPackedSize);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].unpack(unpacked.data() + i * Record::kPackedSize);
  return kQuarterImported;
}

template int import_byquarter(const std::string&, std::int32_t, std::vector<ChunkDataType::CStockFinanceReturn>&);
template int import_byquarter(const std::string&, std::int32_t, std::vector<ChunkDataType::CStockFinanceAssetDebt>&);

}  // namespace VKN::Client
