// Writes sector trees and the tree list into one database (DBPtrHost).
// Both puts run under the transaction the caller brackets with
// beginTransaction/commitTransaction, so a tree and its list change together.
#pragma once

#include "quote/vantix/io/DefaultQuoteWriterBase.h"
#include "quote/vantix/io/SectorInterfaces.h"

namespace VKN::Vantix::IO {

class DefaultSectorWriter : public virtual ISectorWriter,
                            public virtual DefaultQuoteWriterBase,
                            public virtual IUnknownImpl<DefaultSectorWriter> {
 public:
  DefaultSectorWriter() = default;

  std::int32_t reserved0(std::int32_t) override { return 0; }
  std::int32_t putTree(const SectorNode& root, const std::string& key) override;
  std::int32_t reserved2(std::int32_t) override { return 0; }
  std::int32_t putTreeList(const SectorTreeInfo* infos, std::uint32_t count) override;
};

// The stored forms (exposed for the reader's tests and tools).
ByteVector encodeSectorTree(const SectorNode& root);
ByteVector encodeSectorTreeList(const SectorTreeInfo* infos, std::uint32_t count);

}  // namespace VKN::Vantix::IO
