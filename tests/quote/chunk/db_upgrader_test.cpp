/*
 * Tests CDBUpgrader, which writes Berkeley DB files out as dump text, loads dump text back into
 * database files, and salvages files it cannot read. The helpers write and read databases directly
 * through the Db API, so results are checked independently of the upgrader. The run helper calls
 * the db5.3 command-line tools to check that both directions agree with them. StopAt plugs into
 * the upgrader's callback to veto a whole dump or to stop one section after a chosen number of
 * records. The last tests damage files on purpose. They check that upgradeFile keeps the damaged
 * original aside and puts in its place only a file that verifies.
 */
#include "quote/chunk/dbupgrader.h"

#include <db_cxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "quote/db/DumpText.h"
#include "tests/fakes/temp_folder.h"
#include "tests/quote/db/db_test_support.h"

using qxtest::readFile;
using qxtest::TempFolder;
using qxtest::writeFile;
using VKN::ChunkDataType::ByteArray;
using VKN::VKNChunk::CDBUpgrader;

namespace {

using Entries = std::map<std::string, std::string>;

// Creates or opens the named database in file and stores each pair. Errors are not checked here,
// so a failed write shows up later as a mismatch in readDatabase.
void writeDatabase(const std::string& file, const char* name, DBTYPE type, const Entries& entries) {
  Db db(nullptr, 0);
  db.open(nullptr, file.c_str(), name, type, DB_CREATE, 0);
  for (const auto& [key, value] : entries) {
    Dbt k(const_cast<char*>(key.data()), static_cast<u_int32_t>(key.size()));
    Dbt v(const_cast<char*>(value.data()), static_cast<u_int32_t>(value.size()));
    db.put(nullptr, &k, &v, 0);
  }
  db.close(0);
}

// Opens the file read-only and copies every pair into a map. A null name opens the file's main
// database. A missing database makes Db::open throw DbException, which one test expects.
Entries readDatabase(const std::string& file, const char* name, DBTYPE type) {
  Entries entries;
  Db db(nullptr, 0);
  db.open(nullptr, file.c_str(), name, type, DB_RDONLY, 0);
  Dbc* cursor = nullptr;
  db.cursor(nullptr, &cursor, 0);
  Dbt key;
  Dbt value;
  while (cursor->get(&key, &value, DB_NEXT) == 0)
    entries[std::string(static_cast<char*>(key.get_data()), key.get_size())] =
        std::string(static_cast<char*>(value.get_data()), value.get_size());
  cursor->close();
  db.close(0);
  return entries;
}

// Runs a shell command with stderr merged into stdout and returns everything it printed. A nonzero
// exit status fails the current test, with the command and its output attached. If popen fails,
// the output is simply empty.
std::string run(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << output;
  }
  return output;
}

// Keys are "key0", "key1" and so on. Each value is valueSize copies of the byte i, so values
// differ per key and wrap after 256 keys.
Entries sampleEntries(int count, std::size_t valueSize) {
  Entries entries;
  for (int i = 0; i < count; ++i)
    entries[std::string("key") + std::to_string(i)] = std::string(valueSize, static_cast<char>(i));
  return entries;
}

// beforeSalvage answers with veto_. beforeRecord counts only the records of the section named
// database_ and sets *stop on the record_-th one, leaving other sections untouched.
class StopAt : public VKN::VKNChunk::IUpgradeCallBack {
 public:
  StopAt(std::string database, int record) : database_(std::move(database)), record_(record) {}
  void beforeSalvage(const std::string&, int* veto) override { *veto = veto_; }
  void beforeRecord(const std::string&, const std::string& databaseName, int* stop) override {
    if (databaseName == database_ && ++seen_ == record_) *stop = 1;
  }
  int veto_ = 0;

 private:
  std::string database_;
  int record_;
  int seen_ = 0;
};

}  // namespace

