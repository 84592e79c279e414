// Failure reporting: the reporter's text and error information, the boundary
// of every operation, and the handler sets of the network entry points.
#include <gtest/gtest.h>

#include <Glacier2/PermissionsVerifier.h>
#include <Ice/Ice.h>

#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/quote/com/quote_host_fakes.h"
#include "quote/com/COMErrorHandlers.h"
#include "quote/com/QX50Object.h"
#include "quote/service/QuoteService.h"
#include "quote/service/SessionManager.h"

namespace {

using namespace VKN::COM;
using quote_com_test::FakeLog;

// Every expected description starts with this location's head, "COMTest(42):" and a newline.
constexpr ComLocation kHere{"COMTest", 42};

// present stays false when the thread had no error information to take, and code stays 0.
struct Report {
  uint32_t code = 0;
  std::string description;
  std::string source;
  bool present = false;
};

// Takes the thread's error information.
Report takeReport() {
  Report report;
  // The fields are filled only when error information existed; code is read from the help context.
  if (auto details = qxcom::takeErrorInfo()) {
    report = {details->helpContext, qxcom::utf16ToUtf8(details->description), qxcom::utf16ToUtf8(details->source),
              true};
  }
  return report;
}

// The Ice exception's stream output, used as the expected message for service and run-time
// failures.
std::string printed(const Ice::Exception& error) {
  std::ostringstream text;
  text << error;
  return text.str();
}

TEST(Reporter, TextIsLocationHeadAndMessageOnOutputAndInErrorInfo) {
  testing::internal::CaptureStdout();
  // The argument's percent signs come through literally, so the argument is not formatted a second
  // time. The head and message each end a line on stdout, and only the trailing newline is absent
  // from the error information.
  reportComError(kHere, QX_ERR_CONNECTION_REFUSED, "%s", "100% done %d");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "COMTest(42):\n100% done %d\n");
  Report report = takeReport();
  EXPECT_EQ(report.code, QX_ERR_CONNECTION_REFUSED);
  EXPECT_EQ(report.description, "COMTest(42):\n100% done %d");
  EXPECT_EQ(report.source, report.description);

  // The text-only form carries no code, so the help context reads 0.
  reportComErrorText(kHere, "%d项", 3);
  report = takeReport();
  EXPECT_EQ(report.code, 0u);
  EXPECT_EQ(report.description, "COMTest(42):\n3项");
}

TEST(Reporter, LongMessageIsCutAtACharacterBoundaryAndKeepsItsHead) {
  // One ASCII byte followed by 15000 bytes of three-byte UTF-8 characters, far beyond the limit.
  std::string message = "a";
  for (int i = 0; i < 5000; ++i) message += "汉";
  reportComError(kHere, QX_ERR_ICE_EXCEPTION, "%s", message.c_str());
  const Report report = takeReport();
  // 4095 bytes hold "a" and 1364 whole characters; the 1365th is dropped.
  EXPECT_EQ(report.description, "COMTest(42):\n" + message.substr(0, 1 + 1364 * 3));
}

