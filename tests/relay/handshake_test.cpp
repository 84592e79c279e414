/*
 * Runs each proxy handshake (HTTP CONNECT, SOCKS4, SOCKS5) over a real socket against a scripted
 * peer thread. The peer reads fixed byte counts or a whole header, answers, and then sends four
 * bytes as the destination would. Each test checks the return code (0 or an errno value), the
 * exact bytes sent, that only the proxy's reply was consumed, and the log lines left behind.
 * Further cases cover connecting to the proxy itself, SOCKS4's refusal of IPv6, Base64 and host
 * resolution.
 */
#include "relay/ProxyHandshake.h"
#include "relay/SocketAPI.h"
#include "tests/fakes/hang_guard.h"
#include "tests/relay/peers.h"
#include "tests/relay/relay_fixture.h"

#include <arpa/inet.h>

#include <chrono>

namespace vknrelay {
namespace {

using namespace relaytest;

// FromSockAddr's result is dereferenced without a check, so only an address it accepts may be
// passed.
TDestination ipv4Target(const char* dotted, uint16_t port) {
  const sockaddr_in address = ipv4Address(dotted, port);
  return *TDestination::FromSockAddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

TDestination ipv6Target(const char* text, uint16_t port) {
  // Zeroed first so flow and scope fields are 0; only family, port and address are filled in.
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  ::inet_pton(AF_INET6, text, &address.sin6_addr);
  return *TDestination::FromSockAddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

const TDestination kTarget = ipv4Target("127.0.0.2", 8080);  // port bytes 0x1F 0x90
// The destination as the SOCKS requests carry it: four address bytes here and the port big-endian
// in kPortBytes.
const std::string kTargetBytes = bytes({127, 0, 0, 2});
const std::string kPortBytes = bytes({0x1F, 0x90});
// The peer sends this after its script; on success sizeof minus one, 4 bytes, is read back.
constexpr char kAfterTunnel[] = "DATA";

// What a handshake against a scripted proxy did.
struct THandshakeRun {
  // Stays -1 until the handshake returns; 0 is success, anything else an errno value.
  int Result = -1;
  std::string Request;        // bytes the proxy received
  std::string FollowingData;  // what the caller reads after the handshake
};

// One round of the proxy's side: it reads ReadSize bytes (the header up to its
// blank line when 0) and answers Reply.
struct TExchange {
  size_t ReadSize;
  std::string Reply;
};

// Runs `handshake` against a proxy that plays `exchanges` and then sends
// kAfterTunnel, as the destination would.
template <typename Handshake>
THandshakeRun runAgainst(Handshake handshake, const TvknrelayInfo& info, std::vector<TExchange> exchanges,
                         const TDestination& target = kTarget) {
  THandshakeRun run;
  TScriptedPeer proxy([&](int fd) {
    for (const TExchange& exchange : exchanges) {
      run.Request += exchange.ReadSize ? readExactly(fd, exchange.ReadSize) : readUntil(fd, "\r\n\r\n");
      writeAll(fd, exchange.Reply);
    }
    writeAll(fd, kAfterTunnel);
  });
  TSocket client = proxy.connectClient();
  run.Result = handshake(client.fd(), target, info);
  // join() must come before Request is read, because the peer thread appends to it.
  proxy.join();
  // Only success leaves the stream at the destination's bytes; reading exactly four of them shows
  // the handshake took no more than its reply.
  if (run.Result == 0) run.FollowingData = readExactly(client.fd(), sizeof kAfterTunnel - 1);
  return run;
}

class Handshake : public RelayTest {};

TEST_F(Handshake, HttpSendsBothBasicHeadersAndLeavesTheDestinationsBytesUnread) {
  const THandshakeRun run = runAgainst(HttpHandshake, proxyInfo(pkHTTP, 1),
                                       {{0, "HTTP/1.1 200 Connection established\r\nProxy-agent: test\r\n\r\n"}});
  EXPECT_EQ(run.Result, 0);
  // With no user, both headers carry the colon alone, which the Base64 case below encodes as Og==;
  // an IPv4 destination goes as host:port.
  EXPECT_EQ(run.Request,
            "CONNECT 127.0.0.2:8080 HTTP/1.1\r\nProxy-Authorization: Basic Og==\r\nAuthorization: Basic Og==\r\n\r\n");
  // The Proxy-agent line was read up to the blank line and no further.
  EXPECT_EQ(run.FollowingData, kAfterTunnel);
  EXPECT_TRUE(hasMessage(messages(), "CONNECT完成"));

  const THandshakeRun withUser = runAgainst(HttpHandshake, proxyInfo(pkHTTP, 1, "user", "pass"),
                                            {{0, "HTTP/1.0 200\r\n\r\n"}}, ipv6Target("2001:db8::1", 443));
  EXPECT_EQ(withUser.Result, 0);
  // An IPv6 destination is bracketed before its port, and an HTTP/1.0 status line is accepted.
  EXPECT_EQ(withUser.Request,
            "CONNECT [2001:db8::1]:443 HTTP/1.1\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n"
            "Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
}

TEST_F(Handshake, HttpAcceptsOnlyAStatusLineOf200WithAWholeHeader) {
  struct TCase {
    std::string Reply;
    int Error;
    const char* LogPrefix;
  };
  // Only the code on the first line counts: a 200 in another header, a four-digit code and a line
  // without the HTTP version are all refused and logged with that line; a 20000-byte header is a
  // format error instead.
  const TCase cases[] = {
      {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 1200\r\n\r\n", ECONNREFUSED,
       "CONNECT失败：HTTP/1.1 407 Proxy Authentication Required"},
      {"HTTP/1.1 403 Forbidden\r\nX-Status: 200\r\n\r\n", ECONNREFUSED, "CONNECT失败：HTTP/1.1 403"},
      {"HTTP/1.1 2000 Odd\r\n\r\n", ECONNREFUSED, "CONNECT失败：HTTP/1.1 2000"},
      {"200 OK\r\n\r\n", ECONNREFUSED, "CONNECT失败：200 OK"},
      {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n", EPROTO, "服务器返回格式不正确"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Reply.substr(0, 40));
    EXPECT_EQ(runAgainst(HttpHandshake, proxyInfo(pkHTTP, 1), {{0, test.Reply}}).Result, test.Error);
    EXPECT_TRUE(anyMessageStartsWith(messages(), test.LogPrefix));
  }
}

TEST_F(Handshake, HttpFailsWhenTheProxyHangsUpOrStaysSilent) {
  TScriptedPeer hangsUp([](int fd) {
    // The reply ends before any blank line, which the handshake reports as ECONNRESET with a
    // format message.
    readUntil(fd, "\r\n\r\n");
    writeAll(fd, "OK\r\n");
  });
  TSocket client = hangsUp.connectClient();
  EXPECT_EQ(HttpHandshake(client.fd(), kTarget, proxyInfo(pkHTTP, 1)), ECONNRESET);
  EXPECT_TRUE(hasMessage(messages(), "服务器返回格式不正确"));

  // Never answers; its read ends only when the client side is shut down after the check.
  TScriptedPeer silent([](int fd) { readExactly(fd, 1 << 20); });
  TSocket waiting = silent.connectClient();
  TvknrelayInfo info = proxyInfo(pkHTTP, 1);
  info.TimeOut = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpHandshake(waiting.fd(), kTarget, info), ETIMEDOUT);
  // Ending well inside kPromptly shows info.TimeOut, in milliseconds, sets the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, qxtest::kPromptly) << "the 300 ms asked, not the default";
  ::shutdown(waiting.fd(), SHUT_RDWR);
}

TEST_F(Handshake, Socks4SendsNineBytesAndNeedsStatus90) {
  // Version 4, command 1, port, IPv4 address, then the empty user ID's terminating zero: 9 bytes.
  const std::string request = bytes({4, 1}) + kPortBytes + kTargetBytes + bytes({0});
  const THandshakeRun granted =
      runAgainst(Socks4Handshake, proxyInfo(pkSOCKS4, 1), {{9, bytes({0, 90, 0, 0, 0, 0, 0, 0})}});
  EXPECT_EQ(granted.Result, 0);
  EXPECT_EQ(granted.Request, request);
  EXPECT_EQ(granted.FollowingData, kAfterTunnel);

  // Refused, and a grant that does not come with the reply version 0.
  for (const auto& [reply, log] : {std::pair{bytes({0, 91, 0, 0, 0, 0, 0, 0}), "CONNECT失败：(0,91)"},
                                   std::pair{bytes({4, 90, 0, 0, 0, 0, 0, 0}), "CONNECT失败：(4,90)"}}) {
    SCOPED_TRACE(log);
    EXPECT_EQ(runAgainst(Socks4Handshake, proxyInfo(pkSOCKS4, 1), {{9, reply}}).Result, ECONNREFUSED);
    EXPECT_TRUE(hasMessage(messages(), log));
  }
}

TEST_F(Handshake, Socks5WithoutUserOffersNoAuthentication) {
  const THandshakeRun run = runAgainst(Socks5Handshake, proxyInfo(pkSOCKS5, 1),
                                       {{3, bytes({5, 0})}, {10, bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x04, 0x38})}});
  EXPECT_EQ(run.Result, 0);
  EXPECT_EQ(run.Request, bytes({5, 1, 0}) + bytes({5, 1, 0, 1}) + kTargetBytes + kPortBytes);
  EXPECT_EQ(run.FollowingData, kAfterTunnel);
  const std::vector<std::string> log = messages();
  EXPECT_TRUE(hasMessage(log, "SOCKS5握手成功[0]"));
  EXPECT_TRUE(hasMessage(log, "CONNECT完成"));
}

TEST_F(Handshake, Socks5SendsUserAndPasswordCutTo255Bytes) {
  const std::string user(300, 'u');
  const THandshakeRun run = runAgainst(
      Socks5Handshake, proxyInfo(pkSOCKS5, 1, user, "pw"),
      {{3, bytes({5, 2})}, {1 + 1 + 255 + 1 + 2, bytes({1, 0})}, {10, bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}});
  EXPECT_EQ(run.Result, 0);
  EXPECT_EQ(run.Request.substr(0, 3), bytes({5, 1, 2}));
  EXPECT_EQ(run.Request.substr(3, 2 + 255 + 3), bytes({1, 255}) + std::string(255, 'u') + bytes({2}) + "pw");
  EXPECT_TRUE(hasMessage(messages(), "SOCKS5认证成功"));
}

TEST_F(Handshake, Socks5ReadsTheWholeReplyWhateverItsBoundAddress) {
  const std::string domain = "proxy.example";
  // Address type 3 carries a length byte and then the name, type 4 sixteen bytes; both end in a
  // 2-byte port. Reading DATA afterwards proves the reply was consumed to its end.
  const std::string byName = bytes({5, 0, 0, 3, static_cast<int>(domain.size())}) + domain + bytes({0, 80});
  const std::string byIpv6 = bytes({5, 0, 0, 4}) + std::string(16, '\x01') + bytes({0, 80});
  for (const std::string& connectReply : {byName, byIpv6}) {
    const THandshakeRun run =
        runAgainst(Socks5Handshake, proxyInfo(pkSOCKS5, 1), {{3, bytes({5, 0})}, {10, connectReply}});
    EXPECT_EQ(run.Result, 0);
    EXPECT_EQ(run.FollowingData, kAfterTunnel);
  }
}

TEST_F(Handshake, Socks5CarriesIpv6DestinationsAsAddressType4) {
  const TDestination target = ipv6Target("2001:db8::7", 443);
  // The IPv6 request is 4+16+2 = 22 bytes; the bound address in the reply may still be IPv4.
  const THandshakeRun run = runAgainst(Socks5Handshake, proxyInfo(pkSOCKS5, 1),
                                       {{3, bytes({5, 0})}, {22, bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})}}, target);
  EXPECT_EQ(run.Result, 0);
  EXPECT_EQ(run.Request.substr(3),
            bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0x01, 0xBB}));
}

