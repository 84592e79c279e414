#pragma once
// Test-side client of the stand-in: a communicator that speaks the 1.0
// encoding through the stand-in's router, a login, and switches set on the
// running service through its Properties admin facet.

#include "quote/service/SessionManager.h"
#include "testbed/launcher/StandIn.h"

#include <Glacier2/Router.h>
#include <Ice/Ice.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Testbed {

class RoutedClient {
 public:
  explicit RoutedClient(const StandIn& standIn);
  ~RoutedClient();

  const Ice::CommunicatorPtr& communicator() const { return communicator_; }
  const std::shared_ptr<Glacier2::RouterPrx>& router() const { return router_; }

  // createSession with the login context, then keep the session alive.
  std::shared_ptr<VKN::Service::CommonSessionPrx> login(const std::string& user, const std::string& password,
                                                        const Ice::Context& context);
  // A proxy of the given type from a text the service sent, used through the router.
  template <typename Prx>
  std::shared_ptr<Prx> proxy(const std::string& text) const {
    return Ice::checkedCast<Prx>(communicator_->stringToProxy(text));
  }

 private:
  Ice::CommunicatorPtr communicator_;
  std::shared_ptr<Glacier2::RouterPrx> router_;
};

// Sets (or, with an empty value, clears) service switches while it runs.
void setServiceSwitches(const Ice::CommunicatorPtr& communicator, const StandIn& standIn,
                        const std::map<std::string, std::string>& switches);

// The switches one test set, so that it can clear them all when it ends.
class SwitchedKeys {
 public:
  // Sets the switches and remembers their names.
  void set(const Ice::CommunicatorPtr& communicator, const StandIn& standIn,
           const std::map<std::string, std::string>& switches);
  // Clears every switch set so far.
  void clearAll(const Ice::CommunicatorPtr& communicator, const StandIn& standIn);
  bool empty() const { return keys_.empty(); }

 private:
  std::vector<std::string> keys_;
};

// The login context a client of this version sends.
Ice::Context loginContext(const std::string& clientVersion = "225", const std::string& userKey = "");

}  // namespace Testbed
