// The database upgrader's repair of the stored day state and its dump and
// load, and the stock-quote object's walk over the quote data file.
#include <db_cxx.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/quote/com/quote_host_fakes.h"
#include "tests/quote/com/quote_store_fixture.h"
#include "quote/chunk/ChunkIO.h"
#include "quote/com/COMDBUpgrader.h"
#include "quote/com/COMStockQuoteObject.h"
#include "quote/vantix/io/DefaultIndexCache.h"

namespace {

using namespace quote_objects_test;
using qxcom::ComPtr;
using VKN::COM::CCOMDBUpgrader;
using VKN::Vantix::IO::DefaultIndexCache;
using VKN::Vantix::IO::IIndexCache;
using VKN::Vantix::Util::InterfaceHandle;

// The stock and trade date whose stored record the upgrader repairs.
constexpr std::int32_t kStock = CCOMDBUpgrader::kRepairStock;
constexpr std::int32_t kDate = CCOMDBUpgrader::kRepairDate;
// kPreviousDate is the indicator date the repair moves back to, as kRepairEnd's text shows;
// kLatestDate is the later date stored before the repair.
constexpr std::int32_t kPreviousDate = 20061025;
constexpr std::int32_t kLatestDate = 20061031;
// The index cache's flush prints a line of its own between the two.
const std::string kRepairStart = "☆☆☆☆☆☆☆修正600018行情状态";
const std::string kRepairEnd = " 调整指标计算日期：20061025\n";

// Only the start and end of the output are compared, so the flush line between them may read
// anything.
bool isRepairOutput(const std::string& output) {
  return output.starts_with(kRepairStart) && output.ends_with(kRepairEnd);
}

// Keeps each step text the upgrader reports, in order, so a test can check that the repair
// reported exactly one step and none on a second run.
class RecordingCallBack final : public qxcom::RefCounted<RecordingCallBack, Iqx2DBUpgradeCallBack> {
 public:
  static constexpr qxcom::InterfaceEntry<RecordingCallBack> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingCallBack, Iqx2DBUpgradeCallBack>(IID_Iqx2DBUpgradeCallBack)};

  std::vector<std::u16string> Steps;

  HRESULT OnUpgradeStep(BSTR Text) override {
    // SysStringLen takes the BSTR's stored length, so the whole text is kept.
    Steps.emplace_back(Text, SysStringLen(Text));
    return S_OK;
  }
  HRESULT Reserved4() override { return S_OK; }
};

class UpgraderTest : public QuoteStoreTest {
 protected:
  // The record to repair with `state`, and the stock's common-pack
  // indicators calculated up to a later date.
  void storeRecord(std::uint8_t state) {
    DayQuote q = qxtest::dayQuote(kStock, kDate, 8.5f, kPreviousDate);
    q.state = state;
    storeQuotes({q});
    InterfaceHandle<IIndexCache> indexes = DefaultIndexCache::create("", "", "", "");
    // Records the common pack as calculated up to kLatestDate, so the repair can be seen moving it
    // back to kPreviousDate; flush writes it before the upgrader reads the cache.
    indexes->set_Latest(kStock, commonPack(*indexes), kLatestDate, 1, true);
    indexes->flush();
  }

  static std::uint32_t commonPack(IIndexCache& indexes) {
    return static_cast<std::uint32_t>(indexes.get_IndexInfo("VKN.INDEX.PACK.COMMON")->id);
  }

  // -1 when no record is stored for the stock on kDate, as in a store the test left empty.
  int storedState() {
    std::vector<std::uint8_t> bytes;
    const std::int32_t date = kDate;
    if (reader_->readByTradeDates(kStock, &date, 1, bytes) != 1) return -1;
    return DayQuote::load(bytes.data()).state;
  }

  // 0 when the cache holds no calculated date for the common pack.
  std::uint32_t calculatedUpTo() {
    InterfaceHandle<IIndexCache> indexes = DefaultIndexCache::create("", "", "", "");
    const auto* latest = indexes->get_Latest(kStock, commonPack(*indexes));
    return latest ? latest->latestDate : 0;
  }

