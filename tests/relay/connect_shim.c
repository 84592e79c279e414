/* A library that connects through its own import of connect; built with a
   lazy PLT, with -fno-plt and with full RELRO, to be loaded before and after
   the proxy library. */
#include <sys/socket.h>

__attribute__((visibility("default"))) int RelayShimConnect(int fd, const struct sockaddr* address, socklen_t length) {
  return connect(fd, address, length);
}
