// Berkeley DB's verifier and salvage in a child process: a sound file checks
// out, and files crafted to crash libdb 5.3 cost only the check.
#include "quote/db/DbFileCheck.h"

#include <db_cxx.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/thread_pump.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using VKN::VKNChunk::SalvageEnd;

// Files that crash Berkeley DB 5.3's own verifier or salvage (heap
// databases of 512-byte pages with a few bytes changed).
std::string hostile(const char* name) { return qxtest::hostileDatabaseFile(name); }

// Writes a sound database file: "records", whose key 7 holds "seven".
void writeSoundFile(const std::string& file) {
  Db db(nullptr, 0);
  db.open(nullptr, file.c_str(), "records", DB_BTREE, DB_CREATE, 0);
  qxtest::putRecord(db, nullptr, 7, "seven");
  db.close(0);
}

TEST(DbFileCheck, ASoundFileChecksOutAndSalvagesWhole) {
  qxtest::TempFolder folder;
  const std::string file = folder / "sound.db";
  writeSoundFile(file);
  std::string reason = "unchanged";
  EXPECT_TRUE(VKN::VKNChunk::verifyDatabaseFile(file, &reason));
  EXPECT_EQ(reason, "unchanged");
  EXPECT_EQ(VKN::VKNChunk::salvageDatabaseFile(file, folder / "sound.dump", &reason), SalvageEnd::Sound);
  const std::string dump = qxtest::readFile(folder / "sound.dump");
  EXPECT_NE(dump.find("database=records"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" 736576656e\n"), std::string::npos) << "seven\n" << dump;

  EXPECT_FALSE(VKN::VKNChunk::verifyDatabaseFile(folder / "missing.db", &reason));
  EXPECT_EQ(VKN::VKNChunk::salvageDatabaseFile(file, folder / "no/such/folder.dump", &reason), SalvageEnd::NoDump);
  EXPECT_EQ(reason, "the dump " + (folder / "no/such/folder.dump") + " cannot be written");
}

TEST(DbFileCheck, FilesThatBreakBerkeleyDbCostOnlyTheCheck) {
  qxtest::TempFolder folder;
  std::string reason;

  // A double free in the heap verifier: the verify aborts.
  EXPECT_FALSE(VKN::VKNChunk::verifyDatabaseFile(hostile("heap-verify-double-free.db"), &reason));
  EXPECT_EQ(reason, "Berkeley DB's verifier ended with signal 6 (Aborted)");

  // A salvage that never ends (writing the same records over and over) is
  // stopped by its limits: the size of its output, or its processor time.
  const std::string endless = hostile("heap-salvage-endless.db");
  qxos::ChildLimits limits = VKN::VKNChunk::dbFileCheckLimits(endless);
  limits.processorTime = std::chrono::seconds(1);
  EXPECT_EQ(VKN::VKNChunk::salvageDatabaseFile(endless, folder / "endless.dump", &reason, limits),
            SalvageEnd::CutShort);
  EXPECT_EQ(reason.rfind("Berkeley DB's salvage ended with ", 0), 0u) << reason;
  EXPECT_LE(std::filesystem::file_size(folder / "endless.dump"), limits.fileSize);
  limits.fileSize = std::uint64_t{1} << 40;
  EXPECT_EQ(VKN::VKNChunk::salvageDatabaseFile(endless, "/dev/null", &reason, limits), SalvageEnd::CutShort);
  EXPECT_EQ(reason, "Berkeley DB's salvage ended with signal 24 at its limit of 1 s of processor time");
  EXPECT_FALSE(VKN::VKNChunk::verifyDatabaseFile(endless, &reason));
  EXPECT_EQ(reason, "Berkeley DB's verifier finds it damaged");
}

// The children the calling thread has made and not yet awaited.
std::vector<pid_t> childrenOfThisThread() {
  std::ifstream listed("/proc/self/task/" + std::to_string(::gettid()) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; listed >> child;) children.push_back(child);
  return children;
}

// The calling thread's first child not yet awaited, stopped unless it had
// ended already; pid 0 when there is none.
struct StoppedChild {
  pid_t pid = 0;
  bool stopped = false;
};
StoppedChild stopFirstChild() {
  const std::vector<pid_t> children = childrenOfThisThread();
  if (children.empty()) return {};
  const pid_t child = children.front();
  ::kill(child, SIGSTOP);
  siginfo_t state{};  // stopped, or ended before the signal came
  const bool stopped =
      ::waitid(P_PID, id_t(child), &state, WSTOPPED | WEXITED | WNOWAIT) == 0 && state.si_code == CLD_STOPPED;
  return {child, stopped};
}

