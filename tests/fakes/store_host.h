// The plug-ins as the host runs them over real data: a program folder whose
// qx50bin holds the real quote module and qx2tools.qx5, bound by the host's
// plug-in manager, over a local store downloaded from the stand-in service
// serving a generated market. Failures while setting up throw.
#pragma once

#include "host/un_PluginsManager.h"
#include "testbed/launcher/StandIn.h"
#include "testbed/marketgen/Market.h"
#include "tests/fakes/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools_test {

// A data folder of the stand-in service that marketgen made.
struct GeneratedMarket {
  std::filesystem::path Folder;
};

class StoreHost {
 public:
  // Size: "tiny", "demo" (ending on the tests' fixed date) or "full";
  // Built: the folder the plug-ins and libraries were built into; Marketgen:
  // the generator program.
  // Download false: the store stays empty.
  StoreHost(const std::string& Size, const std::filesystem::path& Built, const std::string& Marketgen,
            bool Download = true) {
    const std::string lastDate = Size == "demo" ? " --last-date " + std::to_string(Testbed::testDemoLastDate) : "";
    const std::string generate =
        Marketgen + " --size " + Size + lastDate + " --seed 7 --out " + (Folder / "served") + " > /dev/null";
    if (std::system(generate.c_str()) != 0) throw std::runtime_error("marketgen failed");
    Start(Folder / "served", Built, Download);
  }
  // Over a market folder generated beforehand.
  StoreHost(const GeneratedMarket& Market, const std::filesystem::path& Built, bool Download) {
    Start(Market.Folder, Built, Download);
  }

  ~StoreHost() {
    Manager->ReleaseHooks();
    Manager->ReleaseAppConfig();
    Manager->FinalizePlugins();
    Manager->ReleaseCurrentUser();
    Manager->ReleaseAppValues();
    Manager->DestroyPlugins();
  }

  // The answer to iid is that interface, whatever else the object answers.
  template <class T>
  qxcom::ComPtr<T> Ask(const GUID& iid) {
    return qxcom::ComPtr<T>(static_cast<T*>(Manager->FindService(iid).get()));
  }

  qxtest::TempFolder Folder;
  std::unique_ptr<Testbed::StandIn> Service;
  qxcom::ComPtr<qxhost::TqxLog> Log;
  qxcom::ComPtr<qxhost::Tqx2LogFactoryImpl> Logs;
  qxcom::ComPtr<qxhost::TqxHostInfo> Info;
  std::unique_ptr<qxhost::Tqx50PluginsManager> Manager;

 private:
  static void Check(HRESULT Result, const char* What) {
    if (FAILED(Result)) throw std::runtime_error(What);
  }

  void Start(const std::filesystem::path& Served, const std::filesystem::path& Built, bool Download) {
    ::setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
    Testbed::StandInOptions options;
    options.dataDir = Served;
    options.workDir = Folder / "work";
    options.users = {{"demo", "pw"}};
    Service = std::make_unique<Testbed::StandIn>(options);

    // The program folder: the two plug-ins and the libraries they load.
    const std::filesystem::path bin = Folder / "program/qx50bin";
    std::filesystem::create_directories(bin);
    for (const char* name : {"qx2tools.qx5", "qxfeed.qx5", "libqx2base.so", "libqxui.so", "libqxcom.so"})
      std::filesystem::create_symlink(Built / name, bin / name);
    Log = qxcom::ComPtr<qxhost::TqxLog>(new qxhost::TqxLog(Folder / "vkn.Log"));
    Logs = qxcom::ComPtr<qxhost::Tqx2LogFactoryImpl>(new qxhost::Tqx2LogFactoryImpl([] { return std::string(); }));
    Info = qxcom::ComPtr<qxhost::TqxHostInfo>(new qxhost::TqxHostInfo);
    Manager = std::make_unique<qxhost::Tqx50PluginsManager>(Folder / "program/", *Log, *Logs, *Info,
                                                            qxhost::THostWindowing{});
    Manager->InitFirstInstance();
    Manager->SetValue(u"ROUTER", qxcom::utf8ToUtf16(Service->routerAddress()));
    Manager->LoadPlugins();
    Manager->InitializePlugins();
    if (Download) DownloadStore();
  }

  // The base data (stock list, trade dates) and then the day quotes of the
  // trade dates it brought, in the order the data download of the main window
  // fetches them.
  void DownloadStore() {
    using qxcom::WideString;
    auto factory = Ask<ICommonSessionFactory>(IID_ICommonSessionFactory);
    if (!factory) throw std::runtime_error("no session factory");
    qxcom::ComPtr<ICommonSession> session;
    Check(factory->CreateSession(WideString(u"demo").get(), WideString(u"pw").get(), session.put()), "login");
    qxcom::ComPtr<IChunkClient> quotes;
    Check(session->CreateChunkClient(WideString(u"stockquote").get(), quotes.put()), "chunk client");
    Check(quotes.as<IStockQuoteChunkClient>(IID_IStockQuoteChunkClient)->DownloadQuotes(0), "base data");
    VARIANT due{};
    Check(quotes->Get_DueChunks(&due), "due chunks");
    const std::vector<int32_t> chunks = due.vt & VT_ARRAY ? qxcom::intArray(due.parray) : std::vector<int32_t>{};
    VariantClear(&due);
    for (int32_t chunk : chunks) Check(quotes->AddRequest(chunk, 0), "request");
    Check(quotes->Download(0), "download");
    Check(quotes->RemoveTempFiles(), "temporary files");
  }
};

}  // namespace tools_test
