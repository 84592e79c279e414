// The host's automation object: other programs of the same user hand a
// command line to the running client through the session bus, as a second
// start does.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace qxhost {

inline constexpr char kAutomationService[] = "cn.qx50.qxhost";
inline constexpr char kAutomationPath[] = "/Host";

class Tqxhost50 : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "cn.qx50.qxhost")

 public:
  // `start` logs and passes the text on; it throws on failure, which the
  // caller receives as an error reply.
  explicit Tqxhost50(std::function<void(const std::u16string&)> start);

  // Registers the object and its name on the session bus; false with the
  // reason when the bus is missing or the name taken.
  bool Register(QString* error);

 public slots:
  void Start(const QString& AParameter);
  // Does nothing and answers success: the host keeps no host information
  // (callers rely on the success reply).
  void InitHostInfo(const QString& AHostInfos);

 private:
  std::function<void(const std::u16string&)> start_;
};

// The activation file of the session bus for this program (the registration
// switches write or remove it). False with the reason when that fails.
bool RegisterAutomationServer(const std::string& programFile, std::string* error);
bool UnregisterAutomationServer(std::string* error);

}  // namespace qxhost
