/*
 * Installs an upgrade in three phases. AddFile loads each new file from the source folder, keeps
 * its name inside that folder and checks its bytes against the signed manifest. AddFileToDelete
 * queues paths to remove. Run waits for the watched process to end, backs up the files it will
 * replace, writes each new file with retries, removes the installed downloads, deletes the queued
 * paths and starts the program. One HadOriginal flag per item is filled by BackUp and read by
 * CopyAll and Restore. If a copy fails, the files already written are put back, and on any failure
 * the old program is started again.
 */
#include "plugins/shell/upgrade/un_qxUpgradeImpl.h"

#include "platform/os/files.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <thread>

// Passed to posix_spawn so that the started program inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A plain relative name: no root, no "\", no NUL, no empty, "." or ".." part.
bool ConfinedName(const std::string& Name) {
  // Absolute names, backslashes and embedded NULs are rejected before the name is split. For
  // example, "lib/x.so" passes, "/etc/x" fails here, and "a/../b" fails on its ".." part below.
  if (Name.empty() || Name.front() == '/' || Name.find('\\') != std::string::npos ||
      Name.find('\0') != std::string::npos)
    return false;
  for (const auto& part : fs::path(Name))
    if (part.empty() || part == "." || part == "..") return false;
  return Name.back() != '/';
}

// A folder text without its trailing "/" (the root stays "/").
fs::path FolderOf(const std::string& Folder) {
  // Example: "/opt/app///" becomes "/opt/app", while "/" has size 1 and stays "/".
  // lexically_normal then folds "." and ".." parts, so "/opt/./app" gives "/opt/app".
  std::string text = Folder;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text).lexically_normal();
}

// Whether Path lies strictly below Folder (both lexically normal).
bool StrictlyInside(const fs::path& Path, const fs::path& Folder) {
  // lexically_relative gives "." for the same folder, a path starting with ".." for one outside,
  // and an empty path when the roots differ. Against "/opt/app", the path "/opt/app/lib/x" gives
  // "lib/x" (true) and "/opt/other" gives "../other" (false).
  const fs::path relative = Path.lexically_relative(Folder);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

std::string TqxUpgradeImpl::WithSlash(const std::string& Path) {
  // An empty path stays empty so that callers can still test for an unset folder. "/opt/app"
  // becomes "/opt/app/".
  return Path.empty() || Path.back() == '/' ? Path : Path + '/';
}

bool TqxUpgradeImpl::AddFile(const std::string& FileName, std::string& Why) {
  std::string name = FileName;
  // The prefix test is plain text and works because TargetPath ends in "/". With TargetPath
  // "/opt/app/", the name "/opt/app/lib/x" becomes "lib/x".
  if (!TargetPath.empty() && name.starts_with(TargetPath)) name.erase(0, TargetPath.size());
  // The check runs on the name after the prefix is stripped. An unset source folder is refused,
  // because the file would otherwise be read relative to the working folder.
  if (!ConfinedName(name) || SourcePath.empty()) {
    Why = "文件名不正确：" + FileName;
    return false;
  }
  TqxUpgradeItem item{name, {}, 0644};
  struct stat source {};
  // stat follows links, so only a path that resolves to a regular file is read. Folders and
  // devices are refused before any read.
  if (::stat((SourcePath + name).c_str(), &source) != 0 || !S_ISREG(source.st_mode) ||
      !ReadWholeFile(SourcePath + name, item.Content)) {
    Why = "无法读取文件：" + SourcePath + name;
    return false;
  }
  // Only the permission bits are kept, so setuid, setgid and sticky bits never reach the installed
  // file.
  item.Mode = source.st_mode & 0777;
  // The manifest is loaded on the first AddFile and only while Loaded() is false. A failed Load
  // leaves its own reason in Why.
  if (!Signed.Loaded() && !Signed.Load(SourcePath, TargetPath, PublicKey, Why)) return false;
  // The bytes checked here are the ones stored in the item and written later. The file is not read
  // again at install time.
  if (!Signed.Vouches(name, item.Content)) {
    Why = "文件未通过校验：" + name;
    return false;
  }
  Items.push_back(std::move(item));
  return true;
}

void TqxUpgradeImpl::AddFileToDelete(const std::string& Name) {
  // Nothing is checked here. DeletePaths tests each path with MayDelete. The target folder is
  // taken as it is now, so SetTargetPath must come first.
  if (!Name.empty()) DeleteList.push_back(TargetPath + Name);
}

void TqxUpgradeImpl::CancelUpgrade() {
  Items.clear();
  DeleteList.clear();
}

// ---------------------------------------------------------------------------
// The upgrade
// ---------------------------------------------------------------------------

bool TqxUpgradeImpl::Run(const std::string& MainFile, const std::function<void()>& Started) {
  Log.Write("升级线程开始启动");
  {
    // The watch lives in this block so its handle is closed before copying starts. Started runs
    // only after the handle is open, so the client may exit only once it is watched.
    TProcessWatch client(WaitProcess, Log);
    Started();
    Log.Write("等待进程关闭");
    client.Wait();
  }
  Log.Write("复制新文件");
  if (!Items.empty()) {
    std::vector<bool> hadOriginal(Items.size(), false);
    // A backup failure comes before any file is replaced, so Fail only has to start the old
    // program.
    if (!BackUp(hadOriginal)) {
      Fail("备份原文件不能成功完成。", MainFile);
      return false;
    }
    if (!CopyAll(hadOriginal)) {
      Fail("复制新文件不能成功完成。", MainFile);
      return false;
    }
    // Downloads are removed only after every copy has succeeded. DeletePaths runs even when no
    // files were added.
    RemoveDownloads();
  }
  DeletePaths();
  Log.Write("启动新进程：" + MainFile);
  // The whole command line goes to StartProgram, arguments included. Fail passes only the program.
  if (!MainFile.empty()) StartProgram(MainFile);
  Log.Write("完成退出！");
  return true;
}

bool TqxUpgradeImpl::BackUp(std::vector<bool>& HadOriginal) {
  std::error_code error;
  // The error from create_directories is ignored; is_directory decides. Without a backup,
  // originals are still flagged but not copied, so Restore can only log them.
  const bool backupOn =
      !BackupPath.empty() && (fs::create_directories(BackupPath, error), fs::is_directory(BackupPath));
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const fs::path target = TargetPath + Items[i].Name;
    // A target that is not a regular file keeps its flag false, and Restore will remove the new
    // file written there.
    if (!fs::is_regular_file(target)) continue;
    HadOriginal[i] = true;
    if (!backupOn) continue;
    const fs::path copy = BackupPath + Items[i].Name;
    // create_directories returns false both when the folder already exists (error cleared) and
    // when it fails (error set). Only the second aborts.
    if (!fs::create_directories(copy.parent_path(), error) && error) return false;
    // Overwriting lets a backup folder left by an earlier run be reused.
    if (!fs::copy_file(target, copy, fs::copy_options::overwrite_existing, error)) {
      Log.Write("备份失败：" + target.string() + " " + error.message());
      return false;
    }
  }
  return true;
}

