/*
 * Collects the changed files of an update tree and drives the upgrade program. The program is
 * started as a child on one end of a socket pair and talks in single lines: a verb with an
 * optional argument out, and an answer line beginning with the ok or the fail word back.
 * HandOverUpgrade uses one Tqx2Upgrade to set the process to wait for, the deletions, the key and
 * the folders, then starts the upgrade, adding files first unless it is a restart. The destructor
 * closes the pipe and reaps the program unless DoUpgrade was requested.
 */
#include "plugins/shell/un_ProgramUpgrade.h"

#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellText.h"
#include "plugins/shell/upgrade/un_UpgradePipe.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

// Passed to posix_spawn so the program inherits the client's environment.
extern char** environ;

namespace {

// How long the program may take to answer one command.
constexpr int AnswerTimeoutMs = 60000;

// Folder builds up as "a/b/" on the way down. A file is kept when its Get_Count is nonzero and its
// Get_Checksum value, stored as Size and summed into TotalSize, is positive.
void CollectBelow(Iqx2FileTree* Node, const QString& Folder, TUpdateFiles& Files) {
  int32_t count = 0;
  qxcom::check(Node->Get_ChildCount(&count));
  for (int32_t index = 0; index < count; ++index) {
    qxcom::ComPtr<Iqx2FileTree> child;
    qxcom::check(Node->Get_Child(index, child.put()));
    qxcom::WideString nameText;
    int32_t isFolder = 0, changed = 0, size = 0;
    qxcom::check(child->Get_LocalPath(nameText.put()));
    qxcom::check(child->Get_Flags(&isFolder));
    qxcom::check(child->Get_Count(&changed));
    qxcom::check(child->Get_Checksum(&size));
    const QString name = TextOf(nameText);
    // A bad name anywhere raises out of the whole recursion, so the caller gets no partial list.
    if (!IsPlainNodeName(name)) throw std::runtime_error("更新文件名不正确：" + name.toStdString());
    if (isFolder) {
      CollectBelow(child.get(), Folder + name + u'/', Files);
    } else if (changed && size > 0) {
      Files.Items.push_back({child, Folder, name, size});
      Files.TotalSize += size;
    }
  }
}

}  // namespace

