#pragma once
// How a caller made and set up its TCP socket, so that a fresh socket can
// stand in for it on the same descriptor when a proxy fails.

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <vector>

namespace vknrelay {

class TSocketSetup {
 public:
  // Taken before the socket is touched. Only a TCP socket that is neither
  // connected nor connecting has a setup.
  static std::optional<TSocketSetup> Capture(int Socket);

  // AF_INET or AF_INET6
  int Domain() const { return domain_; }

  // Puts a fresh unconnected socket with this setup (status flags,
  // close-on-exec, the usual options, a bound local address) in place of
  // Socket, on the same descriptor number; the old connection is reset.
  // False with errno set when that fails.
  bool Replace(int Socket) const;

 private:
  struct TIntOption {
    int Level;
    int Name;
    int Value;
  };

  int domain_ = AF_INET;
  int statusFlags_ = 0;
  int descriptorFlags_ = 0;
  std::vector<TIntOption> options_;
  sockaddr_storage local_{};
  socklen_t localLength_ = 0;
  bool bound_ = false;
};

}  // namespace vknrelay
