// Berkeley DB's dump text in its byte-value form, as its salvage and
// db5.3_dump write it and db5.3_load reads it, loaded into a database file.
//
// Sections of header lines ("VERSION=", "format=", "database=", "type=",
// "db_pagesize=", others skipped), "HEADER=END", data lines in key/value
// pairs (a blank, then two hexadecimal digits per byte) and "DATA=END".
// Lines end with LF or CR LF.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "quote/pub/ChunkDataType.h"

namespace VKN::VKNChunk {

// The longest data line the loader decodes; a longer one raises CVKNException
// (what was loaded before stays).
inline constexpr std::size_t kMaxDumpLineBytes = std::size_t{256} << 20;

struct DumpLoadHooks {
  // The database a section is loaded into; by default the section's own.
  std::function<std::string(const std::string& sectionName)> databaseOf;
  // Before each section is loaded (after its header was read).
  std::function<void(const std::string& databaseName)> beforeSection;
  // Before each record; true stops the current section.
  std::function<bool(const std::string& databaseName)> stopBeforeRecord;
};

// Loads every section of `dumpFile` into `targetFile` (created as needed,
// outside every environment) → the number of records put. A dump file that
// cannot be opened loads nothing; a section header that cannot be read ends
// the load; what was loaded before stays when anything raises. Berkeley DB
// exceptions pass on.
int loadDumpText(const std::string& dumpFile, const std::string& targetFile, const DumpLoadHooks& hooks);

// Decodes the data line `line` (its first character skipped) into `out`: two
// digits per byte, a character that is not a hexadecimal digit counts as
// 255, the byte is taken modulo 256, a last odd digit is ignored.
void decodeDumpDataLine(const std::string& line, ChunkDataType::ByteArray& out);

}  // namespace VKN::VKNChunk
