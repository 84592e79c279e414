// Rescue of a database file in an older or damaged format: the file is
// salvaged into Berkeley DB's dump text (byte-value form) and the text is
// loaded into a new file (quote/db/DumpText.h).
#pragma once

#include <string>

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
  CDBUpgrader() = default;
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
  // that cannot be read ends the load; a data line longer than
  // kMaxDumpLineBytes raises CVKNException. Berkeley DB exceptions pass on.
  int loadFromFile(const std::string& dumpFile, const std::string& targetFile);
  // The records the loads of this upgrader put.
  int recordsLoaded() const { return recordsLoaded_; }

  // The whole rescue of `file`: it is kept aside with its salvaged records
  // (keepDamagedFileAside, said on standard output), the records are loaded
  // into file + ".load", which then takes the file's place. When nothing
  // could be loaded the file is left as it is. The copy and its dump stay.
  static void upgradeFile(const std::string& file);

 private:
  IUpgradeCallBack* callBack_ = nullptr;
  int recordsLoaded_ = 0;
};

}  // namespace VKN::VKNChunk
