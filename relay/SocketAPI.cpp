/*
 * Finds the connect the process would call without the hook, and provides the blocking,
 * time-limited socket steps the handshakes use: resolving the proxy host, waiting with poll,
 * receiving up to a count or a terminator, sending everything, and Base64. Waits go through
 * waitFor, which keeps one deadline across interrupted polls. RecvUntil and SendAll wait before
 * each receive or send, so a non-blocking socket behaves like a blocking one.
 */
#include "relay/SocketAPI.h"

#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace vknrelay {

namespace {

using TConnect = int (*)(int, const sockaddr*, socklen_t);

TConnect nextConnect() {
  // Looked up once, on first use. RTLD_DEFAULT returns the first definition of connect in the
  // global lookup order.
  static const auto entry = reinterpret_cast<TConnect>(::dlsym(RTLD_DEFAULT, "connect"));
  return entry;
}

// Polls for `events` with what remains of the time-out after interruptions.
int waitFor(int socket, short events, int timeOut) {
  using Clock = std::chrono::steady_clock;
  // With a timeOut of 5000 and a signal after 2000 ms, the next poll gets about 3000 ms rather
  // than a fresh 5000.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeOut);
  pollfd entry{socket, events, 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int result = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    if (result >= 0) {
      // A time-out sets errno to ETIMEDOUT, which the handshakes pass on as the connect error.
      if (result == 0) errno = ETIMEDOUT;
      return result;
    }
    if (errno != EINTR) return -1;
  }
}

bool retryable(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

int NextConnect(int Socket, const sockaddr* Address, socklen_t AddressLength) {
  return nextConnect()(Socket, Address, AddressLength);
}

uintptr_t NextConnectAddress() { return reinterpret_cast<uintptr_t>(nextConnect()); }

bool TSocketAPI::ResolveHost(const std::string& Name, in_addr& Address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(Name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // Only the first result is used, and its address is copied out before freeaddrinfo releases the
  // list.
  Address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return (ntohl(Address.s_addr) & 0xFF) != 0;
}

std::string TSocketAPI::AddressToText(const in_addr& Address) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&Address.s_addr);
  char text[16];
  // s_addr is in network order, so reading its bytes in memory order gives the dotted parts in
  // order.
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

int TSocketAPI::WaitReadable(int Socket, int TimeOut) { return waitFor(Socket, POLLIN, TimeOut); }

int TSocketAPI::WaitWritable(int Socket, int TimeOut) { return waitFor(Socket, POLLOUT, TimeOut); }

ssize_t TSocketAPI::RecvUntil(int Socket, std::string& Buffer, std::string_view Terminator, int TimeOut, size_t Max) {
  size_t received = 0;
  while (received < Max) {
    if (WaitReadable(Socket, TimeOut) <= 0) break;
    // With a terminator, recv takes one byte at a time so no byte past the terminator is consumed.
    // Without one, it takes what is still missing, at most 512 bytes per call.
    const size_t wanted = Terminator.empty() ? Max - received : 1;
    char chunk[512];
    const ssize_t count = ::recv(Socket, chunk, std::min(wanted, sizeof chunk), 0);
    // A wake-up with nothing to read (EAGAIN) or an interrupted receive goes back to waiting, and
    // each wait starts its own time-out.
    if (count < 0 && retryable(errno)) continue;
    if (count <= 0) {
      // A closed peer is reported as ECONNRESET. The 0 or -1 is returned as it is, even if bytes
      // arrived earlier in this call.
      if (count == 0) errno = ECONNRESET;
      return count;
    }
    Buffer.append(chunk, static_cast<size_t>(count));
    received += static_cast<size_t>(count);
    if (!Terminator.empty() && Buffer.ends_with(Terminator)) break;
  }
  return static_cast<ssize_t>(received);
}

ssize_t TSocketAPI::SendAll(int Socket, std::string_view Data, int TimeOut) {
  size_t sent = 0;
  while (sent < Data.size()) {
    if (WaitWritable(Socket, TimeOut) <= 0) break;
    // MSG_NOSIGNAL: a proxy that hangs up must not end the process with SIGPIPE.
    const ssize_t count = ::send(Socket, Data.data() + sent, Data.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && retryable(errno)) continue;
    if (count < 1) break;
    sent += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(sent);
}

std::string TSocketAPI::Base64Encode(std::string_view Data) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four characters for every three input bytes, rounded up: 5 bytes give 8 characters.
  text.reserve((Data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < Data.size(); i += 3) {
    const size_t count = std::min<size_t>(3, Data.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = (group << 8) | (k < count ? static_cast<unsigned char>(Data[i + k]) : 0u);
    // With count bytes in the group, count + 1 characters carry data and the rest are '='. Two
    // bytes therefore give three letters and one '='.
    for (size_t k = 0; k < 4; ++k) text += k <= count ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return text;
}

}  // namespace vknrelay
