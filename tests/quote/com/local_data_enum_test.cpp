// The local data enumerators over stores written by the typed-store code:
// institution forecast, user information, classroom, funds and personal
// values.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quote/com/COMCCTVDataEnum.h"
#include "quote/com/COMClassroomEnum.h"
#include "quote/com/COMFundEnum.h"
#include "quote/com/COMPersonalValue.h"
#include "quote/com/COMUserInfoEnum.h"
#include "quote/db/AutomationConvert.h"
#include "quote/pub/ChunkDataType.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using namespace VKN::COM;
using qxcom::ComPtr;
using VKN::ChunkDataType::ByteArray;
using VKN::Util::Handle;

// Every store in these tests lives in this file name, except those built from folder_ paths.
constexpr char kFile[] = "data21.qxdb";

void appendI32(ByteArray& out, std::int32_t value) { VKN::ChunkDataType::appendInt32(out, value); }
// Text is stored as an int32 byte count followed by the raw bytes, without a terminator.
void appendText(ByteArray& out, const std::string& text) {
  appendI32(out, static_cast<std::int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// "基金" in GBK and in UTF-16.
const std::string kJijin = "\xBB\xF9\xBD\xF0";
const std::u16string kJijinWide = u"基金";

// Takes a BSTR out-value: its text, "<null>" when none was written.
std::u16string take(BSTR text) {
  // A null BSTR stays null when a getter writes nothing, so "<null>" marks an out value left
  // alone.
  if (!text) return u"<null>";
  // Attaching hands the BSTR to a wrapper, which frees it.
  auto owned = qxcom::WideString::attach(text);
  return std::u16string(owned.get(), SysStringLen(owned.get()));
}

// Anything other than a one-dimensional int32 SAFEARRAY reads as empty. A VARIANT the code left
// alone therefore gives an empty list.
std::vector<std::int32_t> arrayOf(const VARIANT& value) {
  std::vector<std::int32_t> out;
  if (value.vt != (VT_ARRAY | VT_I4)) return out;
  std::int32_t lower = 0, upper = -1;
  SafeArrayGetLBound(value.parray, 1, &lower);
  SafeArrayGetUBound(value.parray, 1, &upper);
  for (std::int32_t i = lower; i <= upper; ++i) {
    std::int32_t element = 0;
    SafeArrayGetElement(value.parray, &i, &element);
    out.push_back(element);
  }
  return out;
}

// Compresses at level 6 into a buffer sized by compressBound, then trims the buffer to the
// compressed length.
ByteArray zlibOf(const ByteArray& plain) {
  ByteArray out(compressBound(plain.size()));
  uLongf size = out.size();
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, plain.data(), plain.size(), 6));
  out.resize(size);
  return out;
}

// The error code published with the last failure.
std::uint32_t lastErrorCode() {
  // Returns the help context of the thread's last error info, or 0 when no error info is set.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return 0;
  std::uint32_t code = 0;
  info->GetHelpContext(&code);
  return code;
}

// ---- institution forecast ---------------------------------------------------

class CCTVDataEnumTest : public qxtest::DbThreadTest {
 protected:
  // Stores under `key` the records {first + i, i, -i, 7} for i < count.
  void storeSeries(std::int32_t key, std::int32_t first, int count) {
    ByteArray plain;
    for (int i = 0; i < count; ++i) {
      for (std::int32_t word : {first + i, i, -i, 7}) appendI32(plain, word);
    }
    // Each series is one zlib-compressed chunk stored under its key.
    store()->insertOne(key, zlibOf(plain));
  }
  void storeRaw(std::int32_t key, const ByteArray& value) { store()->insertOne(key, value); }

  // The store is opened on first use and kept for the rest of the test.
  Handle<VKN::VKNChunk::CCCTVQuoteChunkEnum> store() {
    if (!store_) store_ = new VKN::VKNChunk::CCCTVQuoteChunkEnum(kFile);
    return store_;
  }

  std::int32_t count(Iqx2CCTVDataEnum& data) {
    std::int32_t n = -1;
    EXPECT_EQ(S_OK, data.Get_Count(&n));
    return n;
  }

  // Each call makes a new object over kFile, with nothing loaded until Prepare.
  ComPtr<Iqx2CCTVDataEnum> make() { return ComPtr<Iqx2CCTVDataEnum>(new CCOMCCTVDataEnum(kFile)); }

 private:
  Handle<VKN::VKNChunk::CCCTVQuoteChunkEnum> store_;
};

TEST_F(CCTVDataEnumTest, EmptyStoreAndOtherSeriesGiveNothing) {
  auto data = make();
  EXPECT_EQ(S_OK, data->Prepare());
  EXPECT_EQ(0, count(*data));
  // A series only counts when its first word equals kSeriesKey. This one starts on 20050101.
  storeSeries(1, 20050101, 3);
  EXPECT_EQ(S_OK, data->Prepare());
  EXPECT_EQ(0, count(*data)) << "only the series of 28 November 2001";
}

