#include "relay/HookedConnect.h"
#include "relay/SocketAPI.h"
#include "tests/fakes/hang_guard.h"
#include "tests/relay/peers.h"
#include "tests/relay/relay_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace vknrelay {
namespace {

using namespace relaytest;

// A SOCKS4 reply is eight bytes: a zero version byte, the status (90 grants the request, 91
// rejects it), then a port and address the client does not use.
const std::string kSocks4Granted = bytes({0, 90, 0, 0, 0, 0, 0, 0});
const std::string kSocks4Rejected = bytes({0, 91, 0, 0, 0, 0, 0, 0});

// Wraps the cast and length for IPv4 destinations; the AF_UNIX and IPv6 tests call HookedConnect
// themselves.
int hookedConnect(int fd, const sockaddr_in& address) {
  return HookedConnect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// A SOCKS4 proxy that answers `reply` to one request and then echoes.
TScriptedPeer socks4Proxy(std::string reply, std::string* request = nullptr) {
  return TScriptedPeer([reply = std::move(reply), request](int fd) {
    // Nine bytes is a SOCKS4 CONNECT with an empty user id: version, command, two port bytes, four
    // address bytes and the closing zero. So bytes 4..7 hold the destination address checked in
    // the tunnel test.
    const std::string received = readExactly(fd, 9);
    if (request) *request = received;
    writeAll(fd, reply);
    // After the reply the proxy echoes, so a round trip through the tunnel sees its own bytes
    // without a real destination; it stops when the client closes or no byte arrives within the
    // peer wait.
    for (std::string data; !(data = readExactly(fd, 1)).empty();) writeAll(fd, data);
  });
}

// For a non-blocking connect left in progress: writable within the hang guard and SO_ERROR zero
// means it succeeded; a timeout or a pending error gives false.
bool waitConnected(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  int error = -1;
  socklen_t size = sizeof error;
  return ::poll(&entry, 1, qxtest::kHangGuardMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
         error == 0;
}

class HookedConnectTest : public RelayTest {
 protected:
  void configure(const TvknrelayInfo& info) { StoreConfig(info); }

  TEchoServer destination_;
};

TEST_F(HookedConnectTest, Loopback127001GoesDirectWithoutALogLine) {
  TScriptedPeer proxy = socks4Proxy(kSocks4Granted);
  configure(proxyInfo(pkSOCKS4, proxy.port()));
  TEchoServer local("127.0.0.1");
  TSocket client = tcpSocket();
  ASSERT_EQ(hookedConnect(client.fd(), local.address()), 0);
  EXPECT_EQ(peerText(client.fd()), "127.0.0.1:" + std::to_string(local.port()));
  EXPECT_TRUE(messages().empty());
  // The returned client socket is a temporary closed at once, so the script's read sees end of
  // stream and the destructor's join returns without waiting out the peer timeout.
  proxy.connectClient();  // ends the proxy's wait
}

TEST_F(HookedConnectTest, WithoutAProxyEveryConnectIsLoggedAndGoesDirect) {
  TSocket client = tcpSocket();
  // With no proxy stored, the connect still goes direct but is logged with its destination.
  ASSERT_EQ(hookedConnect(client.fd(), destination_.address()), 0);
  EXPECT_EQ(peerText(client.fd()), "127.0.0.2:" + std::to_string(destination_.port()));
  EXPECT_EQ(messages(), std::vector<std::string>{"connect to 127.0.0.2:" + std::to_string(destination_.port())});
}

TEST_F(HookedConnectTest, AProxiedSocketIsConnectedToTheProxyAndTunnelled) {
  std::string request;
  TScriptedPeer proxy = socks4Proxy(kSocks4Granted, &request);
  configure(proxyInfo(pkSOCKS4, proxy.port()));
  // Non-blocking, yet HookedConnect returns 0: the handshake is finished before it returns, and
  // the caller's O_NONBLOCK is on the socket afterwards.
  TSocket client = tcpSocket(AF_INET, SOCK_NONBLOCK);
  ASSERT_EQ(hookedConnect(client.fd(), destination_.address()), 0);
  EXPECT_EQ(peerText(client.fd()), "127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_TRUE(::fcntl(client.fd(), F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(request.substr(4, 4), bytes({127, 0, 0, 2}));
  // Connecting again, as callers do to learn whether a non-blocking connect
  // has finished, is the kernel's business and leaves the tunnel alone.
  const int again = hookedConnect(client.fd(), destination_.address());
  // Either result is accepted, since the kernel answers a second connect on a connected socket
  // with 0 or EISCONN.
  EXPECT_TRUE(again == 0 || errno == EISCONN) << std::strerror(errno);
  EXPECT_EQ(roundTrip(client.fd(), "through the tunnel"), "through the tunnel");
  const std::vector<std::string> log = messages();
  // Exactly one line for the destination, so the repeated connect added no second proxied attempt.
  EXPECT_EQ(std::count(log.begin(), log.end(), "connect to 127.0.0.2:" + std::to_string(destination_.port())), 1);
  ::shutdown(client.fd(), SHUT_RDWR);
}

TEST_F(HookedConnectTest, TheDirectFallbackUsesAFreshSocketWithTheCallersSetup) {
  // Runs once blocking and once non-blocking, because the replacement socket must copy the
  // caller's blocking mode as well as its other setup.
  for (const bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    TScriptedPeer proxy = socks4Proxy(kSocks4Rejected);
    TvknrelayInfo info = proxyInfo(pkSOCKS4, proxy.port());
    // With TryConnectDirect, the proxy's rejection leads to a direct connect instead of a failure.
    info.TryConnectDirect = true;
    configure(info);
    TSocket client = tcpSocket(AF_INET, nonBlocking ? SOCK_NONBLOCK : 0);
    const int one = 1;
    ASSERT_EQ(::setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one), 0);
    const sockaddr_in local = ipv4Address("127.0.0.3", 0);
    ASSERT_EQ(::bind(client.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);

    const int result = hookedConnect(client.fd(), destination_.address());
    if (nonBlocking) {
      // A non-blocking caller sees the usual -1 with EINPROGRESS from the direct attempt and
      // finishes it with waitConnected.
      ASSERT_EQ(result, -1);
      ASSERT_EQ(errno, EINPROGRESS);
      ASSERT_TRUE(waitConnected(client.fd()));
    } else {
      ASSERT_EQ(result, 0) << std::strerror(errno);
    }
    EXPECT_EQ(peerText(client.fd()), "127.0.0.2:" + std::to_string(destination_.port()));
    EXPECT_TRUE(localText(client.fd()).starts_with("127.0.0.3:"));
    EXPECT_EQ(static_cast<bool>(::fcntl(client.fd(), F_GETFL) & O_NONBLOCK), nonBlocking);
    // tcpSocket asks for SOCK_CLOEXEC, so the close-on-exec flag must survive on the descriptor
    // too.
    EXPECT_TRUE(::fcntl(client.fd(), F_GETFD) & FD_CLOEXEC);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ::getsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
    EXPECT_EQ(noDelay, 1);
    EXPECT_EQ(roundTrip(client.fd(), "direct"), "direct");
    const std::vector<std::string> log = messages();
    // The first line quotes the proxy's reply bytes 0 and 91; the second announces the direct
    // attempt.
    EXPECT_TRUE(hasMessage(log, "CONNECT失败：(0,91)"));
    EXPECT_TRUE(hasMessage(log, "通过代理连接失败，尝试直接连接"));
  }
}

TEST_F(HookedConnectTest, WithoutTheFallbackAFailureLeavesAnUnconnectedSocketAndErrno) {
  TScriptedPeer proxy = socks4Proxy(kSocks4Rejected);
  configure(proxyInfo(pkSOCKS4, proxy.port()));
  TSocket client = tcpSocket();
  errno = 0;
  // Without the fallback, the rejection surfaces as -1 with errno ECONNREFUSED.
  EXPECT_EQ(hookedConnect(client.fd(), destination_.address()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(peerText(client.fd()), "not connected");
  // The caller may still use the socket as it is.
  const sockaddr_in target = destination_.address();
  // Connecting the same socket with NextConnect succeeds, so the failed proxy attempt left it
  // unconnected and usable.
  EXPECT_EQ(NextConnect(client.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);

  // A port with no listener: the connection to the proxy itself is refused, which also reports
  // ECONNREFUSED.
  configure(proxyInfo(pkSOCKS4, freeLoopbackPort()));
  TSocket refused = tcpSocket();
  EXPECT_EQ(hookedConnect(refused.fd(), destination_.address()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST_F(HookedConnectTest, DatagramAndLocalSocketsPassStraightThrough) {
  TScriptedPeer proxy = socks4Proxy(kSocks4Granted);
  configure(proxyInfo(pkSOCKS4, proxy.port()));
  TSocket udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // A UDP socket connects straight to the destination; the log check below shows neither it nor
  // the local socket was logged.
  EXPECT_EQ(hookedConnect(udp.fd(), destination_.address()), 0);
  EXPECT_EQ(peerText(udp.fd()), "127.0.0.2:" + std::to_string(destination_.port()));

  sockaddr_un address;
  const TSocket listener = listenOnPath(folder_ / "local.socket", address);
  TSocket local(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // AF_UNIX addresses are passed on unchanged.
  EXPECT_EQ(HookedConnect(local.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(messages().empty());
  proxy.connectClient();  // ends the proxy's wait
}

TEST_F(HookedConnectTest, AnIpv6SocketReachesTheIpv4ProxyThroughTheMappedAddress) {
  // A minimal SOCKS5 proxy: it accepts the three-byte greeting with method 0 (no authentication)
  // and reads a 22-byte CONNECT request (four header bytes, a 16-byte IPv6 address, two port
  // bytes). If the address type is 4 (IPv6), it replies success with a zero IPv4 bound address.
  TScriptedPeer proxy([](int fd) {
    const std::string greeting = readExactly(fd, 3);
    writeAll(fd, bytes({5, 0}));
    const std::string request = readExactly(fd, 22);
    if (request.substr(0, 4) == bytes({5, 1, 0, 4})) writeAll(fd, bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  });
  configure(proxyInfo(pkSOCKS5, proxy.port()));
  TSocket client = tcpSocket(AF_INET6);
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_port = htons(443);
  ::inet_pton(AF_INET6, "2001:db8::5", &target.sin6_addr);
  EXPECT_EQ(HookedConnect(client.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
  EXPECT_EQ(peerText(client.fd()), "[::ffff:127.0.0.1]:" + std::to_string(proxy.port()));
  // The log shows the IPv6 destination in brackets, followed by port 443.
  EXPECT_TRUE(hasMessage(messages(), "connect to [2001:db8::5]:443"));
}

}  // namespace
}  // namespace vknrelay
