#pragma once
// Whole databases as the service publishes them: a Berkeley DB file with one
// named B-tree database, packed with bzip2.

#include "quote/pub/ChunkDataType.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Testbed {

using VKN::ChunkDataType::ByteArray;

using DatabaseRecords = std::vector<std::pair<ByteArray, ByteArray>>;

// Builds the file at `scratch` (removed again) and answers the packed bytes.
// Berkeley DB stamps a new file with an id made from its inode and the
// clock; the id is replaced by one derived from `fileKey`, so that the same
// records give the same bytes and two published files never share an id.
ByteArray packedDatabaseFile(const std::filesystem::path& scratch, const std::string& database,
                             const DatabaseRecords& records, const std::string& fileKey);

}  // namespace Testbed
