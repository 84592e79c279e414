// Stored sector trees and the tree list.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quote/vantix/io/DefaultSectorReader.h"

// Decodes the same bytes twice, once as a single sector tree under a root node and once as a list
// of sector tree infos, and discards both results.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VKN::Vantix::IO::SectorNode root;
  VKN::Vantix::IO::decodeSectorTree(data, size, root);
  std::vector<VKN::Vantix::IO::SectorTreeInfo> infos;
  VKN::Vantix::IO::decodeSectorTreeList(data, size, infos);
  return 0;
}
