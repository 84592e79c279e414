// The program upgrade apart from its window: the files of the update tree
// that differ from the installed ones, the upgrade program driven through
// its private pipe (Tqx2Upgrade, one call per member of the program's
// object), the hand-over of the downloaded files to it, and the paths a
// restart deletes.
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// One file to fetch: its node, its name and its folder below the
// installation root ("a/b/", empty at the root).
struct TUpdateFileItem {
  qxcom::ComPtr<Iqx2FileTree> Node;
  QString Folder;
  QString Name;
  int32_t Size = 0;
};

struct TUpdateFiles {
  std::vector<TUpdateFileItem> Items;
  int64_t TotalSize = 0;
};

// The changed, non-empty files below Root, depth first, children in order.
// Raises std::runtime_error for a node whose name is not a plain name (a
// name from the service must not lead out of the download or install folder).
TUpdateFiles CollectUpdateFiles(Iqx2FileTree* Root);
// A name with no "/", "\", NUL or control character that is not "." or "..".
bool IsPlainNodeName(const QString& Name);

// The upgrade program, started with a private pipe. Every call but AddFile
// raises std::runtime_error when the program refuses it or cannot be reached.
class Tqx2Upgrade {
 public:
  // Starts the program at Program (an absolute path).
  explicit Tqx2Upgrade(const std::string& Program);
  // Closes the pipe; a program that was not asked to upgrade ends then.
  ~Tqx2Upgrade();
  Tqx2Upgrade(const Tqx2Upgrade&) = delete;
  Tqx2Upgrade& operator=(const Tqx2Upgrade&) = delete;

  void Set_TargetPath(const QString& Path);
  QString Get_TargetPath();
  void Set_SourcePath(const QString& Path);
  void Set_BackupPath(const QString& Path);
  // The key the signed manifest is checked with; unset: the program's default.
  void Set_PublicKey(const QString& Key);
  // False when the program could not take the file.
  bool AddFile(const QString& FileName);
  // Returns once the program watches the client's process.
  void DoUpgrade(const QString& MainFile);
  void CancelUpgrade();
  void Set_WaitThreadID(int64_t ProcessId);
  void AddFileToDelete(const QString& Name);

 private:
  // Sends one command; the answer after "OK", or false with the reason.
  bool Call(const char* Verb, const QString& Argument, std::string& Answer);
  void Require(const char* Verb, const QString& Argument);

  int Pipe = -1;
  pid_t Program = 0;
  bool Upgrading = false;
};

// What the hand-over gives the upgrade program.
struct TUpgradeOrder {
  std::string Program;      // the upgrade program
  QString MainFile;         // the client program, started again afterwards
  QString SourceFolder;     // the downloaded files ("" for a restart)
  QString TargetFolder;     // the installation
  QStringList Files;        // relative to both folders
  QStringList DeletePaths;  // absolute
  int64_t ClientProcess = 0;
  QString PublicKey;
};

enum THandOverResult { hoStarted = 0, hoFileNotTaken = 1, hoProgramFailed = 2 };

// The work of the hand-over thread. A failure to talk to the program leaves
// its reason in Reason (a missing program is named there).
THandOverResult HandOverUpgrade(const TUpgradeOrder& Order, QString* Reason = nullptr);

// The paths a restart deletes: the index cache, and with DeleteDatabase the
// database file and the environment folder. Empty, with the warning logged,
// without the host's application context.
QStringList RestartDeletePaths(Iqx2AppContext* Context, bool DeleteDatabase);
