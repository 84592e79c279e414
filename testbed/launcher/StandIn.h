#pragma once
// Starts the stand-in quote service and Debian's glacier2router in front of
// it, on loopback ports, and stops both. Used by the testbed's start program
// and by the integration tests, so both run the same configuration.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace Testbed {

struct StandInOptions {
  std::filesystem::path dataDir;             // made by marketgen
  std::filesystem::path workDir;             // configuration files and logs go here
  std::map<std::string, std::string> users;  // user name -> password
  // Further properties of the service (switches such as "QuoteService.Fail.readAllId").
  std::map<std::string, std::string> serviceProperties;
  int routerPort = 0;       // 0: a free port
  int updatePort = 0;       // 0: a free port
  bool adminFacet = false;  // lets a test change switches while the service runs
  int sessionTimeoutSeconds = 30;
};

class StandIn {
 public:
  explicit StandIn(StandInOptions options);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  void stop();
  // The quote service dies (killed outright); the router stays up in front
  // of nothing, as when the service's machine goes down.
  void killService();

  int routerPort() const { return routerPort_; }
  int backendPort() const { return backendPort_; }
  int updatePort() const { return updatePort_; }
  // The Properties admin facet of the service ("" without adminFacet).
  const std::string& adminProxy() const { return adminProxy_; }
  // The value of the client's ROUTER setting.
  std::string routerAddress() const { return "127.0.0.1:" + std::to_string(routerPort_); }
  // The value of the client's "updatekey" setting: the public key that
  // verifies the served update folder ("" when the data folder has none).
  std::string updateKey() const;

 private:
  // Chooses the ports, writes the configurations and starts both programs.
  void start();
  void writeServiceConfig(const std::filesystem::path& file, int adminPort) const;
  void writeRouterConfig(const std::filesystem::path& file) const;

  StandInOptions options_;
  int routerPort_ = 0;
  int backendPort_ = 0;
  int updatePort_ = 0;
  std::string adminProxy_;
  pid_t service_ = -1;
  pid_t router_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int freeLoopbackPort();

}  // namespace Testbed