bool TqxUpgradeImpl::CopyAll(const std::vector<bool>& HadOriginal) {
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const TqxUpgradeItem& item = Items[i];
    const std::string target = TargetPath + item.Name;
    struct stat old {};
    // A replaced program keeps the permissions it had.
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 0777) : item.Mode;
    // Each file gets its own deadline. With the default 30000 ms and 200 ms pauses, that is about
    // 150 attempts per file.
    const auto deadline = std::chrono::steady_clock::now() + RetryTime;
    for (;;) {
      try {
        std::error_code ignored;
        // Errors are ignored here, because a missing folder makes the write below throw, and the
        // whole step is retried.
        fs::create_directories(fs::path(target).parent_path(), ignored);
        qxos::writeFileAtomic(target, item.Content, mode);
        break;
      } catch (const std::exception& error) {
        if (std::chrono::steady_clock::now() >= deadline) {
          Log.Write("复制失败：" + target + " " + error.what());
          // Items 0 to i-1 were written and item i was not, so Restore undoes exactly those. If i
          // is 2, item 1 and then item 0 are put back.
          Restore(i, HadOriginal);
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }
  return true;
}

// Puts back the first Replaced files as they were before.
void TqxUpgradeImpl::Restore(std::size_t Replaced, const std::vector<bool>& HadOriginal) {
  // The loop runs from Replaced-1 down to 0. With Replaced 0 it does nothing.
  for (std::size_t i = Replaced; i-- > 0;) {
    const std::string target = TargetPath + Items[i].Name;
    try {
      // A file that did not exist before the upgrade is removed, not restored.
      if (!HadOriginal[i]) {
        fs::remove(target);
        continue;
      }
      std::string original;
      struct stat now {};
      // Without a readable backup copy, the new version stays and only the log records it.
      if (BackupPath.empty() || !ReadWholeFile(BackupPath + Items[i].Name, original)) {
        Log.Write("无法恢复：" + target);
        continue;
      }
      // The target's current mode, set by CopyAll from the original, is kept. If stat fails, 0644
      // is used.
      qxos::writeFileAtomic(target, original, ::stat(target.c_str(), &now) == 0 ? (now.st_mode & 0777) : 0644);
      Log.Write("已恢复：" + target);
    } catch (const std::exception& error) {
      Log.Write("无法恢复：" + target + " " + error.what());
    }
  }
}

// The downloaded copies are the upgrade's own files: once installed they go
// from the download folder, with the folders below it that they leave empty
// (anything else there stays). A download folder that is the target folder
// itself keeps them: there they are the installed files.
void TqxUpgradeImpl::RemoveDownloads() {
  Log.Write("清除下载的文件：" + SourcePath);
  // The trailing "/" is stripped so that parent_path() results can be compared with the source
  // folder to stop the climb.
  const fs::path source = FolderOf(SourcePath);
  std::error_code ignored;
  for (const TqxUpgradeItem& item : Items) {
    const fs::path file = source / item.Name;
    // equivalent compares the files on disk, not their names. If either path is missing it fails
    // and returns false, and the download is removed.
    if (fs::equivalent(file, TargetPath + item.Name, ignored)) continue;
    fs::remove(file, ignored);
    // A folder that still holds something is not removed, and neither are the ones above it.
    for (fs::path folder = file.parent_path(); folder != source && fs::remove(folder, ignored);)
      folder = folder.parent_path();
  }
}

// Only paths below the target folder are deleted: absolute, without "." or
// ".." parts, and not reached through a symbolic link of a parent folder.
bool TqxUpgradeImpl::MayDelete(const std::string& Path) const {
  const fs::path path(Path);
  // Example: "/opt/app/../etc" normalises to "/opt/etc", which differs from the text, so it is
  // refused. Relative paths are refused as well.
  if (TargetPath.empty() || !path.is_absolute() || path.lexically_normal() != path) return false;
  std::error_code error;
  // canonical resolves links in the target folder and fails if the folder does not exist. A target
  // that resolves to the root refuses every deletion.
  const fs::path folder = fs::canonical(TargetPath, error);
  if (error || folder == folder.root_path() || !StrictlyInside(path, FolderOf(TargetPath))) return false;
  // Links in the existing part of the parent are resolved, so a parent folder that links outside
  // fails. The last part is not resolved, so a link itself is what gets deleted.
  const fs::path parent = fs::weakly_canonical(path.parent_path(), error);
  return !error && (parent == folder || StrictlyInside(parent, folder));
}

void TqxUpgradeImpl::DeletePaths() {
  // Each path is checked just before its deletion, against the folders as they are after the copy.
  for (const std::string& path : DeleteList) {
    Log.Write("删除文件: " + path);
    if (!MayDelete(path)) {
      Log.Write("拒绝删除: " + path);
      continue;
    }
    std::error_code ignored;
    fs::remove_all(path, ignored);  // a symbolic link goes as a link
  }
}

void TqxUpgradeImpl::Fail(const std::string& Text, const std::string& MainFile) {
  Log.Write(Text);
  // ReportFailure defaults to doing nothing, so the log is the only record unless the owner sets
  // it.
  ReportFailure(Text);
  // The client that ended for the upgrade comes back as it was.
  const std::vector<std::string> command = SplitCommandLine(MainFile);
  if (!command.empty()) {
    Log.Write("启动原程序：" + command.front());
    // Only the program is started, without the original arguments. It is quoted so that a path
    // with spaces splits back into one word.
    StartProgram("\"" + command.front() + "\"");
  }
}

void TqxUpgradeImpl::StartProgram(const std::string& CommandLine) {
  const std::vector<std::string> words = SplitCommandLine(CommandLine);
  if (words.empty()) return;
  std::vector<char*> argv;
  // The words outlive the spawn call, and posix_spawn does not write through argv.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts in a session of its own, detached from the upgrade's session.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  // posix_spawn does not search PATH, so the first word must be a path to the program. The child
  // is not waited for.
  const int failure = posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) Log.Write("无法启动：" + words.front());
}

