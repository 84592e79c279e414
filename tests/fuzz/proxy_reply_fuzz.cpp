// A proxy's replies to the three handshakes over a socket pair: the first
// byte of an input picks the handshake (HTTP, SOCKS4, SOCKS5 without and with
// a user) and the destination's address family (SOCKS4 reaches IPv4 only);
// the rest is all the proxy sends before it stops. A handshake that succeeds
// has read its reply to the end and not a byte further: what follows is the
// destination's data and stays on the socket for the caller.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/ProxyHandshake.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace vknrelay;

// Replies longer than this may not fit the socket pair's buffer.
constexpr std::size_t kLongestReply = 32 * 1024;

TDestination destination(bool v6) {
  TDestination target;
  target.Family = v6 ? AF_INET6 : AF_INET;
  target.Address = v6 ? std::array<uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}
                      : std::array<uint8_t, 16>{127, 0, 0, 2};
  target.Port = 8080;
  return target;
}

// The length of the reply a successful handshake reads from the proxy.
std::optional<std::size_t> replyLength(int kind, std::string_view reply) {
  switch (kind) {
    case 0: {
      const std::size_t end = reply.find("\r\n\r\n");
      return end == std::string_view::npos ? std::nullopt : std::optional(end + 4);
    }
    case 1:
      return 8;
    default: {
      const std::size_t connect = reply.size() > 1 && reply[1] == 2 ? 4 : 2;  // after the user's check
      if (reply.size() < connect + 4) return std::nullopt;
      switch (reply[connect + 3]) {
        case 1:
          return connect + 4 + 6;
        case 4:
          return connect + 4 + 18;
        case 3:
          return reply.size() > connect + 4 ? std::optional(connect + 5 + std::uint8_t(reply[connect + 4]) + 2)
                                            : std::nullopt;
        default:
          return std::nullopt;
      }
    }
  }
}

std::string readToTheEnd(int socket) {
  std::string rest;
  char buffer[4096];
  for (ssize_t got; (got = ::read(socket, buffer, sizeof buffer)) > 0;) rest.append(buffer, std::size_t(got));
  return rest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLongestReply) return 0;
  const int kind = data[0] % 4;
  const TDestination target = destination(kind != 1 && (data[0] & 4));
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);

  int sockets[2];
  qxfuzz::require(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) == 0, "a socket pair");
  const int client = sockets[0], proxy = sockets[1];
  qxfuzz::require(::write(proxy, reply.data(), reply.size()) == ssize_t(reply.size()), "the reply is sent whole");
  ::shutdown(proxy, SHUT_WR);

  TvknrelayInfo info;
  info.Kind = kind == 0 ? pkHTTP : kind == 1 ? pkSOCKS4 : pkSOCKS5;
  info.TimeOut = 1000;
  info.User = kind == 3 ? "user" : "";
  info.Password = "secret";
  const int result = kind == 0   ? HttpHandshake(client, target, info)
                     : kind == 1 ? Socks4Handshake(client, target, info)
                                 : Socks5Handshake(client, target, info);
  if (result == 0) {
    const std::optional<std::size_t> length = replyLength(kind, reply);
    qxfuzz::require(length && *length <= reply.size(), "a handshake succeeds on a whole reply only");
    qxfuzz::require(readToTheEnd(client) == reply.substr(*length), "what follows the reply stays on the socket");
  }
  ::close(client);
  ::close(proxy);
  return 0;
}
