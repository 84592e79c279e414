/*
 * Writes the host's log files: TqxLog turns each call into one formatted line and appends it under
 * a per-path lock, opening the file for that line alone and rotating it into ".bak" and dated
 * backups first when it is too large. The factory hands out one shared TqxLog per lower-cased file
 * path. The rest formats byte sizes and version texts and writes the start-up lines about the
 * system, the disk and the loaded modules.
 */
#include "host/un_HostLog.h"

#include "host/un_HostText.h"
#include "platform/os/module.h"
#include "platform/os/output_capture.h"
#include "platform/os/system_info.h"
#include "platform/os/version_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string_view>

namespace qxhost {

namespace {

// One lock per log file for the whole process.
std::shared_ptr<std::mutex> fileLock(const std::string& path) {
  // The registry holds only weak references, so a path's mutex lives while some writer holds it
  // and a new one is made after that; every TqxLog for the same path, from any factory, gets the
  // same mutex.
  static std::mutex registryLock;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::lock_guard guard(registryLock);
  auto& slot = registry[path];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

// O_APPEND puts every write at the current end of the file.
int openForAppend(const std::string& path, int extraFlags = 0) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0644);
}

// "<path>.<yyyymmdd-hhmmss>.bak" for a backup last written at `written`,
// with "-n" after the time when that name is taken.
std::string datedBackupName(const std::string& path, std::time_t written) {
  // The stamp is the backup's own last write time in local time, not the rotation time.
  struct tm local {};
  ::localtime_r(&written, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = path + "." + stamp + ".bak";
  // Each taken name adds a counter, so a second backup from the same second becomes
  // "<path>.<stamp>-1.bak", then "-2", and none is overwritten.
  for (int n = 1; ::access(name.c_str(), F_OK) == 0; ++n) name = path + "." + stamp + "-" + std::to_string(n) + ".bak";
  return name;
}

bool isDatedBackupOf(const std::filesystem::path& log, const std::filesystem::path& candidate) {
  const std::string stem = log.filename().string() + ".";
  const std::string name = candidate.filename().string();
  // The "+ 4" and the digit test leave out the undated backup: for "vkn.Log" the stem is
  // "vkn.Log." (8 characters), and "vkn.Log.bak" has 11, not more than 12, and a 'b' after the
  // stem.
  return name.size() > stem.size() + 4 && name.starts_with(stem) && name.ends_with(".bak") &&
         std::isdigit(static_cast<unsigned char>(name[stem.size()]));
}

struct DatedBackup {
  std::filesystem::path file;
  std::time_t written = 0;
  uint64_t size = 0;
};

// The dated backups of the log, newest first.
std::vector<DatedBackup> datedBackupsOf(const std::filesystem::path& log) {
  std::vector<DatedBackup> backups;
  std::error_code error;
  // A folder that cannot be read gives an empty list, so nothing is removed.
  for (auto entry = std::filesystem::directory_iterator(log.parent_path(), error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (!isDatedBackupOf(log, entry->path())) continue;
    struct stat info {};
    // Files that vanish or cannot be stat'ed between listing and stat are skipped.
    if (::stat(entry->path().c_str(), &info) == 0)
      backups.push_back({entry->path(), info.st_mtime, static_cast<uint64_t>(info.st_size)});
  }
  std::sort(backups.begin(), backups.end(), [](const DatedBackup& a, const DatedBackup& b) {
    // Equal write times are ordered by name, so the order never depends on the directory's listing
    // order.
    return a.written != b.written ? a.written > b.written : a.file.filename() > b.file.filename();
  });
  return backups;
}

bool olderThanKeepTime(std::time_t written, std::time_t now) {
  return now - written > static_cast<std::time_t>(kLogKeepSeconds);
}

// Opens the file for appending, moving it to ".bak" first when it grew past
// the rotation size (the time being `now`); -1 when it cannot be opened.
int openLogFile(const std::string& path, std::time_t now) {
  int fd = openForAppend(path);
  if (fd < 0) return -1;
  struct stat info {};
  // When fstat fails the file is taken as small and is not rotated.
  if (::fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) > kLogRotateSize) {
    ::close(fd);
    KeepRecentBackups(path, now);
    ::rename(path.c_str(), (path + ".bak").c_str());
    // O_TRUNC also empties the oversized file when the rename above fails, so the log restarts
    // small either way.
    fd = openForAppend(path, O_TRUNC);
  }
  return fd;
}

// Appends the line whole, or takes back what of it was written when the
// rest cannot be (a full disk).
void appendWhole(int fd, std::string_view line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    // A short write advances past what was written and loops for the rest.
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    // A write of zero bytes, or an error other than EINTR, ends the line.
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      const std::size_t done = line.size() - rest.size();
      // Because of O_APPEND the offset after the last write is the file's end, so cutting `done`
      // bytes off it removes exactly this line's partial bytes.
      const off_t end = ::lseek(fd, 0, SEEK_CUR);
      if (done > 0 && end >= static_cast<off_t>(done)) (void)::ftruncate(fd, end - static_cast<off_t>(done));
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void KeepRecentBackups(const std::string& path, std::time_t now) {
  const std::string backup = path + ".bak";
  struct stat info {};
  // Without a ".bak" only the dated backups are pruned.
  if (::stat(backup.c_str(), &info) == 0) {
    if (olderThanKeepTime(info.st_mtime, now))
      ::unlink(backup.c_str());
    else
      ::rename(backup.c_str(), datedBackupName(path, info.st_mtime).c_str());
  }
  // `kept` also counts the sizes of files already removed, so once the running total passes
  // kKeepBytes every older backup goes too; a newest backup larger than the limit is removed as
  // well.
  uint64_t kept = 0;
  for (const DatedBackup& dated : datedBackupsOf(path)) {
    kept += dated.size;
    std::error_code ignored;
    if (olderThanKeepTime(dated.written, now) || kept > kLogKeepBytes) std::filesystem::remove(dated.file, ignored);
  }
}

std::string oneLineOfText(std::string_view text) {
  std::string line;
  // Runs of CR and LF count as one break: "a\r\n\r\nb\n" becomes "a b", and text made only of
  // breaks gives an empty line.
  for (std::size_t start = text.find_first_not_of("\r\n"); start != std::string_view::npos;) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (!line.empty()) line += ' ';
    line.append(text.substr(start, end - start));
    start = text.find_first_not_of("\r\n", end);
  }
  // The round trip through UTF-16 is what replaces ill-formed UTF-8.
  return qxcom::utf16ToUtf8(qxcom::utf8ToUtf16(line));
}

std::string formatLogLine(std::string_view text, uint32_t number, const struct tm& t) {
  const std::string body = oneLineOfText(text);
  if (body.empty()) return "\r\n";
  char head[64];
  // The brackets are three bytes each in UTF-8; with a ten-digit number the head stays within 64
  // bytes.
  std::snprintf(head, sizeof head, "【%04d-%02d-%02d %02d:%02d:%02d  %u】", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, number);
  std::string line(head);
  line.append(body);
  line.append("\r\n");
  return line;
}

TqxLog::TqxLog(std::string FileName) : fileName_(std::move(FileName)) {}

TqxLog::~TqxLog() { StopRedirect(); }

HRESULT TqxLog::Log(BSTR Text) {
  // Exceptions are turned into an HRESULT by safeCall, so none leaves the COM call.
  return qxcom::safeCall([&] { WriteLine(textOf(Text), 0); });
}

HRESULT TqxLog::LogEx(BSTR Text, int32_t /*A*/, int32_t B) {
  // A negative B prints as its unsigned value: -1 is written as 4294967295.
  return qxcom::safeCall([&] { WriteLine(textOf(Text), static_cast<uint32_t>(B)); });
}

void TqxLog::WriteLine(std::u16string_view Text, uint32_t Number) { WriteLine(qxcom::utf16ToUtf8(Text), 0, Number); }

void TqxLog::WriteLine(std::string_view Text, int32_t /*Flags*/, uint32_t Number) {
  // The time is taken before the lock is waited for, so a line's stamp is the time of the call,
  // not of the write.
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  const std::string line = formatLogLine(Text, Number, local);
  const auto lock = fileLock(fileName_);
  std::lock_guard guard(*lock);
  const int fd = openLogFile(fileName_, now);
  // A log that cannot be opened loses the line silently.
  if (fd < 0) return;
  appendWhole(fd, line);
  ::close(fd);
}

void TqxLog::ApplicationException(std::string_view ClassName, std::string_view Message) {
  std::string text = "未处理的例外：";
  text.append(ClassName).append(": ").append(Message);
  WriteLine(text, 0, 0);
}

void TqxLog::RedirectStdOut() {
  // A second call while capturing keeps the first capture.
  if (capture_) return;
  try {
    capture_ = std::make_unique<qxos::OutputCapture>([this](std::string_view line) { WriteLine(line, 0, 0); });
  } catch (const std::exception&) {
    // No pipe: the output stays where the system put it.
  }
}

void TqxLog::StopRedirect() {
  if (!capture_) return;
  // The capture is stopped before it is destroyed, so its callback, which uses this log, gets the
  // last output while the log still exists.
  capture_->stop();
  capture_.reset();
}

Tqx2LogFactoryImpl::Tqx2LogFactoryImpl(std::function<std::string()> logFolder) : logFolder_(std::move(logFolder)) {}

HRESULT Tqx2LogFactoryImpl::GetLog(BSTR Name, IqxLog** Result) {
  return safeCall([&] {
    // The file keeps the folder's case; only the name is lower-cased, so names
    // that differ in case share one file.
    const std::string fileName = logFolder_() + lowerAscii(qxcom::utf16ToUtf8(textOf(Name)));
    const std::string key = lowerAscii(fileName);
    std::lock_guard guard(lock_);
    // A linear search: the list holds one entry per distinct log name requested.
    for (const auto& [logKey, log] : logs_) {
      if (logKey == key) {
        *Result = qxcom::ComPtr<IqxLog>(log).detach();
        return;
      }
    }
    qxcom::ComPtr<TqxLog> log(new TqxLog(fileName));
    logs_.emplace_back(key, log);
    *Result = qxcom::ComPtr<IqxLog>(log).detach();
  });
}

std::string GetFileVersionText(const std::string& path) {
  const auto version = qxos::readVersionNote(path);
  return version ? version->text() : "0.0.0.0";
}

std::string formatByteSize(uint64_t bytes) {
  struct Unit {
    uint64_t size;
    const char* name;
  };
  static constexpr Unit units[] = {{1073741824, "GB"}, {1048576, "MB"}, {1024, "KB"}};
  for (const auto& unit : units) {
    // The comparison is strict, so exactly 1024 bytes is written "1024 B" and 1536 bytes gives 1.5
    // → "1.50 KB".
    if (bytes > unit.size) {
      // "#,##0.00": thousands separated by ",", two decimals.
      char number[64];
      std::snprintf(number, sizeof number, "%.2f", static_cast<double>(bytes) / static_cast<double>(unit.size));
      const std::string_view text(number);
      const std::size_t point = text.find('.');
      std::string grouped;
      for (std::size_t i = 0; i < point; ++i) {
        // A comma goes before each digit whose distance from the point is a multiple of three:
        // "1234.56" (point at 4) becomes "1,234.56".
        if (i > 0 && (point - i) % 3 == 0) grouped += ',';
        grouped += text[i];
      }
      return grouped.append(text.substr(point)).append(" ").append(unit.name);
    }
  }
  return std::to_string(bytes) + " B";
}

namespace {

// The mount point that holds `path`: the highest folder on the same device.
std::string mountPointOf(const std::string& path) {
  struct stat info {};
  // A path that cannot be stat'ed is returned unchanged.
  if (::stat(path.c_str(), &info) != 0) return path;
  std::string current = path;
  while (current.size() > 1 && current.back() == '/') current.pop_back();
  while (current.size() > 1) {
    const std::size_t slash = current.rfind('/');
    const std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    struct stat parentInfo {};
    // The walk stops at the first parent on another device, or at "/": for "/home/u/app/" on a
    // /home mount it ends at "/home", returned as "/home/".
    if (::stat(parent.c_str(), &parentInfo) != 0 || parentInfo.st_dev != info.st_dev) break;
    current = parent;
  }
  return current == "/" ? current : current + "/";
}

}  // namespace

void LogSystemInfo(TqxLog& log, const std::string& programFolder) {
  const qxos::SystemInfo system = qxos::systemInfo();
  std::string line = system.distribution;
  line += " " + system.kernelName + " " + system.kernelRelease + " " + system.machine;
  line += " (BUILD " + system.kernelVersion + ")";
  // Trimming removes the blanks left by empty fields; a line with no fields at all is not written.
  line = trimmed(line);
  if (!line.empty()) log.WriteLine(line, 0, 0);
  try {
    const qxos::DiskSpace space = qxos::diskSpace(programFolder);
    log.WriteLine(mountPointOf(programFolder) + "可用空间 " + formatByteSize(space.available) + ",总空间 " +
                      formatByteSize(space.total),
                  0, 0);
  } catch (const std::exception&) {
    // No disk line when the file system cannot be asked.
  }
}

void LogLoadedModules(TqxLog& log) {
  log.WriteLine(std::string_view("已加载模块信息----------------------------"), 0, 0);
  for (const auto& module : qxos::loadedModules()) {
    char line[256];
    // The address is padded to eight hex digits and the size to ten digits, so the columns line up
    // for the usual values.
    std::snprintf(line, sizeof line, "地址：%8llx，大小：%10llu，名称：", static_cast<unsigned long long>(module.base),
                  static_cast<unsigned long long>(module.fileSize));
    log.WriteLine(
        std::string(line) + module.name + "，文件：" + module.path + "，占用空间：" + std::to_string(module.memorySize),
        0, 0);
  }
}

}  // namespace qxhost
