// Stored forms of the classroom, user-information and fund records: exact
// layouts, bytes consumed, and damaged values failing cleanly.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <ios>
#include <string>
#include <vector>

#include "quote/pub/VKNException.h"
#include "quote/typed/FundInfo.h"
#include "quote/typed/Homework.h"
#include "quote/typed/UserInfo.h"

namespace {

using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::CFundInfoPack;
using VKN::ChunkDataType::CQuote;
using VKN::Util::CBadQuoteDataException;

// Builds stored values field by field.
struct Bytes {
  ByteArray data;
  Bytes& i32(std::int32_t value) {
    // Writes the value little-endian, one byte per step: byte i holds bits 8i to 8i+7. So 1
    // becomes 01 00 00 00 and -1 becomes FF FF FF FF. The cast to uint32_t before shifting stops a
    // negative value from sign-extending into the shifted bytes.
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    return *this;
  }
  Bytes& text(const std::string& value) {
    // A stored text is its 4-byte length followed by its raw bytes with no terminator, so "ab"
    // takes 6 bytes and "" takes 4.
    i32(static_cast<std::int32_t>(value.size()));
    data.insert(data.end(), value.begin(), value.end());
    return *this;
  }
};

// "上证" and "基金" in GBK.
const std::string kShangzheng = "\xC9\xCF\xD6\xA4";
const std::string kJijin = "\xBB\xF9\xBD\xF0";

// Produces a zlib-wrapped stream at level 6. The buffer starts at compressBound's worst case and
// is then cut to the size compress2 reports.
ByteArray zlibOf(const ByteArray& plain) {
  ByteArray out(compressBound(plain.size()));
  uLongf size = out.size();
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, plain.data(), plain.size(), 6));
  out.resize(size);
  return out;
}

// Window bits 31 (15 plus 16) make deflate write a gzip wrapper instead of a zlib one, so the
// homework test can feed both wrappers to the same reader.
ByteArray gzipOf(const ByteArray& plain) {
  z_stream stream{};
  EXPECT_EQ(Z_OK, deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
  // The whole input and a buffer with 32 bytes beyond deflateBound are given at once, so the
  // single Z_FINISH call below is expected to end the stream.
  ByteArray out(deflateBound(&stream, plain.size()) + 32);
  stream.next_in = const_cast<Bytef*>(plain.data());
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// ---- fund information pack ------------------------------------------------

TEST(FundInfoPack, EmptyPackIsTwentyBytes) {
  // Three header integers, then a fund count of 0 and a group count of 0: five integers, 20 bytes.
  const ByteArray value = Bytes().i32(7).i32(8).i32(9).i32(0).i32(0).data;
  ASSERT_EQ(20u, value.size());
  CFundInfoPack pack;
  EXPECT_EQ(0, pack.read(value.data(), value.size()));
  EXPECT_EQ(7, pack.header[0]);
  EXPECT_EQ(9, pack.header[2]);
  EXPECT_TRUE(pack.funds.empty());
  EXPECT_TRUE(pack.groups.empty());
}

TEST(FundInfoPack, OneFundIsFiftyEightBytesAndRoundTrips) {
  const ByteArray value = Bytes()
                              .i32(1)
                              .i32(2)
                              .i32(3)
                              .i32(1)
                              .i32(500001)
                              .i32(4)
                              .i32(-5)
                              .text("500001")
                              .text(kShangzheng + kJijin)
                              .text("")
                              .i32(0)
                              .data;
  // 58 = 7 integers (3 header values, the count, fund id, group id, attribute) = 28, plus the code
  // text 4+6, the name text 4+8, the empty text 4, and the group count 4.
  ASSERT_EQ(58u, value.size());
  CFundInfoPack pack;
  pack.read(value.data(), value.size());
  ASSERT_EQ(1u, pack.funds.size());
  EXPECT_EQ(500001, pack.funds[0].fundId);
  EXPECT_EQ(4, pack.funds[0].groupId);
  EXPECT_EQ(-5, pack.funds[0].attribute);
  EXPECT_EQ("500001", pack.funds[0].code);
  EXPECT_EQ(kShangzheng + kJijin, pack.funds[0].name);
  EXPECT_EQ("", pack.funds[0].thirdText);

  // write must give back exactly the bytes read, including the empty third text and the zero group
  // count.
  ByteArray written;
  pack.write(written);
  EXPECT_EQ(value, written);
}

TEST(FundInfoPack, DamagedValuesFailAndKeepThePack) {
  // One fund (id 11) followed by one group. The group is stored as id 4, caption, and a trailing
  // integer (here 9), the same three fields the group initialisers below use.
  const ByteArray whole = Bytes()
                              .i32(1)
                              .i32(2)
                              .i32(3)
                              .i32(1)
                              .i32(11)
                              .i32(4)
                              .i32(0)
                              .text("c")
                              .text("n")
                              .text("t")
                              .i32(1)
                              .i32(4)
                              .text(kJijin)
                              .i32(9)
                              .data;
  CFundInfoPack pack;
  pack.read(whole.data(), whole.size());
  ASSERT_EQ(1u, pack.groups.size());
  EXPECT_EQ(kJijin, pack.groups[0].caption);

  // Each damaged value must throw. The loop also checks that the pack filled from `whole` keeps
  // its fund, so a failed read leaves the earlier content in place.
  const std::vector<ByteArray> damaged = {
      ByteArray(whole.begin(), whole.end() - 1),                              // cut in the last field
      Bytes().i32(0).i32(0).i32(0).i32(0x7FFFFFFF).data,                      // a count far beyond the bytes
      Bytes().i32(0).i32(0).i32(0).i32(-1).data,                              // a negative count
      Bytes().i32(0).i32(0).i32(0).i32(1).i32(1).i32(1).i32(1).i32(-3).data,  // a negative text length
      Bytes().i32(0).i32(0).data,                                             // shorter than the header
  };
  for (const ByteArray& value : damaged) {
    EXPECT_THROW(pack.read(value.data(), value.size()), CBadQuoteDataException);
    EXPECT_EQ(11, pack.funds.at(0).fundId);  // unchanged
  }
}

TEST(FundInfoPack, IndexesByIdAndGroup) {
  CFundInfoPack pack;
  // Fund id 1 appears at positions 0 and 2, and group id 10 appears at positions 0 and 2, to show
  // how duplicates are indexed.
  pack.funds = {{1, 10, 0, "", "", ""}, {2, 20, 0, "", "", ""}, {1, 10, 0, "", "", ""}, {3, 10, 0, "", "", ""}};
  pack.groups = {{10, "a", 0}, {20, "b", 0}, {10, "c", 0}};
  std::unordered_map<std::int32_t, std::size_t> funds, groups;
  pack.buildIdIndex(funds, groups);
  EXPECT_EQ(2u, funds.at(1));  // the later position wins
  EXPECT_EQ(2u, groups.at(10));
  std::unordered_map<std::int32_t, std::vector<std::size_t>> members;
  pack.buildGroupIndex(members);
  // buildGroupIndex lists fund positions by their groupId, in pack order. Positions 0, 2 and 3
  // carry group 10.
  EXPECT_EQ((std::vector<std::size_t>{0, 2, 3}), members.at(10));

  std::vector<std::int32_t> ids;
  pack.fundIds(ids);
  // fundIds keeps pack order and duplicates, so id 1 appears twice.
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 1, 3}), ids);
  pack.clear();
  // clear empties both lists and also zeroes the header.
  EXPECT_TRUE(pack.funds.empty() && pack.groups.empty() && pack.header[0] == 0);
}

