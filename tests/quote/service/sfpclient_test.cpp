// The remote file client against the real glacier2router and the stand-in,
// serving a generated tiny market plus a few files of chosen sizes.

#include "quote/service/sfpclient.h"
#include "quote/chunkfile/Md5.h"
#include "quote/service/Endpoints.h"
#include "quote/service/QuoteService.h"
#include "platform/os/update_manifest.h"
#include "tests/quote/service/file_helpers.h"
#include "tests/testbed/routed_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
namespace FS2 = VKN::FileSystem2;
using VKN::Client::FileDownloadTask;
using VKN::Client::FileTree;
using VKN::Client::InternalSFPClient;
using VKN::Util::Handle;

namespace {

using qxtest::hexOf;
using qxtest::md5sum;
using qxtest::readText;
using qxtest::writeBytes;

// Byte i is the low eight bits of i*7 + i/251. Without the i/251 term the bytes would repeat every
// 256, and 5120 is 20*256, so a piece written at the wrong offset would still match. With it, byte
// 5120 is 20 where byte 0 is 0.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Records progress; asks to stop after `stopAfter` events (0: never).
class Recorder : public VKN::Event::InternalEventHandler {
 public:
  explicit Recorder(VKN::Event::EventSource& source, int stopAfter = 0)
      : InternalEventHandler(&source), stopAfter_(stopAfter) {}
  void onStart(const GUID*, const char*) override { ++starts; }
  void onEnd(const GUID*, const char*) override { ++ends; }
  // done is the running byte count, so a 12000-byte file in 5120-byte pieces records 5120, 10240
  // and 12000. Once stopAfter events have arrived, the stop is requested again at every later
  // event.
  void onProgress(const GUID*, std::uint32_t done, std::uint32_t, const char*) override {
    progress.push_back(done);
    if (stopAfter_ && static_cast<int>(progress.size()) >= stopAfter_) setStopRequest(this);
  }
  std::vector<std::uint32_t> progress;
  int starts = 0, ends = 0;

 private:
  int stopAfter_;
};

class SfpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps concurrent runs apart, and remove_all clears whatever an interrupted
    // run left behind.
    root_ = fs::temp_directory_path() / ("qx-sfpclient-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    const fs::path data = root_ / "data";
    // A fixed size and seed make the generated market the same on every run, and with it the chunk
    // count checked below.
    const std::string generate =
        std::string(QX_MARKETGEN) + " --size tiny --seed 3 --out " + data.string() + " > /dev/null";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    // 12000 is not a multiple of the 5120-byte pieces used below, so the last piece is short (1760
    // bytes). The empty file covers a download with no pieces at all.
    writeBytes(data / "files/twelve.bin", pattern(12000));
    writeBytes(data / "files/empty.bin", "");
    Testbed::StandInOptions options;
    options.dataDir = data;
    options.workDir = root_ / "work";
    options.users = {{"demo", "pw"}};
    options.adminFacet = true;
    standIn_ = new Testbed::StandIn(options);
  }

  static void TearDownTestSuite() {
    delete standIn_;
    fs::remove_all(root_);
  }

  // The work folder is named after the running test, so tests never share local files.
  void SetUp() override {
    client_ = std::make_unique<Testbed::RoutedClient>(*standIn_);
    session_ = client_->login("demo", "pw", Testbed::loginContext("999"));
    work_ = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(work_);
  }

  void TearDown() override {
    // Switches are cleared through the client's communicator, so this must run before the client
    // is reset. It also keeps one test's switches from reaching the next test.
    switched_.clearAll(client_->communicator(), *standIn_);
    client_.reset();
  }

  void setSwitches(const std::map<std::string, std::string>& switches) {
    switched_.set(client_->communicator(), *standIn_, switches);
  }

  // Only the proxy part of the sfp address is used here. An address that does not parse gives an
  // empty handle.
  Handle<InternalSFPClient> fileClient(const std::string& address) {
    std::string proxyText, identity, path;
    if (!VKN::Service::sfpUrlToEndpoint(address, proxyText, identity, path)) return {};
    return new InternalSFPClient(client_->proxy<FS2::SuperFTPServicePrx>(proxyText), client_->communicator());
  }