// As the waiting thread's pump: stops the check's child when it first finds
// it, as a machine busy with other work leaves a process without a
// processor, and lets it go on once `held` has passed.
class ChildHeldStopped {
 public:
  explicit ChildHeldStopped(std::chrono::milliseconds held) : held_(held) {}

  void operator()() {
    if (letGo_) return;
    if (child_ == 0) {
      const StoppedChild found = stopFirstChild();
      if (found.pid == 0) return;
      child_ = found.pid;
      letGo_ = !found.stopped;
      stoppedAt_ = std::chrono::steady_clock::now();
      wasHeld_ = found.stopped;
    }
    if (!letGo_ && std::chrono::steady_clock::now() - stoppedAt_ >= held_) letGo_ = ::kill(child_, SIGCONT) == 0;
  }

  // Whether the child was stopped before it ended.
  bool wasHeld() const { return wasHeld_; }

 private:
  std::chrono::milliseconds held_;
  pid_t child_ = 0;
  std::chrono::steady_clock::time_point stoppedAt_;
  bool wasHeld_ = false;
  bool letGo_ = false;
};

// As the waiting thread's pump: ends the check's first child with the signal
// of its processor-time limit, as a child forked while another thread of the
// process held a lock it needs spins on it to that limit; the children after
// it run alone.
class FirstChildAtItsLimit {
 public:
  void operator()() {
    if (found_) return;
    const StoppedChild child = stopFirstChild();
    if (child.pid == 0) return;
    found_ = true;
    if (!child.stopped) return;
    ::kill(child.pid, SIGXCPU);
    ended_ = ::kill(child.pid, SIGCONT) == 0;
  }

  // Whether the first child was ended so before it ended by itself.
  bool ended() const { return ended_; }

 private:
  bool found_ = false;
  bool ended_ = false;
};

// The two checks of a sound file, each true when the file checks out.
struct SoundFileCheck {
  const char* what;
  std::function<bool()> checksOut;
};
std::vector<SoundFileCheck> checksOf(const std::string& File, const std::string& Dump, const qxos::ChildLimits& Limits,
                                     std::string& Reason) {
  return {{"verify", [=, &Reason] { return VKN::VKNChunk::verifyDatabaseFile(File, &Reason, Limits); }},
          {"salvage", [=, &Reason] {
             return VKN::VKNChunk::salvageDatabaseFile(File, Dump, &Reason, Limits) == SalvageEnd::Sound;
           }}};
}

// Runs Check with Pump as the waiting thread's pump until Pump says it did
// what it does (a sound file's check is quick: the pump may find its child
// ended already), at most 100 times.
template <class Pump, class DidIt>
bool checkWithPump(const SoundFileCheck& Check, std::string& Reason, DidIt didIt) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Pump pump;
    const qxcom::ThreadPumpScope scope([&pump] { pump(); });
    Reason.clear();
    EXPECT_TRUE(Check.checksOut()) << Reason;
    if (didIt(pump)) return true;
  }
  return false;
}

// A check's limit on time is the processor time its child uses, not the time
// it takes: a machine busy with other work (here: the child held stopped for
// longer than all of it) makes a sound file's check slower, never refused.
TEST(DbFileCheck, ASoundFileChecksOutHoweverLongItsCheckWaitsForAProcessor) {
  qxtest::TempFolder folder;
  const std::string file = folder / "sound.db";
  writeSoundFile(file);
  qxos::ChildLimits limits = VKN::VKNChunk::dbFileCheckLimits(file);
  limits.processorTime = std::chrono::seconds(1);  // the least a limit can be: the child is held longer
  std::string reason;
  struct HeldLong : ChildHeldStopped {
    HeldLong() : ChildHeldStopped(std::chrono::milliseconds(1500)) {}
  };
  for (const SoundFileCheck& check : checksOf(file, folder / "sound.dump", limits, reason)) {
    SCOPED_TRACE(check.what);
    EXPECT_TRUE(checkWithPump<HeldLong>(check, reason, [](const HeldLong& pump) { return pump.wasHeld(); }));
  }
}

