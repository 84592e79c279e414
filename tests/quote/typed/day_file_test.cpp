// The day file shared by day-quote and net-value files: what is read never
// goes beyond the bytes the file has, whatever its header says, and a zlib
// body that does not inflate is refused.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "quote/chunkfile/Md5.h"
#include "quote/pub/VKNException.h"
#include "quote/typed/DayFile.h"
#include "tests/fakes/temp_folder.h"

namespace {

using VKN::VKNChunk::ByteArray;
using VKN::VKNChunk::DayFileHeader;

class DayFileTest : public ::testing::Test {
 protected:
  // Writes a header and body to day.bin, replacing whatever the previous call wrote, and returns
  // the path.
  std::string write(const DayFileHeader& header, const ByteArray& body) {
    const std::string path = folder_ / "day.bin";
    std::uint8_t head[DayFileHeader::kSize];
    // pack fills exactly kSize bytes, which go first; the body follows as given, whatever
    // bodyLength says.
    header.pack(head);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    return path;
  }

  qxtest::TempFolder folder_;
};

TEST_F(DayFileTest, HeaderLayout) {
  DayFileHeader header;
  header.date = 20240105;
  header.count = 3;
  header.bodyLength = 186;
  header.compressed = 1;
  for (int i = 0; i < 16; ++i) header.digest[i] = static_cast<std::uint8_t>(0xA0 + i);
  std::uint8_t raw[DayFileHeader::kSize];
  // Every byte starts as 0xEE, so a zero after pack shows that the field or gap was written.
  std::memset(raw, 0xEE, sizeof raw);
  header.pack(raw);
  EXPECT_EQ(0xE9, raw[0]);  // 20240105 = 0x134D6E9
  EXPECT_EQ(0x01, raw[3]);
  // Bytes 4 to 7 lie between the date and the count and come out zero.
  EXPECT_EQ(0, raw[4] | raw[5] | raw[6] | raw[7]);
  // Fields are little-endian: count at 8, body length at 12, compressed flag at 16, and digest at
  // 17 to 32.
  EXPECT_EQ(3, raw[8]);
  EXPECT_EQ(186, raw[12]);
  EXPECT_EQ(1, raw[16]);
  EXPECT_EQ(0xA0, raw[17]);
  EXPECT_EQ(0xAF, raw[32]);
  // Bytes 33 to 35 pad the 36-byte header with zeros.
  EXPECT_EQ(0, raw[33] | raw[34] | raw[35]);
  DayFileHeader back;
  back.unpack(raw);
  EXPECT_EQ(20240105, back.date);
  EXPECT_EQ(186, back.bodyLength);
}

TEST_F(DayFileTest, BodyIsBoundedByTheFile) {
  struct Case {
    const char* what;
    std::int32_t announced;
    std::size_t present;
    std::size_t expected;
  };
  const Case cases[] = {
      {"as announced", 40, 40, 40},
      {"trailing bytes ignored", 10, 40, 10},
      {"announced beyond the file", 1 << 30, 40, 40},
      {"negative length", -5, 40, 0},
      {"no body", 0, 0, 0},
  };
  // The body read is the smaller of the announced and the present length, and empty for a negative
  // length. For example, 1 << 30 announced over 40 bytes gives 40, and -5 gives 0.
  for (const Case& c : cases) {
    DayFileHeader header;
    header.bodyLength = c.announced;
    // Each case rewrites day.bin, so earlier bodies never linger.
    const std::string path = write(header, ByteArray(c.present, 7));
    DayFileHeader read;
    ByteArray body;
    ASSERT_TRUE(VKN::VKNChunk::readDayFile(path, read, body)) << c.what;
    EXPECT_EQ(c.expected, body.size()) << c.what;
  }
}

TEST_F(DayFileTest, ShortAndMissingFiles) {
  const std::string path = folder_ / "short.bin";
  // Three bytes are too few to hold the 36-byte header.
  std::ofstream(path, std::ios::binary) << "abc";
  DayFileHeader header;
  header.date = 99;
  ByteArray body{1};
  // A short file still reads: the header comes back with a zero body length and the body is
  // emptied, although both held values before.
  ASSERT_TRUE(VKN::VKNChunk::readDayFile(path, header, body));
  EXPECT_EQ(0, header.bodyLength);
  EXPECT_TRUE(body.empty());
  // Only a file that cannot be opened gives false.
  EXPECT_FALSE(VKN::VKNChunk::readDayFile(folder_ / "none.bin", header, body));
}

// One date of a market holds no more records than its list has stocks (or
// funds), each once. A header counting more is refused before the body is
// read or inflated: the refusal names the count, not the body. Every refusal
// names the file and says what is wrong, in full for the log and in the
// program's language for the user, naming the file by its kind and day.
TEST_F(DayFileTest, NoMoreRecordsThanListedAndEachIdOnce) {
  constexpr std::size_t kSize = 16;
  constexpr VKN::VKNChunk::DayFileKind kKind{"测试", kSize};
  // Each record is 16 zero bytes with the id in its first four, so the ids alone tell records
  // apart.
  const auto recordsOf = [](std::vector<std::int32_t> ids) {
    ByteArray records(ids.size() * kSize, 0);
    for (std::size_t i = 0; i < ids.size(); ++i) std::memcpy(records.data() + i * kSize, &ids[i], 4);
    return records;
  };
  // Builds a header whose length and digest agree with the body, so only the count and the ids are
  // left to be refused.
  const auto fileOf = [](const ByteArray& records, std::size_t count, bool compressed) {
    ByteArray body = records;
    if (compressed) {
      EXPECT_TRUE(VKN::VKNChunk::deflateDayFileBody(records.data(), records.size(), body));
    }
    DayFileHeader header;
    header.date = 20240105;
    header.count = static_cast<std::int32_t>(count);
    header.bodyLength = static_cast<std::int32_t>(body.size());
    header.compressed = compressed ? 1 : 0;
    VKN::Util::md5Buffer(header.digest, body.data(), body.size());
    return std::make_pair(header, body);
  };
  const ByteArray garbage(64, 0x5A);  // a body that does not inflate
  struct Case {
    const char* what;
    DayFileHeader header;
    ByteArray body;
    const char* refusal;  // none: accepted
    const char* userFault;
    bool uninflatable = false;
  };
  // The listed count passed to the reader below is 3.
  const auto [distinct, distinctBody] = fileOf(recordsOf({7, 3, 5}), 3, true);
  const auto [repeated, repeatedBody] = fileOf(recordsOf({7, 3, 7}), 3, true);
  const auto [rawRepeated, rawRepeatedBody] = fileOf(recordsOf({4, 4}), 2, false);
  const auto [tooMany, tooManyBody] = fileOf(recordsOf({1, 2, 3, 4}), 4, false);
  // Three compressed records counted as two: the body inflates to 48 bytes, which is more than 2 *
  // 16.
  const auto [moreThanCounted, moreThanCountedBody] = fileOf(recordsOf({1, 2, 3}), 2, true);
  // A million records over a body that does not inflate; it is refused on the count before any
  // inflating.
  DayFileHeader bomb;
  bomb.date = 20240105;
  bomb.count = 1000000;
  bomb.bodyLength = static_cast<std::int32_t>(garbage.size());
  bomb.compressed = 1;
  VKN::Util::md5Buffer(bomb.digest, garbage.data(), garbage.size());
  // The same body with an allowed count gets as far as inflating and fails there.
  DayFileHeader notInflatable = bomb;
  notInflatable.count = 3;
  const Case cases[] = {
      {"as many as listed", distinct, distinctBody, nullptr, nullptr},
      {"an id twice", repeated, repeatedBody, "id 7 has two records", "记录重复"},
      {"an id twice, raw", rawRepeated, rawRepeatedBody, "id 4 has two records", "记录重复"},
      {"one more than listed", tooMany, tooManyBody, "the header counts 4 records, the list allows 3", "记录过多"},
      {"a million announced, not inflatable", bomb, garbage, "the header counts 1000000 records, the list allows 3",
       "记录过多"},
      {"a body holding more than counted", moreThanCounted, moreThanCountedBody,
       "the body inflates to more than 32 bytes, the header counts 2 records of 16", "记录数不符"},
      {"a body that does not inflate", notInflatable, garbage, "the body does not inflate", "无法解压", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write(c.header, c.body);
    DayFileHeader header;
    ByteArray records;
    if (!c.refusal) {
      // Three records of 16 bytes come back, 48 bytes in all.
      EXPECT_TRUE(VKN::VKNChunk::readDayFileRecords(path, kKind, 3, header, records));
      EXPECT_EQ(records.size(), 3 * kSize);
      continue;
    }
    try {
      VKN::VKNChunk::readDayFileRecords(path, kKind, 3, header, records);
      ADD_FAILURE() << "accepted";
    } catch (const VKN::Util::CVKNException& error) {
      // The full message starts with "day file" and the path.
      EXPECT_EQ(error.message(), "day file " + path + ": " + c.refusal);
      const auto* refusal = dynamic_cast<const VKN::VKNChunk::DayFileRefusal*>(&error);
      ASSERT_TRUE(refusal);
      // The user's text gives the kind's name and the header's date as year/month/day, since
      // day.bin is not a date.
      EXPECT_EQ(refusal->userText(), std::string("测试 2024/01/05 ") + c.userFault);
      // A body that does not inflate throws a CNoEnoughMemoryException, and every other refusal a
      // CBadQuoteDataException, never both.
      const bool bad = dynamic_cast<const VKN::Util::CBadQuoteDataException*>(&error) != nullptr;
      const bool uninflatable = dynamic_cast<const VKN::Util::CNoEnoughMemoryException*>(&error) != nullptr;
      EXPECT_EQ(bad, !c.uninflatable);
      EXPECT_EQ(uninflatable, c.uninflatable);
    }
  }
}

// The user's text names the day by the file's name where it is a date (the
// download names each day file so), else by the header; a file too short to
// have a header names none.
TEST_F(DayFileTest, ARefusalNamesTheDayOfTheFile) {
  constexpr VKN::VKNChunk::DayFileKind kKind{"行情", 16};
  DayFileHeader header;
  header.date = 20240105;
  header.count = 1;
  header.bodyLength = 3;
  // A copy under a date name, so the name's date (20240108) and the header's date (20240105)
  // differ.
  const std::string named = folder_ / "20240108.bin";
  // The digest was never set from the three-byte body, so both files are refused on it.
  const std::string headerOnly = write(header, ByteArray(3, 0));
  std::filesystem::copy_file(headerOnly, named);
  const std::string cut = folder_ / "cut.bin";
  // Five bytes make no full header, so no day can be named.
  std::ofstream(cut) << "short";
  const std::pair<std::string, std::string> cases[] = {
      {named, "行情 2024/01/08 校验码不符"},
      {headerOnly, "行情 2024/01/05 校验码不符"},
      {cut, "行情 文件不完整"},
  };
  for (const auto& [path, text] : cases) {
    DayFileHeader read;
    ByteArray records;
    try {
      VKN::VKNChunk::readDayFileRecords(path, kKind, 3, read, records);
      ADD_FAILURE() << path << " accepted";
    } catch (const VKN::VKNChunk::DayFileRefusal& refusal) {
      EXPECT_EQ(refusal.userText(), text) << path;
    }
  }
}

TEST_F(DayFileTest, InflateRoundTripAndDamage) {
  ByteArray plain(62 * 100);
  // 6200 bytes of a 13-byte cycle pack small, so inflating must grow its buffer several times.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i % 13);
  ByteArray packed;
  ASSERT_TRUE(VKN::VKNChunk::deflateDayFileBody(plain.data(), plain.size(), packed));
  ByteArray body = packed;
  ASSERT_TRUE(VKN::VKNChunk::inflateDayFileBody(body)) << "needs several doublings of twice the packed size";
  EXPECT_EQ(plain, body);

  // Half a stream fails to inflate, and so does a body that was never deflated; the failed garbage
  // keeps its 50 bytes.
  ByteArray truncated(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  EXPECT_FALSE(VKN::VKNChunk::inflateDayFileBody(truncated));
  ByteArray garbage(50, 0x5A);
  EXPECT_FALSE(VKN::VKNChunk::inflateDayFileBody(garbage));
  EXPECT_EQ(50u, garbage.size());

  // A stream that would expand beyond the cap fails instead of growing.
  const ByteArray zeros(1 << 20, 0);
  ByteArray bomb;
  ASSERT_TRUE(VKN::VKNChunk::deflateDayFileBody(zeros.data(), zeros.size(), bomb));
  ByteArray allowed = bomb;
  // The second argument caps the inflated size: exactly 1 MiB inflates, and one byte less fails.
  EXPECT_TRUE(VKN::VKNChunk::inflateDayFileBody(allowed, zeros.size()));
  EXPECT_FALSE(VKN::VKNChunk::inflateDayFileBody(bomb, zeros.size() - 1));
}

}  // namespace
