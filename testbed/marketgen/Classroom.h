#pragma once
// The online classroom of the generated market: courses with GBK titles, a
// lesson day every fifth trade date on which every course running by then
// has one item, and the stored values the service publishes for them (the
// store only decodes these).

#include "quote/typed/Homework.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Testbed {

using VKN::ChunkDataType::ByteArray;

class Classroom {
 public:
  Classroom(int courses, const std::vector<std::int32_t>& tradeDates);

  const std::vector<VKN::ChunkDataType::CCourse>& courses() const { return courses_; }
  // Lesson date -> the items of that day, in course order.
  const std::map<std::int32_t, std::vector<VKN::ChunkDataType::CHomeworkItem>>& lessons() const { return lessons_; }
  // The lesson dates of a course, ascending.
  std::vector<std::int32_t> lessonDates(std::int32_t courseId) const;

 private:
  std::vector<VKN::ChunkDataType::CCourse> courses_;
  std::map<std::int32_t, std::vector<VKN::ChunkDataType::CHomeworkItem>> lessons_;
};

// Stored values: a day's homework (zlib), a course, and a course's lesson
// dates (zlib).
ByteArray homeworkValue(std::int32_t date, const std::vector<VKN::ChunkDataType::CHomeworkItem>& items);
ByteArray courseValue(const VKN::ChunkDataType::CCourse& course);
ByteArray lessonDatesValue(const std::vector<std::int32_t>& dates);

}  // namespace Testbed
