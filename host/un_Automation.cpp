/*
 * Exposes the running host on the session bus: Register checks that a bus can be reached, exports
 * the slots of Tqxhost50 under kAutomationPath and claims kAutomationService, and Start hands the
 * received text to the start_ callback. RegisterAutomationServer and UnregisterAutomationServer
 * write or delete the activation file naming this program for the service.
 */
#include "host/un_Automation.h"

#include "platform/os/files.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QFileInfo>

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qxhost {

namespace {

std::string activationFile() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // XDG_DATA_HOME when set and non-empty, else .local/share under HOME, else under /tmp.
  const std::string base = data && *data ? data : std::string(home ? home : "/tmp") + "/.local/share";
  return base + "/dbus-1/services/" + kAutomationService + ".service";
}

}  // namespace

Tqxhost50::Tqxhost50(std::function<void(const std::u16string&)> start) : start_(std::move(start)) {}

bool Tqxhost50::Register(QString* error) {
  // Without an address and without the user's bus socket there is no session
  // bus to ask.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
      (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))) {
    *error = QStringLiteral("no session bus");
    return false;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    *error = bus.lastError().message();
    return false;
  }
  if (!bus.registerObject(kAutomationPath, this, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(kAutomationService)) {
    *error = bus.lastError().message();
    // A failed name claim also withdraws the exported object, so no half-done registration is
    // left.
    bus.unregisterObject(kAutomationPath);
    return false;
  }
  return true;
}

void Tqxhost50::Start(const QString& AParameter) {
  try {
    start_(AParameter.toStdU16String());
  } catch (const std::exception& failure) {
    // Outside a bus call there is no caller to answer, so the failure goes no further.
    if (calledFromDBus()) sendErrorReply(QDBusError::Failed, QString::fromUtf8(failure.what()));
  }
}

void Tqxhost50::InitHostInfo(const QString&) {}

bool RegisterAutomationServer(const std::string& programFile, std::string* error) {
  const std::string file = activationFile();
  std::error_code made;
  // A failure to make the folder is not reported here; the write below then fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), made);
  try {
    qxos::writeFileAtomic(file,
                          std::string("[D-BUS Service]\nName=") + kAutomationService + "\nExec=" + programFile + "\n");
    return true;
  } catch (const std::exception& failure) {
    if (error) *error = failure.what();
    return false;
  }
}

bool UnregisterAutomationServer(std::string* error) {
  const std::string file = activationFile();
  // A file that is already gone counts as removed.
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  if (error) *error = std::strerror(errno);
  return false;
}

}  // namespace qxhost
