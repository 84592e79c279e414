// Shared pieces of the database-layer suites: a running database thread with
// the environment path published as the module's start-up does, and small
// record helpers, beside the temporary folder of tests/fakes/temp_folder.h.
#pragma once

#include <gtest/gtest.h>

#include <db_cxx.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/VKNClientDB.h"
#include "tests/fakes/temp_folder.h"

namespace qxtest {

// Exit code and output of a command run through the shell.
struct CommandResult {
  int exitCode;
  std::string output;
};
CommandResult runCommand(const std::string& command);

// Overwrites bytes at `offset` of the `nth` (from 1) B-tree metadata page of
// a database file with 4 KiB pages: 1 is the file's own (master) database,
// 2 and on its named databases in the order they were created. False when
// the file has fewer such pages.
bool overwriteMetadataPage(const std::string& file, int nth, std::size_t offset, const std::string& bytes);
// Overwrites 64 bytes of the page header.
inline bool damageMetadataPage(const std::string& file, int nth) {
  return overwriteMetadataPage(file, nth, 8, std::string(64, '\xAB'));
}
// Writes an impossible page size into the page.
inline bool damagePageSize(const std::string& file, int nth) {
  return overwriteMetadataPage(file, nth, 20, std::string("\x63\0\0\0", 4));
}

// The path of a file of tests/quote/db/hostile/ (crafted to break Berkeley DB
// 5.3), in the source folder the test run names (QX_SOURCE_DIR). A file that
// is not there fails the test that asks for it: refused as missing, it would
// pass for the reason the test asserts.
std::string hostileDatabaseFile(const std::string& name);

// The names of the databases (tables) the file `file` of the process's
// environment holds, as its master database lists them, sorted.
std::vector<std::string> tablesOf(const std::string& file);

// The copies of `file` kept aside beside it ("<file>.damaged-...", their
// dumps left out), in name order.
std::vector<std::string> keptCopiesOf(const std::string& file);

// Puts and reads back 32-bit keys with text values.
void putRecord(Db& db, DbTxn* transaction, std::int32_t key, const std::string& value);
std::optional<std::string> getRecord(Db& db, std::int32_t key);

// A running database thread whose statistics file lies in the temporary
// folder, and the environment folder "env" published for the process.
class DbThreadTest : public ::testing::Test {
 protected:
  DbThreadTest();
  ~DbThreadTest() override;

  // Ends the database thread (sync, close-all) as the module's teardown does.
  void stopDatabaseThread() { host_.reset(); }
  void startDatabaseThread(bool resetLsn = false);

  // Writes the settings file of the environment folder (Berkeley DB's
  // DB_CONFIG lines), read when the environment opens: its settings overrule
  // the module's own. Call it before anything opens the environment.
  void writeEnvironmentSettings(const std::string& lines);

  // Opens the process's environment at envPath().
  VKN::Util::Handle<VKN::VKNChunk::CClientDBEnv> openEnvironment();

  const std::string& envPath() const { return envPath_; }
  std::string statFile() const { return folder_ / "log/stat.log"; }
  static int registeredCount();

  TempFolder folder_;

 private:
  std::string envPath_;
  VKN::Util::Handle<VKN::Util::CSharedString> publishedPath_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
};

}  // namespace qxtest
