// The download frames against the stand-in: marks, requests, the download
// loop with its progress, temporary files, failures and the checksum store.

#include <climits>
#include <filesystem>
#include <stdexcept>

#include "quote/chunkfile/Md5.h"
#include "quote/client/ChunkClient.h"
#include "tests/quote/client/client_test_support.h"
#include "tests/quote/service/file_helpers.h"

namespace fs = std::filesystem;
namespace FS2 = VKN::FileSystem2;
using namespace VKN::Client;
using VKN::Util::Handle;

namespace qxtest {
namespace {

using Ids = std::vector<std::int32_t>;

// A generic client that records the hooks and can fail one chunk.
class ProbeClient : public CommonChunkClient {
 public:
  using CommonChunkClient::CommonChunkClient;

  // Records each id the base passes to the changed hook, in call order.
  std::int32_t onChunkChanged(std::int32_t id) override {
    changed.push_back(id);
    return 0;
  }
  // Records the id and checksum of each chunk handed over and checks that its temporary file
  // exists at that moment. It throws for failOn, so a test can make one chunk fail in the middle
  // of a run.
  std::int32_t processChunk(std::int32_t id, const std::string& path, const ByteArray& checksum) override {
    processed.push_back(id);
    checksums.push_back(checksum);
    EXPECT_TRUE(fs::exists(path));
    if (id == failOn) throw std::runtime_error("bad chunk");
    return 0;
  }
  // Exposes the base's local checksum map, so a test can set what the client believes it already
  // holds.
  ChunkIndexMap& local() { return localChecksums_; }
  // Fetches one named blob straight from the chunk service with empty options, outside the pending
  // list.
  bool fetch(const std::string& blobName, const std::string& localPath) {
    return fetchBlob(*chunkService(), blobName, localPath, {});
  }

