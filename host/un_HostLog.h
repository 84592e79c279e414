// The host log: one line per call, "【yyyy-mm-dd hh:nn:ss  N】text" CR LF in
// UTF-8, the file opened and closed for every line and moved to ".bak" once it
// is larger than 2 MiB; the ".bak" it replaces is kept under a name with its
// last write time ("vkn.Log.20231229-153005.bak") while it is less than a day
// old and the kept backups together stay under 64 MiB (the oldest go first),
// so that a busy day's log stays whole and a runaway writer cannot fill the
// disk. Also the named logs of the log factory, and the lines the host writes
// about the machine and the loaded modules.
#pragma once

#include "qx2base/objects/un_DispatchedObject.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qxos {
class OutputCapture;
}

namespace qxhost {

inline constexpr uint64_t kLogRotateSize = 2097152;
inline constexpr int64_t kLogKeepSeconds = 24 * 60 * 60;  // backups younger than this are kept
inline constexpr uint64_t kLogKeepBytes = 64ull << 20;    // while together they are no larger

// The text as one line of well-formed UTF-8: its line breaks become single
// blanks (none at either end) and each ill-formed part becomes U+FFFD.
std::string oneLineOfText(std::string_view text);

// Makes room for a new ".bak" of the log at `path`, the time being `now`:
// the ".bak" there is kept under its dated name while it is younger than
// kLogKeepSeconds; dated backups older than that go, and so do the oldest of
// the rest while together they are larger than kLogKeepBytes. Failures are
// ignored.
void KeepRecentBackups(const std::string& path, std::time_t now);

// One whole line as written to the file, the text made one line; an empty
// text gives CR LF only.
std::string formatLogLine(std::string_view text, uint32_t number, const struct tm& localTime);

class TqxLog final : public qxcom::RefCounted<TqxLog, IqxLog> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxLog> interfaceTable[] = {qxcom::interfaceEntry<TqxLog, IqxLog>(IID_IqxLog)};

  explicit TqxLog(std::string FileName);

  // IqxLog: the text is written in UTF-8; LogEx writes B and ignores A.
  HRESULT Log(BSTR Text) override;
  HRESULT LogEx(BSTR Text, int32_t A, int32_t B) override;

  // Appends one line (text in UTF-8); a line that cannot be written whole is
  // lost. Lines of all threads stay whole and in order: one lock per file
  // path guards open, rotation, append and close.
  void WriteLine(std::string_view Text, int32_t Flags, uint32_t Number);
  void WriteLine(std::u16string_view Text, uint32_t Number = 0);

  // "未处理的例外：" + class + ": " + message, number 0.
  void ApplicationException(std::string_view ClassName, std::string_view Message);

  // Main log only: standard output and standard error of the process go into
  // this log, one line for every line printed (split at every CR or LF, empty
  // ones dropped), however the pipe's reads split it. Nothing is redirected
  // when the pipes cannot be made.
  void RedirectStdOut();
  // Puts standard output and standard error back and stops the reader.
  void StopRedirect();

  const std::string& FileName() const { return fileName_; }

 private:
  ~TqxLog() override;

  std::string fileName_;
  std::unique_ptr<qxos::OutputCapture> capture_;
};

// The named logs: one object per name, compared in lower case, writing to the
// file LOGPATH + the lower-case name.
class Tqx2LogFactoryImpl final : public TDispatchedObject<Tqx2LogFactoryImpl, Iqx2LogFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2LogFactoryImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2LogFactoryImpl, Iqx2LogFactory>(IID_Iqx2LogFactory)};

  // `logFolder` answers LOGPATH (with its trailing "/") at the time of a request.
  explicit Tqx2LogFactoryImpl(std::function<std::string()> logFolder);

  HRESULT GetLog(BSTR Name, IqxLog** Result) override;

 private:
  std::function<std::string()> logFolder_;
  std::mutex lock_;
  std::vector<std::pair<std::string, qxcom::ComPtr<TqxLog>>> logs_;  // lookup key, log
};

// The file's version note as "a.b.c.d"; "0.0.0.0" when it has none.
std::string GetFileVersionText(const std::string& path);

// An amount of bytes as the start-up lines write it: "1,234.56 GB", "12.00 MB",
// "1.50 KB" or "1024 B".
std::string formatByteSize(uint64_t bytes);

// The operating-system line and the disk line of the program folder.
void LogSystemInfo(TqxLog& log, const std::string& programFolder);
// The header line and one line per module loaded into the process.
void LogLoadedModules(TqxLog& log);

}  // namespace qxhost
