/*
 * Turns a configuration switch into a thrown exception and checks a request's operation mode.
 * raiseConfiguredFault looks up the switch value in a fixed table of throwers, one per exception
 * name of the two service modules, so a test picks the failure by name. requireMode compares the
 * request's mode with the one its caller passes. The servants' entry helpers call both, the mode
 * check first.
 */
#include "testbed/quote_service/Faults.h"

#include "quote/service/FS2.h"
#include "quote/service/QuoteService.h"
#include "quote/service/SessionManager.h"
#include "testbed/quote_service/ServiceConfig.h"

#include <functional>
#include <map>

namespace Testbed {
namespace {

using Raise = std::function<void(const std::string& reason)>;

// A function-local static, so the table is built once on first use and shared by later calls.
// C++11 makes that first initialisation thread-safe.
const std::map<std::string, Raise>& raisers() {
  namespace S = VKN::Service;
  namespace F = VKN::FileSystem2;
  // Exceptions whose constructors take a reason receive the message. The others are
  // default-constructed and drop it.
  static const std::map<std::string, Raise> table{
      {"NeedLoginException", [](const std::string& r) { throw S::NeedLoginException(r); }},
      {"AccessDeniedException", [](const std::string& r) { throw S::AccessDeniedException(r); }},
      {"CommonErrorException", [](const std::string& r) { throw S::CommonErrorException(r); }},
      {"CommonSessionError", [](const std::string& r) { throw S::CommonSessionError(r); }},
      {"NeedClientVersionError", [](const std::string& r) { throw S::NeedClientVersionError(r); }},
      {"CheckUserKeyError", [](const std::string& r) { throw S::CheckUserKeyError(r); }},
      {"NeedLoginError", [](const std::string&) { throw S::NeedLoginError(); }},
      {"TimingError", [](const std::string&) { throw S::TimingError(); }},
      {"PermissionDeniedException", [](const std::string& r) { throw F::PermissionDeniedException(r); }},
      {"FileIOException", [](const std::string& r) { throw F::FileIOException(r); }},
      {"FileNeedRedownloadException", [](const std::string&) { throw F::FileNeedRedownloadException(); }},
      {"FileAlreadyFreezedException", [](const std::string&) { throw F::FileAlreadyFreezedException(); }},
      {"FileNotFreezedYetException", [](const std::string&) { throw F::FileNotFreezedYetException(); }},
      {"NeedToWaitFileUnfreezedException", [](const std::string&) { throw F::NeedToWaitFileUnfreezedException(); }},
      {"FileNotExistsAndCannotBeCreated", [](const std::string&) { throw F::FileNotExistsAndCannotBeCreated(); }},
      {"FailToStatFileException", [](const std::string&) { throw F::FailToStatFileException(); }},
  };
  return table;
}

}  // namespace

void raiseConfiguredFault(const ServiceConfig& config, const std::string& operation) {
  const std::string name = config.switchValue("Fail." + operation);
  // An unset switch reads as empty, so by default nothing is raised.
  if (name.empty()) return;
  const auto found = raisers().find(name);
  // A name not in the table becomes Ice::UnknownException instead of being ignored, so a mistyped
  // switch shows up in the test.
  if (found == raisers().end()) throw Ice::UnknownException(__FILE__, __LINE__, "unknown fault switch " + name);
  // For example, "Fail.readFile" set to "FileIOException" makes readFile throw FileIOException,
  // with the operation named in the reason.
  found->second("stand-in fault in " + operation);
}

void requireMode(const Ice::Current& current, Ice::OperationMode expected) {
  if (current.mode != expected)
    throw Ice::UnknownException(__FILE__, __LINE__, "operation " + current.operation + " arrived with the wrong mode");
}

}  // namespace Testbed
