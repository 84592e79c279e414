/*
 * Looks up a built-in pack's entry by its upper-case name in a table that is built once, on first
 * use.
 */
#include "quote/vantix/index/PackRegistry.h"

#include <vector>

namespace VKN::Vantix::Index {

namespace {

// The static table is built on the first call. Lookups scan it in this order, so the first entry
// with a matching name wins.
const std::vector<PackEntry>& builtInPacks() {
  static const std::vector<PackEntry> packs = {
      quoteStatePack(),  commonPack(),           magicPack(), financePack(), sectorCommonPack(),
      indexCommonPack(), costDistributionPack(),
  };
  return packs;
}

}  // namespace

// The comparison is exact and case-sensitive, so callers must upper-case the name first.
const PackEntry* findBuiltInPack(const std::string& upperName) {
  for (const PackEntry& entry : builtInPacks())
    if (upperName == entry.name) return &entry;
  return nullptr;
}

}  // namespace VKN::Vantix::Index
