/*
 * Pins the byte layout of the stock information chunk and of the quote index chunks, and checks
 * their tables through the chunk enumerators. A stock information value is a little-endian int32
 * item count, then for each item a little-endian int32 id followed by two zero-terminated texts;
 * the pack's leading field does not appear in it. Quote id and quote date values are a
 * little-endian int16 index then an int32 value, and their key is the index bytes alone. Values
 * are checked against literal bytes and by deserializing back, and truncated or inconsistent
 * values must raise CVKNException.
 */
#include "quote/model/StockInfoChunkEnum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quote/model/QuoteIDChunkEnum.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::CQuoteDate;
using VKN::ChunkDataType::CQuoteID;
using VKN::ChunkDataType::CStockInfo;
using VKN::ChunkDataType::CStockInfoPack;
using VKN::Util::CVKNException;
using VKN::Util::Handle;
using VKN::VKNChunk::CQuoteDateChunk;
using VKN::VKNChunk::CQuoteDateChunkEnum;
using VKN::VKNChunk::CQuoteIDChunk;
using VKN::VKNChunk::CQuoteIDChunkEnum;
using VKN::VKNChunk::CStockInfoChunk;
using VKN::VKNChunk::CStockInfoChunkEnum;

// Builds a byte array from small integers so expected values can be written out byte by byte.
ByteArray bytes(std::initializer_list<int> values) {
  ByteArray out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

ByteArray encode(const CStockInfoPack& pack) {
  ByteArray value;
  CStockInfoChunk::serialize(pack, value);
  return value;
}

TEST(StockInfoChunk, StoredForm) {
  // "平安银行" in GBK: four characters, eight bytes.
  const std::string gbkName = "\xC6\xBD\xB0\xB2\xD2\xF8\xD0\xD0";
  struct Case {
    const char* what;
    CStockInfoPack pack;
    ByteArray value;
  };
  // "two items" traced: count 2, id 1, "A" and its zero, "BC" and its zero, then id -1 as four
  // 0xFF bytes, the empty first text as a lone zero, and "D" with its zero.
  const Case cases[] = {
      {"no items", {}, bytes({0, 0, 0, 0})},
      {"empty texts", {0, {{0x01020304, "", ""}}}, bytes({1, 0, 0, 0, 4, 3, 2, 1, 0, 0})},
      {"two items", {0, {{1, "A", "BC"}, {-1, "", "D"}}}, bytes({2,   0,   0, 0,    1,    0,    0,    0, 'A', 0,
                                                                 'B', 'C', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 'D', 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, encode(c.pack)) << c.what;
    CStockInfoPack back;
    CStockInfoChunk::deserialize(c.value.data(), c.value.size(), back);
    ASSERT_EQ(c.pack.items.size(), back.items.size()) << c.what;
    for (std::size_t i = 0; i < back.items.size(); ++i) {
      EXPECT_EQ(c.pack.items[i].id, back.items[i].id);
      EXPECT_EQ(c.pack.items[i].firstText, back.items[i].firstText);
      EXPECT_EQ(c.pack.items[i].secondText, back.items[i].secondText);
    }
  }
  // Four count bytes, four id bytes, the eight name bytes and two terminators make 18 bytes.
  EXPECT_EQ(4u + 4 + gbkName.size() + 1 + 1, encode({0, {{1, gbkName, ""}}}).size());
  // A zero byte ends a text: what follows it cannot be stored.
  EXPECT_EQ(encode({0, {{1, "AB", ""}}}), encode({0, {{1, std::string("AB\0CD", 5), ""}}}));
}

TEST(StockInfoChunk, DamagedValuesAreRefused) {
  const ByteArray good = encode({0, {{1, "A", "BC"}, {2, "D", ""}}});
  // Every strict prefix of a good value, the empty one included, is refused.
  for (std::size_t length = 0; length < good.size(); ++length) {
    CStockInfoPack pack;
    EXPECT_THROW(CStockInfoChunk::deserialize(good.data(), length, pack), CVKNException) << length;
  }
  // Also refused: a count of all ones with no items, a huge count with bytes for only one item,
  // and a second text that runs to the end without its zero.
  for (const ByteArray& bad : {bytes({0xFF, 0xFF, 0xFF, 0xFF}), bytes({0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0}),
                               bytes({1, 0, 0, 0, 1, 0, 0, 0, 'A', 'B'})}) {
    CStockInfoPack pack;
    EXPECT_THROW(CStockInfoChunk::deserialize(bad.data(), bad.size(), pack), CVKNException);
  }
}

TEST(QuoteIndexChunk, StoredFormIsIndexThenValue) {
  ByteArray value;
  CQuoteIDChunk::serialize(CQuoteID{-2, 0x01020304}, value);
  // Index -2 becomes FE FF, and the value 0x01020304 follows with its least significant byte
  // first.
  EXPECT_EQ(bytes({0xFE, 0xFF, 4, 3, 2, 1}), value);
  EXPECT_EQ(bytes({0xFE, 0xFF}), CQuoteIDChunk::keyOf(CQuoteID{-2, 0}).bytes());
  CQuoteDate date;
  // The date chunk reads the same six-byte layout; one byte short throws.
  CQuoteDateChunk::deserialize(value.data(), value.size(), date);
  EXPECT_EQ(-2, date.index);
  EXPECT_EQ(0x01020304, date.value);
  EXPECT_THROW(CQuoteDateChunk::deserialize(value.data(), 5, date), CVKNException);
}

class StockTablesTest : public qxtest::DbThreadTest {
 protected:
  std::string dataFile() const { return folder_ / "data.qxdb"; }
};

TEST_F(StockTablesTest, TablesKeepOneRecordPerIndexAndSortSigned) {
  Handle<CQuoteDateChunkEnum> dates(new CQuoteDateChunkEnum(dataFile()));
  // insertAll reports how many records it wrote.
  ASSERT_EQ(3, dates->insertAll({{1, 20240105}, {2, 20240103}, {3, 20240104}}, true, DB_KEYFIRST));
  ASSERT_EQ(1, dates->insertAll({{3, 20240102}}, true, DB_KEYFIRST));  // replaces index 3
  std::vector<CQuoteDate> read;
  // After the replacement three records remain, read back in ascending order of their dates; the
  // descending read below puts the latest first.
  EXPECT_EQ(3, dates->readAll(read, true, CQuoteDateChunkEnum::kAscending));
  std::vector<std::int32_t> values;
  for (const CQuoteDate& d : read) values.push_back(d.value);
  EXPECT_EQ((std::vector<std::int32_t>{20240102, 20240103, 20240105}), values);
  dates->readAll(read, true, CQuoteDateChunkEnum::kDescending);
  EXPECT_EQ(20240105, read.front().value);

  Handle<CQuoteIDChunkEnum> ids(new CQuoteIDChunkEnum(dataFile()));
  ids->insertAll({{5, 50}, {-3, 30}, {0, 1}, {-1, 10}}, true, DB_KEYFIRST);
  std::vector<CQuoteID> idRecords;
  ids->readAll(idRecords, true, CQuoteIDChunkEnum::kAscending);
  std::vector<std::int16_t> indexes;
  for (const CQuoteID& r : idRecords) indexes.push_back(r.index);
  // Indexes come back in signed order, negatives first, although their stored little-endian bytes
  // would sort differently.
  EXPECT_EQ((std::vector<std::int16_t>{-3, -1, 0, 5}), indexes);
}

TEST_F(StockTablesTest, StockInformationPackIsReplacedUnderKeyZero) {
  Handle<CStockInfoChunkEnum> infos(new CStockInfoChunkEnum(dataFile()));
  infos->insertAll({{0, {{1, "A", "a"}, {2, "B", "b"}}}}, true, DB_KEYFIRST);
  // The second pack under key 0 replaces the first entirely rather than adding its items.
  infos->insertAll({{0, {{3, "C", "c"}}}}, true, DB_KEYFIRST);
  std::vector<CStockInfoPack> packs;
  ASSERT_EQ(1, infos->readAll(packs, true, CStockInfoChunkEnum::kDatabaseOrder));
  ASSERT_EQ(1u, packs[0].items.size());
  EXPECT_EQ(3, packs[0].items[0].id);
  EXPECT_EQ("c", packs[0].items[0].secondText);
}

}  // namespace
