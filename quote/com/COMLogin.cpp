/*
 * Implements the steps of a router login. These are: checking and splitting the router setting,
 * choosing the client version text, tying a communicator's destruction to its last holder, taking
 * the stored user key, and RouterLogin's open and release. open must create the session before it
 * asks for the version and user information, since both calls go through session_.
 */
#include "quote/com/COMLogin.h"

#include "quote/pub/Diagnostics.h"
#include "quote/service/Endpoints.h"
#include "quote/service/RouterSession.h"

namespace VKN::COM {

RouterAddress parseRouterAddress(const std::string& text) {
  RouterAddress address;
  std::optional<std::string> proxyText;
  // parseHostPort answers 0 on success; only then is proxy text asked for, and a missing proxy
  // text also raises.
  if (Service::parseHostPort(text, address.host, address.port) == 0)
    proxyText = Service::routerProxyText(address.host, address.port);
  if (!proxyText) VKN_THROW(Util::CVKNException, "property:router not valid(%s).", text.c_str());
  address.proxyText = *proxyText;
  return address;
}

std::string loginClientVersion(const std::string& value) {
  const std::string lowest = std::to_string(kLowestClientVersion);
  // Examples: "" and "200" give "217", while "300" stays "300". Capping the length at 9 digits
  // keeps stoi within int, so "1000000000" gives "217" instead of overflowing.
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) return lowest;
  return std::stoi(value) < kLowestClientVersion ? lowest : value;
}

Ice::CommunicatorPtr destroyedWithLastHolder(Ice::CommunicatorPtr communicator) {
  Ice::Communicator* raw = communicator.get();
  // The answer points at raw, but its deleter owns the original handle. When the last copy goes,
  // the deleter destroys the communicator, ignoring failures, and then drops the handle.
  return Ice::CommunicatorPtr(raw, [held = std::move(communicator)](Ice::Communicator*) {
    try {
      held->destroy();
    } catch (...) {}
  });
}

Util::Handle<VKNChunk::CUserInfoChunkEnum> openUserDatabase(const CInternalContextClient& context) {
  return new VKNChunk::CUserInfoChunkEnum(context.getValue("inipath") + kUserDatabaseFile);
}

std::string takeStoredUserKey(VKNChunk::CUserInfoChunkEnum& users, const std::string& user, const std::string& host) {
  VKNChunk::UserInfo record;
  if (users.getUser(user, record) == 0) {
    // The bare-name record is deleted once read, so later logins find the user + "@" + host
    // record.
    users.removeAll({record}, 1);
    return record.text;
  }
  if (users.getUser(user + "@" + host, record) == 0) return record.text;
  return {};
}

std::shared_ptr<Service::CommonSessionPrx> RouterLogin::open(const std::string& user, const std::string& password,
                                                             const std::string& host, const Ice::Context& loginContext,
                                                             VKNChunk::CUserInfoChunkEnum& users) {
  session_ = Ice::uncheckedCast<Service::CommonSessionPrx>(router_->createSession(user, password, loginContext));
  // uncheckedCast asks nothing of the server; a null session raises NullHandleException.
  if (!session_) throw IceUtil::NullHandleException(__FILE__, __LINE__);
  Service::keepSessionAlive(router_);
  const int databaseVersion = session_->getVersion("DatabaseVersion", loginContext);
  std::shared_ptr<Service::UserInfo> info;
  session_->getUserInfo(user, info);
  if (!info) throw IceUtil::NullHandleException(__FILE__, __LINE__);
  try {
    users.flush(VKNChunk::UserInfo{user + "@" + host, info->userKey, info->value1, info->value2, info->level});
    users.flush();
  } catch (const std::exception& error) {
    VKN::Util::diag("保存用户信息失败:%s\n", error.what());
  }
  context_.log("REMOTE DBVERSION=%d\n", databaseVersion);
  return session_;
}

void RouterLogin::releaseHalfMade() noexcept {
  // Each step has its own try, so a failure in the first does not skip the second.
  try {
    router_->destroySession();
  } catch (...) {}
  try {
    if (session_) session_->destroy();
  } catch (...) {}
  session_ = nullptr;
}

}  // namespace VKN::COM
