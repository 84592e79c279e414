/*
 * Provides the network session factory and the sessions it opens. CInternalCommonSessionFactory
 * builds one communicator on the first login, routed through the address in its "router" setting,
 * and reuses it afterwards. Each CreateSessionWithKey ends the router's previous session before
 * logging in anew, then wraps the opened session in CInternalCommonSession. A session makes chunk
 * clients by name, trying the fund clients, then the stock quote clients, then the common client,
 * and can update the user's key. TestRouter times a connection to a given router using a separate
 * communicator.
 */
#include "quote/com/COMCommonSession.h"

#include <chrono>
#include <sstream>

#include "quote/com/COMChunkClient.h"
#include "quote/com/COMErrorHandlers.h"
#include "quote/com/COMFundClients.h"
#include "quote/com/COMHandOut.h"
#include "quote/com/COMLogin.h"
#include "quote/com/COMStockQuoteClients.h"
#include "quote/com/COMUpdateClient.h"
#include "quote/db/AutomationConvert.h"
#include "quote/service/RouterSession.h"

namespace VKN::COM {

namespace {

constexpr const char* kSourceName = "COMNetwork";

// Writes a line to the host log; a failing log changes nothing here.
void tryLog(const CInternalContextClient& context, const std::string& text) noexcept {
  // Used where the caller already answers a failure value, so a second failure in the log must not
  // escape.
  try {
    context.logText(text);
  } catch (...) {}
}

template <class Interface>
HRESULT answerSink(const qxcom::ComPtr<Interface>& sink, Interface** result) {
  // A null result pointer is E_POINTER; a null sink is answered as null.
  if (!result) return E_POINTER;
  *result = qxcom::ComPtr<Interface>(sink).detach();
  return S_OK;
}

}  // namespace

// ---- session ------------------------------------------------------------------

CInternalCommonSession::CInternalCommonSession(const CInternalContextClient& context,
                                               std::shared_ptr<Service::CommonSessionPrx> session,
                                               std::shared_ptr<Glacier2::RouterPrx> router,
                                               Ice::CommunicatorPtr communicator)
    : CInternalContextClient(context),
      session_(std::move(session)),
      router_(std::move(router)),
      communicator_(std::move(communicator)) {}

// Reserved slot; does nothing and succeeds.
HRESULT CInternalCommonSession::Reserved3(int32_t, int32_t) { return S_OK; }

HRESULT CInternalCommonSession::CreateChunkClient(BSTR Name, IChunkClient** Result) {
  if (!Result) return E_POINTER;
  try {
    const std::string name = Util::bstrToString(Name);
    if (name == "update") {
      // Not a chunk client: the caller asks the object for Iqx2UpdateClient.
      qxcom::ComPtr<IUnknown> client(static_cast<IUnknown*>(new CInternalUpdateClient));
      // The new object's context part is assigned from this session, so it reaches the same host
      // context.
      static_cast<CInternalContextClient&>(*static_cast<CInternalUpdateClient*>(client.get())) = *this;
      *Result = reinterpret_cast<IChunkClient*>(client.detach());
      return S_OK;
    }
    // The typed makers answer null for names they do not serve, so the lookup falls through to the
    // stock quote clients, and any other name gets the common client.
    if (qxcom::ComPtr<IChunkClient> typed = makeFundChunkClient(name, *this, communicator_, session_)) {
      *Result = typed.detach();
      return S_OK;
    }
    if (qxcom::ComPtr<IChunkClient> quotes = makeStockQuoteChunkClient(name, *this, communicator_, session_)) {
      *Result = quotes.detach();
      return S_OK;
    }
    qxcom::ComPtr<IChunkClient> client(
        new CCOMCommonChunkClient(*this, new Client::CommonChunkClient(communicator_, session_, name)));
    *Result = client.detach();
    return S_OK;
  } catch (...) {
    // Any failure, including the name conversion, is reported through the network handler set.
    return reportNetworkFailure(QX_COM_HERE(kSourceName), *this);
  }
}

HRESULT CInternalCommonSession::UpdateUserKey(BSTR UserName, BSTR UserKey) {
  try {
    const std::string user = Util::bstrToString(UserName);
    const std::string key = Util::bstrToString(UserKey);
    // Every exception from the server call is reported as a user key refusal; only a failure
    // converting the arguments reaches the network report.
    try {
      session_->updateUserKey(user, key);
      return S_OK;
    } catch (...) {
      return reportUserKeyRefusal(QX_COM_HERE(kSourceName));
    }
  } catch (...) {
    return reportNetworkFailure(QX_COM_HERE(kSourceName), *this);
  }
}

// ---- factory ------------------------------------------------------------------

HRESULT CInternalCommonSessionFactory::CreateSession(BSTR User, BSTR Password, ICommonSession** Result) {
  // A null BSTR is COM's empty string, so the session uses the key stored for the user.
  return CreateSessionWithKey(User, Password, nullptr, Result);
}

HRESULT CInternalCommonSessionFactory::Get_NeedUpdateEvent(Iqx2NeedUpdateEvent** Result) {
  return answerSink(needUpdateSink_, Result);
}

HRESULT CInternalCommonSessionFactory::Set_NeedUpdateEvent(Iqx2NeedUpdateEvent* Sink) {
  // The sink is replaced only when it differs; passing null drops the held sink.
  if (needUpdateSink_.get() != Sink) needUpdateSink_ = qxcom::ComPtr<Iqx2NeedUpdateEvent>(Sink);
  return S_OK;
}

Ice::CommunicatorPtr CInternalCommonSessionFactory::communicator(const std::string& routerProxyText) {
  // The lock makes concurrent first logins build a single communicator.
  const std::lock_guard<std::mutex> lock(communicatorLock_);
  // Once a communicator is made it is kept, and routerProxyText is not read on later calls, so a
  // changed "router" setting does not move it.
  if (communicator_) return communicator_;
  Ice::CommunicatorPtr made = destroyedWithLastHolder(Service::makeClientCommunicator());
  // A proxy that is not a router fails the cast and raises here, before communicator_ is set, so
  // the next call tries again.
  const auto router = Ice::checkedCast<Glacier2::RouterPrx>(made->stringToProxy(routerProxyText));
  if (!router) throw IceUtil::NullHandleException(__FILE__, __LINE__);
  made->setDefaultRouter(router);
  communicator_ = made;
  return communicator_;
}

HRESULT CInternalCommonSessionFactory::CreateSessionWithKey(BSTR User, BSTR Password, BSTR UserKey,
                                                            ICommonSession** Result) {
  if (!Result) return E_POINTER;
  *Result = nullptr;
  try {
    const std::string user = Util::bstrToString(User);
    const std::string password = Util::bstrToString(Password);
    const std::string key = Util::bstrToString(UserKey);
    // Any failure from here up to the login is reported as a network failure by the outer handler.
    const RouterAddress address = parseRouterAddress(getValue("router"));
    log("%s 连接服务器 %s", qxcom::gbkToUtf8(user).c_str(), address.proxyText.c_str());
    const Ice::CommunicatorPtr ice = communicator(address.proxyText);
    const auto router = Ice::checkedCast<Glacier2::RouterPrx>(ice->getDefaultRouter());
    if (!router) throw IceUtil::NullHandleException(__FILE__, __LINE__);

    Ice::Context context{{"clientversion", loginClientVersion(getValue("clientversion"))}, {"hardwareid", kHardwareId}};
    const auto users = openUserDatabase(*this);
    // An explicit key wins; an empty one is replaced by the key the user database holds for this
    // user on this host.
    context["userkey"] = key.empty() ? takeStoredUserKey(*users, user, address.host) : key;

    // The router holds one session per connection, and the factory's
    // connection is the same for every login: a new login ends the last one.
    if (loggedIn_.exchange(true)) {
      try {
        // exchange marks that a login was made, so only the first login skips this step. A failure
        // to end the old session is ignored so the new login still runs.
        router->destroySession();
      } catch (const Ice::Exception&) {}
    }
    RouterLogin login(router, *this);
    try {
      const auto session = login.open(user, password, address.host, context, *users);
      qxcom::ComPtr<ICommonSession> made(new CInternalCommonSession(*this, session, router, ice));
      *Result = made.detach();
      return S_OK;
    } catch (...) {
      // A refused login first releases whatever the login object had half made, then the refusal
      // is reported.
      return reportLoginRefusal(QX_COM_HERE(kSourceName), [&login] { login.releaseHalfMade(); });
    }
  } catch (...) {
    return reportNetworkFailure(QX_COM_HERE(kSourceName), *this);
  }
}

// Answers the router's connect time in milliseconds, or -1 after writing the error to the host
// log.
int32_t CInternalCommonSessionFactory::TestRouter(const char* Address) {
  try {
    return measureRouter(Address);
  } catch (const Util::CVKNException& error) {
    tryLog(*this, error.what());
  } catch (const Ice::Exception& error) {
    std::ostringstream text;
    text << error;
    tryLog(*this, text.str());
  } catch (...) {
    tryLog(*this, "unkown error");
  }
  return -1;
}

int32_t CInternalCommonSessionFactory::measureRouter(const char* address) {
  const RouterAddress router = parseRouterAddress(address ? address : "");
  // A new communicator with the test connect timeout is made for each call, so the test never
  // touches the login communicator or its default router.
  const Ice::CommunicatorPtr ice = destroyedWithLastHolder(Service::makeClientCommunicator(kTestConnectTimeout));
  const auto started = std::chrono::steady_clock::now();
  // The checked cast contacts the router, so the measured span covers the connection and round
  // trip. Its result is not needed, and a failed connection throws to TestRouter.
  Ice::checkedCast<Ice::RouterPrx>(ice->stringToProxy(router.proxyText));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // For example, a reply after 0.0425 s gives 42.
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

IUnknown* makeCommonSessionFactory(const CInternalQX50Plugin3& plugin) {
  return handOut<ICommonSessionFactory>(new CInternalCommonSessionFactory, plugin);
}

}  // namespace VKN::COM
