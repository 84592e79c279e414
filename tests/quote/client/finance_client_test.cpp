// The quarterly finance download: the quarter file reader's refusals, and
// the finance client against the stand-in (statements merged per stock and
// quarter, checksums kept, temporary files gone).

#include <filesystem>
#include <optional>

#include "quote/chunkfile/Misc.h"
#include "quote/client/FinanceBaseClient.h"
#include "quote/service/QuarterFile.h"
#include "tests/quote/client/client_test_support.h"

namespace fs = std::filesystem;
using namespace VKN::Client;
using VKN::ChunkDataType::CStockFinanceAssetDebt;
using VKN::ChunkDataType::CStockFinanceReturn;
using VKN::Util::Handle;

namespace qxtest {
namespace {

// Tests the quarter-file reader and the finance-return client. Helpers build income-statement
// records, pack them back to back, and wrap them in a quarter file: a packed header followed by a
// zlib stream, where any header field or the stream can be overridden to damage the file. The
// first test feeds import_byquarter each damaged file and checks the result code, the printed
// error and that the output is emptied. The fixture tests drive CFinanceReturnClient through
// checkUpdate, downloadChunk and keepChecksum, or processChunk, then writeBack, and read each
// stock's stored statements back from its chunk enum.
CStockFinanceReturn statement(std::int32_t stockId, std::int32_t quarter, float firstItem) {
  CStockFinanceReturn record;
  record.stockId = stockId;
  record.quarter = quarter;
  record.items[0] = firstItem;
  return record;
}

// Records lie back to back at kPackedSize strides with no header or padding, so n records take
// exactly n * kPackedSize bytes.
ByteArray packed(const std::vector<CStockFinanceReturn>& records) {
  ByteArray bytes(records.size() * CStockFinanceReturn::kPackedSize);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].pack(bytes.data() + i * CStockFinanceReturn::kPackedSize);
  return bytes;
}

// A quarter file as the service writes it, with the fields a case may spoil.
struct QuarterFile {
  // The defaults describe a valid file for chunk 20231 holding income-statement records; each case
  // overrides only the field it damages.
  std::int32_t chunkId = 20231;
  std::int32_t recordSize = CStockFinanceReturn::kPackedSize;
  ByteArray records{};
  std::optional<std::int32_t> packedLength{};  // the true one when empty
  std::optional<ByteArray> body{};             // the zlib stream of the records when empty

