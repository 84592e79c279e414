// Runs the stand-in quote service behind glacier2router until SIGINT or
// SIGTERM, then stops both. Prints the client's settings first:
// "UPDATEKEY=<key>" (when the data has an update key) and "ROUTER=<address>".
// Usage: standin --data DIR --work DIR --users FILE [--router-port P] [--update-port P]
// FILE holds one "name=password" line per user of the stand-in.

#include "testbed/launcher/StandIn.h"

#include <signal.h>

#include <cstring>
#include <fstream>
#include <iostream>

namespace {

std::map<std::string, std::string> readUsers(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::map<std::string, std::string> users;
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos && equals > 0) users[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return users;
}

int usage() {
  std::cerr << "usage: standin --data DIR --work DIR --users FILE [--router-port P] [--update-port P]\n";
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  Testbed::StandInOptions options;
  try {
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string key = argv[i];
      const std::string value = argv[i + 1];
      if (key == "--data")
        options.dataDir = value;
      else if (key == "--work")
        options.workDir = value;
      else if (key == "--users")
        options.users = readUsers(value);
      else if (key == "--router-port")
        options.routerPort = std::stoi(value);
      else if (key == "--update-port")
        options.updatePort = std::stoi(value);
      else
        return usage();
    }
    if (argc % 2 == 0 || options.dataDir.empty() || options.workDir.empty() || options.users.empty()) return usage();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Testbed::StandIn standIn(options);
    // The client's two settings, the router last: a reader may stop at it.
    if (const std::string key = standIn.updateKey(); !key.empty()) std::cout << "UPDATEKEY=" << key << "\n";
    std::cout << "ROUTER=" << standIn.routerAddress() << std::endl;
    int signal = 0;
    sigwait(&signals, &signal);
    standIn.stop();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "standin: " << error.what() << std::endl;
    return 1;
  }
}
