// The stand-in quote service: the backend behind Debian's glacier2router.
// Usage: quote_service --Ice.Config=FILE (see docs/TESTBED.md for the keys).
// Prints "ready" once its adapters listen; stops on SIGINT or SIGTERM.

#include "testbed/quote_service/ChunkServiceImpl.h"
#include "testbed/quote_service/DataFolder.h"
#include "testbed/quote_service/FileServiceImpl.h"
#include "testbed/quote_service/ServiceConfig.h"
#include "testbed/quote_service/Sessions.h"

#include <Ice/Ice.h>

#include <filesystem>
#include <iostream>

// Configuration errors such as an unset DataDir, a bad port or a missing data folder throw from
// the constructors and end in the catch with status 1.
int main(int argc, char* argv[]) {
  try {
    // The CtrlCHandler is made before the communicator starts its threads, so they do not take the
    // signals. The callback only calls shutdown, which lets waitForShutdown return.
    Ice::CtrlCHandler ctrlC;
    Ice::CommunicatorHolder holder(argc, argv);
    const auto communicator = holder.communicator();
    ctrlC.setCallback([communicator](int) { communicator->shutdown(); });

    const auto properties = communicator->getProperties();
    const auto config = std::make_shared<Testbed::ServiceConfig>(properties);
    const auto data = std::make_shared<Testbed::DataFolder>(config->dataDir());

    const auto backend = communicator->createObjectAdapter("Backend");
    backend->add(std::make_shared<Testbed::Verifier>(config), Ice::Identity{"Verifier", ""});
    backend->add(std::make_shared<Testbed::SessionManagerImpl>(config, data), Ice::Identity{"SessionManager", ""});
    // The default servant answers every identity in category "chunk", which matches the proxies
    // sessions build.
    backend->addDefaultServant(std::make_shared<Testbed::ChunkServiceImpl>(config, data), "chunk");
    backend->add(std::make_shared<Testbed::FileServiceImpl>(config, data), Ice::Identity{"files", ""});
    // Activated before "ready" is printed, so a test may connect as soon as it sees the line.
    backend->activate();

    // The update service, when the data folder has an update folder.
    if (!properties->getProperty("Update.Endpoints").empty() &&
        std::filesystem::is_directory(config->dataDir() / "update")) {
      // Created only when Update.Endpoints is set and update/ exists. Its own DataFolder keeps
      // rootdir's paths and digest cache inside update/.
      const auto update = communicator->createObjectAdapter("Update");
      const auto updateFolder = std::make_shared<Testbed::DataFolder>(config->dataDir() / "update");
      update->add(std::make_shared<Testbed::FileServiceImpl>(config, updateFolder), Ice::Identity{"rootdir", ""});
      update->activate();
    }

    std::cout << "ready" << std::endl;
    communicator->waitForShutdown();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "quote_service: " << error.what() << std::endl;
    return 1;
  }
}