// Rejects NUL and the other codes below 0x20, as well as 0x7F. "..x" passes, but "a/b" and ".." do
// not.
bool IsPlainNodeName(const QString& Name) {
  if (Name.isEmpty() || Name == u"." || Name == u"..") return false;
  for (const QChar c : Name)
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

TUpdateFiles CollectUpdateFiles(Iqx2FileTree* Root) {
  TUpdateFiles files;
  // A null root gives no items and a TotalSize of 0.
  if (Root) CollectBelow(Root, {}, files);
  return files;
}

// ---------------------------------------------------------------------------
// The upgrade program
// ---------------------------------------------------------------------------

Tqx2Upgrade::Tqx2Upgrade(const std::string& ProgramFile) {
  // ends[0] stays with the client, and ends[1] becomes both the program's stdin and stdout.
  // SOCK_CLOEXEC keeps both ends out of other children; the dup2 copies in the child do not carry
  // that flag, so they survive the exec.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::runtime_error("升级组件：无法建立管道");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  // Nothing else of the client's: the web engine's channels to its page
  // helper processes are not closed on exec, and held by the program (and
  // the client it starts again) they would keep the old client's helper
  // processes waiting on them after the client has ended.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: it outlives the client it replaces.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // The program gets only its own path as argv[0].
  char* argv[] = {const_cast<char*>(ProgramFile.c_str()), nullptr};
  // posix_spawn returns an error number instead of setting errno; ENOENT selects the "not found"
  // message below.
  const int failure = posix_spawn(&Program, ProgramFile.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (failure != 0) {
    ::close(ends[0]);
    throw std::runtime_error((failure == ENOENT ? "找不到升级程序：" : "无法启动升级程序：") + ProgramFile);
  }
  // Pipe is set only on success. When the constructor throws, the destructor never runs, so both
  // ends are closed above.
  Pipe = ends[0];
}

// Closing the pipe gives the program end of file. The waitpid then reaps it, and it is skipped
// once an upgrade was requested.
Tqx2Upgrade::~Tqx2Upgrade() {
  ::close(Pipe);
  // Without an upgrade to run it ends at once; a running one outlives us.
  if (!Upgrading) ::waitpid(Program, nullptr, 0);
}

bool Tqx2Upgrade::Call(const char* Verb, const QString& Argument, std::string& Answer) {
  const std::string argument = Argument.toStdString();
  // A newline in the argument would split it into two commands, so it is refused.
  if (argument.find_first_of("\r\n") != std::string::npos) throw std::runtime_error("升级组件：参数含有换行");
  // Verb V with argument "a b" is sent as "V a b\n"; an empty argument sends "V\n".
  const std::string line = std::string(Verb) + (argument.empty() ? "" : " " + argument) + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // client. Partial sends are continued.
    const ssize_t done = ::send(Pipe, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) throw std::runtime_error("升级组件：通讯中断");
    sent += static_cast<std::size_t>(done);
  }
  std::string reply;
  char c = 0;
  for (;;) {
    // The answer is read one byte at a time so nothing after its newline is consumed. Each byte
    // gets its own timeout, so a whole answer can take longer than AnswerTimeoutMs. A recv of 0
    // (peer closed) raises.
    pollfd readable{Pipe, POLLIN, 0};
    const int ready = ::poll(&readable, 1, AnswerTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || ::recv(Pipe, &c, 1, 0) != 1) throw std::runtime_error("升级组件：没有应答");
    if (c == '\n') break;
    reply += c;
  }
  const std::string ok = qxupgrade::AnswerOk;
  // The ok word followed by a space and text T makes Answer equal T; the bare ok word makes it
  // empty.
  if (reply == ok || reply.starts_with(ok + " ")) {
    Answer = reply.size() > ok.size() ? reply.substr(ok.size() + 1) : std::string();
    return true;
  }
  const std::string fail = std::string(qxupgrade::AnswerFail) + " ";
  // A reply with neither prefix is returned whole as the reason.
  Answer = reply.starts_with(fail) ? reply.substr(fail.size()) : reply;
  return false;
}

void Tqx2Upgrade::Require(const char* Verb, const QString& Argument) {
  std::string answer;
  if (!Call(Verb, Argument, answer)) throw std::runtime_error("升级组件：" + answer);
}

void Tqx2Upgrade::Set_TargetPath(const QString& Path) { Require(qxupgrade::CmdTargetPath, Path); }
void Tqx2Upgrade::Set_SourcePath(const QString& Path) { Require(qxupgrade::CmdSourcePath, Path); }
void Tqx2Upgrade::Set_BackupPath(const QString& Path) { Require(qxupgrade::CmdBackupPath, Path); }
void Tqx2Upgrade::Set_PublicKey(const QString& Key) { Require(qxupgrade::CmdPublicKey, Key); }
void Tqx2Upgrade::CancelUpgrade() { Require(qxupgrade::CmdCancel, {}); }
void Tqx2Upgrade::AddFileToDelete(const QString& Name) { Require(qxupgrade::CmdAddFileToDelete, Name); }

void Tqx2Upgrade::Set_WaitThreadID(int64_t ProcessId) {
  Require(qxupgrade::CmdWaitProcess, QString::number(ProcessId));
}

QString Tqx2Upgrade::Get_TargetPath() {
  std::string answer;
  if (!Call(qxupgrade::CmdGetTargetPath, {}, answer)) throw std::runtime_error("升级组件：" + answer);
  return QString::fromStdString(answer);
}

// Unlike the other members, AddFile logs the refusal and returns false instead of raising.
bool Tqx2Upgrade::AddFile(const QString& FileName) {
  std::string answer;
  if (Call(qxupgrade::CmdAddFile, FileName, answer)) return true;
  ShellLog(QStringLiteral("升级组件不能加载文件：") + QString::fromStdString(answer));
  return false;
}

void Tqx2Upgrade::DoUpgrade(const QString& MainFile) {
  // Upgrading is set before the request, so the destructor never blocks on a program that may
  // already be upgrading even when its answer fails.
  Upgrading = true;
  Require(qxupgrade::CmdDoUpgrade, MainFile);
}

// ---------------------------------------------------------------------------
// The hand-over
// ---------------------------------------------------------------------------

THandOverResult HandOverUpgrade(const TUpgradeOrder& Order, QString* Reason) {
  // Any std::exception, from starting the program or from any command, becomes hoProgramFailed
  // with its text. hoFileNotTaken returns normally, and the destructor then waits for the program
  // to end.
  try {
    Tqx2Upgrade upgrade(Order.Program);
    upgrade.Set_WaitThreadID(Order.ClientProcess);
    // Before the folders: the program takes these as they are.
    for (const QString& path : Order.DeletePaths) upgrade.AddFileToDelete(path);
    if (!Order.PublicKey.isEmpty()) upgrade.Set_PublicKey(Order.PublicKey);
    upgrade.Set_SourcePath(Order.SourceFolder);
    upgrade.Set_TargetPath(Order.TargetFolder);
    // The backup folder is built from the program's own answer: an answer of "/opt/qx/" gives
    // "/opt/qx/luBackup".
    upgrade.Set_BackupPath(upgrade.Get_TargetPath() + QStringLiteral("luBackup"));
    const QString quotedMain = u'"' + Order.MainFile + u'"';
    // No files means a restart: DoUpgrade is sent without adding files and without " /ShowUpdate".
    if (Order.Files.isEmpty()) {
      upgrade.DoUpgrade(quotedMain);
      return hoStarted;
    }
    // Stops at the first refused file, and DoUpgrade is never sent.
    for (const QString& file : Order.Files)
      if (!upgrade.AddFile(file)) return hoFileNotTaken;
    upgrade.DoUpgrade(quotedMain + QStringLiteral(" /ShowUpdate"));
    return hoStarted;
  } catch (const std::exception& error) {
    ShellLog(QString::fromUtf8(error.what()));
    if (Reason) *Reason = QString::fromUtf8(error.what());
    return hoProgramFailed;
  }
}

QStringList RestartDeletePaths(Iqx2AppContext* Context, bool DeleteDatabase) {
  if (!Context) {
    ShellLog(QStringLiteral("警告：无法获取系统目录"));
    return {};
  }
  const auto value = [Context](const char16_t* Name) {
    qxcom::WideString text;
    // qxcom::check raises when a value cannot be read, so this function raises rather than
    // returning a partial list.
    qxcom::check(Context->Get_Value(qxcom::WideString(Name).get(), text.put()));
    return TextOf(text);
  };
  // Values are joined with no separator added.
  QStringList paths{value(u"TEMPPATH") + QStringLiteral("qx2.index.bin")};
  if (DeleteDatabase) {
    QString environment = value(u"ENVPATH");
    while (environment.size() > 1 && environment.endsWith(u'/')) environment.chop(1);
    paths << value(u"DATAPATH") + QStringLiteral("bdata.bin") << environment;
  }
  return paths;
}
