// The upgrade program's one object: what the client tells it over the pipe
// (folders, the files to install, the paths to delete, the process to wait
// for) and the upgrade it then runs: wait until the client has ended, back
// up the files it replaces, put each new file in place by writing it to a
// temporary name and renaming it, remove the downloaded copies it installed,
// delete the paths, and start the client again. Any failure restores the
// backup and starts the old client (the download stays).
#pragma once

#include "plugins/shell/upgrade/un_SignedFiles.h"
#include "plugins/shell/upgrade/un_UpgradeLog.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct TqxUpgradeItem {
  std::string Name;     // relative to the target folder, "/" between parts
  std::string Content;  // the new bytes, checked against the signed manifest
  mode_t Mode = 0644;   // of the downloaded file
};

class TqxUpgradeImpl {
 public:
  explicit TqxUpgradeImpl(const TUpgradeLog& Log) : Log(Log) {}

  // Folders are kept with a trailing "/"; an empty backup folder means no backup.
  void SetTargetPath(const std::string& Path) { TargetPath = WithSlash(Path); }
  void SetSourcePath(const std::string& Path) { SourcePath = WithSlash(Path); }
  void SetBackupPath(const std::string& Path) { BackupPath = Path.empty() ? Path : WithSlash(Path); }
  const std::string& GetTargetPath() const { return TargetPath; }
  void SetPublicKey(const std::string& Key) { PublicKey = Key; }
  void SetWaitProcess(pid_t Process) { WaitProcess = Process; }
  // How long a file that cannot be written is tried again.
  void SetRetryTime(std::chrono::milliseconds Time) { RetryTime = Time; }

  // Loads one new file from the source folder: false, with the reason, when
  // the name leaves the folder, the file cannot be read or the signed
  // manifest does not vouch for it. A name that begins with the target
  // folder counts from there.
  bool AddFile(const std::string& FileName, std::string& Why);
  // The target folder as it is now followed by Name; ignored when empty.
  void AddFileToDelete(const std::string& Name);
  void CancelUpgrade();

  const std::vector<TqxUpgradeItem>& Files() const { return Items; }

  // Shows a failure to the user (the log has it already).
  std::function<void(const std::string& Text)> ReportFailure = [](const std::string&) {};
  // Runs the upgrade. Started is called once the client's process is
  // watched (the client's DoUpgrade returns then). True when the new files
  // are in place and the client was started.
  bool Run(const std::string& MainFile, const std::function<void()>& Started);

 private:
  static std::string WithSlash(const std::string& Path);
  bool BackUp(std::vector<bool>& HadOriginal);
  bool CopyAll(const std::vector<bool>& HadOriginal);
  void Restore(std::size_t Replaced, const std::vector<bool>& HadOriginal);
  void RemoveDownloads();
  void DeletePaths();
  bool MayDelete(const std::string& Path) const;
  void Fail(const std::string& Text, const std::string& MainFile);
  void StartProgram(const std::string& CommandLine);

  const TUpgradeLog& Log;
  std::string TargetPath, SourcePath, BackupPath, PublicKey;
  pid_t WaitProcess = 0;
  std::chrono::milliseconds RetryTime{30000};
  std::vector<TqxUpgradeItem> Items;
  std::vector<std::string> DeleteList;
  TSignedFiles Signed;
};

// A command line as the client passes it: a program (in double quotes when it
// holds spaces) and its arguments separated by spaces.
std::vector<std::string> SplitCommandLine(const std::string& CommandLine);
// Waits until the process has ended; logs the handle it watches with.
class TProcessWatch {
 public:
  TProcessWatch(pid_t Process, const TUpgradeLog& Log);
  ~TProcessWatch();
  TProcessWatch(const TProcessWatch&) = delete;
  TProcessWatch& operator=(const TProcessWatch&) = delete;
  void Wait();

 private:
  pid_t Process;
  int Handle = -1;
};
