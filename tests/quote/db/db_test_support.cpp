/*
 * Helpers shared by the database tests: running a shell command and capturing its output, finding
 * the hostile test files, listing a file's tables, finding kept damaged copies, patching metadata
 * pages in place, and putting and reading 32-bit-keyed records. DbThreadTest builds a fixture in a
 * fixed order: the temporary folder first, then the published environment path, and only then the
 * database thread host, which the destructor and startDatabaseThread end before anything else
 * goes.
 */
#include "tests/quote/db/db_test_support.h"

#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace qxtest {

using VKN::Util::CAllocator;

// The command's standard error goes into the same pipe through "2>&1". exitCode stays -1 when
// popen fails or when the command did not exit normally, for example when a signal ended it.
CommandResult runCommand(const std::string& command) {
  CommandResult result{-1, {}};
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// When QX_SOURCE_DIR is unset, the path is taken relative to ".". A missing file fails the test
// through EXPECT_TRUE, but the path is still returned, so the caller goes on.
std::string hostileDatabaseFile(const std::string& name) {
  const char* source = std::getenv("QX_SOURCE_DIR");
  const std::string path = std::string(source ? source : ".") + "/tests/quote/db/hostile/" + name;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "no file " << path << " (is QX_SOURCE_DIR set?)";
  return path;
}

// Opening the file with no database name opens its master database, whose keys are the names of
// the file's databases. The cursor walks it with DB_NEXT until a non-zero return ends the walk.
std::vector<std::string> tablesOf(const std::string& file) {
  const VKN::Util::Handle<VKN::VKNChunk::CSharedClientDbEnv> environment = new VKN::VKNChunk::CSharedClientDbEnv();
  Db master(environment->getEnvironment()->getDbEnv(), 0);
  master.open(nullptr, file.c_str(), nullptr, DB_UNKNOWN, DB_RDONLY | DB_THREAD, 0);
  std::vector<std::string> names;
  Dbc* cursor = nullptr;
  master.cursor(nullptr, &cursor, 0);
  Dbt key, value;
  while (cursor->get(&key, &value, DB_NEXT) == 0)
    names.emplace_back(static_cast<const char*>(key.get_data()), key.get_size());
  cursor->close();
  master.close(0);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> keptCopiesOf(const std::string& file) {
  std::vector<std::string> copies;
  const std::filesystem::path path(file);
  // A name counts only when it starts with this prefix and does not end in ".dump". For example,
  // "a.db.damaged-1" is kept and "a.db.damaged-1.dump" is left out.
  const std::string prefix = path.filename().string() + ".damaged-";
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && !name.ends_with(".dump")) copies.push_back(entry.path().string());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

bool overwriteMetadataPage(const std::string& file, int nth, std::size_t offset, const std::string& bytes) {
  constexpr std::uint32_t kBtreeMagic = 0x053162;
  std::fstream database(file, std::ios::binary | std::ios::in | std::ios::out);
  char page[4096];
  int metadataPages = 0;
  // The loop reads whole 4096-byte pages and ends when a read comes up short, so a trailing
  // partial page is never examined.
  for (std::streamoff at = 0; database.seekg(at).read(page, sizeof page); at += sizeof page) {
    std::uint32_t magic = 0;
    std::memcpy(&magic, page + 12, sizeof magic);
    // Thanks to short-circuiting, the counter only rises on pages whose word at byte 12 matches.
    // With nth 2, the first matching page is skipped and the second one is patched.
    if (magic != kBtreeMagic || ++metadataPages != nth) continue;
    bytes.copy(page + offset, bytes.size());
    database.seekp(at).write(page, sizeof page);
    return static_cast<bool>(database.flush());
  }
  return false;
}

// The key is stored as its 4 bytes in the machine's own byte order.
void putRecord(Db& db, DbTxn* transaction, std::int32_t key, const std::string& value) {
  Dbt keyItem(&key, sizeof key);
  Dbt valueItem(const_cast<char*>(value.data()), static_cast<std::uint32_t>(value.size()));
  db.put(transaction, &keyItem, &valueItem, 0);
}

std::optional<std::string> getRecord(Db& db, std::int32_t key) {
  Dbt keyItem(&key, sizeof key);
  Dbt valueItem;
  // DB_DBT_MALLOC makes Berkeley DB return the data in memory allocated by malloc. That is why it
  // is freed with std::free once it has been copied.
  valueItem.set_flags(DB_DBT_MALLOC);
  if (db.get(nullptr, &keyItem, &valueItem, 0) != 0) return std::nullopt;
  std::string value(static_cast<const char*>(valueItem.get_data()), valueItem.get_size());
  std::free(valueItem.get_data());
  return value;
}

// folder_ is declared before envPath_, so it is already built when envPath_ is initialized from
// it.
DbThreadTest::DbThreadTest() : envPath_(folder_ / "env") {
  std::filesystem::create_directories(folder_ / "log");
  // The module's start-up publishes the environment folder before anybody
  // asks for the shared environment.
  publishedPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, envPath_);
  startDatabaseThread();
}

// The database thread ends here, in the destructor body, before any member is destroyed, including
// the published path and the temporary folder.
DbThreadTest::~DbThreadTest() { host_.reset(); }

void DbThreadTest::startDatabaseThread(bool resetLsn) {
  // The old host is ended first, so that two hosts never exist at once while the new one is built.
  host_.reset();
  host_ = std::make_unique<VKN::Util::CAllocatorHost>(resetLsn, statFile());
}

void DbThreadTest::writeEnvironmentSettings(const std::string& lines) {
  std::filesystem::create_directories(envPath_);
  writeFile(envPath_ + "/DB_CONFIG", lines);
}

VKN::Util::Handle<VKN::VKNChunk::CClientDBEnv> DbThreadTest::openEnvironment() {
  return new VKN::VKNChunk::CClientDBEnv(envPath_);
}

int DbThreadTest::registeredCount() {
  return CAllocator::send([](CAllocator& allocator) { return allocator.registeredCount(); });
}

}  // namespace qxtest
