#pragma once
// The library's own log: one line per event, appended to the log file (when
// one is named) and always written to standard output.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vknrelay {

// A file above this size is emptied before the next line.
constexpr int64_t kLogEmptySize = 0x200000;

// "【yyyy-mm-dd hh:nn:ss】Message" CR LF; an empty message is CR LF alone.
std::string FormatLogLine(std::string_view Message, const std::tm& LocalTime);

void SetLogFileName(const char* FileName);

void WriteLog(std::string_view Message);

}  // namespace vknrelay
