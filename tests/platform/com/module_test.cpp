// A module loaded like a plug-in shares this library's error information,
// named objects, exception types and threads' pumps with the program.

#include "platform/com/qxcom.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The fixture opens the plug-in module at QXCOM_TEST_MODULE afresh for each test. RTLD_LOCAL keeps
// its symbols out of the global namespace, so the tests reach its entry points only through dlsym.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at a later call.
    handle_ = dlopen(QXCOM_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  // Looks up an exported name and casts it to function type F. A missing name records a failure
  // and yields null, which each test checks before calling.
  template <class F>
  F* entry(const char* name) {
    void* address = dlsym(handle_, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F*>(address);
  }

 private:
  void* handle_ = nullptr;
};

TEST_F(LoadedModule, ItsErrorInformationReachesTheCaller) {
  auto fail = entry<HRESULT()>("fixtureFail");
  ASSERT_NE(fail, nullptr);
  try {
    qxcom::check(fail());
    ADD_FAILURE() << "no exception";
  } catch (const qxcom::OleError& e) {
    // Inside the module, the safe call turned the std::runtime_error into E_UNEXPECTED and kept
    // its message. check rethrows that here as an OleError.
    EXPECT_EQ(e.code(), E_UNEXPECTED);
    EXPECT_EQ(e.description(), u"模块内的失败");
  }
}

TEST_F(LoadedModule, ItsOleErrorsAreCaughtByType) {
  auto throwing = entry<void()>("fixtureThrow");
  ASSERT_NE(throwing, nullptr);
  // safeCall catches the module's OleError by type and returns its code. The description is left
  // for takeErrorInfo.
  EXPECT_EQ(qxcom::safeCall(throwing), E_ACCESSDENIED);
  EXPECT_EQ(qxcom::takeErrorInfo()->description, u"模块抛出");
}

TEST_F(LoadedModule, ItsNamedObjectsAreTheProgramsToo) {
  auto publish = entry<void()>("fixturePublish");
  ASSERT_NE(publish, nullptr);
  publish();
  auto section = qxcom::openNamedSection("published by a module");
  ASSERT_TRUE(section);
  int32_t value = 0;
  std::memcpy(&value, section->bytes->data(), sizeof value);
  EXPECT_EQ(value, 42);
}

TEST_F(LoadedModule, ItsWaitsRunTheProgramsPump) {
  auto wait = entry<void()>("fixtureWait");
  ASSERT_NE(wait, nullptr);
  int pumped = 0;
  // The pump is installed on this thread, and the module's wait must run it exactly once.
  const qxcom::ThreadPumpScope pump([&] { ++pumped; });
  wait();
  EXPECT_EQ(pumped, 1);
}

}  // namespace
