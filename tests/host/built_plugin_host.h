// A program folder holding one built plug-in in qx50bin with the libraries
// it finds beside it, and the host's plug-in manager over that folder, as
// qxhost loads a plug-in.
#pragma once

#include "host/un_PluginsManager.h"
#include "tests/fakes/temp_folder.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qxtest {

class BuiltPluginHost {
 public:
  // Plugin: the built .qx5; the libraries lie in its folder.
  explicit BuiltPluginHost(const std::filesystem::path& Plugin) {
    namespace fs = std::filesystem;
    const fs::path bin = Folder / "qx50bin";
    fs::create_directories(bin);
    for (const fs::path& file :
         {Plugin.filename(), fs::path("libqx2base.so"), fs::path("libqxui.so"), fs::path("libqxcom.so")})
      fs::create_symlink(Plugin.parent_path() / file, bin / file);
    Manager =
        std::make_unique<qxhost::Tqx50PluginsManager>(Folder.path(), *Log, *Logs, *Info, qxhost::THostWindowing{});
  }

  std::string LogText() const { return readFile(Folder / "vkn.Log"); }

  TempFolder Folder;
  qxcom::ComPtr<qxhost::TqxLog> Log{new qxhost::TqxLog(Folder / "vkn.Log")};
  qxcom::ComPtr<qxhost::Tqx2LogFactoryImpl> Logs{new qxhost::Tqx2LogFactoryImpl([] { return std::string(); })};
  qxcom::ComPtr<qxhost::TqxHostInfo> Info{new qxhost::TqxHostInfo};
  std::unique_ptr<qxhost::Tqx50PluginsManager> Manager;
};

}  // namespace qxtest