  // Data files sit behind the identity files on the backend port.
  Handle<InternalSFPClient> dataFiles() {
    return fileClient("sfp://files@127.0.0.1:" + std::to_string(standIn_->backendPort()));
  }

  // Update files sit behind rootdir on the update port, rooted at /dist21/.
  Handle<InternalSFPClient> updateFiles() {
    return fileClient("sfp://rootdir@127.0.0.1:" + std::to_string(standIn_->updatePort()) + "/dist21/");
  }

  // Returns the reason of the FileIOException the call throws, or "no failure" if the call
  // returns. Any other exception propagates and fails the test.
  std::string failureOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const FS2::FileIOException& error) {
      return error.reason;
    }
    return "no failure";
  }

  static fs::path root_;
  static Testbed::StandIn* standIn_;
  std::unique_ptr<Testbed::RoutedClient> client_;
  std::shared_ptr<VKN::Service::CommonSessionPrx> session_;
  Testbed::SwitchedKeys switched_;
  fs::path work_;
};

fs::path SfpClientTest::root_;
Testbed::StandIn* SfpClientTest::standIn_ = nullptr;

TEST_F(SfpClientTest, DownloadsInPiecesWithOneProgressEventEach) {
  const auto files = dataFiles();
  Recorder recorder(files->events());
  const fs::path local = work_ / "sub/twelve.bin";
  // Pieces of 5120 out of 12000 give three reads (5120 + 5120 + 1760). The download creates the
  // missing sub folder and returns the number of bytes written.
  EXPECT_EQ(files->download("/files/twelve.bin", local.string(), 12000, 5120), 12000u);
  EXPECT_EQ(recorder.progress, (std::vector<std::uint32_t>{5120, 10240, 12000}));
  EXPECT_EQ(recorder.starts, 1);
  EXPECT_EQ(recorder.ends, 1);
  EXPECT_EQ(readText(local), pattern(12000));
  struct stat status {};
  ASSERT_EQ(::stat(local.c_str(), &status), 0);
  // Only the owner may read or write the finished file.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The data is first written under a name ending in .download, and that name must be gone once
  // the file is in place.
  EXPECT_FALSE(fs::exists(local.string() + ".download"));
  double bytes = 0, milliseconds = -1;
  files->getTraffic(bytes, milliseconds);
  // Traffic counts exactly the bytes of the file.
  EXPECT_EQ(bytes, 12000.0);
  EXPECT_GE(milliseconds, 0.0);

  recorder.progress.clear();
  // A zero size means no pieces and hence no progress events, yet an empty file is still created.
  EXPECT_EQ(files->download("/files/empty.bin", (work_ / "empty.bin").string(), 0, 5120), 0u);
  EXPECT_TRUE(recorder.progress.empty());
  EXPECT_TRUE(fs::exists(work_ / "empty.bin"));
  EXPECT_EQ(fs::file_size(work_ / "empty.bin"), 0u);
}

// Each failure leaves a file that was there before untouched.
TEST_F(SfpClientTest, FailuresKeepTheEarlierFileAndSayWhy) {
  struct Case {
    std::map<std::string, std::string> switches;
    int stopAfter;
    std::vector<std::uint8_t> expectedMd5;
    std::string reason;
  };
  // The five cases are: a read cut short at 5120, the Hostile.ReadCount switch, a read that
  // demands redownload every time, a stop after the first progress event, and an expected digest
  // of sixteen 1 bytes that the file does not have.
  const Case cases[] = {
      {{{"ShortReadAt", "5120"}}, 0, {}, "读取远程文件异常终止:/files/twelve.bin"},
      {{{"Hostile.ReadCount", "1"}}, 0, {}, "读取远程文件异常终止:/files/twelve.bin"},
      {{{"Fail.readFile", "FileNeedRedownloadException"}}, 0, {}, "文件多次要求重新下载:/files/twelve.bin"},
      {{}, 1, {}, "用户取消了文件下载"},
      {{}, 0, std::vector<std::uint8_t>(16, 1), "下载文件校验失败:/files/twelve.bin"},
  };
  const fs::path local = work_ / "twelve.bin";
  for (const auto& c : cases) {
    // The file is rewritten for every case, so each case starts from the same earlier content.
    writeBytes(local, "earlier");
    setSwitches(c.switches);
    // A new client per case, so no state from the previous failure carries over.
    const auto files = dataFiles();
    Recorder recorder(files->events(), c.stopAfter);
    const std::string reason =
        failureOf([&] { files->download("/files/twelve.bin", local.string(), 12000, 5120, c.expectedMd5); });
    // rfind at 0 checks for a prefix, since the reason may continue after the expected text.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    // Even a failed download reports its end exactly once.
    EXPECT_EQ(recorder.ends, 1) << c.reason;
    EXPECT_EQ(readText(local), "earlier") << c.reason;
    EXPECT_FALSE(fs::exists(local.string() + ".download"));
    // Each key is set back to empty, so the next case runs without it.
    for (const auto& entry : c.switches) setSwitches({{entry.first, ""}});
  }
}

