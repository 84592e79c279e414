// Shared pieces of the indicator engine suites: a quote store at the
// module's default place filled through the store's own writer, the
// indicator cache and an engine over it, a progress sink that records its
// calls and answers scripted stop flags, and value helpers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quote/db/SharedDB.h"
#include "quote/vantix/index/DefaultIndexFactory.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "tests/quote/db/db_test_support.h"

namespace qxtest {

using Bytes = std::vector<std::uint8_t>;

// Records every call as text ("start", "progress 1/3", "end", "stopped",
// "asked") and answers the scripted flags.
class RecordingEvents : public virtual VKN::Vantix::Index::ICalculateEvent,
                        public virtual VKN::Vantix::IUnknownImpl<RecordingEvents> {
 public:
  void onStart(std::int32_t* stop) override;
  void onProgress(std::int32_t done, std::int32_t total, std::int32_t* stop) override;
  void onEnd() override { calls.push_back("end"); }
  void onStopped() override { calls.push_back("stopped"); }
  bool isStopRequested() override;

  std::vector<std::string> calls;
  std::int32_t startFlag = 0;
  std::map<int, std::int32_t> progressFlags;  // by the number of the progress call, from 0
  int stopAtQuestion = -1;                    // isStopRequested answers true on this call, from 0

 private:
  int progressCalls_ = 0;
  int questions_ = 0;
};

template <class Exception, class Call>
void expectRaised(Call call, const std::string& message, const char* source) {
  try {
    call();
    ADD_FAILURE() << "nothing raised; expected " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(message, e.what());
    EXPECT_EQ(source, e.file());
  }
}

class EngineTest : public DbThreadTest {
 protected:
  EngineTest();

  // The store's contents; write them before open().
  void storeStocks(const std::vector<VKN::Vantix::IO::StockEntry>& stocks);
  void storeDates(const std::vector<std::int32_t>& dates);
  void storeQuotes(const std::vector<VKN::Vantix::IO::DayQuote>& records);
  // Opens the caches over the store as the module does and makes the
  // engine with the index cache set.
  void open();

  // The cached value of a stock, date and pack (empty when none).
  Bytes value(std::int32_t stock, std::int32_t date, const std::string& pack);
  std::int32_t indexId(const std::string& pack);
  std::uint32_t pendingCount();

  VKN::Util::Handle<VKN::VKNChunk::CSharedDB> sectors_;
  VKN::Util::Handle<VKN::VKNChunk::CSharedDBMap> map_;
  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::MultiTableQuoteWriter> writer_;
  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IIndexCache> cache_;
  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::Index::DefaultIndexFactory> engine_;
};

}  // namespace qxtest