TEST_F(CCTVDataEnumTest, TheLastSeriesOfTheDayIsKeptAndReadByPosition) {
  // Chunks 1 and 3 both start with kSeriesKey. The object keeps the later one, whose four records
  // are the ones read.
  storeSeries(1, CCOMCCTVDataEnum::kSeriesKey, 2);
  storeSeries(2, 20050101, 9);
  storeSeries(3, CCOMCCTVDataEnum::kSeriesKey, 4);
  auto data = make();
  ASSERT_EQ(S_OK, data->Prepare());
  ASSERT_EQ(4, count(*data)) << "the last matching chunk wins";
  std::int32_t date = 0, bullish = 0, bearish = 0, fourth = 0;
  // Value0At through Value3At return the four words of a record: the date, i, -i and 7.
  EXPECT_EQ(S_OK, data->Get_Value0At(3, &date));
  EXPECT_EQ(S_OK, data->Get_Value1At(3, &bullish));
  EXPECT_EQ(S_OK, data->Get_Value2At(3, &bearish));
  EXPECT_EQ(S_OK, data->Get_Value3At(3, &fourth));
  EXPECT_EQ(CCOMCCTVDataEnum::kSeriesKey + 3, date);
  EXPECT_EQ(3, bullish);
  EXPECT_EQ(-3, bearish);
  EXPECT_EQ(7, fourth);

  std::int32_t untouched = 55;
  // Positions 4, -1 and a huge value are all outside the four records. Each answers
  // DISP_E_BADINDEX and leaves the out value unchanged.
  for (std::int32_t position : {4, -1, 1 << 30}) {
    EXPECT_EQ(DISP_E_BADINDEX, data->Get_Value0At(position, &untouched)) << position;
    EXPECT_EQ(DISP_E_BADINDEX, data->Get_Value3At(position, &untouched)) << position;
  }
  EXPECT_EQ(55, untouched);
  // A null out pointer answers E_POINTER.
  EXPECT_EQ(E_POINTER, data->Get_Value1At(0, nullptr));
  EXPECT_EQ(E_POINTER, data->Get_Count(nullptr));
}

TEST_F(CCTVDataEnumTest, ADamagedChunkFailsAndKeepsTheSeries) {
  storeSeries(1, CCOMCCTVDataEnum::kSeriesKey, 5);
  auto data = make();
  ASSERT_EQ(S_OK, data->Prepare());
  ASSERT_EQ(5, count(*data));

  ByteArray plain;
  // Every word of this chunk is kSeriesKey, so the chunk would qualify if it decoded. Cutting the
  // compressed stream in half makes it fail to decode.
  for (int i = 0; i < 64; ++i) appendI32(plain, CCOMCCTVDataEnum::kSeriesKey);
  ByteArray cut = zlibOf(plain);
  cut.resize(cut.size() / 2);
  const ByteArray truncated = cut;
  const ByteArray garbage{0x78, 0x9C, 0xFF, 0xFF, 0x00, 0x12};
  // (A stream beyond the decoder's size limit fails the same way; the
  // decoder's own suite shows the limit.)
  for (const ByteArray* damaged : {&truncated, &garbage}) {
    // Key 2 is rewritten for each damaged value. Prepare must fail with the VKN exception code and
    // leave the five loaded records as they are.
    storeRaw(2, *damaged);
    EXPECT_EQ(E_UNEXPECTED, data->Prepare());
    EXPECT_EQ(QX_ERR_VKN_EXCEPTION, lastErrorCode());
    EXPECT_EQ(5, count(*data)) << "the kept series is unchanged";
  }
}

TEST_F(CCTVDataEnumTest, AValueOfManyTimesItsSizeAndAPartRecordDecode) {
  // Zero records compress far better than five to one; 3 bytes past the
  // last whole record are dropped.
  ByteArray plain(16 * 20000 + 3, 0);
  // Only the first word is set to kSeriesKey. The 20000 all-zero records still count, and the 3
  // trailing bytes are dropped.
  VKN::ChunkDataType::putInt32(plain.data(), CCOMCCTVDataEnum::kSeriesKey);
  storeRaw(1, zlibOf(plain));
  auto data = make();
  ASSERT_EQ(S_OK, data->Prepare());
  EXPECT_EQ(20000, count(*data));
}

// ---- user information --------------------------------------------------------

class UserInfoEnumTest : public qxtest::DbThreadTest {
 protected:
  // Points XDG_CONFIG_HOME at the test folder for the test's lifetime. The destructor restores the
  // earlier value, or unsets it when there was none.
  UserInfoEnumTest() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig_ = old;
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  }
  ~UserInfoEnumTest() override {
    if (savedConfig_.empty()) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    }
  }

  const std::string file_ = folder_ / "qx2.ini.bin";
  std::string savedConfig_;
};

