// The quote module's diagnostics: every progress line, notice and failure the
// module reports goes through here. The texts go to the process's standard
// output, which the host captures into its log; a progress line ends in '\r'
// so that the next one overwrites it on a terminal.
#pragma once

#include <cstdio>

#include "quote/pub/VKNException.h"

namespace VKN::Util {

// Writes the printf-formatted text as it is: no line end is added.
void diag(const char* format, ...) VKN_PRINTF_FORMAT(1, 2);

// Hands what was written so far to the log now (after a progress line, before
// a long step).
void diagFlush();

// The stream behind diag, for a library that writes its own messages to a
// stream (Berkeley DB's error and message output).
std::FILE* diagStream();

}  // namespace VKN::Util
