// The local data enumerators over stores written by the typed-store code:
// institution forecast, user information, funds and classroom.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quote/chunk/DbTestSupport.h"
#include "quote/com/COMCCTVDataEnum.h"
#include "quote/com/COMClassroomEnum.h"
#include "quote/com/COMUserInfoEnum.h"
#include "quote/include/VKNChunk/AutomationConvert.h"
#include "quote/include/VKNChunk/ChunkDataType.h"

namespace {

using namespace VKN::COM;
using VKN::ChunkDataType::ByteArray;
using VKN::Util::Handle;
using qxcom::ComPtr;

constexpr char kFile[] = "data21.qxdb";

// Thin wrapper over appendInt32 so the record builders below read as one call per 32-bit word.
void appendI32(ByteArray& out, std::int32_t value) { VKN::ChunkDataType::appendInt32(out, value); }
// Writes a 32-bit length prefix, then the raw bytes with no terminator; "ab" gives the length 2
// followed by 'a' and 'b'.
void appendText(ByteArray& out, const std::string& text) {
  appendI32(out, static_cast<std::int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// "基金" in GBK and in UTF-16.
const std::string kJijin = "\xBB\xF9\xBD\xF0";
// The same word as UTF-16, which the enumerators must return after converting the stored GBK
// bytes.
const std::u16string kJijinWide = u"基金";

// Takes a BSTR out-value: its text, "<null>" when none was written.
std::u16string take(BSTR text) {
  if (!text) return u"<null>";
  // Attaching takes ownership, so the BSTR is freed on return; SysStringLen gives the length, so
  // embedded zero characters are kept.
  auto owned = qxcom::WideString::attach(text);
  return std::u16string(owned.get(), SysStringLen(owned.get()));
}

// Returns nothing unless the variant is an array of 32-bit integers; the upper bound starts at -1,
// so a failed bound read yields no elements.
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

ByteArray zlibOf(const ByteArray& plain) {
  // compressBound sizes the buffer for the worst case; it is shrunk to the size compress2 reports.
  ByteArray out(compressBound(plain.size()));
  uLongf size = out.size();
  EXPECT_EQ(Z_OK, compress2(out.data(), &size, plain.data(), plain.size(), 6));
  out.resize(size);
  return out;
}

// The error code published with the last failure.
std::uint32_t lastErrorCode() {
  // Returns 0 when no error object is set; otherwise the code the failure published in the help
  // context.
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
    // Each record is sixteen bytes, four 32-bit words; first 20050101 and count 3 give
    // (20050101,0,0,7), (20050102,1,-1,7), (20050103,2,-2,7).
    ByteArray plain;
    for (int i = 0; i < count; ++i) {
      for (std::int32_t word : {first + i, i, -i, 7}) appendI32(plain, word);
    }
    store()->insertOne(key, zlibOf(plain));
  }
  void storeRaw(std::int32_t key, const ByteArray& value) { store()->insertOne(key, value); }

  // The store is opened once, on first use, and reused, so every insert goes through one handle.
  Handle<VKN::VKNChunk::CCCTVQuoteChunkEnum> store() {
    if (!store_) store_ = new VKN::VKNChunk::CCCTVQuoteChunkEnum(kFile);
    return store_;
  }

  std::int32_t count(Iqx2CCTVDataEnum& data) {
    // Starts at -1 so that a Get_Count that fails without writing shows up as a mismatch.
    std::int32_t n = -1;
    EXPECT_EQ(S_OK, data.Get_Count(&n));
    return n;
  }

  ComPtr<Iqx2CCTVDataEnum> make() { return ComPtr<Iqx2CCTVDataEnum>(new CCOMCCTVDataEnum(kFile)); }

private:
  Handle<VKN::VKNChunk::CCCTVQuoteChunkEnum> store_;
};

TEST_F(CCTVDataEnumTest, EmptyStoreAndOtherSeriesGiveNothing) {
  auto data = make();
  // Prepare on an empty store succeeds with no records; a series whose first record is not the
  // expected key is also ignored.
  EXPECT_EQ(S_OK, data->Prepare());
  EXPECT_EQ(0, count(*data));
  storeSeries(1, 20050101, 3);
  EXPECT_EQ(S_OK, data->Prepare());
  EXPECT_EQ(0, count(*data)) << "only the series of 28 November 2001";
}

TEST_F(CCTVDataEnumTest, TheLastSeriesOfTheDayIsKeptAndReadByPosition) {
  // Chunks 1 and 3 both begin with the series key and 2 does not; chunk 3, stored later, is the
  // one kept, so the count is 4.
  storeSeries(1, CCOMCCTVDataEnum::kSeriesKey, 2);
  storeSeries(2, 20050101, 9);
  storeSeries(3, CCOMCCTVDataEnum::kSeriesKey, 4);
  auto data = make();
  ASSERT_EQ(S_OK, data->Prepare());
  ASSERT_EQ(4, count(*data)) << "the last matching chunk wins";
  std::int32_t date = 0, bullish = 0, bearish = 0, fourth = 0;
  EXPECT_EQ(S_OK, data->Get_Value0At(3, &date));
  EXPECT_EQ(S_OK, data->Get_Value1At(3, &bullish));
  EXPECT_EQ(S_OK, data->Get_Value2At(3, &bearish));
  EXPECT_EQ(S_OK, data->Get_Value3At(3, &fourth));
  // Record 3 of a series built from the key is (key + 3, 3, -3, 7).
  EXPECT_EQ(CCOMCCTVDataEnum::kSeriesKey + 3, date);
  EXPECT_EQ(3, bullish);
  EXPECT_EQ(-3, bearish);
  EXPECT_EQ(7, fourth);

  // The sentinel 55 shows that out-of-range positions, both negative and far too large, return
  // DISP_E_BADINDEX without writing the output.
  std::int32_t untouched = 55;
  for (std::int32_t position : {4, -1, 1 << 30}) {
    EXPECT_EQ(DISP_E_BADINDEX, data->Get_Value0At(position, &untouched)) << position;
    EXPECT_EQ(DISP_E_BADINDEX, data->Get_Value3At(position, &untouched)) << position;
  }
  EXPECT_EQ(55, untouched);
  EXPECT_EQ(E_POINTER, data->Get_Value1At(0, nullptr));
  EXPECT_EQ(E_POINTER, data->Get_Count(nullptr));
}

TEST_F(CCTVDataEnumTest, ADamagedChunkFailsAndKeepsTheSeries) {
  storeSeries(1, CCOMCCTVDataEnum::kSeriesKey, 5);
  auto data = make();
  ASSERT_EQ(S_OK, data->Prepare());
  ASSERT_EQ(5, count(*data));

  // Sixty-four copies of the key compress well, and halving the compressed bytes leaves a stream
  // that ends before it is complete.
  ByteArray plain;
  for (int i = 0; i < 64; ++i) appendI32(plain, CCOMCCTVDataEnum::kSeriesKey);
  ByteArray cut = zlibOf(plain);
  cut.resize(cut.size() / 2);
  const ByteArray truncated = cut;
  const ByteArray garbage{0x78, 0x9C, 0xFF, 0xFF, 0x00, 0x12};
  // (A stream beyond the decoder's size limit fails the same way; the
  // decoder's own suite shows the limit.)
  for (const ByteArray* damaged : {&truncated, &garbage}) {
    // Storing a damaged value under key 2 leaves key 1 intact, yet Prepare fails as a whole and
    // keeps the five records it loaded before.
    storeRaw(2, *damaged);
    EXPECT_EQ(E_UNEXPECTED, data->Prepare());
    // The failure publishes the VKN exception code through the thread's error object, read back by
    // lastErrorCode.
    EXPECT_EQ(QX_ERR_VKN_EXCEPTION, lastErrorCode());
    EXPECT_EQ(5, count(*data)) << "the kept series is unchanged";
  }
}

TEST_F(CCTVDataEnumTest, AValueOfManyTimesItsSizeAndAPartRecordDecode) {
  // Zero records compress far better than five to one; 3 bytes past the
  // last whole record are dropped.
  ByteArray plain(16 * 20000 + 3, 0);
  VKN::ChunkDataType::putInt32(plain.data(), CCOMCCTVDataEnum::kSeriesKey);
  storeRaw(1, zlibOf(plain));
  auto data = make();
  ASSERT_EQ(S_OK, data->Prepare());
  // The 3 bytes after the last whole record are dropped, so the count is 20000, not 20001.
  EXPECT_EQ(20000, count(*data));
}

// ---- user information --------------------------------------------------------

class UserInfoEnumTest : public qxtest::DbThreadTest {
protected:
  UserInfoEnumTest() {
    // Points XDG_CONFIG_HOME into the test folder for the fixture's lifetime, saving any earlier
    // value.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig_ = old;
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  }
  ~UserInfoEnumTest() override {
    // Restores the earlier value, or unsets the variable when there was none; an earlier value
    // that was set but empty is unset too.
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
  // The name holds GBK bytes and is expected back as UTF-16 from Get_UserName.
  const std::string name = kJijin + "@127.0.0.1";
  {
    Handle<VKN::VKNChunk::CUserInfoChunkEnum> store(new VKN::VKNChunk::CUserInfoChunkEnum(file_));
    // flush returns 0 on success; the scope closes the store handle before the enumerator reads
    // the file.
    ASSERT_EQ(0, store->flush(VKN::VKNChunk::UserInfo{name, "K-1234-SECRET", 1.5, 2.5, 3}));
  }
  ComPtr<Iqx2UserInfoEnum> users(new CCOMUserInfoEnum(file_));
  auto key = qxcom::WideString::attach(VKN::Util::stringToBstr(name));
  // Prepare loads the record whose key is the given name; the Text field comes back exactly as
  // stored.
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
  // An unknown key and a null key both give a count of 0, dropping the record loaded before.
  ASSERT_EQ(S_OK, users->Prepare(other.get()));
  EXPECT_EQ(S_OK, users->Get_Count(&count));
  EXPECT_EQ(0, count);
  ASSERT_EQ(S_OK, users->Prepare(nullptr));
  EXPECT_EQ(S_OK, users->Get_Count(&count));
  EXPECT_EQ(0, count);
  text = nullptr;
  // Sentinels: after a failed Prepare the accessors return DISP_E_BADINDEX and leave text null and
  // level at 55.
  level = 55;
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
  const std::string file_ = folder_ / "bdata.bin";

  struct Item {
    std::int32_t classId;
    std::int32_t value;
    std::string lesson;
  };
  // The date's chunk as the service delivers it.
  void storeHomework(std::int32_t date, const std::vector<Item>& items) {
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
  // The index chunk of a class is its dates as raw 32-bit words in the order given, stored under
  // the class id.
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
    // Keys are inserted 2 then 1; record fields are id key*10, title, url, date 20240100 + key and
    // type -key, with a GBK title only for key 1.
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
  // Before Prepare the list is empty; preparing twice must not load the records a second time, so
  // the count stays 2.
  EXPECT_EQ(0, count) << "nothing before Prepare";
  ASSERT_EQ(S_OK, courses->Prepare());
  ASSERT_EQ(S_OK, courses->Prepare());
  EXPECT_EQ(S_OK, courses->Get_Count(&count));
  ASSERT_EQ(2, count) << "the list once, not twice";
  std::int32_t id = 0, date = 0, type = 0;
  EXPECT_EQ(S_OK, courses->Get_IDAt(0, &id));
  // Position 0 holds key 1, inserted second, because the enumerator follows the database's key
  // order and not insertion order.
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
  EXPECT_EQ(DISP_E_BADINDEX, courses->Get_TitleAt(2, &text));
  EXPECT_EQ(DISP_E_BADINDEX, courses->Get_IDAt(-1, &id));
  // A title read at an out-of-range position fails and leaves the BSTR null.
  EXPECT_EQ(nullptr, text);
}

TEST_F(ClassroomEnumTest, HomeworkOfACourseOnADate) {
  // Class 30 has two items on the date, values 1 and 3; the lookup is expected to return the later
  // one.
  storeHomework(20240105, {{30, 1, "first"}, {31, 2, kJijin}, {30, 3, "later"}});
  ComPtr<Iqx2HomeworkEnum> homework(new CCOMHomeworkEnum(file_));

  struct Case {
    std::int32_t classId;
    std::int32_t date;
    std::int32_t value;      // -1: untouched
    std::u16string lesson;   // "<null>": untouched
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
    EXPECT_EQ(S_OK, homework->Prepare(c.classId, c.date, &value, &lesson, &second, &service));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.lesson, take(lesson));
    // A case expects a match exactly when its value is non-negative; then the second and third
    // texts must come back too.
    const bool found = c.value >= 0;
    EXPECT_EQ(found ? u"second" : u"<null>", take(second));
    EXPECT_EQ(found ? u"service" : u"<null>", take(service));
  }
  EXPECT_EQ(S_OK, homework->Reserved4(0));
}

TEST_F(ClassroomEnumTest, LessonDatesAscendWithDuplicatesKept) {
  // Dates are stored unsorted with 20240105 twice; PrepareIndex returns them ascending with the
  // duplicate kept.
  storeDates(30, {20240109, 20240105, 20240107, 20240105});
  ComPtr<Iqx2HomeworkEnum> homework(new CCOMHomeworkEnum(file_));
  VARIANT dates{};
  ASSERT_EQ(S_OK, homework->PrepareIndex(30, &dates));
  EXPECT_EQ((std::vector<std::int32_t>{20240105, 20240105, 20240107, 20240109}), arrayOf(dates));
  // VariantClear frees the safe array the enumerator allocated.
  VariantClear(&dates);

  // The variant is preset to an integer, so a class with no index shows the output is left
  // unwritten.
  dates.vt = VT_I4;
  dates.lVal = 77;
  ASSERT_EQ(S_OK, homework->PrepareIndex(31, &dates));
  EXPECT_EQ(VT_I4, dates.vt) << "no index: left alone";
  EXPECT_EQ(77, dates.lVal);
}

}  // namespace
