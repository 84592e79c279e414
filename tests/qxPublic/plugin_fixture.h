// The test program as a bound and initialised plug-in over a fake host whose
// services a test offers; the plug-in object goes after each test.
#pragma once

#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/quote/com/quote_host_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qxpublic_test {

// The entry makes the plug-in object without a reference of its own: one the
// host never took (or gave back) goes here.
inline void dropPluginObject() {
  if (!PluginMain) return;
  PluginMain->AddRef();
  PluginMain->Release();
  EXPECT_EQ(PluginMain, nullptr) << "the plug-in object is still held";
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PluginInitData() = {};
    host->Offer(IID_IqxLog, static_cast<IqxLog*>(log.get()));
  }
  void TearDown() override {
    dropPluginObject();
    PluginInitData() = {};
  }

  // What the entry answers for the identifier, with the object handed out.
  static HRESULT ask(const GUID& iid, qxcom::ComPtr<IUnknown>& answer) { return VKNQueryInterface(iid, answer.put()); }
  // The plug-in object as the host binds and initialises it.
  qxcom::ComPtr<Iqx2Plugin2> initialized() {
    qxcom::ComPtr<IUnknown> answer;
    EXPECT_EQ(ask(PluginInitData().PluginID.empty() ? IID_Iqx2Plugin2 : IID_Iqx2Plugin3, answer), S_OK);
    auto plugin = qxcom::ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer.detach()));
    EXPECT_EQ(plugin->Initialize(host.get()), S_OK);
    return plugin;
  }
  template <class Interface, class Object>
  void offer(const GUID& iid, const qxcom::ComPtr<Object>& service) {
    host->Offer(iid, static_cast<Interface*>(service.get()));
  }
  std::size_t hostLookups(const GUID& iid) const {
    return static_cast<std::size_t>(std::count(host->Lookups.begin(), host->Lookups.end(), iid));
  }

  qxcom::ComPtr<qxfake::TFakeAppContext> host{new qxfake::TFakeAppContext};
  qxcom::ComPtr<quote_com_test::FakeLog> log{new quote_com_test::FakeLog};
};

}  // namespace qxpublic_test
