// The online classroom's data from the local store: the course list
// ("course") and, per course, the lesson dates ("homeworkindex") and the
// lesson content of one date ("homework"). Read-only.
#pragma once

#include <string>
#include <vector>

#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/typed/HomeworkChunkEnum.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CCOMCourseEnum final : public CQX50Object<CCOMCourseEnum, Iqx2CourseEnum, IID_Iqx2CourseEnum>,
                             public CInternalContextClient {
 public:
  // Opens the store in the database file `fileName`.
  explicit CCOMCourseEnum(const std::string& fileName);

  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_IDAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_TitleAt(int32_t Index, BSTR* Result) override;
  // Replaces the list with every stored course, in store order.
  HRESULT Prepare() override;
  HRESULT Get_UrlAt(int32_t Index, BSTR* Result) override;
  HRESULT Get_DateAt(int32_t Index, int32_t* Result) override;
  HRESULT Get_TypeAt(int32_t Index, int32_t* Result) override;

 private:
  Util::Handle<VKNChunk::CCourseChunkEnum> store_;
  std::vector<ChunkDataType::CCourse> courses_;
};

class CCOMHomeworkEnum final : public CQX50Object<CCOMHomeworkEnum, Iqx2HomeworkEnum, IID_Iqx2HomeworkEnum>,
                               public CInternalContextClient {
 public:
  // Opens the store in the database file `fileName`.
  explicit CCOMHomeworkEnum(const std::string& fileName);

  // The lesson of the course on the date: number and three texts of the
  // last matching item of the date's first chunk. Nothing is written when
  // no item matches.
  HRESULT Prepare(int32_t ClassID, int32_t Date, int32_t* Value, BSTR* Lesson, BSTR* Text2, BSTR* ServiceText) override;
  // Does nothing.
  HRESULT Reserved4(int32_t Unused) override;
  // The course's lesson dates, ascending (a date stored twice comes twice);
  // *Dates is left alone when the course has no index.
  HRESULT PrepareIndex(int32_t ClassID, VARIANT* Dates) override;

 private:
  Util::Handle<VKNChunk::CHomeworkChunkEnum> store_;
};

// The factory's makers: over the quote data file.
IUnknown* makeCourseEnum(const CInternalQX50Plugin3& plugin);
IUnknown* makeHomeworkEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
