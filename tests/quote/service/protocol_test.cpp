// The quote service protocol against the real glacier2router and the stand-in.

#include "quote/service/Endpoints.h"
#include "quote/service/FS2.h"
#include "quote/service/QuoteService.h"
#include "tests/fakes/hang_guard.h"
#include "tests/quote/service/file_helpers.h"
#include "tests/testbed/routed_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace VKN;

namespace {

using qxtest::hexOf;
using qxtest::md5sum;
using qxtest::readText;
using qxtest::writeBytes;

// One server, started over a per-process folder of data files, is shared by all tests of the
// suite. Each test gets its own RoutedClient and may set server switches, which TearDown clears
// again.
class ProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps parallel runs of this suite from sharing a folder.
    root_ = fs::temp_directory_path() / ("qx-protocol-" + std::to_string(::getpid()));
    const fs::path data = root_ / "data";
    // 12000 bytes is more than two 5120-byte reads, so a read at offset 10240 returns the
    // remaining 1760.
    writeBytes(data / "chunks/stockquote/20240102.bin", std::string(12000, 'a'));
    writeBytes(data / "chunks/stockquote/20240103.bin", "second chunk");
    // An existing but empty chunk folder, for which readAllId must give an empty list.
    fs::create_directories(data / "chunks/empty");
    writeBytes(data / "blobs/miscQuote/stock_2_5_2.bin", "stock list");
    // Eight bytes, the size OnlyASecondGenerationSessionGivesTradeDates expects from
    // getTradeDateList.
    writeBytes(data / "tradedates.bin", std::string("\x16\xd3\x34\x01\x17\xd3\x34\x01", 8));
    // Two files and a subfolder under dist21 give the three entries the update listing test
    // expects: file, folder, then nested file.
    writeBytes(data / "update/dist21/a.txt", "update file");
    writeBytes(data / "update/dist21/sub/b.txt", "another");
    Testbed::StandInOptions options;
    options.dataDir = data;
    options.workDir = root_ / "work";
    // The only account; login() uses these credentials, and replies are expected to carry the name
    // demo.
    options.users = {{"demo", "s3cret"}};
    options.adminFacet = true;
    // Held through a static raw pointer and deleted in TearDownTestSuite before the folder is
    // removed.
    standIn_ = new Testbed::StandIn(options);
  }

  static void TearDownTestSuite() {
    delete standIn_;
    fs::remove_all(root_);
  }

  // Each test gets a fresh client, so a session that one test destroys or loses does not reach the
  // next.
  void SetUp() override { client_ = std::make_unique<Testbed::RoutedClient>(*standIn_); }

  void TearDown() override {
    // Switches are cleared through the client's communicator, so this must run before client_ is
    // reset.
    switched_.clearAll(client_->communicator(), *standIn_);
    client_.reset();
  }

  // Sets server-side switches by name, such as Fail.<operation> or SessionKind; tests turn a
  // switch off again by setting it to an empty string.
  void setSwitches(const std::map<std::string, std::string>& switches) {
    switched_.set(client_->communicator(), *standIn_, switches);
  }

  // The context defaults to Testbed::loginContext(); tests pass another context to send a
  // different client version or a user key.
  std::shared_ptr<Service::CommonSessionPrx> login(const Ice::Context& context = Testbed::loginContext()) {
    return client_->login("demo", "s3cret", context);
  }

  std::shared_ptr<Service::ChunkServicePrx> chunkService(const std::shared_ptr<Service::CommonSessionPrx>& session,
                                                         const std::string& name) {
    // Asks the session for the proxy text of the named chunk service and turns it into a typed
    // proxy through the client.
    return client_->proxy<Service::ChunkServicePrx>(session->getEndpointByChunkName(name));
  }

  std::shared_ptr<FileSystem2::SuperFTPServicePrx> fileService(const std::string& address, std::string& path) {
    std::string proxyText, identity;
    // A malformed sfp address gives a null proxy, not an exception; path receives the address's
    // path part, for example /dist21/ for updateAddress().
    if (!Service::sfpUrlToEndpoint(address, proxyText, identity, path)) return nullptr;
    return client_->proxy<FileSystem2::SuperFTPServicePrx>(proxyText);
  }

  std::string updateAddress() const {
    // The update port comes from the running server, so the address is known only after
    // SetUpTestSuite.
    return "sfp://rootdir@127.0.0.1:" + std::to_string(standIn_->updatePort()) + "/dist21/";
  }

  static fs::path root_;
  static Testbed::StandIn* standIn_;
  std::unique_ptr<Testbed::RoutedClient> client_;
  Testbed::SwitchedKeys switched_;
};

