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

}  // namespace VKN::Vantix::IO
