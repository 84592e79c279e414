#pragma once
// Settings of the stand-in quote service, read from its Ice configuration
// file. Users and passwords come only from there. Fault switches are read
// live at every call, so a test can change them through the Properties admin
// facet without restarting the service.

#include <Ice/Properties.h>

#include <filesystem>
#include <optional>
#include <string>

namespace Testbed {

class ServiceConfig {
 public:
  explicit ServiceConfig(Ice::PropertiesPtr properties);

  // The folder made by marketgen.
  const std::filesystem::path& dataDir() const { return dataDir_; }
  // Host and port of the file service "files" as the router reaches it.
  const std::string& fileHost() const { return fileHost_; }
  int filePort() const { return filePort_; }

  std::optional<std::string> password(const std::string& user) const;
  // The key that locks the account, when one is configured or was set.
  std::string userKey(const std::string& user) const;
  void setUserKey(const std::string& user, const std::string& key);
  int minClientVersion() const;
  int databaseVersion() const;

  // Live switch "QuoteService.<name>"; empty when not set.
  std::string switchValue(const std::string& name) const;
  int switchInt(const std::string& name, int fallback) const;

 private:
  Ice::PropertiesPtr properties_;
  std::filesystem::path dataDir_;
  std::string fileHost_;
  int filePort_;
};

}  // namespace Testbed
