/*
 * Implements the test peers: descriptor ownership, loopback listeners, address formatting,
 * blocking byte helpers for the peer side, a one-shot scripted proxy, an echo server and child
 * proxy programs. Every wait goes through poll with a timeout (5 s for peers, the hang guard for
 * start-up), so a test that goes wrong fails instead of hanging. The scripted peer and the echo
 * server run on their own threads from the moment they are built and are joined by their
 * destructors. The echo server's shared lists are guarded by one mutex, and TPeerProgram spawns
 * its program in a new process group so stop can end it and its children together.
 */
#include "tests/fakes/hang_guard.h"
#include "tests/relay/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace relaytest {

namespace {

constexpr int kPeerWaitMs = 5000;

// Counts POLLHUP and POLLERR as ready too, since poll reports them regardless of events; callers
// then meet the end or error in recv or send.
bool waitReady(int fd, short events, int timeOut = kPeerWaitMs) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, timeOut) > 0;
}

std::string addressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
}

}  // namespace

sockaddr_in ipv4Address(const char* dotted, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, dotted, &address.sin_addr);
  return address;
}

TSocket& TSocket::operator=(TSocket&& other) noexcept {
  // The self-move check keeps the socket from closing its own descriptor; otherwise the old
  // descriptor is closed before the new one is taken.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

TSocket::~TSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// Hands the descriptor over without closing it and leaves -1, which the destructor skips.
int TSocket::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

TSocket tcpSocket(int family, int flags) {
  TSocket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
  if (socket.fd() < 0) throw std::runtime_error("socket failed");
  return socket;
}

TSocket listenOn(const char* dotted, uint16_t& port) {
  TSocket socket = tcpSocket();
  sockaddr_in address = ipv4Address(dotted, 0);
  socklen_t length = sizeof address;
  // Port 0 lets the system pick; getsockname then reads back the chosen port. Any failing step
  // throws.
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), 64) != 0 || ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(std::string("cannot listen on ") + dotted);
  port = ntohs(address.sin_port);
  return socket;
}

TSocket listenOnPath(const std::string& path, sockaddr_un& address) {
  TSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // Copies at most sizeof sun_path - 1 bytes into the zeroed address, so it stays NUL-terminated;
  // a longer path is cut short.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), 1) != 0)
    throw std::runtime_error("cannot listen on " + path);
  return socket;
}

uint16_t freeLoopbackPort() {
  uint16_t port = 0;
  // The listener is a temporary closed at the end of this statement, so the port is free again but
  // another process can take it before the caller uses it.
  listenOn("127.0.0.1", port);
  return port;
}

std::string peerText(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // getpeername fails on an unconnected socket, giving "not connected", the text the tests compare
  // against.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "not connected";
  return addressText(address);
}

std::string localText(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "none";
  return addressText(address);
}

