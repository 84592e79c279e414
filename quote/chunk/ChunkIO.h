// Writing chunk data files into a named database of the shared environment.
#pragma once

#include <db_cxx.h>

#include <cstdint>
#include <string>

#include "quote/chunkfile/ChunkFile.h"
#include "quote/db/ClientDBEnv.h"

namespace VKN::VKNChunk {

// One import at a time; every record of a file is written in one
// transaction, which is aborted when a write fails or when the file does not
// read whole: a bad header, a record that runs past the end, fewer or more
// records than the header counts. Such a file raises CReadFileException and
// stores nothing, so that no caller keeps its digest as current.
class CChunkIO {
 public:
  CChunkIO();

  // Writes every record of `inputFile` (plain or gzip) into the B-tree
  // `databaseName` of `databaseFile` → 0. With `digest` not null, the MD5 of
  // the input file is computed and handed back through it (valid while this
  // object lives).
  int importAll(const std::string& databaseFile, const std::string& databaseName, const std::string& inputFile,
                const std::uint8_t** digest);

  // Writes the records of `inputFile` whose key equals `keyFilter` (every
  // record when it is empty). Raises COpenFileFailedException when the
  // database file's folder or the input file is missing.
  void importFile(const std::string& databaseFile, const std::string& databaseName, const ByteArray& keyFilter,
                  const std::string& inputFile, DBTYPE type);

 private:
  void writeRecords(const std::string& databaseFile, const std::string& databaseName, DBTYPE type,
                    const std::string& inputFile, const ByteArray& image, const ByteArray* keyFilter);

  CChunkFileReader reader_;
  std::uint8_t digest_[Util::kMd5Size] = {};
  Util::Handle<CSharedClientDbEnv> environment_;
};

}  // namespace VKN::VKNChunk
