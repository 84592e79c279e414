// The hooked connect against proxy programs from Debian on loopback, with the
// destination on 127.0.0.2 (127.0.0.1 itself is never proxied).

#include "tests/relay/loaded_relay.h"
#include "tests/relay/peers.h"
#include "tests/relay/relay_log.h"

#include <Ice/Ice.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

namespace relaytest {
namespace {

// The system account that dante's user-name method checks; TSystemUser sets it up.
constexpr char kDanteUser[] = "vknrelaytest";

std::string randomPassword() {
  std::random_device random;
  std::string password;
  // Sixteen characters from a 32-character set of letters and digits only, so the password can go
  // inside the single quotes of the chpasswd command unescaped.
  for (int i = 0; i < 16; ++i) password += "abcdefghijkmnpqrstuvwxyz23456789"[random() % 32];
  return password;
}

// A system account for dante's user-name method, which checks the system's
// password database. Made for the suite (as root) and removed after it.
class TSystemUser {
 public:
  TSystemUser() {
    // created_ is set only when the account did not exist, so an existing account is reused and
    // never deleted; its password is set either way.
    created_ = ::getpwnam(kDanteUser) == nullptr;
    if (created_ && !run("useradd --system --no-create-home --shell /usr/sbin/nologin " + std::string(kDanteUser)))
      throw std::runtime_error("useradd failed");
    if (!run("echo '" + std::string(kDanteUser) + ":" + password_ + "' | chpasswd"))
      throw std::runtime_error("chpasswd failed");
  }
  ~TSystemUser() {
    if (created_) run("userdel " + std::string(kDanteUser));
  }
  const std::string& password() const { return password_; }

 private:
  // std::system returns 0 when the shell command exits with status 0.
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  std::string password_ = randomPassword();
  bool created_ = false;
};

// Returns the path, so a call can supply a program's config argument inline.
std::string writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return path;
}

struct TRunningProxy {
  uint16_t Port = 0;
  std::unique_ptr<TPeerProgram> Program;
};

// A port found free can be taken by a test running beside this one before
// the proxy binds it: a proxy that ended at start is started on a new port.
TRunningProxy onFreePort(const std::function<std::unique_ptr<TPeerProgram>(uint16_t)>& start) {
  // Up to three ports are tried; the third failure is rethrown. TPeerProgram throws runtime_error
  // both when the program exits at start and when it never accepts.
  for (int attempt = 1;; ++attempt) {
    const uint16_t port = freeLoopbackPort();
    try {
      return {port, start(port)};
    } catch (const std::runtime_error&) {
      if (attempt == 3) throw;
    }
  }
}

TRunningProxy startTinyproxy(const qxtest::TempFolder& folder, const std::string& name, bool basicAuth) {
  return onFreePort([&](uint16_t port) {
    const std::string config = writeFile(folder / (name + ".conf"),
                                         "Port " + std::to_string(port) +
                                             "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 20\nLogLevel "
                                             "Connect\n" +
                                             (basicAuth ? "BasicAuth u p\n" : ""));
    return std::make_unique<TPeerProgram>(std::vector<std::string>{"tinyproxy", "-d", "-c", config},
                                          folder / (name + ".log"), port);
  });
}

TRunningProxy startDante(const qxtest::TempFolder& folder, const std::string& name, const char* method) {
  return onFreePort([&](uint16_t port) {
    const std::string config =
        writeFile(folder / (name + ".conf"),
                  "logoutput: " + folder / (name + ".log") + "\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                      "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: " + method +
                      "\nuser.privileged: root\nuser.unprivileged: nobody\n"
                      "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                      "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  log: connect error\n}\n");
    return std::make_unique<TPeerProgram>(
        std::vector<std::string>{"danted", "-f", config, "-N", "1", "-p", folder / (name + ".pid")},
        folder / (name + ".out"), port);
  });
}

TRunningProxy startMicrosocks(const qxtest::TempFolder& folder) {
  return onFreePort([&](uint16_t port) {
    return std::make_unique<TPeerProgram>(
        std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "u", "-P", "p"},
        folder / "microsocks.log", port);
  });
}

std::string configText(const char* type, const char* host, uint16_t port, const std::string& user = "",
                       const std::string& password = "", const char* extra = "") {
  return std::string("ProxyType=") + type + "\r\nProxyHost=" + host + "\r\nProxyPort=" + std::to_string(port) +
         "\r\nUser=" + user + "\r\npassword=" + password + extra;
}

