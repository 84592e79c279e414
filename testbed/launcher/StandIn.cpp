/*
 * Starts a quote service program and a glacier2router in front of it on loopback ports, and stops
 * them again. Each program's configuration and log are written into the work folder. The
 * constructor calls start, which picks ports, writes both configurations and spawns the service.
 * It waits for "ready" in the service's log, then spawns the router and waits until its client
 * port accepts a connection. Any failure stops what was started, and a failure whose message
 * contains "Address already in use" is tried again with new ports. service_ and router_ are -1
 * whenever there is nothing to stop.
 */
#include "testbed/launcher/StandIn.h"

#include "testbed/marketgen/UpdateFolder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace Testbed {
namespace {

using Clock = std::chrono::steady_clock;
// Time each program gets to become ready, counted from the start of its wait.
constexpr auto startTimeout = std::chrono::seconds(15);
// Starts tried in all, the first one included.
constexpr int startAttempts = 5;

// Holds one IPv4 stream socket for a scope; the constructor throws when socket fails, so fd() is a
// descriptor whenever an object exists.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
  }
  ~Socket() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// True when a blocking connect to the port succeeds, meaning something accepts there; the probe is
// closed at once by Socket's destructor.
bool listening(int port) {
  Socket socket;
  const sockaddr_in address = loopback(port);
  return ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A missing file gives an empty string rather than an error, so a readiness check just keeps
// polling.
std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file is narrowed to 0600 only after the text is written; a failed write or chmod throws.
void writePrivateFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::trunc);
  out << text;
  out.close();
  if (!out || ::chmod(file.c_str(), 0600) != 0) throw std::runtime_error("cannot write " + file.string());
}

// posix_spawn does no PATH search, so program must be a path. The child gets the parent's
// environment, and its stdout goes to log, truncated.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // This runs after the open, so stderr lands in the same log file as stdout.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The child starts with no blocked signals, whatever its parent blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

