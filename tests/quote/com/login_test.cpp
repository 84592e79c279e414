// The login session factory and session against the real glacier2router and
// the stand-in quote service.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/quote/com/routed_login_support.h"
#include "quote/com/COMCommonSession.h"
#include "quote/com/COMError.h"
#include "quote/typed/UserInfoChunkEnum.h"

namespace quote_com_test {
namespace {

using namespace VKN::COM;
using qxcom::ComPtr;
using qxcom::WideString;
using VKN::VKNChunk::UserInfo;

// Fixture over RoutedLoginTest whose helpers open a new factory or reopen the user file on each
// call, so every check sees only what the login code persisted, sent to the service or logged.
class LoginTest : public RoutedLoginTest {
 protected:
  ComPtr<ICommonSessionFactory> makeFactory() {
    // The CInternalContextClient part of the factory is assigned from the fixture's context client
    // before the factory is wrapped and used, so its logins read the fixture's host values and
    // write to its log and folder.
    auto* factory = new CInternalCommonSessionFactory;
    static_cast<CInternalContextClient&>(*factory) = contextClient();
    return ComPtr<ICommonSessionFactory>(factory);
  }

  HRESULT login(ICommonSessionFactory& factory, const std::u16string& user, const std::u16string& password,
                const std::u16string& key, ComPtr<ICommonSession>& session) {
    // The WideString locals stay alive until CreateSessionWithKey returns, because only their
    // get() pointers are passed.
    const WideString u(user), p(password), k(key);
    return factory.CreateSessionWithKey(u.get(), p.get(), k.get(), session.put());
  }

  // Uses a new factory and the password "pw", and drops the session on return. The empty key
  // default lets the test check when a stored key is used.
  HRESULT login(const std::u16string& user, const std::u16string& key = u"") {
    ComPtr<ICommonSession> session;
    return login(*makeFactory(), user, u"pw", key, session);
  }

  // Reads the user file after each call. A non-zero getUser result is reported as nullopt.
  std::optional<UserInfo> stored(const std::string& name) {
    VKN::Util::Handle<VKN::VKNChunk::CUserInfoChunkEnum> users(
        new VKN::VKNChunk::CUserInfoChunkEnum(folder_ / "qx2.ini.bin"));
    UserInfo record;
    if (users->getUser(name, record) != 0) return std::nullopt;
    return record;
  }

  // A fatal assertion in a void helper returns from the helper only, so the calling test keeps
  // running after a failed flush.
  void store(const std::string& name, const std::string& key) {
    VKN::Util::Handle<VKN::VKNChunk::CUserInfoChunkEnum> users(
        new VKN::VKNChunk::CUserInfoChunkEnum(folder_ / "qx2.ini.bin"));
    ASSERT_EQ(users->flush(UserInfo{name, key, 0, 0, 0}), 0);
  }

  // The trailing space in the prefix stops "demo" from matching a longer name such as "demo2". The
  // result is the latest matching line, or "" if there is none.
  static std::string lastLogin(const std::string& user) {
    const auto lines = serviceLines("login: " + user + " ");
    return lines.empty() ? "" : lines.back();
  }

