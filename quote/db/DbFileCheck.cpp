#include "quote/db/DbFileCheck.h"

#include <db_cxx.h>

#include <array>
#include <bit>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/com/thread_pump.h"
#include "quote/db/DbFlags.h"

namespace VKN::VKNChunk {

namespace {

// Berkeley DB's verifier reads past a page on some damaged pages (a heap
// record whose offset lies beyond its page). With the file mapped, or the
// page in a block of the C library's heap, whatever lies there (another
// mapping, another block, what the allocator left) decides the verdict, and
// may let a damaged page pass. In the check's child the file is read into the
// cache, never mapped, and every block Berkeley DB allocates comes from here,
// followed by zeros as far as a 16-bit page offset and a record header reach:
// such a read finds an empty record in every run and every build, which the
// verifier reports as damage. Blocks are kept by size for reuse and never
// given back (the child ends after one check); a block used again is zeroed
// only as far as its last user could write. Freeing a block twice aborts, as
// the C library does.
namespace ZeroTailedBlocks {

constexpr std::size_t kZeroTail = (std::size_t{1} << 16) + 64;

struct alignas(16) Header {
  int sizeClass;     // the block, header included, is 2^sizeClass bytes
  bool live;         // handed out and not freed since
  std::size_t used;  // bytes its user may have written
};

std::array<std::vector<Header*>, 64> freeBlocks;

char* bytesOf(Header* header) { return reinterpret_cast<char*>(header + 1); }
Header* headerOf(void* block) { return static_cast<Header*>(block) - 1; }

int sizeClassOf(std::size_t size) { return std::bit_width(sizeof(Header) + size + kZeroTail - 1); }

// Hands `header`'s block out for `size` bytes, zeroing what lies past them.
void* handOut(Header* header, std::size_t size) {
  if (header->used > size) std::memset(bytesOf(header) + size, 0, header->used - size);
  header->used = size;
  header->live = true;
  return bytesOf(header);
}

void* allocate(std::size_t size) {
  const int sizeClass = sizeClassOf(size);
  if (sizeClass > 40) return nullptr;  // far beyond the child's memory limit
  std::vector<Header*>& kept = freeBlocks[static_cast<std::size_t>(sizeClass)];
  Header* header = nullptr;
  if (!kept.empty()) {
    header = kept.back();
    kept.pop_back();
  } else {
    header = static_cast<Header*>(std::calloc(1, std::size_t{1} << sizeClass));
    if (!header) return nullptr;
    header->sizeClass = sizeClass;
  }
  return handOut(header, size);
}

void release(void* block) {
  if (!block) return;
  Header* header = headerOf(block);
  if (!header->live) std::abort();
  header->live = false;
  freeBlocks[static_cast<std::size_t>(header->sizeClass)].push_back(header);
}

void* reallocate(void* block, std::size_t size) {
  if (!block) return allocate(size);
  Header* header = headerOf(block);
  if (sizeClassOf(size) <= header->sizeClass) return handOut(header, size);
  void* moved = allocate(size);
  if (!moved) return nullptr;
  std::memcpy(moved, block, header->used);
  release(block);
  return moved;
}

// Makes these Berkeley DB's allocator in this process.
void install() {
  db_env_set_func_malloc(allocate);
  db_env_set_func_realloc(reallocate);
  db_env_set_func_free(release);
}

}  // namespace ZeroTailedBlocks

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
  ZeroTailedBlocks::install();
  try {
    Db verifier(nullptr, 0);
    verifier.set_errcall(silent);
    verifier.get_env()->set_flags(DbFlags::kEnvNoMmap, 1);
    return verifier.verify(file.c_str(), nullptr, out, flags) == 0 ? kSound : kFaultFound;
  } catch (const DbException&) {
    return kFaultFound;
  }
}

// A child ended by its processor-time limit (the kernel's SIGXCPU, then its
// SIGKILL) or for using no processor at all.
bool endedAtItsLimits(const qxos::ChildOutcome& outcome) {
  using End = qxos::ChildOutcome::End;
  return outcome.end == End::Stalled ||
         (outcome.end == End::Signalled && (outcome.code == SIGXCPU || outcome.code == SIGKILL));
}

// A hostile file makes every check of it end at its limits. A sound one's
// check can too, now and then: the child is forked from a process whose
// other threads may hold a lock it then needs (the sanitizers' allocator
// keeps none ready for a fork), and it spins or waits on it to the end. So
// such an end is checked again, twice at most, before it stands.
constexpr int kChecksAtTheLimits = 3;

// Runs a check in a child, letting the calling thread's events through
// while it waits.
qxos::ChildOutcome runCheck(const qxos::ChildLimits& limits, const std::function<int()>& check) {
  qxos::ChildOutcome outcome;
  for (int run = 0; run < kChecksAtTheLimits; ++run) {
    outcome = qxos::runInChild(limits, check, qxcom::pumpThreadEvents);
    if (!endedAtItsLimits(outcome)) break;
  }
  return outcome;
}

}  // namespace

qxos::ChildLimits dbFileCheckLimits(const std::string& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  const std::uint64_t bytes = error ? 0 : size;
  qxos::ChildLimits limits;
  limits.processorTime = std::chrono::seconds(10 + bytes / (4 << 20));
  limits.stallTime = std::chrono::milliseconds(60000);
  limits.memory = std::uint64_t{512} << 20;
  limits.fileSize = 4 * bytes + (std::uint64_t{1} << 20);
  return limits;
}

bool verifyDatabaseFile(const std::string& file, std::string* reason) {
  return verifyDatabaseFile(file, reason, dbFileCheckLimits(file));
}

bool verifyDatabaseFile(const std::string& file, std::string* reason, const qxos::ChildLimits& limits) {
  const qxos::ChildOutcome outcome = runCheck(limits, [&file] { return runVerify(file, nullptr, 0); });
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
  const qxos::ChildOutcome outcome = runCheck(limits, [&file, &dump] {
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