TEST_F(Handshake, Socks5RefusalsAreReportedWithTheirBytes) {
  struct TCase {
    std::string Reply;  // to the greeting, and what follows it
    bool HangUp;        // after the reply
    std::string User;
    int Error;
    const char* Log;
  };
  // 0xFF or a greeting reply of version 4 means an unsupported proxy, (1,1) a failed sign-in and
  // (5,5) a non-zero connect code. An unknown address type 9 after success is a format error, and
  // one byte followed by a hang-up gives ECONNRESET.
  const TCase cases[] = {
      {bytes({5, 0xFF}), false, "", EPROTO, "不受支持的SOCKS5代理服务器"},
      {bytes({4, 0}), false, "", EPROTO, "不受支持的SOCKS5代理服务器"},
      {bytes({5, 2, 1, 1}), false, "u", ECONNREFUSED, "SOCKS5认证信息失败：(1,1)"},
      {bytes({5, 0, 5, 5, 0, 1}), false, "", ECONNREFUSED, "CONNECT失败：(5,5)"},
      {bytes({5, 0, 5, 0, 0, 9}), false, "", EPROTO, "服务器返回格式不正确"},
      {bytes({5}), true, "", ECONNRESET, "接收SOCKS5握手信息失败2,0"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Log);
    TScriptedPeer proxy([&](int fd) {
      readExactly(fd, 3);
      writeAll(fd, test.Reply);
      if (!test.HangUp) readExactly(fd, 1 << 20);  // whatever follows, until the client hangs up
    });
    TSocket client = proxy.connectClient();
    EXPECT_EQ(Socks5Handshake(client.fd(), kTarget, proxyInfo(pkSOCKS5, 1, test.User, "p")), test.Error);
    ::shutdown(client.fd(), SHUT_RDWR);
    // The client is shut down first so the peer's long read ends and join() can return.
    proxy.join();
    EXPECT_TRUE(hasMessage(messages(), test.Log));
  }
}

