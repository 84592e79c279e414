// The fund and classroom download clients against the stand-in serving the
// tiny market: fund net values, fund holdings and homework chunks, and the
// classroom's whole databases, from the service into the local stores.

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "quote/chunkfile/ChunkFile.h"
#include "quote/client/FundClients.h"
#include "quote/typed/FundInfoChunk.h"
#include "tests/quote/client/client_test_support.h"
#include "tests/quote/typed/day_file_bytes.h"

namespace fs = std::filesystem;
namespace FS2 = VKN::FileSystem2;
using namespace VKN::Client;
using namespace VKN::VKNChunk;
using VKN::ChunkDataType::CFundNetValue;
using VKN::Util::Handle;

namespace qxtest {
namespace {

using Ids = std::vector<std::int32_t>;
// Tests the fund net-value, fund holdings and homework clients, and the classroom database
// downloads, against served chunk and blob files; everything is stored in the one local file
// kFile. The fixture adds two old homework dates to the served data. It downloads whatever a
// client offers through resetServices, checkUpdate, requestChunk, downloadPending and writeBack,
// and reads saved checksums back through a separate ChecksumEnum. The net-value tests first load
// the served fund list into the store, since the import measures each net-value file against it.
// Damaged or extended net-value files are served in place of the real ones through ServedFile.
constexpr char kFile[] = "fdata211.qxdb";
constexpr char kWriteBack[] = "Write back to database";

class FundClientsTest : public ClientTest {
 protected:
  // Two homework chunks of old dates beside the market's: the first is never
  // offered, the second is.
  static void SetUpTestSuite() {
    // Both old dates are copies of the served 20240102 file. The homework test expects 20080100
    // never to be offered and 20080101 to be offered first; overwriting lets the suite rerun over
    // existing copies.
    const fs::path homework = servedData() / "chunks/homework";
    for (const char* old : {"20080100.bin", "20080101.bin"})
      fs::copy_file(homework / "20240102.bin", homework / old, fs::copy_options::overwrite_existing);
  }

  // Downloads every chunk the client offers and writes them back → the ids.
  template <class Client>
  Ids downloadChanged(Client& client) {
    // resetServices comes first so checkUpdate compares against the service's current list. Each
    // offered id must be accepted with 1, and nothing reaches the store before writeBack.
    client.resetServices();
    Ids ids;
    client.checkUpdate(ids, false);
    for (std::int32_t id : ids) EXPECT_EQ(client.requestChunk(id, false), 1) << id;
    client.downloadPending();
    client.writeBack();
    return ids;
  }

  // The stored checksum entry of a name.
  static ChunkIndexMap storedChecksums(const std::string& name) {
    // A fresh ChecksumEnum over kFile reads what earlier write-backs saved under name, independent
    // of any client's memory.
    Handle<ChecksumEnum> checksums(new ChecksumEnum(kFile));
    ChunkIndexMap stored;
    checksums->loadChunkIndex(name, stored);
    return stored;
  }

