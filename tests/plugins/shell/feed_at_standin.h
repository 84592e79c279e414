// The real quote module (qxfeed.qx5) over the stand-in quote service behind
// glacier2router on loopback, for the tests of the main-window plug-in that
// need both. The quote module keeps the router of its first login for the
// process: a suite that needs another service runs in a process of its own.
#pragma once

#include "platform/os/module.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "testbed/launcher/StandIn.h"
#include "tests/plugins/shell/shell_host.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace qxshelltest {

inline TVKNQueryInterface FeedEntry() {
  qxos::Module module = qxos::Module::load(QX_FEED_PLUGIN);
  auto entry = reinterpret_cast<TVKNQueryInterface>(module.require("VKNQueryInterface"));
  module.release();  // the quote module stays loaded, as in the host
  return entry;
}

template <class T>
qxcom::ComPtr<T> FeedService(const GUID& Iid) {
  IUnknown* answer = nullptr;
  if (FAILED(FeedEntry()(Iid, &answer))) return {};
  return qxcom::ComPtr<T>::attach(static_cast<T*>(answer));
}

// Generates the tiny market into Folder/served and starts the stand-in over it.
inline std::unique_ptr<Testbed::StandIn> StartStandIn(const std::filesystem::path& Folder,
                                                      std::map<std::string, std::string> Users,
                                                      std::map<std::string, std::string> ServiceProperties = {}) {
  const std::string generate =
      std::string(QX_MARKETGEN) + " --size tiny --seed 3 --out " + (Folder / "served").string() + " > /dev/null";
  if (std::system(generate.c_str()) != 0) throw std::runtime_error("marketgen failed");
  Testbed::StandInOptions options;
  options.dataDir = Folder / "served";
  options.workDir = Folder / "work";
  options.users = std::move(Users);
  options.serviceProperties = std::move(ServiceProperties);
  return std::make_unique<Testbed::StandIn>(options);
}

// The quote module's folders below Folder, made, as the host's application values.
inline std::map<std::u16string, std::u16string> QuoteFolderValues(const std::filesystem::path& Folder) {
  const auto path = [&](const char* Relative) {
    std::filesystem::create_directories(Folder / Relative);
    return QString::fromStdString((Folder / Relative).string() + "/").toStdU16String();
  };
  return {{u"logpath", path("Log")},
          {u"datapath", path("Data/OnLine")},
          {u"envpath", path("Data/Env21")},
          {u"temppath", path("Data/RunIndex")},
          {u"inipath", path("User")},
          {u"tempdata", path("Data/RunTemp")},
          {u"fixdb", u"0"},
          {u"dbcachesize", u"10485760"},
          {u"clientversion", u"225"}};
}

// The quote module initialised with Host, its session factory offered.
inline Iqx2Plugin3* StartFeed(TShellHost& Host) {
  Iqx2Plugin3* feed = FeedService<Iqx2Plugin3>(IID_Iqx2Plugin3).detach();
  if (!feed || FAILED(feed->Initialize(&Host))) throw std::runtime_error("the quote module did not start");
  Host.Offer(IID_ICommonSessionFactory, FeedService<ICommonSessionFactory>(IID_ICommonSessionFactory).get());
  return feed;
}

}  // namespace qxshelltest