// Does not block: true only once the child has ended and been reaped here, and a waitpid error
// counts as still running.
bool exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// SIGTERM first, then a poll every 10 ms for up to 5 s, then SIGKILL and a blocking wait. pid is
// set to -1 afterwards, so a second call does nothing.
void terminate(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

// Polls every 10 ms. A child that ended, or one not ready after startTimeout, throws with the
// whole log in the message; the constructor searches that text for a taken address.
template <typename Ready>
void waitFor(pid_t& pid, const fs::path& log, const std::string& what, Ready ready) {
  const auto deadline = Clock::now() + startTimeout;
  while (!ready()) {
    if (exited(pid)) {
      pid = -1;  // reaped: nothing left to stop
      throw std::runtime_error(what + " ended at start:\n" + readFile(log));
    }
    if (Clock::now() > deadline) throw std::runtime_error(what + " did not become ready:\n" + readFile(log));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back; the socket
// closes on return, so the port is free only at that moment.
int freeLoopbackPort() {
  Socket socket;
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

StandIn::StandIn(StandInOptions options) : options_(std::move(options)) {
  fs::create_directories(options_.workDir);
  // A port found free can be taken by anyone before the service binds it
  // (tests run side by side): such a start is made again on other ports.
  for (int attempt = 1;; ++attempt) {
    try {
      start();
      return;
    } catch (const std::runtime_error& error) {
      // Stopping before the retry or rethrow keeps a program started in this attempt from holding
      // its ports.
      stop();
      const bool portTaken = std::string(error.what()).find("Address already in use") != std::string::npos;
      // A fifth address-in-use failure reaches the caller, as does the first failure of any other
      // kind.
      if (!portTaken || attempt == startAttempts) throw;
    }
  }
}

void StandIn::start() {
  // Ports given in the options stay the same on every attempt; only chosen ports change between
  // tries, and the backend port is always chosen afresh.
  routerPort_ = options_.routerPort ? options_.routerPort : freeLoopbackPort();
  backendPort_ = freeLoopbackPort();
  updatePort_ = options_.updatePort ? options_.updatePort : freeLoopbackPort();
  // Without adminFacet no admin endpoint is written and adminProxy_ stays empty.
  const int adminPort = options_.adminFacet ? freeLoopbackPort() : 0;
  adminProxy_ =
      adminPort ? "QuoteService/admin -f Properties:tcp -h 127.0.0.1 -p " + std::to_string(adminPort) : std::string();

  const fs::path serviceConfig = options_.workDir / "quote_service.config";
  const fs::path routerConfig = options_.workDir / "glacier2router.config";
  const fs::path serviceLog = options_.workDir / "quote_service.log";
  const fs::path routerLog = options_.workDir / "glacier2router.log";
  writeServiceConfig(serviceConfig, adminPort);
  writeRouterConfig(routerConfig);

  // The router is spawned only after the service reports ready.
  service_ = spawn(QX_QUOTE_SERVICE_PROGRAM, {"--Ice.Config=" + serviceConfig.string()}, serviceLog);
  waitFor(service_, serviceLog, "quote_service",
          [&] { return readFile(serviceLog).find("ready\n") != std::string::npos; });
  router_ = spawn(QX_GLACIER2ROUTER_PROGRAM, {"--Ice.Config=" + routerConfig.string()}, routerLog);
  waitFor(router_, routerLog, "glacier2router", [&] { return listening(routerPort_); });
}

StandIn::~StandIn() { stop(); }

// Trailing whitespace, such as the file's final newline, is cut; a missing file gives an empty
// key.
std::string StandIn::updateKey() const {
  std::string key = readFile(options_.dataDir / updateKeyFile);
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
  return key;
}

// Router first, then service; after the first call, further calls do nothing because terminate
// skips a pid of -1.
void StandIn::stop() {
  terminate(router_);
  terminate(service_);
}

// No SIGTERM grace period, and router_ is left as it is.
void StandIn::killService() {
  if (service_ <= 0) return;
  ::kill(service_, SIGKILL);
  ::waitpid(service_, nullptr, 0);
  service_ = -1;
}

// The backend and the file service share backendPort_.
void StandIn::writeServiceConfig(const fs::path& file, int adminPort) const {
  std::ostringstream text;
  text << "Backend.Endpoints=tcp -h 127.0.0.1 -p " << backendPort_ << "\n"
       << "Update.Endpoints=tcp -h 127.0.0.1 -p " << updatePort_ << "\n"
       << "QuoteService.DataDir=" << fs::absolute(options_.dataDir).string() << "\n"
       << "QuoteService.FileHost=127.0.0.1\n"
       << "QuoteService.FilePort=" << backendPort_ << "\n";
  if (adminPort)
    text << "Ice.Admin.Endpoints=tcp -h 127.0.0.1 -p " << adminPort << "\n"
         << "Ice.Admin.InstanceName=QuoteService\n"
         << "Ice.Admin.Facets=Properties\n";
  // Users, then extra properties, each in the key order of its map, after the fixed lines.
  for (const auto& [user, password] : options_.users) text << "QuoteService.User." << user << "=" << password << "\n";
  for (const auto& [key, value] : options_.serviceProperties) text << key << "=" << value << "\n";
  writePrivateFile(file, text.str());
}

// The verifier and the session manager are both reached on the service's backend endpoint.
void StandIn::writeRouterConfig(const fs::path& file) const {
  const std::string backend = "tcp -h 127.0.0.1 -p " + std::to_string(backendPort_);
  std::ostringstream text;
  text << "Glacier2.InstanceName=Glacier2\n"
       << "Glacier2.Client.Endpoints=tcp -h 127.0.0.1 -p " << routerPort_ << "\n"
       << "Glacier2.Server.Endpoints=tcp -h 127.0.0.1\n"
       << "Glacier2.PermissionsVerifier=Verifier:" << backend << "\n"
       << "Glacier2.SessionManager=SessionManager:" << backend << "\n"
       << "Glacier2.Client.ForwardContext=1\n"
       // Only the backend's own ports on loopback: a literal address match.
       << "Glacier2.Filter.Address.Accept=127.0.0.1:" << backendPort_ << " 127.0.0.1:" << updatePort_ << "\n"
       << "Glacier2.SessionTimeout=" << options_.sessionTimeoutSeconds
       << "\n"
       // The router would otherwise send an idempotent call twice after a failure.
       << "Ice.RetryIntervals=-1\n";
  writePrivateFile(file, text.str());
}

}  // namespace Testbed