  // The fund list of the served fund blob, put into the store as the list
  // update does.
  static void storeServedFundList() {
    const std::string file = readFile((servedData() / "blobs/miscQuote/fund_2_5.bin").string());
    CChunkFileReader reader;
    reader.attach(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const std::uint8_t *key = nullptr, *value = nullptr;
    std::int32_t keyLength = 0, valueLength = 0;
    Handle<CFundInfoPackChunkEnum> info(new CFundInfoPackChunkEnum(kFile));
    // The blob is a chunk file of key/value pairs read until next returns non-zero: each key's
    // int32 is a fund id and each value is stored whole as that fund's info.
    while (reader.next(&key, &keyLength, &value, &valueLength) == 0)
      info->insertOne(VKN::ChunkDataType::getInt32(key), ByteArray(value, value + valueLength));
  }

  Handle<CHomeworkClient> homeworkClient() {
    return new CHomeworkClient(new CHomeworkChunkEnum(kFile), client_->communicator(), session_);
  }
};

TEST_F(FundClientsTest, NetValuesMergeIntoEachFundsSeriesAndASecondRunFetchesNothing) {
  // The context is process-wide and set up only once, so later tests find it already initialised.
  auto context = InternalContext::getInstance().handle();
  if (!context->isInitialised()) context->setup({}, {}, {});
  storeServedFundList();
  Handle<CFundNetValueQuoteChunkEnum> store(new CFundNetValueQuoteChunkEnum(kFile, context));
  Handle<CFundNVClient> client(new CFundNVClient(store, client_->communicator(), session_));
  EventRecorder events(client->chunkEvents());
  const Ids served = servedIds("fundnetvalue");
  ASSERT_EQ(served.size(), 30u);
  EXPECT_EQ(downloadChanged(*client), served);
  // Two end events are expected: one with an empty label, then the write-back's.
  EXPECT_EQ(events.ends, (std::vector<std::string>{"", kWriteBack}));
  EXPECT_TRUE(client->tempFiles().empty());

  // Every fund's net value of the last date is the served one.
  std::int32_t lastDate = 0;
  CFundNetValueQuoteChunkEnum::Series lastDay, stored;
  // The last served file is read directly, with the list's 4 funds, to get its date and each
  // fund's value.
  CFundNetValueQuoteChunkEnum::readNetValueFile(
      (servedData() / "chunks/fundnetvalue" / (std::to_string(served.back()) + ".bin")).string(), 4, lastDate,
      lastDay);
  Handle<CFundNetValueQuoteChunkEnum> reader(new CFundNetValueQuoteChunkEnum(kFile, context));
  // The stored values of that date equal the served ones, fund by fund in the same order.
  ASSERT_EQ(reader->readQuotesByDate(lastDate, stored), 4);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].fundId, lastDay[i].fundId);
    EXPECT_EQ(stored[i].value, lastDay[i].value);
  }
  // A series runs over calendar days: weekends are copies of the Friday.
  CFundNetValueQuoteChunkEnum::Series series;
  // The series runs from the first served date to the last over every calendar day. Each day that
  // was not served is a flagged copy, so the count of flag 1 equals the series length minus the 30
  // served dates.
  reader->readQuotes(lastDay.front().fundId, series);
  EXPECT_EQ(series.front().date, served.front());
  EXPECT_EQ(series.back().date, lastDate);
  EXPECT_EQ(std::count_if(series.begin(), series.end(), [](const auto& r) { return r.flag == 1; }),
            static_cast<long>(series.size() - served.size()));

  // One checksum is saved per served date, and the last date's equals the served file's MD5.
  const ChunkIndexMap checksums = storedChecksums("fundnetvalue");
  EXPECT_EQ(checksums.size(), served.size());
  EXPECT_EQ(checksums.at(lastDate), servedMd5("/chunks/fundnetvalue/" + std::to_string(lastDate) + ".bin"));
  // A new client over the filled store offers nothing and fetches 0 bytes.
  Handle<CFundNVClient> again(new CFundNVClient(reader, client_->communicator(), session_));
  EXPECT_EQ(downloadChanged(*again), Ids{});
  EXPECT_EQ(again->bytesTotal(), 0);
}