TEST(DbUpgrader, DataLinesDecodeDigitPairs) {
  struct Case {
    std::string line;
    ByteArray bytes;
  };
  // A character that is not a hex digit counts as 255 before the pair is combined. An empty or
  // space-only line yields no bytes, and upper and lower case digits decode alike.
  const Case cases[] = {
      {" 0A1b", {0x0A, 0x1B}}, {" ", {}}, {"", {}}, {" 0A1", {0x0A}},  // a last odd digit is dropped
      {" zz", {0xEF}},                                                 // (255 * 16 + 255) mod 256
      {" 0g", {0xFF}},                                                 // (0 * 16 + 255) mod 256
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // out starts with the single byte 7, which appears in none of the expected results, so the
    // decoder must replace its contents rather than append to them.
    ByteArray out{7};
    VKN::VKNChunk::decodeDumpDataLine(c.line, out);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(DbUpgrader, LoadsHandWrittenDumpText) {
  TempFolder folder;
  // Two sections in CR LF, with header keys of other versions, and a value
  // line of 3 MiB.
  const std::string big(3 << 20, '\x5A');
  // 3 MiB of 0x5A becomes a space plus 6 MiB of hex digits, so the loader has to read one line of
  // over six million characters.
  std::string bigHex = " ";
  for (std::size_t i = 0; i < big.size(); ++i) bigHex += "5a";
  // Section a uses CR LF line ends and extra header keys (VERSION, db_lorder, db_pagesize) that
  // the loader must accept. Data lines alternate key then value, so " 01" and " 6869" become key
  // 0x01 with value "hi". Section b's value line " " is an empty value.
  writeFile(folder / "two.dump",
            "VERSION=3\r\nformat=bytevalue\r\ndatabase=a\r\ntype=btree\r\ndb_lorder=1234\r\n"
            "db_pagesize=4096\r\nHEADER=END\r\n 01\r\n 6869\r\n 02\r\n" +
                bigHex +
                "\r\nDATA=END\r\n"
                "VERSION=3\nformat=bytevalue\ndatabase=b\ntype=hash\nh_ffactor=0\nh_nelem=0\n"
                "HEADER=END\n 03\n \nDATA=END\n");
  CDBUpgrader upgrader;
  EXPECT_EQ(upgrader.loadFromFile(folder / "two.dump", folder / "two.db"), 0);
  EXPECT_TRUE(readDatabase(folder / "two.db", "a", DB_BTREE) == (Entries{{"\x01", "hi"}, {"\x02", big}}));
  EXPECT_EQ(readDatabase(folder / "two.db", "b", DB_HASH), (Entries{{"\x03", ""}}));

  // No database= line: the file's main database.
  writeFile(folder / "main.dump", "type=btree\nHEADER=END\n 61\n 62\nDATA=END\n");
  // Without a database= line, the records go to the unnamed main database, which is read back with
  // a null name.
  upgrader.loadFromFile(folder / "main.dump", folder / "main.db");
  EXPECT_EQ(readDatabase(folder / "main.db", nullptr, DB_BTREE), (Entries{{"a", "b"}}));

  // A header that cannot be read ends the load; what came before stays.
  writeFile(folder / "broken.dump", "database=a\ntype=btree\nHEADER=END\n 61\n 62\nDATA=END\ndatabase=b\n 63\n");
  // The second section has no HEADER=END before its data, so loading stops there. Section a was
  // already stored and stays.
  upgrader.loadFromFile(folder / "broken.dump", folder / "broken.db");
  EXPECT_EQ(readDatabase(folder / "broken.db", "a", DB_BTREE), (Entries{{"a", "b"}}));
  EXPECT_THROW(readDatabase(folder / "broken.db", "b", DB_BTREE), DbException);

  // A missing dump loads nothing and is no error.
  EXPECT_EQ(upgrader.loadFromFile(folder / "missing.dump", folder / "none.db"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "none.db"));
}

TEST(DbUpgrader, DumpAndLoadAgreeWithTheDatabaseTools) {
  TempFolder folder;
  const std::string source = folder / "source.db";
  writeDatabase(source, "a", DB_BTREE, sampleEntries(500, 300));
  writeDatabase(source, "b", DB_HASH, sampleEntries(20, 5000));

  // Our dump is loaded by the tool.
  CDBUpgrader upgrader;
  // dumpToFile leaves a readable source file in place. Only a damaged file is removed, as a later
  // test shows.
  upgrader.dumpToFile(source, folder / "ours.dump");
  EXPECT_TRUE(std::filesystem::exists(source));  // a sound file is kept
  // db5.3_load must accept our dump, and db5.3_verify must pass on the result. run fails the test
  // on any nonzero exit.
  run("db5.3_load -f " + (folder / "ours.dump") + " " + (folder / "tool.db"));
  run("db5.3_verify " + (folder / "tool.db"));
  EXPECT_TRUE(readDatabase(folder / "tool.db", "a", DB_BTREE) == sampleEntries(500, 300));
  EXPECT_TRUE(readDatabase(folder / "tool.db", "b", DB_HASH) == sampleEntries(20, 5000));

  // The tool's dump is loaded by us.
  run("db5.3_dump -r -f " + (folder / "tool.dump") + " " + source);
  upgrader.loadFromFile(folder / "tool.dump", folder / "ours.db");
  EXPECT_TRUE(readDatabase(folder / "ours.db", "a", DB_BTREE) == sampleEntries(500, 300));
  EXPECT_TRUE(readDatabase(folder / "ours.db", "b", DB_HASH) == sampleEntries(20, 5000));
  run("db5.3_verify " + (folder / "ours.db"));
}

TEST(DbUpgrader, CallBackVetoesAFileAndStopsASection) {
  TempFolder folder;
  const std::string source = folder / "source.db";
  writeDatabase(source, "a", DB_BTREE, sampleEntries(10, 10));
  writeDatabase(source, "b", DB_BTREE, sampleEntries(4, 10));

  CDBUpgrader upgrader;
  // StopAt counts only the records of section a and stops on the fourth. So three of its ten
  // records are dumped, while section b is dumped whole.
  StopAt stopAt("a", 4);
  upgrader.setCallBack(&stopAt);
  // With the veto raised, no dump file is created at all.
  stopAt.veto_ = 1;
  upgrader.dumpToFile(source, folder / "vetoed.dump");
  EXPECT_FALSE(std::filesystem::exists(folder / "vetoed.dump"));

  stopAt.veto_ = 0;
  upgrader.dumpToFile(source, folder / "source.dump");
  upgrader.loadFromFile(folder / "source.dump", folder / "loaded.db");
  EXPECT_EQ(readDatabase(folder / "loaded.db", "a", DB_BTREE).size(), 3u);
  EXPECT_TRUE(readDatabase(folder / "loaded.db", "b", DB_BTREE) == sampleEntries(4, 10));
}

TEST(DbUpgrader, DamagedFileIsSalvagedInPlaceWithoutLeftovers) {
  TempFolder folder;
  const std::string file = folder / "damaged.db";
  writeDatabase(file, "a", DB_BTREE, sampleEntries(2000, 100));
  std::string bytes = readFile(file);
  // Zeroing these four bytes makes the file unreadable as a database, so dumpToFile has to salvage
  // it.
  bytes.replace(12, 4, std::string(4, '\0'));  // the meta page's magic number
  writeFile(file, bytes);
  // The salvage removes the damaged file once its dump is written, after it
  // kept a copy aside.
  {
    const std::string copy = folder / "copy.db";
    // The salvage runs on a copy, so the damaged bytes in file remain for upgradeFile below.
    std::filesystem::copy_file(file, copy);
    testing::internal::CaptureStdout();
    CDBUpgrader().dumpToFile(copy, folder / "copy.dump");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(copy));
    // 2000 records with 100-byte values carry 200000 value bytes. A dump above 100000 bytes
    // therefore means records were recovered, not just headers.
    EXPECT_GT(std::filesystem::file_size(folder / "copy.dump"), 100000u);
    // keptCopiesOf finds the copy the salvage set aside. It must hold the damaged bytes unchanged,
    // and the salvage must name the damaged file on stdout.
    const std::vector<std::string> copies = qxtest::keptCopiesOf(copy);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), bytes);
    EXPECT_NE(said.find("damaged database file " + copy), std::string::npos) << said;
  }

  // After upgradeFile, no file named after it with the suffix .dump, .load or .old may remain.
  CDBUpgrader::upgradeFile(file);
  for (const char* leftover : {".dump", ".load", ".old"})
    EXPECT_FALSE(std::filesystem::exists(file + leftover)) << leftover;
  // The database's name lived on the damaged page: the records land in the
  // file's main database.
  EXPECT_TRUE(readDatabase(file, nullptr, DB_BTREE) == sampleEntries(2000, 100));
  run("db5.3_verify " + file);
  const std::vector<std::string> copies = qxtest::keptCopiesOf(file);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readFile(copies[0]), bytes) << "the damaged file is kept as it was";
  // Besides the kept copy, a dump of it is left beside it with a .dump suffix.
  EXPECT_TRUE(std::filesystem::exists(copies[0] + ".dump"));
}