  std::string bytes() const {
    // A supplied body is used verbatim and the records are compressed only when it is absent, so a
    // case can put bytes that are no zlib stream at all after a sound header.
    ByteArray stream = body.value_or(ByteArray{});
    if (!body) VKN::Util::CInternalZipUtil::compress(records, stream);
    VKN::Service::Files::QuarterFileHeader header;
    header.chunkId = chunkId;
    header.recordSize = recordSize;
    // packedLength defaults to the real stream size; overriding it lets a header claim more bytes
    // than follow, or a negative count.
    header.packedLength = packedLength.value_or(static_cast<std::int32_t>(stream.size()));
    // The header fills the first kSize bytes and the stream is appended directly after it, with
    // nothing between.
    ByteArray file(VKN::Service::Files::QuarterFileHeader::kSize);
    header.pack(file.data());
    file.insert(file.end(), stream.begin(), stream.end());
    return std::string(file.begin(), file.end());
  }
};

TEST(ImportByQuarter, ReadsWholeFilesAndRefusesEveryDamage) {
  TempFolder folder;
  const ByteArray three = packed({statement(1, 20231, 1.5f), statement(2, 20231, 2.5f), statement(3, 20231, 3.5f)});
  ByteArray oneAndAHalf = packed({statement(1, 20231, 1), statement(2, 20231, 2)});
  // Two packed records with their last 50 bytes cut off; the case below expects the compressed
  // copy of these bytes to be refused as not whole records.
  oneAndAHalf.resize(oneAndAHalf.size() - 50);

  struct Case {
    const char* what;
    std::optional<std::string> file;  // none: no file at all
    int result;
  };
  // The valid three-record file; every cut case truncates it, and the final success check writes
  // it unchanged.
  const std::string whole = QuarterFile{.records = three}.bytes();
  const Case cases[] = {
      {"no file", std::nullopt, kQuarterFileMissing},
      {"another chunk", QuarterFile{.chunkId = 20232, .records = three}.bytes(), kQuarterFileOfAnotherChunk},
      {"cut after two bytes", whole.substr(0, 2), kQuarterFileDamaged},
      {"cut inside the header", whole.substr(0, 20), kQuarterFileDamaged},
      {"cut inside the stream", whole.substr(0, whole.size() - 3), kQuarterFileDamaged},
      {"record size 0", QuarterFile{.recordSize = 0, .records = three}.bytes(), kQuarterFileDamaged},
      {"record size 200", QuarterFile{.recordSize = 200, .records = three}.bytes(), kQuarterFileDamaged},
      {"a balance sheet's size", QuarterFile{.recordSize = 104, .records = three}.bytes(), kQuarterFileDamaged},
      {"packed length past the end", QuarterFile{.records = three, .packedLength = 0x7fffffff}.bytes(),
       kQuarterFileDamaged},
      {"negative packed length", QuarterFile{.records = three, .packedLength = -1}.bytes(), kQuarterFileDamaged},
      {"not a zlib stream", QuarterFile{.records = three, .body = ByteArray(40, 0x5A)}.bytes(), kQuarterFileDamaged},
      {"not whole records", QuarterFile{.records = oneAndAHalf}.bytes(), kQuarterFileDamaged},
  };
  // Each case expects exactly one result code, and that code also selects which printed error line
  // must appear.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder / "quarter.bin";
    // The file is removed before each case so the "no file" case does not find the previous case's
    // file.
    fs::remove(path);
    if (c.file) writeFile(path, *c.file);
    // out starts with one record so the test can show that every refusal clears it rather than
    // leaving stale records behind.
    std::vector<CStockFinanceReturn> out{statement(9, 1, 9)};
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.result, import_byquarter(path, 20231, out));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.empty());
    // A missing file and a file of another chunk each print their own message; every other refusal
    // shares the format-error message.
    const char* line = c.result == kQuarterFileMissing          ? "Could not open file ("
                       : c.result == kQuarterFileOfAnotherChunk ? "import_byquarter error, unkown file content: "
                                                                : "import_byquarter error, file format error: ";
    EXPECT_NE(std::string::npos, printed.find(line)) << printed;
  }

  // The undamaged file imports all three records in file order, with the last record's stock,
  // quarter and first item intact.
  writeFile(folder / "quarter.bin", whole);
  std::vector<CStockFinanceReturn> out;
  ASSERT_EQ(kQuarterImported, import_byquarter(folder / "quarter.bin", 20231, out));
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ(3, out[2].stockId);
  EXPECT_EQ(20231, out[2].quarter);
  EXPECT_EQ(3.5f, out[2].items[0]);
}

class FinanceClientTest : public ClientTest {
 protected:
  // Each call builds a fresh chunk enum over file and a client that shares the fixture's
  // communicator and session, so a client reads what earlier clients over the same file wrote.
  Handle<CFinanceReturnClient> client(const std::string& file) {
    Handle<VKN::VKNChunk::CStockFinanceReturnChunkEnum> statements(
        new VKN::VKNChunk::CStockFinanceReturnChunkEnum(file));
    return new CFinanceReturnClient(statements, client_->communicator(), session_);
  }
  // The stored statements of a stock: (quarter, first item) in stored order.
  static std::vector<std::pair<std::int32_t, float>> stored(CFinanceReturnClient& finance, std::int32_t stockId) {
    // With true, readDuplicates returns every stored entry of the stock. Their items are flattened
    // into one list so a test can compare quarters and first items in stored order.
    std::vector<VKN::ChunkDataType::CQuote<CStockFinanceReturn>> entries;
    finance.chunkEnum()->readDuplicates(entries, stockId, true);
    std::vector<std::pair<std::int32_t, float>> out;
    for (const auto& entry : entries)
      for (const auto& record : entry.items) out.emplace_back(record.quarter, record.items[0]);
    return out;
  }
};