// A net-value file that repeats one fund's value, or counts more values than
// the fund list allows, is refused whole with an error naming the chunk:
// nothing of its date is merged, and the date is offered again.
TEST_F(FundClientsTest, ANetValueFileRepeatingAFundIsRefusedWhole) {
  auto context = InternalContext::getInstance().handle();
  if (!context->isInitialised()) context->setup({}, {}, {});
  storeServedFundList();
  constexpr std::size_t kFunds = 4;  // the served fund list
  constexpr std::size_t kAllowed = 2 * kFunds + 1000;  // with room for funds it does not name yet
  // day is the fourth served date; its file is replaced in each case below.
  const std::int32_t day = servedIds("fundnetvalue")[3];
  const std::string name = "chunks/fundnetvalue/" + std::to_string(day) + ".bin";
  std::int32_t date = 0;
  CFundNetValueQuoteChunkEnum::Series served;
  CFundNetValueQuoteChunkEnum::readNetValueFile((servedData() / name).string(), kFunds, date, served);
  ASSERT_FALSE(served.empty());
  const std::int32_t fund = served.front().fundId;
  struct Case {
    std::size_t copies;
    std::string refusal;
  };
  // kAllowed is 2 * 4 + 1000 = 1008, so 1009 copies exceed the limit. The second case stays within
  // the limit but repeats the fund.
  const Case cases[] = {
      {kAllowed + 1, "the header counts 1009 records, the list allows 1008"},
      {2, "id " + std::to_string(fund) + " has two records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies);
    ByteArray records(c.copies * CFundNetValue::kPackedSize);
    // Every record is the same packed first fund, so any count above one repeats it.
    for (std::size_t i = 0; i < c.copies; ++i) served.front().pack(records.data() + i * CFundNetValue::kPackedSize);
    const ServedFile repeated(name, dayFileOf(day, records, CFundNetValue::kPackedSize, true));
    Handle<CFundNetValueQuoteChunkEnum> store(new CFundNetValueQuoteChunkEnum(kFile, context));
    Handle<CFundNVClient> client(new CFundNVClient(store, client_->communicator(), session_));
    // The download must throw CBadQuoteDataException, naming the temporary file's path and the
    // refusal; no exception counts as a failure.
    try {
      downloadChanged(*client);
      ADD_FAILURE() << "accepted";
    } catch (const VKN::Util::CBadQuoteDataException& error) {
      EXPECT_EQ(error.message(),
                "day file " + tempDir_ + "fundnetvalue/" + std::to_string(day) + ".bin: " + c.refusal);
    }
    // After the write-back the fund's series still ends before day, so nothing of the refused date
    // was merged.
    client->writeBack();
    CFundNetValueQuoteChunkEnum::Series series;
    Handle<CFundNetValueQuoteChunkEnum>(new CFundNetValueQuoteChunkEnum(kFile, context))->readQuotes(fund, series);
    ASSERT_FALSE(series.empty());
    EXPECT_LT(series.back().date, day);
    // No checksum was saved for day, so a fresh check offers it again, first.
    client->resetServices();
    Ids offered;
    client->checkUpdate(offered, false);
    ASSERT_FALSE(offered.empty()) << "its checksum was not saved";
    EXPECT_EQ(offered.front(), day);
  }
}

// The fund list is downloaded apart from the net values and lags a fund
// that starts: a net-value file naming one fund more than the list is
// merged, and every listed fund's value of its date is stored.
TEST_F(FundClientsTest, ANetValueFileNamingAFundTheListLacksIsMerged) {
  auto context = InternalContext::getInstance().handle();
  if (!context->isInitialised()) context->setup({}, {}, {});
  storeServedFundList();
  const std::int32_t day = servedIds("fundnetvalue").back();
  const std::string name = "chunks/fundnetvalue/" + std::to_string(day) + ".bin";
  std::int32_t date = 0;
  CFundNetValueQuoteChunkEnum::Series served;
  CFundNetValueQuoteChunkEnum::readNetValueFile((servedData() / name).string(), 4, date, served);
  ASSERT_EQ(served.size(), 4u) << "every listed fund";
  // started copies the last served record under the next fund id with value 1, a fund the stored
  // list does not name.
  CFundNetValue started = served.back();
  started.fundId = served.back().fundId + 1;
  started.value = 1.0f;
  // The four served records are packed first and the extra fund's record after them.
  ByteArray records((served.size() + 1) * CFundNetValue::kPackedSize);
  for (std::size_t i = 0; i < served.size(); ++i) served[i].pack(records.data() + i * CFundNetValue::kPackedSize);
  started.pack(records.data() + served.size() * CFundNetValue::kPackedSize);
  const ServedFile withANewFund(name, dayFileOf(day, records, CFundNetValue::kPackedSize, true));

  Handle<CFundNetValueQuoteChunkEnum> store(new CFundNetValueQuoteChunkEnum(kFile, context));
  Handle<CFundNVClient> client(new CFundNVClient(store, client_->communicator(), session_));
  // Every served date is accepted, including the extended one.
  EXPECT_EQ(downloadChanged(*client), servedIds("fundnetvalue"));
  CFundNetValueQuoteChunkEnum::Series stored;
  Handle<CFundNetValueQuoteChunkEnum>(new CFundNetValueQuoteChunkEnum(kFile, context))->readQuotesByDate(day, stored);
  // Only the four listed funds are stored for the day; the extra fund's record adds no entry to
  // it.
  ASSERT_EQ(stored.size(), served.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].fundId, served[i].fundId);
    EXPECT_EQ(stored[i].value, served[i].value);
  }
}

