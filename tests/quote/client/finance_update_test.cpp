// The finance update against the stand-in: statements reach the finance
// tables and the finance store once, and a stop during the income
// statements skips the balance sheets.

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

#include "quote/client/FinanceBaseClient.h"
#include "quote/client/FinanceUpdate.h"
#include "tests/quote/client/client_test_support.h"

namespace fs = std::filesystem;
using namespace VKN::Client;
using VKN::ChunkDataType::CStockFinanceReturn;
using VKN::Util::Handle;

namespace qxtest {
namespace {

// Tests updateFinanceTables end to end: one update runs with stdout captured, then the printed
// progress lines, the recorded events, the income-statement chunk table and the finance store are
// checked. countOf counts occurrences of a progress header in the captured text, one per quarter
// fetched. The second test stops the update early through the event recorder and checks that the
// balance sheets and the end event are skipped, and that temporary files are still removed.
std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The next search starts one past the previous match, so overlapping occurrences are counted; no
  // match gives 0.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class FinanceUpdateTest : public ClientTest {
 protected:
  // Runs one update → what it printed.
  std::string update(VKN::Event::EventSource& events, bool full) {
    testing::internal::CaptureStdout();
    // The communicator, session, data file and event source go in as one braced context; full is
    // passed through unchanged.
    updateFinanceTables({client_->communicator(), session_, dataFile_, events}, full);
    return testing::internal::GetCapturedStdout();
  }

  const std::string dataFile_ = folder_ / "data21.qxdb";
};

TEST_F(FinanceUpdateTest, StatementsReachTheTablesAndTheStoreOnce) {
  VKN::Event::EventSource events;
  EventRecorder recorder(events);
  const std::string printed = update(events, false);
  const auto quarters = servedIds("StockFinanceReturn");
  ASSERT_FALSE(quarters.empty());
  // One income-statement line per served quarter and one balance-sheet line per served
  // balance-sheet chunk: each chunk is fetched once.
  EXPECT_EQ(quarters.size(), countOf(printed, "更新损益表:")) << printed;
  EXPECT_EQ(servedIds("StockFinanceAssetDebt").size(), countOf(printed, "更新资产负债表:")) << printed;
  EXPECT_EQ((std::vector<std::string>{"更新各股财务信息..."}), recorder.starts);
  EXPECT_EQ((std::vector<std::string>{"更新各股财务信息...完成"}), recorder.ends);

  // A served statement, as the table and the store keep it.
  std::vector<CStockFinanceReturn> served;
  // The last served quarter file is read directly from the served data, giving the statement the
  // table and the store must now hold.
  ASSERT_EQ(kQuarterImported,
            import_byquarter(
                (servedData() / "chunks/StockFinanceReturn" / (std::to_string(quarters.back()) + ".bin")).string(),
                quarters.back(), served));
  ASSERT_FALSE(served.empty());
  const CStockFinanceReturn& statement = served.front();

  Handle<VKN::VKNChunk::CStockFinanceReturnChunkEnum> table(new VKN::VKNChunk::CStockFinanceReturnChunkEnum(dataFile_));
  std::vector<VKN::ChunkDataType::CQuote<CStockFinanceReturn>> entries;
  // All of the stock's statements sit in a single entry, and that entry must include the served
  // quarter.
  table->readDuplicates(entries, statement.stockId, true);
  ASSERT_EQ(1u, entries.size());
  EXPECT_TRUE(std::any_of(entries[0].items.begin(), entries[0].items.end(),
                          [&](const CStockFinanceReturn& r) { return r.quarter == statement.quarter; }));

  {  // the store is closed before the next update opens it
    auto store = financeStore(dataFile_);
    const auto* indicator = store->get_IndexInfo("VKN.INDEX.PACK.FINANCE.RETURN");
    ASSERT_NE(nullptr, indicator);
    std::uint32_t length = 0;
    // The stored value must be 201 bytes with a leading byte of 2, the first item widened to
    // double in bytes 9 to 16, and the whole equal to financeValue of the statement.
    const std::uint8_t* value = store->get_QuarterValue(statement.stockId, statement.quarter, indicator->id, &length);
    ASSERT_NE(nullptr, value);
    ASSERT_EQ(201u, length);
    EXPECT_EQ(2, value[0]);
    std::uint64_t bits = 0;
    std::memcpy(&bits, value + 9, 8);
    EXPECT_EQ(static_cast<double>(statement.items[0]), std::bit_cast<double>(bits));
    EXPECT_EQ(financeValue(statement), ByteArray(value, value + length));
  }

  // A second update prints no progress line at all, because every kept checksum matches.
  EXPECT_EQ(0u, countOf(update(events, false), "更新")) << "nothing changed: nothing fetched";
  EXPECT_TRUE(fs::is_empty(tempDir_ + "StockFinanceReturn"));
}

TEST_F(FinanceUpdateTest, AStopDuringTheIncomeStatementsSkipsTheBalanceSheetsAndTheEndEvent) {
  VKN::Event::EventSource events;
  // The recorder is built with 1. The expected outcome is a single income-statement line, no
  // balance-sheet line and no end event.
  EventRecorder recorder(events, 1);
  const std::string printed = update(events, true);
  EXPECT_EQ(1u, countOf(printed, "更新损益表:")) << printed;
  EXPECT_EQ(0u, countOf(printed, "更新资产负债表:")) << printed;
  EXPECT_TRUE(recorder.ends.empty());
  // The temporary download folder is emptied even when the update stops early.
  EXPECT_TRUE(fs::is_empty(tempDir_ + "StockFinanceReturn"));
}

}  // namespace
}  // namespace qxtest
