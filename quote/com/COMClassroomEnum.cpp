/*
 * Answers the online classroom's courses and homework from the local store over automation.
 * CCOMCourseEnum loads every course into courses_ with Prepare, and its getters read that vector
 * by index. CCOMHomeworkEnum keeps nothing between calls: on each call it reads the homework store
 * by date, or by course from a homework index store opened on the same file. The makers open both
 * over the plug-in's quote data file.
 */
#include "quote/com/COMClassroomEnum.h"

#include <algorithm>

#include "quote/com/COMHandOut.h"
#include "quote/com/COMListAccess.h"
#include "quote/db/AutomationConvert.h"

namespace VKN::COM {

namespace {
constexpr const char* kCourseSource = "CCOMCourseEnum";
constexpr const char* kHomeworkSource = "CCOMHomeworkEnum";
}  // namespace

using ChunkDataType::CCourse;
using ChunkDataType::CHomeworkItem;

// ---- courses ----------------------------------------------------------------

CCOMCourseEnum::CCOMCourseEnum(const std::string& fileName) : store_(new VKNChunk::CCourseChunkEnum(fileName)) {}

HRESULT CCOMCourseEnum::Get_Count(int32_t* Result) { return answerCount(courses_, Result); }

HRESULT CCOMCourseEnum::Get_IDAt(int32_t Index, int32_t* Result) {
  // answerAt handles the index and the output; the lambda only picks the field.
  return answerAt(QX_COM_HERE(kCourseSource), courses_, Index, Result, [](const CCourse& c) { return c.id; });
}

HRESULT CCOMCourseEnum::Get_TitleAt(int32_t Index, BSTR* Result) {
  return answerAt(QX_COM_HERE(kCourseSource), courses_, Index, Result,
                  [](const CCourse& c) { return Util::stringToBstr(c.title); });
}

HRESULT CCOMCourseEnum::Prepare() {
  return guardedCall(QX_COM_HERE(kCourseSource), [&] {
    // Cleared first so a second Prepare does not append to the first list, and a read that throws
    // leaves no old courses behind.
    courses_.clear();
    store_->readAll(courses_, true, VKNChunk::CCourseChunkEnum::kDatabaseOrder);
  });
}

HRESULT CCOMCourseEnum::Get_UrlAt(int32_t Index, BSTR* Result) {
  // The URL is answered from the course's secondText field.
  return answerAt(QX_COM_HERE(kCourseSource), courses_, Index, Result,
                  [](const CCourse& c) { return Util::stringToBstr(c.secondText); });
}

HRESULT CCOMCourseEnum::Get_DateAt(int32_t Index, int32_t* Result) {
  return answerAt(QX_COM_HERE(kCourseSource), courses_, Index, Result, [](const CCourse& c) { return c.date; });
}

HRESULT CCOMCourseEnum::Get_TypeAt(int32_t Index, int32_t* Result) {
  // The type is answered from the course's sortKey field.
  return answerAt(QX_COM_HERE(kCourseSource), courses_, Index, Result, [](const CCourse& c) { return c.sortKey; });
}

// ---- homework ---------------------------------------------------------------

CCOMHomeworkEnum::CCOMHomeworkEnum(const std::string& fileName) : store_(new VKNChunk::CHomeworkChunkEnum(fileName)) {}

HRESULT CCOMHomeworkEnum::Prepare(int32_t ClassID, int32_t Date, int32_t* Value, BSTR* Lesson, BSTR* Text2,
                                  BSTR* ServiceText) {
  // All four outputs are checked before any lookup, because a match writes every one of them.
  if (!Value || !Lesson || !Text2 || !ServiceText) return E_POINTER;
  return guardedCall(QX_COM_HERE(kHomeworkSource), [&] {
    std::vector<ChunkDataType::CQuote<CHomeworkItem>> chunks;
    // A date with no stored chunk is not an error: the call succeeds and the outputs stay as the
    // caller left them.
    if (store_->readDuplicates(chunks, Date, true) == 0 || chunks.empty()) return;
    const CHomeworkItem* match = nullptr;
    // Only the date's first chunk is searched; for items with class ids 3, 7, 3 and ClassID 3, the
    // third item is answered.
    for (const CHomeworkItem& item : chunks.front().items) {
      if (item.classId == ClassID) match = &item;  // the last match wins
    }
    if (!match) return;
    // All three strings are made before any output is written, so a failing conversion leaves
    // every output untouched.
    auto lesson = qxcom::WideString::attach(Util::stringToBstr(match->lessonText));
    auto second = qxcom::WideString::attach(Util::stringToBstr(match->secondText));
    auto service = qxcom::WideString::attach(Util::stringToBstr(match->serviceText));
    *Value = match->resultValue;
    *Lesson = lesson.detach();
    *Text2 = second.detach();
    *ServiceText = service.detach();
  });
}

HRESULT CCOMHomeworkEnum::Reserved4(int32_t /*Unused*/) { return S_OK; }

HRESULT CCOMHomeworkEnum::PrepareIndex(int32_t ClassID, VARIANT* Dates) {
  if (!Dates) return E_POINTER;
  return guardedCall(QX_COM_HERE(kHomeworkSource), [&] {
    // The index store is opened anew on the homework store's file for each call and released when
    // the call ends.
    Util::Handle<VKNChunk::CHomeworkIndexChunkEnum> index(new VKNChunk::CHomeworkIndexChunkEnum(store_->getFileName()));
    std::vector<ChunkDataType::CQuote<std::int32_t>> chunks;
    if (index->readDuplicates(chunks, ClassID, true) == 0 || chunks.empty()) return;
    // Copied so the sort does not change the chunk read from the store.
    std::vector<std::int32_t> dates = chunks.front().items;
    // Items [5, 2, 5] come back as [2, 5, 5]; equal dates are all kept.
    std::stable_sort(dates.begin(), dates.end());
    Util::vectorToVariantArray(dates, *Dates);
  });
}

// ---- makers -----------------------------------------------------------------

IUnknown* makeCourseEnum(const CInternalQX50Plugin3& plugin) {
  // Both enumerators are opened over the plug-in's quote data file.
  return handOut<Iqx2CourseEnum>(new CCOMCourseEnum(plugin.quoteDataPath()), plugin);
}

IUnknown* makeHomeworkEnum(const CInternalQX50Plugin3& plugin) {
  return handOut<Iqx2HomeworkEnum>(new CCOMHomeworkEnum(plugin.quoteDataPath()), plugin);
}

}  // namespace VKN::COM
