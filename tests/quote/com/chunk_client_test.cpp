// Chunk clients made by a login session, against the real glacier2router and
// the stand-in serving a generated tiny market.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/quote/com/routed_login_support.h"
#include "quote/com/COMCommonSession.h"
#include "quote/com/COMError.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/model/StockDate.h"
#include "quote/pub/NamedObjects.h"
#include "quote/typed/DayFile.h"
#include "quote/typed/StockQuote.h"
#include "quote/typed/HomeworkChunkEnum.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "quote/vantix/io/SectorTreeSet.h"
#include "tests/quote/service/file_helpers.h"
#include "tests/quote/typed/day_file_bytes.h"

namespace quote_com_test {
namespace {

namespace fs = std::filesystem;
using namespace VKN::COM;
using qxcom::ComPtr;
using qxcom::WideString;

// Reads a VARIANT holding a one-dimensional SAFEARRAY of VT_I4 into a vector, walking from the
// lower to the upper bound inclusive. Any other variant type yields an empty vector. The variant
// is cleared on every path, so a caller can pass the same VARIANT to a getter again, as the
// CheckUpdate test does.
std::vector<int32_t> idsOf(VARIANT& value) {
  std::vector<int32_t> ids;
  if (value.vt == (VT_ARRAY | VT_I4)) {
    // If a bound call fails and leaves these untouched, the loop runs from 0 to -1 and reads
    // nothing.
    int32_t lower = 0, upper = -1;
    SafeArrayGetLBound(value.parray, 1, &lower);
    SafeArrayGetUBound(value.parray, 1, &upper);
    for (int32_t i = lower; i <= upper; ++i) {
      int32_t id = 0;
      SafeArrayGetElement(value.parray, &i, &id);
      ids.push_back(id);
    }
  }
  VariantClear(&value);
  return ids;
}

class ChunkClientTest : public RoutedLoginTest {
 protected:
  ChunkClientTest()
      : tempData_(VKN::Util::publishFixedText(VKN::VKNChunk::kTempDataPathName, 4096, folder_ / "temp/")) {
    auto* factory = new CInternalCommonSessionFactory;
    // Copies the login fixture's context into the factory's base part while it is still a raw
    // pointer. The ComPtr on the next line then takes the reference, and the factory is released
    // when held leaves scope.
    static_cast<CInternalContextClient&>(*factory) = contextClient();
    ComPtr<ICommonSessionFactory> held(factory);
    const WideString user(u"demo"), password(u"pw");
    // A constructor cannot use fatal assertions. If this fails, session_ stays null and each test
    // stops at its ASSERT_TRUE on the client.
    EXPECT_EQ(S_OK, held->CreateSession(user.get(), password.get(), session_.put()));
  }

  // Returns the raw HRESULT so that tests can check failure codes. The created client, if any, is
  // written into the caller's ComPtr.
  HRESULT create(const std::u16string& name, ComPtr<IChunkClient>& client) {
    const WideString text(name);
    return session_->CreateChunkClient(text.get(), client.put());
  }

  // Expects success and attaches the last reported error's text. On failure it returns a null
  // pointer, which callers catch with ASSERT_TRUE.
  ComPtr<IChunkClient> client(const std::u16string& name) {
    ComPtr<IChunkClient> made;
    EXPECT_EQ(S_OK, create(name, made)) << lastError().description;
    return made;
  }

  static std::vector<int32_t> due(IChunkClient& client) {
    VARIANT ids{};
    // Asks the client for the chunk ids it offers after comparing with what is held. idsOf clears
    // the returned variant.
    EXPECT_EQ(S_OK, client.Get_DueChunks(&ids)) << lastError().description;
    return idsOf(ids);
  }

  static int32_t requests(IChunkClient& client) {
    // Starts at -1 so that a getter failing without writing shows as -1 rather than a plausible
    // zero.
    int32_t count = -1;
    EXPECT_EQ(S_OK, client.Get_RequestCount(&count));
    return count;
  }

