// Builds a day-quote store for suites and benchmarks: trade dates, stock ids
// and every stock's history, written by a child process through the store's
// own operations (the process-wide context is set up once per process, by
// the first day-quote enumerator, so the process that reads must not be the
// one that wrote the tables). Then runs the database thread with the store's
// environment published, as the module's start-up does.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/pub/NamedObjects.h"
#include "quote/typed/StockQuote.h"

namespace qxtest {

struct StockStoreSpec {
  std::string folder;  // holds "env" and "log"
  std::string file;    // the database file, in the environment
  std::vector<std::int32_t> tradeDates;
  std::vector<std::int32_t> stockIds;
  // The history of one stock (one record per trade date from its first).
  std::function<void(std::int32_t stockId, VKN::VKNChunk::DayRecords& out)> history;
};

// The database thread with the environment folder of a store published.
class StoreHost {
 public:
  explicit StoreHost(const std::string& folder)
      : published_(new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder + "/env")),
        host_(false, folder + "/log/stat.log") {}

 private:
  VKN::Util::Handle<VKN::Util::CSharedString> published_;
  VKN::Util::CAllocatorHost host_;
};

// Writes the store in a child process; true when the child succeeded.
inline bool buildStockStore(const StockStoreSpec& spec) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    int status = 1;
    try {
      StoreHost host(spec.folder);
      VKN::Util::Handle<VKN::VKNChunk::CStockQuoteChunkEnum> store(
          new VKN::VKNChunk::CStockQuoteChunkEnum(spec.file, 10));
      store->setTradeDates(spec.tradeDates);
      store->addStockIds(spec.stockIds);
      VKN::VKNChunk::DayRecords history;
      for (std::int32_t stockId : spec.stockIds) {
        spec.history(stockId, history);
        if (!history.empty()) store->mergeStock(history);
      }
      status = 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "building the store failed: %s\n", error.what());
    }
    std::_Exit(status);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qxtest
