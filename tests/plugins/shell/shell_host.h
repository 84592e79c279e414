// The host as the main-window plug-in sees it in these tests: application
// values, a log that keeps its lines, a current user, message hooks, and any
// other service a test offers.
#pragma once

#include "plugins/shell/dlg_Login.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include "tests/fakes/screenshot_folder.h"

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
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
  // The quote module logs from other threads too (a router test), as the
  // host's log allows.
  HRESULT Log(BSTR Line) override {
    const std::lock_guard<std::mutex> guard(Lock);
    Lines << QString::fromStdU16String(Text(Line));
    return S_OK;
  }
  HRESULT LogEx(BSTR Line, int32_t, int32_t) override { return Log(Line); }

 private:
  std::mutex Lock;
};

class TTestUser final : public TDispatchedObject<TTestUser, Iqx2CurrentUser> {
 public:
  static constexpr qxcom::InterfaceEntry<TTestUser> interfaceTable[] = {
      qxcom::interfaceEntry<TTestUser, Iqx2CurrentUser>(IID_Iqx2CurrentUser)};
  std::u16string Name = u"VKN.GUEST";
  std::u16string Password;
  qxcom::ComPtr<ICommonSession> Session;
  HRESULT Get_UserName(BSTR* Result) override {
    *Result = qxcom::WideString(Name).detach();
    return S_OK;
  }
  HRESULT Get_Session(ICommonSession** Result) override {
    *Result = qxcom::ComPtr<ICommonSession>(Session).detach();
    return S_OK;
  }
  HRESULT Set_Session(ICommonSession* Value) override {
    Session = qxcom::ComPtr<ICommonSession>(Value);
    return S_OK;
  }
  HRESULT Login() override { return E_NOTIMPL; }
  HRESULT Get_Password(BSTR* Result) override {
    *Result = qxcom::WideString(Password).detach();
    return S_OK;
  }
  HRESULT SetUser(BSTR Name_, BSTR Password_) override {
    Name = Text(Name_);
    Password = Text(Password_);
    return S_OK;
  }
  HRESULT Get_UserID(BSTR* Result) override { return Get_UserName(Result); }
};

// The application configuration: a map of texts that counts its saves.
class TTestConfig final : public TDispatchedObject<TTestConfig, Iqx2Config> {
 public:
  static constexpr qxcom::InterfaceEntry<TTestConfig> interfaceTable[] = {
      qxcom::interfaceEntry<TTestConfig, Iqx2Config>(IID_Iqx2Config)};
  std::map<std::u16string, std::u16string> Values;
  int Saves = 0;

