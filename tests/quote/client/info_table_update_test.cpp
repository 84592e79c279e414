// The ex-rights and share-capital updates against the stand-in: the stocks
// a fetched chunk names are reset (and said so in one line of the log for
// the update), a full refresh drops what the service withdrew, nothing
// changed means nothing fetched, temporary files go.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quote/chunkfile/Misc.h"
#include "quote/client/InfoTableUpdate.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/SectorTreeSet.h"
#include "tests/quote/client/client_test_support.h"

namespace fs = std::filesystem;
using namespace VKN::Client;
using namespace VKN::Vantix::IO;
using VKN::Util::Handle;

namespace qxtest {
namespace {

// The most records one chunk may hold.
constexpr std::size_t kMostRecords = 6;
// Indicators computed through this date have not been reset since.
constexpr std::uint32_t kComputedThrough = 20991231;

RightInfo rightOf(std::int32_t stockId, std::int32_t date) {
  RightInfo record;
  record.id = stockId;
  record.date = date;
  record.event = 1;
  record.DR = 0.9f;
  return record;
}

// The packed blob of ex-rights or share-capital records, as the service
// serves a chunk.
template <class Info>
std::string blobOf(const std::vector<Info>& records) {
  ByteArray raw(records.size() * Info::kSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].store(raw.data() + i * Info::kSize);
  ByteArray blob;
  EXPECT_EQ(0, VKN::Util::CInternalZipUtil::compressBlob(blob, raw.data(), raw.size(), 9));
  return std::string(blob.begin(), blob.end());
}

// An extra ex-rights chunk served for as long as this object lives: the
// packed blob of `records`, or other bytes.
class ServedRightsChunk {
 public:
  ServedRightsChunk(std::int32_t id, const std::vector<RightInfo>& records)
      : ServedRightsChunk(id, blobOf(records)) {}
  ServedRightsChunk(std::int32_t id, const std::string& bytes)
      : served_("chunks/rightinfo/" + std::to_string(id) + ".bin", bytes) {}

 private:
  ServedFile served_;
};

class InfoTableUpdateTest : public ClientTest {
 protected:
  InfoTableUpdateTest()
      : dataFile_(folder_ / "data21.qxdb"),
        data_(new VKN::VKNChunk::CSharedDB(VKN::VKNChunk::kQuoteShareName, dataFile_ + "::vantix::DB_HASH")),
        map_(new VKN::VKNChunk::CSharedDBMap(kDefaultSharingName, kDefaultQuoteDatabaseId)),
        checksums_(new ChecksumEnum(dataFile_)) {}

