/*
 * Implements the base of the module's exception family. The constructors record the raise site and
 * turn a null file into "unknown". The formatting constructor and setMessage both route through
 * formatMessage.
 */
#include "quote/pub/VKNException.h"

#include <cstdio>

namespace VKN::Util {

CVKNException::CVKNException() : file_("unknown"), line_(-1) {}

CVKNException::CVKNException(const char* file, int line) : file_(file ? file : "unknown"), line_(line) {}

CVKNException::CVKNException(const char* file, int line, const char* format, ...) : CVKNException(file, line) {
  std::va_list arguments;
  va_start(arguments, format);
  formatMessage(format, arguments);
  va_end(arguments);
}

CVKNException::~CVKNException() = default;

const char* CVKNException::what() const noexcept { return message_.c_str(); }

CVKNException& CVKNException::setMessage(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  formatMessage(format, arguments);
  va_end(arguments);
  return *this;
}

std::string CVKNException::fullMessage() const { return file_ + "(" + std::to_string(line_) + "):" + message_; }

void CVKNException::formatMessage(const char* format, std::va_list arguments) {
  char buffer[kMessageBufferSize] = {};
  // vsnprintf writes at most kMessageBufferSize - 1 characters plus a terminator. A null format,
  // or a negative result from an encoding failure, leaves the message empty rather than partial.
  if (format && std::vsnprintf(buffer, sizeof buffer, format, arguments) < 0) buffer[0] = '\0';
  message_ = buffer;
}

}  // namespace VKN::Util