// Reads begun ahead are taken over by the download of the same file (and
// dropped for another); the digest comes with the file, and a temporary file
// is only renamed into place.
TEST_F(SfpClientTest, ReadAheadIsTakenOverAndTheDigestComesWithTheFile) {
  const auto files = dataFiles();
  Recorder recorder(files->events());
  // Reads begin here but report nothing; their progress appears only once download takes them
  // over.
  files->readAhead("/files/twelve.bin", 12000, 5120);
  EXPECT_TRUE(recorder.progress.empty()) << "nothing is reported before the download";
  const fs::path local = work_ / "twelve.bin";
  EXPECT_EQ(
      files->download("/files/twelve.bin", local.string(), 12000, 5120, {}, InternalSFPClient::Placement::Temporary),
      12000u);
  // Pieces that are taken over are reported like fresh ones, giving the same three events as a
  // plain download.
  EXPECT_EQ(recorder.progress, (std::vector<std::uint32_t>{5120, 10240, 12000}));
  EXPECT_EQ(readText(local), pattern(12000));
  EXPECT_FALSE(fs::exists(local.string() + ".download"));
  // lastDigest is the MD5 of the bytes downloaded, so it matches a hash of the file on disk.
  EXPECT_EQ(hexOf(files->lastDigest()), md5sum(local));

  // This read-ahead is for a different file from the one then downloaded, so it is dropped.
  files->readAhead("/files/twelve.bin", 12000, 5120);
  EXPECT_EQ(files->download("/files/empty.bin", (work_ / "empty.bin").string(), 0, 5120), 0u);
  EXPECT_EQ(hexOf(files->lastDigest()), md5sum(work_ / "empty.bin"));
  double bytes = 0, milliseconds = 0;
  files->getTraffic(bytes, milliseconds);
  // Traffic adds up over the client's downloads: 12000 from the first, 0 from the empty file, and
  // nothing from the dropped read-ahead.
  EXPECT_EQ(bytes, 12000.0) << "what was read ahead and dropped is not counted";
}

TEST_F(SfpClientTest, RedownloadRestartsFromTheStartWithAFreshSize) {
  setSwitches({{"RedownloadOnce", "1"}});
  const auto files = dataFiles();
  Recorder recorder(files->events());
  const fs::path local = work_ / "twelve.bin";
  // A size that is out of date: the restart asks the service again.
  EXPECT_EQ(files->download("/files/twelve.bin", local.string(), 11000, 5120), 12000u);
  // The first piece is reported, then the restart begins again from 0. With the fresh size of
  // 12000 it ends at 12000 rather than at the 11000 passed in.
  EXPECT_EQ(recorder.progress, (std::vector<std::uint32_t>{5120, 5120, 10240, 12000}));
  EXPECT_EQ(readText(local), pattern(12000));
}

