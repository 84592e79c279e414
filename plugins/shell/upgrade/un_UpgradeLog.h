// The upgrade program's log: one line "【yyyy-mm-dd hh:nn:ss】text" CR LF per
// entry, appended; a file grown past 409600 bytes is emptied first.
#pragma once

#include <cstdint>
#include <string>

class TUpgradeLog {
 public:
  static constexpr std::uintmax_t MaxSize = 409600;

  explicit TUpgradeLog(std::string FileName) : File(std::move(FileName)) {}
  void Write(const std::string& Text) const;

 private:
  std::string File;
};