TEST(Boundary, WhatAnOperationThrowsBecomesAResultWithErrorInformation) {
  struct Case {
    const char* name;
    std::function<void()> body;
    uint32_t code;
    std::string message;
  };
  // A module exception keeps its formatted message with QX_ERR_VKN_EXCEPTION. bad_alloc and a
  // thrown int both get code 0 and the generic text.
  const Case cases[] = {
      {"module exception", [] { VKN_THROW(VKN::Util::CArgumentException, "参数%d不对", 7); }, QX_ERR_VKN_EXCEPTION,
       "参数7不对"},
      {"out of memory", [] { throw std::bad_alloc(); }, 0, "未知错误"},
      {"anything else", [] { throw 5; }, 0, "未知错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any exception escaping the body becomes E_UNEXPECTED.
    EXPECT_EQ(guardedCall(kHere, c.body), E_UNEXPECTED);
    const Report report = takeReport();
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.description, "COMTest(42):\n" + c.message);

    // On a throw, guardedValue gives the default of the lambda's return type: 0 for int32_t and
    // nullptr for a pointer.
    EXPECT_EQ(guardedValue(kHere,
                           [&]() -> int32_t {
                             c.body();
                             return 9;
                           }),
              0);
    EXPECT_EQ(guardedValue(kHere,
                           [&]() -> const char* {
                             c.body();
                             return "x";
                           }),
              nullptr);
    // Both failed guardedValue calls publish error information; taking it here keeps it from
    // leaking into the next case.
    EXPECT_TRUE(takeReport().present);
  }
  // Without a throw, a void body yields S_OK and an HRESULT body's own result passes through, and
  // nothing is published.
  EXPECT_EQ(guardedCall(kHere, [] {}), S_OK);
  EXPECT_EQ(guardedCall(kHere, [] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(guardedValue(kHere, [] { return 9; }), 9);
  EXPECT_FALSE(takeReport().present);
}

TEST(NetworkHandlers, EachFailureHasItsCodeMessageAndLogLine) {
  const VKN::Service::NeedLoginException needLogin("先登录");
  const Ice::ObjectNotExistException noObject(__FILE__, __LINE__);
  // What the router answers when the service behind it is gone, and a local
  // failure of the service itself.
  const Ice::UnknownLocalException serviceGone(
      __FILE__, __LINE__, "src/Ice/Network.cpp:2714: ::Ice::ConnectionRefusedException:\nconnection refused");
  const Ice::UnknownLocalException serviceFailed(__FILE__, __LINE__, "::Ice::MemoryLimitException");
  struct Case {
    const char* name;
    std::function<void()> raise;
    uint32_t code;
    std::string message;  // also the host log line when `logged`
    bool logged;
    // AlsoReported puts the module's message into the description as well as the log; HostLogOnly
    // leaves the description as the bare head.
    ModuleMessage moduleMessage = ModuleMessage::HostLogOnly;
  };
  const Case cases[] = {
      {"module exception", [] { VKN_THROW(VKN::Util::CVKNException, "磁盘满了"); }, QX_ERR_VKN_EXCEPTION, "", true},
      {"module exception, reported as well",
       [] { VKN_THROW(VKN::Util::CBadQuoteDataException, "day file 1.bin: 磁盘满了"); }, QX_ERR_VKN_EXCEPTION,
       "day file 1.bin: 磁盘满了", true, ModuleMessage::AlsoReported},
      {"refused", [] { throw Ice::ConnectionRefusedException(__FILE__, __LINE__); }, QX_ERR_CONNECTION_REFUSED, "",
       false},
      {"lost", [] { throw Ice::ConnectionLostException(__FILE__, __LINE__); }, QX_ERR_CONNECTION_LOST, "", false},
      {"connect time-out", [] { throw Ice::ConnectTimeoutException(__FILE__, __LINE__); }, QX_ERR_CONNECT_TIMEOUT, "",
       false},
      {"connection time-out", [] { throw Ice::ConnectionTimeoutException(__FILE__, __LINE__); }, QX_ERR_CONNECT_TIMEOUT,
       "", false},
      {"name resolution", [] { throw Ice::DNSException(__FILE__, __LINE__); }, QX_ERR_DNS, "", false},
      {"service exception", [&] { throw needLogin; }, QX_ERR_ICE_EXCEPTION, printed(needLogin), true},
      {"other run-time failure", [&] { throw noObject; }, QX_ERR_ICE_EXCEPTION, printed(noObject), true},
      {"service gone behind the router", [&] { throw serviceGone; }, QX_ERR_CONNECTION_LOST, "", false},
      {"local failure of the service", [&] { throw serviceFailed; }, QX_ERR_ICE_EXCEPTION, printed(serviceFailed),
       true},
      {"anything else", [] { throw std::runtime_error("?"); }, 0, "未知错误", true},
      {"anything else, reported as well", [] { throw std::runtime_error("?"); }, 0, "未知错误", true,
       ModuleMessage::AlsoReported},
      {"not even a standard exception", [] { throw 7; }, 0, "未知错误", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh log and context, so lines from one case cannot appear in the next.
    qxcom::ComPtr<FakeLog> log(new FakeLog);
    CInternalContextClient context;
    context.setHostLog(log);
    HRESULT result = S_OK;
    try {
      c.raise();
    } catch (...) {
      // Called inside the catch with no exception argument, so it works from the exception in
      // flight.
      result = reportNetworkFailure(kHere, context, c.moduleMessage);
    }
    EXPECT_EQ(result, E_UNEXPECTED);
    const Report report = takeReport();
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.description, "COMTest(42):\n" + c.message);
    // The module's own message, the standard exception's text, or the report's message.
    std::string logLine = c.message;
    // With HostLogOnly, the module's message reaches only the log, and the description stays empty
    // after the head.
    if (c.name == std::string("module exception")) logLine = "磁盘满了";
    // Code-0 cases log the standard exception's what() text; the thrown int is not logged at all.
    if (c.code == 0) logLine = "?";
    EXPECT_EQ(log->Lines, c.logged ? std::vector<std::string>{logLine} : std::vector<std::string>{});
  }
  // Guards the table: the printed texts used as expectations must not be empty.
  EXPECT_FALSE(printed(needLogin).empty());

  // A host log that fails changes nothing about the report.
  qxcom::ComPtr<FakeLog> broken(new FakeLog);
  broken->Answer = E_FAIL;
  CInternalContextClient context;
  context.setHostLog(broken);
  try {
    VKN_THROW(VKN::Util::CVKNException, "x");
  } catch (...) {
    // The two-argument form uses the default module-message choice.
    EXPECT_EQ(reportNetworkFailure(kHere, context), E_UNEXPECTED);
  }
  EXPECT_EQ(takeReport().code, QX_ERR_VKN_EXCEPTION);
}

TEST(NetworkHandlers, LoginRefusalsReleaseTheHalfMadeLoginFirstAndFail) {
  const Glacier2::PermissionDeniedException denied("wrong password");
  const VKN::Service::NeedClientVersionError tooOld("need 226");
  struct Case {
    const char* name;
    std::function<void()> raise;
    uint32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"user key", [] { throw VKN::Service::CheckUserKeyError("钥匙不对"); }, QX_ERR_CHECK_USER_KEY, "钥匙不对"},
      {"password", [&] { throw denied; }, QX_ERR_PERMISSION_DENIED, printed(denied)},
      {"client version", [&] { throw tooOld; }, QX_ERR_NEED_CLIENT_VERSION, printed(tooOld)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int released = 0;
    bool reportedBeforeRelease = false;
    // Counts calls and records whether a report had already been published when release ran. Its
    // own exception must be swallowed.
    const auto release = [&] {
      ++released;
      reportedBeforeRelease = takeReport().present;
      throw Ice::ConnectionLostException(__FILE__, __LINE__);  // ignored
    };
    HRESULT result = S_OK;
    try {
      c.raise();
    } catch (...) {
      // Each refusal is published only after release has run once, and the call answers E_FAIL.
      result = reportLoginRefusal(kHere, release);
    }
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(reportedBeforeRelease);
    const Report report = takeReport();
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.description, "COMTest(42):\n" + c.message);
  }

  // The router refuses a login it could not have the service check: the
  // connection to the service is lost, the password is not wrong.
  int released = 0;
  HRESULT unchecked = S_OK;
  try {
    // This reason text is not taken as a wrong password: it maps to a lost connection with an
    // empty message and E_UNEXPECTED, and release still runs.
    throw Glacier2::PermissionDeniedException("internal server error");
  } catch (...) {
    unchecked = reportLoginRefusal(kHere, [&] { ++released; });
  }
  EXPECT_EQ(unchecked, E_UNEXPECTED);
  EXPECT_EQ(released, 1);
  const Report lost = takeReport();
  EXPECT_EQ(lost.code, QX_ERR_CONNECTION_LOST);
  EXPECT_EQ(lost.description, "COMTest(42):\n");

  // Other failures go on to the network set, the login left as it is.
  released = 0;
  EXPECT_THROW(
      {
        try {
          throw Ice::ConnectionRefusedException(__FILE__, __LINE__);
        } catch (...) {
          // Exceptions outside the login set are rethrown untouched, with no release and no
          // report.
          reportLoginRefusal(kHere, [&] { ++released; });
        }
      },
      Ice::ConnectionRefusedException);
  EXPECT_EQ(released, 0);
  EXPECT_FALSE(takeReport().present);
}

TEST(NetworkHandlers, UserKeyRefusalFailsAndOtherFailuresPass) {
  try {
    throw VKN::Service::CheckUserKeyError("旧钥匙");
  } catch (...) {
    // Only the user-key refusal is handled here; every other exception is rethrown.
    EXPECT_EQ(reportUserKeyRefusal(kHere), E_FAIL);
  }
  const Report report = takeReport();
  EXPECT_EQ(report.code, QX_ERR_CHECK_USER_KEY);
  EXPECT_EQ(report.description, "COMTest(42):\n旧钥匙");

  EXPECT_THROW(
      {
        try {
          throw Ice::ConnectionLostException(__FILE__, __LINE__);
        } catch (...) {
          reportUserKeyRefusal(kHere);
        }
      },
      Ice::ConnectionLostException);
}

}  // namespace
