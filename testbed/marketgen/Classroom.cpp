/*
 * Builds a classroom from the trade dates. Each course gets a homework item on every lesson day
 * from its start on, and the lesson days are every fifth trade date. Free functions turn a day's
 * items, a course and a course's lesson dates into stored byte values. Texts are converted to GBK
 * and written as a 32-bit length followed by the bytes.
 */
#include "testbed/marketgen/Classroom.h"

#include "platform/com/codec.h"
#include "quote/chunk/QuoteEnum.h"
#include "quote/chunkfile/Misc.h"
#include "testbed/marketgen/Market.h"

namespace Testbed {
namespace Data = VKN::ChunkDataType;

namespace {

const char* const titles[] = {"K线入门",  "均线战法", "成交量分析", "基本面分析", "资金流向",
                              "波段操作", "指标精讲", "风险控制",   "板块轮动",   "基金投资"};
constexpr int titleCount = sizeof titles / sizeof titles[0];

// Trade dates 0, 5, 10 and so on are lesson days.
constexpr std::size_t lessonEvery = 5;  // trade dates

// Written without a terminator; the length is a byte count of the GBK text.
void appendText(ByteArray& out, const std::string& text) {
  Data::appendInt32(out, static_cast<std::int32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

std::string page(const std::string& title, const std::string& body) {
  return "<html><head><meta charset=\"gbk\"></head><body><h2>" + title + "</h2><p>" + body + "</p></body></html>";
}

}  // namespace

Classroom::Classroom(int courses, const std::vector<std::int32_t>& tradeDates) {
  std::vector<std::int32_t> lessonDays;
  for (std::size_t i = 0; i < tradeDates.size(); i += lessonEvery) lessonDays.push_back(tradeDates[i]);
  for (int c = 0; c < courses; ++c) {
    Data::CCourse course;
    course.id = 101 + c;
    const int round = c / titleCount;
    // Titles repeat after ten courses, and from the second round on the round number is added: c =
    // 11 gives the second title with "2".
    course.title = qxcom::utf8ToGbk(titles[c % titleCount]) + (round ? std::to_string(round + 1) : "");
    course.secondText = "http://127.0.0.1/classroom/" + std::to_string(course.id) + ".html";
    // Courses start on one of the first four lesson days; the menu order
    // (sort key) is not the id order.
    const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(c % 4), lessonDays.size() - 1);
    course.date = lessonDays[first];
    // With 5 courses, c = 0 to 4 gets sort keys 1, 3, 5, 2, 4.
    course.sortKey = (c * 7) % courses + 1;
    int lesson = 0;
    for (std::size_t d = first; d < lessonDays.size(); ++d) {
      ++lesson;
      const std::string heading = course.title + qxcom::utf8ToGbk("　第" + std::to_string(lesson) + "课");
      Data::CHomeworkItem item;
      // firstValue holds the index among all lesson days; the course's own lesson number is
      // resultValue.
      item.firstValue = static_cast<std::int32_t>(d);
      item.classId = course.id;
      item.resultValue = lesson;
      item.lessonText =
          page(heading, qxcom::utf8ToGbk("本课讲解") + course.title + " " + std::to_string(lessonDays[d]));
      item.serviceText = page(heading, qxcom::utf8ToGbk("课后作业：复习本课内容。"));
      // Courses are added in id order, so each day's list stays in course order.
      lessons_[lessonDays[d]].push_back(std::move(item));
    }
    courses_.push_back(std::move(course));
  }
}

// The map is walked by date, so the dates come out ascending.
std::vector<std::int32_t> Classroom::lessonDates(std::int32_t courseId) const {
  std::vector<std::int32_t> dates;
  for (const auto& [date, items] : lessons_)
    for (const auto& item : items)
      if (item.classId == courseId) dates.push_back(date);
  return dates;
}

// The date and item count come first, then each item's three integers and three texts. The whole
// buffer is compressed at once.
ByteArray homeworkValue(std::int32_t date, const std::vector<Data::CHomeworkItem>& items) {
  ByteArray plain;
  Data::appendInt32(plain, date);
  Data::appendInt32(plain, static_cast<std::int32_t>(items.size()));
  for (const auto& item : items) {
    Data::appendInt32(plain, item.firstValue);
    Data::appendInt32(plain, item.resultValue);
    Data::appendInt32(plain, item.classId);
    appendText(plain, item.lessonText);
    appendText(plain, item.secondText);
    appendText(plain, item.serviceText);
  }
  ByteArray packed;
  VKN::Util::CInternalZipUtil::compress(plain, packed);
  return packed;
}

// Unlike the other two values, a course is stored uncompressed.
ByteArray courseValue(const Data::CCourse& course) {
  ByteArray value;
  Data::appendInt32(value, course.id);
  appendText(value, course.title);
  appendText(value, course.secondText);
  Data::appendInt32(value, course.date);
  Data::appendInt32(value, course.sortKey);
  return value;
}

// Bare 32-bit dates with no count, packed with the quote-item compressor rather than the zip one
// used for homework.
ByteArray lessonDatesValue(const std::vector<std::int32_t>& dates) {
  ByteArray plain;
  for (auto date : dates) Data::appendInt32(plain, date);
  ByteArray packed;
  VKN::VKNChunk::compressQuoteItems(plain.data(), plain.size(), packed);
  return packed;
}

}  // namespace Testbed
