/*
 * Turns a socket address into a destination, connects the caller's socket to the configured proxy,
 * and runs the handshake of the proxy's kind so that the same descriptor ends up tunnelled to the
 * destination. TunnelThroughProxy is the entry point: it refuses an IPv6 target for SOCKS4, calls
 * ConnectToProxy, then runs HttpHandshake, Socks4Handshake or Socks5Handshake. Every step sends
 * and receives through TSocketAPI with the configured time-out, writes its log line, and returns
 * an errno value (0 on success) that the hooked connect passes to its caller. The handshakes read
 * the proxy's reply only up to its end, so the next byte on the socket belongs to the destination.
 */
#include "relay/ProxyHandshake.h"

#include "relay/RelayLog.h"
#include "relay/SocketAPI.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace vknrelay {

namespace {

// An HTTP reply header longer than this is not a proxy's answer.
constexpr size_t kMaxHttpReply = 16 * 1024;
// SOCKS5 sends the user and password lengths in one byte each, so each value is cut to this many
// bytes before it is sent.
constexpr size_t kMaxSocksField = 255;

// Why a send or receive stopped short, as the caller of connect sees it.
int shortTransferError() { return errno == ETIMEDOUT ? ETIMEDOUT : ECONNRESET; }

// The text that strerror_r returns is copied into the result string before the local buffer goes
// out of scope.
std::string errorText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

// Logs a reply byte as an unsigned number from 0 to 255, so a status byte of 91 appears as "91"
// and not as a character.
std::string byteText(char byte) { return std::to_string(static_cast<unsigned char>(byte)); }

// Network order, high byte first: port 1080 (0x0438) gives the bytes 0x04 and 0x38.
std::string portBytes(uint16_t port) { return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)}; }

// The raw address bytes, already in network order: 4 bytes for an IPv4 destination and all 16 for
// IPv6. The SOCKS requests carry them unchanged.
std::string addressBytes(const TDestination& target) {
  const size_t size = target.Family == AF_INET ? 4 : 16;
  return std::string(reinterpret_cast<const char*>(target.Address.data()), size);
}

// Sends the whole request or logs `failure`.
bool sendRequest(int socket, std::string_view request, const TvknrelayInfo& info, std::string_view failure) {
  // A short count means a wait timed out or a send failed. WriteLog restores errno, so after
  // logging the caller can still read why the transfer stopped.
  if (TSocketAPI::SendAll(socket, request, info.TimeOut) == static_cast<ssize_t>(request.size())) return true;
  WriteLog(failure);
  return false;
}

// Receives exactly `count` bytes.
bool receiveExactly(int socket, std::string& buffer, size_t count, const TvknrelayInfo& info) {
  // A count of zero needs no receive. RecvUntil counts only the bytes of this call, so Buffer may
  // already hold earlier bytes, as in the second read of the SOCKS5 reply.
  return count == 0 || TSocketAPI::RecvUntil(socket, buffer, {}, info.TimeOut, count) == static_cast<ssize_t>(count);
}

// A reply of the wrong form (EPROTO), or one cut short (the error of the transfer).
int badReply(int error) {
  WriteLog("服务器返回格式不正确");
  return error;
}

// For a SOCKS reply with a wrong version or status byte, both bytes go to the log and the caller
// sees ECONNREFUSED.
int refusedReply(char version, char status) {
  WriteLog("CONNECT失败：(" + byteText(version) + "," + byteText(status) + ")");
  return ECONNREFUSED;
}

int connected() {
  WriteLog("CONNECT完成");
  return 0;
}

// The status line reads "HTTP/<version> 200".
bool statusIs200(std::string_view reply) {
  // Only the first line counts. For "HTTP/1.1 200 Connection established\r\n", the code after the
  // first space starts with "200" followed by a space, so the check passes. "201" or "2000" would
  // fail.
  const std::string_view line = reply.substr(0, reply.find_first_of("\r\n"));
  const size_t space = line.find(' ');
  if (!line.starts_with("HTTP/") || space == std::string_view::npos) return false;
  const std::string_view code = line.substr(space + 1);
  return code.starts_with("200") && (code.size() == 3 || code[3] == ' ');
}

