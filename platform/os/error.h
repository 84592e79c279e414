#pragma once
// Errors of the operating-system layer.

#include <stdexcept>
#include <string>

namespace qxos {

// A failed system call or a refused request; what() says what was attempted,
// on which object, and why.
class OsError : public std::runtime_error {
 public:
  explicit OsError(const std::string& message) : std::runtime_error(message) {}
};

// Throws OsError with `what` followed by the text of the current errno.
[[noreturn]] void throwErrno(const std::string& what);

// "<what>: <text of errorNumber>"
std::string errnoText(const std::string& what, int errorNumber);

}  // namespace qxos
