#pragma once
// Socket routines of the proxy handshakes. Every wait has a time-out in
// milliseconds; a routine that stops early leaves errno saying why
// (ETIMEDOUT when a wait ran out, ECONNRESET when the peer closed).

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vknrelay {

// The process's connect as it is without the hook.
int NextConnect(int Socket, const sockaddr* Address, socklen_t AddressLength);
uintptr_t NextConnectAddress();

class TSocketAPI {
 public:
  TSocketAPI() = delete;

  // A dotted address or a host name that resolves to IPv4; an address whose
  // last part is 0 counts as not resolvable.
  static bool ResolveHost(const std::string& Name, in_addr& Address);
  static std::string AddressToText(const in_addr& Address);
  // 1 ready (or in error: the next call on the socket says which), 0 time-out, -1 failure.
  static int WaitReadable(int Socket, int TimeOut);
  static int WaitWritable(int Socket, int TimeOut);
  // Appends received bytes to Buffer until Max bytes are there or, with a
  // terminator, as soon as Buffer ends with it (reading one byte at a time, so
  // nothing after it leaves the socket). Returns the bytes received; the
  // result of a receive that gives 0 or less is returned as it is.
  static ssize_t RecvUntil(int Socket, std::string& Buffer, std::string_view Terminator, int TimeOut, size_t Max);
  // The bytes sent; fewer than Data holds when a wait or a send failed.
  static ssize_t SendAll(int Socket, std::string_view Data, int TimeOut);
  // RFC 4648 alphabet with "=" padding.
  static std::string Base64Encode(std::string_view Data);
};

}  // namespace vknrelay
