/*
 * Shared setup for the relay tests. `proxyInfo` builds a proxy configuration aimed at the loopback
 * host with a 3000 time-out. `bytes` turns integers into a byte string. `RelayTest` points the
 * library's log at a file in a temporary folder before each test, and afterwards clears it and
 * stores a default configuration.
 */
#pragma once
// A test of the library's units with its log in a fresh folder, and the
// configuration records those tests use.

#include "relay/RelayInfo.h"
#include "relay/RelayLog.h"
#include "tests/relay/relay_log.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace relaytest {

inline vknrelay::TvknrelayInfo proxyInfo(vknrelay::TProxyKind kind, uint16_t port, std::string user = "",
                                         std::string password = "") {
  vknrelay::TvknrelayInfo info;
  info.Kind = kind;
  info.ProxyHost = "127.0.0.1";
  info.ProxyPort = port;
  info.TimeOut = 3000;
  info.User = std::move(user);
  info.Password = std::move(password);
  return info;
}

inline std::string bytes(std::initializer_list<int> values) {
  std::string text;
  // Each integer is narrowed to one char, so each value becomes exactly one byte of the result.
  for (int value : values) text += static_cast<char>(value);
  return text;
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override { vknrelay::SetLogFileName(logFile_.c_str()); }
  void TearDown() override {
    vknrelay::SetLogFileName(nullptr);
    // The stored configuration is library-wide and outlives the test, so it is reset here to keep
    // one test's configuration out of the next.
    vknrelay::StoreConfig(vknrelay::TvknrelayInfo{});
  }

  std::vector<std::string> messages() const { return logMessages(logFile_); }

  qxtest::TempFolder folder_;
  // This is declared after `folder_` so that the folder exists before this path is built from it.
  std::string logFile_ = folder_ / "vknrelay.log";
};

}  // namespace relaytest
