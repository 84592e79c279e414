/*
 * Both reporting entry points pack their arguments into a va_list for report. report formats the
 * location header and message, writes the text to the diagnostic output, then builds an IErrorInfo
 * and installs it for the thread. Each layer catches everything, so nothing escapes the noexcept
 * entry points.
 */
#include "quote/com/COMError.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/com/codec.h"
#include "platform/com/errorinfo.h"
#include "quote/pub/Diagnostics.h"

namespace VKN::COM {

namespace {

constexpr std::size_t kTextBufferSize = 4096;

// Drops an incomplete UTF-8 sequence that a cut left at the end.
void dropPartialCharacter(std::string& text) {
  // Walks back over continuation bytes (10xxxxxx) to the lead byte. If fewer bytes follow than the
  // lead announces, the character is dropped: a tail E4 B8 needs 3 bytes, has 2, and both are
  // removed.
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (text.size() - (start - 1) < length) text.resize(start - 1);
}

std::string formatText(ComLocation where, const char* format, std::va_list arguments) {
  char buffer[kTextBufferSize];
  // The header is copied out of the buffer before the same buffer is reused for the message.
  std::snprintf(buffer, sizeof buffer, "%s(%d):\n", where.source, where.line);
  std::string text = buffer;
  const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  std::string message = written < 0 ? std::string() : std::string(buffer);
  // vsnprintf returns the length it wanted, so 4096 or more means the message was cut to 4095
  // bytes and may end mid-character.
  if (written >= static_cast<int>(sizeof buffer)) dropPartialCharacter(message);
  return text + message;
}

void publishErrorInfo(const std::string& text, const std::uint32_t* code) noexcept {
  try {
    qxcom::ComPtr<ICreateErrorInfo> created;
    if (FAILED(CreateErrorInfo(created.put())) || !created) return;
    // The help context is set only when a code is given.
    if (code) created->SetHelpContext(*code);
    const std::u16string wide = qxcom::utf8ToUtf16(text);
    created->SetDescription(wide.c_str());
    created->SetSource(wide.c_str());
    if (auto info = created.as<IErrorInfo>(IID_IErrorInfo)) SetErrorInfo(0, info.get());
  } catch (...) {
    // Out of memory while converting: the output line has to do.
  }
}

void report(ComLocation where, const std::uint32_t* code, const char* format, std::va_list arguments) noexcept {
  try {
    const std::string text = formatText(where, format, arguments);
    VKN::Util::diag("%s\n", text.c_str());
    VKN::Util::diagFlush();
    publishErrorInfo(text, code);
  } catch (...) {
    // Nothing could be formatted: there is nothing to report with.
  }
}

}  // namespace

void reportComError(ComLocation where, std::uint32_t code, const char* format, ...) noexcept {
  std::va_list arguments;
  va_start(arguments, format);
  report(where, &code, format, arguments);
  va_end(arguments);
}

void reportComErrorText(ComLocation where, const char* format, ...) noexcept {
  std::va_list arguments;
  va_start(arguments, format);
  report(where, nullptr, format, arguments);
  va_end(arguments);
}

HRESULT reportCurrentException(ComLocation where) noexcept {
  try {
    // Rethrowing needs an exception being handled, so this must be called inside a catch block.
    throw;
  } catch (const Util::CVKNException& error) {
    reportComError(where, QX_ERR_VKN_EXCEPTION, "%s", error.what());
  } catch (...) {
    reportComErrorText(where, "%s", "未知错误");
  }
  // Each path answers E_UNEXPECTED, whatever was caught.
  return E_UNEXPECTED;
}

}  // namespace VKN::COM
