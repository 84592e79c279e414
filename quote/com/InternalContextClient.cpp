/*
 * Forwards calls to the host references. getValue sends the name as a wide string and converts the
 * answer back to UTF-8. log formats into a fixed buffer and passes the text to logText, which
 * sends one line and raises when the host log fails.
 */
#include "quote/com/InternalContextClient.h"

#include <cstdarg>
#include <cstdio>

namespace VKN::COM {

std::string CInternalContextClient::getValue(const std::string& name) const {
  if (!appContext_) return {};
  const qxcom::WideString wideName = qxcom::WideString::fromUtf8(name);
  qxcom::WideString value;
  appContext_->Get_Value(wideName.get(), value.put());
  return value.toUtf8();
}

void CInternalContextClient::log(const char* format, ...) const {
  if (!log_) return;
  char buffer[4096];
  std::va_list arguments;
  va_start(arguments, format);
  // vsnprintf truncates longer output and still terminates the buffer.
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  logText(buffer);
}

void CInternalContextClient::logText(const std::string& text) const {
  if (!log_) return;
  const qxcom::WideString line = qxcom::WideString::fromUtf8(text);
  qxcom::check(log_->Log(line.get()));
}

}  // namespace VKN::COM