TEST_F(UserInfoEnumTest, PrepareReadsTheLoginsRecordWithItsKeyInTheClear) {
  const std::string name = kJijin + "@127.0.0.1";
  {
    // Writes one user record through the typed store. The store is closed at the end of the block,
    // before the object reads the file.
    Handle<VKN::VKNChunk::CUserInfoChunkEnum> store(new VKN::VKNChunk::CUserInfoChunkEnum(file_));
    ASSERT_EQ(0, store->flush(VKN::VKNChunk::UserInfo{name, "K-1234-SECRET", 1.5, 2.5, 3}));
  }
  ComPtr<Iqx2UserInfoEnum> users(new CCOMUserInfoEnum(file_));
  // The GBK name is turned into a BSTR key, and the stored GBK text comes back as UTF-16.
  auto key = qxcom::WideString::attach(VKN::Util::stringToBstr(name));
  ASSERT_EQ(S_OK, users->Prepare(key.get()));
  std::int32_t count = -1;
  EXPECT_EQ(S_OK, users->Get_Count(&count));
  ASSERT_EQ(1, count);
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, users->Get_UserName(&text));
  EXPECT_EQ(kJijinWide + u"@127.0.0.1", take(text));
  text = nullptr;
  EXPECT_EQ(S_OK, users->Get_Text(&text));
  EXPECT_EQ(u"K-1234-SECRET", take(text));
  double value = 0;
  EXPECT_EQ(S_OK, users->Get_Value1(&value));
  EXPECT_EQ(1.5, value);
  EXPECT_EQ(S_OK, users->Get_Value2(&value));
  EXPECT_EQ(2.5, value);
  std::int32_t level = 0;
  EXPECT_EQ(S_OK, users->Get_Level(&level));
  EXPECT_EQ(3, level);

  // A key with nothing stored clears the earlier load; the accessors then
  // read nothing.
  auto other = qxcom::WideString::attach(VKN::Util::stringToBstr("bob@127.0.0.1"));
  // A key without a record, and a null key, both leave a count of 0, even after a successful load.
  ASSERT_EQ(S_OK, users->Prepare(other.get()));
  EXPECT_EQ(S_OK, users->Get_Count(&count));
  EXPECT_EQ(0, count);
  ASSERT_EQ(S_OK, users->Prepare(nullptr));
  EXPECT_EQ(S_OK, users->Get_Count(&count));
  EXPECT_EQ(0, count);
  text = nullptr;
  level = 55;
  // With nothing loaded, every accessor answers DISP_E_BADINDEX and writes nothing.
  EXPECT_EQ(DISP_E_BADINDEX, users->Get_UserName(&text));
  EXPECT_EQ(DISP_E_BADINDEX, users->Get_Text(&text));
  EXPECT_EQ(DISP_E_BADINDEX, users->Get_Value1(&value));
  EXPECT_EQ(DISP_E_BADINDEX, users->Get_Level(&level));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(55, level);
}

// ---- classroom ---------------------------------------------------------------

class ClassroomEnumTest : public qxtest::DbThreadTest {
 protected:
  // Classroom data lives in its own file inside the test folder.
  const std::string file_ = folder_ / "bdata.bin";

  struct Item {
    std::int32_t classId;
    std::int32_t value;
    std::string lesson;
  };
  // The date's chunk as the service delivers it.
  void storeHomework(std::int32_t date, const std::vector<Item>& items) {
    // Chunk layout: the date, the item count, then for each item a 1, its value, its class id and
    // three texts (lesson, "second", "service").
    ByteArray plain;
    appendI32(plain, date);
    appendI32(plain, static_cast<std::int32_t>(items.size()));
    for (const Item& item : items) {
      appendI32(plain, 1);
      appendI32(plain, item.value);
      appendI32(plain, item.classId);
      appendText(plain, item.lesson);
      appendText(plain, "second");
      appendText(plain, "service");
    }
    Handle<VKN::VKNChunk::CHomeworkChunkEnum> store(new VKN::VKNChunk::CHomeworkChunkEnum(file_));
    store->insertOne(date, zlibOf(plain));
  }
  // The lesson dates of a class go in as one compressed chunk under the class id, in the given
  // order.
  void storeDates(std::int32_t classId, const std::vector<std::int32_t>& dates) {
    ByteArray plain;
    for (std::int32_t date : dates) appendI32(plain, date);
    Handle<VKN::VKNChunk::CHomeworkIndexChunkEnum> store(new VKN::VKNChunk::CHomeworkIndexChunkEnum(file_));
    store->insertOne(classId, zlibOf(plain));
  }
};

TEST_F(ClassroomEnumTest, CoursesLoadOnceInStoreOrder) {
  {
    Handle<VKN::VKNChunk::CCourseChunkEnum> store(new VKN::VKNChunk::CCourseChunkEnum(file_));
    // Keys are inserted as 2 and then 1. Each course holds id key × 10, a title (empty for key 2),
    // a URL, date 20240100 + key and type -key.
    for (std::int32_t key : {2, 1}) {
      ByteArray course;
      appendI32(course, key * 10);
      appendText(course, key == 1 ? kJijin : "");
      appendText(course, "http://x/" + std::to_string(key));
      appendI32(course, 20240100 + key);
      appendI32(course, -key);
      store->insertOne(key, course);
    }
  }
  ComPtr<Iqx2CourseEnum> courses(new CCOMCourseEnum(file_));
  std::int32_t count = -1;
  EXPECT_EQ(S_OK, courses->Get_Count(&count));
  // Count answers 0 until Prepare has loaded the courses.
  EXPECT_EQ(0, count) << "nothing before Prepare";
  ASSERT_EQ(S_OK, courses->Prepare());
  // A second Prepare does not append the courses again.
  ASSERT_EQ(S_OK, courses->Prepare());
  EXPECT_EQ(S_OK, courses->Get_Count(&count));
  ASSERT_EQ(2, count) << "the list once, not twice";
  std::int32_t id = 0, date = 0, type = 0;
  EXPECT_EQ(S_OK, courses->Get_IDAt(0, &id));
  // Position 0 is key 1, even though key 2 was stored first.
  EXPECT_EQ(10, id) << "database order of the keys";
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, courses->Get_TitleAt(0, &text));
  EXPECT_EQ(kJijinWide, take(text));
  text = nullptr;
  EXPECT_EQ(S_OK, courses->Get_UrlAt(1, &text));
  EXPECT_EQ(u"http://x/2", take(text));
  EXPECT_EQ(S_OK, courses->Get_DateAt(1, &date));
  EXPECT_EQ(20240102, date);
  EXPECT_EQ(S_OK, courses->Get_TypeAt(1, &type));
  EXPECT_EQ(-2, type);
  text = nullptr;
  // Position 2 is one past the two courses. The BSTR stays null and the id keeps its value.
  EXPECT_EQ(DISP_E_BADINDEX, courses->Get_TitleAt(2, &text));
  EXPECT_EQ(DISP_E_BADINDEX, courses->Get_IDAt(-1, &id));
  EXPECT_EQ(nullptr, text);
}

