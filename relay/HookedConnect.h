#pragma once
// The replacement of the process's connect: TCP connections to anything but
// the loopback address go through the configured proxy.

#include <sys/socket.h>

namespace vknrelay {

// Same arguments, result and errno convention as connect. A proxied connect
// returns 0 once the tunnel stands, also on a non-blocking socket. When the
// proxy fails, the caller's descriptor is replaced by a fresh unconnected
// socket of the same kind, and either connected directly (TryConnectDirect)
// or left for the caller with -1 and errno saying why.
int HookedConnect(int Socket, const sockaddr* Address, socklen_t AddressLength);

}  // namespace vknrelay
