// The fund views over the demo market as the host runs them: the real quote
// module and services plug-in bound by the host's plug-in manager over a
// store downloaded from the stand-in service, fund net values and quarterly
// holdings included, and this program's own plug-in object initialised with
// that host, as the fund plug-in's would be.
#pragma once

#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/store_host.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QString>

namespace trust_test {

// The store is made once for the whole program and goes at its end.
class DemoStore : public ::testing::Test {
 public:
  static void Release() {
    if (!host) return;
    (*plugin)->Finalize();
    delete plugin;
    delete host;
    host = nullptr;
  }

 protected:
  static void SetUpTestSuite() {
    if (host) return;
    host = new tools_test::StoreHost("demo", std::filesystem::path(QX_TOOLS_PLUGIN).parent_path(), QX_MARKETGEN);
    DownloadFunds();
    PluginInitData() = {};
    IUnknown* answer = nullptr;
    ASSERT_EQ(VKNQueryInterface(IID_Iqx2Plugin2, &answer), S_OK);
    plugin = new qxcom::ComPtr<Iqx2Plugin2>(qxcom::ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer)));
    ASSERT_EQ((*plugin)->Initialize(static_cast<Iqx2AppContext*>(host->Manager.get())), S_OK);
  }

  static void SaveScreenshot(const QImage& Shot, const char* Name) {
    Shot.save(qxtest::screenshotFolder() + "/" + Name);
  }

  static inline tools_test::StoreHost* host;
  static inline qxcom::ComPtr<Iqx2Plugin2>* plugin;

 private:
  static void Check(HRESULT Result, const char* What) {
    if (FAILED(Result)) throw std::runtime_error(What);
  }
  // Every due chunk of the net values and of the quarterly holdings.
  static void DownloadFunds() {
    using qxcom::WideString;
    auto factory = host->Ask<ICommonSessionFactory>(IID_ICommonSessionFactory);
    qxcom::ComPtr<ICommonSession> session;
    Check(factory->CreateSession(WideString(u"demo").get(), WideString(u"pw").get(), session.put()), "login");
    for (const char16_t* name : {u"fundnetvalue", u"fundquarterstock"}) {
      qxcom::ComPtr<IChunkClient> client;
      Check(session->CreateChunkClient(WideString(name).get(), client.put()), "fund client");
      VARIANT due{};
      Check(client->Get_DueChunks(&due), "due chunks");
      const std::vector<int32_t> chunks = due.vt & VT_ARRAY ? qxcom::intArray(due.parray) : std::vector<int32_t>{};
      VariantClear(&due);
      for (int32_t chunk : chunks) Check(client->AddRequest(chunk, 1), "request");
      Check(client->Download(0), "download");
      Check(client->RemoveTempFiles(), "write-back");
    }
  }
};

struct DemoStoreRelease : ::testing::Environment {
  void TearDown() override { DemoStore::Release(); }
};
inline ::testing::Environment* const kDemoStoreRelease = ::testing::AddGlobalTestEnvironment(new DemoStoreRelease);

}  // namespace trust_test