// An upgrade never deletes the file it rescues: the damaged file is kept
// aside, and it is replaced only by records that could be loaded.
TEST(DbUpgrader, UpgradeKeepsWhatItCannotRescue) {
  TempFolder source;
  const std::string sound = source / "sound.db";
  writeDatabase(sound, "a", DB_BTREE, sampleEntries(300, 100));
  const std::string whole = readFile(sound);
  std::string smallPages = whole;
  smallPages.replace(20, 4, std::string("\0\2\0\0", 4));  // a page size of 512
  std::string noMagic = whole;
  noMagic.replace(12, 4, std::string(4, '\0'));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case runs in its own folder. The two cut cases truncate the file. The two patched cases
  // keep its length but corrupt its meta page.
  const Case cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"cut inside the first page", whole.substr(0, 1000)},
      {"a page size of 512", smallPages},
      {"a zeroed magic number", noMagic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder / "damaged.db";
    writeFile(file, c.bytes);
    testing::internal::CaptureStdout();
    CDBUpgrader::upgradeFile(file);
    const std::string said = testing::internal::GetCapturedStdout();
    // Whatever happens, the original path must still exist, exactly one kept copy must hold the
    // damaged bytes, and stdout must name both.
    ASSERT_TRUE(std::filesystem::exists(file)) << said;
    const std::vector<std::string> copies = qxtest::keptCopiesOf(file);
    ASSERT_EQ(copies.size(), 1u) << said;
    EXPECT_EQ(readFile(copies[0]), c.bytes);
    EXPECT_NE(said.find("upgrading database file " + file + ": the file is kept as " + copies[0]), std::string::npos)
        << said;
    // A changed file must pass db5.3_verify, so a file is replaced only by a sound database. An
    // unchanged file must come with the report that nothing could be loaded.
    if (readFile(file) != c.bytes) {
      const auto verified = ::system(("db5.3_verify -q " + file + " 2>/dev/null").c_str());
      EXPECT_EQ(verified, 0) << "only a sound file of loaded records takes its place";
    } else {
      EXPECT_NE(said.find("nothing could be loaded"), std::string::npos) << said;
    }
  }
}