TEST_F(ClassroomEnumTest, HomeworkOfACourseOnADate) {
  // Class 30 has two items on the date, with values 1 and 3. Class 31 has one item.
  storeHomework(20240105, {{30, 1, "first"}, {31, 2, kJijin}, {30, 3, "later"}});
  ComPtr<Iqx2HomeworkEnum> homework(new CCOMHomeworkEnum(file_));

  struct Case {
    std::int32_t classId;
    std::int32_t date;
    std::int32_t value;     // -1: untouched
    std::u16string lesson;  // "<null>": untouched
  };
  const Case cases[] = {
      {30, 20240105, 3, u"later"},  // two items of the course: the later one
      {31, 20240105, 2, kJijinWide},
      {32, 20240105, -1, u"<null>"},  // no item of the course
      {30, 20240106, -1, u"<null>"},  // no chunk on the date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.classId) + "/" + std::to_string(c.date));
    std::int32_t value = -1;
    BSTR lesson = nullptr, second = nullptr, service = nullptr;
    // Prepare writes the value and the three texts of the class's last item on the date. When no
    // item matches, or the date has no chunk, it leaves all four untouched and still answers S_OK.
    EXPECT_EQ(S_OK, homework->Prepare(c.classId, c.date, &value, &lesson, &second, &service));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.lesson, take(lesson));
    const bool found = c.value >= 0;
    EXPECT_EQ(found ? u"second" : u"<null>", take(second));
    EXPECT_EQ(found ? u"service" : u"<null>", take(service));
  }
  EXPECT_EQ(S_OK, homework->Reserved4(0));
}

TEST_F(ClassroomEnumTest, LessonDatesAscendWithDuplicatesKept) {
  storeDates(30, {20240109, 20240105, 20240107, 20240105});
  ComPtr<Iqx2HomeworkEnum> homework(new CCOMHomeworkEnum(file_));
  VARIANT dates{};
  // The stored order 09, 05, 07, 05 comes back sorted ascending, with the repeated 20240105 kept
  // twice.
  ASSERT_EQ(S_OK, homework->PrepareIndex(30, &dates));
  EXPECT_EQ((std::vector<std::int32_t>{20240105, 20240105, 20240107, 20240109}), arrayOf(dates));
  VariantClear(&dates);

  dates.vt = VT_I4;
  dates.lVal = 77;
  // Class 31 has no index chunk, so the VARIANT keeps its VT_I4 value of 77.
  ASSERT_EQ(S_OK, homework->PrepareIndex(31, &dates));
  EXPECT_EQ(VT_I4, dates.vt) << "no index: left alone";
  EXPECT_EQ(77, dates.lVal);
}

// ---- funds ---------------------------------------------------------------------

// A fund information pack: funds {id, group, kind, code, name} and groups
// {id, caption, value}.
struct PackFund {
  std::int32_t id, group, kind;
  std::string code, name;
};
struct PackGroup {
  std::int32_t id;
  std::string caption;
  std::int32_t value;
};
// Layout: three zero words, then the fund count, then for each fund its id, group, kind, code,
// name and the text "third". After that come the group count and, for each group, its id, caption
// and value.
ByteArray fundPack(const std::vector<PackFund>& funds, const std::vector<PackGroup>& groups) {
  ByteArray pack;
  for (int i = 0; i < 3; ++i) appendI32(pack, 0);
  appendI32(pack, static_cast<std::int32_t>(funds.size()));
  for (const PackFund& f : funds) {
    appendI32(pack, f.id);
    appendI32(pack, f.group);
    appendI32(pack, f.kind);
    appendText(pack, f.code);
    appendText(pack, f.name);
    appendText(pack, "third");
  }
  appendI32(pack, static_cast<std::int32_t>(groups.size()));
  for (const PackGroup& g : groups) {
    appendI32(pack, g.id);
    appendText(pack, g.caption);
    appendI32(pack, g.value);
  }
  return pack;
}

class FundEnumTest : public qxtest::DbThreadTest {
 protected:
  void storePack(const ByteArray& pack) {
    Handle<VKN::VKNChunk::CFundInfoPackChunkEnum> store(new VKN::VKNChunk::CFundInfoPackChunkEnum(kFile));
    store->insertOne(0, pack);
  }
  // The position starts at 99 so a write can be seen. FindFund2 looks up groups and FindFund looks
  // up funds.
  std::int32_t find(std::int32_t id, bool group = false) {
    std::int32_t position = 99;
    EXPECT_EQ(S_OK, group ? funds->FindFund2(id, &position) : funds->FindFund(id, &position));
    return position;
  }
  // Get_Info lists the positions of the funds whose group is groupId. It writes an int32 array
  // even when no fund matches.
  std::vector<std::int32_t> members(std::int32_t groupId) {
    VARIANT positions{};
    EXPECT_EQ(S_OK, funds->Get_Info(groupId, &positions));
    EXPECT_EQ(VT_ARRAY | VT_I4, positions.vt) << "an array even when empty";
    auto out = arrayOf(positions);
    VariantClear(&positions);
    return out;
  }

  ComPtr<Iqx2FundEnum> funds{new CCOMFundEnum(kFile)};
};

