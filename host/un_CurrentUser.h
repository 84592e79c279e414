// The one current user of the process: name, identifier, password and the
// quote service session.
#pragma once

#include "qx2base/objects/un_DispatchedObject.h"

#include <functional>
#include <string>

namespace qxhost {

inline constexpr std::u16string_view kGuestUser = u"VKN.GUEST";

// The name with ASCII letters upper-cased and every "." removed.
std::u16string userIdOf(std::u16string_view name);

class Tqx2CurrentUserImpl final : public TDispatchedObject<Tqx2CurrentUserImpl, Iqx2CurrentUser> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2CurrentUserImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2CurrentUserImpl, Iqx2CurrentUser>(IID_Iqx2CurrentUser)};

  // `context` is borrowed (the host's, which outlives the user); `setTitle`
  // shows the application's title.
  Tqx2CurrentUserImpl(Iqx2AppContext* context, std::function<void(const std::u16string&)> setTitle);

  HRESULT Get_UserName(BSTR* Result) override;
  HRESULT Get_Session(ICommonSession** Result) override;
  HRESULT Set_Session(ICommonSession* Session) override;
  HRESULT Login() override;
  HRESULT Get_Password(BSTR* Result) override;
  HRESULT SetUser(BSTR Name, BSTR Password) override;
  HRESULT Get_UserID(BSTR* Result) override;

 private:
  Iqx2AppContext* context_;
  std::function<void(const std::u16string&)> setTitle_;
  std::u16string LoginID;
  std::u16string LoginName;
  std::u16string LoginPassword;
  qxcom::ComPtr<ICommonSession> LoginSession;
};

}  // namespace qxhost