  // Regular files anywhere under folder_/temp, or none if the folder is absent. Tests use it to
  // see what a download left behind and whether RemoveTempFiles cleared it.
  std::vector<fs::path> tempFiles() const {
    std::vector<fs::path> files;
    if (fs::exists(folder_ / "temp"))
      for (const auto& entry : fs::recursive_directory_iterator(folder_ / "temp"))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
  }

  VKN::Util::Handle<VKN::Util::CInternalSharedMemory> tempData_;
  ComPtr<ICommonSession> session_;
};

// The chunk name alone decides which interface CreateChunkClient hands back. An unknown name fails
// with an ICE error code. A name the session does not serve as a generic client fails with a
// CommonSessionError in the description.
TEST_F(ChunkClientTest, NamesPickTheClient) {
  ComPtr<IChunkClient> made;
  ASSERT_EQ(S_OK, create(u"update", made));
  EXPECT_TRUE(made.as<Iqx2UpdateClient>(IID_Iqx2UpdateClient)) << "the update client, not a chunk client";
  EXPECT_FALSE(made.as<IChunkClient>(IID_IChunkClient));

  made = client(u"rightinfo");
  ASSERT_TRUE(made);
  EXPECT_TRUE(made.as<IChunkClient>(IID_IChunkClient));
  EXPECT_FALSE(made.as<IStockQuoteChunkClient>(IID_IStockQuoteChunkClient));

  EXPECT_EQ(E_UNEXPECTED, create(u"nosuchchunks", made)) << "the service names no chunk service for it";
  EXPECT_EQ(lastError().code, QX_ERR_ICE_EXCEPTION);

  EXPECT_EQ(E_UNEXPECTED, create(u"StockQuote", made))
      << "another case is a generic client of another chunk name, which the service does not serve";
  EXPECT_NE(lastError().description.find("CommonSessionError"), std::string::npos);
}

TEST_F(ChunkClientTest, RequestsAreTakenOnlyForListedChunks) {
  auto rights = client(u"rightinfo");
  ASSERT_TRUE(rights);
  EXPECT_EQ(S_OK, rights->AddRequest(20240116, 1));
  // A request for an id made before any comparison is not counted, since nothing is listed yet.
  EXPECT_EQ(requests(*rights), 0) << "nothing is listed before the comparison";

  EXPECT_EQ(due(*rights), (std::vector<int32_t>{20240116, 20240123}));
  const struct {
    int32_t id, force, count;
  } steps[] = {{20240117, 1, 0}, {20240116, 0, 1}, {20240116, 1, 2}, {20240123, 1, 3}};
  for (const auto& step : steps) {
    EXPECT_EQ(S_OK, rights->AddRequest(step.id, step.force));
    EXPECT_EQ(requests(*rights), step.count) << step.id << " force " << step.force;
  }
  EXPECT_EQ(S_OK, rights->Clear());
  EXPECT_EQ(requests(*rights), 0);
  // Of the two reserved slots, one reports E_NOTIMPL and the other accepts the call.
  EXPECT_EQ(E_NOTIMPL, rights->Reserved13(0));
  EXPECT_EQ(S_OK, rights->Reserved5(0));
}

TEST_F(ChunkClientTest, DownloadReportsEachChunkAndASecondRunFetchesNothing) {
  auto rights = client(u"rightinfo");
  ASSERT_TRUE(rights);
  ComPtr<IProgressEvent> none;
  EXPECT_EQ(S_OK, rights->Get_ProgressEvent(none.put()));
  EXPECT_FALSE(none);
  qxcom::ComPtr<RecordingSink> sink(new RecordingSink);
  sink->cancelAfter = 1;  // the plain download loop runs to its end anyway
  ASSERT_EQ(S_OK, rights->Set_ProgressEvent(sink.get()));

  // Every offered chunk is requested with force before downloading.
  for (int32_t id : due(*rights)) EXPECT_EQ(S_OK, rights->AddRequest(id, 1));
  ASSERT_EQ(S_OK, rights->Download(0)) << lastError().description;
  // One progress event per requested chunk, numbered n/total with the percentage and the chunk id,
  // between one begin and one end event.
  const std::vector<std::string> expected{"begin ", "progress 1/2 [] 50.000000% now downloading: 20240116\n",
                                          "progress 2/2 [] 100.000000% now downloading: 20240123\n", "end "};
  EXPECT_EQ(sink->Events, expected);
  // A finished download empties the request queue and leaves one temp file per chunk.
  EXPECT_EQ(requests(*rights), 0);
  EXPECT_EQ(tempFiles().size(), 2u);
  double bytes = 0, milliseconds = -1;
  EXPECT_EQ(S_OK, rights->Get_Progress(&bytes, &milliseconds));
  EXPECT_GT(bytes, 0);
  EXPECT_GE(milliseconds, 0);

  EXPECT_EQ(S_OK, rights->RemoveTempFiles());
  EXPECT_TRUE(tempFiles().empty());
  // Once the temp files are removed, the comparison offers nothing. A second Download with no
  // requests then reports only begin and end.
  EXPECT_TRUE(due(*rights).empty()) << "the chunks are now held";
  sink->Events.clear();
  EXPECT_EQ(S_OK, rights->Download(0));
  EXPECT_EQ(sink->Events, (std::vector<std::string>{"begin ", "end "}));
}

TEST_F(ChunkClientTest, TheChunkListIsReadOnceUnlessAComparisonAsks) {
  auto capital = client(u"capitalinfo");
  ASSERT_TRUE(capital);
  VARIANT ids{};
  ASSERT_EQ(S_OK, capital->CheckUpdate(&ids));
  EXPECT_EQ(idsOf(ids), (std::vector<int32_t>{20240116, 20240123}));
  // From here the server's readAllId call fails. CheckUpdate still succeeds from the list read
  // earlier, while Get_DueChunks goes back to the server and surfaces the failure as an ICE error.
  setSwitches({{"Fail.readAllId", "AccessDeniedException"}});
  ASSERT_EQ(S_OK, capital->CheckUpdate(&ids)) << "the list is held";
  EXPECT_EQ(idsOf(ids).size(), 2u);
  EXPECT_EQ(E_UNEXPECTED, capital->Get_DueChunks(&ids));
  const ReportedError failed = lastError();
  EXPECT_EQ(failed.code, QX_ERR_ICE_EXCEPTION);
  EXPECT_NE(failed.description.find("AccessDeniedException"), std::string::npos) << failed.description;
}

TEST_F(ChunkClientTest, AClientOutlivesItsSession) {
  auto rights = client(u"rightinfo");
  ASSERT_TRUE(rights);
  // Dropping the session's reference does not stop the client from comparing.
  session_.reset();
  EXPECT_EQ(due(*rights).size(), 2u);
}

TEST_F(ChunkClientTest, FundAndClassroomNamesMakeTheirTypedClients) {
  // Points the host's data path at the test folder before the typed clients are created.
  host_->Values["datapath"] = folder_.path();
  const struct {
    const char16_t* name;
    const IID* iid;
  } typed[] = {{u"homework", &IID_IHomeworkChunkClient},
               {u"fundnetvalue", &IID_Iqx2FundNetValueClient},
               {u"fundquarterstock", &IID_Iqx2FundStockClient}};
  for (const auto& t : typed) {
    auto made = client(t.name);
    ASSERT_TRUE(made);
    ComPtr<IUnknown> asked;
    // Each name must yield an object that answers the interface listed for it.
    EXPECT_EQ(S_OK, made->QueryInterface(*t.iid, reinterpret_cast<void**>(asked.put())));
  }
}

TEST_F(ChunkClientTest, TheHomeworkClientBringsTheClassroomIntoTheStore) {
  host_->Values["datapath"] = folder_.path();
  auto made = client(u"homework");
  ASSERT_TRUE(made);
  auto homework = made.as<IHomeworkChunkClient>(IID_IHomeworkChunkClient);
  ASSERT_TRUE(homework);
  // The homework and its index are fetched first. After that the comparison offers six dates.
  ASSERT_EQ(S_OK, homework->DownloadHomework()) << lastError().description;
  ASSERT_EQ(S_OK, homework->DownloadHomeworkIndex()) << lastError().description;
  const auto dates = due(*homework);
  EXPECT_EQ(dates.size(), 6u);
  for (int32_t id : dates) EXPECT_EQ(S_OK, homework->AddRequest(id, 1));
  ASSERT_EQ(S_OK, homework->Download(0)) << lastError().description;
  ASSERT_EQ(S_OK, homework->RemoveTempFiles());
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_TRUE(due(*homework).empty()) << "the lessons are now held";

  // After the download, the course store in bdata.bin holds three courses.
  VKN::Util::Handle<VKN::VKNChunk::CCourseChunkEnum> courses(
      new VKN::VKNChunk::CCourseChunkEnum(folder_ / "bdata.bin"));
  std::vector<VKN::ChunkDataType::CCourse> all;
  EXPECT_EQ(courses->readAll(all, true, 0), 3);

  // Failing the server's readAddressByBlobName makes a repeated index download fail with an ICE
  // error, so the index is fetched anew on each call.
  setSwitches({{"Fail.readAddressByBlobName", "AccessDeniedException"}});
  EXPECT_EQ(E_UNEXPECTED, homework->DownloadHomeworkIndex());
  EXPECT_EQ(lastError().code, QX_ERR_ICE_EXCEPTION);
}

TEST_F(ChunkClientTest, TheFundHoldingsClientCommitsIntoTheSharedQuoteFile) {
  auto holdings = client(u"fundquarterstock");
  ASSERT_TRUE(holdings);
  // The fund holdings list offers a single id. After download and temp-file removal, nothing is
  // due.
  EXPECT_EQ(due(*holdings), std::vector<int32_t>{20234});
  EXPECT_EQ(S_OK, holdings->AddRequest(20234, 1));
  ASSERT_EQ(S_OK, holdings->Download(0)) << lastError().description;
  ASSERT_EQ(S_OK, holdings->RemoveTempFiles());
  EXPECT_TRUE(due(*holdings).empty());
}

// The day-quote clients over a store that knows the served trade dates and
// stocks (as the list update leaves it), as the module's start-up leaves the
// shared quote database registered.
class DayQuoteChunkClientTest : public ChunkClientTest {
 protected:
  // Opens the shared quote database file and its map. The constructor then writes the served trade
  // dates, and a stock list taken from the last date's day file with each stock listed from the
  // first date. setDBMap must come before the writes so that they go into that map.
  DayQuoteChunkClientTest()
      : data_(new VKN::VKNChunk::CSharedDB(VKN::VKNChunk::kQuoteShareName, folder_ / "data21.qxdb::vantix::DB_HASH")),
        map_(new VKN::VKNChunk::CSharedDBMap(VKN::Vantix::IO::kDefaultSharingName,
                                             VKN::Vantix::IO::kDefaultQuoteDatabaseId)) {
    VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::MultiTableQuoteWriter> writer(
        new VKN::Vantix::IO::MultiTableQuoteWriter);
    writer->setDBMap(map_);
    const auto dates = tradeDates();
    writer->writeTradeDates(dates.data(), static_cast<std::uint32_t>(dates.size()));
    std::vector<VKN::Vantix::IO::StockEntry> listed;
    for (int32_t id : stocksOf(dates.back())) listed.push_back({id, dates.front(), "", "", "", 1});
    writer->writeStockList(listed.data(), static_cast<std::uint32_t>(listed.size()));
  }

