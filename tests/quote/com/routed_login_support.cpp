#include "tests/quote/com/routed_login_support.h"

#include <Ice/Ice.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/testbed/routed_client.h"

namespace fs = std::filesystem;

namespace quote_com_test {

namespace {
std::string utf8(BSTR text) { return qxcom::utf16ToUtf8(textOf(text)); }
}  // namespace

HRESULT RecordingSink::OnBegin(BSTR Text) {
  Events.push_back("begin " + utf8(Text));
  return S_OK;
}

HRESULT RecordingSink::OnEnd(BSTR Text) {
  Events.push_back("end " + utf8(Text));
  return S_OK;
}

HRESULT RecordingSink::OnProgress(int32_t Position, int32_t Total, BSTR Text1, BSTR Text2) {
  // The count goes up before the line is recorded, so Get_Canceled sees this event at once.
  ++progressCount;
  Events.push_back("progress " + std::to_string(Position) + "/" + std::to_string(Total) + " [" + utf8(Text1) + "] " +
                   utf8(Text2));
  return S_OK;
}

HRESULT RecordingSink::Get_Canceled(int32_t* Result) {
  *Result = cancelAfter > 0 && progressCount >= cancelAfter ? 1 : 0;
  return S_OK;
}

ReportedError lastError() {
  ReportedError error;
  qxcom::ComPtr<IErrorInfo> info;
  // With no error information, the result is code 0 and an empty description.
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return error;
  info->GetHelpContext(&error.code);
  qxcom::WideString description;
  info->GetDescription(description.put());
  error.description = description.toUtf8();
  return error;
}

Testbed::StandIn* RoutedLoginTest::standIn_ = nullptr;
fs::path RoutedLoginTest::root_;

void RoutedLoginTest::SetUpTestSuite() {
  // A directory per process id keeps concurrent runs apart; leftovers from a run with the same id
  // are removed first.
  root_ = fs::temp_directory_path() / ("qx-login-" + std::to_string(::getpid()));
  fs::remove_all(root_);
  const std::string generate =
      std::string(QX_MARKETGEN) + " --size tiny --seed 5 --out " + dataDir().string() + " > /dev/null";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  Testbed::StandInOptions options;
  options.dataDir = dataDir();
  options.workDir = root_ / "work";
  options.users = {{"demo", "pw"}, {"locked", "pw"}, {"keyed", "pw"}};
  options.serviceProperties = {{"QuoteService.UserKey.locked", "KEY-1"}};
  options.adminFacet = true;
  standIn_ = new Testbed::StandIn(options);
}

void RoutedLoginTest::TearDownTestSuite() {
  delete standIn_;
  standIn_ = nullptr;
  fs::remove_all(root_);
}

RoutedLoginTest::RoutedLoginTest() : host_(new FakeHost), log_(new FakeLog) {
  // The previous value is saved so the destructor can restore it, or unset the variable if it was
  // absent or empty.
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig_ = old;
  ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  host_->Values = {{"router", standIn_->routerAddress()},
                   {"inipath", folder_.path()},
                   {"clientversion", "225"},
                   {"updateport", std::to_string(standIn_->updatePort())}};
}

RoutedLoginTest::~RoutedLoginTest() {
  // Switches are cleared only if some were set, each time through a new routed client.
  if (!switched_.empty()) {
    Testbed::RoutedClient client(*standIn_);
    switched_.clearAll(client.communicator(), *standIn_);
  }
  if (savedConfig_.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else
    ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
}

void RoutedLoginTest::setSwitches(const std::map<std::string, std::string>& switches) {
  Testbed::RoutedClient client(*standIn_);
  switched_.set(client.communicator(), *standIn_, switches);
}

std::vector<std::string> RoutedLoginTest::serviceLines(const std::string& prefix) {
  std::ifstream in(root_ / "work" / "quote_service.log");
  std::vector<std::string> lines;
  // rfind at position 0 matches only lines that begin with prefix.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

VKN::COM::CInternalContextClient RoutedLoginTest::contextClient() const {
  VKN::COM::CInternalContextClient context;
  // The new context sees the host through IAppContext and logs to this test's FakeLog.
  context.setAppContext(host_.as<IAppContext>(IID_IAppContext));
  context.setHostLog(qxcom::ComPtr<IqxLog>(log_.get()));
  return context;
}

}  // namespace quote_com_test