std::vector<std::string> SplitCommandLine(const std::string& CommandLine) {
  std::vector<std::string> words;
  // Example: "\"/opt/my app/run\" -a  b" gives "/opt/my app/run", "-a" and "b". Only spaces
  // separate words, and only the first word may be quoted. An unclosed quote yields no words, and
  // nothing is started.
  std::size_t at = CommandLine.find_first_not_of(' ');
  if (at == std::string::npos) return words;
  if (CommandLine[at] == '"') {
    const std::size_t end = CommandLine.find('"', at + 1);
    if (end == std::string::npos) return words;
    words.push_back(CommandLine.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  while ((at = CommandLine.find_first_not_of(' ', at)) != std::string::npos) {
    // find returns npos for the last word, and min turns that into the string's end.
    const std::size_t end = std::min(CommandLine.find(' ', at), CommandLine.size());
    words.push_back(CommandLine.substr(at, end - at));
    at = end;
  }
  return words;
}

// ---------------------------------------------------------------------------
// Waiting for the client
// ---------------------------------------------------------------------------

TProcessWatch::TProcessWatch(pid_t Process, const TUpgradeLog& Log) : Process(Process) {
  // Process 0 means there is nothing to wait for. It is the default when SetWaitProcess was not
  // called.
  if (Process == 0) return;
  // pidfd_open returns -1 when it fails, for example on an old kernel. Handle then stays negative,
  // and Wait falls back to asking with kill.
  Handle = static_cast<int>(::syscall(SYS_pidfd_open, Process, 0));
  Log.Write("打开进程句柄：" + std::to_string(Handle < 0 ? 0 : Handle));
}

TProcessWatch::~TProcessWatch() {
  if (Handle >= 0) ::close(Handle);
}

void TProcessWatch::Wait() {
  if (Process == 0) return;
  // A process handle becomes readable when the process ends. poll with -1 waits without a time
  // limit and is restarted after a signal.
  if (Handle >= 0) {
    pollfd ended{Handle, POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {}
    return;
  }
  // No process handle (an old kernel): ask until the process is gone.
  while (::kill(Process, 0) == 0 || errno == EPERM) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
