#include "tests/testbed/routed_client.h"

#include "quote/service/RouterSession.h"

#include <Ice/PropertiesAdmin.h>

#include <stdexcept>

namespace Testbed {

RoutedClient::RoutedClient(const StandIn& standIn) {
  communicator_ = VKN::Service::makeClientCommunicator();
  router_ = VKN::Service::connectRouter(communicator_, "127.0.0.1", std::to_string(standIn.routerPort()));
  if (!router_) throw std::runtime_error("the router does not answer as a Glacier2 router");
  // This must happen before login() or proxy() are used, so that their proxies are routed through
  // the router.
  communicator_->setDefaultRouter(router_);
}

RoutedClient::~RoutedClient() { communicator_->destroy(); }

std::shared_ptr<VKN::Service::CommonSessionPrx> RoutedClient::login(const std::string& user,
                                                                    const std::string& password,
                                                                    const Ice::Context& context) {
  const auto session = router_->createSession(user, password, context);
  if (!session) throw std::runtime_error("the router gave no session");
  // The session is kept alive through the router once it exists.
  VKN::Service::keepSessionAlive(router_);
  return Ice::uncheckedCast<VKN::Service::CommonSessionPrx>(session);
}

void setServiceSwitches(const Ice::CommunicatorPtr& communicator, const StandIn& standIn,
                        const std::map<std::string, std::string>& switches) {
  // Straight to the service, not through the router.
  const auto admin = Ice::uncheckedCast<Ice::PropertiesAdminPrx>(
      communicator->stringToProxy(standIn.adminProxy())->ice_router(nullptr));
  Ice::PropertyDict properties;
  // Each key gets the service's prefix, so the key "Delay" is sent as "QuoteService.Delay".
  for (const auto& [key, value] : switches) properties["QuoteService." + key] = value;
  admin->setProperties(properties);
}

void SwitchedKeys::set(const Ice::CommunicatorPtr& communicator, const StandIn& standIn,
                       const std::map<std::string, std::string>& switches) {
  // A key that is set twice is stored twice, but clearAll collapses the duplicates into one map
  // entry.
  for (const auto& entry : switches) keys_.push_back(entry.first);
  setServiceSwitches(communicator, standIn, switches);
}

void SwitchedKeys::clearAll(const Ice::CommunicatorPtr& communicator, const StandIn& standIn) {
  std::map<std::string, std::string> clear;
  for (const auto& key : keys_) clear[key] = "";
  // The admin call is skipped when no switch was ever set.
  if (!clear.empty()) setServiceSwitches(communicator, standIn, clear);
  keys_.clear();
}

Ice::Context loginContext(const std::string& clientVersion, const std::string& userKey) {
  return {{"clientversion", clientVersion}, {"hardwareid", "1234"}, {"userkey", userKey}};
}

}  // namespace Testbed