TEST_F(FinanceClientTest, EveryServedQuarterIsMergedPerStockAndCountedOnce) {
  const auto finance = client(folder_ / "data.qxdb");
  EXPECT_EQ("StockFinanceReturn_3", finance->getChunkName());
  ChunkIdList ids;
  finance->resetServices();
  // After resetServices nothing counts as fetched, so checkUpdate must offer every served quarter;
  // its return value is the number offered.
  ASSERT_EQ(static_cast<std::int32_t>(servedIds("StockFinanceReturn").size()), finance->checkUpdate(ids, false));
  ASSERT_FALSE(ids.empty());
  // Each offered quarter is downloaded and its checksum kept. stockRecords then holds the
  // statements merged per stock and is copied here, because writeBack empties it.
  for (std::int32_t id : ids) {
    ByteArray checksum;
    finance->downloadChunk(id, checksum);
    finance->keepChecksum(id, checksum);
  }
  const auto collected = finance->stockRecords();
  ASSERT_FALSE(collected.empty());
  // The write-back raises exactly one start and one end event, both labelled the same, then
  // empties the merged records and deletes the temporary download folder's files.
  EventRecorder events(finance->chunkEvents());
  EXPECT_EQ(0, finance->writeBack());
  EXPECT_EQ((std::vector<std::string>{"Write back to database"}), events.starts);
  EXPECT_EQ((std::vector<std::string>{"Write back to database"}), events.ends);
  EXPECT_TRUE(finance->stockRecords().empty());
  EXPECT_TRUE(fs::is_empty(tempDir_ + "StockFinanceReturn")) << "temporary files are deleted";

  // For every stock, the stored statements match the merged ones both in count and in quarter
  // order.
  for (const auto& [stockId, records] : collected) {
    const auto kept = stored(*finance, stockId);
    ASSERT_EQ(records.size(), kept.size()) << stockId;
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].quarter, kept[i].first);
  }
  // The kept checksums match the service's, so a fresh check offers nothing.
  finance->resetServices();
  EXPECT_EQ(0, finance->checkUpdate(ids, false)) << "every quarter is counted as fetched";
}

TEST_F(FinanceClientTest, ALaterStatementOfAQuarterReplacesTheEarlierOneAndDamagedFilesAddNothing) {
  const auto finance = client(folder_ / "data.qxdb");
  const std::string path = folder_ / "quarter.bin";
  // Stock 7: within one file its later statement wins; quarter 20231 comes
  // again in a later file, which wins too.
  writeFile(path,
            QuarterFile{.chunkId = 20231, .records = packed({statement(7, 20231, 1), statement(7, 20231, 2)})}.bytes());
  // The first file holds two statements of stock 7 for quarter 20231; the later one, with first
  // item 2, is expected to replace the earlier within the file.
  finance->processChunk(20231, path, {});
  writeFile(path, QuarterFile{.chunkId = 20232, .records = packed({statement(7, 20232, 3)})}.bytes());
  finance->processChunk(20232, path, {});
  // A later file repeating quarter 20231 replaces it once more, now with first item 4.
  writeFile(path, QuarterFile{.chunkId = 20231, .records = packed({statement(7, 20231, 4)})}.bytes());
  finance->processChunk(20231, path, {});
  // Record size 200 makes this file damaged, so quarter 20233 adds nothing.
  writeFile(path,
            QuarterFile{.chunkId = 20233, .recordSize = 200, .records = packed({statement(7, 20233, 5)})}.bytes());
  finance->processChunk(20233, path, {});
  finance->writeBack();
  // Trace: 20231 goes 1, then 2, then 4; 20232 is 3; 20233 is absent. So stock 7 holds {20231, 4}
  // and {20232, 3}.
  EXPECT_EQ((std::vector<std::pair<std::int32_t, float>>{{20231, 4}, {20232, 3}}), stored(*finance, 7));

  // Even after a write-back, a new file for 20232 replaces the stored statement instead of adding
  // a second one, and 20231 stays untouched.
  writeFile(path, QuarterFile{.chunkId = 20232, .records = packed({statement(7, 20232, 6)})}.bytes());
  finance->processChunk(20232, path, {});
  finance->writeBack();
  EXPECT_EQ((std::vector<std::pair<std::int32_t, float>>{{20231, 4}, {20232, 6}}), stored(*finance, 7));
}

}  // namespace
}  // namespace qxtest
