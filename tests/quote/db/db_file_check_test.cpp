// Berkeley DB's verifier and salvage in a child process: a sound file checks
// out, and files crafted to crash libdb 5.3 cost only the check.
#include "quote/db/DbFileCheck.h"

#include <db_cxx.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/quote/db/db_test_support.h"

namespace {

using VKN::VKNChunk::SalvageEnd;

// Files that crash Berkeley DB 5.3's own verifier or salvage (heap
// databases of 512-byte pages with a few bytes changed).
std::string hostile(const char* name) {
  const char* source = std::getenv("QX_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/quote/db/hostile/" + name;
}

// How Berkeley DB's verify (with `flags`) ends when it runs on its own.
qxos::ChildOutcome plainVerify(const std::string& file, std::uint32_t flags) {
  return qxos::runInChild(qxos::ChildLimits{}, [&] {
    std::ofstream out("/dev/null");
    try {
      Db verifier(nullptr, 0);
      verifier.set_errcall([](const DbEnv*, const char*, const char*) {});
      verifier.verify(file.c_str(), nullptr, &out, flags);
    } catch (const DbException&) {}
    return 0;
  });
}

TEST(DbFileCheck, ASoundFileChecksOutAndSalvagesWhole) {
  qxtest::TempFolder folder;
  const std::string file = folder / "sound.db";
  {
    Db db(nullptr, 0);
    db.open(nullptr, file.c_str(), "records", DB_BTREE, DB_CREATE, 0);
    qxtest::putRecord(db, nullptr, 7, "seven");
    db.close(0);
  }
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

  // A double free in the heap verifier: the verify dies (glibc or the
  // address sanitizer aborts it).
  const std::string doubleFree = hostile("heap-verify-double-free.db");
  EXPECT_FALSE(plainVerify(doubleFree, 0).succeeded()) << "the file still breaks libdb's verifier";
  EXPECT_FALSE(VKN::VKNChunk::verifyDatabaseFile(doubleFree, &reason));
  EXPECT_EQ(reason.rfind("Berkeley DB's verifier ended with ", 0), 0u) << reason;

  // A salvage that never ends (writing the same records over and over) is
  // stopped by its limits: the size of its output, or the time.
  const std::string endless = hostile("heap-salvage-endless.db");
  qxos::ChildLimits limits = VKN::VKNChunk::dbFileCheckLimits(endless);
  limits.time = std::chrono::milliseconds(1000);
  EXPECT_EQ(VKN::VKNChunk::salvageDatabaseFile(endless, folder / "endless.dump", &reason, limits),
            SalvageEnd::CutShort);
  EXPECT_EQ(reason.rfind("Berkeley DB's salvage ended with ", 0), 0u) << reason;
  EXPECT_LE(std::filesystem::file_size(folder / "endless.dump"), limits.fileSize);
  limits.fileSize = std::uint64_t{1} << 40;
  EXPECT_EQ(VKN::VKNChunk::salvageDatabaseFile(endless, "/dev/null", &reason, limits), SalvageEnd::CutShort);
  EXPECT_EQ(reason, "Berkeley DB's salvage ended with killed after 1000 ms");
  EXPECT_FALSE(VKN::VKNChunk::verifyDatabaseFile(endless, &reason));
  EXPECT_EQ(reason, "Berkeley DB's verifier finds it damaged");

  // A read past a page: a bus error in a build without sanitizers. The
  // address sanitizer's allocator moves the read onto mapped memory, and what
  // lies there decides the verifier's verdict from run to run, so there the
  // check only has to come back.
  const bool sound = VKN::VKNChunk::verifyDatabaseFile(hostile("heap-bus-error.db"), &reason);
#if defined(__SANITIZE_ADDRESS__)
  static_cast<void>(sound);
#else
  EXPECT_FALSE(sound);
#endif
}

TEST(DbFileCheck, LimitsGrowWithTheFile) {
  qxtest::TempFolder folder;
  qxtest::writeFile(folder / "small", std::string(1000, 'x'));
  const qxos::ChildLimits small = VKN::VKNChunk::dbFileCheckLimits(folder / "small");
  EXPECT_EQ(small.time, std::chrono::milliseconds(10000));
  EXPECT_EQ(small.memory, 536870912u);
  EXPECT_EQ(small.fileSize, 4 * 1000u + 1048576u);
  std::filesystem::resize_file(folder / "small", 40u << 20);
  EXPECT_EQ(VKN::VKNChunk::dbFileCheckLimits(folder / "small").time, std::chrono::milliseconds(20000));
}

}  // namespace