  HRESULT Get_Value(BSTR Key, BSTR* Result) override {
    const auto found = Values.find(Text(Key));
    *Result = found == Values.end() ? nullptr : qxcom::WideString(found->second).detach();
    return S_OK;
  }
  HRESULT Set_Value(BSTR Key, BSTR Value) override {
    Values[Text(Key)] = Text(Value);
    return S_OK;
  }
  HRESULT DeleteValue(BSTR Key) override {
    Values.erase(Text(Key));
    return S_OK;
  }
  HRESULT FindKey(BSTR, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ReadInteger(BSTR, int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT ReadBool(BSTR, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ReadFloat(BSTR, float, float*) override { return E_NOTIMPL; }
  HRESULT Save() override {
    ++Saves;
    return S_OK;
  }
};

// Offers the application configuration as the host does.
class TTestConfigFactory final : public TDispatchedObject<TTestConfigFactory, Iqx2ConfigFactory> {
 public:
  static constexpr qxcom::InterfaceEntry<TTestConfigFactory> interfaceTable[] = {
      qxcom::interfaceEntry<TTestConfigFactory, Iqx2ConfigFactory>(IID_Iqx2ConfigFactory)};
  qxcom::ComPtr<TTestConfig> Config{new TTestConfig};
  HRESULT Get_AppConfig(Iqx2Config** Result) override {
    *Result = qxcom::ComPtr<Iqx2Config>(Config.get()).detach();
    return S_OK;
  }
  HRESULT GetUserConfig(BSTR, Iqx2Config** Result) override { return Get_AppConfig(Result); }
};

// Answers the quote module's view of the context (IAppContext) as well.
class TShellHost final : public TDispatchedObject<TShellHost, Iqx2AppContext, IAppContext> {
 public:
  static constexpr qxcom::InterfaceEntry<TShellHost> interfaceTable[] = {
      qxcom::interfaceEntry<TShellHost, Iqx2AppContext>(IID_Iqx2AppContext),
      qxcom::interfaceEntry<TShellHost, IAppContext>(IID_IAppContext)};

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
  HRESULT QueryService(GUID ServiceId, IUnknown** Obj) override {
    VARIANT_BOOL found = VARIANT_FALSE;
    return QueryService(ServiceId, Obj, &found);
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

// Saves a window's picture among the screenshots, for a look.
inline void SaveShot(QWidget& Window, const char* Name) {
  Window.grab().save(qxtest::screenshotFolder() + "/" + Name);
}

// Points $XDG_CONFIG_HOME, where the secret store keeps its key, into a
// temporary folder while it lives.
class TScopedKeyFolder {
 public:
  TScopedKeyFolder() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) Saved = old;
    ::setenv("XDG_CONFIG_HOME", Folder.path().toUtf8().constData(), 1);
  }
  ~TScopedKeyFolder() {
    if (Saved.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", Saved.c_str(), 1);
  }
  TScopedKeyFolder(const TScopedKeyFolder&) = delete;
  TScopedKeyFolder& operator=(const TScopedKeyFolder&) = delete;

 private:
  QTemporaryDir Folder;
  std::string Saved;
};

// Offers the application configuration with one saved login ("zhang", its
// password "pw" saved), so that the login dialog can log in offline.
inline qxcom::ComPtr<TTestConfigFactory> OfferSavedLogin(TShellHost& Host) {
  qxcom::ComPtr<TTestConfigFactory> configs(new TTestConfigFactory);
  configs->Config->Values = {{u"Login.Count", u"1"},
                             {u"Login.0.UserName", u"zhang"},
                             {u"Login.0.Password", u"pw"},
                             {u"Login.0.SavePassword", u"True"}};
  Host.Offer(IID_Iqx2ConfigFactory, static_cast<Iqx2ConfigFactory*>(configs.get()));
  return configs;
}

// Offers a message to the host's hooks with the application's modifier state
// set as given (the hooks read that state); Handled tells whether a hook took it.
inline Tqx2AppMessage DispatchWithModifiers(TShellHost& Host, QWidget* Window, uint32_t Message, int32_t WParam,
                                            Qt::KeyboardModifiers Modifiers, bool* Handled = nullptr) {
  QKeyEvent state(QEvent::KeyPress, Qt::Key_unknown, Modifiers);
  QSpontaneKeyEvent::setSpontaneous(&state);
  qApp->notify(Window, &state);
  Tqx2AppMessage record{0, Message, WParam, 0, 0, 0, 0};
  const bool result = Host.Dispatch(record);
  if (Handled) *Handled = result;
  return record;
}

// Answers the next login dialog once it is up.
inline void AnswerLogin(std::function<void(TdlgLoginEx*)> Answer) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, Answer] {
    auto* login = dynamic_cast<TdlgLoginEx*>(QApplication::activeModalWidget());
    if (!login || login->LoggingIn()) return;
    poll->deleteLater();
    Answer(login);
  });
  poll->start(5);
}

// The plug-in object of qxshell, started by a test's host; the last reference
// (the test's) ends it and whatever the plug-in made.
inline qxcom::ComPtr<Iqx2Plugin2> StartShellPlugin(Iqx2AppContext* Host) {
  qxcom::ComPtr<IUnknown> entry;
  if (FAILED(VKNQueryInterface(IID_Iqx2Plugin3, entry.put()))) return {};
  auto started = entry.as<Iqx2Plugin2>(IID_Iqx2Plugin2);
  if (!started || FAILED(started->Initialize(Host))) return {};
  return started;
}

}  // namespace qxshelltest
