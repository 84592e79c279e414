// Stored checksum indexes of the chunk families. An index read, written
// again, reads back to the same name and entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "quote/chunk/CheckSumChunk.h"
#include "quote/pub/VKNException.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace VKN::VKNChunk;
  std::string name;
  CheckSumEntries entries;
  try {
    deserializeCheckSum(data, size, name, entries);
  } catch (const VKN::Util::CVKNException&) {
    return 0;
  }
  ByteArray written;
  serializeCheckSum(name, entries, written);
  std::string nameAgain;
  CheckSumEntries entriesAgain;
  try {
    deserializeCheckSum(written.data(), written.size(), nameAgain, entriesAgain);
  } catch (const VKN::Util::CVKNException&) {
    qxfuzz::require(false, "a checksum index written reads");
  }
  qxfuzz::require(nameAgain == name && entriesAgain == entries, "a checksum index written reads back the same");
  return 0;
}
