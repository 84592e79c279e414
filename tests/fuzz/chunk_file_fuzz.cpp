// Chunk data files as downloaded: the reader walks every record and reports
// whether the image was whole.
#include <cstddef>
#include <cstdint>

#include "quote/chunkfile/ChunkFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VKN::VKNChunk::CChunkFileReader reader;
  reader.attach(data, size);
  const std::uint8_t *key = nullptr, *value = nullptr;
  std::int32_t keyLength = 0, valueLength = 0;
  std::size_t touched = 0;
  while (reader.next(&key, &keyLength, &value, &valueLength) == 0) {
    // Reads the first and last byte of each field, so a field reaching past
    // the image shows up under the address sanitizer.
    if (keyLength > 0) touched += key[0] + key[keyLength - 1];
    if (valueLength > 0) touched += value[0] + value[valueLength - 1];
  }
  [[maybe_unused]] static volatile std::size_t sink;
  sink = touched + (reader.readToTheEnd() ? 1 : 0);
  return 0;
}
