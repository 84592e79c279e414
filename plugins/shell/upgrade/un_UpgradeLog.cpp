/*
 * Appends one stamped line per call, reopening the file each time and emptying it first once it
 * exceeds MaxSize.
 */
#include "plugins/shell/upgrade/un_UpgradeLog.h"

#include <ctime>
#include <filesystem>
#include <fstream>

void TUpgradeLog::Write(const std::string& Text) const {
  std::error_code error;
  // A missing file sets error and counts as small.
  const bool tooLarge = std::filesystem::file_size(File, error) > MaxSize && !error;
  std::ofstream out(File, std::ios::binary | (tooLarge ? std::ios::trunc : std::ios::app));
  if (!out) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  out << "【" << stamp << "】" << Text << "\r\n";
}