fs::path ProtocolTest::root_;
Testbed::StandIn* ProtocolTest::standIn_ = nullptr;

TEST_F(ProtocolTest, LoginGivesASessionWithVersionAndUserRecord) {
  const auto session = login();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->getVersion("DatabaseVersion", Testbed::loginContext()), 211);
  std::shared_ptr<Service::UserInfo> info;
  session->getUserInfo("demo", info);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->text1, "demo");
  EXPECT_FALSE(info->userKey.empty());
  EXPECT_EQ(info->level, 3);
  // Ending the session through the router is what should make the service log the end.
  client_->router()->destroySession();

  // The service sees the end of the session.
  const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
  // Polls the service log for up to kHangGuard, because the session end reaches the service later;
  // the check after the loop reports a failure if the line never appears.
  while (readText(root_ / "work/quote_service.log").find("session destroyed: demo") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(readText(root_ / "work/quote_service.log").find("session destroyed: demo"), std::string::npos);
}

TEST_F(ProtocolTest, WrongPasswordIsRefusedWithTheVerifiersReason) {
  try {
    client_->login("demo", "wrong", Testbed::loginContext());
    FAIL() << "a wrong password logged in";
  } catch (const Glacier2::PermissionDeniedException& denied) {
    // The reason text from the password check reaches the client unchanged.
    EXPECT_EQ(denied.reason, "wrong user name or password");
  }
  // An unknown user is refused with the same exception type.
  EXPECT_THROW(client_->login("nobody", "", Testbed::loginContext()), Glacier2::PermissionDeniedException);
}

TEST_F(ProtocolTest, GetVersionReadsTheContextTheRouterForwards) {
  // With a minimum of 300, a call whose context carries 225, or that has no context, is refused,
  // while 999 passes. The login context alone does not decide this, because the login here also
  // sent 999.
  setSwitches({{"MinClientVersion", "300"}});
  const auto session = login(Testbed::loginContext("999"));
  EXPECT_THROW(session->getVersion("DatabaseVersion", Testbed::loginContext("225")), Service::NeedClientVersionError);
  EXPECT_THROW(session->getVersion("DatabaseVersion"), Service::NeedClientVersionError);
  EXPECT_EQ(session->getVersion("DatabaseVersion", Testbed::loginContext("999")), 211);
}

TEST_F(ProtocolTest, LockedAccountNeedsItsUserKey) {
  auto session = login();
  // Setting a key locks the account: even the same session may not read the user record until a
  // login carries the key.
  session->updateUserKey("demo", "lock-1");
  std::shared_ptr<Service::UserInfo> info;
  EXPECT_THROW(session->getUserInfo("demo", info), Service::CheckUserKeyError);
  client_->router()->destroySession();

  session = login(Testbed::loginContext("225", "lock-1"));
  session->getUserInfo("demo", info);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->userKey, "lock-1");
  // Clears the key again through a switch, so the account is unlocked for the tests that follow.
  setSwitches({{"UserKey.demo", ""}});
}

