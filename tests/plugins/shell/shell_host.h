// The host as the main-window plug-in sees it in these tests: application
// values, a log that keeps its lines, a current user, message hooks, and any
// other service a test offers.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QString>
#include <QStringList>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
inline void PrintTo(const QStringList& Texts, std::ostream* Out) { *Out << Texts.join(" | ").toStdString(); }

namespace qxshelltest {

inline std::u16string Text(BSTR Value) { return std::u16string(Value ? Value : u"", SysStringLen(Value)); }

class TTestLog final : public TDispatchedObject<TTestLog, IqxLog> {
 public:
  static constexpr qxcom::InterfaceEntry<TTestLog> interfaceTable[] = {
      qxcom::interfaceEntry<TTestLog, IqxLog>(IID_IqxLog)};
  QStringList Lines;
  HRESULT Log(BSTR Line) override {
    Lines << QString::fromStdU16String(Text(Line));
    return S_OK;
  }
  HRESULT LogEx(BSTR Line, int32_t, int32_t) override { return Log(Line); }
};

class TTestUser final : public TDispatchedObject<TTestUser, Iqx2CurrentUser> {
 public:
  static constexpr qxcom::InterfaceEntry<TTestUser> interfaceTable[] = {
      qxcom::interfaceEntry<TTestUser, Iqx2CurrentUser>(IID_Iqx2CurrentUser)};
  std::u16string Name = u"VKN.GUEST";
  HRESULT Get_UserName(BSTR* Result) override {
    *Result = qxcom::WideString(Name).detach();
    return S_OK;
  }
  HRESULT Get_Session(ICommonSession** Result) override {
    *Result = nullptr;
    return S_OK;
  }
  HRESULT Set_Session(ICommonSession*) override { return S_OK; }
  HRESULT Login() override { return E_NOTIMPL; }
  HRESULT Get_Password(BSTR* Result) override {
    *Result = nullptr;
    return S_OK;
  }
  HRESULT SetUser(BSTR Name_, BSTR) override {
    Name = Text(Name_);
    return S_OK;
  }
  HRESULT Get_UserID(BSTR* Result) override { return Get_UserName(Result); }
};

class TShellHost final : public TDispatchedObject<TShellHost, Iqx2AppContext> {
 public:
  static constexpr qxcom::InterfaceEntry<TShellHost> interfaceTable[] = {
      qxcom::interfaceEntry<TShellHost, Iqx2AppContext>(IID_Iqx2AppContext)};

  TShellHost() {
    Offer(IID_IqxLog, static_cast<IqxLog*>(LogLines.get()));
    Offer(IID_Iqx2CurrentUser, static_cast<Iqx2CurrentUser*>(User.get()));
  }

  qxcom::ComPtr<TTestLog> LogLines{new TTestLog};
  qxcom::ComPtr<TTestUser> User{new TTestUser};
  std::map<std::u16string, std::u16string> Values;
  std::vector<std::pair<GUID, qxcom::ComPtr<IUnknown>>> Services;
  std::vector<qxcom::ComPtr<Iqx2AppHook>> Hooks;

  void Offer(const GUID& Iid, IUnknown* Service) { Services.emplace_back(Iid, qxcom::ComPtr<IUnknown>(Service)); }
  void Withdraw(const GUID& Iid) {
    std::erase_if(Services, [&](const auto& service) { return service.first == Iid; });
  }
  // Offers a message to the hooks as the host's message loop does.
  bool Dispatch(Tqx2AppMessage& Message) {
    VARIANT_BOOL handled = VARIANT_FALSE;
    for (const auto& hook : std::vector(Hooks)) {
      if (FAILED(hook->ProcessMessage(&Message, &handled)) || handled) break;
    }
    return handled != VARIANT_FALSE;
  }

  HRESULT Get_Value(BSTR Name, BSTR* Result) override {
    const auto found = Values.find(Text(Name));
    *Result = found == Values.end() ? nullptr : qxcom::WideString(found->second).detach();
    return S_OK;
  }
  HRESULT Set_Value(BSTR Name, BSTR Value) override {
    Values[Text(Name)] = Text(Value);
    return S_OK;
  }
  HRESULT QueryService(GUID ServiceId, IUnknown** Obj, VARIANT_BOOL* Found) override {
    *Obj = nullptr;
    for (const auto& [iid, service] : Services)
      if (iid == ServiceId) *Obj = qxcom::ComPtr<IUnknown>(service).detach();
    *Found = *Obj ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT AddHook(Iqx2AppHook* Hook) override {
    for (const auto& known : Hooks)
      if (known.get() == Hook) return S_OK;
    Hooks.emplace_back(Hook);
    return S_OK;
  }
  HRESULT RemoveHook(Iqx2AppHook* Hook) override {
    std::erase_if(Hooks, [&](const auto& known) { return known.get() == Hook; });
    return S_OK;
  }
};

}  // namespace qxshelltest