class RealProxies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made with new so the folder and the proxies last across the suite's tests; TearDownTestSuite
    // deletes the proxies first, stopping their process groups, then the folder.
    folder_ = new qxtest::TempFolder;
    // Aggregate order follows TProxies: the two trailing empty members are the account and the
    // user-name dante, filled only for root.
    proxies_ = new TProxies{startTinyproxy(*folder_, "tinyproxy_auth", true),
                            startTinyproxy(*folder_, "tinyproxy_open", false),
                            startDante(*folder_, "dante_open", "none"),
                            startMicrosocks(*folder_),
                            {},
                            {}};
    // useradd and chpasswd need root; without it the user-name test skips.
    if (::geteuid() == 0) {
      proxies_->DanteAccount = std::make_unique<TSystemUser>();
      proxies_->DanteUser = startDante(*folder_, "dante_user", "username");
    }
  }
  static void TearDownTestSuite() {
    delete proxies_;
    delete folder_;
  }

  // The hook stays in the program after each test, so the config is reset to no proxy before the
  // next test.
  void TearDown() override { relay_.Table->SetConfig("ProxyType=NONE"); }

  // Sets `config`; then a blocking and a non-blocking client each reach the
  // destination through the proxy on `proxyPort` and get 1 MiB echoed.
  void expectTunnel(const std::string& config, uint16_t proxyPort) {
    ASSERT_EQ(relay_.Table->SetConfig(config.c_str()), 0);
    const std::string payload(1 << 20, 'x');
    // Blocking and non-blocking clients must both get 0 from connect, with the tunnel complete.
    for (const int flags : {0, static_cast<int>(SOCK_NONBLOCK)}) {
      SCOPED_TRACE(flags ? "non-blocking" : "blocking");
      TSocket client = tcpSocket(AF_INET, flags);
      const sockaddr_in target = destination_.address();
      ASSERT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0)
          << std::strerror(errno);
      EXPECT_EQ(peerText(client.fd()), "127.0.0.1:" + std::to_string(proxyPort));
      // A 1 MiB payload (1 << 20 bytes) pushes past socket buffers; EXPECT_TRUE rather than
      // EXPECT_EQ keeps a failure from printing both megabyte strings.
      EXPECT_TRUE(roundTrip(client.fd(), payload) == payload);
    }
    const std::vector<std::string> log = logMessages(relay_.LogFile);
    EXPECT_TRUE(hasMessage(log, "connect to 127.0.0.2:" + std::to_string(destination_.port())));
    // The log file is read afresh on each call and holds lines from earlier calls too, so these
    // checks only show that the lines appeared.
    EXPECT_TRUE(hasMessage(log, "CONNECT完成"));
  }

  // Sets `config`; a connect then fails with `error` and the log line that starts with `logPrefix`.
  void expectRefusal(const std::string& config, int error, const std::string& logPrefix) {
    ASSERT_EQ(relay_.Table->SetConfig(config.c_str()), 0);
    TSocket client = tcpSocket();
    const sockaddr_in target = destination_.address();
    // Cleared so that a leftover errno cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target), -1);
    EXPECT_EQ(errno, error) << std::strerror(errno);
    EXPECT_EQ(peerText(client.fd()), "not connected");
    EXPECT_TRUE(anyMessageStartsWith(logMessages(relay_.LogFile), logPrefix));
  }

  struct TProxies {
    TRunningProxy TinyproxyAuth, TinyproxyOpen, DanteOpen, Microsocks;
    // Declared before DanteUser, so destruction stops the user-name dante before the account is
    // removed.
    std::unique_ptr<TSystemUser> DanteAccount;
    TRunningProxy DanteUser;
  };
  static inline qxtest::TempFolder* folder_ = nullptr;
  static inline TProxies* proxies_ = nullptr;

  // The first test to run loads the library; later tests get the same object.
  const TLoadedRelay& relay_ = loadedRelay();
  TEchoServer destination_;
};

TEST_F(RealProxies, HttpConnectThroughTinyproxyWithAndWithoutBasicAuthorization) {
  const uint16_t auth = proxies_->TinyproxyAuth.Port, open = proxies_->TinyproxyOpen.Port;
  expectTunnel(configText("HTTP", "localhost", auth, "u", "p"), auth);
  expectTunnel(configText("HTTP", "127.0.0.1", open), open);
  expectRefusal(configText("HTTP", "127.0.0.1", auth, "u", "wrong"), ECONNREFUSED, "CONNECT失败：HTTP/1.0 401");
}

TEST_F(RealProxies, Socks4AndSocks5ThroughDante) {
  const uint16_t port = proxies_->DanteOpen.Port;
  expectTunnel(configText("SOCKS4", "127.0.0.1", port), port);
  // The proxy type is written in lower case here and is still accepted.
  expectTunnel(configText("socks5", "127.0.0.1", port), port);
}

