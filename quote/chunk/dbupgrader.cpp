/*
 * Rescues a database file by salvaging its records into Berkeley DB dump text and loading that
 * text into a new file. dumpToFile first lets the callback veto the salvage. When the salvage
 * finds damage or stops early, it keeps the source aside and deletes it, so the loaded copy can
 * take its place. loadFromFile feeds the dump to loadDumpText, stamps each section with the time,
 * lets the callback stop a section, and adds the records put to recordsLoaded_. upgradeFile runs
 * the whole rescue with a fresh upgrader that has no callback.
 */
#include "quote/chunk/dbupgrader.h"

#include <db_cxx.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "quote/db/DamagedFile.h"
#include "quote/db/DbFileCheck.h"
#include "quote/db/DumpText.h"
#include "quote/pub/Diagnostics.h"
#include "quote/pub/PathUtil.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

namespace {

// Writes a local timestamp with the message and flushes at once, so progress lines show even if
// the load later fails; "load done" passes an empty name.
void printTime(const char* what, const std::string& name) {
  const std::time_t now = std::time(nullptr);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  VKN::Util::diag("%s %s%s\n", stamp, what, name.c_str());
  VKN::Util::diagFlush();
}

}  // namespace

int CDBUpgrader::dumpToFile(const std::string& sourceFile, const std::string& dumpFile) {
  if (callBack_) {
    int veto = 0;
    callBack_->beforeSalvage(sourceFile, &veto);
    // A veto answers 0, the same as a sound file, so the caller cannot tell a skipped file from a
    // checked one.
    if (veto != 0) return 0;
  }
  std::string fault;
  switch (salvageDatabaseFile(sourceFile, dumpFile, &fault)) {
    // A sound file stays where it is; no copy is kept and nothing is deleted.
    case SalvageEnd::Sound:
      return 0;
    case SalvageEnd::NoDump:
      VKN_THROW(Util::COpenFileFailedException, "cannot upgrade %s: %s", sourceFile.c_str(), fault.c_str());
    case SalvageEnd::Damaged:
    case SalvageEnd::CutShort:
      break;
  }
  // The loaded copy takes the damaged file's place; the file itself is kept
  // aside first.
  const std::string kept = keepCopyAside(sourceFile);
  VKN::Util::diag("damaged database file %s (%s): kept as %s, salvaged into %s\n", sourceFile.c_str(), fault.c_str(),
                  kept.c_str(), dumpFile.c_str());
  VKN::Util::diagFlush();
  ::chmod(sourceFile.c_str(), 0644);
  Util::removeFile(sourceFile);
  return 0;
}

int CDBUpgrader::loadFromFile(const std::string& dumpFile, const std::string& targetFile) {
  DumpLoadHooks hooks;
  hooks.beforeSection = [](const std::string& databaseName) { printTime("load database ", databaseName); };
  if (callBack_) {
    // Installed only when a callback is set; only the value 1 stops the section, and any other
    // non-zero answer lets loading go on.
    hooks.stopBeforeRecord = [this, &targetFile](const std::string& databaseName) {
      int stop = 0;
      callBack_->beforeRecord(targetFile, databaseName, &stop);
      return stop == 1;
    };
  }
  // Accumulates over every load of this upgrader; upgradeFile reads the total to decide whether to
  // swap the file.
  recordsLoaded_ += loadDumpText(dumpFile, targetFile, hooks);
  printTime("load done", "");
  return 0;
}

void CDBUpgrader::upgradeFile(const std::string& file) {
  const DamagedFileCopy kept = keepDamagedFileAside(file);
  VKN::Util::diag("upgrading database file %s: the file is kept as %s, its readable records are salvaged into %s%s%s\n",
                  file.c_str(), kept.copy.c_str(), kept.dump.c_str(), kept.salvageFault.empty() ? "" : "; ",
                  kept.salvageFault.c_str());
  const std::string loadFile = file + ".load";
  Util::removeFile(loadFile);  // a leftover of an interrupted rescue
  // A fresh upgrader has no callback, so nothing can skip the load or stop a section.
  CDBUpgrader upgrader;
  try {
    upgrader.loadFromFile(kept.dump, loadFile);
  } catch (...) {
    Util::removeFile(loadFile);
    throw;
  }
  // Zero records means the dump gave nothing usable; swapping it in would leave an empty database
  // in the file's place.
  if (upgrader.recordsLoaded() == 0) {
    Util::removeFile(loadFile);
    VKN::Util::diag("nothing could be loaded from %s: %s is left as it was\n", kept.dump.c_str(), file.c_str());
  } else {
    Util::replaceFile(loadFile, file);
  }
  VKN::Util::diagFlush();
}

}  // namespace VKN::VKNChunk
