#include "quote/com/COMErrorHandlers.h"

#include <Glacier2/PermissionsVerifier.h>
#include <Ice/Ice.h>

#include <sstream>
#include <string>

#include "quote/service/SessionManager.h"
#include "quote/typed/DayFile.h"

namespace VKN::COM {

namespace {

std::string printed(const Ice::Exception& error) {
  std::ostringstream text;
  text << error;
  return text.str();
}

// The host log is told what the report leaves out; a failing log changes
// nothing about the report.
void tellHostLog(const CInternalContextClient& context, const std::string& text) noexcept {
  try {
    context.logText(text);
  } catch (...) {}
}

// The router answers a call it could not forward, its connection to the
// service having failed, with an unknown local exception naming that failure.
bool isServiceLostBehindRouter(const Ice::Exception& error) {
  const auto* unknown = dynamic_cast<const Ice::UnknownLocalException*>(&error);
  if (!unknown) return false;
  for (const char* failure : {"::Ice::ConnectFailedException", "::Ice::ConnectionRefusedException",
                              "::Ice::ConnectionLostException", "::Ice::CloseConnectionException",
                              "::Ice::ConnectTimeoutException", "::Ice::ConnectionTimeoutException"})
    if (unknown->unknown.find(failure) != std::string::npos) return true;
  return false;
}

// Glacier2's own refusal of a login whose password it could not have checked
// (its permissions verifier was out of reach).
constexpr const char* kRouterInternalError = "internal server error";

// What a report says of a module exception: a refused day file in the
// program's language, named by its kind and day (the log has its path);
// anything else as its message.
const char* reportedMessage(const Util::CVKNException& error) {
  if (const auto* refusal = dynamic_cast<const VKNChunk::DayFileRefusal*>(&error)) return refusal->userText().c_str();
  return error.what();
}

void release(const std::function<void()>& releaseHalfMadeLogin) noexcept {
  try {
    if (releaseHalfMadeLogin) releaseHalfMadeLogin();
  } catch (...) {}
}

}  // namespace

HRESULT reportNetworkFailure(ComLocation where, const CInternalContextClient& context,
                             ModuleMessage moduleMessage) noexcept {
  try {
    throw;
  } catch (const Util::CVKNException& error) {
    tellHostLog(context, error.what());
    reportComError(where, QX_ERR_VKN_EXCEPTION, "%s",
                   moduleMessage == ModuleMessage::AlsoReported ? reportedMessage(error) : "");
  } catch (const Ice::ConnectionRefusedException&) {
    reportComError(where, QX_ERR_CONNECTION_REFUSED, "%s", "");
  } catch (const Ice::ConnectionLostException&) {
    reportComError(where, QX_ERR_CONNECTION_LOST, "%s", "");
  } catch (const Ice::ConnectTimeoutException&) {
    reportComError(where, QX_ERR_CONNECT_TIMEOUT, "%s", "");
  } catch (const Ice::ConnectionTimeoutException&) {
    reportComError(where, QX_ERR_CONNECT_TIMEOUT, "%s", "");
  } catch (const Ice::DNSException&) {
    reportComError(where, QX_ERR_DNS, "%s", "");
  } catch (const Ice::Exception& error) {
    if (isServiceLostBehindRouter(error)) {
      reportComError(where, QX_ERR_CONNECTION_LOST, "%s", "");
      return E_UNEXPECTED;
    }
    std::string text;
    try {
      text = printed(error);
    } catch (...) {}
    tellHostLog(context, text);
    reportComError(where, QX_ERR_ICE_EXCEPTION, "%s", text.c_str());
  } catch (const std::exception& error) {
    tellHostLog(context, error.what());
    reportComErrorText(where, "%s", "未知错误");
  } catch (...) {
    reportComErrorText(where, "%s", "未知错误");
  }
  return E_UNEXPECTED;
}

HRESULT reportLoginRefusal(ComLocation where, const std::function<void()>& releaseHalfMadeLogin) {
  try {
    throw;
  } catch (const Service::CheckUserKeyError& error) {
    release(releaseHalfMadeLogin);
    reportComError(where, QX_ERR_CHECK_USER_KEY, "%s", error.reason.c_str());
  } catch (const Glacier2::PermissionDeniedException& error) {
    release(releaseHalfMadeLogin);
    if (error.reason == kRouterInternalError) {
      reportComError(where, QX_ERR_CONNECTION_LOST, "%s", "");
      return E_UNEXPECTED;
    }
    reportComError(where, QX_ERR_PERMISSION_DENIED, "%s", printed(error).c_str());
  } catch (const Service::NeedClientVersionError& error) {
    release(releaseHalfMadeLogin);
    reportComError(where, QX_ERR_NEED_CLIENT_VERSION, "%s", printed(error).c_str());
  }
  return E_FAIL;
}

HRESULT reportUserKeyRefusal(ComLocation where) {
  try {
    throw;
  } catch (const Service::CheckUserKeyError& error) {
    reportComError(where, QX_ERR_CHECK_USER_KEY, "%s", error.reason.c_str());
  }
  return E_FAIL;
}

}  // namespace VKN::COM