// A sound file's check whose child ended at its limits is run again before
// the file is refused: a child forked from this many-threaded process can
// spin on a lock another thread held at the fork.
TEST(DbFileCheck, ASoundFileWhoseCheckEndedAtItsLimitsIsCheckedAgain) {
  qxtest::TempFolder folder;
  const std::string file = folder / "sound.db";
  writeSoundFile(file);
  std::string reason;
  for (const SoundFileCheck& check :
       checksOf(file, folder / "sound.dump", VKN::VKNChunk::dbFileCheckLimits(file), reason)) {
    SCOPED_TRACE(check.what);
    EXPECT_TRUE(
        checkWithPump<FirstChildAtItsLimit>(check, reason, [](const FirstChildAtItsLimit& pump) { return pump.ended(); }));
  }
}

// A check takes seconds on a large file: the thread that waits for it lets
// its events through meanwhile (its windows keep drawing), every few
// milliseconds.
TEST(DbFileCheck, TheWaitingThreadsEventsGetThrough) {
  qxtest::TempFolder folder;
  int pumped = 0;
  const qxcom::ThreadPumpScope pump([&pumped] { ++pumped; });
  std::string reason;
  const std::string endless = hostile("heap-salvage-endless.db");
  qxos::ChildLimits limits = VKN::VKNChunk::dbFileCheckLimits(endless);
  limits.processorTime = std::chrono::seconds(1);
  limits.fileSize = std::uint64_t{1} << 40;  // its processor time ends it, not a fast machine's output
  EXPECT_EQ(VKN::VKNChunk::salvageDatabaseFile(endless, "/dev/null", &reason, limits), SalvageEnd::CutShort);
  EXPECT_EQ(reason, "Berkeley DB's salvage ended with signal 24 at its limit of 1 s of processor time");
  EXPECT_GE(pumped, 10) << "a second at most 20 ms apart (a busy machine may wake the waiter late)";
  pumped = 0;
  EXPECT_FALSE(VKN::VKNChunk::verifyDatabaseFile(endless, &reason));
  EXPECT_GE(pumped, 1);
}

// A heap record whose offset lies past its page: Berkeley DB's verifier
// reads the record's header there, and on its own takes whatever lies in
// memory after the page (a bus error without sanitizers; with them, another
// mapping's bytes, which may make a record that ends inside the page: the
// file checked out as sound). The check finds the file damaged in every run
// and build, whatever memory holds: here the pages above the child's mapping
// of the file hold exactly such records.
TEST(DbFileCheck, AReadPastAPageFindsTheFileDamagedWhateverMemoryHolds) {
  const std::string file = hostile("heap-bus-error.db");
  // Pages taken one by one fill the gaps between mappings, highest first, and
  // then lie below every mapping, each under the one before: the next mapping
  // (the child's, of the file) lies under them.
  const unsigned char header[] = {0x00, 0x00, 0x9C, 0x7F};
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<char*> planted;
  for (int adjacent = 0; adjacent < 16 && planted.size() < 4096;) {
    auto* at = static_cast<char*>(::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(at));
    for (std::size_t offset = 0; offset < page; offset += sizeof header) std::memcpy(at + offset, header, sizeof header);
    adjacent = !planted.empty() && at + page == planted.back() ? adjacent + 1 : 0;
    planted.push_back(at);
  }
  for (int run = 0; run < 3; ++run) {
    std::string reason;
    EXPECT_FALSE(VKN::VKNChunk::verifyDatabaseFile(file, &reason)) << "run " << run;
    EXPECT_EQ(reason, "Berkeley DB's verifier finds it damaged") << "run " << run;
  }
  for (char* at : planted) ::munmap(at, page);
}

TEST(DbFileCheck, LimitsGrowWithTheFile) {
  qxtest::TempFolder folder;
  qxtest::writeFile(folder / "small", std::string(1000, 'x'));
  const qxos::ChildLimits small = VKN::VKNChunk::dbFileCheckLimits(folder / "small");
  EXPECT_EQ(small.processorTime, std::chrono::seconds(10));
  EXPECT_EQ(small.stallTime, std::chrono::milliseconds(60000));
  EXPECT_EQ(small.memory, 536870912u);
  EXPECT_EQ(small.fileSize, 4 * 1000u + 1048576u);
  std::filesystem::resize_file(folder / "small", 40u << 20);
  EXPECT_EQ(VKN::VKNChunk::dbFileCheckLimits(folder / "small").processorTime, std::chrono::seconds(20));
}

}  // namespace
