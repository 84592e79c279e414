/*
 * These tests check `ParseConfig` against a table of configuration texts, then check `SetConfig`
 * for what it stores and logs. Each table row gives the expected action and parsed fields, and the
 * exact log line unless that is null. The store test accepts a configuration and then sends
 * refused texts. It checks which refusals keep the stored configuration and which reset it, and
 * that passwords reach the log only masked.
 */
#include "relay/RelayInfo.h"
#include "relay/RelayLog.h"
#include "tests/relay/relay_log.h"

#include <gtest/gtest.h>

namespace vknrelay {
namespace {

using relaytest::logMessages;

// `LogLine` null means the log line is not compared. For `kKeep` rows, `Kind`, `Port`, `TimeOut`
// and `TryConnectDirect` are not compared.
struct TConfigCase {
  const char* Text;
  TConfigOutcome::TAction Action;
  TProxyKind Kind;
  int32_t Port;
  int32_t TimeOut;
  bool TryConnectDirect;
  const char* LogLine;
};

constexpr auto kAccept = TConfigOutcome::caAccept;
constexpr auto kSwitchOff = TConfigOutcome::caRefuseSwitchOff;
constexpr auto kKeep = TConfigOutcome::caRefuseKeep;

// Keys and type values match in any case, and lines may end in CRLF or LF. An unknown or missing
// type switches off. Port 0, 65536, a non-number port or an empty host keep the old configuration.
// A missing, non-numeric, non-positive or int32-overflowing time-out becomes 180000.
// `TryConnectDirect` is true for "True" and "7", and false for "false", "0" and "x". A logged
// password value shows as ***.
const TConfigCase kConfigCases[] = {
    {"proxytype=socks5\r\nproxyhost=proxy.lan\r\nproxyport=1080", kAccept, pkSOCKS5, 1080, 180000, false,
     "代理设置改为：SOCKS5，地址：proxy.lan，端口：1080，超时：180000"},
    {"ProxyType=Http\nProxyHost=10.0.0.8\nProxyPort=65535\nTimeOut=2500", kAccept, pkHTTP, 65535, 2500, false,
     "代理设置改为：HTTP，地址：10.0.0.8，端口：65535，超时：2500"},
    {"ProxyType=NONE", kAccept, pkNone, 0, 0, false, "代理设置改为：NONE，地址：，端口：0，超时：0"},
    {"ProxyType=FTP\r\nProxyHost=h\r\nProxyPort=21\r\nUser=u\r\npassword=hunter2", kSwitchOff, pkNone, 0, 0, false,
     "格式错误，ProxyType没有正确设置：ProxyType=FTP\r\nProxyHost=h\r\nProxyPort=21\r\nUser=u\r\npassword=***"},
    {"ProxyHost=h\r\nProxyPort=21", kSwitchOff, pkNone, 0, 0, false,
     "格式错误，ProxyType没有正确设置：ProxyHost=h\r\nProxyPort=21"},
    {"ProxyType=SOCKS5\r\nProxyHost=h\r\nProxyPort=0\r\nPassword=hunter2", kKeep, pkNone, 0, 0, false,
     "格式错误，ProxyPort没有正确设置：ProxyType=SOCKS5\r\nProxyHost=h\r\nProxyPort=0\r\nPassword=***"},
    {"ProxyType=SOCKS4\r\nProxyHost=h\r\nProxyPort=65536", kKeep, pkNone, 0, 0, false,
     "格式错误，ProxyPort没有正确设置：ProxyType=SOCKS4\r\nProxyHost=h\r\nProxyPort=65536"},
    {"ProxyType=SOCKS4\r\nProxyHost=h\r\nProxyPort=80x", kKeep, pkNone, 0, 0, false,
     "格式错误，ProxyPort没有正确设置：ProxyType=SOCKS4\r\nProxyHost=h\r\nProxyPort=80x"},
    {"ProxyType=HTTP\r\nProxyHost=\r\nProxyPort=80", kKeep, pkNone, 0, 0, false,
     "格式错误，ProxyHost没有正确设置：ProxyType=HTTP\r\nProxyHost=\r\nProxyPort=80"},
    // Time-outs that are missing, not numbers or not positive take the default.
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\nTimeOut=abc", kAccept, pkHTTP, 80, 180000, false, nullptr},
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\nTimeOut=-5", kAccept, pkHTTP, 80, 180000, false, nullptr},
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\nTimeOut=0", kAccept, pkHTTP, 80, 180000, false, nullptr},
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\nTimeOut=99999999999", kAccept, pkHTTP, 80, 180000, false, nullptr},
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\nTryConnectDirect=True", kAccept, pkHTTP, 80, 180000, true, nullptr},
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\nTryConnectDirect=false", kAccept, pkHTTP, 80, 180000, false, nullptr},
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\nTryConnectDirect=0", kAccept, pkHTTP, 80, 180000, false, nullptr},
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\ntryconnectdirect=7", kAccept, pkHTTP, 80, 180000, true, nullptr},
    {"ProxyType=HTTP\nProxyHost=h\nProxyPort=80\nTryConnectDirect=x", kAccept, pkHTTP, 80, 180000, false, nullptr},
};

TEST(RelayConfig, ParsesEachCaseOfTheTable) {
  for (const TConfigCase& test : kConfigCases) {
    // Tags any failure with the case's text so the failing row can be told apart.
    SCOPED_TRACE(test.Text);
    const TConfigOutcome outcome = ParseConfig(test.Text);
    EXPECT_EQ(outcome.Action, test.Action);
    if (test.LogLine) {
      EXPECT_EQ(outcome.LogLine, test.LogLine);
    }
    // Kept cases carry no new configuration worth comparing, so only the action and log line are
    // checked.
    if (test.Action == kKeep) continue;
    EXPECT_EQ(outcome.Info.Kind, test.Kind);
    EXPECT_EQ(outcome.Info.ProxyPort, test.Port);
    EXPECT_EQ(outcome.Info.TimeOut, test.TimeOut);
    EXPECT_EQ(outcome.Info.TryConnectDirect, test.TryConnectDirect);
  }
}

// The value is everything after the first '=': "password=a=b c" gives "a=b c". Non-ASCII user
// names pass through unchanged.
TEST(RelayConfig, ReadsTheTextTheMainWindowSends) {
  const TConfigOutcome outcome =
      ParseConfig("ProxyType=socks5\r\nProxyHost=proxy.lan\r\nProxyPort=1080\r\nUser=张三\r\npassword=a=b c");
  ASSERT_EQ(outcome.Action, kAccept);
  EXPECT_EQ(outcome.Info.ProxyHost, "proxy.lan");
  EXPECT_EQ(outcome.Info.User, "张三");
  EXPECT_EQ(outcome.Info.Password, "a=b c");
  // Even an accepted configuration must not show its password in the log line.
  EXPECT_EQ(outcome.LogLine.find("a=b c"), std::string::npos);
}

class RelayConfigStore : public ::testing::Test {
 protected:
  void SetUp() override { SetLogFileName(logFile_.c_str()); }
  void TearDown() override {
    SetLogFileName(nullptr);
    // Resets the library-wide configuration so the next test starts from none.
    StoreConfig(TvknrelayInfo{});
  }

