// The update client and its file tree against the real glacier2router and
// the stand-in's update file service with its signed update folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/update_manifest.h"
#include "quote/com/COMError.h"
#include "quote/com/COMUpdateClient.h"
#include "quote/typed/UserInfoChunkEnum.h"
#include "tests/quote/com/routed_login_support.h"
#include "tests/quote/service/file_helpers.h"

namespace quote_com_test {
namespace {

namespace fs = std::filesystem;
using namespace VKN::COM;
using qxcom::ComPtr;
using qxcom::WideString;
using qxtest::readText;
using qxtest::writeBytes;

// Each test gets its own program folder, the local tree, and staging folder below the fixture's
// folder. The update key set here is read again when GetFileTree and Download run, so tests that
// change or erase host_->Values["updatekey"] see the effect on an already connected client.
class UpdateClientTest : public RoutedLoginTest {
 protected:
  // The client is given the stand-in's public key, as a deployment gives its service's.
  UpdateClientTest() : local_(folder_ / "program"), staging_(folder_ / "staging") {
    host_->Values["updatekey"] = standIn().updateKey();
  }

  ComPtr<Iqx2UpdateClient> makeClient() {
    auto* client = new CInternalUpdateClient;
    // Copies the fixture's context client into the CInternalContextClient base of the new object,
    // so the client works with the fixture's host values and log, which the tests then change and
    // inspect.
    static_cast<CInternalContextClient&>(*client) = contextClient();
    return ComPtr<Iqx2UpdateClient>(client);
  }

  static HRESULT connect(Iqx2UpdateClient& client, const std::u16string& password = u"pw",
                         const std::string& router = standIn().routerAddress()) {
    const WideString user(u"demo"), pw(password), address(qxcom::utf8ToUtf16(router));
    return client.Connect(user.get(), pw.get(), address.get());
  }

  // Builds the tree for the fixture's two folders; a failure counts as a test failure, with the
  // last error's description, and a null pointer comes back.
  ComPtr<Iqx2FileTree> tree(Iqx2UpdateClient& client) {
    const WideString local(qxcom::utf8ToUtf16(local_)), staging(qxcom::utf8ToUtf16(staging_));
    ComPtr<Iqx2FileTree> root;
    EXPECT_EQ(S_OK, client.GetFileTree(local.get(), staging.get(), root.put())) << lastError().description;
    return root;
  }

  // The node at a "/"-separated path below `node`.
  static ComPtr<Iqx2FileTree> find(ComPtr<Iqx2FileTree> node, const std::string& path) {
    std::size_t start = 0;
    // Each pass takes one path part and looks for a child whose Get_LocalPath equals it exactly. A
    // missing part leaves node null and ends the walk, and an empty path answers `node` itself.
    // For "Data/notice.txt" the first pass takes "Data" (end 4, start becomes 5) and the second
    // takes "notice.txt" (end clamps from npos to 15, start 16), after which the loop ends.
    while (node && start < path.size()) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      const std::string part = path.substr(start, end - start);
      int32_t count = 0;
      node->Get_ChildCount(&count);
      ComPtr<Iqx2FileTree> next;
      for (int32_t i = 0; i < count && !next; ++i) {
        ComPtr<Iqx2FileTree> child;
        node->Get_Child(i, child.put());
        WideString name;
        child->Get_LocalPath(name.put());
        if (name.toUtf8() == part) next = child;
      }
      node = next;
      start = end + 1;
    }
    return node;
  }

  // Get_Count answers the node's need-download flag, 1 when the file must be fetched and 0 when it
  // need not; -1 stays if the call does not set it.
  static int32_t needDownload(Iqx2FileTree& node) {
    int32_t value = -1;
    node.Get_Count(&value);
    return value;
  }

  static fs::path served(const std::string& path) { return dataDir() / "update/dist21" / path; }