// Each declared exception is rebuilt as its own type on the client.
TEST_F(ProtocolTest, DeclaredExceptionsArriveAsTheirType) {
  struct Case {
    const char* operation;
    const char* exception;
    std::function<void()> call;
  };
  const auto session = login();
  const auto chunks = chunkService(session, "stockquote");
  // checkedCast gives null if the session is not a CommonSession2, which the ASSERT below catches.
  const auto session2 = Ice::checkedCast<Service::CommonSession2Prx>(session);
  std::string path;
  const auto files = fileService(updateAddress(), path);
  ASSERT_TRUE(chunks && session2 && files);
  std::shared_ptr<Service::UserInfo> info;
  Service::ChunkInfoSeq list;
  std::string address;
  Ice::ByteSeq bytes;
  const auto ctx = Testbed::loginContext();
  // Each row names an operation, the exception the server is switched to raise from it, and a call
  // that reaches that operation; several rows share one call with different exceptions.
  const Case cases[] = {
      {"readAllId", "NeedLoginException", [&] { chunks->readAllId(list); }},
      {"readAllId", "AccessDeniedException", [&] { chunks->readAllId(list); }},
      {"readAllId", "CommonErrorException", [&] { chunks->readAllId(list); }},
      {"readAddressById", "AccessDeniedException", [&] { chunks->readAddressById(20240102, address); }},
      {"readAddressByBlobName", "NeedLoginException", [&] { chunks->readAddressByBlobName("x", address); }},
      {"getEndpointByChunkName", "CommonSessionError", [&] { session->getEndpointByChunkName("stockquote"); }},
      {"getEndpointByChunkName", "TimingError", [&] { session->getEndpointByChunkName("stockquote"); }},
      {"getVersion", "CommonSessionError", [&] { session->getVersion("DatabaseVersion", ctx); }},
      {"getUserInfo", "CheckUserKeyError", [&] { session->getUserInfo("demo", info); }},
      {"getUserInfo", "NeedLoginError", [&] { session->getUserInfo("demo", info); }},
      {"getUserInfo", "TimingError", [&] { session->getUserInfo("demo", info); }},
      {"updateUserKey", "TimingError", [&] { session->updateUserKey("demo", "k"); }},
      {"getTradeDateList", "CommonSessionError", [&] { session2->getTradeDateList(0, bytes); }},
      {"list", "PermissionDeniedException", [&] { files->list(path, 1); }},
      {"listSingleFile", "PermissionDeniedException", [&] { files->listSingleFile("/dist21/a.txt"); }},
      {"readFile", "PermissionDeniedException", [&] { files->readFile("/dist21/a.txt", 0, 0, 5120, bytes); }},
      {"readFile", "FileNeedRedownloadException", [&] { files->readFile("/dist21/a.txt", 0, 0, 5120, bytes); }},
  };
  for (const auto& c : cases) {
    // Fail.<operation> makes the server raise the named exception from that operation. It is reset
    // after each row so that the next row's call is not affected.
    setSwitches({{std::string("Fail.") + c.operation, c.exception}});
    try {
      c.call();
      ADD_FAILURE() << c.operation << " raised nothing";
    } catch (const Ice::UserException& raised) {
      // Matching "::" plus the name within ice_id accepts the type in any module; for example,
      // TimingError matches ::VKN::Service::TimingError.
      EXPECT_NE(std::string(raised.ice_id()).find(std::string("::") + c.exception), std::string::npos)
          << c.operation << " gave " << raised.ice_id();
    }
    setSwitches({{std::string("Fail.") + c.operation, ""}});
  }
}

TEST_F(ProtocolTest, UndeclaredExceptionsArriveAsUnknownUserExceptions) {
  struct Case {
    const char* operation;
    const char* exception;
    const char* reportedName;
    std::function<void()> call;
  };
  const auto session = login();
  const auto chunks = chunkService(session, "stockquote");
  std::string path;
  const auto files = fileService(updateAddress(), path);
  Service::ChunkInfoSeq list;
  Ice::ByteSeq bytes;
  // Each exception here is not in the list of exceptions declared for the operation that raises
  // it, so the client gets UnknownUserException with the type name in its text.
  const Case cases[] = {
      {"readAllId", "TimingError", "VKN::Service::TimingError", [&] { chunks->readAllId(list); }},
      {"readFile", "FileIOException", "VKN::FileSystem2::FileIOException",
       [&] { files->readFile("/dist21/a.txt", 0, 0, 5120, bytes); }},
      {"listSingleFile", "FileAlreadyFreezedException", "VKN::FileSystem2::FileAlreadyFreezedException",
       [&] { files->listSingleFile("/dist21/a.txt"); }},
  };
  for (const auto& c : cases) {
    setSwitches({{std::string("Fail.") + c.operation, c.exception}});
    try {
      c.call();
      ADD_FAILURE() << c.operation << " raised nothing";
    } catch (const Ice::UnknownUserException& unknown) {
      EXPECT_NE(unknown.unknown.find(c.reportedName), std::string::npos) << unknown.unknown;
    }
    setSwitches({{std::string("Fail.") + c.operation, ""}});
  }
}