  // Runs one update over fresh caches, asking it to stop after `stopAfter`
  // chunks (0: never) → what it printed.
  template <class Info>
  std::string update(bool full, int stopAfter = 0) {
    auto quotes = DefaultQuoteCache::create("", "");
    auto indexes = DefaultIndexCache::create("", "", "", "");
    VKN::Event::EventSource events;
    EventRecorder stopper(events, stopAfter);
    testing::internal::CaptureStdout();
    try {
      updateInfoTable<Info>({client_->communicator(), session_, *checksums_, *quotes, *indexes, events, kMostRecords},
                            full);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    indexes->flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    fetched_ = printed.find("date=") != std::string::npos && printed.find("下载") != std::string::npos;
    return printed;
  }

  // The lines of `printed` that tell of indicator resets.
  static std::vector<std::string> resetLines(const std::string& printed) {
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
      if (line.find("复位股票历史指标信息") != std::string::npos) lines.push_back(line);
    return lines;
  }

  // Marks the indicators of `stocks` computed through kComputedThrough, so
  // that resetStocks tells which of them an update reset.
  void watch(const std::set<std::int32_t>& stocks) {
    auto indexes = DefaultIndexCache::create("", "", "", "");
    const std::uint32_t common = indexes->get_IndexInfo("VKN.INDEX.PACK.COMMON")->id;
    for (std::int32_t id : stocks) indexes->set_Latest(id, common, kComputedThrough, 1, true);
    indexes->flush();
    watched_ = stocks;
  }
  std::set<std::int32_t> resetStocks() const {
    auto indexes = DefaultIndexCache::create("", "", "", "");
    const std::uint32_t common = indexes->get_IndexInfo("VKN.INDEX.PACK.COMMON")->id;
    std::set<std::int32_t> reset;
    for (std::int32_t id : watched_)
      if (indexes->get_Latest(id, common)->latestDate < kComputedThrough) reset.insert(id);
    return reset;
  }

  static std::uint32_t rightsOf(std::int32_t stockId) {
    auto quotes = DefaultQuoteCache::create("", "");
    std::uint32_t count = 0;
    quotes->get_RightInfoBetween(&count, stockId, 19000101, 29991231);
    return count;
  }

  std::string dataFile_;
  Handle<VKN::VKNChunk::CSharedDB> data_;
  Handle<VKN::VKNChunk::CSharedDBMap> map_;
  Handle<ChecksumEnum> checksums_;
  bool fetched_ = false;
  std::set<std::int32_t> watched_;
};

TEST_F(InfoTableUpdateTest, NamedStocksAreResetAndAFullRefreshDropsWithdrawnRecords) {
  const RightInfo withdrawn = rightOf(42, 19990104);
  DefaultQuoteCache::create("", "")->add_RightInfo(&withdrawn, 1, 1);
  ASSERT_EQ(1u, rightsOf(42));

  const std::set<std::int32_t> candidates{42, 100001, 100002, 100003, 100004};
  std::set<std::int32_t> named{100001, 100002, 100003};
  {
    ServedRightsChunk chunk(20010101, {rightOf(100001, 20010101), rightOf(100002, 20010102), rightOf(100003, 20010103)});
    watch(candidates);
    const std::string firstRun = update<RightInfo>(false);
    EXPECT_EQ(resetStocks(), named);
    EXPECT_EQ(resetLines(firstRun).size(), 1u) << "one line for the update, the market's own chunks too\n"
                                                << firstRun;
    for (std::int32_t stock : named) EXPECT_EQ(1u, rightsOf(stock)) << stock;
    EXPECT_EQ(1u, rightsOf(42)) << "an update that is not full keeps what it did not fetch";

    watch(candidates);
    EXPECT_TRUE(resetLines(update<RightInfo>(false)).empty()) << "nothing changed: nothing reset";
    EXPECT_TRUE(resetStocks().empty()) << "nothing changed: nothing reset";
    EXPECT_FALSE(fetched_) << "nothing changed: nothing fetched";
  }
  // The chunk naming three stocks changes: exactly those are reset again, and
  // said so in one line with their count, the first stock and its date.
  named = {100001, 100002, 100004};
  ServedRightsChunk changed(20010101,
                            {rightOf(100001, 20010101), rightOf(100002, 20010102), rightOf(100004, 20010105)});
  watch(candidates);
  const std::string secondRun = update<RightInfo>(false);
  EXPECT_EQ(resetStocks(), named);
  EXPECT_EQ(resetLines(secondRun),
            std::vector<std::string>{"由于历史除权信息变化，复位股票历史指标信息，股票数=3,次数=3,首个sid=100001,date=20010101"});

  update<RightInfo>(true);
  EXPECT_EQ(0u, rightsOf(42)) << "withdrawn by the service";
  EXPECT_EQ(0u, rightsOf(100003)) << "withdrawn by the service";
  EXPECT_EQ(1u, rightsOf(100004));
  EXPECT_TRUE(fs::is_empty(tempDir_ + "rightinfo")) << "temporary files are deleted";
}

// A full refresh empties the table only when it fetched every chunk: one
// that is stopped, or fails on a damaged chunk, leaves what was stored.
TEST_F(InfoTableUpdateTest, AStoppedOrFailedFullRefreshEmptiesNothing) {
  const RightInfo stored = rightOf(42, 19990104);
  DefaultQuoteCache::create("", "")->add_RightInfo(&stored, 1, 1);
  ServedRightsChunk first(20010101, {rightOf(100001, 20010101)});
  {
    ServedRightsChunk damaged(20010102, std::string("no packed blob"));
    EXPECT_THROW(update<RightInfo>(true), VKN::Util::CBadQuoteDataException);
    EXPECT_EQ(1u, rightsOf(42)) << "a failed full refresh";
    EXPECT_EQ(0u, rightsOf(100001)) << "nothing of a failed refresh is merged";
  }
  watch({100001});
  const std::string stopped = update<RightInfo>(true, 1);
  EXPECT_EQ(resetStocks(), std::set<std::int32_t>{100001});
  EXPECT_EQ(resetLines(stopped).size(), 1u) << stopped;
  EXPECT_EQ(1u, rightsOf(42)) << "a stopped full refresh";
  EXPECT_EQ(1u, rightsOf(100001)) << "what a stopped refresh fetched is merged";

  update<RightInfo>(true);
  EXPECT_EQ(0u, rightsOf(42)) << "a whole full refresh drops what the service withdrew";
}

// The first download of the share capital resets every stock it names and
// says so in one line with their count.
TEST_F(InfoTableUpdateTest, ServedShareCapitalReachesTheTableWithOneResetLine) {
  const std::string printed = update<CapitalInfo>(true);
  const std::vector<std::string> lines = resetLines(printed);
  ASSERT_EQ(lines.size(), 1u) << printed;
  int stocks = 0, resets = 0, first = 0, date = 0;
  ASSERT_EQ(std::sscanf(lines.front().c_str(),
                        "由于历史股本信息变化，复位股票历史指标信息，股票数=%d,次数=%d,首个sid=%d,date=%d", &stocks,
                        &resets, &first, &date),
            4)
      << lines.front();
  EXPECT_GT(stocks, 0) << "the market changes some share capital";
  EXPECT_GE(resets, stocks);
  auto quotes = DefaultQuoteCache::create("", "");
  std::uint32_t count = 0;
  quotes->get_CapitalInfoBetween(&count, first, date, date);
  EXPECT_EQ(count, 1u) << "the first record reset";
  EXPECT_TRUE(fs::is_empty(tempDir_ + "capitalinfo"));
}

// A share-capital chunk that repeats one record, within the count of listed
// stocks or beyond it, fails the update with an error naming the chunk;
// nothing of it reaches the table.
TEST_F(InfoTableUpdateTest, ACapitalChunkRepeatingARecordIsRefusedWhole) {
  update<CapitalInfo>(true);
  constexpr std::int32_t kChunk = 20991231;
  CapitalInfo repeated;
  repeated.id = 100009;
  repeated.date = kChunk;
  repeated.floatShares = 5e8;
  const std::string name = "the capitalinfo chunk " + std::to_string(kChunk) + " (" + tempDir_ + "capitalinfo/" +
                           std::to_string(kChunk) + ".bin) holds ";
  struct Case {
    std::size_t copies;
    std::string refusal;
  };
  const Case cases[] = {
      {kMostRecords + 1, name + "more than the " + std::to_string(kMostRecords) + " records the stock list allows"},
      {2, name + "stock 100009 of " + std::to_string(kChunk) + " twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies);
    const ServedFile chunk("chunks/capitalinfo/" + std::to_string(kChunk) + ".bin",
                           blobOf(std::vector<CapitalInfo>(c.copies, repeated)));
    try {
      update<CapitalInfo>(false);
      ADD_FAILURE() << "accepted";
    } catch (const VKN::Util::CBadQuoteDataException& error) {
      EXPECT_EQ(error.message(), c.refusal);
    }
    std::uint32_t count = 0;
    DefaultQuoteCache::create("", "")->get_CapitalInfoBetween(&count, repeated.id, 19000101, 29991231);
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
}  // namespace qxtest