// Strips the trailing CR and LF bytes so that a refused reply fits on one log line; line ends
// inside the reply stay.
std::string_view withoutLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// Sets length to the size of the structure filled in, which the connect call needs along with the
// address.
sockaddr_storage proxyAddress(int socketFamily, const in_addr& address, uint16_t port, socklen_t& length) {
  sockaddr_storage storage{};
  if (socketFamily == AF_INET6) {
    // An IPv6 socket reaches the IPv4 proxy through the mapped address.
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    // Builds ::ffff:a.b.c.d. Bytes 0 to 9 stay zero from the value-initialised storage, bytes 10
    // and 11 are 0xFF, and the IPv4 address fills the last four.
    v6.sin6_addr.s6_addr[10] = 0xFF;
    v6.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&v6.sin6_addr.s6_addr[12], &address, 4);
    length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr = address;
    length = sizeof v4;
  }
  return storage;
}

// Completes a connect that is still in progress: 0 or the error.
int finishConnect(int socket, int timeOut) {
  // When the wait runs out, errno is ETIMEDOUT, which ConnectToProxy logs as a time-out.
  const int ready = TSocketAPI::WaitWritable(socket, timeOut);
  if (ready <= 0) return errno;
  int error = 0;
  socklen_t size = sizeof error;
  // Writability only shows that the attempt ended. SO_ERROR tells whether it succeeded (0) or with
  // which error, for example ECONNREFUSED.
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

}  // namespace

// The port is stored in host order. A null pointer, or anything but IPv4 or IPv6 with a long
// enough length, gives no destination, and the hook then connects directly.
std::optional<TDestination> TDestination::FromSockAddr(const sockaddr* Address, socklen_t AddressLength) {
  if (Address == nullptr) return std::nullopt;
  TDestination target;
  if (Address->sa_family == AF_INET && AddressLength >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(Address);
    std::memcpy(target.Address.data(), &v4->sin_addr, 4);
    target.Port = ntohs(v4->sin_port);
    return target;
  }
  if (Address->sa_family == AF_INET6 && AddressLength >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(Address);
    target.Port = ntohs(v6->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      std::memcpy(target.Address.data(), &v6->sin6_addr.s6_addr[12], 4);
    } else {
      target.Family = AF_INET6;
      std::memcpy(target.Address.data(), &v6->sin6_addr, 16);
    }
    return target;
  }
  return std::nullopt;
}

bool TDestination::IsLoopback() const {
  static constexpr std::array<uint8_t, 16> v4{127, 0, 0, 1};
  static constexpr std::array<uint8_t, 16> v6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return Address == (Family == AF_INET ? v4 : v6);
}

std::string TDestination::AddressText() const {
  if (Family == AF_INET) {
    in_addr v4;
    std::memcpy(&v4, Address.data(), 4);
    return TSocketAPI::AddressToText(v4);
  }
  char text[INET6_ADDRSTRLEN];
  ::inet_ntop(AF_INET6, Address.data(), text, sizeof text);
  // The brackets keep the port separable in Text, as in [::1]:443.
  return std::string("[") + text + "]";
}

std::string TDestination::Text() const { return AddressText() + ":" + std::to_string(Port); }

// Resolves the proxy host on every call. The socket is then connected through NextConnect rather
// than the hooked connect; a host that does not resolve is reported as EHOSTUNREACH.
int ConnectToProxy(int Socket, int SocketFamily, const TvknrelayInfo& Info) {
  in_addr address;
  if (!TSocketAPI::ResolveHost(Info.ProxyHost, address)) {
    WriteLog("代理服务器设置错误：" + Info.ProxyHost);
    return EHOSTUNREACH;
  }
  socklen_t length = 0;
  const sockaddr_storage proxy = proxyAddress(SocketFamily, address, static_cast<uint16_t>(Info.ProxyPort), length);
  int error = 0;
  if (NextConnect(Socket, reinterpret_cast<const sockaddr*>(&proxy), length) != 0) {
    error = errno;
    // A non-blocking socket, or a blocking one whose connect a signal interrupted.
    if (error == EINPROGRESS || error == EINTR) error = finishConnect(Socket, Info.TimeOut);
  }
  if (error == ETIMEDOUT) {
    WriteLog("连接代理服务器" + Info.ProxyHost + "超时");
    return ETIMEDOUT;
  }
  if (error != 0) {
    WriteLog("连接代理服务器" + Info.ProxyHost + "失败：" + errorText(error));
    return error;
  }
  WriteLog("连接代理服务器" + Info.ProxyHost + "成功");
  return 0;
}