  Ids changed;
  Ids processed;
  std::vector<ByteArray> checksums;
  // INT_MIN matches none of the served ids (-7, 7, 20240102), so by default no chunk fails.
  std::int32_t failOn = INT_MIN;
};

// A local enumerator of the served chunk set "frame".
class FrameEnum
    : public VKN::VKNChunk::CVKNChunkEnum<VKN::VKNChunk::CInternalCheckSum<int>, VKN::ChunkDataType::StringIndex,
                                          VKN::VKNChunk::CCheckSumChunk<int>, FrameEnum> {
 public:
  explicit FrameEnum(const std::string& file) : CVKNChunkEnum("frame", file) {}
};

class ChunkClientTest : public ClientTest {
 protected:
  // Each call builds a new client on the shared communicator and session; a set the service does
  // not serve throws here.
  Handle<ProbeClient> probe(const std::string& name = "frame") {
    return new ProbeClient(client_->communicator(), session_, name);
  }
  // The temporary path of a downloaded chunk: the published temp folder, then the set name.
  std::string tempFileOf(const std::string& file) const { return tempDir_ + "frame/" + file; }
  // The service's MD5 of a served chunk; for example, id 7 names /chunks/frame/7.bin.
  static ByteArray md5Of(std::int32_t id) { return servedMd5("/chunks/frame/" + std::to_string(id) + ".bin"); }
};

TEST_F(ChunkClientTest, MarksFollowTheLocalChecksums) {
  const auto client = probe();
  ASSERT_EQ(client->resetServices(), 3);
  const ByteArray served = md5Of(20240102);
  ByteArray longer = served;
  longer.push_back(0);
  ByteArray flipped = served;
  flipped[15] ^= 0x20;  // differs only as an ASCII letter's case would

  struct Case {
    const char* what;
    std::optional<ByteArray> local;
    bool marked;
  };
  const Case cases[] = {
      {"absent", std::nullopt, true},
      {"equal", served, false},
      {"empty", ByteArray{}, false},
      {"different", flipped, true},
      {"a prefix", ByteArray(served.begin(), served.begin() + 8), true},
      {"longer", longer, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with matching checksums for -7 and 7, so only 20240102 can be marked.
    client->local() = {{-7, md5Of(-7)}, {7, md5Of(7)}};
    if (c.local) client->local()[20240102] = *c.local;
    client->changed.clear();
    Ids out;
    EXPECT_EQ(client->checkUpdate(out, false), c.marked ? 1 : 0);
    EXPECT_EQ(out, c.marked ? Ids{20240102} : Ids{});
    // An absent entry is marked without calling the changed hook, and an empty local checksum
    // counts as up to date. A prefix, a longer value or a one-bit difference both marks the chunk
    // and calls the hook.
    const bool changed = c.marked && c.local.has_value();
    EXPECT_EQ(client->changed, changed ? Ids{20240102} : Ids{});
    // Forced, checkUpdate lists all three served ids in ascending order whatever the local map
    // holds.
    EXPECT_EQ(client->checkUpdate(out, true), 3);
    EXPECT_EQ(out, (Ids{-7, 7, 20240102}));
  }
}

TEST_F(ChunkClientTest, RequestsNeedAMarkAndAChangeUnlessForced) {
  const auto client = probe();
  EXPECT_EQ(client->requestChunk(7, true), -1);  // no checkUpdate yet
  client->resetServices();
  client->local()[7] = md5Of(7);
  Ids out;
  client->checkUpdate(out, false);
  // 7's local checksum matches, so an unforced request is refused and a forced one accepted. 8 is
  // not served, so forcing it still fails.
  EXPECT_EQ(client->requestChunk(7, false), -1);
  EXPECT_EQ(client->requestChunk(7, true), 1);
  EXPECT_EQ(client->requestChunk(8, true), -1);
  // -7 has no local entry, so it was marked and needs no force.
  EXPECT_EQ(client->requestChunk(-7, false), 1);
  EXPECT_EQ(client->pendingCount(), 2);
  EXPECT_EQ(client->getPendingIds(out), 2);
  EXPECT_EQ(out, (Ids{7, -7}));
  // requestAllChanged replaces the list with the marked ids: 7, taken only by force, is gone. The
  // sort keeps the check independent of their order.
  EXPECT_EQ(client->requestAllChanged(), 0);
  client->getPendingIds(out);
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (Ids{-7, 20240102}));
  client->clearPending();
  EXPECT_EQ(client->pendingCount(), 0);
}

TEST_F(ChunkClientTest, DownloadsThePendingChunksInOrder) {
  const auto client = probe();
  EventRecorder events(client->chunkEvents());
  Ids out;
  EXPECT_EQ(client->getServerIds(out), 3);  // reads the list when none is held
  client->checkUpdate(out, false);
  for (std::int32_t id : {-7, 7, 20240102}) ASSERT_EQ(client->requestChunk(id, false), 1);
  EXPECT_EQ(client->downloadPending(), 0);

  EXPECT_EQ(events.starts.size(), 1u);
  EXPECT_EQ(events.ends.size(), 1u);
  using Step = std::pair<std::uint32_t, std::uint32_t>;
  // One progress step per chunk, as done out of total.
  EXPECT_EQ(events.progress, (std::vector<Step>{{1, 3}, {2, 3}, {3, 3}}));
  ASSERT_EQ(events.texts.size(), 3u);
  // The share done, with six decimals, then the id padded to 8 characters with the minus sign
  // inside that width. The temporary file names below instead pad the digits to 8 after the sign.
  EXPECT_EQ(events.texts[0], "33.333333% now downloading: -0000007\n");
  EXPECT_EQ(events.texts[1], "66.666667% now downloading: 00000007\n");
  EXPECT_EQ(events.texts[2], "100.000000% now downloading: 20240102\n");

  const std::vector<std::string> files{tempFileOf("-00000007.bin"), tempFileOf("00000007.bin"),
                                       tempFileOf("20240102.bin")};
  EXPECT_EQ(client->tempFiles(), files);
  EXPECT_EQ(readText(files[1]), frameChunks().at(7));
  EXPECT_EQ(client->processed, (Ids{-7, 7, 20240102}));
  EXPECT_EQ(client->checksums[1], md5Of(7));
  EXPECT_EQ(client->local().at(20240102), md5Of(20240102));
  // Bytes received: 11 for "minus seven", 12000 for chunk 7 and 5 for "a day".
  EXPECT_EQ(client->bytesTotal(), 11 + 12000 + 5);
  EXPECT_EQ(client->pendingCount(), 0);
  // The downloaded checksums went into the local map, so nothing is marked any more.
  EXPECT_EQ(client->checkUpdate(out, false), 0);

  EXPECT_EQ(client->writeBack(), 0);
  EXPECT_TRUE(client->tempFiles().empty());
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(ChunkClientTest, AChunkRequestedTwiceIsFetchedOnceAndListedTwice) {
  const auto client = probe();
  client->resetServices();
  Ids out;
  client->checkUpdate(out, false);
  client->requestChunk(7, false);
  client->requestChunk(7, true);
  client->downloadPending();
  // The repeated id is processed twice and listed twice, and both entries name the same file.
  EXPECT_EQ(client->processed, (Ids{7, 7}));
  EXPECT_EQ(client->tempFiles(), (std::vector<std::string>(2, tempFileOf("00000007.bin"))));
  EXPECT_EQ(client->bytesTotal(), 12000);  // the second time the file already matched
  // Returns 2 for the two list entries, even though they name one file.
  EXPECT_EQ(client->deleteTempFiles(), 2);
}

TEST_F(ChunkClientTest, AFailedRunKeepsThePendingListAndStartsAgainFromItsFirstId) {
  const auto client = probe();
  EventRecorder events(client->chunkEvents());
  client->resetServices();
  Ids out;
  client->checkUpdate(out, false);
  client->requestChunk(7, false);
  client->requestChunk(-7, false);
  client->failOn = -7;
  // Chunk 7 succeeds and -7 throws from processChunk. The exception leaves the run with no end
  // event and the pending list in request order.
  EXPECT_THROW(client->downloadPending(), std::runtime_error);
  EXPECT_TRUE(events.ends.empty());
  client->getPendingIds(out);
  EXPECT_EQ(out, (Ids{7, -7}));
  EXPECT_EQ(client->tempFiles(), (std::vector<std::string>{tempFileOf("00000007.bin")}));
  EXPECT_FALSE(fs::exists(tempFileOf("-00000007.bin")));  // the failing chunk's file is gone

  setSwitches({{"Fail.readAddressById", "CommonErrorException"}});
  // A service failure during the address lookup also propagates and keeps both ids pending.
  EXPECT_THROW(client->downloadPending(), VKN::Service::CommonErrorException);
  setSwitches({{"Fail.readAddressById", ""}});
  EXPECT_EQ(client->pendingCount(), 2);

  client->failOn = INT_MIN;
  client->processed.clear();
  events.progress.clear();
  client->downloadPending();
  EXPECT_EQ(client->processed, (Ids{7, -7}));
  // The next run starts again from the first pending id with a total of 2.
  EXPECT_EQ(events.progress.front(), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  EXPECT_EQ(events.ends.size(), 1u);
}

TEST_F(ChunkClientTest, UntrustworthyFileAnswersRaiseFileIOException) {
  struct Case {
    const char* key;
    const char* value;
    std::string reason;
    double bytes;
  };
  // Each switch is set before its client is built. With 16 the reason is an MD5 mismatch between
  // the service path and the temporary file, after three times 12000 bytes were counted. The
  // 8-byte and address cases fail with their own reasons before any byte is counted.
  const Case cases[] = {
      {"Hostile.Md5Bytes", "16", "MD5 mismatch: /chunks/frame/7.bin -> " + tempFileOf("00000007.bin"), 3 * 12000.0},
      {"Hostile.Md5Bytes", "8", "无效的文件校验码:/chunks/frame/7.bin", 0},
      {"Hostile.Address", "files@127.0.0.1/chunks/frame/7.bin", "无效的文件服务地址:files@127.0.0.1/chunks/frame/7.bin",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    setSwitches({{c.key, c.value}});
    const auto client = probe();
    client->resetServices();
    Ids out;
    client->checkUpdate(out, false);
    client->requestChunk(7, false);
    try {
      client->downloadPending();
      ADD_FAILURE() << "no failure";
    } catch (const FS2::FileIOException& e) {
      EXPECT_EQ(e.reason, c.reason);
    }
    EXPECT_EQ(client->bytesTotal(), c.bytes);
    // Whatever the failure, no temporary file stays behind, the list is empty and chunk 7 is still
    // pending.
    EXPECT_FALSE(fs::exists(tempFileOf("00000007.bin")));
    EXPECT_TRUE(client->tempFiles().empty());
    EXPECT_EQ(client->pendingCount(), 1);
    setSwitches({{c.key, ""}});
  }
}

// Contents whose MD5 has a zero byte at `position`: the first found, or
// the one after `skipped` others.
std::string contentWithZeroDigestByte(std::size_t position, int skipped = 0) {
  // Tries "near miss 0", "near miss 1", and so on; the loop ends only with a match.
  for (int n = 0;; ++n) {
    const std::string content = "near miss " + std::to_string(n);
    std::uint8_t digest[16];
    VKN::Util::md5Buffer(digest, content.data(), content.size());
    // skipped-- runs only when the byte is zero, so it counts matches: with skipped 1, the first
    // match turns it to 0 without returning, and the second match returns.
    if (digest[position] == 0 && skipped-- == 0) return content;
  }
}

// A digest that differs from the file's in one byte is refused like any
// other: a late byte, and a byte after a zero byte (where a comparison of
// texts would stop).
TEST_F(ChunkClientTest, ADigestThatMissesByOneByteIsRefused) {
  struct ServedForTheTest {
    fs::path file;
    // Removes the extra served file when the test leaves, including after a failed assertion.
    ~ServedForTheTest() { fs::remove(file); }
  } served{servedData() / "chunks/frame/8.bin"};
  // Served chunk 8 gets a digest with a zero at byte 1, which is why its case changes byte 2.
  writeBytes(served.file, contentWithZeroDigestByte(1));
  struct Case {
    std::int32_t id;
    const char* changedByte;
  };
  for (const Case c : {Case{7, "15"}, Case{8, "2"}}) {
    SCOPED_TRACE(c.changedByte);
    setSwitches({{"Hostile.Md5Flip", c.changedByte}});
    const auto client = probe();
    client->resetServices();
    Ids out;
    client->checkUpdate(out, false);
    ASSERT_EQ(client->requestChunk(c.id, false), 1);
    try {
      client->downloadPending();
      ADD_FAILURE() << "a digest that differs in one byte was taken";
    } catch (const FS2::FileIOException& e) {
      EXPECT_EQ(e.reason, "MD5 mismatch: /chunks/frame/" + std::to_string(c.id) + ".bin -> " +
                              tempFileOf(std::string(c.id == 7 ? "00000007" : "00000008") + ".bin"));
    }
    // The refused chunk never reaches processChunk.
    EXPECT_TRUE(client->processed.empty());
  }
}

// A kept blob is compared with the service's digest byte for byte: two
// digests that begin with the same zero byte still differ.
TEST_F(ChunkClientTest, AKeptBlobWhoseDigestSharesALeadingZeroByteIsFetchedAgain) {
  // Two contents whose digests both start with a zero byte: the first such content and the next
  // one.
  const std::string kept = contentWithZeroDigestByte(0), served = contentWithZeroDigestByte(0, 1);
  struct ServedForTheTest {
    fs::path file;
    ~ServedForTheTest() { fs::remove(file); }
  } blob{servedData() / "blobs/frame/zero.bin"};
  writeBytes(blob.file, served);
  const std::string local = folder_ / "zero.bin";
  writeBytes(local, kept);
  // fetch must replace the kept file: it returns true and the file then holds the served bytes.
  EXPECT_TRUE(probe()->fetch("zero", local));
  EXPECT_EQ(readText(local), served);
}

TEST_F(ChunkClientTest, AnEmptyChunkSetDownloadsNothing) {
  const auto client = probe("none");
  EventRecorder events(client->chunkEvents());
  // Starts with one id, so the call is seen to clear out.
  Ids out{1};
  EXPECT_EQ(client->getServerIds(out), 0);
  EXPECT_EQ(client->checkUpdate(out, true), 0);
  EXPECT_TRUE(out.empty());
  // An empty set still sends one start event and one end event, but no progress.
  EXPECT_EQ(client->downloadPending(), 0);
  EXPECT_EQ(events.starts.size(), 1u);
  EXPECT_EQ(events.ends.size(), 1u);
  EXPECT_TRUE(events.progress.empty());
}

TEST_F(ChunkClientTest, EmptyCollaboratorsRaise) {
  // A null session, a null chunk enumerator and an unserved set each throw from the constructor,
  // each with its own exception type.
  EXPECT_THROW(CommonChunkClient(client_->communicator(), nullptr, "frame"), IceUtil::NullHandleException);
  EXPECT_THROW(QuoteClient<FrameEnum>(nullptr, client_->communicator(), session_), VKN::Util::CVKNException);
  EXPECT_THROW(probe("no such set"), VKN::Service::CommonSessionError);
}

TEST_F(ChunkClientTest, QuoteClientKeepsItsChecksumsInTheChecksumDatabase) {
  const std::string file = folder_ / "data21.qxdb";
  Handle<FrameEnum> chunkEnum(new FrameEnum(file));
  {
    // Scoped so the client is destroyed before the checksums are read back from the file.
    Handle<QuoteClient<FrameEnum>> client(new QuoteClient<FrameEnum>(chunkEnum, client_->communicator(), session_));
    EXPECT_EQ(client->getChunkName(), "frame");
    client->resetServices();
    Ids out;
    // The database is new, so all three served chunks are marked.
    EXPECT_EQ(client->checkUpdate(out, false), 3);
    client->requestChunk(20240102, false);
    client->checkUpdate(out, false);
    EXPECT_EQ(client->pendingCount(), 0);  // checkUpdate starts a new choice
    client->requestChunk(-7, false);
    client->requestChunk(7, false);
    client->downloadPending();
    EXPECT_EQ(client->writeBack(), 0);
    EXPECT_FALSE(fs::exists(tempFileOf("00000007.bin")));
  }
  ChunkIndexMap stored;
  Handle<ChecksumEnum>(new ChecksumEnum(file))->loadChunkIndex("frame", stored);
  // Only -7 and 7 were downloaded, so only their checksums are stored.
  EXPECT_EQ(stored, (ChunkIndexMap{{-7, md5Of(-7)}, {7, md5Of(7)}}));

  Handle<QuoteClient<FrameEnum>> next(new QuoteClient<FrameEnum>(chunkEnum, client_->communicator(), session_));
  next->resetServices();
  Ids out;
  // A new client over the same enumerator starts from the stored checksums and marks only
  // 20240102.
  EXPECT_EQ(next->checkUpdate(out, false), 1);
  EXPECT_EQ(out, Ids{20240102});
}

TEST_F(ChunkClientTest, SavedChecksumsMergeIntoTheStoredEntry) {
  Handle<ChecksumEnum> checksums(new ChecksumEnum(folder_ / "data21.qxdb"));
  const ByteArray a{1}, b{2}, c{3}, d{4}, e{5};
  ChunkClientBase::saveChecksums(*checksums, "set", {{2, b}, {1, a}});
  // The second save for "set" merges into the first: id 2 takes c, ids 3 and 5 are added, and 1
  // keeps a.
  ChunkClientBase::saveChecksums(*checksums, "set", {{2, c}, {5, e}, {3, d}});
  std::vector<VKN::VKNChunk::CInternalCheckSum<VKN::ChunkDataType::CIndex<long>>> records;
  // There is still one record for the name, with its entries in id order.
  ASSERT_EQ(checksums->readDuplicates(records, VKN::ChunkDataType::StringIndex("set"), true), 1);
  EXPECT_EQ(records[0].name, "set");
  using Entries = VKN::VKNChunk::CheckSumEntries;
  EXPECT_EQ(records[0].entries, (Entries{{1, a}, {2, c}, {3, d}, {5, e}}));
}

}  // namespace
}  // namespace qxtest
