#pragma once
// Login side of the stand-in: the permissions verifier the router asks, the
// session manager that makes a session per login, and the session itself.

#include "quote/service/SessionManager.h"

#include <Glacier2/PermissionsVerifier.h>
#include <Glacier2/Session.h>

#include <memory>

namespace Testbed {

class ServiceConfig;
class DataFolder;

class Verifier : public Glacier2::PermissionsVerifier {
 public:
  explicit Verifier(std::shared_ptr<ServiceConfig> config);
  bool checkPermissions(std::string userId, std::string password, std::string& reason,
                        const Ice::Current& current) const override;

 private:
  std::shared_ptr<ServiceConfig> config_;
};

class SessionManagerImpl : public Glacier2::SessionManager {
 public:
  SessionManagerImpl(std::shared_ptr<ServiceConfig> config, std::shared_ptr<DataFolder> data);
  std::shared_ptr<Glacier2::SessionPrx> create(std::string userId, std::shared_ptr<Glacier2::SessionControlPrx> control,
                                               const Ice::Current& current) override;

 private:
  std::shared_ptr<ServiceConfig> config_;
  std::shared_ptr<DataFolder> data_;
};

}  // namespace Testbed
