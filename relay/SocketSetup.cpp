/*
 * Records how an unconnected TCP socket was made and set up, and later rebuilds an equal socket on
 * the same descriptor number. Capture reads the domain, type and protocol. It refuses anything but
 * a TCP socket whose TCP_INFO state is TCP_CLOSE, then keeps the status and descriptor flags, a
 * fixed list of integer options and the local address. Replace opens a new socket of the kept
 * domain and applies the flags and options to it. It then resets the old socket with a zero
 * linger, moves the new one onto the old number with dup3, and binds the kept address when one was
 * bound.
 */
#include "relay/SocketSetup.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>

namespace vknrelay {

namespace {

// Once ok is false the short-circuit skips getsockopt and 0 is returned, so several reads can
// share one flag that is checked once at the end.
int intOption(int socket, int level, int name, bool& ok) {
  int value = 0;
  socklen_t size = sizeof value;
  ok = ok && ::getsockopt(socket, level, name, &value, &size) == 0;
  return value;
}

// Neither an address nor a port was bound.
bool isUnbound(const sockaddr_storage& address) {
  // Any family other than AF_INET is read as IPv6. A socket counts as bound when either its
  // address or its port is set, so one bound to a specific address with port 0 still counts.
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return v4.sin_addr.s_addr == htonl(INADDR_ANY) && v4.sin_port == 0;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  return IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr) && v6.sin6_port == 0;
}

// A failing getsockopt counts as not unconnected, so such a socket gets no setup.
bool unconnectedTcp(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  return ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE;
}

}  // namespace

std::optional<TSocketSetup> TSocketSetup::Capture(int Socket) {
  static constexpr TIntOption kCopiedOptions[] = {
      {SOL_SOCKET, SO_REUSEADDR, 0}, {SOL_SOCKET, SO_REUSEPORT, 0},  {SOL_SOCKET, SO_KEEPALIVE, 0},
      {IPPROTO_TCP, TCP_NODELAY, 0}, {IPPROTO_IPV6, IPV6_V6ONLY, 0},
  };
  TSocketSetup setup;
  bool ok = true;
  setup.domain_ = intOption(Socket, SOL_SOCKET, SO_DOMAIN, ok);
  const int type = intOption(Socket, SOL_SOCKET, SO_TYPE, ok);
  const int protocol = intOption(Socket, SOL_SOCKET, SO_PROTOCOL, ok);
  // The type and protocol are checked before TCP_INFO is asked for, so a UDP or other socket has
  // no setup, and neither does a connected one.
  if (!ok || type != SOCK_STREAM || protocol != IPPROTO_TCP || !unconnectedTcp(Socket)) return std::nullopt;
  setup.statusFlags_ = ::fcntl(Socket, F_GETFL);
  setup.descriptorFlags_ = ::fcntl(Socket, F_GETFD);
  for (TIntOption option : kCopiedOptions) {
    // IPV6_V6ONLY is read only on an AF_INET6 socket, so Replace never sets it on an IPv4 one.
    if (option.Level == IPPROTO_IPV6 && setup.domain_ != AF_INET6) continue;
    option.Value = intOption(Socket, option.Level, option.Name, ok);
    setup.options_.push_back(option);
  }
  socklen_t length = sizeof setup.local_;
  ok = ok && ::getsockname(Socket, reinterpret_cast<sockaddr*>(&setup.local_), &length) == 0;
  setup.localLength_ = length;
  setup.bound_ = !isUnbound(setup.local_);
  // fcntl answers -1 on failure; it is checked here together with every earlier step.
  if (!ok || setup.statusFlags_ < 0 || setup.descriptorFlags_ < 0) return std::nullopt;
  return setup;
}

bool TSocketSetup::Replace(int Socket) const {
  // The kept FD_CLOEXEC reaches the target descriptor through dup3's flag, not through this
  // socket's own SOCK_CLOEXEC.
  const int fresh = ::socket(domain_, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fresh < 0) return false;
  bool ok = ::fcntl(fresh, F_SETFL, statusFlags_) == 0;
  for (const TIntOption& option : options_)
    ok = ok && ::setsockopt(fresh, option.Level, option.Name, &option.Value, sizeof option.Value) == 0;
  if (ok) {
    // The old connection is reset as it closes, so that its local port is
    // free again for the bind below.
    const linger abort{1, 0};
    ::setsockopt(Socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ok = ::dup3(fresh, Socket, (descriptorFlags_ & FD_CLOEXEC) ? O_CLOEXEC : 0) == Socket;
  }
  // close may change errno, so the value from the failing step is put back for the caller.
  const int error = errno;
  ::close(fresh);
  errno = error;
  // bind runs only after dup3 succeeded, and only when Capture saw an address or port.
  return ok && (!bound_ || ::bind(Socket, reinterpret_cast<const sockaddr*>(&local_), localLength_) == 0);
}

}  // namespace vknrelay