TEST_F(FundEnumTest, AnEmptyStoreGivesEmptyLists) {
  ASSERT_EQ(S_OK, funds->Prepare());
  std::int32_t count = -1;
  EXPECT_EQ(S_OK, funds->Get_Count(&count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(S_OK, funds->Get_Count2(&count));
  EXPECT_EQ(0, count);
  // Lookups on an empty list answer -1 rather than leaving the out value alone.
  EXPECT_EQ(-1, find(1));
  EXPECT_EQ(-1, find(1, true));
  EXPECT_TRUE(members(1).empty());
  EXPECT_EQ(S_OK, funds->Reserved13(0, 0));
}

TEST_F(FundEnumTest, FundsGroupsAndLookUps) {
  // Id 501 appears twice, at positions 0 and 3. Groups 7 and 8 each hold two of the funds.
  storePack(fundPack({{501, 7, 2, "150001", kJijin},
                      {502, 8, 1, "150002", "B"},
                      {503, 7, 2, "150003", "C"},
                      {501, 8, 3, "150004", "D"}},
                     {{7, kJijin, 70}, {8, "G8", 80}}));
  ASSERT_EQ(S_OK, funds->Prepare());
  std::int32_t count = 0, value = 0;
  EXPECT_EQ(S_OK, funds->Get_Count(&count));
  EXPECT_EQ(4, count);
  EXPECT_EQ(S_OK, funds->Get_Count2(&count));
  EXPECT_EQ(2, count);

  BSTR text = nullptr;
  EXPECT_EQ(S_OK, funds->Get_FundNameAt(0, &text));
  EXPECT_EQ(kJijinWide, take(text));
  text = nullptr;
  EXPECT_EQ(S_OK, funds->Get_FundCodeAt(0, &text));
  EXPECT_EQ(u"150001", take(text));
  text = nullptr;
  EXPECT_EQ(S_OK, funds->Get_Text2At(0, &text));
  EXPECT_EQ(kJijinWide, take(text));
  // Fund accessors take fund positions 0..3, and group accessors take group positions 0..1. ID2At
  // and Value32At at position 1 give group 8's id and value.
  EXPECT_EQ(S_OK, funds->Get_FundIDAt(2, &value));
  EXPECT_EQ(503, value);
  EXPECT_EQ(S_OK, funds->Get_TypeAt(1, &value));
  EXPECT_EQ(8, value) << "the fund's group";
  EXPECT_EQ(S_OK, funds->Get_Value8At(1, &value));
  EXPECT_EQ(1, value) << "the fund's kind";
  EXPECT_EQ(S_OK, funds->Get_ID2At(1, &value));
  EXPECT_EQ(8, value);
  EXPECT_EQ(S_OK, funds->Get_Value32At(1, &value));
  EXPECT_EQ(80, value);

  // When an id repeats, the lookup answers the later position.
  EXPECT_EQ(3, find(501)) << "a later duplicate id wins";
  EXPECT_EQ(-1, find(504));
  EXPECT_EQ(1, find(8, true));
  EXPECT_EQ((std::vector<std::int32_t>{0, 2}), members(7)) << "in fund-list order";
  EXPECT_EQ((std::vector<std::int32_t>{1, 3}), members(8));
  EXPECT_TRUE(members(9).empty());

  value = 55;
  EXPECT_EQ(DISP_E_BADINDEX, funds->Get_FundIDAt(4, &value));
  // Position 2 is valid for funds but not for the two groups. Each bad position leaves the out
  // value at 55.
  EXPECT_EQ(DISP_E_BADINDEX, funds->Get_Value32At(2, &value));
  EXPECT_EQ(DISP_E_BADINDEX, funds->Get_TypeAt(-1, &value));
  EXPECT_EQ(55, value);

  // A store that lost its pack keeps what was loaded.
  Handle<VKN::VKNChunk::CFundInfoPackChunkEnum> store(new VKN::VKNChunk::CFundInfoPackChunkEnum(kFile));
  // After the pack is removed from the store, Prepare still succeeds and keeps the four funds it
  // loaded before.
  store->clearAll();
  ASSERT_EQ(S_OK, funds->Prepare());
  EXPECT_EQ(S_OK, funds->Get_Count(&count));
  EXPECT_EQ(4, count);
}

class FundNetValueEnumTest : public qxtest::DbThreadTest {
 protected:
  FundNetValueEnumTest() {
    // The internal context is shared by the process and set up only once. The calendar it provides
    // gives the dates used by day().
    auto instance = VKN::VKNChunk::InternalContext::getInstance();
    context_ = instance.handle();
    if (!context_->isInitialised()) context_->setup({}, {}, {});
    context_->getCalendar(calendar_);
    // The fund list holds funds 1, 2 and 3, all in group 1 with kind 2.
    storePackOf({1, 2, 3});
  }

  void storePackOf(const std::vector<std::int32_t>& ids) {
    std::vector<PackFund> list;
    for (std::int32_t id : ids) list.push_back({id, 1, 2, std::to_string(id), "F"});
    Handle<VKN::VKNChunk::CFundInfoPackChunkEnum> store(new VKN::VKNChunk::CFundInfoPackChunkEnum(kFile));
    store->insertOne(0, fundPack(list, {}));
  }

  // Returns the n-th calendar date. at() throws when n runs past the calendar.
  std::int32_t day(int n) const { return calendar_.at(static_cast<std::size_t>(n)); }

  // Fund `id` on days first..last, value = day number, the last day's flag 0xFF.
  void storeSeries(std::int32_t id, int first, int last) {
    std::vector<VKN::ChunkDataType::CFundNetValue> series;
    for (int n = first; n <= last; ++n) {
      VKN::ChunkDataType::CFundNetValue r;
      r.fundId = id;
      r.date = day(n);
      // The value equals the day number, so loaded() can check each record's date against
      // day(value).
      r.value = static_cast<float>(n);
      r.flag = n == last ? 0xFF : 0;
      series.push_back(r);
    }
    Handle<VKN::VKNChunk::CFundNetValueQuoteChunkEnum> store(
        new VKN::VKNChunk::CFundNetValueQuoteChunkEnum(kFile, context_));
    store->insertSeries(id, series);
  }

  ComPtr<Iqx2FundNetValueEnum> make() {
    return ComPtr<Iqx2FundNetValueEnum>(new CCOMFundNetValueEnum(kFile, context_));
  }

  // "fund:value/flag" of every loaded record.
  std::vector<std::string> loaded(Iqx2FundNetValueEnum& values) {
    std::int32_t count = 0;
    EXPECT_EQ(S_OK, values.Get_Count(&count));
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t fund = 0, date = 0, flag = 0;
      float value = 0;
      EXPECT_EQ(S_OK, values.Get_ValueFundIDAt(i, &fund));
      EXPECT_EQ(S_OK, values.Get_ValueDateAt(i, &date));
      EXPECT_EQ(S_OK, values.Get_NetValueAt(i, &value));
      EXPECT_EQ(S_OK, values.Get_FlagAt(i, &flag));
      EXPECT_EQ(day(static_cast<int>(value)), date);
      out.push_back(std::to_string(fund) + ":" + std::to_string(static_cast<int>(value)) + "/" + std::to_string(flag));
    }
    return out;
  }

  Handle<VKN::VKNChunk::InternalContext> context_;
  std::vector<std::int32_t> calendar_;
};

TEST_F(FundNetValueEnumTest, OneFundsSeries) {
  storeSeries(2, 4, 6);
  auto values = make();
  ASSERT_EQ(S_OK, values->PrepareByFund(2));
  // A stored flag of 0xFF comes back as -1.
  EXPECT_EQ((std::vector<std::string>{"2:4/0", "2:5/0", "2:6/-1"}), loaded(*values)) << "0xFF reads as -1";
  ASSERT_EQ(S_OK, values->PrepareByFund(3));
  // Fund 3 has no series, so PrepareByFund keeps fund 2's three records.
  EXPECT_EQ(3u, loaded(*values).size()) << "a fund without series keeps the loaded records";
  float untouched = 5;
  // Position 3 is one past the loaded records, so the value keeps 5.
  EXPECT_EQ(DISP_E_BADINDEX, values->Get_NetValueAt(3, &untouched));
  EXPECT_EQ(5, untouched);
}

TEST_F(FundNetValueEnumTest, EveryFundOnADate) {
  // Fund 1 covers days 2..5 and fund 2 covers days 4..9.
  storeSeries(1, 2, 5);
  storeSeries(2, 4, 9);
  auto values = make();
  struct Case {
    int day;
    std::vector<std::string> expected;
  };
  // Prepare on a date collects, from every fund in the list, the record on that date. A fund
  // without a record there is left out without affecting the others.
  const Case cases[] = {
      {4, {"1:4/0", "2:4/0"}},
      {3, {"1:3/0"}},  // fund 2 starts later
      {7, {"2:7/0"}},  // fund 1 ends before: skipped, not the whole board lost
      {0, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, values->Prepare(day(c.day))) << c.day;
    EXPECT_EQ(c.expected, loaded(*values)) << c.day;
  }
  // 19000101 is not in the calendar and loads nothing. The date loaded just before (day 0) had no
  // records either.
  ASSERT_EQ(S_OK, values->Prepare(19000101));
  EXPECT_TRUE(loaded(*values).empty()) << "a date outside the calendar";
}

class FundStockEnumTest : public qxtest::DbThreadTest {
 protected:
  // Holdings {fund, stock} of a quarter; word 3 = 10 × position, words 5..8
  // carry 5, 6, 7, 8.
  void storeQuarter(std::int32_t quarter, const std::vector<std::pair<std::int32_t, std::int32_t>>& holdings) {
    // Each holding fills a 40-byte packed record. value1 is 10 × its position, and value2 to
    // value5 are 5, 6, 7 and 8.
    ByteArray plain(holdings.size() * 40);
    for (std::size_t i = 0; i < holdings.size(); ++i) {
      VKN::ChunkDataType::CFundStock h;
      h.quarterId = quarter;
      h.fundId = holdings[i].first;
      h.stockId = holdings[i].second;
      h.value1 = 10.0f * static_cast<float>(i);
      h.value2 = 5;
      h.value3 = 6;
      h.value4 = 7;
      h.value5 = 8;
      h.pack(plain.data() + 40 * i);
    }
    Handle<VKN::VKNChunk::CFundStockQuoteChunkEnum> store(new VKN::VKNChunk::CFundStockQuoteChunkEnum(kFile));
    store->insertOne(quarter, zlibOf(plain));
  }

  // byStock calls FindFund with a stock id and otherwise FindStock with a fund id. A search that
  // finds nothing keeps the VT_I4 of 77, which is returned as a single-element list.
  std::vector<std::int32_t> positions(bool byStock, std::int32_t id) {
    VARIANT out{};
    out.vt = VT_I4;
    out.lVal = 77;
    EXPECT_EQ(S_OK, byStock ? holdings->FindFund(id, &out) : holdings->FindStock(id, &out));
    if (out.vt == VT_I4) return {out.lVal};
    auto found = arrayOf(out);
    VariantClear(&out);
    return found;
  }

  ComPtr<Iqx2FundStockEnum> holdings{new CCOMFundStockEnum(kFile)};
};

TEST_F(FundStockEnumTest, HoldingsOfAQuarterAndTheirLookUps) {
  // Fund 1 holds stock 100 twice, at positions 0 and 3. Stock 100 is held by positions 0, 1 and 3.
  storeQuarter(20071, {{1, 100}, {2, 100}, {1, 200}, {1, 100}});
  ASSERT_EQ(S_OK, holdings->Prepare(20071));
  std::int32_t count = 0, value = 0;
  float real = 0;
  EXPECT_EQ(S_OK, holdings->Get_Count(&count));
  ASSERT_EQ(4, count);
  EXPECT_EQ(S_OK, holdings->Get_FundIDAt(1, &value));
  EXPECT_EQ(2, value);
  EXPECT_EQ(S_OK, holdings->Get_StockIDAt(2, &value));
  EXPECT_EQ(200, value);
  // Position 2 is the third holding, so its value1 is 20.
  EXPECT_EQ(S_OK, holdings->Get_SharesAt(2, &real));
  EXPECT_EQ(20.0f, real) << "market value, word 3";
  EXPECT_EQ(S_OK, holdings->Get_RatioAt(2, &real));
  EXPECT_EQ(5.0f, real) << "price, word 5";
  EXPECT_EQ(S_OK, holdings->Get_DateAt(2, &value));
  EXPECT_EQ(6, value);
  EXPECT_EQ(S_OK, holdings->Get_Value7At(2, &real));
  EXPECT_EQ(7.0f, real) << "float shares, word 7";
  EXPECT_EQ(S_OK, holdings->Get_ValueAt(2, &real));
  EXPECT_EQ(8.0f, real) << "shares held, word 8";

  EXPECT_EQ((std::vector<std::int32_t>{0, 1, 3}), positions(true, 100));
  EXPECT_EQ((std::vector<std::int32_t>{0, 2, 3}), positions(false, 1));
  EXPECT_EQ((std::vector<std::int32_t>{77}), positions(true, 300)) << "left alone";
  EXPECT_EQ((std::vector<std::int32_t>{77}), positions(false, 3)) << "left alone";
  std::int32_t index = -5;
  // FindHolding needs fund and stock in the same holding and answers the later of two equal pairs.
  // Without a match it leaves the index unchanged.
  EXPECT_EQ(S_OK, holdings->FindHolding(1, 100, &index));
  EXPECT_EQ(3, index) << "a later duplicate pair wins";
  index = -5;
  EXPECT_EQ(S_OK, holdings->FindHolding(2, 200, &index));
  EXPECT_EQ(-5, index) << "fund and stock occur, but not together";

  // Quarter 20072 has no chunk, so the four holdings of 20071 stay loaded.
  ASSERT_EQ(S_OK, holdings->Prepare(20072));
  EXPECT_EQ(S_OK, holdings->Get_Count(&count));
  EXPECT_EQ(4, count) << "a quarter without holdings keeps the loaded one";
  EXPECT_EQ(DISP_E_BADINDEX, holdings->Get_SharesAt(4, &real));
}

TEST_F(FundStockEnumTest, QuarterListAscends) {
  VARIANT quarters{};
  // With no checksum record the quarter list is an empty array.
  ASSERT_EQ(S_OK, holdings->Get_QuarterList(&quarters));
  EXPECT_TRUE(arrayOf(quarters).empty());
  VariantClear(&quarters);

  using VKN::ChunkDataType::CIndex;
  Handle<VKN::VKNChunk::CCheckSumChunkEnum<CIndex<long>>> checksum(
      new VKN::VKNChunk::CCheckSumChunkEnum<CIndex<long>>(kFile));
  // The quarter list is read from the keys of the "fundquarterstock" checksum record. Stored as
  // 20072, 20064, 20071, it comes back sorted ascending.
  VKN::VKNChunk::CInternalCheckSum<CIndex<long>> record{
      "fundquarterstock", {{20072, {1}}, {20064, {2}}, {20071, {3}}}, {}};
  checksum->insertAll({record}, true, DB_KEYFIRST);
  ASSERT_EQ(S_OK, holdings->Get_QuarterList(&quarters));
  EXPECT_EQ((std::vector<std::int32_t>{20064, 20071, 20072}), arrayOf(quarters));
  VariantClear(&quarters);
}

// ---- personal values -------------------------------------------------------------

class PersonalValueTest : public qxtest::DbThreadTest {
 protected:
  // Each call makes a new enumerator over the file and opens the named owner's value object
  // through it.
  ComPtr<Iqx2PersonalValue> owner(const std::u16string& name) {
    ComPtr<Iqx2PersonalValueEnum> owners(new CCOMPersonalValueEnum(file_));
    auto wide = qxcom::WideString(name);
    ComPtr<Iqx2PersonalValue> values;
    EXPECT_EQ(S_OK, owners->Get_PersonalValue(wide.get(), values.put()));
    return values;
  }
  static void set(Iqx2PersonalValue& values, const std::u16string& key, const std::u16string& value) {
    auto k = qxcom::WideString(key);
    auto v = qxcom::WideString(value);
    EXPECT_EQ(S_OK, values.Set_Value(k.get(), v.get()));
  }
  static std::u16string get(Iqx2PersonalValue& values, const std::u16string& key) {
    auto k = qxcom::WideString(key);
    BSTR out = nullptr;
    EXPECT_EQ(S_OK, values.Get_Value(k.get(), &out));
    return take(out);
  }

  // Personal values share this file name with the user information store.
  const std::string file_ = folder_ / "qx2.ini.bin";
};

TEST_F(PersonalValueTest, ValuesByKeyPerOwner) {
  auto alice = owner(u"alice");
  auto bob = owner(u"bob");
  // The out value of a key that was never written stays null.
  EXPECT_EQ(u"<null>", get(*alice, u"QX50App")) << "never written: left alone";
  set(*alice, u"QX50App", u"a=1");
  set(*alice, u"QX50App", u"a=2");
  set(*alice, u"基金", u"代码=150001");
  set(*bob, u"QX50App", u"b=1");
  EXPECT_EQ(u"a=2", get(*alice, u"QX50App")) << "the second value replaces the first";
  EXPECT_EQ(u"代码=150001", get(*alice, u"基金"));
  // Each owner's values live in their own database, named Personal_ followed by the owner name, so
  // bob's key does not see alice's.
  EXPECT_EQ(u"b=1", get(*bob, u"QX50App")) << "owners are separate databases";

  // The empty name is a valid owner, with its own database named "Personal_".
  auto nobody = owner(u"");
  set(*nobody, u"k", u"v");
  // Every object is released before the file is read again, so the later reads must come from what
  // was committed.
  alice.reset();
  bob.reset();
  nobody.reset();

  // A new object over the same file reads what was committed.
  EXPECT_EQ(u"a=2", get(*owner(u"alice"), u"QX50App"));
  EXPECT_EQ(u"<null>", get(*owner(u"bob"), u"基金"));
  EXPECT_EQ(u"v", get(*owner(u""), u"k"));

  // The stored form, as an outside tool reads it.
  stopDatabaseThread();
  // The database thread is stopped first so the Berkeley DB tools read a closed file.
  const auto listed = qxtest::runCommand("db5.3_dump -l '" + file_ + "' 2>&1");
  EXPECT_NE(std::string::npos, listed.output.find("Personal_alice")) << listed.output;
  EXPECT_NE(std::string::npos, listed.output.find("Personal_\n")) << "the empty owner";
  const auto dumped = qxtest::runCommand("db5.3_dump -p -s Personal_bob '" + file_ + "' 2>&1");
  // Key "QX50App"; data: length 7, the key, length 3, "b=1".
  EXPECT_NE(std::string::npos, dumped.output.find(" QX50App\n \\07\\00\\00\\00QX50App\\03\\00\\00\\00b=1\n"))
      << dumped.output;
}

TEST_F(PersonalValueTest, ADamagedOwnerStoreIsKeptAsideAndMadeAgainWithItsValues) {
  set(*owner(u"alice"), u"Login.1.Name", u"alice@127.0.0.1");
  set(*owner(u"bob"), u"QX50App", u"b=1");
  stopDatabaseThread();
  // Damages the metadata page of alice's database, then keeps a copy of the damaged bytes to
  // compare with the file set aside later.
  ASSERT_TRUE(qxtest::damageMetadataPage(file_, 2)) << "alice's store";
  const std::string damaged = qxtest::readFile(file_);
  startDatabaseThread();

  // Berkeley DB cannot remove a database whose header page is gone: the
  // whole file is made again from what the salvage read, alice's values
  // among it, and her store opens.
  testing::internal::CaptureStdout();
  ComPtr<Iqx2PersonalValueEnum> owners(new CCOMPersonalValueEnum(file_));
  auto alice = qxcom::WideString(u"alice");
  ComPtr<Iqx2PersonalValue> values;
  const HRESULT opened = owners->Get_PersonalValue(alice.get(), values.put());
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(S_OK, opened) << log;
  EXPECT_EQ(u"alice@127.0.0.1", get(*values, u"Login.1.Name"));
  EXPECT_EQ(u"b=1", get(*owner(u"bob"), u"QX50App"));

  // The log names the copy kept aside. It is the text between this phrase and ", its readable".
  const std::string kept = "damaged database " + file_ + "[Personal_alice]: the file is kept as ";
  const std::size_t said = log.find(kept);
  ASSERT_NE(std::string::npos, said) << log;
  const std::size_t from = said + kept.size();
  const std::string copy = log.substr(from, log.find(", its readable", from) - from);
  EXPECT_EQ(0u, copy.rfind(file_ + ".damaged-", 0)) << copy;
  // The copy kept aside must hold the damaged bytes unchanged. The live file must pass
  // db5.3_verify once every object has closed it.
  EXPECT_EQ(damaged, qxtest::readFile(copy));
  EXPECT_NE(std::string::npos, log.find("damaged database file " + file_ + " is made again from " + copy + ".dump"))
      << log;
  values.reset();
  owners.reset();
  stopDatabaseThread();
  const auto verified = qxtest::runCommand("db5.3_verify '" + file_ + "' 2>&1");
  EXPECT_EQ(0, verified.exitCode) << verified.output;
}

TEST(PersonalValueCodec, ShortValuesAreRefused) {
  CPersonalValue record;
  ByteArray stored;
  // A value is stored as its length followed by its bytes, so a round trip returns "value".
  CPersonalValueChunk::serialize({"key", "value"}, stored);
  CPersonalValueChunk::deserialize(stored.data(), stored.size(), record);
  EXPECT_EQ("value", record.value);
  // Every cut short of the full record throws CBadQuoteDataException, including empty input and a
  // cut inside the length words.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{6}, stored.size() - 1}) {
    EXPECT_THROW(CPersonalValueChunk::deserialize(stored.data(), cut, record), VKN::Util::CBadQuoteDataException)
        << cut;
  }
  ByteArray huge;
  // A length of -1 claims more bytes than the four given, so deserialize throws instead of reading
  // past the end.
  appendI32(huge, -1);  // a length far beyond the value
  EXPECT_THROW(CPersonalValueChunk::deserialize(huge.data(), huge.size(), record), VKN::Util::CBadQuoteDataException);
}

}  // namespace