TEST_F(SfpClientTest, ChunkFileArrivesWithTheDigestTheServiceLists) {
  // The chunk service for stockquote is found through the session's endpoint lookup.
  const auto chunks = client_->proxy<VKN::Service::ChunkServicePrx>(session_->getEndpointByChunkName("stockquote"));
  ASSERT_TRUE(chunks);
  VKN::Service::ChunkInfoSeq list;
  chunks->readAllId(list);
  // The tiny market of seed 3 lists 30 chunks; entry 7 is simply one of them.
  ASSERT_EQ(list.size(), 30u);
  const auto& chunk = list[7];
  std::string address, proxyText, identity, path;
  // The chunk's sfp address gives both the file client and the path of the file on it.
  chunks->readAddressById(chunk->chunkId, address);
  ASSERT_TRUE(VKN::Service::sfpUrlToEndpoint(address, proxyText, identity, path));
  const auto files = fileClient(address);
  const auto info = files->listSingleFile(path);
  ASSERT_TRUE(info);
  // The MD5 the listing gives for the file equals the chunk's content field.
  EXPECT_EQ(info->md5, chunk->content);
  const fs::path local = work_ / "chunk.bin";
  // The listed digest is passed as the expected one, so a mismatch would throw.
  EXPECT_EQ(files->download(path, local.string(), info->size, 5120, info->md5), std::uint32_t(info->size));
  const std::string served = md5sum(root_ / "data/chunks/stockquote" / (std::to_string(chunk->chunkId) + ".bin"));
  EXPECT_EQ(hexOf(chunk->content), served);
  EXPECT_EQ(md5sum(local), served);
}

// The local folder holds: version.txt as served, qx50bin/readme.txt changed,
// old.txt that the service does not list; Data/notice.txt is missing.
class UpdateTreeTest : public SfpClientTest {
 protected:
  // version.txt, manifest and manifest.sig are copied as served, so they match. readme.txt
  // differs, and old.txt is not served at all.
  void SetUp() override {
    SfpClientTest::SetUp();
    local_ = work_ / "installed";
    target_ = work_ / "download";
    const fs::path served = root_ / "data/update/dist21";
    fs::create_directories(local_ / "qx50bin");
    fs::copy_file(served / "version.txt", local_ / "version.txt");
    fs::copy_file(served / "manifest", local_ / "manifest");
    fs::copy_file(served / "manifest.sig", local_ / "manifest.sig");
    writeBytes(local_ / "qx50bin/readme.txt", "an older readme");
    writeBytes(local_ / "old.txt", "not served");
  }

  // Fills a fresh root by comparing the local folder with the listing under /dist21/. target_ is
  // the folder downloads are to be written to.
  Handle<FileTree> build(const Handle<InternalSFPClient>& files) {
    Handle<FileTree> root(new FileTree);
    files->buildTree(local_.string(), "/dist21/", target_.string(), root);
    return root;
  }

  // Depth-first search by remote path, returning the first match, or nullptr when no node has that
  // path.
  static const FileTree* find(const FileTree& node, const std::string& remotePath) {
    if (node.remotePath == remotePath) return &node;
    for (const auto& child : node.children)
      if (const FileTree* found = find(*child, remotePath)) return found;
    return nullptr;
  }

  fs::path local_, target_;
};