  // Runs the repair and answers what it printed.
  std::string upgrade(Iqx2DBUpgradeCallBack* callback) {
    ComPtr<Iqx2DBUpgrader> upgrader(new CCOMDBUpgrader());
    // The repair reports on standard output, so that output is captured around the single Upgrade
    // call.
    testing::internal::CaptureStdout();
    upgrader->Upgrade(callback);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(UpgraderTest, RepairsTheDayStateOnceAndMovesTheIndicatorsBack) {
  storeRecord(VKN::Vantix::IO::kDayNormal);
  ComPtr<RecordingCallBack> callback(new RecordingCallBack());
  EXPECT_PRED1(isRepairOutput, upgrade(callback.get()));
  EXPECT_EQ(std::vector<std::u16string>{u"修正600018行情状态"}, callback->Steps);
  // The stored state becomes the upgrade marker, after which a second run prints nothing and adds
  // no step.
  EXPECT_EQ(VKN::Vantix::IO::kDayUpgradeMarker, storedState());
  EXPECT_EQ(static_cast<std::uint32_t>(kPreviousDate), calculatedUpTo());

  EXPECT_EQ("", upgrade(callback.get())) << "a repaired store is left alone";
  EXPECT_EQ(1u, callback->Steps.size());
}

TEST_F(UpgraderTest, RepairsWithoutACallBack) {
  // A suspended record is repaired like a normal one, and a null callback is accepted.
  storeRecord(VKN::Vantix::IO::kDaySuspended);
  EXPECT_PRED1(isRepairOutput, upgrade(nullptr));
  EXPECT_EQ(VKN::Vantix::IO::kDayUpgradeMarker, storedState());
}

TEST_F(UpgraderTest, AStoreWithoutTheRecordIsLeftAlone) {
  ComPtr<RecordingCallBack> callback(new RecordingCallBack());
  EXPECT_EQ("", upgrade(callback.get()));
  EXPECT_TRUE(callback->Steps.empty());
  EXPECT_EQ(-1, storedState());
}

// Through the interface with wide file names (a Chinese folder name): the
// dump text goes out and comes back in whole; an unwritable dump fails.
TEST(UpgraderFiles, DumpAndLoadThroughWideFileNames) {
  qxtest::TempFolder folder;
  const std::string dir = folder / "数据";
  // The folder name is quoted for the shell; the database and dump files are then named through
  // it.
  ASSERT_EQ(0, qxtest::runCommand("mkdir '" + dir + "'").exitCode);
  {
    // A btree database "stockquote" with three one-byte keys, each holding "value".
    Db db(nullptr, 0);
    db.open(nullptr, (dir + "/source.qxdb").c_str(), "stockquote", DB_BTREE, DB_CREATE, 0);
    for (const char* key : {"a", "b", "c"}) {
      Dbt k(const_cast<char*>(key), 1);
      Dbt v(const_cast<char*>("value"), 5);
      db.put(nullptr, &k, &v, 0);
    }
    db.close(0);
  }
  const auto wide = [](const std::string& path) { return qxcom::WideString::fromUtf8(path); };
  ComPtr<Iqx2DBUpgrader> upgrader(new CCOMDBUpgrader());
  // Dumps the source to text and loads that text into a new database.
  ASSERT_EQ(S_OK, upgrader->DumpDatabase(wide(dir + "/source.qxdb").get(), wide(dir + "/source.dump").get(), 0));
  ASSERT_EQ(S_OK, upgrader->LoadDatabase(wide(dir + "/source.dump").get(), wide(dir + "/copy.qxdb").get(), 0));
  const auto toolDump = [&](const char* file) {
    // grep drops the VERSION= header line so only the data are compared.
    return qxtest::runCommand("db5.3_dump -p -s stockquote '" + dir + "/" + file + "' | grep -v '^VERSION='");
  };
  const qxtest::CommandResult original = toolDump("source.qxdb");
  ASSERT_EQ(0, original.exitCode);
  EXPECT_NE(std::string::npos, original.output.find("value"));
  // The copy must hold the same keys and values as the source.
  EXPECT_EQ(original.output, toolDump("copy.qxdb").output);

  // A dump into a folder that does not exist fails and leaves the source in place.
  EXPECT_EQ(E_UNEXPECTED,
            upgrader->DumpDatabase(wide(dir + "/source.qxdb").get(), wide(dir + "/missing/source.dump").get(), 0));
  EXPECT_TRUE(std::filesystem::exists(dir + "/source.qxdb"));
}

// ---- stock-quote object ------------------------------------------------------------

class RecordingSink final : public qxcom::RefCounted<RecordingSink, Iqx2DBObjectCallBack> {
 public:
  static constexpr qxcom::InterfaceEntry<RecordingSink> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingSink, Iqx2DBObjectCallBack>(IID_Iqx2DBObjectCallBack)};

  struct Seen {
    std::uint32_t key, keyHigh, value, valueHigh;
    std::int32_t length;
  };
  std::vector<Seen> Records;
  int StopAfter = 0;

  HRESULT OnObject(uint32_t Item1Low, uint32_t Item1High, uint32_t Item2Low, uint32_t Item2High, int32_t* Flag,
                   uint32_t* ResultLow, uint32_t* ResultHigh, int32_t Number) override {
    // The result outputs are expected zeroed on each call.
    EXPECT_EQ(0u, *ResultLow);
    EXPECT_EQ(0u, *ResultHigh);
    Records.push_back({Item1Low, Item1High, Item2Low, Item2High, Number});
    if (static_cast<int>(Records.size()) == StopAfter) *Flag = 1;
    return S_OK;
  }
};

class StockQuoteObjectTest : public qxtest::DbThreadTest {
 protected:
  // Writes two chunks, key 7 with 9 bytes and key 9 with 2 bytes, imports them into table
  // "stockquote" of bdata.bin, and points datapath at the folder for the object to find them.
  StockQuoteObjectTest() {
    VKN::VKNChunk::CChunkFileWriter chunks;
    const auto key = [](std::int32_t k) {
      VKN::ChunkDataType::ByteArray bytes(4);
      VKN::ChunkDataType::putInt32(bytes.data(), k);
      return bytes;
    };
    chunks.add(key(7), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    chunks.add(key(9), {0xAA, 0xBB});
    chunks.writeFile(folder_ / "quotes.dat");
    VKN::VKNChunk::CChunkIO().importAll(folder_ / "bdata.bin", "stockquote", folder_ / "quotes.dat", nullptr);
    host_->Values["datapath"] = folder_.path();
  }

  ComPtr<Iqx2StockQuoteObject> make() {
    auto* object = new VKN::COM::CCOMStockQuoteObject();
    object->setAppContext(ComPtr<IAppContext>(host_.get()));
    return ComPtr<Iqx2StockQuoteObject>(object);
  }

  ComPtr<quote_com_test::FakeHost> host_{new quote_com_test::FakeHost()};
};

TEST_F(StockQuoteObjectTest, WalksTheStoredChunksIntoTheSink) {
  auto walker = make();
  ComPtr<RecordingSink> sink(new RecordingSink());
  ASSERT_EQ(S_OK, walker->Set_Callback(sink.get()));
  std::int32_t before[6] = {};
  ASSERT_EQ(S_OK, walker->Read(&before[0], &before[1], &before[2], &before[3], &before[4], &before[5]));
  ASSERT_EQ(S_OK, walker->Open());
  ASSERT_EQ(2u, sink->Records.size());
  EXPECT_EQ(7u, sink->Records[0].key);
  // The first 8 value bytes are read little-endian into two words: bytes 1 to 4 give 0x04030201
  // and bytes 5 to 8 give 0x08070605; the ninth byte only counts in the length.
  EXPECT_EQ(0x04030201u, sink->Records[0].value);
  EXPECT_EQ(0x08070605u, sink->Records[0].valueHigh);
  EXPECT_EQ(9, sink->Records[0].length);
  // The two-byte value AA BB gives 0xBBAA, with the high word zero.
  EXPECT_EQ(0xBBAAu, sink->Records[1].value);
  EXPECT_EQ(0u, sink->Records[1].valueHigh);
  std::int32_t after[6] = {};
  ASSERT_EQ(S_OK, walker->Read(&after[0], &after[1], &after[2], &after[3], &after[4], &after[5]));
  EXPECT_EQ(2, after[0] - before[0]) << "entries visited";
  // Each entry's 4-byte key plus its value: 4+9 for key 7 and 4+2 for key 9.
  EXPECT_EQ(4 + 9 + 4 + 2, after[1] - before[1]) << "bytes visited";
  EXPECT_EQ(before[3], after[3]) << "nothing rewritten";
  EXPECT_EQ(0, after[5]);

  sink->Records.clear();
  // With StopAfter 1 the sink sets the flag on the first record.
  sink->StopAfter = 1;
  ASSERT_EQ(S_OK, walker->Open());
  EXPECT_EQ(1u, sink->Records.size()) << "a set flag ends the walk";

  // An object that is no sink leaves none: the walk only counts.
  ComPtr<quote_com_test::FakeLog> notASink(new quote_com_test::FakeLog());
  ASSERT_EQ(S_OK, walker->Set_Callback(reinterpret_cast<Iqx2DBObjectCallBack*>(notASink.get())));
  sink->Records.clear();
  ASSERT_EQ(S_OK, walker->Open());
  EXPECT_TRUE(sink->Records.empty());
  // A null output pointer is refused with E_POINTER.
  EXPECT_EQ(E_POINTER, walker->Read(nullptr, &after[1], &after[2], &after[3], &after[4], &after[5]));
}

}  // namespace
