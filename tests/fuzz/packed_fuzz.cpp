// Packed bytes as downloaded or stored: zlib and gzip streams, blobs, packed
// database files (bzip2, gzip, several streams) and packed chunk files. Each
// decoder tells its own format by the first bytes, so every input goes
// through all of them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_file.h"
#include "quote/chunkfile/ChunkFile.h"
#include "quote/chunkfile/Misc.h"
#include "quote/pub/DbFileZip.h"
#include "quote/pub/VKNException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using VKN::Util::CInternalZipUtil;
  VKN::Util::ByteArray out;
  try {
    CInternalZipUtil::decompress(data, size, out);
  } catch (const VKN::Util::CVKNException&) {}
  CInternalZipUtil::decompressBlob(data, size, out);

  const qxfuzz::FuzzFile file(data, size);
  CInternalZipUtil::decompressBlobFile(file.path(), out);
  try {
    VKN::VKNChunk::readPackedFile(file.path(), out);
  } catch (const VKN::Util::CVKNException&) {}
  std::string unpacked;
  try {
    VKN::Util::unzipDbFile(file.path(), unpacked);
  } catch (const VKN::Util::CVKNException&) {}
  std::error_code ignored;
  std::filesystem::remove(file.path() + ".ori", ignored);
  return 0;
}
