#pragma once
// The client's side of the Glacier2 router: communicators that speak the
// service's 1.0 encoding, the router proxy built from its checked parts, and
// the heartbeats that keep a session alive while the user is idle.

#include <Glacier2/Router.h>
#include <Ice/Ice.h>

#include <memory>
#include <string>

namespace VKN::Service {

// A communicator for the quote service (Ice.Default.EncodingVersion=1.0);
// with a connect timeout (milliseconds), a peer that does not answer fails
// the call with Ice::ConnectTimeoutException after that time.
Ice::CommunicatorPtr makeClientCommunicator(int connectTimeoutMilliseconds = -1);

// The router at host and port, narrowed with a checked cast; nullptr when
// the host or port is not acceptable or the peer is no Glacier2 router.
std::shared_ptr<Glacier2::RouterPrx> connectRouter(const Ice::CommunicatorPtr& communicator, const std::string& host,
                                                   const std::string& port);

// Call after createSession: heartbeats at the router's timeout keep the
// session from expiring while no call is made.
void keepSessionAlive(const std::shared_ptr<Glacier2::RouterPrx>& router);

}  // namespace VKN::Service