std::string readExactly(int fd, size_t count) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < count && waitReady(fd, POLLIN)) {
    // Never asks for more than is still missing, so bytes meant for a later read stay in the
    // socket. A timeout, end of stream or error returns the shorter string.
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

std::string readUntil(int fd, std::string_view terminator) {
  std::string bytes;
  while (!bytes.ends_with(terminator)) {
    // One byte at a time, so nothing past the terminator is consumed.
    const std::string next = readExactly(fd, 1);
    if (next.empty()) break;
    bytes += next;
  }
  return bytes;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty() && waitReady(fd, POLLOUT)) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; a
    // failure or timeout ends the loop silently.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

std::string roundTrip(int fd, std::string_view bytes) {
  std::string echoed;
  size_t sent = 0;
  char buffer[65536];
  while (echoed.size() < bytes.size()) {
    // Sending and receiving share one poll loop so a large payload cannot deadlock: the echo side
    // stops reading once its replies fill the buffers, so echoed bytes must be drained while
    // sending. POLLOUT is asked for only while bytes remain to send.
    pollfd entry{fd, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
    if (::poll(&entry, 1, kPeerWaitMs) <= 0) break;
    if (entry.revents & POLLOUT) {
      // MSG_DONTWAIT keeps a blocking socket from stalling in send; a partial send just advances
      // `sent`.
      const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (count > 0) sent += static_cast<size_t>(count);
    }
    if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
      // End of stream or a real error stops the loop; EAGAIN from a non-blocking socket only means
      // no data yet.
      if (count == 0 || (count < 0 && errno != EAGAIN)) break;
      if (count > 0) echoed.append(buffer, static_cast<size_t>(count));
    }
  }
  return echoed;
}

// port_ is declared before listener_, so its default value is set first and listenOn then writes
// the chosen port into it.
TScriptedPeer::TScriptedPeer(std::function<void(int)> script) : listener_(listenOn("127.0.0.1", port_)) {
  thread_ = std::thread([this, script = std::move(script)] {
    // With no client within the peer wait, the thread ends without running the script, so the
    // destructor's join cannot hang.
    if (!waitReady(listener_.fd(), POLLIN)) return;
    TSocket connection(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.fd() >= 0) script(connection.fd());
  });
}

// Blocks until the script ends; the tests make sure it does by closing their side or by connecting
// to an idle peer.
TScriptedPeer::~TScriptedPeer() { join(); }

TSocket TScriptedPeer::connectClient() const {
  TSocket client = tcpSocket();
  const sockaddr_in address = ipv4Address("127.0.0.1", port_);
  if (::connect(client.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot reach the scripted peer");
  return client;
}

void TScriptedPeer::join() {
  if (thread_.joinable()) thread_.join();
}

TEchoServer::TEchoServer(const char* dotted, TGreeting greeting)
    : listener_(listenOn(dotted, port_)), dotted_(dotted), greeting_(std::move(greeting)) {
  acceptor_ = std::thread([this] { serve(); });
}

TEchoServer::~TEchoServer() {
  // The acceptor and every connection loop recheck stopping_ after waits of at most 50 ms.
  // connections_ is changed only by the acceptor thread, joined first, so it is walked here
  // without the lock.
  stopping_ = true;
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
}

sockaddr_in TEchoServer::address() const { return ipv4Address(dotted_.c_str(), port_); }

std::vector<std::string> TEchoServer::peers() const {
  std::lock_guard guard(lock_);
  return peers_;
}

std::vector<std::string> TEchoServer::greetings() const {
  std::lock_guard guard(lock_);
  return greetings_;
}

void TEchoServer::serve() {
  while (!stopping_) {
    if (!waitReady(listener_.fd(), POLLIN, 50)) continue;
    const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard guard(lock_);
      // The peer is recorded under the lock before the connection's thread starts.
      peers_.push_back(peerText(fd));
    }
    // Each thread owns its TSocket, so the connection closes when its loop returns.
    connections_.emplace_back([this, connection = TSocket(fd)] {
      if (greeting_) {
        std::string greeted = greeting_(connection.fd());
        std::lock_guard guard(lock_);
        greetings_.push_back(std::move(greeted));
      }
      char buffer[65536];
      while (!stopping_) {
        if (!waitReady(connection.fd(), POLLIN, 50)) continue;
        const ssize_t count = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        // End of stream or an error ends this connection only.
        if (count <= 0) return;
        writeAll(connection.fd(), std::string_view(buffer, static_cast<size_t>(count)));
      }
    });
  }
}

TPeerProgram::TPeerProgram(std::vector<std::string> arguments, const std::string& logFile, uint16_t port) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to the log file (created with mode 0600 and emptied), and standard error
  // is duplicated onto it.
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 makes the child lead a new group whose id is its pid, which stop signals as
  // -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv;
  // argv points into `arguments`, which lives until the spawn has copied it.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int result = ::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) throw std::runtime_error("cannot start " + arguments[0]);

  const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
  const sockaddr_in address = ipv4Address("127.0.0.1", port);
  for (;;) {
    TSocket probe = tcpSocket();
    // Ready once a probe connects; each probe socket is closed at the end of its iteration.
    if (::connect(probe.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
    int status = 0;
    // A child that has already exited is reaped here, so pid_ is cleared and nothing is left for
    // stop.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error(arguments[0] + " ended at start; see " + logFile);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // A throwing constructor does not run the destructor, so the still-running program is
      // stopped here.
      stop();
      throw std::runtime_error(arguments[0] + " did not start; see " + logFile);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TPeerProgram::~TPeerProgram() { stop(); }

// Stops the whole process group (the program's own helper processes too).
void TPeerProgram::stop() {
  // Guards against a second call, and against -pid_ becoming a signal to process 1 or to this
  // program's own group.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  bool leaderGone = false;
  // Loops until the leader is reaped and kill with signal 0 finds no process left in the group.
  while (!leaderGone || ::kill(-pid_, 0) == 0) {
    if (!leaderGone) leaderGone = ::waitpid(pid_, &status, WNOHANG) == pid_;
    // After 5 s the group is killed and the leader reaped with a blocking wait.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      if (!leaderGone) ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

}  // namespace relaytest