TEST_F(FundClientsTest, HoldingsAreImportedAndTheirChecksumsKeptByTheClient) {
  Handle<CFundStockQuoteChunkEnum> store(new CFundStockQuoteChunkEnum(kFile));
  Handle<CFundStockClient> client(new CFundStockClient(store, client_->communicator(), session_));
  // Only quarter 20234 is offered and downloaded.
  EXPECT_EQ(downloadChanged(*client), Ids{20234});
  const auto md5 = servedMd5("/chunks/fundquarterstock/20234.bin");
  // The client itself keeps the served MD5 of each chunk it fetched.
  EXPECT_EQ(client->fetchedChecksums(), (ChunkIndexMap{{20234, md5}}));
  Ids quarters;
  store->listQuarters(quarters);
  EXPECT_EQ(quarters, Ids{20234});
  std::vector<VKN::ChunkDataType::CQuote<VKN::ChunkDataType::CFundStock>> holdings;
  // The quarter is stored as one entry of eight holdings, and its temporary .ori file is gone.
  ASSERT_EQ(store->readDuplicates(holdings, 20234, true), 1);
  EXPECT_EQ(holdings[0].items.size(), 8u);
  EXPECT_FALSE(fs::exists(tempDir_ + "fundquarterstock/00020234.bin.ori"));

  // A write-back with nothing processed keeps the checksums, with its events.
  Handle<CFundStockClient> idle(new CFundStockClient(store, client_->communicator(), session_));
  // A second client that processed nothing still raises its start and end events on writeBack and
  // leaves the saved checksums intact. Since they match, it then offers nothing.
  EventRecorder events(idle->chunkEvents());
  EXPECT_EQ(idle->writeBack(), 0);
  EXPECT_EQ(events.starts, std::vector<std::string>{kWriteBack});
  EXPECT_EQ(events.ends, std::vector<std::string>{kWriteBack});
  EXPECT_EQ(storedChecksums("fundquarterstock"), (ChunkIndexMap{{20234, md5}}));
  EXPECT_EQ(downloadChanged(*idle), Ids{});
}

TEST_F(FundClientsTest, HomeworkOfOldDatesIsNeverOfferedAndTheRestIsImported) {
  const auto client = homeworkClient();
  client->resetServices();
  // With and without the all flag, 20080101 is the earliest date offered and 20080100 never
  // appears.
  for (bool all : {false, true}) {
    Ids out;
    client->checkUpdate(out, all);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), 20080101) << "all=" << all;
    EXPECT_EQ(std::count(out.begin(), out.end(), 20080100), 0);
  }
  Ids out;
  client->checkUpdate(out, false);
  for (std::int32_t id : out) client->requestChunk(id, false);
  client->downloadPending();
  client->writeBack();
  Handle<CHomeworkChunkEnum> store(new CHomeworkChunkEnum(kFile));
  // Every served date after 20080101 has one stored entry. 20080101 and earlier dates have none,
  // even though 20080101 was offered and requested.
  for (std::int32_t date : servedIds("homework")) {
    std::vector<VKN::ChunkDataType::CQuote<VKN::ChunkDataType::CHomeworkItem>> day;
    EXPECT_EQ(store->readDuplicates(day, date, true), date > 20080101 ? 1 : 0) << date;
  }
  std::vector<VKN::ChunkDataType::CQuote<VKN::ChunkDataType::CHomeworkItem>> day;
  // 20240109 holds two homework items, not three.
  store->readDuplicates(day, 20240109, true);
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].items.size(), 2u) << "the third course starts a lesson day later";
  // One checksum per offered id, both in the store and in a new client's fetchedChecksums.
  EXPECT_EQ(storedChecksums("homework").size(), out.size());
  EXPECT_EQ(homeworkClient()->fetchedChecksums().size(), out.size());
}

