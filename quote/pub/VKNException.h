// The quote module's exception family. Every failure inside the module is
// one of these; the raise site passes its own source file and line, and a
// printf-style message of at most 4095 characters.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

#define VKN_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))

namespace VKN::Util {

class CVKNException : public std::exception {
 public:
  // Longest message kept: the text is formatted into a buffer of this size.
  static constexpr std::size_t kMessageBufferSize = 4096;

  CVKNException();
  CVKNException(const char* file, int line);
  CVKNException(const char* file, int line, const char* format, ...) VKN_PRINTF_FORMAT(4, 5);
  ~CVKNException() override;

  const char* what() const noexcept override;

  CVKNException& setMessage(const char* format, ...) VKN_PRINTF_FORMAT(2, 3);

  // file "(" line "):" message
  std::string fullMessage() const;

  const std::string& file() const noexcept { return file_; }
  int line() const noexcept { return line_; }
  const std::string& message() const noexcept { return message_; }

 protected:
  void formatMessage(const char* format, std::va_list arguments) VKN_PRINTF_FORMAT(2, 0);

 private:
  std::string file_;
  int line_;
  std::string message_;
};

}  // namespace VKN::Util

// Declares a member of the family: no field of its own, the same
// constructors as the base, and a setMessage that keeps the class, so that
// `throw X(__FILE__, __LINE__).setMessage(...)` throws an X.
#define VKN_DECLARE_EXCEPTION(Name)                                                                                 \
  class Name : public ::VKN::Util::CVKNException {                                                                  \
   public:                                                                                                          \
    Name() = default;                                                                                               \
    Name(const char* file, int line) : CVKNException(file, line) {}                                                 \
    Name(const char* file, int line, const char* format, ...) VKN_PRINTF_FORMAT(4, 5) : CVKNException(file, line) { \
      std::va_list arguments;                                                                                       \
      va_start(arguments, format);                                                                                  \
      formatMessage(format, arguments);                                                                             \
      va_end(arguments);                                                                                            \
    }                                                                                                               \
    Name& setMessage(const char* format, ...) VKN_PRINTF_FORMAT(2, 3) {                                             \
      std::va_list arguments;                                                                                       \
      va_start(arguments, format);                                                                                  \
      formatMessage(format, arguments);                                                                             \
      va_end(arguments);                                                                                            \
      return *this;                                                                                                 \
    }                                                                                                               \
  }

// Raises Class with the raise site's file and line: VKN_THROW(X) for an empty
// message, VKN_THROW(X, "format", arguments...) otherwise.
#define VKN_THROW(Class, ...) throw Class(__FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace VKN::Util {
VKN_DECLARE_EXCEPTION(CAllocatorWindowNotFoundException);
VKN_DECLARE_EXCEPTION(CArgumentException);
VKN_DECLARE_EXCEPTION(CArgumentNullException);
VKN_DECLARE_EXCEPTION(CBadQuoteDataException);
VKN_DECLARE_EXCEPTION(CCannotCreateFileMappingException);
VKN_DECLARE_EXCEPTION(CCreateMutexFailedException);
VKN_DECLARE_EXCEPTION(CCreateWritableFileFailException);
VKN_DECLARE_EXCEPTION(CDatabaseEnvironmentCannotBeCreateException);
VKN_DECLARE_EXCEPTION(CDatabaseOpennedByOtherProcessException);
VKN_DECLARE_EXCEPTION(CFailToMakeDirException);
VKN_DECLARE_EXCEPTION(CGlobalContextNotInitedException);
VKN_DECLARE_EXCEPTION(CNoEnoughMemoryException);
VKN_DECLARE_EXCEPTION(CNullPointerException);
VKN_DECLARE_EXCEPTION(COpenFileFailedException);
VKN_DECLARE_EXCEPTION(CSharedMemoryOverflowException);
}  // namespace VKN::Util

VKN_DECLARE_EXCEPTION(CNetValueDateNotInGlobalContextErr);
VKN_DECLARE_EXCEPTION(CReadFileException);
VKN_DECLARE_EXCEPTION(CStatFileException);

namespace VKN::Vantix::IO {
VKN_DECLARE_EXCEPTION(NullReaderException);
VKN_DECLARE_EXCEPTION(DBIOException);
VKN_DECLARE_EXCEPTION(MemoryOverflowException);
}  // namespace VKN::Vantix::IO

namespace VKN::Vantix::Index {
VKN_DECLARE_EXCEPTION(LackQuoteException);
VKN_DECLARE_EXCEPTION(IndexNotInCacheException);
}  // namespace VKN::Vantix::Index
