// The built-in indicator packs the engine can register: each pack's unit
// supplies one PackEntry (its catalogue name and its handler functions),
// and PackRegistry.cpp lists them.
//
// Adding a pack: write its unit with a function answering its PackEntry,
// declare the function below, add the unit to index/CMakeLists.txt and one
// line to the table in PackRegistry.cpp.
#pragma once

#include <string>

#include "quote/vantix/index/IndexEngineInterfaces.h"

namespace VKN::Vantix::Index {

struct PackEntry {
  const char* name = nullptr;  // upper case, as in the catalogue
  PackHandlers handlers;
};

// The entry of a built-in pack by its upper-case name; null for any other
// name.
const PackEntry* findBuiltInPack(const std::string& upperName);

// The entries of the packs' own units.
PackEntry quoteStatePack();        // BasicIndecis.cpp
PackEntry commonPack();            // BasicIndecis.cpp
PackEntry magicPack();             // MagicSpot.cpp
PackEntry financePack();           // Finance.cpp
PackEntry sectorCommonPack();      // Sector.cpp
PackEntry indexCommonPack();       // Index.cpp
PackEntry costDistributionPack();  // CostDistributionIndex.cpp

}  // namespace VKN::Vantix::Index
