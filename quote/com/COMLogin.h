// The login through the quote service's Glacier2 router that the session
// factory and the update client share: the router address, the request
// context, the user key kept from the last login, and the steps from the
// session's creation up to the stored user record.
#pragma once

#include <Glacier2/Router.h>
#include <Ice/Ice.h>

#include <memory>
#include <string>

#include "quote/com/InternalContextClient.h"
#include "quote/service/SessionManager.h"
#include "quote/typed/UserInfoChunkEnum.h"

namespace VKN::COM {

// The device number every client sends as "hardwareid" (the same on every
// machine; see docs/ARCHITECTURE.md).
inline constexpr const char* kHardwareId = "5050";
// The lowest "clientversion" the session factory sends.
inline constexpr int kLowestClientVersion = 217;
// The user database: this file in the host's "inipath" folder.
inline constexpr const char* kUserDatabaseFile = "qx2.ini.bin";

// A router setting "host:port", checked and split.
struct RouterAddress {
  std::string host;
  std::string port;
  std::string proxyText;  // "Glacier2/router:tcp -h host -p port"
};

// Raises CVKNException "property:router not valid(<text>)." when `text` is
// not a host name or IPv4 address, a colon and a port.
RouterAddress parseRouterAddress(const std::string& text);

// The "clientversion" the factory sends for the host's value: the value when
// it is a decimal number of at least 217, else "217".
std::string loginClientVersion(const std::string& value);

// A communicator that is destroyed when the last copy of the answer goes
// (copies of `communicator` itself do not count).
Ice::CommunicatorPtr destroyedWithLastHolder(Ice::CommunicatorPtr communicator);

// The user database of the host's current "inipath".
Util::Handle<VKNChunk::CUserInfoChunkEnum> openUserDatabase(const CInternalContextClient& context);

// The user key kept for `user` at `host`: a record under the bare user name
// (left by an older client) is taken and deleted; else the record under
// user + "@" + host; else empty.
std::string takeStoredUserKey(VKNChunk::CUserInfoChunkEnum& users, const std::string& user, const std::string& host);

// One login at a router whose communicator has it as default router.
class RouterLogin {
 public:
  RouterLogin(std::shared_ptr<Glacier2::RouterPrx> router, const CInternalContextClient& context)
      : router_(std::move(router)), context_(context) {}

  // Creates the session (user and password GBK) with `loginContext`, keeps
  // it alive, asks its database version with the same context and the
  // user's information, stores that under user + "@" + host (a failure to
  // store is ignored) and writes "REMOTE DBVERSION=<n>" to the host log.
  std::shared_ptr<Service::CommonSessionPrx> open(const std::string& user, const std::string& password,
                                                  const std::string& host, const Ice::Context& loginContext,
                                                  VKNChunk::CUserInfoChunkEnum& users);

  // What a refused login leaves behind: the router's session of this
  // connection and, once made, the session itself are destroyed; failures
  // are ignored.
  void releaseHalfMade() noexcept;

 private:
  std::shared_ptr<Glacier2::RouterPrx> router_;
  std::shared_ptr<Service::CommonSessionPrx> session_;
  const CInternalContextClient& context_;
};

}  // namespace VKN::COM