TEST_F(UpdateTreeTest, TreeMarksWhatDiffersAndDropsWhatIsNotServed) {
  const auto files = updateFiles();
  const auto root = build(files);
  const FileTree* same = find(*root, "/dist21/version.txt");
  const FileTree* changed = find(*root, "/dist21/qx50bin/readme.txt");
  const FileTree* missing = find(*root, "/dist21/Data/notice.txt");
  const FileTree* missingFolder = find(*root, "/dist21/Data");
  // All four nodes must be in the tree before any of their fields are read.
  ASSERT_TRUE(same && changed && missing && missingFolder);
  EXPECT_EQ(same->needsDownload, 0);
  EXPECT_EQ(changed->needsDownload, 1);
  EXPECT_EQ(missing->needsDownload, 1);
  EXPECT_EQ(missing->isDirectory, 0);
  EXPECT_EQ(missing->existsLocally, 0);
  EXPECT_EQ(missingFolder->isDirectory, 1);
  // The local and target paths put the same relative path under the installed folder and the
  // download folder.
  EXPECT_EQ(missing->localPath, (local_ / "Data/notice.txt").string());
  EXPECT_EQ(missing->targetPath, (target_ / "Data/notice.txt").string());
  // A local file that the service does not list is left out of the tree.
  EXPECT_FALSE(find(*root, "/dist21/old.txt"));

  FileDownloadTask task(files, nullptr);
  Recorder perFile(task.taskEvents());
  task.run(root);
  // Exactly two files differ or are missing: qx50bin/readme.txt and Data/notice.txt. The copied
  // files are skipped.
  EXPECT_EQ(task.total(), 2);
  EXPECT_EQ(task.done(), task.total());
  EXPECT_EQ(changed->needsDownload, 0) << "the file written is the one hashed";
  EXPECT_EQ(readText(target_ / "qx50bin/readme.txt"), readText(root_ / "data/update/dist21/qx50bin/readme.txt"));
  EXPECT_TRUE(fs::exists(target_ / "Data/notice.txt"));
  // Files that already match are not written to the target.
  EXPECT_FALSE(fs::exists(target_ / "version.txt"));
  EXPECT_NO_THROW(qxos::verifyUpdateFolder(target_.string(), local_.string(), standIn_->updateKey()));
}

TEST_F(UpdateTreeTest, StopAfterTheFirstFileEndsTheRun) {
  // With these three files gone, five files need downloading, so a stop after the first leaves
  // four undone.
  fs::remove(local_ / "manifest");
  fs::remove(local_ / "manifest.sig");
  fs::remove(local_ / "version.txt");
  const auto files = updateFiles();
  const auto root = build(files);
  FileDownloadTask task(files, nullptr);
  // Asks to stop at the task's first per-file progress event.
  Recorder perFile(task.taskEvents(), 1);
  task.run(root);
  EXPECT_EQ(task.total(), 5);
  EXPECT_EQ(task.done(), 1);
}

TEST_F(UpdateTreeTest, ListedPathsThatLeaveTheFolderAreRefused) {
  const fs::path outside = work_ / "outside";
  fs::create_directories(outside);
  // A link inside the installed folder points outside it, so a path through the link would write
  // outside.
  fs::create_directory_symlink(outside, local_ / "link");
  for (const char* hostile : {"/dist21/../escape.txt", "/dist21/link/x.txt", "/elsewhere/x.txt", "/dist21/a:b"}) {
    setSwitches({{"Hostile.ListEntry", hostile}});
    const auto files = updateFiles();
    const auto root = build(files);
    // The tree holds normalized paths, so the entry is searched for in that form.
    EXPECT_FALSE(find(*root, VKN::Util::normalizePath(hostile))) << hostile;
    FileDownloadTask task(files, nullptr);
    task.run(root);
    // ../escape.txt taken from the download folder would land in work_, one level up.
    EXPECT_FALSE(fs::exists(work_ / "escape.txt"));
    EXPECT_TRUE(fs::is_empty(outside)) << hostile;
  }
}

TEST_F(UpdateTreeTest, TamperedServedFileIsRefusedByTheManifest) {
  const fs::path served = root_ / "data/update/dist21/Data/notice.txt";
  const std::string original = readText(served);
  std::string sameSize = original;  // one byte changed: only the digest tells
  sameSize[0] ^= 0x01;
  // Appending text changes the file's size; flipping a bit keeps it the same.
  for (const std::string& tampered : {original + "tampered", sameSize}) {
    writeBytes(served, tampered);
    const auto files = updateFiles();
    const auto root = build(files);
    FileDownloadTask task(files, nullptr);
    task.run(root);
    // The served file is restored before the check, so later iterations and tests see it
    // unchanged.
    writeBytes(served, original);
    try {
      qxos::verifyUpdateFolder(target_.string(), local_.string(), standIn_->updateKey());
      ADD_FAILURE() << "a tampered file passed: " << tampered;
    } catch (const qxos::UpdateManifestError& refused) {
      // The refusal names the file by its path relative to the folder.
      EXPECT_STREQ(refused.what(), "更新文件未通过校验:Data/notice.txt");
    }
  }
}

}  // namespace