int HttpHandshake(int Socket, const TDestination& Target, const TvknrelayInfo& Info) {
  // Both headers go out, also with no user.
  const std::string credentials = TSocketAPI::Base64Encode(Info.User + ":" + Info.Password);
  const std::string request = "CONNECT " + Target.Text() + " HTTP/1.1\r\nProxy-Authorization: Basic " + credentials +
                              "\r\nAuthorization: Basic " + credentials + "\r\n\r\n";
  if (!sendRequest(Socket, request, Info, "发送CONNECT命令失败")) return shortTransferError();
  // The header is read up to its blank line and no further: what follows is
  // the destination's data and belongs to the caller.
  std::string reply;
  // Reads one byte at a time up to the blank line, so the destination's first bytes stay in the
  // socket. The limit stops a reply that never sends a blank line.
  const ssize_t received = TSocketAPI::RecvUntil(Socket, reply, "\r\n\r\n", Info.TimeOut, kMaxHttpReply);
  // Four bytes or fewer cannot hold a status line plus a blank line. A 0 or -1 from RecvUntil also
  // ends up here, with errno set by the failed wait or receive.
  if (received <= 4) return badReply(shortTransferError());
  if (!statusIs200(reply)) {
    WriteLog("CONNECT失败：" + std::string(withoutLineEnds(reply)));
    return ECONNREFUSED;
  }
  // A 200 reply that reached kMaxHttpReply, or stopped on a time-out before its blank line, leaves
  // header bytes unread, so it is refused as malformed.
  if (!reply.ends_with("\r\n\r\n")) return badReply(EPROTO);
  return connected();
}

int Socks4Handshake(int Socket, const TDestination& Target, const TvknrelayInfo& Info) {
  // SOCKS4 CONNECT: version 4, command 1, port, IPv4 address and an empty user id ended by a NUL
  // byte, 9 bytes in all. TunnelThroughProxy has already refused IPv6 targets.
  const std::string request = std::string{4, 1} + portBytes(Target.Port) + addressBytes(Target) + std::string(1, '\0');
  if (!sendRequest(Socket, request, Info, "发送CONNECT命令失败")) return shortTransferError();
  std::string reply;
  if (!receiveExactly(Socket, reply, 8, Info)) return badReply(shortTransferError());
  // The 8-byte reply grants the request with version 0 and status 90; anything else is logged and
  // refused.
  if (reply[0] != 0 || reply[1] != 90) return refusedReply(reply[0], reply[1]);
  return connected();
}

