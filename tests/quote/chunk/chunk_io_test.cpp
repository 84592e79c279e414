/*
 * Tests that CChunkIO loads chunk files, plain or gzip-compressed, into named databases inside one
 * database file, and that a damaged input stores nothing. Each test writes its inputs with
 * CChunkFileWriter into the fixture's folder_ and imports them. It then reads the result back with
 * the entries helper, which walks a database by cursor into a sorted map. The last test opens an
 * enumeration through the CChunkObjectEnumFactory instance and checks the counters it keeps. Those
 * counters are compared as differences from a snapshot, because the factory instance is shared by
 * every user.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "quote/chunk/ChunkIO.h"
#include "quote/chunk/ChunkObject.h"
#include "quote/chunkfile/Md5.h"
#include "tests/quote/db/db_test_support.h"

using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::putInt32;
using VKN::Util::Handle;
using VKN::VKNChunk::CChunkFileWriter;
using VKN::VKNChunk::CChunkIO;
using VKN::VKNChunk::CChunkObjectEnumFactory;
using VKN::VKNChunk::CClientDBEnv;
using VKN::VKNChunk::CTStockQuote2;
using VKN::VKNChunk::CVKNClientDB;

namespace {

using Entries = std::map<std::string, std::string>;

ByteArray bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Builds a 4-byte key with putInt32. Keys are compared only as these bytes, so the same helper
// must make both the written keys and the expected ones.
ByteArray key32(std::int32_t value) {
  ByteArray key(4);
  putInt32(key.data(), value);
  return key;
}

std::string text(const ByteArray& b) { return {b.begin(), b.end()}; }

class ChunkIOTest : public qxtest::DbThreadTest {
 protected:
  // Every database opened here goes through the environment registered for this process id, so
  // imports and reads share it.
  DbEnv* dbEnv() { return CClientDBEnv::fromProcess(::getpid())->getDbEnv(); }

  // Opens the named database in file, creating it if absent, and copies every key/value pair into
  // a map. Because of DB_CREATE, a database that was never written reads as empty instead of
  // failing. The handle is released before the map is returned.
  Entries entries(const std::string& file, const std::string& name) {
    CVKNClientDB database(dbEnv(), false, 0);
    EXPECT_EQ(database.open(nullptr, file, name, DB_BTREE, DB_CREATE | DB_THREAD, 0), 0);
    Entries out;
    Dbc* cursor = nullptr;
    database.cursor(nullptr, &cursor, 0);
    Dbt key;
    Dbt value;
    // DB_NEXT on a fresh cursor starts at the first record and returns nonzero once it passes the
    // last one.
    while (cursor->get(&key, &value, DB_NEXT) == 0)
      out[std::string(static_cast<char*>(key.get_data()), key.get_size())] =
          std::string(static_cast<char*>(value.get_data()), value.get_size());
    cursor->close();
    database.release();
    return out;
  }

  // A chunk file of three records, keys 1, 2, 1 (the last one wins).
  std::string writeSample(const std::string& name) {
    // Key 1 is added twice. After an import only the later value "one again" survives, and the
    // expected maps below rely on that.
    CChunkFileWriter writer;
    writer.add(key32(1), bytes("one"));
    writer.add(key32(2), bytes("two"));
    writer.add(key32(1), bytes("one again"));
    const std::string path = folder_ / name;
    writer.writeFile(path);
    return path;
  }

  std::string dataFile() const { return folder_ / "data.qxdb"; }
};

}  // namespace

TEST_F(ChunkIOTest, ImportsPlainAndGzipFilesAlikeAndHandsBackTheDigest) {
  const std::string plain = writeSample("chunk.dat");
  ASSERT_EQ(qxtest::runCommand("gzip -c " + plain + " > " + plain + ".gz").exitCode, 0);

  CChunkIO io;
  const std::uint8_t* digest = nullptr;
  // The digest is handed back through the pointer and must equal the MD5 of the input file as it
  // lies on disk.
  EXPECT_EQ(io.importAll(dataFile(), "plain", plain, &digest), 0);
  ASSERT_NE(digest, nullptr);
  std::uint8_t expected[16];
  VKN::Util::md5File(plain, expected);
  EXPECT_EQ(ByteArray(digest, digest + 16), ByteArray(expected, expected + 16));
  // Passing nullptr skips the digest. The gzip copy must import to the same records as the plain
  // file.
  EXPECT_EQ(io.importAll(dataFile(), "packed", plain + ".gz", nullptr), 0);

  const Entries want{{text(key32(1)), "one again"}, {text(key32(2)), "two"}};
  EXPECT_EQ(entries(dataFile(), "plain"), want);
  EXPECT_EQ(entries(dataFile(), "packed"), want);

  // The database tool reads what was written.
  const auto dump = qxtest::runCommand("db5.3_dump -p -s plain " + dataFile());
  // The standard db5.3_dump tool must open the written file and find the stored value in it.
  EXPECT_EQ(dump.exitCode, 0) << dump.output;
  EXPECT_NE(dump.output.find("one again"), std::string::npos) << dump.output;
}

TEST_F(ChunkIOTest, KeyFilterAndEmptyFiles) {
  CChunkIO io;
  // Passing key32(1) as the filter keeps only records with that key. Key 2 is absent, and the
  // duplicate key 1 still resolves to its last value.
  io.importFile(dataFile(), "filtered", key32(1), writeSample("chunk.dat"), DB_BTREE);
  EXPECT_EQ(entries(dataFile(), "filtered"), (Entries{{text(key32(1)), "one again"}}));

  CChunkFileWriter empty;
  empty.writeFile(folder_ / "empty.dat");
  // A writer with no records still writes a 60-byte header. Importing it succeeds and leaves the
  // named database empty.
  EXPECT_EQ(qxtest::readFile(folder_ / "empty.dat").size(), 60u);
  EXPECT_EQ(io.importAll(dataFile(), "empty", folder_ / "empty.dat", nullptr), 0);
  EXPECT_TRUE(entries(dataFile(), "empty").empty());
}

TEST_F(ChunkIOTest, AFileThatDoesNotReadWholeFailsAndStoresNothing) {
  const std::string whole = qxtest::readFile(writeSample("whole.dat"));
  // Returns a copy of the sample file with the record count at byte offset 40 overwritten.
  const auto withCount = [&](std::int32_t count) {
    std::string bytes = whole;
    putInt32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 40, count);
    return bytes;
  };
  std::string version255 = whole;
  // Overwriting bytes 36 and 37 turns the header's version into 255, a version the reader rejects.
  version255[36] = static_cast<char>(255);
  version255[37] = 0;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Every case must throw. Offsets for the second case: the 60 header bytes, then 4 key-length, 4
  // key, 4 value-length and 3 value bytes, end exactly after the record "one". The file is well
  // formed up to there but holds fewer records than its count of 3.
  const Case cases[] = {
      {"cut inside the last record", whole.substr(0, whole.size() - 2)},
      {"cut after a whole record", whole.substr(0, 60 + 4 + 4 + 4 + 3)},
      {"a count larger than the records present", withCount(4)},
      {"a count smaller than the records present", withCount(2)},
      {"a negative count", withCount(-1)},
      {"bytes after the last record", whole + "x"},
      {"version 255", version255},
      {"shorter than the header", whole.substr(0, 59)},
  };
  CChunkIO io;
  // What an earlier whole import stored stays as it was.
  io.importAll(dataFile(), "kept", folder_ / "whole.dat", nullptr);
  const Entries stored = entries(dataFile(), "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qxtest::writeFile(folder_ / "damaged.dat", c.bytes);
    EXPECT_THROW(io.importAll(dataFile(), "damaged", folder_ / "damaged.dat", nullptr), CReadFileException);
    EXPECT_TRUE(entries(dataFile(), "damaged").empty());
    // An empty key argument means no filter. An import into a database that already holds records
    // must throw without changing any of them.
    EXPECT_THROW(io.importFile(dataFile(), "kept", {}, folder_ / "damaged.dat", DB_BTREE), CReadFileException);
    EXPECT_EQ(entries(dataFile(), "kept"), stored);
  }
}

// Both failures raise COpenFileFailedException. Its message embeds the missing path and ends with
// a newline.
TEST_F(ChunkIOTest, MissingFolderOrInputIsReportedByName) {
  CChunkIO io;
  const std::string input = writeSample("chunk.dat");
  const std::string noFolder = folder_ / "nowhere/data.qxdb";
  try {
    io.importFile(noFolder, "x", {}, input, DB_BTREE);
    ADD_FAILURE();
  } catch (const VKN::Util::COpenFileFailedException& error) {
    EXPECT_EQ(error.message(), "输出的数据库文件所在的文件夹：" + noFolder + "不存在\n");
  }
  try {
    io.importFile(dataFile(), "x", {}, folder_ / "missing.dat", DB_BTREE);
    ADD_FAILURE();
  } catch (const VKN::Util::COpenFileFailedException& error) {
    EXPECT_EQ(error.message(), "输入二进制文件：" + (folder_ / "missing.dat") + "不存在\n");
  }
}

namespace {

// Rewrites the entry under the 4-byte key 2 with three bytes and stops after
// the third entry.
class Rewriter : public CTStockQuote2 {
 public:
  // Counts every entry it is offered. For the entry whose 4-byte key starts with byte 2 (key32(2)
  // in this test), it sets the replacement and raises *rewrite. Clearing *continueWalk on the
  // third entry ends the walk after that entry.
  int onTraverse(const Dbt& key, const Dbt&, int* continueWalk, int* rewrite, ByteArray& replacement) override {
    ++seen;
    if (key.get_size() == 4 && static_cast<const std::uint8_t*>(key.get_data())[0] == 2) {
      replacement = bytes("abc");
      *rewrite = 1;
    }
    if (seen == 3) *continueWalk = 0;
    return 0;
  }
  // Number of entries handed to onTraverse. The second walk shows onTraverse is not called when
  // traverse gets false.
  int seen = 0;
};

}  // namespace

TEST_F(ChunkIOTest, ChunkObjectWalkRewritesAndCounts) {
  CChunkFileWriter writer;
  for (int i = 1; i <= 5; ++i) writer.add(key32(i), bytes("value" + std::to_string(i)));
  writer.writeFile(folder_ / "quotes.dat");
  CChunkIO().importAll(dataFile(), "stockquote", folder_ / "quotes.dat", nullptr);

  auto factory = CChunkObjectEnumFactory::getInstance();
  auto again = CChunkObjectEnumFactory::getInstance();
  // Both getInstance calls must share one underlying handle, so counters accumulate across every
  // user of the factory.
  EXPECT_EQ(factory->handle().get(), again->handle().get());
  const auto before = (*factory)->counters();

  Rewriter rewriter;
  // The test expects setOwner to return false when it is given the newly opened enumeration.
  EXPECT_FALSE(rewriter.setOwner((*factory)->openEnum(rewriter, dataFile(), DB_BTREE)));
  EXPECT_EQ(rewriter.traverse(true), 0);
  EXPECT_EQ(rewriter.seen, 3);
  const auto after = (*factory)->counters();
  EXPECT_EQ(after[VKN::VKNChunk::kEntriesVisited] - before[VKN::VKNChunk::kEntriesVisited], 3);
  // Each visited entry counts its 4-byte key plus its 6-byte value "valueN", so 3 entries give 30
  // bytes.
  EXPECT_EQ(after[VKN::VKNChunk::kBytesVisited] - before[VKN::VKNChunk::kBytesVisited], 3 * (4 + 6));
  EXPECT_EQ(after[VKN::VKNChunk::kEntriesRewritten] - before[VKN::VKNChunk::kEntriesRewritten], 1);
  // One rewrite was made, and 7 matches the 4-byte key plus the 3 bytes of "abc".
  EXPECT_EQ(after[VKN::VKNChunk::kBytesRewritten] - before[VKN::VKNChunk::kBytesRewritten], 7);
  EXPECT_EQ(after[VKN::VKNChunk::kUnusedCounter], 0);

  // Without a callback the walk only counts, all the way.
  rewriter.traverse(false);
  // With false, onTraverse is not called, so seen stays 3 while the walk still visits all 5
  // entries.
  EXPECT_EQ(rewriter.seen, 3);
  EXPECT_EQ((*factory)->counters()[VKN::VKNChunk::kEntriesVisited] - after[VKN::VKNChunk::kEntriesVisited], 5);
  // The enumeration is detached with an empty handle before the database is read directly.
  rewriter.setOwner({});

  const Entries stored = entries(dataFile(), "stockquote");
  EXPECT_EQ(stored.at(text(key32(2))), "abc");
  EXPECT_EQ(stored.at(text(key32(3))), "value3");

  // An empty database adds nothing but time.
  CTStockQuote2 empty;
  // An enumeration over a file with no records leaves both visit counters unchanged after a full
  // walk.
  empty.setOwner((*factory)->openEnum(empty, folder_ / "empty.qxdb", DB_BTREE));
  const auto beforeEmpty = (*factory)->counters();
  empty.traverse(true);
  EXPECT_EQ((*factory)->counters()[VKN::VKNChunk::kEntriesVisited], beforeEmpty[VKN::VKNChunk::kEntriesVisited]);
  EXPECT_EQ((*factory)->counters()[VKN::VKNChunk::kBytesVisited], beforeEmpty[VKN::VKNChunk::kBytesVisited]);
  empty.setOwner({});
}