  const std::string local_;
  const std::string staging_;
};

TEST_F(UpdateClientTest, ConnectLogsInAsAnyClientVersionAndReachesTheUpdateService) {
  auto client = makeClient();
  ASSERT_EQ(S_OK, connect(*client)) << lastError().description;
  EXPECT_EQ(log_->Lines.at(0),
            "demo 连接服务器 Glacier2/router:tcp -h 127.0.0.1 -p " + std::to_string(standIn().routerPort()));
  EXPECT_EQ(log_->Lines.at(1), "REMOTE DBVERSION=211\n");
  const auto logins = serviceLines("login: demo ");
  ASSERT_FALSE(logins.empty());
  // The login the service saw carries clientversion=999, so the MinClientVersion of 300 set below
  // does not keep the update client out.
  EXPECT_EQ(logins.back(), "login: demo clientversion=999 hardwareid=5050");
  EXPECT_TRUE(tree(*client));

  setSwitches({{"MinClientVersion", "300"}});
  EXPECT_EQ(S_OK, connect(*client)) << "a client too old to log in can still fetch its update";
}

TEST_F(UpdateClientTest, AFailedConnectKeepsTheEarlierConnection) {
  auto client = makeClient();
  const WideString local(qxcom::utf8ToUtf16(local_)), staging(qxcom::utf8ToUtf16(staging_));
  ComPtr<Iqx2FileTree> root;
  // Without a connection there is no tree to build.
  EXPECT_EQ(E_UNEXPECTED, client->GetFileTree(local.get(), staging.get(), root.put())) << "not connected";

  // "hostonly" has no port, so the router setting is refused before any connection is made, and
  // the log line names it.
  EXPECT_EQ(E_UNEXPECTED, connect(*client, u"pw", "hostonly"));
  EXPECT_EQ(lastError().code, QX_ERR_VKN_EXCEPTION);
  EXPECT_EQ(log_->Lines.back(), "property:router not valid(hostonly).");

  ASSERT_EQ(S_OK, connect(*client));
  // A wrong password fails with permission denied, yet the tree and download below still work
  // through the connection made just before.
  EXPECT_EQ(E_FAIL, connect(*client, u"wrong"));
  EXPECT_EQ(lastError().code, QX_ERR_PERMISSION_DENIED);
  auto version = find(tree(*client), "version.txt");
  ASSERT_TRUE(version);
  EXPECT_EQ(S_OK, client->Download(version.get())) << lastError().description;
  EXPECT_EQ(readText(fs::path(staging_) / "version.txt"), readText(served("version.txt")));
}

TEST_F(UpdateClientTest, TheTreeMarksWhatDiffersAndNodesOutliveTheirParents) {
  writeBytes(fs::path(local_) / "version.txt", readText(served("version.txt")));
  writeBytes(fs::path(local_) / "Data/notice.txt", "an older notice");
  auto client = makeClient();
  ASSERT_EQ(S_OK, connect(*client));
  auto root = tree(*client);
  ASSERT_TRUE(root);
  int32_t flag = 0;
  root->Get_Flags(&flag);
  EXPECT_EQ(flag, 1);

  auto version = find(root, "version.txt");
  auto notice = find(root, "Data/notice.txt");
  auto readme = find(root, "qx50bin/readme.txt");
  ASSERT_TRUE(version && notice && readme);
  EXPECT_EQ(needDownload(*version), 0) << "same digest";
  EXPECT_EQ(needDownload(*notice), 1) << "different digest";
  EXPECT_EQ(needDownload(*readme), 1) << "missing locally";
  // The getters are read into variables named for what the expectations show they answer:
  // Get_Checksum the served size, Get_Version the local size (15 bytes for "an older notice"),
  // Get_Size whether a staged copy exists (0 here, 1 after a download) and Get_Time 1.
  int32_t count = -1, remoteSize = 0, localSize = 0, local = -1, remote = -1;
  readme->Get_ChildCount(&count);
  readme->Get_Checksum(&remoteSize);
  readme->Get_Size(&local);
  readme->Get_Time(&remote);
  notice->Get_Version(&localSize);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(remoteSize, static_cast<int32_t>(fs::file_size(served("qx50bin/readme.txt"))));
  EXPECT_EQ(localSize, 15);
  EXPECT_EQ(local, 0);
  EXPECT_EQ(remote, 1);
  WideString path;
  readme->Get_Path(path.put());
  EXPECT_EQ(path.toUtf8(), local_ + "/qx50bin/readme.txt");
  ComPtr<Iqx2FileTree> none;
  // A file node has no children, so any child index is refused.
  EXPECT_EQ(E_INVALIDARG, readme->Get_Child(0, none.put()));

  // Releasing the root must not invalidate the child nodes already handed out.
  root.reset();
  EXPECT_EQ(needDownload(*notice), 1) << "a node outlives the object that handed it out";
}

TEST_F(UpdateClientTest, DownloadStagesSignedFilesAndReportsToBothSinks) {
  auto client = makeClient();
  ASSERT_EQ(S_OK, connect(*client));
  qxcom::ComPtr<RecordingSink> progress(new RecordingSink), files(new RecordingSink);
  ASSERT_EQ(S_OK, client->Set_ProgressEvent(progress.get()));
  ASSERT_EQ(S_OK, client->Set_FileEvent(files.get()));
  ComPtr<IProgressEvent> back;
  ASSERT_EQ(S_OK, client->Get_ProgressEvent(back.put()));
  EXPECT_EQ(back.get(), static_cast<IProgressEvent*>(progress.get()));

  auto root = tree(*client);
  // The manifest is staged by GetFileTree itself, before any Download.
  EXPECT_TRUE(fs::exists(fs::path(staging_) / "manifest")) << "a changed manifest is staged with the tree";
  auto data = find(root, "Data");
  auto readme = find(root, "qx50bin/readme.txt");
  auto version = find(root, "version.txt");
  // Clearing the flag makes Download of this node fetch nothing, which the progress sink sees as a
  // begin and end with no progress between.
  version->Set_Count(0);
  ASSERT_EQ(S_OK, client->Download(data.get())) << lastError().description;
  ASSERT_EQ(S_OK, client->Download(readme.get()));
  ASSERT_EQ(S_OK, client->Download(version.get()));
  EXPECT_EQ(readText(fs::path(staging_) / "Data/notice.txt"), readText(served("Data/notice.txt")));
  EXPECT_EQ(readText(fs::path(staging_) / "qx50bin/readme.txt"), readText(served("qx50bin/readme.txt")));
  EXPECT_FALSE(fs::exists(fs::path(staging_) / "version.txt")) << "its need-download flag was cleared";
  EXPECT_FALSE(fs::exists(fs::path(local_) / "Data/notice.txt")) << "nothing moves into the program folder";
  int32_t local = 0;
  readme->Get_Size(&local);
  EXPECT_EQ(local, 1);

  // One begin, progress, end group each for the Data folder and readme, each holding one file,
  // then a bare begin and end for version.txt, whose flag was cleared.
  const std::vector<std::string> expected{"begin ", "progress 1/1 [] ", "end ", "begin ", "progress 1/1 [] ",
                                          "end ",   "begin ",           "end "};
  EXPECT_EQ(progress->Events, expected);
  ASSERT_FALSE(files->Events.empty());
  EXPECT_EQ(files->Events.front(), "begin ");
  EXPECT_EQ(files->Events.back(), "end ");
}

TEST_F(UpdateClientTest, AFileTheSignedManifestDoesNotVouchForIsRefused) {
  // A served file absent from the signed manifest, and below it notice.txt with one bit of its
  // middle byte flipped, so the refusal must come from the digest check and not a size check.
  writeBytes(served("unlisted.txt"), "not in the manifest");
  const std::string original = readText(served("Data/notice.txt"));
  std::string tampered = original;  // one byte changed, the size kept: only the digest tells
  tampered[tampered.size() / 2] ^= 0x01;
  writeBytes(served("Data/notice.txt"), tampered);
  auto client = makeClient();
  ASSERT_EQ(S_OK, connect(*client));
  auto root = tree(*client);
  for (const char* path : {"unlisted.txt", "Data/notice.txt"}) {
    auto node = find(root, path);
    ASSERT_TRUE(node) << path;
    // Each refused download logs the path, stages nothing and keeps the node's need-download flag
    // at 1.
    EXPECT_EQ(E_UNEXPECTED, client->Download(node.get())) << path;
    EXPECT_EQ(lastError().code, QX_ERR_VKN_EXCEPTION) << path;
    EXPECT_EQ(log_->Lines.back(), std::string("更新文件未通过校验:") + path);
    EXPECT_FALSE(fs::exists(fs::path(staging_) / path)) << path;
    EXPECT_EQ(needDownload(*node), 1) << path;
  }
  fs::remove(served("unlisted.txt"));
  writeBytes(served("Data/notice.txt"), original);

  // A manifest signed with another key than the setting's vouches for nothing.
  host_->Values["updatekey"] = "PAm+JKn6xOM7Q9mEaJmfBJIWXINHY1dQJObEi2VVES0=";
  // The tree was built under the earlier key, but the download checks the manifest against the key
  // set now, so its signature is refused.
  auto readme = find(root, "qx50bin/readme.txt");
  EXPECT_EQ(E_UNEXPECTED, client->Download(readme.get()));
  EXPECT_EQ(log_->Lines.back(), "更新清单的签名无效");
  EXPECT_FALSE(fs::exists(fs::path(staging_) / "qx50bin/readme.txt"));
}

TEST_F(UpdateClientTest, WithoutAnUpdateKeyNothingIsFetched) {
  auto client = makeClient();
  ASSERT_EQ(S_OK, connect(*client));
  auto readme = find(tree(*client), "qx50bin/readme.txt");
  ASSERT_TRUE(readme);
  // Clears what the first tree staged, so the last check shows that neither call below stages
  // anything.
  fs::remove_all(staging_);

  host_->Values.erase("updatekey");
  const WideString local(qxcom::utf8ToUtf16(local_)), staging(qxcom::utf8ToUtf16(staging_));
  ComPtr<Iqx2FileTree> root;
  EXPECT_EQ(E_UNEXPECTED, client->GetFileTree(local.get(), staging.get(), root.put()));
  EXPECT_EQ(lastError().code, QX_ERR_VKN_EXCEPTION);
  EXPECT_EQ(log_->Lines.back(), qxos::missingUpdateKeyText);
  EXPECT_FALSE(root);
  qxcom::ComPtr<RecordingSink> files(new RecordingSink);
  client->Set_FileEvent(files.get());
  // A node from the earlier tree is refused too, before any transfer begins.
  EXPECT_EQ(E_UNEXPECTED, client->Download(readme.get()));
  EXPECT_EQ(log_->Lines.back(), qxos::missingUpdateKeyText);
  EXPECT_TRUE(files->Events.empty()) << "no transfer was begun";
  EXPECT_FALSE(fs::exists(staging_)) << "neither the manifest nor a file was staged";
}

TEST_F(UpdateClientTest, ACancelledTransferLeavesNothingStaged) {
  // The sink asks to cancel at its second progress report; the count staying at 2 shows the
  // transfer stopped there, and no partial file may remain in staging.
  writeBytes(served("big.bin"), std::string(40000, 'x'));
  auto client = makeClient();
  ASSERT_EQ(S_OK, connect(*client));
  qxcom::ComPtr<RecordingSink> files(new RecordingSink);
  files->cancelAfter = 2;
  client->Set_FileEvent(files.get());
  auto big = find(tree(*client), "big.bin");
  ASSERT_TRUE(big);
  EXPECT_EQ(E_UNEXPECTED, client->Download(big.get()));
  EXPECT_EQ(lastError().code, QX_ERR_VKN_EXCEPTION);
  EXPECT_EQ(log_->Lines.back(), "用户取消了文件下载");
  EXPECT_EQ(files->progressCount, 2);
  EXPECT_FALSE(fs::exists(fs::path(staging_) / "big.bin"));
  fs::remove(served("big.bin"));
}

TEST_F(UpdateClientTest, OnlyTreeNodesAreDownloaded) {
  auto client = makeClient();
  ASSERT_EQ(S_OK, connect(*client));
  qxcom::ComPtr<RecordingSink> notANode(new RecordingSink);
  // Download accepts only nodes of a file tree: another COM object or null is refused as an
  // invalid argument.
  EXPECT_EQ(E_INVALIDARG, client->Download(notANode.get()));
  EXPECT_EQ(E_INVALIDARG, client->Download(nullptr));
}

}  // namespace
}  // namespace quote_com_test