TEST_F(ProtocolTest, NullUserRecordArrivesAsNull) {
  // The switch makes the server send a null user record; filling info beforehand shows that the
  // null reply overwrites it.
  setSwitches({{"Hostile.NullUserInfo", "1"}});
  const auto session = login();
  auto info = std::make_shared<Service::UserInfo>();
  session->getUserInfo("demo", info);
  EXPECT_FALSE(info);
}

TEST_F(ProtocolTest, OnlyASecondGenerationSessionGivesTradeDates) {
  auto session2 = Ice::checkedCast<Service::CommonSession2Prx>(login());
  ASSERT_TRUE(session2);
  // The exact, sorted id list shows that the session is also a Glacier2 session and a
  // CommonSession.
  EXPECT_EQ(session2->ice_ids(),
            (std::vector<std::string>{"::Glacier2::Session", "::Ice::Object", "::VKN::Service::CommonSession",
                                      "::VKN::Service::CommonSession2"}));
  Ice::ByteSeq dates;
  session2->getTradeDateList(0, dates);
  EXPECT_EQ(dates.size(), 8u);
  client_->router()->destroySession();

  // Setting SessionKind to CommonSession makes the server hand out the first-generation session,
  // which still answers getVersion but fails the cast.
  setSwitches({{"SessionKind", "CommonSession"}});
  const auto plain = login();
  EXPECT_EQ(plain->getVersion("DatabaseVersion", Testbed::loginContext()), 211);
  EXPECT_FALSE(Ice::checkedCast<Service::CommonSession2Prx>(plain));
}

TEST_F(ProtocolTest, SessionDroppedByTheServiceEndsTheClientsSession) {
  // The server drops the session while handling getVersion.
  setSwitches({{"DropSessionOn", "getVersion"}});
  const auto session = login();
  try {
    session->getVersion("DatabaseVersion", Testbed::loginContext());
  } catch (const Ice::LocalException&) {
    // The reply may be lost with the session.
  }
  const auto deadline = std::chrono::steady_clock::now() + qxtest::kHangGuard;
  bool ended = false;
  // Calls keep succeeding until the dropped session reaches the router; the first local exception
  // ends the loop, and kHangGuard bounds the wait.
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    try {
      session->getEndpointByChunkName("stockquote");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const Ice::LocalException&) {
      ended = true;
    }
  }
  EXPECT_TRUE(ended);
}

// An idle client keeps its session past the router's timeout by heartbeats.
TEST(RouterSession, HeartbeatsOutliveTheSessionTimeout) {
  const fs::path root = fs::temp_directory_path() / ("qx-heartbeat-" + std::to_string(::getpid()));
  fs::create_directories(root / "data/chunks/stockquote");
  Testbed::StandInOptions options;
  options.dataDir = root / "data";
  options.workDir = root / "work";
  options.users = {{"demo", "pw"}};
  // A 1-second session timeout with a 2.5-second idle sleep means the session survives the sleep
  // only through heartbeats.
  options.sessionTimeoutSeconds = 1;
  {
    Testbed::StandIn standIn(options);
    Testbed::RoutedClient client(standIn);
    const auto session = client.login("demo", "pw", Testbed::loginContext());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_NO_THROW(session->getEndpointByChunkName("stockquote"));
  }
  fs::remove_all(root);
}

