// qxUpgrade: the upgrade program. The client starts it beside itself with a
// private pipe as standard input and output, tells it what to install, and
// ends; the program waits for the client to end, puts the new files in
// place and starts the client again. Without a command to upgrade it ends
// when the client closes the pipe.
//
// Option: --retry-ms N  how long a file that cannot be written is tried
// again (30000).
#include "plugins/shell/upgrade/un_UpgradePipe.h"
#include "plugins/shell/upgrade/un_qxUpgradeImpl.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

using namespace qxupgrade;

// The failure box, shown only on a desktop (nobody would see it otherwise).
void ShowFailureBox(const std::string& Text, int Argc, char** Argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  QApplication application(Argc, Argv);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("升级失败"), QString::fromStdString(Text));
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.exec();
}

void Answer(const std::string& Line) { std::cout << Line << '\n' << std::flush; }

// The client's end of the pipe is not needed once the upgrade runs: the
// client is about to end.
void LeavePipe() {
  const int none = ::open("/dev/null", O_RDWR);
  if (none < 0) return;
  ::dup2(none, STDIN_FILENO);
  ::dup2(none, STDOUT_FILENO);
  ::close(none);
}

// One command of the client; true when the upgrade ran (the program ends).
bool Serve(TqxUpgradeImpl& Upgrade, const std::string& Line, int& ExitCode) {
  const std::size_t space = Line.find(' ');
  const std::string verb = Line.substr(0, space);
  const std::string argument = space == std::string::npos ? std::string() : Line.substr(space + 1);
  if (verb == CmdTargetPath) {
    Upgrade.SetTargetPath(argument);
  } else if (verb == CmdGetTargetPath) {
    return Answer(std::string(AnswerOk) + " " + Upgrade.GetTargetPath()), false;
  } else if (verb == CmdSourcePath) {
    Upgrade.SetSourcePath(argument);
  } else if (verb == CmdBackupPath) {
    Upgrade.SetBackupPath(argument);
  } else if (verb == CmdPublicKey) {
    Upgrade.SetPublicKey(argument);
  } else if (verb == CmdWaitProcess) {
    Upgrade.SetWaitProcess(static_cast<pid_t>(std::atol(argument.c_str())));
  } else if (verb == CmdAddFile) {
    std::string why;
    if (!Upgrade.AddFile(argument, why)) return Answer(std::string(AnswerFail) + " " + why), false;
  } else if (verb == CmdAddFileToDelete) {
    Upgrade.AddFileToDelete(argument);
  } else if (verb == CmdCancel) {
    Upgrade.CancelUpgrade();
  } else if (verb == CmdDoUpgrade) {
    ExitCode = Upgrade.Run(argument,
                           [] {
                             Answer(AnswerOk);
                             LeavePipe();
                           })
                   ? 0
                   : 1;
    return true;
  } else {
    return Answer(std::string(AnswerFail) + " unknown command"), false;
  }
  Answer(AnswerOk);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // a client gone mid-answer ends nothing here
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const TUpgradeLog log((self.parent_path() / LogFileName).string());
  TqxUpgradeImpl upgrade(log);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--retry-ms") == 0)
      upgrade.SetRetryTime(std::chrono::milliseconds(std::atol(argv[i + 1])));
  upgrade.ReportFailure = [&](const std::string& Text) { ShowFailureBox(Text, argc, argv); };

  std::string line;
  int exitCode = 0;
  while (std::getline(std::cin, line))
    if (Serve(upgrade, line, exitCode)) return exitCode;
  return 0;
}