TEST_F(Handshake, ConnectingToTheProxyReportsWhyItFailed) {
  TSocket refused = tcpSocket();
  // A free loopback port refuses the connection; the log carries the proxy host and the system's
  // error text.
  EXPECT_EQ(ConnectToProxy(refused.fd(), AF_INET, proxyInfo(pkSOCKS5, freeLoopbackPort())), ECONNREFUSED);
  EXPECT_TRUE(hasMessage(messages(), "连接代理服务器127.0.0.1失败：Connection refused"));

  // An address ending in .0 is refused as ResolveHost does below, and an unresolvable name fails
  // as well; both give EHOSTUNREACH and a settings message.
  for (const char* host : {"10.1.2.0", "no-such-host.invalid"}) {
    TvknrelayInfo info = proxyInfo(pkSOCKS5, 1080);
    info.ProxyHost = host;
    TSocket socket = tcpSocket();
    EXPECT_EQ(ConnectToProxy(socket.fd(), AF_INET, info), EHOSTUNREACH);
    EXPECT_TRUE(hasMessage(messages(), std::string("代理服务器设置错误：") + host));
  }
}

TEST_F(Handshake, Socks4CannotCarryIpv6AndDoesNotTry) {
  TSocket socket = tcpSocket(AF_INET6);
  const TvknrelayInfo info = proxyInfo(pkSOCKS4, freeLoopbackPort());
  EXPECT_EQ(TunnelThroughProxy(socket.fd(), AF_INET6, ipv6Target("2001:db8::1", 80), info), ENETUNREACH);
  // Exactly one message: a connect to the free port would have logged a refusal too, so the proxy
  // is never tried.
  EXPECT_EQ(messages(), std::vector<std::string>{"SOCKS4代理不能连接IPv6地址[2001:db8::1]"});
}

TEST(SocketAPI, Base64EncodesWithPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {":", "Og=="}, {"u:", "dTo="}, {"u:p", "dTpw"}, {"user:pass", "dXNlcjpwYXNz"}, {"\xff\xfe", "//4="}};
  for (const auto& [text, encoded] : cases) EXPECT_EQ(TSocketAPI::Base64Encode(text), encoded) << text;
}

TEST(SocketAPI, ResolvesDottedAddressesAndRefusesThoseEndingInZero) {
  in_addr address{};
  EXPECT_TRUE(TSocketAPI::ResolveHost("127.0.0.2", address));
  EXPECT_EQ(TSocketAPI::AddressToText(address), "127.0.0.2");
  EXPECT_TRUE(TSocketAPI::ResolveHost("localhost", address));
  // A dotted address ending in 0 is refused, while a name such as localhost is resolved.
  EXPECT_FALSE(TSocketAPI::ResolveHost("192.168.1.0", address));
}

}  // namespace
}  // namespace vknrelay