TEST_F(ProtocolTest, ChunkListCarriesTheMd5OfEachServedFile) {
  const auto session = login();
  const auto chunks = chunkService(session, "stockquote");
  ASSERT_TRUE(chunks);
  Service::ChunkInfoSeq list;
  chunks->readAllId(list);
  // Both files in stockquote are listed, with ids matching the file names, in ascending order.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->chunkId, 20240102);
  EXPECT_EQ(list[1]->chunkId, 20240103);
  // The content field holds the raw digest; written as hex, it must equal what md5sum prints for
  // the file.
  EXPECT_EQ(hexOf(list[0]->content), md5sum(root_ / "data/chunks/stockquote/20240102.bin"));
  EXPECT_EQ(hexOf(list[1]->content), md5sum(root_ / "data/chunks/stockquote/20240103.bin"));

  const auto empty = chunkService(session, "empty");
  empty->readAllId(list);
  EXPECT_TRUE(list.empty());

  EXPECT_THROW(session->getEndpointByChunkName("nosuchchunk"), Service::CommonSessionError);
}

TEST_F(ProtocolTest, ChunkAddressLeadsToTheFileThroughTheRouter) {
  const auto session = login();
  const auto chunks = chunkService(session, "stockquote");
  std::string address, path;
  chunks->readAddressById(20240102, address);
  const auto files = fileService(address, path);
  ASSERT_TRUE(files) << address;
  EXPECT_EQ(path, "/chunks/stockquote/20240102.bin");
  const auto info = files->listSingleFile(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 12000);
  EXPECT_EQ(hexOf(info->md5), md5sum(root_ / "data/chunks/stockquote/20240102.bin"));
  Ice::ByteSeq data;
  // Asking for 5120 bytes at offset 10240 of a 12000-byte file gives 1760, the bytes left, both as
  // the result and as the data size.
  EXPECT_EQ(files->readFile(path, 0, 10240, 5120, data), 1760);
  EXPECT_EQ(data.size(), 1760u);

  const auto misc = chunkService(session, "miscQuote");
  ASSERT_TRUE(misc);
  misc->readAddressByBlobName("stock_2_5_2", address);
  ASSERT_TRUE(fileService(address, path));
  EXPECT_EQ(path, "/blobs/miscQuote/stock_2_5_2.bin");
  // A blob name that climbs out of the folder, or names no blob that exists, is refused with
  // AccessDeniedException.
  EXPECT_THROW(misc->readAddressByBlobName("../stock_2_5_2", address), Service::AccessDeniedException);
  EXPECT_THROW(misc->readAddressByBlobName("cctv_2_5", address), Service::AccessDeniedException);
}

TEST_F(ProtocolTest, UpdateListingReadsSecondGenerationEntriesAsFileInfo) {
  login(Testbed::loginContext("999"));
  // ListAsFileInfo2 makes the server send FileInfo2 entries, which the client still reads through
  // the FileInfo fields and can downcast.
  setSwitches({{"ListAsFileInfo2", "1"}});
  std::string path;
  const auto files = fileService(updateAddress(), path);
  ASSERT_TRUE(files);
  const auto entries = files->list(path, 1);
  // Listing /dist21/ gives a.txt, the folder sub and sub/b.txt in that order; kind 0 marks a file.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]->path, "/dist21/a.txt");
  EXPECT_EQ(entries[0]->kind, 0);
  EXPECT_EQ(entries[0]->size, 11);
  EXPECT_EQ(entries[0]->md5.size(), 16u);
  EXPECT_TRUE(std::dynamic_pointer_cast<FileSystem2::FileInfo2>(entries[0]));
  EXPECT_EQ(entries[1]->path, "/dist21/sub");
  EXPECT_NE(entries[1]->kind, 0);
  EXPECT_EQ(entries[2]->path, "/dist21/sub/b.txt");
  // A path that climbs above the served root is refused, although tradedates.bin exists in the
  // data folder.
  EXPECT_THROW(files->listSingleFile("/../data/tradedates.bin"), FileSystem2::PermissionDeniedException);
}

}  // namespace
