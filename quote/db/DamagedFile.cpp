#include "quote/db/DamagedFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/os/files.h"
#include "quote/db/DbFileCheck.h"
#include "quote/db/DumpText.h"
#include "quote/pub/Diagnostics.h"
#include "quote/pub/PathUtil.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

namespace {

namespace fs = std::filesystem;

constexpr std::streamsize kCompareBlock = 64 * 1024;
// The section the salvage gives the records it finds on no database's pages.
constexpr char kUnplacedSection[] = "__OTHER__";

std::string localStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// A name beside `file` that neither an earlier copy nor its dump uses.
std::string freeCopyName(const std::string& file) {
  const std::string base = file + ".damaged-" + localStamp();
  std::string name = base;
  std::error_code ignored;
  for (int n = 2; fs::exists(name, ignored) || fs::exists(name + ".dump", ignored); ++n)
    name = base + "-" + std::to_string(n);
  return name;
}

bool sameBytes(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  std::vector<char> leftBlock(kCompareBlock);
  std::vector<char> rightBlock(kCompareBlock);
  while (left && right) {
    left.read(leftBlock.data(), kCompareBlock);
    right.read(rightBlock.data(), kCompareBlock);
    if (left.gcount() != right.gcount() ||
        !std::equal(leftBlock.begin(), leftBlock.begin() + left.gcount(), rightBlock.begin()))
      return false;
  }
  return left.eof() && right.eof();
}

// A copy kept earlier (with its dump) that holds exactly what `file` holds
// now: a database that stays damaged is kept once, however often it is
// opened.
std::optional<DamagedFileCopy> earlierCopyOf(const std::string& file) {
  const fs::path path(file);
  const std::string prefix = path.filename().string() + ".damaged-";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name.ends_with(".dump") || name.ends_with(".part")) continue;
    const DamagedFileCopy earlier{entry.path().string(), entry.path().string() + ".dump", {}};
    if (fs::exists(earlier.dump, error) && sameBytes(earlier.copy, file)) return earlier;
  }
  return std::nullopt;
}

void copyWhole(const std::string& file, const std::string& copy) {
  const std::string partial = copy + ".part";
  std::error_code error;
  fs::copy_file(file, partial, fs::copy_options::overwrite_existing, error);
  if (!error) {
    try {
      qxos::replaceFileAtomic(partial, copy);
      return;
    } catch (const std::exception& failure) {
      Util::removeFile(partial);
      VKN_THROW(Util::CCreateWritableFileFailException, "cannot keep %s as %s: %s", file.c_str(), copy.c_str(),
                failure.what());
    }
  }
  Util::removeFile(partial);
  VKN_THROW(Util::CCreateWritableFileFailException, "cannot keep %s as %s: %s", file.c_str(), copy.c_str(),
            error.message().c_str());
}

// Berkeley DB's salvage walks every page and writes the records that look
// sound; it answers a failure for a damaged file, which is expected here.
// Answers how it ended early, empty when it ran to its end.
std::string salvageRecords(const std::string& copy, const std::string& dump) {
  std::string reason;
  switch (salvageDatabaseFile(copy, dump, &reason)) {
    case SalvageEnd::Sound:
    case SalvageEnd::Damaged:
      return {};
    case SalvageEnd::CutShort:
      return reason;
    case SalvageEnd::NoDump:
      break;
  }
  Util::removeFile(dump);
  VKN_THROW(Util::CCreateWritableFileFailException, "cannot write the salvaged records of %s to %s", copy.c_str(),
            dump.c_str());
}

}  // namespace

DamagedFileCopy keepDamagedFileAside(const std::string& file) {
  if (std::optional<DamagedFileCopy> earlier = earlierCopyOf(file)) return *earlier;
  DamagedFileCopy kept;
  kept.copy = keepCopyAside(file);
  kept.dump = kept.copy + ".dump";
  kept.salvageFault = salvageRecords(kept.copy, kept.dump);
  return kept;
}

bool rebuildFromSalvage(DbEnv& dbEnv, const std::string& file, const std::string& fileName,
                        const std::string& databaseName, const DamagedFileCopy& kept) {
  const std::string rebuilt = file + ".rebuilt";
  Util::removeFile(rebuilt);
  DumpLoadHooks hooks;
  hooks.databaseOf = [&databaseName](const std::string& section) {
    return section == kUnplacedSection ? databaseName : section;
  };
  int loaded = 0;
  try {
    loaded = loadDumpText(kept.dump, rebuilt, hooks);
  } catch (const std::exception& error) {
    Util::removeFile(rebuilt);
    VKN::Util::diag("damaged database file %s cannot be made again from %s: %s\n", file.c_str(), kept.dump.c_str(),
                    error.what());
    return false;
  }
  // Nothing salvaged (a file that is no database at all): it stays.
  if (!fs::exists(rebuilt)) {
    VKN::Util::diag("damaged database file %s cannot be made again: the salvage read no database of it\n",
                    file.c_str());
    return false;
  }
  // The damaged file leaves the environment (its copy is kept aside).
  try {
    dbEnv.dbremove(nullptr, fileName.c_str(), nullptr, DB_AUTO_COMMIT);
  } catch (const DbException&) {
    Util::removeFile(file);
  }
  if (std::rename(rebuilt.c_str(), file.c_str()) != 0) {
    VKN::Util::diag("damaged database file %s cannot be made again: %s is not renamed\n", file.c_str(),
                    rebuilt.c_str());
    return false;
  }
  VKN::Util::diag("damaged database file %s is made again from %s: %d records\n", file.c_str(), kept.dump.c_str(),
                  loaded);
  return true;
}

std::string keepCopyAside(const std::string& file) {
  const std::string copy = freeCopyName(file);
  copyWhole(file, copy);
  return copy;
}

}  // namespace VKN::VKNChunk