  // The stocks of a served date.
  static std::vector<int32_t> stocksOf(int32_t date) {
    VKN::VKNChunk::DayFileHeader header;
    VKN::VKNChunk::ByteArray records;
    // Reads every record of the served day file with no record limit. The first int32 of each
    // packed record is taken as the stock id.
    EXPECT_TRUE(VKN::VKNChunk::readDayFileRecords(
        (dataDir() / "chunks/stockquote" / (std::to_string(date) + ".bin")).string(),
        VKN::VKNChunk::kDayQuoteFile, std::numeric_limits<std::size_t>::max(), header, records));
    std::vector<int32_t> ids;
    for (std::size_t at = 0; at < records.size(); at += VKN::ChunkDataType::CTStockDate::kPackedSize)
      ids.push_back(VKN::ChunkDataType::getInt32(records.data() + at));
    return ids;
  }

  static std::vector<int32_t> tradeDates() {
    const std::string bytes = qxtest::readText(dataDir() / "tradedates.bin");
    // The file is raw 4-byte integers. Trailing bytes short of a whole value are dropped, so a
    // 122-byte file gives 30 dates.
    std::vector<int32_t> dates(bytes.size() / 4);
    std::memcpy(dates.data(), bytes.data(), dates.size() * 4);
    return dates;
  }

