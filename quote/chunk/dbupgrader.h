// Rescue of a database file in an older or damaged format: the file is
// salvaged into Berkeley DB's dump text (byte-value form) and the text is
// loaded into a new file.
//
// Dump text: sections of header lines ("VERSION=", "format=", "database=",
// "type=", "db_pagesize=", others skipped), "HEADER=END", data lines in
// key/value pairs (a blank, then two hexadecimal digits per byte) and
// "DATA=END". Lines end with LF or CR LF.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "quote/pub/ChunkDataType.h"

namespace VKN::VKNChunk {

// Lets the upgrader's owner skip files and stop sections.
class IUpgradeCallBack {
 public:
  virtual ~IUpgradeCallBack() = default;
  // Before a file is salvaged; a non-zero veto skips it.
  virtual void beforeSalvage(const std::string& fileName, int* veto) = 0;
  // Before every record is loaded; 1 stops the current database section.
  virtual void beforeRecord(const std::string& targetFile, const std::string& databaseName, int* stop) = 0;
};

class CDBUpgrader {
 public:
  // The longest data line loadFromFile decodes; a longer one raises
  // CVKNException (what was loaded before stays).
  static constexpr std::size_t kMaxLineBytes = std::size_t{256} << 20;

  CDBUpgrader();
  ~CDBUpgrader();
  CDBUpgrader(const CDBUpgrader&) = delete;
  CDBUpgrader& operator=(const CDBUpgrader&) = delete;

  void setCallBack(IUpgradeCallBack* callBack) { callBack_ = callBack; }

  // Salvages every database of `sourceFile` into `dumpFile` → 0. The
  // salvage runs in a child process (quote/db/DbFileCheck.h). Raises
  // COpenFileFailedException when the dump file cannot be created. When the
  // salvage reports a fault or ends early, the source file is kept aside
  // ("<file>.damaged-<date>-<time>", said on standard output) and deleted:
  // the caller replaces it with the loaded copy.
  int dumpToFile(const std::string& sourceFile, const std::string& dumpFile);

  // Loads every section of `dumpFile` into `targetFile` (created as needed)
  // → 0. A dump file that cannot be opened loads nothing; a section header
  // that cannot be read ends the load. Berkeley DB exceptions pass on.
  int loadFromFile(const std::string& dumpFile, const std::string& targetFile);
  // The records the loads of this upgrader put.
  int recordsLoaded() const { return recordsLoaded_; }

  // The whole rescue of `file`: it is kept aside with its salvaged records
  // (keepDamagedFileAside, said on standard output), the records are loaded
  // into file + ".load", which then takes the file's place. When nothing
  // could be loaded the file is left as it is. The copy and its dump stay.
  static void upgradeFile(const std::string& file);

  // Decodes the data line `line` (its first character skipped) into `out`:
  // two digits per byte, a character that is not a hexadecimal digit counts
  // as 255, the byte is taken modulo 256, a last odd digit is ignored.
  static void decodeDataLine(const std::string& line, ChunkDataType::ByteArray& out);

 private:
  struct Section;
  bool readLine(std::string& line);
  bool readHeader(Section& section);
  void loadSection(const Section& section, const std::string& targetFile);

  IUpgradeCallBack* callBack_ = nullptr;
  std::FILE* dump_ = nullptr;
  std::string databaseName_;
  std::string targetFile_;
  int recordsLoaded_ = 0;
};

}  // namespace VKN::VKNChunk