// ---- homework and course ---------------------------------------------------

TEST(HomeworkRecord, StoredOrderOfTheIntegersMapsToTheFields) {
  // first value, result value, class id in the stored order.
  const ByteArray plain = Bytes()
                              .i32(20240105)
                              .i32(2)
                              .i32(1)
                              .i32(-1)
                              .i32(30)
                              .text(kShangzheng)
                              .text("")
                              .text("svc")
                              .i32(5)
                              .i32(6)
                              .i32(31)
                              .text("")
                              .text("x")
                              .text("")
                              .data;
  // Both wrappers must decode the same way. deserialize returns the size of the inflated plain
  // bytes, not the stored size.
  for (const ByteArray& stored : {zlibOf(plain), gzipOf(plain)}) {
    CQuote<VKN::ChunkDataType::CHomeworkItem> record;
    EXPECT_EQ(plain.size(), VKN::VKNChunk::CHomeworkChunk::deserialize(stored.data(), stored.size(), record));
    EXPECT_EQ(20240105, record.index);
    ASSERT_EQ(2u, record.items.size());
    EXPECT_EQ(1, record.items[0].firstValue);
    EXPECT_EQ(-1, record.items[0].resultValue);
    EXPECT_EQ(30, record.items[0].classId);
    EXPECT_EQ(kShangzheng, record.items[0].lessonText);
    EXPECT_EQ("svc", record.items[0].serviceText);
    EXPECT_EQ(31, record.items[1].classId);
    EXPECT_EQ("x", record.items[1].secondText);
  }
}

