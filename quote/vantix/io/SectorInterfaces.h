// The sector tree store's interfaces: one record per tree (key: the tree's
// key text) and one record listing the descriptions of every tree kept in
// the same database. Operation order is slot order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quote/vantix/io/SectorNode.h"
#include "quote/vantix/util/BaseInterface.h"

namespace VKN::Vantix::IO {

// Key of the tree list record.
inline constexpr const char* kSectorTreeListKey = "0c40b7bb-a9ef-46f7-b024-aa8e368a4a49";
// Format version written first in every tree and tree list value.
inline constexpr std::uint32_t kSectorFormatVersion = 1;

struct ISectorWriter : public virtual BaseInterface::IUnknown {
  virtual std::int32_t reserved0(std::int32_t) = 0;  // 0, does nothing
  // Stores the tree under `key` (removed nodes and -1 stock ids left out);
  // the bytes stored.
  virtual std::int32_t putTree(const SectorNode& root, const std::string& key) = 0;
  virtual std::int32_t reserved2(std::int32_t) = 0;  // 0, does nothing
  // Stores the list of `count` descriptions; the bytes stored.
  virtual std::int32_t putTreeList(const SectorTreeInfo* infos, std::uint32_t count) = 0;

 protected:
  ~ISectorWriter() = default;
};

struct ISectorReader : public virtual BaseInterface::IUnknown {
  // Fills `root` from the tree stored under `key`, reusing the nodes it
  // already has; the stored length, 0 when absent (root untouched).
  virtual std::int32_t readTree(SectorNode& root, const std::string& key) = 0;
  // Appends the stored descriptions to `infos`; the stored length, 0 (and
  // `infos` emptied) when absent.
  virtual std::int32_t readTreeList(std::vector<SectorTreeInfo>& infos) = 0;

 protected:
  ~ISectorReader() = default;
};

}  // namespace VKN::Vantix::IO