  // Compares whole lines against the fixture's log, so a log line that only contains the text, or
  // adds more to it, does not count.
  bool logged(const std::string& line) const {
    for (const auto& text : log_->Lines)
      if (text == line) return true;
    return false;
  }
};

TEST_F(LoginTest, ALoginHandsOutASessionAndKeepsTheKeyTheServiceIssued) {
  ComPtr<ICommonSession> session;
  ASSERT_EQ(S_OK, login(*makeFactory(), u"demo", u"pw", u"", session)) << lastError().description;
  ASSERT_TRUE(session);
  EXPECT_TRUE(logged("demo 连接服务器 Glacier2/router:tcp -h 127.0.0.1 -p " + std::to_string(standIn().routerPort())));
  EXPECT_TRUE(logged("REMOTE DBVERSION=211\n"));
  EXPECT_EQ(lastLogin("demo"), "login: demo clientversion=225 hardwareid=5050");
  const auto record = stored("demo@127.0.0.1");
  ASSERT_TRUE(record);
  // rfind("K", 0) == 0 holds only when the stored key begins with "K", which is what the service
  // issued.
  EXPECT_EQ(record->text.rfind("K", 0), 0u) << record->text;
  EXPECT_EQ(S_OK, session->Reserved3(1, 2));
}

TEST_F(LoginTest, TheClientVersionSentIsAtLeast217) {
  const std::pair<std::string, std::string> cases[] = {
      {"216", "217"}, {"225", "225"}, {"abc", "217"}, {"", "217"}, {"230x", "217"}};
  for (const auto& [value, sent] : cases) {
    host_->Values["clientversion"] = value;
    ASSERT_EQ(S_OK, login(u"demo")) << value;
    EXPECT_EQ(lastLogin("demo"), "login: demo clientversion=" + sent + " hardwareid=5050") << value;
  }
}

TEST_F(LoginTest, TheUserKeySentIsTheArgumentOrTheStoredOne) {
  // The service locks "locked" with KEY-1.
  EXPECT_EQ(E_FAIL, login(u"locked"));
  // The error is copied now because the next login replaces it.
  const ReportedError refused = lastError();
  EXPECT_EQ(refused.code, QX_ERR_CHECK_USER_KEY);
  EXPECT_NE(refused.description.find("the user key does not match"), std::string::npos) << refused.description;

  ASSERT_EQ(S_OK, login(u"locked", u"KEY-1"));
  ASSERT_TRUE(stored("locked@127.0.0.1"));
  EXPECT_EQ(stored("locked@127.0.0.1")->text, "KEY-1");

  // A stored key under the host is used when the argument is empty; a
  // wrong argument is not replaced by it.
  EXPECT_EQ(S_OK, login(u"locked"));
  EXPECT_EQ(E_FAIL, login(u"locked", u"wrong"));

  // A record under the bare name (left by an older client) is taken once.
  store("locked@127.0.0.1", "stale");
  store("locked", "KEY-1");
  EXPECT_EQ(S_OK, login(u"locked"));
  EXPECT_FALSE(stored("locked"));
  EXPECT_EQ(stored("locked@127.0.0.1")->text, "KEY-1");
}

TEST_F(LoginTest, RefusedLoginsFailWithTheirCodes) {
  ComPtr<ICommonSession> session;
  EXPECT_EQ(E_FAIL, login(*makeFactory(), u"demo", u"wrong", u"", session));
  EXPECT_FALSE(session);
  EXPECT_EQ(lastError().code, QX_ERR_PERMISSION_DENIED);

  // 300 is above the 225 the client sends, so the service rejects the version.
  setSwitches({{"MinClientVersion", "300"}});
  EXPECT_EQ(E_FAIL, login(u"demo"));
  const ReportedError old = lastError();
  EXPECT_EQ(old.code, QX_ERR_NEED_CLIENT_VERSION);
  EXPECT_NE(old.description.find("NeedClientVersionError"), std::string::npos) << old.description;

  // An empty value clears a switch. The injected TimingError turns into E_UNEXPECTED with an ICE
  // error code, and it is also the last log line.
  setSwitches({{"MinClientVersion", ""}, {"Fail.getUserInfo", "TimingError"}});
  EXPECT_EQ(E_UNEXPECTED, login(u"demo"));
  const ReportedError failed = lastError();
  EXPECT_EQ(failed.code, QX_ERR_ICE_EXCEPTION);
  EXPECT_NE(failed.description.find("TimingError"), std::string::npos) << failed.description;
  EXPECT_NE(log_->Lines.back().find("TimingError"), std::string::npos) << log_->Lines.back();
  setSwitches({{"Fail.getUserInfo", ""}});
  EXPECT_EQ(S_OK, login(u"demo")) << "a refused login leaves nothing behind";
}

TEST_F(LoginTest, UnreachableAndMalformedRoutersFailBeforeTheLogin) {
  // Nothing listens on a free loopback port, so the connection is refused. The description starts
  // with "COMNetwork(" and ends with "):\n".
  host_->Values["router"] = "127.0.0.1:" + std::to_string(Testbed::freeLoopbackPort());
  EXPECT_EQ(E_UNEXPECTED, login(u"demo"));
  const ReportedError refused = lastError();
  EXPECT_EQ(refused.code, QX_ERR_CONNECTION_REFUSED);
  EXPECT_EQ(refused.description.rfind("COMNetwork(", 0), 0u) << refused.description;
  EXPECT_EQ(refused.description.substr(refused.description.size() - 3), "):\n") << refused.description;

  // The service's login count is taken before the bad routers. It is unchanged at the end, which
  // shows that none of them reached the service.
  const auto logins = serviceLines("login: ").size();
  // These values lack a host or a port, or contain a space in the host, and each is rejected with
  // a log line naming it.
  for (const char* router : {"hostonly", "host:", "host name:9012", ":9012"}) {
    host_->Values["router"] = router;
    log_->Lines.clear();
    EXPECT_EQ(E_UNEXPECTED, login(u"demo")) << router;
    EXPECT_EQ(lastError().code, QX_ERR_VKN_EXCEPTION) << router;
    EXPECT_TRUE(logged(std::string("property:router not valid(") + router + ").")) << router;
  }
  EXPECT_EQ(serviceLines("login: ").size(), logins);
}

TEST_F(LoginTest, AFactoryKeepsTheRouterOfItsFirstLogin) {
  auto factory = makeFactory();
  ComPtr<ICommonSession> first, second;
  ASSERT_EQ(S_OK, login(*factory, u"demo", u"pw", u"", first));
  // The second login succeeds through the closed port's router value only because the factory
  // still uses the router of its first login.
  host_->Values["router"] = "127.0.0.1:" + std::to_string(Testbed::freeLoopbackPort());
  EXPECT_EQ(S_OK, login(*factory, u"demo", u"pw", u"", second)) << lastError().description;
  EXPECT_TRUE(second);
}

TEST_F(LoginTest, TestRouterMeasuresARouterAndOnlyLogsFailures) {
  auto factory = makeFactory();
  // Clears the thread's error info, so the S_FALSE at the end shows that TestRouter set none.
  SetErrorInfo(0, nullptr);
  const std::string live = standIn().routerAddress();
  EXPECT_GE(factory->TestRouter(live.c_str()), 0);
  EXPECT_TRUE(log_->Lines.empty());

  const std::string closed = "127.0.0.1:" + std::to_string(Testbed::freeLoopbackPort());
  // A refused router returns -1 and adds exactly one log line naming ConnectionRefused. A live
  // router returns a non-negative value and logs nothing.
  EXPECT_EQ(-1, factory->TestRouter(closed.c_str()));
  ASSERT_EQ(log_->Lines.size(), 1u);
  EXPECT_NE(log_->Lines[0].find("ConnectionRefused"), std::string::npos) << log_->Lines[0];

  EXPECT_EQ(-1, factory->TestRouter("hostonly"));
  EXPECT_EQ(log_->Lines.back(), "property:router not valid(hostonly).");
  EXPECT_EQ(-1, factory->TestRouter(nullptr));
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, info.put())) << "TestRouter reports through the log only";
}