namespace {

int socks5Authenticate(int socket, const TvknrelayInfo& info) {
  const std::string user = info.User.substr(0, kMaxSocksField);
  const std::string password = info.Password.substr(0, kMaxSocksField);
  // Username and password sub-negotiation: version 1, a length byte and the user, then a length
  // byte and the password. A reply of 1,0 means accepted.
  const std::string request =
      std::string{1, static_cast<char>(user.size())} + user + static_cast<char>(password.size()) + password;
  if (!sendRequest(socket, request, info, "发送SOCKS5认证信息失败")) return shortTransferError();
  std::string reply;
  if (!receiveExactly(socket, reply, 2, info)) {
    WriteLog("接收SOCKS5认证信息失败");
    return shortTransferError();
  }
  if (reply[0] != 1 || reply[1] != 0) {
    WriteLog("SOCKS5认证信息失败：(" + byteText(reply[0]) + "," + byteText(reply[1]) + ")");
    return ECONNREFUSED;
  }
  WriteLog("SOCKS5认证成功");
  return 0;
}

// The bound address that ends the reply: its size by address type.
std::optional<size_t> socks5BoundAddressSize(int socket, char addressType, const TvknrelayInfo& info) {
  // Address type 1 is IPv4, 4 is IPv6, and 3 is a domain name whose length byte is read here. Each
  // size includes the two port bytes, so an 11-byte name means 13 more bytes to read.
  switch (addressType) {
    case 1:
      return 4 + 2;
    case 4:
      return 16 + 2;
    case 3: {
      std::string length;
      if (!receiveExactly(socket, length, 1, info)) return std::nullopt;
      return static_cast<unsigned char>(length[0]) + size_t{2};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

int Socks5Handshake(int Socket, const TDestination& Target, const TvknrelayInfo& Info) {
  // Offers one method: no authentication (0) when no user is set, otherwise user and password (2).
  // The proxy's choice is accepted if it is 0 or 2.
  const char method = Info.User.empty() ? 0 : 2;
  if (!sendRequest(Socket, std::string{5, 1, method}, Info, "发送SOCKS5握手信息失败")) return shortTransferError();
  std::string choice;
  const ssize_t received = TSocketAPI::RecvUntil(Socket, choice, {}, Info.TimeOut, 2);
  if (received != 2) {
    const int error = shortTransferError();
    WriteLog("接收SOCKS5握手信息失败2," + std::to_string(received));
    return error;
  }
  if (choice[0] != 5 || (choice[1] != 0 && choice[1] != 2)) {
    WriteLog("不受支持的SOCKS5代理服务器");
    return EPROTO;
  }
  WriteLog("SOCKS5握手成功[" + byteText(choice[1]) + "]");
  if (choice[1] == 2) {
    if (const int error = socks5Authenticate(Socket, Info)) return error;
  }

  // Address type 1 for IPv4 and 4 for IPv6. The target is always sent as raw address bytes, never
  // as a name.
  const char addressType = Target.Family == AF_INET ? 1 : 4;
  const std::string request = std::string{5, 1, 0, addressType} + addressBytes(Target) + portBytes(Target.Port);
  if (!sendRequest(Socket, request, Info, "发送CONNECT命令失败")) return shortTransferError();
  // The reply is read whole, whatever form of bound address it carries, so
  // that none of it is left for the caller to read as data.
  std::string reply;
  // Version, status, reserved byte and address type come first; the bound address after them
  // varies in length.
  if (!receiveExactly(Socket, reply, 4, Info)) return badReply(shortTransferError());
  if (reply[0] != 5 || reply[1] != 0) return refusedReply(reply[0], reply[1]);
  const std::optional<size_t> rest = socks5BoundAddressSize(Socket, reply[3], Info);
  if (!rest) return badReply(EPROTO);
  // Appends after the four header bytes already in reply; only the new bytes are counted.
  if (!receiveExactly(Socket, reply, *rest, Info)) return badReply(shortTransferError());
  return connected();
}

int TunnelThroughProxy(int Socket, int SocketFamily, const TDestination& Target, const TvknrelayInfo& Info) {
  // SOCKS4 carries only four address bytes, so an IPv6 target is refused before the proxy is
  // contacted.
  if (Info.Kind == pkSOCKS4 && Target.Family == AF_INET6) {
    WriteLog("SOCKS4代理不能连接IPv6地址" + Target.AddressText());
    return ENETUNREACH;
  }
  if (const int error = ConnectToProxy(Socket, SocketFamily, Info)) return error;
  switch (Info.Kind) {
    case pkHTTP:
      return HttpHandshake(Socket, Target, Info);
    case pkSOCKS4:
      return Socks4Handshake(Socket, Target, Info);
    case pkSOCKS5:
      return Socks5Handshake(Socket, Target, Info);
    case pkNone:
      break;
  }
  // For pkNone, or a Kind outside the enum, EINVAL is returned after the socket is already
  // connected to the proxy.
  return EINVAL;
}

}  // namespace vknrelay
