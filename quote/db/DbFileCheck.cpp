#include "quote/db/DbFileCheck.h"

#include <db_cxx.h>

#include <filesystem>
#include <fstream>

namespace VKN::VKNChunk {

namespace {

// Exit codes of the child; none is one a sanitizer or the C library ends a
// process with.
constexpr int kSound = 0;
constexpr int kFaultFound = 40;
constexpr int kNoOutput = 41;

void silent(const DbEnv*, const char*, const char*) {}

// Runs Berkeley DB's verify on `file` (in the child), writing salvaged
// records to `out` when it is not null. The handle is consumed by verify,
// whatever it answers.
int runVerify(const std::string& file, std::ostream* out, std::uint32_t flags) {
  try {
    Db verifier(nullptr, 0);
    verifier.set_errcall(silent);
    return verifier.verify(file.c_str(), nullptr, out, flags) == 0 ? kSound : kFaultFound;
  } catch (const DbException&) {
    return kFaultFound;
  }
}

}  // namespace

qxos::ChildLimits dbFileCheckLimits(const std::string& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  const std::uint64_t bytes = error ? 0 : size;
  qxos::ChildLimits limits;
  limits.time = std::chrono::milliseconds(10000 + bytes / (4 << 20) * 1000);
  limits.memory = std::uint64_t{512} << 20;
  limits.fileSize = 4 * bytes + (std::uint64_t{1} << 20);
  return limits;
}

bool verifyDatabaseFile(const std::string& file, std::string* reason) {
  const qxos::ChildLimits limits = dbFileCheckLimits(file);
  const qxos::ChildOutcome outcome = qxos::runInChild(limits, [&file] { return runVerify(file, nullptr, 0); });
  if (outcome.succeeded()) return true;
  if (reason) {
    *reason = outcome.end == qxos::ChildOutcome::End::Exited && outcome.code == kFaultFound
                  ? "Berkeley DB's verifier finds it damaged"
                  : "Berkeley DB's verifier ended with " + outcome.describe(limits);
  }
  return false;
}

SalvageEnd salvageDatabaseFile(const std::string& file, const std::string& dump, std::string* reason) {
  return salvageDatabaseFile(file, dump, reason, dbFileCheckLimits(file));
}

SalvageEnd salvageDatabaseFile(const std::string& file, const std::string& dump, std::string* reason,
                               const qxos::ChildLimits& limits) {
  const qxos::ChildOutcome outcome = qxos::runInChild(limits, [&file, &dump] {
    std::ofstream out(dump, std::ios::binary | std::ios::trunc);
    if (!out) return kNoOutput;
    const int found = runVerify(file, &out, DB_SALVAGE);
    out.close();
    return out ? found : kNoOutput;
  });
  if (outcome.end == qxos::ChildOutcome::End::Exited) {
    switch (outcome.code) {
      case kSound:
        return SalvageEnd::Sound;
      case kFaultFound:
        if (reason) *reason = "Berkeley DB's salvage finds it damaged";
        return SalvageEnd::Damaged;
      case kNoOutput:
        if (reason) *reason = "the dump " + dump + " cannot be written";
        return SalvageEnd::NoDump;
      default:
        break;
    }
  }
  if (reason) *reason = "Berkeley DB's salvage ended with " + outcome.describe(limits);
  return SalvageEnd::CutShort;
}

}  // namespace VKN::VKNChunk
