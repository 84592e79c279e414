/*
 * Sends every diagnostic to one stream, standard output, so diag, diagFlush and outside writers
 * share its buffering.
 */
#include "quote/pub/Diagnostics.h"

#include <cstdarg>

namespace VKN::Util {

std::FILE* diagStream() { return stdout; }

void diag(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(diagStream(), format, arguments);
  va_end(arguments);
}

void diagFlush() { std::fflush(diagStream()); }

}  // namespace VKN::Util
