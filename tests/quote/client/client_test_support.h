// Shared pieces of the download-client suites: the tiny market served by the
// stand-in behind a real glacier2router for the whole test program, and a
// fixture with a running database thread, a published temporary-data folder
// and a logged-in session.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quote/pub/EventSource.h"
#include "quote/pub/NamedObjects.h"
#include "tests/quote/db/db_test_support.h"
#include "tests/testbed/routed_client.h"

namespace qxtest {

// The chunks of the set "frame" the stand-in serves beside the market (the
// set "none" has no chunk).
const std::map<std::int32_t, std::string>& frameChunks();
// The stand-in's data folder (a generated tiny market).
const std::filesystem::path& servedData();
Testbed::StandIn& standIn();

// Serves `bytes` as the file `relative` (to the served data folder) for as
// long as it lives; then the file it replaced comes back, or none.
class ServedFile {
 public:
  ServedFile(const std::filesystem::path& relative, const std::string& bytes);
  ~ServedFile();
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

 private:
  std::filesystem::path path_;
  std::optional<std::string> original_;
};

// Records what an event source sends; asks to stop after `stopAfter`
// progress events (0: never).
class EventRecorder : public VKN::Event::InternalEventHandler {
 public:
  explicit EventRecorder(VKN::Event::EventSource& source, int stopAfter = 0)
      : InternalEventHandler(&source), stopAfter_(stopAfter) {}
  void onStart(const GUID*, const char* text) override { starts.emplace_back(text); }
  void onEnd(const GUID*, const char* text) override { ends.emplace_back(text); }
  void onProgress(const GUID*, std::uint32_t done, std::uint32_t total, const char* text) override {
    progress.emplace_back(done, total);
    texts.emplace_back(text);
    if (stopAfter_ && static_cast<int>(progress.size()) >= stopAfter_) setStopRequest(this);
  }
  std::vector<std::string> starts, ends, texts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;

 private:
  int stopAfter_;
};

class ClientTest : public DbThreadTest {
 protected:
  ClientTest();
  void SetUp() override;
  void TearDown() override;

  // Sets service switches for this test; TearDown clears them.
  void setSwitches(const std::map<std::string, std::string>& switches);
  // The MD5 of a served file, as the service reports it.
  static std::vector<std::uint8_t> servedMd5(const std::string& servicePath);
  // The ids of the served chunks of a name, ascending.
  static std::vector<std::int32_t> servedIds(const std::string& chunkName);

  // The published temporary-data folder (with its trailing "/").
  std::string tempDir_;
  std::unique_ptr<Testbed::RoutedClient> client_;
  std::shared_ptr<VKN::Service::CommonSessionPrx> session_;

 private:
  VKN::Util::Handle<VKN::Util::CSharedString> publishedTemp_;
  Testbed::SwitchedKeys switched_;
};

}  // namespace qxtest