  qxtest::TempFolder folder_;
  std::string logFile_ = folder_ / "vknrelay.log";
};

TEST_F(RelayConfigStore, ARefusedPortKeepsTheOldConfigurationAndABadTypeSwitchesItOff) {
  // `SetConfig` returns 0 when the text is accepted and -1 when it is refused.
  ASSERT_EQ(SetConfig("ProxyType=SOCKS5\r\nProxyHost=proxy.lan\r\nProxyPort=1080\r\nUser=u\r\npassword=hunter2"), 0);
  // Port 0 is refused and leaves the earlier host and password in place.
  EXPECT_EQ(SetConfig("ProxyType=SOCKS5\r\nProxyHost=other\r\nProxyPort=0\r\npassword=hunter2"), -1);
  TvknrelayInfo kept = CurrentConfig();
  EXPECT_EQ(kept.Kind, pkSOCKS5);
  EXPECT_EQ(kept.ProxyHost, "proxy.lan");
  EXPECT_EQ(kept.Password, "hunter2");

  // An unknown type is refused as well, but it resets the store to no proxy with an empty host.
  EXPECT_EQ(SetConfig("ProxyType=FTP\r\nProxyHost=other\r\nProxyPort=21\r\npassword=hunter2"), -1);
  EXPECT_EQ(CurrentConfig().Kind, pkNone);
  EXPECT_EQ(CurrentConfig().ProxyHost, "");
  // A null text is also refused; it logs the type message with nothing after the colon.
  EXPECT_EQ(SetConfig(nullptr), -1);

  // A refused text is logged as it came, its lines included, with the password masked.
  const std::vector<std::string> messages = logMessages(logFile_);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "代理设置改为：SOCKS5，地址：proxy.lan，端口：1080，超时：180000");
  // A refused text keeps its CRLFs, so the parsed log splits it. Only its first line follows the
  // message, and "password=***" becomes a message of its own.
  EXPECT_TRUE(relaytest::hasMessage(messages, "格式错误，ProxyPort没有正确设置：ProxyType=SOCKS5"));
  EXPECT_TRUE(relaytest::hasMessage(messages, "格式错误，ProxyType没有正确设置：ProxyType=FTP"));
  EXPECT_TRUE(relaytest::hasMessage(messages, "格式错误，ProxyType没有正确设置："));
  EXPECT_TRUE(relaytest::hasMessage(messages, "password=***"));
  // This searches the raw file, so the plain password is caught wherever it might appear.
  EXPECT_EQ(qxtest::readFile(logFile_).find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace vknrelay
