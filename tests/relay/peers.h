#pragma once
// Peers for the proxy library's tests: listening sockets on loopback
// addresses, a scripted proxy that answers one connection, an echo server
// that stands for the destination, and proxy programs run as child processes.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace relaytest {

sockaddr_in ipv4Address(const char* dotted, uint16_t port);

// A descriptor closed with its owner.
class TSocket {
 public:
  explicit TSocket(int fd = -1) : fd_(fd) {}
  TSocket(TSocket&& other) noexcept : fd_(other.release()) {}
  TSocket& operator=(TSocket&& other) noexcept;
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  ~TSocket();

  int fd() const { return fd_; }
  int release();

 private:
  int fd_;
};

TSocket tcpSocket(int family = AF_INET, int flags = 0);
// A listening TCP socket on `dotted` with a port of the system's choice.
TSocket listenOn(const char* dotted, uint16_t& port);
// A listening local (AF_UNIX) stream socket at `path`; `address` is set to it.
TSocket listenOnPath(const std::string& path, sockaddr_un& address);
// A port on 127.0.0.1 that nothing listens on at the moment of the call.
uint16_t freeLoopbackPort();

// The address the socket is connected to / bound to, as "a.b.c.d:port".
std::string peerText(int fd);
std::string localText(int fd);

// Blocking helpers for the peer's side; they give up after a few seconds.
std::string readExactly(int fd, size_t count);
std::string readUntil(int fd, std::string_view terminator);
void writeAll(int fd, std::string_view bytes);
// Sends `bytes` and reads as many back; works on blocking and non-blocking sockets.
std::string roundTrip(int fd, std::string_view bytes);

// A proxy on 127.0.0.1 that accepts one connection and plays `script` on it.
class TScriptedPeer {
 public:
  explicit TScriptedPeer(std::function<void(int)> script);
  ~TScriptedPeer();
  TScriptedPeer(const TScriptedPeer&) = delete;
  TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  uint16_t port() const { return port_; }
  // A client socket connected to the peer.
  TSocket connectClient() const;
  // Waits until the script has ended.
  void join();

 private:
  uint16_t port_ = 0;  // set while listener_ is made
  TSocket listener_;
  std::thread thread_;
};

// The destination: echoes every connection, on 127.0.0.2 unless told. With a
// greeting, each connection first runs it (a fake proxy's handshake) and
// what it returns is kept.
class TEchoServer {
 public:
  using TGreeting = std::function<std::string(int)>;

  explicit TEchoServer(const char* dotted = "127.0.0.2", TGreeting greeting = {});
  ~TEchoServer();
  TEchoServer(const TEchoServer&) = delete;
  TEchoServer& operator=(const TEchoServer&) = delete;

  uint16_t port() const { return port_; }
  sockaddr_in address() const;
  // The peers of the connections accepted so far, as "a.b.c.d:port".
  std::vector<std::string> peers() const;
  // What the greeting returned for each connection so far.
  std::vector<std::string> greetings() const;

 private:
  void serve();

  uint16_t port_ = 0;  // set while listener_ is made
  TSocket listener_;
  std::string dotted_;
  TGreeting greeting_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<std::string> peers_;
  std::vector<std::string> greetings_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A proxy program run for one test suite in a process group of its own,
// stopped with it.
class TPeerProgram {
 public:
  // Starts `arguments` (the program first) with its output in `logFile`, and
  // waits until 127.0.0.1:`port` accepts connections.
  TPeerProgram(std::vector<std::string> arguments, const std::string& logFile, uint16_t port);
  ~TPeerProgram();
  TPeerProgram(const TPeerProgram&) = delete;
  TPeerProgram& operator=(const TPeerProgram&) = delete;

 private:
  void stop();

  pid_t pid_ = -1;
};

}  // namespace relaytest