TEST_F(LoginTest, UpdateUserKeyLocksTheAccount) {
  auto factory = makeFactory();
  ComPtr<ICommonSession> session;
  ASSERT_EQ(S_OK, login(*factory, u"keyed", u"pw", u"", session));
  const WideString user(u"keyed"), key(u"KEY-9");
  // The key changes on the service but not in the local store. A login with no key then sends the
  // old stored key and fails, and a login with KEY-9 succeeds and stores it.
  ASSERT_EQ(S_OK, session->UpdateUserKey(user.get(), key.get()));
  EXPECT_NE(stored("keyed@127.0.0.1")->text, "KEY-9") << "the next login stores the key";
  EXPECT_EQ(E_FAIL, login(u"keyed")) << "the stored key is the old one";
  EXPECT_EQ(S_OK, login(u"keyed", u"KEY-9"));
  EXPECT_EQ(stored("keyed@127.0.0.1")->text, "KEY-9");

  // The injected CheckUserKeyError maps to E_FAIL with the key error code, and a TimingError maps
  // to E_UNEXPECTED with the ICE code.
  setSwitches({{"Fail.updateUserKey", "CheckUserKeyError"}});
  EXPECT_EQ(E_FAIL, session->UpdateUserKey(user.get(), key.get()));
  const ReportedError refused = lastError();
  EXPECT_EQ(refused.code, QX_ERR_CHECK_USER_KEY);
  EXPECT_NE(refused.description.find("stand-in fault in updateUserKey"), std::string::npos) << refused.description;
  setSwitches({{"Fail.updateUserKey", "TimingError"}});
  EXPECT_EQ(E_UNEXPECTED, session->UpdateUserKey(user.get(), key.get()));
  EXPECT_EQ(lastError().code, QX_ERR_ICE_EXCEPTION);
}

}  // namespace
}  // namespace quote_com_test
