/*
 * Implements login and sessions behind the router. Verifier accepts a user only when the
 * configuration holds a password for that name equal to the one given. SessionManagerImpl::create
 * captures the login context, builds a SessionImpl and adds it under a fresh UUID identity. The
 * session is optionally wrapped in PlainSession to offer only the first-generation interface. Each
 * session call except destroy passes enter, which checks the mode, raises configured faults and
 * may end the router session, then answers from the configuration and the data folder.
 */
#include "testbed/quote_service/Sessions.h"

#include "quote/service/Endpoints.h"
#include "testbed/quote_service/DataFolder.h"
#include "testbed/quote_service/Faults.h"
#include "testbed/quote_service/ServiceConfig.h"

#include <Ice/Ice.h>

#include <fstream>
#include <iostream>
#include <iterator>

namespace Testbed {
namespace {

std::string contextValue(const Ice::Context& context, const std::string& key) {
  const auto found = context.find(key);
  return found == context.end() ? std::string() : found->second;
}

// stoi reads the leading digits, so "220.1" gives 220. An empty, non-numeric or out-of-range value
// throws and gives 0.
int leadingNumber(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// Captured from the request context at create. clientVersion and hardwareId are only logged, while
// userKey is compared in getUserInfo.
struct LoginContext {
  std::string user;
  std::string clientVersion;
  std::string hardwareId;
  std::string userKey;
};

class SessionImpl : public VKN::Service::CommonSession2 {
 public:
  SessionImpl(std::shared_ptr<ServiceConfig> config, std::shared_ptr<DataFolder> data, LoginContext login,
              std::shared_ptr<Glacier2::SessionControlPrx> control)
      : config_(std::move(config)), data_(std::move(data)), login_(std::move(login)), control_(std::move(control)) {}

  std::string getEndpointByChunkName(std::string chunkName, const Ice::Current& current) override {
    enter(current, Ice::OperationMode::Nonmutating);
    // The chunk is known when /chunks/<name> or /blobs/<name> resolves. An empty name, or one
    // holding a slash or backslash, is still refused by the test below.
    const bool served = data_->resolve("/chunks/" + chunkName) || data_->resolve("/blobs/" + chunkName);
    if (chunkName.empty() || chunkName.find_first_of("/\\") != std::string::npos || !served)
      throw VKN::Service::CommonSessionError("no chunk service named " + chunkName);
    // Hostile.Endpoint returns its text verbatim in place of a built proxy.
    const std::string hostile = config_->switchValue("Hostile.Endpoint");
    if (!hostile.empty()) return hostile;
    // The proxy uses category "chunk", which main serves with a default servant, so any chunk name
    // reaches that servant. value() throws bad_optional_access when no text was built.
    const auto text = VKN::Service::buildProxyText(Ice::Identity{chunkName, "chunk"}, config_->fileHost(),
                                                   std::to_string(config_->filePort()));
    return text.value();
  }

  int getVersion(std::string name, const Ice::Current& current) override {
    enter(current, Ice::OperationMode::Nonmutating);
    // The router forwards the caller's context: the version check reads it
    // from this call, not from the login.
    const int version = leadingNumber(contextValue(current.ctx, "clientversion"));
    // A missing or non-numeric clientversion counts as 0 and gets NeedClientVersionError before
    // the name is checked.
    if (version < config_->minClientVersion())
      throw VKN::Service::NeedClientVersionError("client version " + std::to_string(version) + " is too old");
    if (name != "DatabaseVersion") throw VKN::Service::CommonSessionError("no version named " + name);
    return config_->databaseVersion();
  }

  void getUserInfo(std::string userName, std::shared_ptr<VKN::Service::UserInfo>& info,
                   const Ice::Current& current) override {
    enter(current, Ice::OperationMode::Normal);
    if (userName != login_.user) throw VKN::Service::NeedLoginError();
    const std::string locked = config_->userKey(userName);
    // A key that is configured or was set must match the one sent at login. Without one, a fresh
    // "K"+UUID is issued on each call and not stored, so the lock applies only after
    // updateUserKey.
    if (!locked.empty() && locked != login_.userKey)
      throw VKN::Service::CheckUserKeyError("the user key does not match");
    // Hostile.NullUserInfo returns a null record, but only after the user and key checks pass.
    if (config_->switchInt("Hostile.NullUserInfo", 0)) {
      info = nullptr;
      return;
    }
    const std::string issued = locked.empty() ? "K" + Ice::generateUUID() : locked;
    info = std::make_shared<VKN::Service::UserInfo>(login_.user, issued, 1.0, 2.0, 3);
  }

  void updateUserKey(std::string userName, std::string lockKey, const Ice::Current& current) override {
    enter(current, Ice::OperationMode::Normal);
    if (userName != login_.user) throw VKN::Service::NeedLoginError();
    // The key goes into the shared configuration, so every later session of this user must present
    // it at login.
    config_->setUserKey(userName, lockKey);
  }

  void getTradeDateList(int, Ice::ByteSeq& dates, const Ice::Current& current) override {
    enter(current, Ice::OperationMode::Normal);
    const auto file = data_->resolve("/tradedates.bin");
    if (!file) throw VKN::Service::CommonSessionError("no trade-date list");
    std::ifstream in(*file, std::ios::binary);
    // Reads the whole file into the reply. An empty file yields an empty list.
    dates.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void destroy(const Ice::Current& current) override {
    std::cout << "session destroyed: " << login_.user << std::endl;
    // When called through PlainSession, current.id is the wrapper's identity, so the wrapper is
    // what gets removed.
    current.adapter->remove(current.id);
  }

 private:
  void enter(const Ice::Current& current, Ice::OperationMode mode) {
    requireMode(current, mode);
    raiseConfiguredFault(*config_, current.operation);
    // When DropSessionOn names this operation, the router is asked to destroy the session
    // asynchronously while this call still proceeds. control_ may be null, and then nothing is
    // dropped.
    if (control_ && config_->switchValue("DropSessionOn") == current.operation) {
      std::cout << "dropping the session of " << login_.user << std::endl;
      control_->destroyAsync();
    }
  }

  std::shared_ptr<ServiceConfig> config_;
  std::shared_ptr<DataFolder> data_;
  LoginContext login_;
  std::shared_ptr<Glacier2::SessionControlPrx> control_;
};

// A session of the first generation only, for clients that must cope
// without the trade-date list.
class PlainSession : public VKN::Service::CommonSession {
 public:
  // getTradeDateList is not forwarded, because the first-generation interface lacks it.
  explicit PlainSession(std::shared_ptr<SessionImpl> inner) : inner_(std::move(inner)) {}
  std::string getEndpointByChunkName(std::string n, const Ice::Current& c) override {
    return inner_->getEndpointByChunkName(std::move(n), c);
  }
  int getVersion(std::string n, const Ice::Current& c) override { return inner_->getVersion(std::move(n), c); }
  void getUserInfo(std::string u, std::shared_ptr<VKN::Service::UserInfo>& i, const Ice::Current& c) override {
    inner_->getUserInfo(std::move(u), i, c);
  }
  void updateUserKey(std::string u, std::string k, const Ice::Current& c) override {
    inner_->updateUserKey(std::move(u), std::move(k), c);
  }
  void destroy(const Ice::Current& c) override { inner_->destroy(c); }

 private:
  std::shared_ptr<SessionImpl> inner_;
};

}  // namespace

Verifier::Verifier(std::shared_ptr<ServiceConfig> config) : config_(std::move(config)) {}

// An unknown user and a wrong password give the same reason.
bool Verifier::checkPermissions(std::string userId, std::string password, std::string& reason,
                                const Ice::Current&) const {
  const auto expected = config_->password(userId);
  if (expected && *expected == password) return true;
  reason = "wrong user name or password";
  return false;
}

SessionManagerImpl::SessionManagerImpl(std::shared_ptr<ServiceConfig> config, std::shared_ptr<DataFolder> data)
    : config_(std::move(config)), data_(std::move(data)) {}

std::shared_ptr<Glacier2::SessionPrx> SessionManagerImpl::create(std::string userId,
                                                                 std::shared_ptr<Glacier2::SessionControlPrx> control,
                                                                 const Ice::Current& current) {
  LoginContext login{userId, contextValue(current.ctx, "clientversion"), contextValue(current.ctx, "hardwareid"),
                     contextValue(current.ctx, "userkey")};
  std::cout << "login: " << userId << " clientversion=" << login.clientVersion << " hardwareid=" << login.hardwareId
            << std::endl;
  auto session = std::make_shared<SessionImpl>(config_, data_, std::move(login), std::move(control));
  const Ice::Identity id{Ice::generateUUID(), "session"};
  // SessionKind "CommonSession" selects the wrapper, and any other value gives the full session.
  // uncheckedCast skips a round trip because the servant's type is known here.
  if (config_->switchValue("SessionKind") == "CommonSession")
    return Ice::uncheckedCast<Glacier2::SessionPrx>(current.adapter->add(std::make_shared<PlainSession>(session), id));
  return Ice::uncheckedCast<Glacier2::SessionPrx>(current.adapter->add(session, id));
}

}  // namespace Testbed
