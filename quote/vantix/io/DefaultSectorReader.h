// Reads sector trees and the tree list from one database (DBPtrHost).
//
// Every length and count of a stored value is checked against the bytes
// that remain. A tree value that ends early or nests deeper than any real
// tree counts as unreadable: readTree answers 0 and leaves the root as it
// was. The tree list keeps the descriptions before the first incomplete one.
#pragma once

#include "quote/vantix/io/SectorInterfaces.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Vantix::IO {

class DefaultSectorReader : public virtual ISectorReader,
                            public virtual Util::DBPtrHost,
                            public virtual IUnknownImpl<DefaultSectorReader> {
 public:
  DefaultSectorReader() = default;

  std::int32_t readTree(SectorNode& root, const std::string& key) override;
  std::int32_t readTreeList(std::vector<SectorTreeInfo>& infos) override;
};

// Deepest node level a stored tree may have (the root is level 1).
inline constexpr int kMaxSectorDepth = 256;

enum class SectorTreeDecoding {
  Read,         // `root` holds the stored tree
  Removed,      // the format's version and nothing else: a removed root
  OtherFormat,  // not this format's version
  Unreadable,   // ends early or nests too deep
};

// Decodes a stored tree value into `root` (written only when Read).
SectorTreeDecoding decodeSectorTree(const std::uint8_t* bytes, std::size_t length, SectorNode& root);

// Appends the descriptions of a stored tree list to `infos`, up to the first
// incomplete one; nothing for a value of another format.
void decodeSectorTreeList(const std::uint8_t* bytes, std::size_t length, std::vector<SectorTreeInfo>& infos);

}  // namespace VKN::Vantix::IO
