/*
 * Tests the CCTV quote enumerator and the checksum enumerator on database files in each test's
 * folder. Covered: a shared-memory count of live enumerators, insert, read, remove and clear with
 * three read orders, and gzip export with import back. Damaged, cut or hostile files must be
 * refused with nothing left behind, while the upgrade path salvages a user's file and keeps a
 * copy. Outside commands (gzip, bzip2, db5.3_verify, db5.3_dump) check the files the enumerator
 * writes. The checksum tests pin the stored byte layout and how reads treat a damaged or missing
 * value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quote/chunk/CheckSumChunk.h"
#include "quote/pub/NamedObjects.h"
#include "quote/typed/CCTVQuoteChunkEnum.h"
#include "tests/quote/chunkfile/zlib_bomb.h"
#include "tests/quote/db/db_test_support.h"

using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::CIndex;
using VKN::ChunkDataType::CQuote;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::VKNChunk::CCCTVData;
using VKN::VKNChunk::CCCTVQuoteChunkEnum;
using VKN::VKNChunk::CCheckSumChunkEnum;
using VKN::VKNChunk::CChunkEnumBase;
using VKN::VKNChunk::ChunkIndexMap;
using VKN::VKNChunk::CInternalCheckSum;

namespace {

using Record = CQuote<CCCTVData>;
using Enum = CCCTVQuoteChunkEnum;

// A record under `key` whose first item starts with `first` (the index read
// back) and carries `count` items.
Record record(std::int32_t key, std::int32_t first, int count = 2) {
  // Later items put the key in value[0] and their position in value[1]. record(3, 30) gives items
  // {30,0,7,0} and {3,1,7,-1}, so items[1].value[0] tells which key a record came from even when
  // indexes tie.
  Record r;
  r.index = key;
  for (int i = 0; i < count; ++i) r.items.push_back(CCCTVData{{i == 0 ? first : key, i, 7, -i}});
  return r;
}

std::vector<std::int32_t> firstValues(const std::vector<Record>& records) {
  std::vector<std::int32_t> values;
  // -1 stands for a record with no items.
  for (const Record& r : records) values.push_back(r.items.empty() ? -1 : r.items[0].value[0]);
  return values;
}

// Opens the 4-byte counter by name, passing zero as its initial contents, and reads the int32 it
// holds.
std::int32_t liveEnumerators() {
  const std::int32_t zero = 0;
  VKN::Util::CInternalSharedMemory counter(CChunkEnumBase::kCounterName, 4, &zero);
  return *static_cast<std::int32_t*>(counter.getAddress());
}

// Records the start and end texts and the last done count. Every progress call must report a total
// of zero.
class Progress : public VKN::Event::InternalEventHandler {
 public:
  explicit Progress(VKN::Event::EventSource* source) : InternalEventHandler(source) {}
  void onStart(const GUID*, const char* text) override { texts.push_back(std::string("start ") + text); }
  void onEnd(const GUID*, const char* text) override { texts.push_back(std::string("end ") + text); }
  void onProgress(const GUID*, std::uint32_t done, std::uint32_t total, const char*) override {
    lastDone = done;
    EXPECT_EQ(total, 0u);
  }
  // Asks to stop at every step; imports and exports finish anyway.
  void getStopRequest(void** request) override { *request = this; }

  std::vector<std::string> texts;
  std::uint32_t lastDone = 0;
};

class ChunkEnumTest : public qxtest::DbThreadTest {
 protected:
  std::string dataFile() const { return folder_ / "data.qxdb"; }
};

}  // namespace

// Closing and reopening one enumerator works on its own. When both handles leave the scope, the
// counter returns to its earlier value.
TEST_F(ChunkEnumTest, EnumeratorsShareTheEnvironmentAndAreCounted) {
  const std::int32_t before = liveEnumerators();
  {
    Handle<Enum> first(new Enum(dataFile()));
    Handle<Enum> second(new Enum(dataFile()));
    // Each CCTV enumerator holds a checksum enumerator of its own.
    EXPECT_EQ(liveEnumerators(), before + 4);
    EXPECT_EQ(first->getDbEnv(), second->getDbEnv());
    EXPECT_TRUE(first->isOpen());
    EXPECT_EQ(first->closeDatabase(), 0);
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(first->openDatabase(), 0);
  }
  EXPECT_EQ(liveEnumerators(), before);
}

TEST_F(ChunkEnumTest, ReadAllSortsByIndexAndKeepsDatabaseOrderForEqualIndexes) {
  Handle<Enum> e(new Enum(dataFile()));
  // DB_KEYFIRST with unique keys just stores each record; the return is the number put.
  ASSERT_EQ(e->insertAll({record(3, 30), record(1, 10), record(2, 20)}, true, DB_KEYFIRST), 3);
  std::vector<Record> out;
  EXPECT_EQ(e->readAll(out, true, Enum::kDescending), 3);
  EXPECT_EQ(firstValues(out), (std::vector<std::int32_t>{30, 20, 10}));
  e->readAll(out, true, Enum::kAscending);
  EXPECT_EQ(firstValues(out), (std::vector<std::int32_t>{10, 20, 30}));
  // Database order follows the keys 1, 2, 3, which here matches the indexes.
  e->readAll(out, true, Enum::kDatabaseOrder);
  EXPECT_EQ(firstValues(out), (std::vector<std::int32_t>{10, 20, 30}));
  // The second item of record(1, 10) has value[3] = -1, showing every item is read back whole.
  EXPECT_EQ(out[0].items.size(), 2u);
  EXPECT_EQ(out[0].items[1].value[3], -1);

  // The index is read from the first item: keys 1 and 2 now share index 5.
  e->insertAll({record(1, 5), record(2, 5), record(3, 4)}, true, DB_KEYFIRST);
  // DB_KEYFIRST on existing keys replaces the records. Ascending gives indexes 4, 5, 5. Both
  // orders keep key 1 before key 2 for the tied index 5.
  e->readAll(out, true, Enum::kAscending);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(firstValues(out), (std::vector<std::int32_t>{4, 5, 5}));
  EXPECT_EQ(out[1].items[1].value[0], 1);  // key 1 before key 2
  EXPECT_EQ(out[2].items[1].value[0], 2);
  e->readAll(out, true, Enum::kDescending);
  EXPECT_EQ(out[0].items[1].value[0], 1);
  EXPECT_EQ(out[1].items[1].value[0], 2);
}

TEST_F(ChunkEnumTest, InsertStopsAtTheFirstRefusedPutAndKeepsWhatWasPut) {
  Handle<Enum> e(new Enum(dataFile()));
  e->insertAll({record(3, 3)}, true, DB_KEYFIRST);
  // With DB_NOOVERWRITE, keys 1 and 2 go in, but key 3 already exists. That put is refused and
  // insertion stops there, so key 4 is never written and the count is 2. Key 3 keeps its first
  // value, 3, not 99.
  EXPECT_EQ(e->insertAll({record(1, 1), record(2, 2), record(3, 99), record(4, 4)}, true, DB_NOOVERWRITE), 2);
  std::vector<Record> out;
  EXPECT_EQ(e->readAll(out, true, Enum::kAscending), 3);
  EXPECT_EQ(firstValues(out), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(ChunkEnumTest, DuplicatesRawValuesRemovalAndClearing) {
  Handle<Enum> e(new Enum(dataFile()));
  std::vector<Record> out{record(9, 9)};
  // A missing index returns 0 and empties the vector it was given, dropping record 9.
  EXPECT_EQ(e->readDuplicates(out, CIndex<long>(1), true), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(e->clearAll(), 0);

  // insertOne stores the bytes raw under key 7. readDuplicates appends to the buffer: {0} becomes
  // {0,1,2,3}.
  EXPECT_EQ(e->insertOne(7, ByteArray{1, 2, 3}), 1);
  ByteArray raw{0};
  EXPECT_EQ(e->readDuplicates(7, raw), 1);
  EXPECT_EQ(raw, (ByteArray{0, 1, 2, 3}));

  for (int key = 1; key <= 5; ++key) e->insertAll({record(key, key)}, true, DB_KEYFIRST);
  EXPECT_EQ(e->readDuplicates(out, CIndex<long>(4), true), 1);
  EXPECT_EQ(firstValues(out), (std::vector<std::int32_t>{4}));
  // The limit of 2 removes only keys 1 and 2, so key 3 stays and clearAll later counts it.
  EXPECT_EQ(e->removeAll({record(1, 1), record(2, 2), record(3, 3)}, 2), 2);
  EXPECT_EQ(e->removeAll({record(1, 1)}, 1), 0);  // already gone
  EXPECT_EQ(e->clearAll(), 4);                    // 3, 4, 5 and key 7
  // Sort argument 0 is passed here; after clearing, nothing is read.
  EXPECT_EQ(e->readAll(out, true, 0), 0);
}

// A record with no items is stored as an empty value and decodes back to a record with no items.
TEST_F(ChunkEnumTest, EmptyItemsAreStoredAsAnEmptyValue) {
  Handle<Enum> e(new Enum(dataFile()));
  Record empty;
  empty.index = 4;
  e->insertAll({empty}, true, DB_KEYFIRST);
  ByteArray raw;
  EXPECT_EQ(e->readDuplicates(4, raw), 1);
  EXPECT_TRUE(raw.empty());
  std::vector<Record> out;
  e->readAll(out, true, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].items.empty());
}

// 2500 records of three items each. The export must overwrite the older file at that path and
// report one progress step per record.
TEST_F(ChunkEnumTest, ExportZipAndImportRoundTrip) {
  Handle<Enum> source(new Enum(dataFile()));
  std::vector<Record> records;
  for (int key = 1; key <= 2500; ++key) records.push_back(record(key, key, 3));
  ASSERT_EQ(source->insertAll(records, true, DB_KEYFIRST), 2500);

  const std::string exported = folder_ / "cctv.export";
  qxtest::writeFile(exported, "an older export");
  Progress exportProgress(source.get());
  EXPECT_TRUE(source->exportAllToFile(exported, true));
  EXPECT_EQ(exportProgress.texts, (std::vector<std::string>{"start export all to file", "end export all to file"}));
  EXPECT_EQ(exportProgress.lastDone, 2500u);

  // Outside checks: a gzip stream of a database file that opens anywhere.
  EXPECT_EQ(qxtest::runCommand("gzip -t " + exported).exitCode, 0);
  const std::string plain = folder_ / "plain.db";
  ASSERT_EQ(qxtest::runCommand("gzip -dc " + exported + " > " + plain).exitCode, 0);
  const auto verify = qxtest::runCommand("db5.3_verify " + plain);
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  const auto dump = qxtest::runCommand("db5.3_dump -s cctvdata " + plain + " | grep -c '^ '");
  EXPECT_EQ(dump.output, "5000\n");

  Handle<Enum> target(new Enum(folder_ / "other.qxdb"));
  Progress importProgress(target.get());
  // Importing the packed file returns the record count and leaves no ".ori" file beside it.
  EXPECT_EQ(target->importFromFile(exported, true, true), 2500);
  EXPECT_FALSE(std::filesystem::exists(exported + ".ori"));
  EXPECT_EQ(importProgress.texts, (std::vector<std::string>{"start import from file:", "end import from file:"}));
  std::vector<Record> copied;
  target->readAll(copied, true, Enum::kAscending);
  ASSERT_EQ(copied.size(), records.size());
  EXPECT_EQ(firstValues(copied), firstValues(records));
}

// An unpacked export of an empty table still verifies as a database. Importing it counts 0, and
// the source file is not deleted.
TEST_F(ChunkEnumTest, ExportOfAnEmptyDatabaseIsAValidDatabase) {
  Handle<Enum> e(new Enum(dataFile()));
  const std::string exported = folder_ / "empty.db";
  EXPECT_TRUE(e->exportAllToFile(exported, false));
  const auto verify = qxtest::runCommand("db5.3_verify " + exported);
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  Handle<Enum> target(new Enum(folder_ / "other.qxdb"));
  EXPECT_EQ(target->importFromFile(exported, false, false), 0);
  EXPECT_TRUE(std::filesystem::exists(exported));
}

// The target holds key 9999 before each attempt. Every damaged form must throw with the
// import-failure prefix and leave its bytes unchanged. No file with any of the four suffixes and
// no kept copy may remain. The bzip2-packed form is refused by both import routes, its ".ori"
// goes, and the packed file itself stays.
TEST_F(ChunkEnumTest, ADownloadThatDoesNotCheckOutIsRefusedAndLeftAsItWas) {
  Handle<Enum> e(new Enum(dataFile()));
  std::vector<Record> records;
  for (int key = 1; key <= 300; ++key) records.push_back(record(key, key));
  e->insertAll(records, true, DB_KEYFIRST);
  const std::string sound = folder_ / "sound.db";
  e->exportAllToFile(sound, false);
  std::string zeroedMagic = qxtest::readFile(sound);
  zeroedMagic.replace(12, 4, std::string(4, '\0'));  // the meta page's magic number
  const auto hostile = [](const char* name) { return qxtest::readFile(qxtest::hostileDatabaseFile(name)); };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a zeroed magic number", zeroedMagic},
      {"cut in half", qxtest::readFile(sound).substr(0, qxtest::readFile(sound).size() / 2)},
      {"a file whose salvage never ends", hostile("heap-salvage-endless.db")},
      {"a file that breaks Berkeley DB's verifier", hostile("heap-verify-double-free.db")},
      {"a file that makes Berkeley DB read past a page", hostile("heap-bus-error.db")},
  };
  Handle<Enum> target(new Enum(folder_ / "other.qxdb"));
  target->insertAll({record(9999, 1)}, true, DB_KEYFIRST);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = folder_ / "damaged.db";
    qxtest::writeFile(damaged, c.bytes);
    try {
      target->importFromFile(damaged, false, false);
      ADD_FAILURE() << "a damaged file was imported";
    } catch (const CVKNException& error) {
      EXPECT_EQ(std::string(error.message()).rfind("导入数据库失败:\nErrno:", 0), 0u) << error.message();
    }
    EXPECT_EQ(qxtest::readFile(damaged), c.bytes) << "the file is left as it was";
    for (const char* leftover : {".dump", ".load", ".old", ".ori"})
      EXPECT_FALSE(std::filesystem::exists(damaged + leftover)) << leftover;
    EXPECT_TRUE(qxtest::keptCopiesOf(damaged).empty()) << "a download is never salvaged";

    // The packed form of the same file, as a download arrives.
    const std::string packed = folder_ / "damaged.bz2";
    ASSERT_EQ(qxtest::runCommand("bzip2 -c " + damaged + " > " + packed).exitCode, 0);
    EXPECT_THROW(
        CChunkEnumBase::importTableFromFile("cctvdata", packed, folder_ / "table.qxdb", e->getDbEnv(), DB_BTREE),
        CVKNException);
    EXPECT_THROW(target->importFromFile(packed, true, true), CVKNException);
    EXPECT_FALSE(std::filesystem::exists(packed + ".ori")) << "the unpacked copy of a refused file goes";
    EXPECT_TRUE(std::filesystem::exists(packed)) << "the download itself is its owner's to delete";
  }
  std::vector<Record> held;
  target->readAll(held, true, Enum::kAscending);
  // After all five refusals, the target still holds only its one record.
  EXPECT_EQ(firstValues(held), (std::vector<std::int32_t>{1})) << "the target keeps what it held";
}

// In Upgrade mode the unreadable file is salvaged into its own path, and the original bytes are
// kept under another name with a ".dump" beside it. stdout names that kept copy. The import still
// throws because the salvaged file lacks the cctvdata table, but the path now verifies as a
// database.
TEST_F(ChunkEnumTest, AFileOfTheUsersThatDoesNotCheckOutIsUpgradedAndKeptAside) {
  Handle<Enum> e(new Enum(dataFile()));
  std::vector<Record> records;
  for (int key = 1; key <= 300; ++key) records.push_back(record(key, key));
  e->insertAll(records, true, DB_KEYFIRST);
  const std::string damaged = folder_ / "damaged.db";
  e->exportAllToFile(damaged, false);
  std::string bytes = qxtest::readFile(damaged);
  bytes.replace(12, 4, std::string(4, '\0'));  // the meta page's magic number
  qxtest::writeFile(damaged, bytes);

  Handle<Enum> target(new Enum(folder_ / "other.qxdb"));
  // The salvage keeps the records but not the database's name, which lived
  // on the damaged page: the import cannot find "cctvdata" and says so.
  testing::internal::CaptureStdout();
  try {
    target->importFromFile(damaged, false, false, VKN::VKNChunk::UnreadableSource::Upgrade);
    ADD_FAILURE() << "a damaged file without its database was imported";
  } catch (const CVKNException& error) {
    EXPECT_EQ(std::string(error.message()).rfind("导入数据库失败:\nErrno:", 0), 0u) << error.message();
  }
  const std::string said = testing::internal::GetCapturedStdout();
  const std::vector<std::string> copies = qxtest::keptCopiesOf(damaged);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(qxtest::readFile(copies[0]), bytes) << "the damaged file is kept as it was";
  EXPECT_TRUE(std::filesystem::exists(copies[0] + ".dump"));
  EXPECT_NE(said.find("upgrading database file " + damaged + ": the file is kept as " + copies[0]), std::string::npos)
      << said;
  for (const char* leftover : {".dump", ".load", ".old"})
    EXPECT_FALSE(std::filesystem::exists(damaged + leftover)) << leftover;
  EXPECT_EQ(qxtest::runCommand("db5.3_verify " + damaged).exitCode, 0) << "the loaded records took its place";
}

// The bzip2 file is made by unpacking the gzip export and repacking it, so both archives hold the
// same 40 records.
TEST_F(ChunkEnumTest, TablesImportFromGzipAndBzip2PackedFiles) {
  Handle<Enum> source(new Enum(dataFile()));
  std::vector<Record> records;
  for (int key = 1; key <= 40; ++key) records.push_back(record(key, key));
  source->insertAll(records, true, DB_KEYFIRST);
  const std::string gzipped = folder_ / "cctv.gz";
  source->exportAllToFile(gzipped, true);
  const std::string bzipped = folder_ / "cctv.bz2";
  ASSERT_EQ(qxtest::runCommand("gzip -dc " + gzipped + " | bzip2 -c > " + bzipped).exitCode, 0);

  for (const std::string& packed : {gzipped, bzipped}) {
    SCOPED_TRACE(packed);
    const std::string target = folder_ / "target.qxdb";
    // Both archives import into the same target path; clearAll at the end empties it so the second
    // pass starts from nothing.
    EXPECT_EQ(CChunkEnumBase::importTableFromFile("cctvdata", packed, target, source->getDbEnv(), DB_BTREE), 40);
    EXPECT_FALSE(std::filesystem::exists(packed + ".ori"));
    Handle<Enum> imported(new Enum(target));
    std::vector<Record> out;
    imported->readAll(out, true, Enum::kAscending);
    EXPECT_EQ(firstValues(out), firstValues(records));
    imported->clearAll();
  }
}

// 3000 records give the file enough leaf pages for the fifth leaf to exist, which the ASSERT below
// confirms.
TEST_F(ChunkEnumTest, ACutArchiveOrAnUnreadableDatabaseRaisesAndIsNeverCountedAsImported) {
  Handle<Enum> source(new Enum(dataFile()));
  std::vector<Record> records;
  for (int key = 1; key <= 3000; ++key) records.push_back(record(key, key));
  source->insertAll(records, true, DB_KEYFIRST);
  const std::string plain = folder_ / "plain.db";
  source->exportAllToFile(plain, false);
  const std::string bytes = qxtest::readFile(plain);

  // Archives cut in half: nothing is imported, the target keeps what it held.
  for (const char* packer : {"gzip", "bzip2"}) {
    SCOPED_TRACE(packer);
    const std::string whole = folder_ / "whole.packed";
    ASSERT_EQ(qxtest::runCommand(std::string(packer) + " -c " + plain + " > " + whole).exitCode, 0);
    const std::string packed = qxtest::readFile(whole);
    const std::string cut = folder_ / "cut.packed";
    qxtest::writeFile(cut, packed.substr(0, packed.size() / 2));
    Handle<Enum> target(new Enum(folder_ / "target.qxdb"));
    target->insertAll({record(9999, 1)}, true, DB_KEYFIRST);
    EXPECT_THROW(target->importFromFile(cut, true, true), CVKNException);
    EXPECT_THROW(
        CChunkEnumBase::importTableFromFile("cctvdata", cut, folder_ / "table.qxdb", source->getDbEnv(), DB_BTREE),
        CVKNException);
    std::vector<Record> held;
    target->readAll(held, true, Enum::kAscending);
    EXPECT_EQ(firstValues(held), (std::vector<std::int32_t>{1}));
  }

  // A database whose fifth leaf page links to a page past the end of the
  // file: the copy stops there and says so.
  std::string damaged = bytes;
  int leaves = 0;
  for (std::size_t page = 0; page + 4096 <= damaged.size(); page += 4096) {
    // Pages are taken as 4096 bytes; byte 25 is the page type and offset 16 the link, per the
    // notes beside these lines.
    if (damaged[page + 25] == 5 && ++leaves == 5) {                       // page type: B-tree leaf
      damaged.replace(page + 16, 4, std::string("\xFF\xFF\x0F\x00", 4));  // the next page's number
      break;
    }
  }
  // Fails the test if no fifth leaf was found, since the file would then be intact.
  ASSERT_EQ(leaves, 5);
  const std::string file = folder_ / "damaged.db";
  qxtest::writeFile(file, damaged);
  Handle<Enum> target(new Enum(folder_ / "target2.qxdb"));
  try {
    target->importFromFile(file, false, false);
    ADD_FAILURE() << "a database read only in part was imported";
  } catch (const CVKNException& error) {
    EXPECT_EQ(std::string(error.message()).rfind("导入数据库失败:\nErrno:", 0), 0u) << error.message();
  }
  // Written again before the second route so it starts from the same damaged bytes. The two routes
  // throw with different message prefixes.
  qxtest::writeFile(file, damaged);
  try {
    CChunkEnumBase::importTableFromFile("cctvdata", file, folder_ / "table2.qxdb", source->getDbEnv(), DB_BTREE);
    ADD_FAILURE() << "a database read only in part was imported";
  } catch (const CVKNException& error) {
    EXPECT_EQ(std::string(error.message()).rfind("ImportTableFromFile 数据库操作失败:\n", 0), 0u) << error.message();
  }
}

// The constructor throws for a path in a folder that does not exist. The message starts with the
// file and table in brackets, and the counter is unchanged, so a failed construction is never
// counted.
TEST_F(ChunkEnumTest, ADatabaseThatCannotOpenIsReportedAndNotCounted) {
  const std::int32_t before = liveEnumerators();
  const std::string file = folder_ / "no-such-folder/data.qxdb";
  try {
    Handle<Enum> e(new Enum(file));
    ADD_FAILURE() << "opened " << file;
  } catch (const CVKNException& error) {
    EXPECT_EQ(std::string(error.message()).rfind("打开数据库失败:[" + file + ":cctvdata]", 0), 0u) << error.message();
  }
  EXPECT_EQ(liveEnumerators(), before);
}

// loadChunkIndex for a name never written returns 0 and empties a map that held an entry. For
// "abc" it fills the one id with its 16-byte checksum.
TEST_F(ChunkEnumTest, ChecksumRecordsAndChunkIndex) {
  Handle<CCheckSumChunkEnum<CIndex<long>>> sums(new CCheckSumChunkEnum<CIndex<long>>(dataFile()));
  CInternalCheckSum<CIndex<long>> sum;
  sum.name = "abc";
  sum.entries.emplace_back(7, ByteArray(16, 0xAB));
  ASSERT_EQ(sums->insertAll({sum}, true, DB_KEYFIRST), 1);

  ChunkIndexMap chunks{{1, ByteArray{1}}};
  EXPECT_EQ(sums->loadChunkIndex("never written", chunks), 0);
  EXPECT_TRUE(chunks.empty());
  EXPECT_EQ(sums->loadChunkIndex("abc", chunks), 0);
  EXPECT_EQ(chunks, (ChunkIndexMap{{7, ByteArray(16, 0xAB)}}));

  std::vector<CInternalCheckSum<CIndex<long>>> stored;
  sums->readAll(stored, true, 0);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].ids, (std::vector<std::int32_t>{7}));

  // Stored form: 4 + 3 + 4 + 4 + 4 + 16 bytes.
  ByteArray value;
  // 35 bytes: name length, the name "abc", entry count, id 7, checksum length, then the 16
  // checksum bytes.
  VKN::VKNChunk::serializeCheckSum("abc", sum.entries, value);
  EXPECT_EQ(value.size(), 35u);
}

namespace {

// The checksum enumerator with a way to store any bytes under a name.
class RawChecksums : public CCheckSumChunkEnum<CIndex<long>> {
 public:
  using CCheckSumChunkEnum::CCheckSumChunkEnum;
  // Writes exactly one entry through putEntries. The key is the name's StringIndex bytes and the
  // value is taken as given, with no encoding, so tests can store damaged values.
  void putRaw(const std::string& name, const ByteArray& value) {
    ASSERT_EQ(putEntries(
                  1,
                  [&](std::size_t, ByteArray& key, ByteArray& bytes) {
                    key = VKN::ChunkDataType::StringIndex(name).bytes();
                    bytes = value;
                  },
                  DB_KEYFIRST),
              1);
  }
};

// Each int is cast to uint8, so only values 0 to 255 keep their meaning.
ByteArray bytesOf(std::initializer_list<int> values) {
  ByteArray out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// name "abc", one entry: chunk id 7, checksum 01 02.
const ByteArray kAbcValue = bytesOf({3, 0, 0, 0, 'a', 'b', 'c', 1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x02});

}  // namespace

// 21 = 4 + 3 + 4 + 4 + 4 + 2. The bytes show each length and id as a little-endian int32. Reading
// replaces the 99 and {9} the vectors held before.
TEST_F(ChunkEnumTest, ChunkFileIndexReadsTheStoredLayout) {
  ASSERT_EQ(kAbcValue.size(), 21u);
  ByteArray written;
  VKN::VKNChunk::serializeCheckSum("abc", {{7, bytesOf({1, 2})}}, written);
  EXPECT_EQ(written, kAbcValue);

  Handle<RawChecksums> sums(new RawChecksums(dataFile()));
  sums->putRaw("abc", kAbcValue);
  std::vector<std::int32_t> ids{99};
  std::vector<ByteArray> checksums{ByteArray{9}};
  EXPECT_EQ(sums->readChunkFileIndex("abc", ids, checksums), 0);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{7}));
  EXPECT_EQ(checksums, (std::vector<ByteArray>{bytesOf({1, 2})}));
  ChunkIndexMap chunks;
  EXPECT_EQ(sums->loadChunkIndex("abc", chunks), 0);
  EXPECT_EQ(chunks, (ChunkIndexMap{{7, bytesOf({1, 2})}}));
}

// Each case is stored under its own description as the name. Every map starts with entry 1, so a
// correct load must replace it rather than add to it. A negative id and an empty checksum are kept
// as they are.
TEST_F(ChunkEnumTest, ChunkIndexCases) {
  Handle<RawChecksums> sums(new RawChecksums(dataFile()));
  const struct {
    const char* what;
    VKN::VKNChunk::CheckSumEntries entries;
    ChunkIndexMap expected;
  } cases[] = {
      {"no entries", {}, {}},
      {"a repeated id keeps the later checksum",
       {{5, bytesOf({1})}, {6, bytesOf({2})}, {5, bytesOf({3})}},
       {{5, bytesOf({3})}, {6, bytesOf({2})}}},
      {"an empty checksum is an entry", {{-4, {}}}, {{-4, {}}}},
  };
  for (const auto& c : cases) {
    ByteArray value;
    VKN::VKNChunk::serializeCheckSum(c.what, c.entries, value);
    sums->putRaw(c.what, value);
    ChunkIndexMap chunks{{1, ByteArray{1}}};
    EXPECT_EQ(sums->loadChunkIndex(c.what, chunks), 0) << c.what;
    EXPECT_EQ(chunks, c.expected) << c.what;
  }
  ChunkIndexMap chunks{{1, ByteArray{1}}};
  EXPECT_EQ(sums->loadChunkIndex("nothing stored", chunks), 0);
  EXPECT_TRUE(chunks.empty()) << "what the index held before is dropped";
}

TEST_F(ChunkEnumTest, ADamagedChecksumValueCountsAsNothingStored) {
  Handle<RawChecksums> sums(new RawChecksums(dataFile()));
  std::vector<ByteArray> damaged;
  for (std::size_t length = 0; length < kAbcValue.size(); ++length)
    damaged.emplace_back(kAbcValue.begin(), kAbcValue.begin() + static_cast<std::ptrdiff_t>(length));
  // Offsets 0, 7 and 15 are where the name length, entry count and checksum length start (4 + 3 =
  // 7, then 7 + 4 + 4 = 15). Byte at + 3 is each int32's high byte, so 0x7F makes the length huge
  // and 0xFF makes it negative.
  for (std::size_t at : {0u, 7u, 15u}) {  // name length, entry count, checksum length
    for (std::uint8_t high : {0x7Fu, 0xFFu}) {
      ByteArray oversized = kAbcValue;
      oversized[at + 3] = high;
      damaged.push_back(oversized);
    }
  }
  // Every damaged value, from each short prefix of lengths 0 to 20 to each oversized field, reads
  // as 0 with an emptied map, the same as nothing stored.
  for (const ByteArray& value : damaged) {
    sums->putRaw("abc", value);
    ChunkIndexMap chunks{{1, ByteArray{1}}};
    EXPECT_EQ(sums->loadChunkIndex("abc", chunks), 0) << value.size();
    EXPECT_TRUE(chunks.empty()) << value.size();
  }
}

// After closeDatabase both reads throw, and the map and the ids keep what they held before the
// failed call.
TEST_F(ChunkEnumTest, AFailedReadLeavesTheIndexAsItWas) {
  Handle<RawChecksums> sums(new RawChecksums(dataFile()));
  sums->putRaw("abc", kAbcValue);
  ChunkIndexMap chunks;
  ASSERT_EQ(sums->loadChunkIndex("abc", chunks), 0);
  ASSERT_EQ(sums->closeDatabase(), 0);
  EXPECT_THROW(sums->loadChunkIndex("abc", chunks), CVKNException);
  EXPECT_EQ(chunks, (ChunkIndexMap{{7, bytesOf({1, 2})}}));
  std::vector<std::int32_t> ids{42};
  std::vector<ByteArray> checksums;
  EXPECT_THROW(sums->readChunkFileIndex("abc", ids, checksums), CVKNException);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{42}));
}

// message returns either the thrown message or the decoded item count. zlibOf compresses the given
// number of zero bytes. Cutting four bytes off a good value and plain text both give the
// corrupted-data message. A very large zero stream gives the out-of-memory message instead.
TEST(ChunkCodecs, QuoteValuesDecodeWholeItemsAndRefuseDamage) {
  using Codec = VKN::VKNChunk::CCCTVQuoteChunk;
  const auto message = [](const ByteArray& value) -> std::string {
    Record out;
    try {
      Codec::deserialize(value.data(), value.size(), out);
    } catch (const CVKNException& error) {
      return error.message();
    }
    return "items " + std::to_string(out.items.size());
  };
  const auto zlibOf = [](std::size_t size) {
    ByteArray raw(size, 0);
    ByteArray value;
    VKN::VKNChunk::compressQuoteItems(raw.data(), raw.size(), value);
    return value;
  };
  ByteArray packed;
  Codec::serialize(record(1, 1, 3), packed);
  ByteArray truncated(packed.begin(), packed.end() - 4);

  EXPECT_EQ(message({}), "items 0");
  EXPECT_EQ(message(zlibOf(40)), "items 2");  // 40 bytes: two whole 16-byte items
  EXPECT_EQ(message(packed), "items 3");
  EXPECT_EQ(message(truncated), "CQuoteChunk::deserialize:corrupted compressed data.");
  EXPECT_EQ(message(ByteArray{'n', 'o', 't', ' ', 'z'}), "CQuoteChunk::deserialize:corrupted compressed data.");
  EXPECT_EQ(message(quote_chunk_test::zlibOfZeros(268435456 + 16)), "CQuoteChunk::deserialize:No memory available.");
}

// The good value is 43 bytes: 11 for name and count, 24 for the first entry and 8 for the empty
// second one. A successful read returns the bytes it consumed.
TEST(ChunkCodecs, ChecksumValuesWithBadLengthsAreRefused) {
  ByteArray good;
  VKN::VKNChunk::serializeCheckSum("abc", {{7, ByteArray(16, 1)}, {8, ByteArray{}}}, good);
  std::string name;
  VKN::VKNChunk::CheckSumEntries entries;
  EXPECT_EQ(VKN::VKNChunk::deserializeCheckSum(good.data(), good.size(), name, entries), good.size());
  EXPECT_EQ(entries.size(), 2u);

  struct Case {
    const char* name;
    std::size_t at;
    std::int32_t patch;
    std::size_t length;
  };
  // The last case writes 3 over the name length, its own value, and cuts the value to 41 bytes,
  // inside the second entry's checksum length.
  const Case cases[] = {
      {"name longer than the value", 0, 1000, good.size()}, {"negative name length", 0, -1, good.size()},
      {"count beyond the value", 7, 1 << 30, good.size()},  {"checksum longer than the value", 15, 17, good.size()},
      {"cut inside an entry", 0, 3, good.size() - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteArray value(good.begin(), good.begin() + static_cast<long>(c.length));
    VKN::ChunkDataType::putInt32(value.data() + c.at, c.patch);
    EXPECT_THROW(VKN::VKNChunk::deserializeCheckSum(value.data(), value.size(), name, entries), CVKNException);
  }
}
