#pragma once
// Reading the proxy library's log back in tests.

#include "tests/fakes/temp_folder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace relaytest {

// The messages of the log file, without their time stamps, in order.
inline std::vector<std::string> logMessages(const std::string& path) {
  const std::string text = qxtest::readFile(path);
  std::vector<std::string> messages;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = text.substr(start, end - start);
    const size_t stamp = line.find("】");
    messages.push_back(stamp == std::string::npos ? line : line.substr(stamp + std::string("】").size()));
  }
  return messages;
}

inline bool hasMessage(const std::vector<std::string>& messages, const std::string& message) {
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

inline bool anyMessageStartsWith(const std::vector<std::string>& messages, const std::string& prefix) {
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.starts_with(prefix); });
}

}  // namespace relaytest