TEST_F(FundClientsTest, ClassroomDatabasesAreImportedOnceWhileTheServiceKeepsThem) {
  const auto client = homeworkClient();
  // Each download imports 3 records.
  EXPECT_EQ(client->downloadCourse(), 3);
  EXPECT_EQ(client->downloadHomeworkIndex(), 3);
  // The bytes fetched are exactly the two blob files' sizes.
  const double fetched = client->bytesTotal();
  EXPECT_EQ(fetched, fs::file_size(servedData() / "blobs/homework/course.bin") +
                         fs::file_size(servedData() / "blobs/homework/homeworkindex.bin"));
  // The course list's digest is saved under id -1.
  EXPECT_EQ(storedChecksums("course"), (ChunkIndexMap{{-1, servedMd5("/blobs/homework/course.bin")}}));

  std::vector<VKN::ChunkDataType::CCourse> courses;
  Handle<CCourseChunkEnum> courseStore(new CCourseChunkEnum(kFile));
  EXPECT_EQ(courseStore->readAll(courses, true, 0), 3);
  std::vector<VKN::ChunkDataType::CQuote<std::int32_t>> dates;
  Handle<CHomeworkIndexChunkEnum> index(new CHomeworkIndexChunkEnum(kFile));
  // The first course's index entry begins with the course's own date.
  ASSERT_EQ(index->readDuplicates(dates, courses[0].id, true), 1);
  EXPECT_EQ(dates[0].items.front(), courses[0].date);

  // Unchanged on the service: nothing fetched, nothing imported.
  EXPECT_EQ(client->downloadHomeworkIndex(), 0);
  EXPECT_EQ(client->bytesTotal(), fetched);
  // A stored digest that differs from the service's only as an ASCII
  // letter's case would is another digest: the course list is imported again
  // (from the file at hand).
  ByteArray flipped = servedMd5("/blobs/homework/course.bin");
  // XOR with 0x20 turns an ASCII letter into its other case. The altered digest is saved as the
  // course list's stored one.
  const auto letter = std::find_if(flipped.begin(), flipped.end(), [](std::uint8_t b) { return std::isalpha(b); });
  ASSERT_NE(letter, flipped.end());
  *letter ^= 0x20;
  Handle<ChecksumEnum>(new ChecksumEnum(kFile))->saveChunkIndex("course", {{-1, flipped}});
  // The mismatch makes downloadCourse import 3 courses again while fetching no bytes, and the
  // client then holds four temporary files.
  EXPECT_EQ(client->downloadCourse(), 3);
  EXPECT_EQ(client->bytesTotal(), fetched);
  EXPECT_EQ(client->tempFiles().size(), 4u);
  // writeBack releases and deletes the temporary files, including homeworkindex.bin.
  client->writeBack();
  EXPECT_TRUE(client->tempFiles().empty());
  EXPECT_FALSE(fs::exists(tempDir_ + "homeworkindex.bin"));
}

TEST_F(FundClientsTest, AClassroomFileAlreadyAtHandIsImportedWithoutADownload) {
  fs::create_directories(tempDir_);
  // course.bin is placed in the temporary directory before any client exists. It is imported while
  // bytesTotal stays 0.
  fs::copy_file(servedData() / "blobs/homework/course.bin", tempDir_ + "course.bin");
  const auto client = homeworkClient();
  EXPECT_EQ(client->downloadCourse(), 3);
  EXPECT_EQ(client->bytesTotal(), 0);
}

TEST_F(FundClientsTest, AClassroomFileThatArrivesWithAnotherDigestIsNotImported) {
  // With this switch set, downloadCourse throws FileIOException, no course digest is saved and no
  // course is stored.
  setSwitches({{"Hostile.Md5Bytes", "16"}});
  const auto client = homeworkClient();
  EXPECT_THROW(client->downloadCourse(), FS2::FileIOException);
  EXPECT_TRUE(storedChecksums("course").empty());
  std::vector<VKN::ChunkDataType::CCourse> courses;
  Handle<CCourseChunkEnum> courseStore(new CCourseChunkEnum(kFile));
  EXPECT_EQ(courseStore->readAll(courses, true, 0), 0);
}

}  // namespace
}  // namespace qxtest
