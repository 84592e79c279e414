/*
 * Checks the stock id and trade date files that CStockQuoteInfoEnum writes and reads: a 1052-byte
 * header followed by a bzip2 body of little-endian int32 values. The header holds the entry count
 * at offset 0, the body length at 4, a zero at 8, the MD5 digest of the body at 12 to 27, and 1024
 * zero bytes after that. Each test writes through one instance, then inspects or alters the bytes
 * and reads them back through a fresh instance, often over a second database. Where the stored
 * result matters, the id table is checked directly with CQuoteIDChunkEnum.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quote/model/StockQuoteInfoEnum.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using VKN::ChunkDataType::CQuoteID;
using VKN::Util::CVKNException;
using VKN::VKNChunk::CQuoteIDChunkEnum;
using VKN::VKNChunk::CStockQuoteInfoEnum;
using VKN::VKNChunk::IdList;

// Opens and loads its stores in the constructor so each test can call the file methods at once;
// the trade date source it overrides always answers an empty list and 0.
class InfoEnum : public CStockQuoteInfoEnum {
 public:
  explicit InfoEnum(const std::string& file) : CStockQuoteInfoEnum(file) {
    openStores();
    loadAll();
  }
  std::int32_t getTradeDates(IdList& out) override {
    out.clear();
    return 0;
  }
};

// Packs each value into four bytes, least significant first, as the file body holds them: {3}
// gives 03 00 00 00.
std::string int32Bytes(const IdList& values) {
  std::string out;
  for (std::int32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i)));
  }
  return out;
}

// Overwrites the four bytes at offset with value in the same little-endian form, so the length of
// bytes stays the same.
void putInt32(std::string& bytes, std::size_t offset, std::int32_t value) {
  const std::string le = int32Bytes({value});
  bytes.replace(offset, 4, le);
}

// The message of the CVKNException that `call` raises.
template <class Call>
std::string failureOf(Call call) {
  // If call returns normally, the text "(no failure)" comes back, so a prefix check of find(...)
  // == 0 then fails.
  try {
    call();
  } catch (const CVKNException& e) {
    return e.message();
  }
  return "(no failure)";
}

class StockIdFilesTest : public qxtest::DbThreadTest {
 protected:
  std::string dataFile() const { return folder_ / "data.qxdb"; }
  std::string body(const std::string& file) {
    // Skips the 1052-byte header (tail counts from 1) and decompresses the rest, giving the raw
    // int32 body.
    return qxtest::runCommand("tail -c +1053 '" + file + "' | bzip2 -dc").output;
  }
  // The id table's records as {index, id}, in index order.
  std::vector<std::pair<int, int>> storedIds(const std::string& database) {
    // A separate table handle over database, so the check sees what was stored rather than the
    // look-ups of a live instance.
    VKN::Util::Handle<CQuoteIDChunkEnum> table(new CQuoteIDChunkEnum(database));
    std::vector<CQuoteID> records;
    table->readAll(records, true, CQuoteIDChunkEnum::kAscending);
    std::vector<std::pair<int, int>> out;
    for (const CQuoteID& r : records) out.emplace_back(r.index, r.value);
    return out;
  }
};

TEST_F(StockIdFilesTest, StockIdFileIsReadByTheStandardTools) {
  const std::string file = folder_ / "stock.id";
  {
    InfoEnum e(dataFile());
    e.addStockIds({3, 1, 2});
    EXPECT_EQ(3, e.writeStockIdFile(file.c_str()));
  }
  const std::string bytes = qxtest::readFile(file);
  ASSERT_GT(bytes.size(), 1052u);
  // The first twelve header bytes: count 3, a body length equal to the file size less the
  // 1052-byte header, then a zero.
  EXPECT_EQ(int32Bytes({3, static_cast<std::int32_t>(bytes.size() - 1052), 0}), bytes.substr(0, 12));
  EXPECT_EQ(std::string(1024, '\0'), bytes.substr(28, 1024));
  // The ids added as 3, 1, 2 are written in ascending order.
  EXPECT_EQ(int32Bytes({1, 2, 3}), body(file));

  std::string digest;
  // Turns the sixteen stored digest bytes into lowercase hex so they can be compared with the
  // md5sum line for the body, which md5sum labels "-" because it reads standard input.
  for (std::size_t i = 12; i < 28; ++i) {
    static const char hex[] = "0123456789abcdef";
    digest += hex[static_cast<unsigned char>(bytes[i]) >> 4];
    digest += hex[static_cast<unsigned char>(bytes[i]) & 15];
  }
  EXPECT_EQ(digest + "  -\n", qxtest::runCommand("tail -c +1053 '" + file + "' | md5sum").output);

  const std::string other = folder_ / "other.qxdb";
  {
    InfoEnum e(other);
    EXPECT_EQ(3, e.readStockIdFile(file.c_str()));
    EXPECT_EQ(-1, e.stockIndex(1));  // the look-ups wait for the next load
  }
  // Reading into another database stores the ids under indexes counted from 0, in file order.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}), storedIds(other));
}

TEST_F(StockIdFilesTest, DamagedFilesAreRefusedAndChangeNothing) {
  const std::string good = folder_ / "stock.id";
  {
    InfoEnum e(dataFile());
    e.addStockIds({5, 6});
    e.writeStockIdFile(good.c_str());
  }
  const std::string bytes = qxtest::readFile(good);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Each case starts from the good bytes: offset 1060 lies inside the body and offset 20 inside
  // the digest, so either flip breaks the digest match.
  cases.push_back({"body byte", bytes});
  cases.back().bytes[1060] ^= 0x40;
  cases.push_back({"digest byte", bytes});
  cases.back().bytes[20] ^= 0x01;
  // "header only" leaves a zero-length body against a nonzero recorded length; "short header" ends
  // inside the header itself.
  cases.push_back({"header only", bytes.substr(0, 1052)});
  cases.push_back({"short header", bytes.substr(0, 100)});
  cases.push_back({"length past the end", bytes});
  // The length field then claims the whole file size, more than the bytes that follow the header.
  putInt32(cases.back().bytes, 4, static_cast<std::int32_t>(bytes.size()));
  cases.push_back({"negative length", bytes});
  putInt32(cases.back().bytes, 4, -1);

  for (const Case& c : cases) {
    const std::string file = folder_ / "bad.id";
    qxtest::writeFile(file, c.bytes);
    InfoEnum e(dataFile());
    EXPECT_EQ(0u, failureOf([&] { e.readStockIdFile(file.c_str()); }).find("Stockid file corrupted :\"" + file))
        << c.what;
    // The same damaged bytes are refused by the trade date reader under its own message prefix.
    EXPECT_EQ(0u, failureOf([&] { e.readTradeDateFile(file.c_str()); }).find("Tradedate file corrupted :")) << c.what;
  }
  // The ids written first, at indexes 1 and 2, remain exactly as they were after every refused
  // read.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 5}, {2, 6}}), storedIds(dataFile()));
}

TEST_F(StockIdFilesTest, HeaderCountOnlySizesTheFirstAttempt) {
  const std::string file = folder_ / "stock.id";
  IdList many;
  for (std::int32_t i = 0; i < 300; ++i) many.push_back(1000 + i);
  {
    InfoEnum e(dataFile());
    e.addStockIds(many);
    e.writeStockIdFile(file.c_str());
  }
  const std::string bytes = qxtest::readFile(file);
  // Header counts of zero, one, just below and just above 300, far above, and negative all still
  // read as 300 entries, so the result follows the body rather than the header count.
  for (std::int32_t count : {0, 1, 299, 301, 100000, -7}) {
    std::string changed = bytes;
    putInt32(changed, 0, count);
    const std::string path = folder_ / "count.id";
    qxtest::writeFile(path, changed);
    InfoEnum e(folder_ / "count.qxdb");
    EXPECT_EQ(300, e.readStockIdFile(path.c_str())) << count;
  }
}

TEST_F(StockIdFilesTest, EmptyListsAndBodiesThatDoNotUnpackEnd) {
  const std::string empty = folder_ / "empty.id";
  {
    InfoEnum e(dataFile());
    // With no ids and no trade dates, each write reports 0 and the same path reads back as 0
    // entries.
    EXPECT_EQ(0, e.writeStockIdFile(empty.c_str()));
    EXPECT_EQ(0, e.readStockIdFile(empty.c_str()));
    EXPECT_EQ(0, e.writeTradeDateFile(empty.c_str()));
    EXPECT_EQ(0, e.readTradeDateFile(empty.c_str()));
  }
  // The empty list gives an empty body rather than a missing one.
  EXPECT_EQ("", body(empty));

  // A body that is not bzip2 but carries its right digest.
  const std::string garbage = folder_ / "garbage.id";
  const std::string text = "not a bzip2 stream at all";
  // The first 32 characters of the md5sum line are the hex digest of the text; the loop below
  // turns them back into the sixteen header bytes.
  const std::string digestHex = qxtest::runCommand("printf '%s' '" + text + "' | md5sum | cut -c1-32").output;
  std::string header(1052, '\0');
  putInt32(header, 0, 4);
  // The count and length fit the text, so the header and digest checks pass and only the
  // decompression step can fail.
  putInt32(header, 4, static_cast<std::int32_t>(text.size()));
  for (std::size_t i = 0; i < 16; ++i)
    header[12 + i] = static_cast<char>(std::stoi(digestHex.substr(2 * i, 2), nullptr, 16));
  qxtest::writeFile(garbage, header + text);
  InfoEnum e(dataFile());
  EXPECT_NE(std::string::npos, failureOf([&] { e.readTradeDateFile(garbage.c_str()); }).find("does not unpack"));
}

TEST_F(StockIdFilesTest, TradeDateFileKeepsFileOrderAndReadsTwiceTheSame) {
  const std::string file = folder_ / "date.id";
  {
    InfoEnum e(dataFile());
    e.setTradeDates({20240103, 20240102, 20240104});
    EXPECT_EQ(3, e.writeTradeDateFile(file.c_str()));
  }
  // Dates set as 20240103, 20240102, 20240104 come out of the file in ascending order.
  EXPECT_EQ(int32Bytes({20240102, 20240103, 20240104}), body(file));
  const std::string other = folder_ / "other.qxdb";
  // Reading the same file twice into one database reports 3 both times.
  for (int pass = 0; pass < 2; ++pass) {
    InfoEnum e(other);
    EXPECT_EQ(3, e.readTradeDateFile(file.c_str()));
  }
  InfoEnum e(other);
  IdList dates;
  // A new instance over the database that was read into loads the three dates from its table.
  EXPECT_EQ(3, e.loadTradeDates(dates));
  EXPECT_EQ(0, e.dateIndex(20240102));  // read files number from 0
  EXPECT_EQ(2, e.dateIndex(20240104));
}

TEST_F(StockIdFilesTest, FilesThatCannotBeOpened) {
  InfoEnum e(dataFile());
  const std::string missing = folder_ / "missing.id";
  // The message puts the quoted path after the fixed prefix, both for a missing input and for an
  // output inside a folder that does not exist.
  EXPECT_EQ(0u, failureOf([&] { e.readStockIdFile(missing.c_str()); }).find("File couldn't be open:\"" + missing));
  const std::string noFolder = folder_ / "no/such/folder/stock.id";
  EXPECT_EQ(0u, failureOf([&] { e.writeStockIdFile(noFolder.c_str()); }).find("File couldn't be open:\"" + noFolder));
}

}  // namespace
