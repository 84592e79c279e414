// The login of the quote module: the session factory (ICommonSessionFactory),
// which logs a user in through the quote service's Glacier2 router and
// measures how fast a router answers, and the session (ICommonSession),
// which makes the chunk clients and sets the user's key.
#pragma once

#include <Glacier2/Router.h>
#include <Ice/Ice.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/service/SessionManager.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

// A logged-in user's session. Releasing it leaves the remote session to
// expire at the service.
class CInternalCommonSession final : public CQX50Object<CInternalCommonSession, ICommonSession, IID_ICommonSession>,
                                     public CInternalContextClient {
 public:
  CInternalCommonSession(const CInternalContextClient& context, std::shared_ptr<Service::CommonSessionPrx> session,
                         std::shared_ptr<Glacier2::RouterPrx> router, Ice::CommunicatorPtr communicator);

  HRESULT Reserved3(int32_t A, int32_t B) override;
  HRESULT CreateChunkClient(BSTR Name, IChunkClient** Result) override;
  // Sets the user's key at the service; a refused key is E_FAIL with
  // QX_ERR_CHECK_USER_KEY. The local user database is not changed.
  HRESULT UpdateUserKey(BSTR UserName, BSTR UserKey) override;

 private:
  std::shared_ptr<Service::CommonSessionPrx> session_;
  std::shared_ptr<Glacier2::RouterPrx> router_;
  Ice::CommunicatorPtr communicator_;
};

class CInternalCommonSessionFactory final
    : public CQX50Object<CInternalCommonSessionFactory, ICommonSessionFactory, IID_ICommonSessionFactory>,
      public CInternalContextClient {
 public:
  // Milliseconds TestRouter waits for a connection before it gives up.
  static constexpr int kTestConnectTimeout = 5000;

  // CreateSessionWithKey with an empty key.
  HRESULT CreateSession(BSTR User, BSTR Password, ICommonSession** Result) override;
  // The stored sink; the module never raises it.
  HRESULT Get_NeedUpdateEvent(Iqx2NeedUpdateEvent** Result) override;
  HRESULT Set_NeedUpdateEvent(Iqx2NeedUpdateEvent* Sink) override;
  // Logs the user in at the router of the host's "router" value. The
  // factory's communicator and its router are made by the first login that
  // reaches the router and kept for the factory's life.
  HRESULT CreateSessionWithKey(BSTR User, BSTR Password, BSTR UserKey, ICommonSession** Result) override;
  // Round trip to the router at "host:port" in milliseconds, or -1 (the
  // failure goes to the host log only).
  int32_t TestRouter(const char* Address) override;

 private:
  // The factory's communicator with its default router, made on first use.
  Ice::CommunicatorPtr communicator(const std::string& routerProxyText);
  int32_t measureRouter(const char* address);

  qxcom::ComPtr<Iqx2NeedUpdateEvent> needUpdateSink_;
  std::mutex communicatorLock_;
  Ice::CommunicatorPtr communicator_;
  std::atomic<bool> loggedIn_{false};
};

// The factory's maker.
IUnknown* makeCommonSessionFactory(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
