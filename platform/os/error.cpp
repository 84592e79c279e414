#include "platform/os/error.h"

#include <cerrno>
#include <cstring>

namespace qxos {

std::string errnoText(const std::string& what, int errorNumber) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
  return what + ": " + text;
}

void throwErrno(const std::string& what) { throw OsError(errnoText(what, errno)); }

}  // namespace qxos
