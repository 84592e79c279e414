/*
 * Sets up the client side of the Glacier2 router: a communicator held to the 1.0 encoding, a
 * router proxy built only from text that routerProxyText accepts, and ACM heartbeats on the
 * router's connection.
 */
#include "quote/service/RouterSession.h"

#include "quote/service/Endpoints.h"

#include <string>

namespace VKN::Service {

Ice::CommunicatorPtr makeClientCommunicator(int connectTimeoutMilliseconds) {
  Ice::InitializationData init;
  init.properties = Ice::createProperties();
  init.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
  if (connectTimeoutMilliseconds > 0)
    init.properties->setProperty("Ice.Override.ConnectTimeout", std::to_string(connectTimeoutMilliseconds));
  return Ice::initialize(init);
}

std::shared_ptr<Glacier2::RouterPrx> connectRouter(const Ice::CommunicatorPtr& communicator, const std::string& host,
                                                   const std::string& port) {
  const auto text = routerProxyText(host, port);
  if (!text) return nullptr;
  // checkedCast asks the peer whether it is a router, so this makes a remote call.
  return Ice::checkedCast<Glacier2::RouterPrx>(communicator->stringToProxy(*text));
}

void keepSessionAlive(const std::shared_ptr<Glacier2::RouterPrx>& router) {
  if (!router) throw IceUtil::NullHandleException(__FILE__, __LINE__);
  const auto connection = router->ice_getCachedConnection();
  // A cached connection exists only after a call such as the checked cast has used the proxy;
  // without one this throws.
  if (!connection) throw IceUtil::NullHandleException(__FILE__, __LINE__);
  connection->setACM(router->getACMTimeout(), Ice::nullopt, Ice::ACMHeartbeat::HeartbeatAlways);
}

}  // namespace VKN::Service
