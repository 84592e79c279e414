// The whole login path through the real qxfeed.qx5, loaded as the host loads
// it: start-up over an empty store, the session factory from its entry, a
// login at the real glacier2router in front of the stand-in service, chunk
// clients that bring fund holdings into the store, and the update client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/quote/com/quote_host_fakes.h"
#include "platform/os/module.h"
#include "testbed/launcher/StandIn.h"
#include "tests/fakes/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quote_com_test::FakeHost;
using quote_com_test::FakeLog;
using qxcom::ComPtr;
using qxcom::WideString;

// The module handle is released instead of being left to the local object, because the entry
// address is used after this function returns.
TVKNQueryInterface entry() {
  qxos::Module module = qxos::Module::load(QX_FEED_PLUGIN);
  auto address = reinterpret_cast<TVKNQueryInterface>(module.require("VKNQueryInterface"));
  module.release();
  return address;
}

// The entry's answer already carries a reference, so it is attached without another AddRef.
template <class Interface>
ComPtr<Interface> ask(const GUID& iid) {
  IUnknown* answer = nullptr;
  EXPECT_EQ(entry()(iid, &answer), S_OK);
  return ComPtr<Interface>::attach(static_cast<Interface*>(answer));
}

// Reads the one-dimensional array of chunk ids out of the VARIANT; the bounds start at 0 and -1,
// so if they cannot be read the loop runs no times and the list is empty.
std::vector<int32_t> dueChunks(IChunkClient& client) {
  VARIANT ids{};
  EXPECT_EQ(S_OK, client.Get_DueChunks(&ids));
  std::vector<int32_t> out;
  int32_t lower = 0, upper = -1;
  SafeArrayGetLBound(ids.parray, 1, &lower);
  SafeArrayGetUBound(ids.parray, 1, &upper);
  for (int32_t i = lower; i <= upper; ++i) {
    int32_t id = 0;
    SafeArrayGetElement(ids.parray, &i, &id);
    out.push_back(id);
  }
  // VariantClear frees the array the client handed back.
  VariantClear(&ids);
  return out;
}

TEST(QuotePluginLogin, LogsInAndDownloadsThroughTheRouter) {
  qxtest::TempFolder folder;
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  // The market generator writes a small fixed data set (seed 7) that the service then serves; its
  // output is discarded and a non-zero exit stops the test.
  const std::string generate =
      std::string(QX_MARKETGEN) + " --size tiny --seed 7 --out " + (folder / "served") + " > /dev/null";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  // The service serves the generated data, works in its own folder and accepts the single user
  // demo with password pw.
  Testbed::StandInOptions options;
  options.dataDir = folder / "served";
  options.workDir = folder / "work";
  options.users = {{"demo", "pw"}};
  Testbed::StandIn standIn(options);

  // The folders the host settings below point to must exist before Initialize.
  for (const char* name : {"Log", "Data/OnLine", "Data/Env21", "Data/RunIndex", "Data/RunTemp", "User"})
    fs::create_directories(folder / name);
  ComPtr<FakeHost> host(new FakeHost);
  ComPtr<FakeLog> log(new FakeLog);
  // Besides the store folders, the router address and the update port and key come from the
  // running service, so both login and update reach it.
  host->Values = {{"logpath", folder / "Log/"},
                  {"datapath", folder / "Data/OnLine/"},
                  {"envpath", folder / "Data/Env21/"},
                  {"temppath", folder / "Data/RunIndex/"},
                  {"inipath", folder / "User/"},
                  {"tempdata", folder / "Data/RunTemp/"},
                  {"fixdb", "0"},
                  {"dbcachesize", "10485760"},
                  {"router", standIn.routerAddress()},
                  {"clientversion", "225"},
                  {"updateport", std::to_string(standIn.updatePort())},
                  {"updatekey", standIn.updateKey()}};
  // The plug-in finds the log through the host; its lines land in FakeLog and the last one is
  // checked at the end.
  host->offer(IID_IqxLog, log.get());
  // The plug-in object has to be initialised before the entry hands out the session factory.
  auto plugin = ask<Iqx2Plugin3>(IID_Iqx2Plugin3);
  ASSERT_EQ(S_OK, plugin->Initialize(host.get()));
  {
    // The session, chunk and update objects live in this block so they are all gone before the
    // plug-in object is released below.
    auto factory = ask<ICommonSessionFactory>(IID_ICommonSessionFactory);
    ASSERT_TRUE(factory);
    const WideString user(u"demo"), password(u"pw"), name(u"fundquarterstock");
    ComPtr<ICommonSession> session;
    // Creating the session is the login through the router.
    ASSERT_EQ(S_OK, factory->CreateSession(user.get(), password.get(), session.put()));

    ComPtr<IChunkClient> holdings;
    ASSERT_EQ(S_OK, session->CreateChunkClient(name.get(), holdings.put()));
    // Over an empty store the holdings client must list at least one chunk still to fetch.
    const auto ids = dueChunks(*holdings);
    ASSERT_FALSE(ids.empty());
    for (int32_t id : ids) EXPECT_EQ(S_OK, holdings->AddRequest(id, 1));
    EXPECT_EQ(S_OK, holdings->Download(0));
    EXPECT_EQ(S_OK, holdings->RemoveTempFiles());

    // A second login over the same store finds nothing due, because the first download stored
    // every chunk.
    ComPtr<ICommonSession> again;
    ASSERT_EQ(S_OK, factory->CreateSession(user.get(), password.get(), again.put()));
    ComPtr<IChunkClient> second;
    ASSERT_EQ(S_OK, again->CreateChunkClient(name.get(), second.put()));
    EXPECT_TRUE(dueChunks(*second).empty()) << "the holdings are in the store";

    // The update client comes from the entry, not from the session, and connects to the same
    // router with the same user.
    auto update = ask<Iqx2UpdateClient>(IID_Iqx2UpdateClient);
    const WideString router(qxcom::utf8ToUtf16(standIn.routerAddress()));
    ASSERT_EQ(S_OK, update->Connect(user.get(), password.get(), router.get()));
    // The file tree compares the local program folder with the served files and downloads into the
    // staging folder, where two of the served files are then expected.
    const WideString local(qxcom::utf8ToUtf16(folder / "program")), staging(qxcom::utf8ToUtf16(folder / "staging"));
    ComPtr<Iqx2FileTree> root;
    ASSERT_EQ(S_OK, update->GetFileTree(local.get(), staging.get(), root.put()));
    ASSERT_EQ(S_OK, update->Download(root.get()));
    EXPECT_TRUE(fs::exists(folder / "staging/version.txt"));
    EXPECT_TRUE(fs::exists(folder / "staging/qx50bin/readme.txt"));
  }
  // Dropping the last plug-in reference destroys it, and its destruction is the last line it logs.
  plugin.reset();
  EXPECT_EQ(log->Lines.back(), "qxfeed.qx5 Destroied");
}

}  // namespace
