/*
 * Holds the logged-in user: name, password, ID and a session made on demand by the session
 * factory. SetUser switches the user and drops the session when the name or password differs;
 * Login makes a session only when none is held. Starts as the guest user with no session.
 */
#include "host/un_CurrentUser.h"

#include "host/un_HostText.h"

namespace qxhost {

// Upper-cases ASCII letters and drops dots, so "ab.c" gives "ABC".
std::u16string userIdOf(std::u16string_view name) {
  std::u16string id;
  for (char16_t c : upperAscii(name))
    if (c != u'.') id.push_back(c);
  return id;
}

Tqx2CurrentUserImpl::Tqx2CurrentUserImpl(Iqx2AppContext* context, std::function<void(const std::u16string&)> setTitle)
    : context_(context), setTitle_(std::move(setTitle)), LoginID(userIdOf(kGuestUser)), LoginName(kGuestUser) {}

HRESULT Tqx2CurrentUserImpl::Get_UserName(BSTR* Result) {
  return safeCall([&] { *Result = newBstr(LoginName); });
}

HRESULT Tqx2CurrentUserImpl::Get_Session(ICommonSession** Result) {
  return safeCall([&] { *Result = qxcom::ComPtr<ICommonSession>(LoginSession).detach(); });
}

HRESULT Tqx2CurrentUserImpl::Set_Session(ICommonSession* Session) {
  return safeCall([&] {
    if (Session != LoginSession.get()) LoginSession = qxcom::ComPtr<ICommonSession>(Session);
  });
}

HRESULT Tqx2CurrentUserImpl::Login() {
  return safeCall([&] {
    // A session already held is kept as it is.
    if (LoginSession) return;
    qxcom::ComPtr<IUnknown> answer;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (context_) qxcom::check(context_->QueryService(IID_ICommonSessionFactory, answer.put(), &found));
    auto factory = answer.as<ICommonSessionFactory>(IID_ICommonSessionFactory);
    // No factory among the services: the call fails through QXCompError.
    if (!factory) QXCompError(IID_ICommonSessionFactory);
    qxcom::ComPtr<ICommonSession> session;
    qxcom::check(factory->CreateSession(qxcom::WideString(LoginName).get(), qxcom::WideString(LoginPassword).get(),
                                        session.put()));
    LoginSession = session;
  });
}

HRESULT Tqx2CurrentUserImpl::Get_Password(BSTR* Result) {
  return safeCall([&] { *Result = newBstr(LoginPassword); });
}

HRESULT Tqx2CurrentUserImpl::SetUser(BSTR Name, BSTR Password) {
  return safeCall([&] {
    std::u16string name = trimmed(textOf(Name));
    // A blank or all-space name becomes the guest user.
    if (name.empty()) name = kGuestUser;
    const std::u16string_view password = textOf(Password);
    // The name ignores letter case; the password is compared exactly.
    if (!sameText(name, LoginName) || password != LoginPassword) {
      LoginName = name;
      LoginPassword = password;
      LoginSession.reset();
      LoginID = userIdOf(name);
    }
    // The title and the context's UserName are set on every call, even when the user stayed the
    // same.
    if (setTitle_) setTitle_(u"青霄50 [" + LoginName + u"]");
    if (context_) context_->Set_Value(qxcom::WideString(u"UserName").get(), qxcom::WideString(LoginName).get());
  });
}

HRESULT Tqx2CurrentUserImpl::Get_UserID(BSTR* Result) {
  return safeCall([&] { *Result = newBstr(LoginID); });
}

}  // namespace qxhost
