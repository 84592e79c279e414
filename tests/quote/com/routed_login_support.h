// What the suites of the login, the update client and the chunk clients
// share: the stand-in quote service behind the real glacier2router, serving
// a generated tiny market, a database thread for the user database, a host
// context whose values point at both, and a progress sink that records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quote/com/InternalContextClient.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "testbed/launcher/StandIn.h"
#include "tests/quote/com/quote_host_fakes.h"
#include "tests/quote/db/db_test_support.h"
#include "tests/testbed/routed_client.h"

namespace quote_com_test {

// Records what reaches it; answers `Canceled` from Get_Canceled once
// `cancelAfter` progress events have arrived (0: never).
class RecordingSink final : public qxcom::RefCounted<RecordingSink, IProgressEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<RecordingSink> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingSink, IProgressEvent>(IID_IProgressEvent)};

  std::vector<std::string> Events;
  int cancelAfter = 0;
  int progressCount = 0;

  HRESULT OnBegin(BSTR Text) override;
  HRESULT OnEnd(BSTR Text) override;
  HRESULT OnProgress(int32_t Position, int32_t Total, BSTR Text1, BSTR Text2) override;
  HRESULT Get_Canceled(int32_t* Result) override;
  HRESULT Set_Canceled(int32_t) override { return S_OK; }
};

// The code and description published with the thread's last failure.
struct ReportedError {
  std::uint32_t code = 0;
  std::string description;
};
ReportedError lastError();

class RoutedLoginTest : public qxtest::DbThreadTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  RoutedLoginTest();
  ~RoutedLoginTest() override;

  static const Testbed::StandIn& standIn() { return *standIn_; }
  static const std::filesystem::path& root() { return root_; }
  static std::filesystem::path dataDir() { return root_ / "data"; }
  // Sets (empty: clears) switches of the running service until the test ends.
  void setSwitches(const std::map<std::string, std::string>& switches);
  // The lines of the service's output that begin with `prefix`.
  static std::vector<std::string> serviceLines(const std::string& prefix);
  // A copy of the host context for a new object.
  VKN::COM::CInternalContextClient contextClient() const;

  qxcom::ComPtr<FakeHost> host_;
  qxcom::ComPtr<FakeLog> log_;

 private:
  static Testbed::StandIn* standIn_;
  static std::filesystem::path root_;
  Testbed::SwitchedKeys switched_;
  std::string savedConfig_;
};

}  // namespace quote_com_test
