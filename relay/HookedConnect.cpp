#include "relay/HookedConnect.h"

#include "relay/ProxyHandshake.h"
#include "relay/RelayInfo.h"
#include "relay/RelayLog.h"
#include "relay/SocketAPI.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace vknrelay {

namespace {

// Set while this thread runs the hook: connects made meanwhile (name
// resolution of the proxy host) go direct.
thread_local bool insideHook = false;

class TInsideHook {
public:
  TInsideHook() { insideHook = true; }
  ~TInsideHook() { insideHook = false; }
  TInsideHook(const TInsideHook&) = delete;
  TInsideHook& operator=(const TInsideHook&) = delete;
};

struct TIntOption {
  int Level;
  int Name;
  int Value;
};

int intOption(int socket, int level, int name, bool& ok) {
  int value = 0;
  socklen_t size = sizeof value;
  ok = ok && ::getsockopt(socket, level, name, &value, &size) == 0;
  return value;
}

// Neither an address nor a port was bound.
bool isUnbound(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return v4.sin_addr.s_addr == htonl(INADDR_ANY) && v4.sin_port == 0;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  return IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr) && v6.sin6_port == 0;
}

// How the caller made and set up its socket, taken before the socket is
// touched, so that a fresh socket can stand in for it when the proxy fails.
class TSocketSetup {
public:
  // Only a TCP socket that is neither connected nor connecting has a setup;
  // anything else is left to the unhooked connect.
  static std::optional<TSocketSetup> Capture(int socket) {
    TSocketSetup setup;
    bool ok = true;
    setup.domain_ = intOption(socket, SOL_SOCKET, SO_DOMAIN, ok);
    const int type = intOption(socket, SOL_SOCKET, SO_TYPE, ok);
    const int protocol = intOption(socket, SOL_SOCKET, SO_PROTOCOL, ok);
    if (!ok || type != SOCK_STREAM || protocol != IPPROTO_TCP || !unconnected(socket)) return std::nullopt;
    setup.statusFlags_ = ::fcntl(socket, F_GETFL);
    setup.descriptorFlags_ = ::fcntl(socket, F_GETFD);
    for (TIntOption option : kCopiedOptions) {
      if (option.Level == IPPROTO_IPV6 && setup.domain_ != AF_INET6) continue;
      option.Value = intOption(socket, option.Level, option.Name, ok);
      setup.options_.push_back(option);
    }
    socklen_t length = sizeof setup.local_;
    ok = ok && ::getsockname(socket, reinterpret_cast<sockaddr*>(&setup.local_), &length) == 0;
    setup.bound_ = !isUnbound(setup.local_);
    setup.localLength_ = length;
    if (!ok || setup.statusFlags_ < 0 || setup.descriptorFlags_ < 0) return std::nullopt;
    return setup;
  }

  // Puts a fresh unconnected socket with this setup in place of `socket`
  // (same descriptor number); false with errno set when that fails.
  bool Replace(int socket) const {
    const int fresh = ::socket(domain_, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fresh < 0) return false;
    bool ok = ::fcntl(fresh, F_SETFL, statusFlags_) == 0;
    for (const TIntOption& option : options_)
      ok = ok && ::setsockopt(fresh, option.Level, option.Name, &option.Value, sizeof option.Value) == 0;
    // The old connection is reset as it closes, so that its local port is
    // free again for the bind below.
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    const int cloexec = (descriptorFlags_ & FD_CLOEXEC) ? O_CLOEXEC : 0;
    ok = ok && ::dup3(fresh, socket, cloexec) == socket;
    const int error = errno;
    ::close(fresh);
    errno = error;
    return ok && (!bound_ || ::bind(socket, reinterpret_cast<const sockaddr*>(&local_), localLength_) == 0);
  }

private:
  static constexpr TIntOption kCopiedOptions[] = {
      {SOL_SOCKET, SO_REUSEADDR, 0}, {SOL_SOCKET, SO_REUSEPORT, 0}, {SOL_SOCKET, SO_KEEPALIVE, 0},
      {IPPROTO_TCP, TCP_NODELAY, 0}, {IPPROTO_IPV6, IPV6_V6ONLY, 0},
  };

  static bool unconnected(int socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE;
  }

  int domain_ = AF_INET;
  int statusFlags_ = 0;
  int descriptorFlags_ = 0;
  std::vector<TIntOption> options_;
  sockaddr_storage local_{};
  socklen_t localLength_ = 0;
  bool bound_ = false;
};

}  // namespace

int HookedConnect(int Socket, const sockaddr* Address, socklen_t AddressLength) {
  if (insideHook) return NextConnect(Socket, Address, AddressLength);
  const std::optional<TDestination> target = TDestination::FromSockAddr(Address, AddressLength);
  if (!target || target->IsLoopback()) return NextConnect(Socket, Address, AddressLength);
  const std::optional<TSocketSetup> setup = TSocketSetup::Capture(Socket);
  if (!setup) return NextConnect(Socket, Address, AddressLength);

  const TInsideHook guard;
  WriteLog("connect to " + target->Text());
  const TvknrelayInfo info = CurrentConfig();
  if (info.Kind == pkNone) return NextConnect(Socket, Address, AddressLength);
  const int error = TunnelThroughProxy(Socket, Address->sa_family, *target, info);
  if (error == 0) return 0;
  // The socket may be connected to the proxy by now: it is of no use to the caller.
  if (!setup->Replace(Socket)) return -1;
  if (info.TryConnectDirect) {
    WriteLog("通过代理连接失败，尝试直接连接");
    return NextConnect(Socket, Address, AddressLength);
  }
  errno = error;
  return -1;
}

}  // namespace vknrelay
