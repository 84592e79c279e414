// Stored checksum indexes of the chunk families.
#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/chunk/CheckSumChunk.h"
#include "quote/pub/VKNException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string name;
  VKN::VKNChunk::CheckSumEntries entries;
  try {
    VKN::VKNChunk::deserializeCheckSum(data, size, name, entries);
  } catch (const VKN::Util::CVKNException&) {}
  return 0;
}