TEST(HomeworkRecord, ConsumedBytesAndDamage) {
  CQuote<VKN::ChunkDataType::CHomeworkItem> record;
  const ByteArray none = Bytes().i32(20240105).i32(0).data;
  // parse reads uncompressed bytes and returns the bytes consumed: the index and a zero count give
  // 8.
  EXPECT_EQ(8u, VKN::VKNChunk::CHomeworkChunk::parse(none.data(), none.size(), record));
  EXPECT_TRUE(record.items.empty());

  // One item: index and count 8, three integers 12, then texts 4+2, 4 and 4+1, for 35 bytes.
  const ByteArray one = Bytes().i32(1).i32(1).i32(0).i32(0).i32(0).text("ab").text("").text("c").data;
  // In the last case the first text length of the item is -2.
  const std::vector<ByteArray> damaged = {
      Bytes().i32(1).data,                                                    // shorter than the two integers
      ByteArray(one.begin(), one.end() - 1),                                  // an item runs past the end
      Bytes().i32(1).i32(0x7FFFFFFF).data,                                    // a count no data can hold
      Bytes().i32(1).i32(1).i32(0).i32(0).i32(0).i32(-2).i32(0).i32(0).data,  // a negative length
  };
  for (const ByteArray& value : damaged) {
    EXPECT_THROW(VKN::VKNChunk::CHomeworkChunk::parse(value.data(), value.size(), record), CBadQuoteDataException);
  }
  // deserialize expects a compressed stream, so these plain bytes are rejected with the base
  // exception type.
  EXPECT_THROW(VKN::VKNChunk::CHomeworkChunk::deserialize(one.data(), one.size(), record), VKN::Util::CVKNException)
      << "a value that is no zlib or gzip stream";
}

TEST(CourseRecord, ConsumesTwentyBytesAndItsTexts) {
  VKN::ChunkDataType::CCourse course;
  const ByteArray value = Bytes().i32(12).text(kShangzheng + kJijin).text("http://x").i32(20240301).i32(-4).data;
  // The 20 fixed bytes are five integers: id, the two text lengths, date and sortKey. The two
  // texts add 8 bytes each.
  EXPECT_EQ(20u + 8 + 8, VKN::VKNChunk::CCourseChunk::deserialize(value.data(), value.size(), course));
  EXPECT_EQ(12, course.id);
  EXPECT_EQ(kShangzheng + kJijin, course.title);
  EXPECT_EQ("http://x", course.secondText);
  EXPECT_EQ(20240301, course.date);
  EXPECT_EQ(-4, course.sortKey);

  const ByteArray untitled = Bytes().i32(1).text("").text("").i32(2).i32(3).data;
  EXPECT_EQ(20u, VKN::VKNChunk::CCourseChunk::deserialize(untitled.data(), untitled.size(), course));
  EXPECT_EQ("", course.title);
  // 19 bytes cuts into sortKey, the last integer.
  EXPECT_THROW(VKN::VKNChunk::CCourseChunk::deserialize(untitled.data(), 19, course), CBadQuoteDataException);
}

// ---- user information ------------------------------------------------------

TEST(UserInfoRecord, RoundTripsWithItsLayout) {
  using VKN::VKNChunk::CUserInfoChunk;
  VKN::VKNChunk::UserInfo fresh;
  // A default UserInfo has value1 at -1.0 and level at -1.
  EXPECT_EQ(-1.0, fresh.value1);
  EXPECT_EQ(-1, fresh.level);

  // The initialiser order is name, text, value1, value2, level.
  const VKN::VKNChunk::UserInfo record{kShangzheng + "@127.0.0.1", "key", 2.5, -0.125, 3};
  ByteArray stored;
  CUserInfoChunk::serialize(record, stored);
  // The name is 4 length bytes plus 14 text bytes (4 GBK bytes and a 10-byte suffix). The text
  // "key" is 4+3, the two doubles are 8 each, and level is 4.
  ASSERT_EQ(4u + 14 + 4 + 3 + 8 + 8 + 4, stored.size());
  // value1 starts at offset 18+4+3 = 25, so indexes 31 and 32 are its two top bytes.
  EXPECT_EQ(0x04, stored[18 + 4 + 3 + 6]) << "2.5 little-endian: 00 00 00 00 00 00 04 40";
  EXPECT_EQ(0x40, stored[18 + 4 + 3 + 7]);

  VKN::VKNChunk::UserInfo back;
  EXPECT_EQ(stored.size(), CUserInfoChunk::deserialize(stored.data(), stored.size(), back));
  EXPECT_EQ(record.name, back.name);
  EXPECT_EQ("key", back.text);
  EXPECT_EQ(2.5, back.value1);
  EXPECT_EQ(-0.125, back.value2);
  EXPECT_EQ(3, back.level);
  // Being one byte short of the full record must throw rather than return a partial result.
  EXPECT_THROW(CUserInfoChunk::deserialize(stored.data(), stored.size() - 1, back), CBadQuoteDataException);
}

TEST(UserInfoRecord, EncodingLimit) {
  using VKN::VKNChunk::CUserInfoChunk;
  ByteArray stored;
  VKN::VKNChunk::UserInfo record;
  // 4+16000 for the name, 4+356 for the text, and 8+8+4 for the numbers give exactly 16384 bytes.
  record.name = std::string(16000, 'n');
  record.text = std::string(356, 't');
  CUserInfoChunk::serialize(record, stored);
  EXPECT_EQ(16384u, stored.size());
  record.text.push_back('t');
  // One more byte of text makes the encoding larger than 16384 bytes, and serialize reports this
  // through std::ios_base::failure.
  EXPECT_THROW(CUserInfoChunk::serialize(record, stored), std::ios_base::failure);
}

}  // namespace