TEST_F(RealProxies, Socks5WithUserNameAndPasswordThroughDante) {
  if (!proxies_->DanteAccount) GTEST_SKIP() << "dante's user-name method needs a system account: run as root";
  const uint16_t port = proxies_->DanteUser.Port;
  const std::string password = proxies_->DanteAccount->password();
  expectTunnel(configText("SOCKS5", "127.0.0.1", port, kDanteUser, password), port);
  // A wrong password gives ECONNREFUSED, with the status pair (1,1) in the log.
  expectRefusal(configText("SOCKS5", "127.0.0.1", port, kDanteUser, "wrong"), ECONNREFUSED,
                "SOCKS5认证信息失败：(1,1)");
  // With no user name configured, the connect fails with EPROTO and a different log line, not
  // ECONNREFUSED.
  expectRefusal(configText("SOCKS5", "127.0.0.1", port), EPROTO, "不受支持的SOCKS5代理服务器");
}

TEST_F(RealProxies, Socks5WithUserAndPasswordThroughMicrosocks) {
  const uint16_t port = proxies_->Microsocks.Port;
  expectTunnel(configText("SOCKS5", "127.0.0.1", port, "u", "p"), port);
  // Only the prefix up to the status is matched, so any failure status from microsocks passes.
  expectRefusal(configText("SOCKS5", "127.0.0.1", port, "u", "wrong"), ECONNREFUSED, "SOCKS5认证信息失败：(1,");
}

TEST_F(RealProxies, AProxyThatRefusesFallsBackToADirectConnectionWhenAllowed) {
  const uint16_t port = proxies_->TinyproxyAuth.Port;
  // TryConnectDirect is appended through `extra`, on its own CRLF line.
  ASSERT_EQ(
      relay_.Table->SetConfig(configText("HTTP", "127.0.0.1", port, "u", "wrong", "\r\nTryConnectDirect=1").c_str()),
      0);
  TSocket client = tcpSocket();
  const int descriptor = client.fd();
  const sockaddr_in target = destination_.address();
  // The wrong password makes the proxy refuse, yet the blocking connect still returns 0 through
  // the direct fallback.
  ASSERT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
  EXPECT_EQ(client.fd(), descriptor);
  EXPECT_EQ(peerText(client.fd()), "127.0.0.2:" + std::to_string(destination_.port()));
  EXPECT_EQ(roundTrip(client.fd(), "direct"), "direct");
  EXPECT_TRUE(hasMessage(logMessages(relay_.LogFile), "通过代理连接失败，尝试直接连接"));
}

// Ice connects non-blocking from its own threads and takes a connect that
// returns 0 as done: the tunnel must be whole by then.
TEST_F(RealProxies, AnIceClientReachesItsServerThroughDante) {
  const uint16_t proxyPort = proxies_->DanteOpen.Port;
  ASSERT_EQ(relay_.Table->SetConfig(configText("SOCKS5", "127.0.0.1", proxyPort).c_str()), 0);
  Ice::CommunicatorHolder server(Ice::initialize());
  const auto adapter = server->createObjectAdapterWithEndpoints("Server", "tcp -h 127.0.0.2");
  adapter->add(std::make_shared<Ice::Object>(), Ice::stringToIdentity("pinged"));
  adapter->activate();
  const auto endpoint = std::dynamic_pointer_cast<Ice::TCPEndpointInfo>(adapter->getEndpoints().front()->getInfo());
  ASSERT_TRUE(endpoint);

  Ice::InitializationData settings;
  settings.properties = Ice::createProperties();
  // Keeps the client on IPv4 sockets.
  settings.properties->setProperty("Ice.IPv6", "0");
  Ice::CommunicatorHolder client(Ice::initialize(settings));
  const auto pinged = client->stringToProxy("pinged:tcp -h 127.0.0.2 -p " + std::to_string(endpoint->port));
  EXPECT_NO_THROW(pinged->ice_ping());
  const auto connection = std::dynamic_pointer_cast<Ice::TCPConnectionInfo>(pinged->ice_getConnection()->getInfo());
  ASSERT_TRUE(connection);
  // The connection's remote end is the proxy, which shows that Ice's own connect went through the
  // hook.
  EXPECT_EQ(connection->remotePort, proxyPort);
  EXPECT_TRUE(hasMessage(logMessages(relay_.LogFile), "connect to 127.0.0.2:" + std::to_string(endpoint->port)));
}

}  // namespace
}  // namespace relaytest
