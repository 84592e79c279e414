#pragma once
// Connecting a socket to the configured proxy and having the proxy open a
// tunnel to the caller's destination (HTTP CONNECT, SOCKS4, SOCKS5).
// Each step writes its log line; failures return the errno value that the
// caller of connect should see (0 on success).

#include "relay/RelayInfo.h"

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vknrelay {

struct TDestination {
  int Family = AF_INET;               // AF_INET also for an IPv4 address mapped into IPv6
  std::array<uint8_t, 16> Address{};  // network order; the first 4 bytes for AF_INET
  uint16_t Port = 0;

  // Only IPv4 and IPv6 addresses make a destination.
  static std::optional<TDestination> FromSockAddr(const sockaddr* Address, socklen_t AddressLength);
  // 127.0.0.1 or ::1
  bool IsLoopback() const;
  // "a.b.c.d" or "[v6 address]"
  std::string AddressText() const;
  // AddressText() ":" port
  std::string Text() const;
};

// Connects the unconnected Socket (of address family SocketFamily) to the proxy.
int ConnectToProxy(int Socket, int SocketFamily, const TvknrelayInfo& Info);

// The handshakes, on a socket connected to the proxy.
int HttpHandshake(int Socket, const TDestination& Target, const TvknrelayInfo& Info);
int Socks4Handshake(int Socket, const TDestination& Target, const TvknrelayInfo& Info);
int Socks5Handshake(int Socket, const TDestination& Target, const TvknrelayInfo& Info);

// Connects to the proxy and runs the handshake of Info.Kind (not pkNone).
int TunnelThroughProxy(int Socket, int SocketFamily, const TDestination& Target, const TvknrelayInfo& Info);

}  // namespace vknrelay