  // Compares, queues every offered date and downloads → the dates.
  static std::vector<int32_t> fetchOffered(IChunkClient& client) {
    const auto dates = due(client);
    // Requests are queued without force, so each date is taken only if the comparison listed it.
    for (int32_t date : dates) EXPECT_EQ(S_OK, client.AddRequest(date, 0));
    EXPECT_EQ(S_OK, client.Download(0)) << lastError().description;
    return dates;
  }

  VKN::Util::Handle<VKN::VKNChunk::CSharedDB> data_;
  VKN::Util::Handle<VKN::VKNChunk::CSharedDBMap> map_;
};

TEST_F(DayQuoteChunkClientTest, ACancelledCommitOffersItsDatesAgain) {
  auto made = client(u"stockquote");
  ASSERT_TRUE(made);
  auto quotes = made.as<IStockQuoteChunkClient>(IID_IStockQuoteChunkClient);
  ASSERT_TRUE(quotes);
  qxcom::ComPtr<RecordingSink> sink(new RecordingSink);
  sink->cancelAfter = 32;  // the 30 downloaded dates, then the write-back's first step
  quotes->Set_ProgressEvent(sink.get());
  EXPECT_EQ(fetchOffered(*quotes), tradeDates());
  ASSERT_EQ(S_OK, quotes->RemoveTempFiles()) << lastError().description;
  EXPECT_EQ(sink->Events.back(), "end Write back to database");
  // The write-back was cancelled, so every trade date is offered again.
  EXPECT_EQ(due(*quotes), tradeDates()) << "a stopped write-back keeps no checksum";

  sink->cancelAfter = 0;
  // With cancelAfter back at 0, the second run completes, and the comparison afterwards offers
  // nothing.
  fetchOffered(*quotes);
  ASSERT_EQ(S_OK, quotes->RemoveTempFiles());
  EXPECT_TRUE(due(*quotes).empty());
  auto cache = VKN::Vantix::IO::DefaultQuoteCache::create("", "");
  EXPECT_TRUE(cache->get_Quote(0x1054001, tradeDates().back(), 0, 1)) << "the composite index is stored";
}

// A served day file that counts more records than the market lists is
// refused: the download's report says so in the program's language, naming
// the file by its kind and day; the host log keeps the whole text with the
// file's path.
TEST_F(DayQuoteChunkClientTest, ARefusedDayFileSaysWhy) {
  const int32_t day = tradeDates().front();
  const fs::path served = dataDir() / "chunks/stockquote" / (std::to_string(day) + ".bin");
  // The destructor writes the original bytes back even when an assertion ends the test early, so
  // later tests see the served file unchanged.
  struct Restore {
    fs::path file;
    std::string bytes;
    ~Restore() { qxtest::writeBytes(file, bytes); }
  } restore{served, qxtest::readText(served)};
  const VKN::VKNChunk::ByteArray garbage(64, 0x5A);
  // The header claims 1000000 records while only 64 bytes of payload follow.
  qxtest::writeBytes(served, qxtest::dayFileBytes(qxtest::dayFileHeader(day, 1000000, true, garbage), garbage));

  auto quotes = client(u"stockquote");
  ASSERT_TRUE(quotes);
  ASSERT_EQ(due(*quotes), tradeDates());
  ASSERT_EQ(S_OK, quotes->AddRequest(day, 1));
  // The log is cleared here so that the one line counted below is the refusal.
  log_->Lines.clear();
  EXPECT_EQ(E_UNEXPECTED, quotes->Download(0));
  const ReportedError failed = lastError();
  EXPECT_EQ(failed.code, QX_ERR_VKN_EXCEPTION);
  // The later position is inserted first so that the earlier insert does not shift it. For
  // example, 20240116 becomes 202401/16 and then 2024/01/16.
  const std::string dayText = std::to_string(day).insert(6, "/").insert(4, "/");
  EXPECT_TRUE(failed.description.ends_with(":\n行情 " + dayText + " 记录过多")) << failed.description;
  const std::string refusal =
      "stockquote/" + std::to_string(day) + ".bin: the header counts 1000000 records, the list allows ";
  ASSERT_EQ(log_->Lines.size(), 1u);
  EXPECT_NE(log_->Lines.front().find(refusal), std::string::npos) << log_->Lines.front();
  EXPECT_EQ(failed.description.find(refusal), std::string::npos) << "no path in the report";
}

// A cancel after the first event stops the base-data update before its finance step completes. A
// run with cancelAfter at 0 reaches that step exactly once.
TEST_F(DayQuoteChunkClientTest, TheBaseDataUpdateReportsToTheSinkAndStopsOnItsCancel) {
  auto made = client(u"stockquote");
  ASSERT_TRUE(made);
  auto quotes = made.as<IStockQuoteChunkClient>(IID_IStockQuoteChunkClient);
  ASSERT_TRUE(quotes);
  const std::string financeDone = "end 更新各股财务信息...完成";
  qxcom::ComPtr<RecordingSink> sink(new RecordingSink);
  sink->cancelAfter = 1;
  quotes->Set_ProgressEvent(sink.get());
  ASSERT_EQ(S_OK, quotes->DownloadQuotes(0)) << lastError().description;
  EXPECT_EQ(std::count(sink->Events.begin(), sink->Events.end(), financeDone), 0) << "a cancel stops the update early";

  sink->cancelAfter = 0;
  sink->Events.clear();
  ASSERT_EQ(S_OK, quotes->DownloadQuotes(0)) << lastError().description;
  EXPECT_EQ(std::count(sink->Events.begin(), sink->Events.end(), financeDone), 1)
      << ::testing::PrintToString(sink->Events);
}

TEST_F(DayQuoteChunkClientTest, TheSecondGenerationGroupIsAGenericClient) {
  auto group = client(u"stockquote_new");
  ASSERT_TRUE(group);
  EXPECT_FALSE(group.as<IStockQuoteChunkClient>(IID_IStockQuoteChunkClient));
  EXPECT_EQ(fetchOffered(*group), tradeDates());
  ASSERT_EQ(S_OK, group->RemoveTempFiles());
  // A freshly made client also sees nothing due, so the held checksums persist beyond the client
  // that downloaded.
  EXPECT_TRUE(due(*client(u"stockquote_new")).empty()) << "its checksums are kept in the store";
}

}  // namespace
}  // namespace quote_com_test
