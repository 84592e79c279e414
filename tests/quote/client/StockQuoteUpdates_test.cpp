// The day-quote client's list, ex-rights, capital, trade-date and finance
// updates end to end against the stand-in.

#include "quote/client/StockQuoteClient.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/SectorTreeSet.h"
#include "tests/quote/client/ClientTestSupport.h"

using namespace VKN::Client;
using namespace VKN::Vantix::IO;
using VKN::Util::Handle;

namespace qxtest {
namespace {

// Opens the quote database file in the test folder as a shared database, together with the shared
// map for the default sharing name and quote database id. Both stay open for the fixture's life.
class StockQuoteUpdatesTest : public ClientTest {
 protected:
  StockQuoteUpdatesTest()
      : dataFile_(folder_ / "data21.qxdb"),
        data_(new VKN::VKNChunk::CSharedDB(VKN::VKNChunk::kQuoteShareName, dataFile_ + "::vantix::DB_HASH")),
        map_(new VKN::VKNChunk::CSharedDBMap(kDefaultSharingName, kDefaultQuoteDatabaseId)) {}

  Handle<CStockQuoteClient> stockQuoteClient() {
    // The enumerator reads the same data file the fixture shares. The client uses the routed
    // communicator and the logged-in session.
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
  client->updateRightsAndCapital(false);
  const std::string first = testing::internal::GetCapturedStdout();
  // The first run's captured output must contain the expected prefix ending in "date=", and
  // afterwards the reloaded cache must hold trade dates.
  EXPECT_NE(std::string::npos, first.find("下载除权信息,date=")) << first;
  std::uint32_t dates = 0;
  client->quoteCache().get_TradeDates(&dates);
  EXPECT_GT(dates, 0u) << "the reloaded cache has the service's trade dates";

  testing::internal::CaptureStdout();
  client->updateRightsAndCapital(false);
  const std::string second = testing::internal::GetCapturedStdout();
  // The second run finds nothing new, so its output lacks even the shorter prefix that the first
  // run's line begins with.
  EXPECT_EQ(std::string::npos, second.find("下载")) << second;
  client->quoteCache().get_TradeDates(&dates);
  EXPECT_GT(dates, 0u);

  // Finance progress goes through the file events: exactly one end event, carrying the completion
  // text.
  EventRecorder finance(client->fileEvents());
  testing::internal::CaptureStdout();
  client->updateFinance(false);
  const std::string statements = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, statements.find("更新损益表:")) << statements;
  EXPECT_EQ((std::vector<std::string>{"更新各股财务信息...完成"}), finance.ends);
}

}  // namespace
}  // namespace qxtest
