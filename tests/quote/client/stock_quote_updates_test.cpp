// The day-quote client's list, ex-rights, capital, trade-date and finance
// updates end to end against the stand-in.

#include "quote/client/StockQuoteClient.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "quote/vantix/io/SectorTreeSet.h"
#include "tests/quote/client/client_test_support.h"

using namespace VKN::Client;
using namespace VKN::Vantix::IO;
using VKN::Util::Handle;

namespace qxtest {
namespace {

// The quote store's writer, recording its transaction brackets: "begin"
// while one is open stands for an abort and a new begin.
class BracketRecorder final : public MultiTableQuoteWriter {
 public:
  // Intrusive reference count: count_ starts at 0, so the InterfaceHandle taking the new object
  // brings it to 1, and the Release that brings it back to 0 deletes the object.
  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override {
    const std::int32_t count = --count_;
    if (count == 0) delete this;
    return count;
  }
  // Records the call and marks a transaction open before passing on, so a begin seen while open is
  // already true stands for an abort and a new begin.
  std::int32_t beginTransaction(std::uint32_t flags) override {
    calls.push_back("begin");
    open = true;
    return MultiTableQuoteWriter::beginTransaction(flags);
  }
  // Marks the transaction closed; open stays true if an update leaves without committing, which is
  // what the failure test checks.
  std::int32_t commitTransaction(std::uint32_t flags) override {
    calls.push_back("commit");
    open = false;
    return MultiTableQuoteWriter::commitTransaction(flags);
  }

  std::vector<std::string> calls;
  bool open = false;

 private:
  std::int32_t count_ = 0;
};

// The shared database and its map are held for the whole test so that the caches the client
// creates open over the same store.
class StockQuoteUpdatesTest : public ClientTest {
 protected:
  StockQuoteUpdatesTest()
      : dataFile_(folder_ / "data21.qxdb"),
        data_(new VKN::VKNChunk::CSharedDB(VKN::VKNChunk::kQuoteShareName, dataFile_ + "::vantix::DB_HASH")),
        map_(new VKN::VKNChunk::CSharedDBMap(kDefaultSharingName, kDefaultQuoteDatabaseId)) {}

  Handle<CStockQuoteClient> stockQuoteClient() {
    // Each call builds a new client over its own chunk enumerator of the data file, so tests do
    // not share client state.
    Handle<VKN::VKNChunk::CStockQuoteChunkEnum> chunkEnum(new VKN::VKNChunk::CStockQuoteChunkEnum(dataFile_, 10));
    return new CStockQuoteClient(chunkEnum, client_->communicator(), session_);
  }

  std::string dataFile_;
  Handle<VKN::VKNChunk::CSharedDB> data_;
  Handle<VKN::VKNChunk::CSharedDBMap> map_;
};

TEST_F(StockQuoteUpdatesTest, ARunBringsListsTablesAndTradeDatesAndASecondFindsNothingNew) {
  const auto client = stockQuoteClient();
  testing::internal::CaptureStdout();
  // The first run must download, so its output carries the ex-rights download line with a date.
  client->updateRightsAndCapital(false);
  const std::string first = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, first.find("下载除权信息,date=")) << first;
  std::uint32_t dates = 0;
  client->quoteCache().get_TradeDates(&dates);
  EXPECT_GT(dates, 0u) << "the reloaded cache has the service's trade dates";
  std::uint32_t stocks = 0;
  client->quoteCache().get_Stocks(&stocks);
  EXPECT_GT(stocks, 2u) << "the downloaded stock list is the one the quote store lists, not only its built-in indexes";

  testing::internal::CaptureStdout();
  client->updateRightsAndCapital(false);
  const std::string second = testing::internal::GetCapturedStdout();
  // The second run finds every chunk current, so none of the download text appears at all.
  EXPECT_EQ(std::string::npos, second.find("下载")) << second;
  client->quoteCache().get_TradeDates(&dates);
  EXPECT_GT(dates, 0u);

  // Records the finished-step messages the client's file events raise during the finance update;
  // exactly one is expected.
  EventRecorder finance(client->fileEvents());
  testing::internal::CaptureStdout();
  client->updateFinance(false);
  const std::string statements = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, statements.find("更新损益表:")) << statements;
  EXPECT_EQ((std::vector<std::string>{"更新各股财务信息...完成"}), finance.ends);
}

TEST_F(StockQuoteUpdatesTest, AFailedUpdateLeavesNoWriterTransactionOpen) {
  const auto client = stockQuoteClient();
  VKN::Vantix::Util::InterfaceHandle<BracketRecorder> writer = new BracketRecorder;
  writer->setDBMap(map_);
  client->quoteCache().set_QuoteWriter(writer.get());
  // This switch makes the blob address read throw CommonErrorException, so the update fails
  // partway after opening a writer transaction.
  setSwitches({{"Fail.readAddressByBlobName", "CommonErrorException"}});
  EXPECT_THROW(client->updateRightsAndCapital(false), VKN::Service::CommonErrorException);
  EXPECT_FALSE(writer->open) << "the transaction of a failed update is abandoned";
  // The first transaction is abandoned by a second begin, and that one is committed, so no
  // transaction stays open after the throw.
  EXPECT_EQ(writer->calls, (std::vector<std::string>{"begin", "begin", "commit"}));

  // An empty value turns the failure off, and a normal run then opens and closes its brackets in
  // order.
  setSwitches({{"Fail.readAddressByBlobName", ""}});
  writer->calls.clear();
  testing::internal::CaptureStdout();
  client->updateRightsAndCapital(false);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(writer->open);
  EXPECT_EQ(writer->calls.front(), "begin");
  EXPECT_EQ(writer->calls.back(), "commit");
}

}  // namespace
}  // namespace qxtest
