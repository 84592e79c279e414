// The binding of the proxy library, and "网络设置" with its speed test over a
// session factory whose router tests are scripted per address, its proxy
// fields over a recording proxy library, and the add-server dialog.
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "plugins/shell/dlg_AddServer.h"
#include "plugins/shell/dlg_Login.h"
#include "plugins/shell/dlg_NetworkSetting.h"
#include "plugins/shell/un_RelayBinding.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "relay/vknrelay.h"
#include "tests/fakes/hang_guard.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <dlfcn.h>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using qxcom::ComPtr;
using qxshelltest::TShellHost;
using qxshelltest::TTestConfigFactory;

// Our declaration of the library's table has the library's layout.
static_assert(sizeof(TRelayTable) == sizeof(TvknrelayTable));
// With the size check above, a table whose two entries sat at other offsets fails the build
// instead of calling the wrong entry at run time.
static_assert(offsetof(TRelayTable, SetConfig) == offsetof(TvknrelayTable, SetConfig));
static_assert(offsetof(TRelayTable, SetLogPath) == offsetof(TvknrelayTable, SetLogPath));

// ---------------------------------------------------------------------------
// Loading the library
// ---------------------------------------------------------------------------

TEST(RelayBinding, OnlyALibraryGivenByAbsolutePathWithItsExportIsBound) {
  // Path is handed to LoadRelayLibrary as is; Bound says whether a non-null table is expected
  // back.
  struct Case {
    const char* Path;
    bool Bound;
  } cases[] = {
      {"/nonexistent/vknrelay.so", false},
      {"vknrelay.so", false},   // never through a search path
      {QX_COM_LIBRARY, false},  // a library without the export
      {RELAY_STUB_LIBRARY, true},
  };
  // SCOPED_TRACE tags any failure with the path of its case, so one loop can cover every kind of
  // refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(LoadRelayLibrary(c.Path) != nullptr, c.Bound);
  }
}

// Binds the stub library, then reads back what the stub received, through two exports of its own
// that report the last texts passed to it.
TEST(RelayBinding, TheLogPathAndConfigurationReachTheLibraryUnchanged) {
  const TRelayTable* table = LoadRelayLibrary(RELAY_STUB_LIBRARY);
  ASSERT_TRUE(table);
  // RTLD_NOLOAD yields a handle only for a library already in the process, so a non-null result
  // shows that LoadRelayLibrary kept the stub loaded.
  void* stub = ::dlopen(RELAY_STUB_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(stub) << "the bound library stays loaded";
  const auto lastLogPath = reinterpret_cast<const char* (*)()>(::dlsym(stub, "StubRelayLastLogPath"));
  const auto lastConfig = reinterpret_cast<const char* (*)()>(::dlsym(stub, "StubRelayLastConfig"));

  // The relay calls below go through whichever table was set last, so the stub's table must be
  // installed before the log folder and configuration are sent.
  SetRelayTable(table);
  SetRelayLogFolder(QStringLiteral("/tmp/青霄/Log/"));
  // The folder keeps its trailing slash and the file name is appended, giving "/tmp/青霄/Log/" +
  // "vknrelay.log"; the non-ASCII path reaches the library as UTF-8 bytes.
  EXPECT_STREQ(lastLogPath(), "/tmp/青霄/Log/vknrelay.log");
  // Host, port 1080, type, user "u" and an empty password.
  const TProxyInfoItem proxy{QStringLiteral("代理.example"), 1080, QStringLiteral("SOCKS5"), QStringLiteral("u"), {}};
  // RelaySetConfig() takes the set-config entry from the table that is current now; ApplyToRelay
  // reports whether that entry accepted the text.
  EXPECT_TRUE(TProxyInfoItems::ApplyToRelay(proxy, RelaySetConfig()));
  EXPECT_EQ(QString::fromUtf8(lastConfig()), ProxyConfigText(proxy));
  EXPECT_TRUE(SwitchRelayOff());
  EXPECT_STREQ(lastConfig(), "ProxyType=NONE");

  // With no table, RelaySetConfig() is false and applying a proxy fails, yet switching off still
  // reports success.
  SetRelayTable(nullptr);
  EXPECT_FALSE(RelaySetConfig());
  EXPECT_TRUE(SwitchRelayOff()) << "switching off needs no library";
  EXPECT_FALSE(TProxyInfoItems::ApplyToRelay(proxy, RelaySetConfig()));
}

// ---------------------------------------------------------------------------
// A session factory whose router tests are scripted by address
// ---------------------------------------------------------------------------

// "fast:*" answers 5 ms at once, "ok:*" 150 ms, "down:*" -1, "throw:*" raises;
// "slow:*" waits until its call number is released and answers 100 × it.
class TRouterFactory final : public qxcom::RefCounted<TRouterFactory, ICommonSessionFactory> {
 public:
  // Lets a query for IID_ICommonSessionFactory find this object, which is how the dialog's speed
  // test reaches it through the host.
  static constexpr qxcom::InterfaceEntry<TRouterFactory> interfaceTable[] = {
      qxcom::interfaceEntry<TRouterFactory, ICommonSessionFactory>(IID_ICommonSessionFactory)};

  // Only TestRouter is scripted; the session calls answer E_NOTIMPL.
  HRESULT CreateSession(BSTR, BSTR, ICommonSession**) override { return E_NOTIMPL; }
  HRESULT CreateSessionWithKey(BSTR, BSTR, BSTR, ICommonSession**) override { return E_NOTIMPL; }
  HRESULT Get_NeedUpdateEvent(Iqx2NeedUpdateEvent**) override { return E_NOTIMPL; }
  HRESULT Set_NeedUpdateEvent(Iqx2NeedUpdateEvent*) override { return E_NOTIMPL; }
  // Runs on the dialog's test threads, so every counter is read and written under Lock.
  int32_t TestRouter(const char* Address) override {
    const std::string address(Address);
    // The kind is the text before the first colon; with no colon, find gives npos and substr keeps
    // the whole string, so "down" stays "down".
    const std::string kind = address.substr(0, address.find(':'));
    std::unique_lock<std::mutex> lock(Lock);
    // Counted before the kind is judged, so refused, failing and throwing addresses are counted
    // too.
    Tested[address]++;
    if (kind == "fast") return 5;
    if (kind == "ok") return 150;
    if (kind == "throw") throw std::runtime_error("router test broke");
    // Any kind not named above, "down" among them, answers -1.
    if (kind != "slow") return -1;
    // Slow calls are numbered across all addresses in the order they arrive, not per address, so
    // the second slow call anywhere is call 2.
    const int call = ++SlowCalls;
    // The wait releases Lock while blocked, so Let, TimesTested and SlowCallsStarted can still
    // run; the predicate guards against spurious wake-ups.
    Changed.wait(lock, [&] { return Released >= call; });
    // For example, the second slow call answers 200 once Let(2) or any higher number has run.
    return 100 * call;
  }

  // Lets the slow calls up to Call answer.
  void Let(int Call) {
    const std::lock_guard<std::mutex> guard(Lock);
    Released = Call;
    Changed.notify_all();
  }
  // operator[] inserts a zero for an address never seen, so an untested address reads as 0.
  int TimesTested(const std::string& Address) {
    const std::lock_guard<std::mutex> guard(Lock);
    return Tested[Address];
  }
  // Counts slow calls as they start, including those still blocked in the wait.
  int SlowCallsStarted() {
    const std::lock_guard<std::mutex> guard(Lock);
    return SlowCalls;
  }
  // Each test thread holds the factory until it has handed its result over:
  // the references beyond those at rest count the threads still running.
  uint32_t References() {
    // Release returns the count it leaves behind, which equals the count before the AddRef, so the
    // count is read without changing it.
    AddRef();
    return Release();
  }

 private:
  // Guards Tested, SlowCalls and Released, and is the mutex Changed waits with.
  std::mutex Lock;
  std::condition_variable Changed;
  std::map<std::string, int> Tested;
  // Numbers of the slow calls started so far; it is also the number given to the next one.
  int SlowCalls = 0;
  // The highest slow call number allowed to answer; 0 holds every slow call.
  int Released = 0;
};

// A proxy library in this process that records the texts and can refuse them.
struct TRecordingRelay {
  // Static, because the table holds plain function pointers that can carry no object; the fixture
  // clears both fields before each test, as statics outlive a test.
  static inline QStringList Texts;
  static inline bool Refuse = false;
  static int32_t SetConfig(const char* Text) {
    Texts << QString::fromUtf8(Text);
    // -1 stands for a refused text and 0 for an accepted one, as the dialog tests expect.
    return Refuse ? -1 : 0;
  }
  static int32_t SetLogPath(const char*) { return 0; }
  // Entries go in TRelayTable's member order, SetConfig first, because this is aggregate
  // initialisation.
  static constexpr TRelayTable Table{&SetConfig, &SetLogPath};
};

// Keeps the event loop running so queued reports from test threads are delivered; it gives up
// after the hang guard and returns false, letting an ASSERT fail instead of hanging.
template <class Predicate>
bool WaitFor(Predicate Done) {
  return QTest::qWaitFor(Done, qxtest::kHangGuardMs);
}

class NetworkSettings : public ::testing::Test {
 protected:
  // Fonts are set once per suite on the application shared by every test.
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }
  // Members are built before this body, so the plugin is already started when the two factories
  // are offered to the host.
  NetworkSettings() {
    host->Offer(IID_Iqx2ConfigFactory, static_cast<Iqx2ConfigFactory*>(configs.get()));
    host->Offer(IID_ICommonSessionFactory, static_cast<ICommonSessionFactory*>(routers.get()));
    TRecordingRelay::Texts.clear();
    TRecordingRelay::Refuse = false;
    // Each test starts without a proxy library; those that need one install the recording table
    // themselves.
    SetRelayTable(nullptr);
  }
  ~NetworkSettings() override {
    // Releases any slow call still blocked, so no thread stays waiting on the factory after the
    // test.
    routers->Let(1000);  // no test thread stays waiting
    SetRelayTable(nullptr);
    plugin->Finalize();
  }

  // The built-in entries and the user's own at the given addresses.
  void LoadServers(std::initializer_list<std::pair<const char16_t*, const char16_t*>> Entries) {
    // Each entry becomes one Server2.<n> value split at the first colon; {u"好", u"ok:1"} yields
    // Server2.0 = "Address=ok\tPort=1\tCaption=好".
    auto& values = configs->Config->Values;
    int n = 0;
    for (const auto& [caption, address] : Entries) {
      const QString text = QString::fromUtf16(address);
      values[u"Server2." + QString::number(n++).toStdU16String()] =
          (QStringLiteral("Address=") + text.section(u':', 0, 0) + QStringLiteral("\tPort=") + text.section(u':', 1) +
           QStringLiteral("\tCaption=") + QString::fromUtf16(caption))
              .toStdU16String();
    }
    // The count is written even for an empty list, so Server2.Count is "0" then.
    values[u"Server2.Count"] = QString::number(n).toStdU16String();
    // Both lists read the same configuration, so proxy values a test stores before the call are
    // picked up here.
    Servers.LoadFromConfig(configs->Config.get());
    Proxies.LoadFromConfig(configs->Config.get());
  }
  std::unique_ptr<Tdlgnetworksetting> Open() {
    auto dialog = std::make_unique<Tdlgnetworksetting>(nullptr);
    // Messages are recorded and answered with IDOK at once, so no modal box blocks the test.
    dialog->Ask = [this](const QString& Text, const QString&, unsigned) {
      Messages << Text;
      return qxui::IDOK;
    };
    dialog->SetServerList(&Servers);
    dialog->SetProxyList(&Proxies);
    dialog->show();
    // Lets the shown dialog handle its pending events before the test touches its widgets.
    QCoreApplication::processEvents();
    return dialog;
  }
  // A linear search of the caption column; -1 when no row has the caption.
  static int RowOf(Tdlgnetworksetting& Dialog, const QString& Caption) {
    for (int row = 0; row < Dialog.Grid()->rowCount(); ++row)
      if (Dialog.Grid()->item(row, Tdlgnetworksetting::colCaption)->text() == Caption) return row;
    return -1;
  }
  static QString Delay(Tdlgnetworksetting& Dialog, const QString& Caption) {
    return Dialog.Grid()->item(RowOf(Dialog, Caption), Tdlgnetworksetting::colDelay)->text();
  }
  static void Uncheck(Tdlgnetworksetting& Dialog, int Row) {
    Dialog.Grid()->item(Row, Tdlgnetworksetting::colCheck)->setCheckState(Qt::Unchecked);
  }
  // Only the rows of the given captions stay checked.
  static void CheckOnly(Tdlgnetworksetting& Dialog, const QStringList& Captions) {
    for (int row = 0; row < Dialog.Grid()->rowCount(); ++row)
      if (!Captions.contains(Dialog.Grid()->item(row, Tdlgnetworksetting::colCaption)->text())) Uncheck(Dialog, row);
  }

  // Built in declaration order: host first, since the plugin is started with it two members below.
  ComPtr<TShellHost> host{new TShellHost};
  ComPtr<TTestConfigFactory> configs{new TTestConfigFactory};
  ComPtr<TRouterFactory> routers{new TRouterFactory};
  // Finalized in the fixture's destructor, after routers has released the blocked calls.
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  TServerAddressItems Servers;
  TProxyInfoItems Proxies;
  QStringList Messages;
};

// ---------------------------------------------------------------------------
// Speed test
// ---------------------------------------------------------------------------

// Its border is a dialog's: one size, no resize handle below it.
TEST_F(NetworkSettings, TheDialogAndItsAddServerFormKeepOneSize) {
  // One user entry is enough; the size checks do not depend on the list.
  LoadServers({{u"快", u"fast:1"}});
  auto dialog = Open();
  EXPECT_EQ(dialog->minimumSize(), QSize(470, 470));
  EXPECT_EQ(dialog->maximumSize(), QSize(470, 470));
  // The add-server form is parented to the dialog, and its minimum and maximum sizes must be
  // equal.
  TdlgAddServer add(dialog.get());
  EXPECT_EQ(add.minimumSize(), add.maximumSize());
}

TEST_F(NetworkSettings, EachCheckedRouterShowsItsDelayAndFailuresShowError) {
  // The built-in entries take this address, so they are tested as "down:9012" and answer -1.
  host->Values[u"ServerAddress1"] = u"down";  // the first two built-in entries
  LoadServers({{u"好", u"ok:1"}, {u"断", u"down:2"}, {u"坏", u"throw:3"}, {u"不测", u"ok:4"}});
  auto dialog = Open();
  // Ten built-in rows plus the four user entries.
  EXPECT_EQ(dialog->Grid()->rowCount(), 14);
  EXPECT_EQ(dialog->TestButton()->text(), "测速");
  // One built-in row is kept, so built-in and user entries are measured in the same run.
  CheckOnly(*dialog, {"联通服务器1", "好", "断", "坏"});
  dialog->TestButton()->click();
  // Checked rows show the placeholder at once, before any thread has answered.
  EXPECT_EQ(Delay(*dialog, "好"), "测速...");
  // Testing stays true until every checked row has reported.
  ASSERT_TRUE(WaitFor([&] { return !dialog->Testing(); }));

  EXPECT_EQ(Delay(*dialog, "好"), "150");
  EXPECT_EQ(Delay(*dialog, "断"), "错误");
  EXPECT_EQ(Delay(*dialog, "坏"), "错误");
  EXPECT_EQ(Delay(*dialog, "联通服务器1"), "错误");
  EXPECT_EQ(Delay(*dialog, "不测"), "") << "an unchecked row is not tested";
  EXPECT_EQ(routers->TimesTested("ok:4"), 0);
  EXPECT_EQ(routers->TimesTested("down:9012"), 1) << "a built-in entry is tested at the default port";
  EXPECT_EQ(dialog->TestButton()->text(), "测速(&S)");
  // A throwing router test marks its row as an error and logs the exception's text after a fixed
  // prefix.
  EXPECT_TRUE(host->LogLines->Lines.contains("测速异常：router test broke"));
}

TEST_F(NetworkSettings, ALateThreadOfAStoppedTestNeverEndsTheNextOne) {
  LoadServers({{u"慢", u"slow:1"}, {u"快", u"fast:2"}});
  auto dialog = Open();
  // The count at rest, before any test thread holds the factory.
  const uint32_t atRest = routers->References();
  CheckOnly(*dialog, {"慢", "快"});
  dialog->TestButton()->click();
  // The fast row has its result and the slow call is blocked, so the test is still running.
  ASSERT_TRUE(WaitFor([&] { return Delay(*dialog, "快") == "5" && routers->SlowCallsStarted() == 1; }));
  EXPECT_TRUE(dialog->Testing()) << "the slow router is still measured";
  // A click while testing stops it: Testing turns false at once, and the slow row keeps its
  // placeholder.
  dialog->TestButton()->click();  // stop
  EXPECT_FALSE(dialog->Testing());
  EXPECT_EQ(Delay(*dialog, "慢"), "测速...");

  // The second run tests both rows again; only its slow call, number 2, is left running.
  dialog->TestButton()->click();  // a second test while the first thread still runs
  ASSERT_TRUE(WaitFor([&] { return routers->SlowCallsStarted() == 2 && dialog->RunningTests() == 1; }));
  EXPECT_EQ(Delay(*dialog, "快"), "5");
  // The first run's slow call answers 100; its thread then lets the factory go, leaving one extra
  // reference, the second run's.
  routers->Let(1);  // the first test's thread ends late
  ASSERT_TRUE(WaitFor([&] { return routers->References() == atRest + 1; }));
  QCoreApplication::processEvents();  // its report
  // The stopped run's report does not count down the new run, and its value does not overwrite the
  // row the new run is waiting on.
  EXPECT_TRUE(dialog->Testing()) << "the late thread does not count down the second test";
  EXPECT_EQ(dialog->RunningTests(), 1);
  EXPECT_EQ(Delay(*dialog, "慢"), "测速...") << "the row waits for the second test's result";

  // Call 2 answers 100 × 2, so the row shows "200".
  routers->Let(2);
  ASSERT_TRUE(WaitFor([&] { return !dialog->Testing(); }));
  EXPECT_EQ(Delay(*dialog, "慢"), "200");
}

TEST_F(NetworkSettings, AStoppedTestsLateResultStillLandsInItsRow) {
  LoadServers({{u"慢", u"slow:1"}});
  auto dialog = Open();
  CheckOnly(*dialog, {"慢"});
  dialog->TestButton()->click();
  // Stopped straight away; the call is released only afterwards.
  dialog->TestButton()->click();
  routers->Let(1);
  // Although the run was stopped, its late value is still written to the row.
  ASSERT_TRUE(WaitFor([&] { return Delay(*dialog, "慢") == "100"; }));
  EXPECT_FALSE(dialog->Testing());
}

TEST_F(NetworkSettings, ThreadsOutliveDeletedRowsAndTheDialogItself) {
  LoadServers({{u"慢", u"slow:1"}, {u"慢二", u"slow:2"}});
  auto dialog = Open();
  const uint32_t atRest = routers->References();
  CheckOnly(*dialog, {"慢", "慢二"});
  dialog->TestButton()->click();
  // Both slow calls are blocked before a row is deleted.
  ASSERT_TRUE(WaitFor([&] { return routers->SlowCallsStarted() == 2; }));
  dialog->Grid()->selectRow(RowOf(*dialog, "慢"));
  // The row and its list entry go while that row's thread still runs.
  dialog->DeleteServers();
  EXPECT_EQ(RowOf(*dialog, "慢"), -1);
  EXPECT_EQ(Servers.IndexOfCaption("慢"), -1);
  // The deleted row's thread answers; the run continues, since the other slow call is still
  // blocked.
  routers->Let(1);
  ASSERT_TRUE(WaitFor([&] { return routers->References() == atRest + 1; }));
  QCoreApplication::processEvents();  // the deleted row's report
  EXPECT_TRUE(dialog->Testing());
  routers->Let(2);
  // Reaching the end shows the deleted row's thread was counted down too.
  ASSERT_TRUE(WaitFor([&] { return !dialog->Testing(); })) << "the deleted row's thread still counted down";

  dialog->TestButton()->click();
  // Only the remaining slow row is tested, and it becomes call 3.
  ASSERT_TRUE(WaitFor([&] { return routers->SlowCallsStarted() == 3; }));
  dialog.reset();  // closed and freed while its thread runs
  routers->Let(3);
  // Returning to the count at rest shows the thread finished and let the factory go after its
  // dialog was freed.
  EXPECT_TRUE(WaitFor([&] { return routers->References() == atRest; })) << "the late report finds no dialog";
  // Delivers any report still queued, with no dialog left to take it.
  QCoreApplication::processEvents();
}

TEST_F(NetworkSettings, ClosingTheDialogStopsTheTest) {
  LoadServers({{u"慢", u"slow:1"}});
  auto dialog = Open();
  CheckOnly(*dialog, {"慢"});
  dialog->TestButton()->click();
  // Closing stops the run at once; the blocked call is released only by the fixture's destructor.
  dialog->reject();
  EXPECT_FALSE(dialog->Testing());
  EXPECT_EQ(dialog->TestButton()->text(), "测速(&S)");
}

TEST_F(NetworkSettings, WithNothingCheckedTheTestEndsAtOnce) {
  // The ten built-in rows are still present with no user entries.
  LoadServers({});
  auto dialog = Open();
  // An empty list clears every check, so the click has nothing to start and the run ends at once.
  CheckOnly(*dialog, {});
  dialog->TestButton()->click();
  EXPECT_FALSE(dialog->Testing());
  EXPECT_EQ(Delay(*dialog, "联通服务器1"), "");
}

TEST_F(NetworkSettings, TheDelayColumnSortsByValueWithMarkersLast) {
  LoadServers({{u"好", u"ok:1"}, {u"快", u"fast:2"}, {u"断", u"down:3"}});
  auto dialog = Open();
  CheckOnly(*dialog, {"好", "快", "断"});
  dialog->TestButton()->click();
  ASSERT_TRUE(WaitFor([&] { return !dialog->Testing(); }));
  // Emitted directly, as a click on the header would be; the results sort 5, 150, then the error
  // marker.
  dialog->Grid()->horizontalHeader()->sectionClicked(Tdlgnetworksetting::colDelay);
  QStringList order;
  for (int row = 0; row < 3; ++row) order << dialog->Grid()->item(row, Tdlgnetworksetting::colDelay)->text();
  EXPECT_EQ(order, QStringList({"5", "150", "错误"}));
  // Row 12 is the last of thirteen rows (ten built-in plus three user entries); rows never
  // measured sort after the error marker.
  EXPECT_EQ(dialog->Grid()->item(12, Tdlgnetworksetting::colDelay)->text(), "") << "untested rows last";
}

// ---------------------------------------------------------------------------
// Choosing, adding and deleting servers
// ---------------------------------------------------------------------------

TEST_F(NetworkSettings, TheChosenServerIsShownAndChangedByButtonOrDoubleClick) {
  // The last server chosen is a built-in entry, and it opens as the third row.
  configs->Config->Values[u"Server.Last"] = u"电信服务器1";
  LoadServers({{u"自己的", u"ok:1"}});
  auto dialog = Open();
  EXPECT_EQ(dialog->CurrentServerBox()->text(), "电信服务器1");
  EXPECT_EQ(dialog->Grid()->currentRow(), 2);

  dialog->Grid()->setCurrentCell(RowOf(*dialog, "自己的"), Tdlgnetworksetting::colCaption);
  dialog->SetCurrentButton()->click();
  // Index 10, because the user entry comes after the ten built-in ones.
  EXPECT_EQ(Servers.ActiveIndex(), 10);
  EXPECT_EQ(dialog->CurrentServerBox()->text(), "自己的");
  emit dialog->Grid()->cellDoubleClicked(0, Tdlgnetworksetting::colCaption);
  dialog->Grid()->setCurrentCell(0, Tdlgnetworksetting::colCaption);
  emit dialog->Grid()->cellDoubleClicked(0, Tdlgnetworksetting::colCaption);
  // After a double-click on the current row 0, the first built-in entry is the chosen one.
  EXPECT_EQ(Servers.ActiveIndex(), 0);
  EXPECT_EQ(dialog->CurrentServerBox()->text(), "联通服务器1");
}

TEST_F(NetworkSettings, TheAddServerDialogChecksItsFieldsInOrder) {
  struct Case {
    const char* Name;
    const char* Address;
    const char* Port;
    const char* Warning;  // "" when accepted
    const char* NameAfter;
  } cases[] = {
      {"", "", "9012", "请输入服务器地址。", ""},
      {"甲", "10.0.0.1", "0", "请输入正确的服务器端口。", "甲"},
      {"甲", "10.0.0.1", "65535", "请输入正确的服务器端口。", "甲"},
      {"甲", "10.0.0.1", "x", "请输入正确的服务器端口。", "甲"},
      {"甲", "10.0.0.1", "65534", "", "甲"},
      {"", "10.0.0.1", "9013", "", "10.0.0.1:9013"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Address) + ":" + c.Port);
    TdlgAddServer dialog(nullptr);
    QStringList warnings;
    dialog.Ask = [&](const QString& Text, const QString&, unsigned) {
      warnings << Text;
      return qxui::IDOK;
    };
    dialog.NameEdit()->setText(QString::fromUtf8(c.Name));
    dialog.AddressEdit()->setText(QString::fromUtf8(c.Address));
    dialog.PortEdit()->setText(QString::fromUtf8(c.Port));
    dialog.OkButton()->click();
    EXPECT_EQ(warnings.join(""), QString::fromUtf8(c.Warning));
    // Any warning leaves the form rejected; an empty warning text means it was accepted.
    EXPECT_EQ(dialog.result(), *c.Warning ? QDialog::Rejected : QDialog::Accepted);
    EXPECT_EQ(dialog.ServerName(), QString::fromUtf8(c.NameAfter));
  }
}

TEST_F(NetworkSettings, AnAddedServerBecomesACheckedChosenRowUnlessItsNameIsTaken) {
  LoadServers({{u"Mine", u"ok:1"}});
  auto dialog = Open();
  QString name = "mine", address = "10.0.0.2";
  // Replaces the form's modal run: fills in and submits the form, then returns its result.
  dialog->RunAddServer = [&](TdlgAddServer& Add) {
    Add.NameEdit()->setText(name);
    Add.AddressEdit()->setText(address);
    Add.PortEdit()->setText("9100");
    Add.OkButton()->click();
    return Add.result();
  };
  dialog->AddButton()->click();
  // "mine" collides with "Mine", so captions are compared ignoring case and nothing is added.
  EXPECT_EQ(Messages, QStringList({"名称为“mine”的服务器已经存在"}));
  // Ten built-in entries plus the existing user entry.
  EXPECT_EQ(Servers.Count(), 11);

  name = "新的";
  dialog->AddButton()->click();
  ASSERT_EQ(Servers.Count(), 12);
  // The new entry is appended at index 11, becomes the chosen server, and its row is checked and
  // made current.
  EXPECT_EQ(Servers.Item(11).Address, "10.0.0.2");
  EXPECT_EQ(Servers.Item(11).Port, 9100);
  EXPECT_EQ(Servers.ActiveIndex(), 11);
  EXPECT_EQ(dialog->CurrentServerBox()->text(), "新的");
  const int row = RowOf(*dialog, "新的");
  EXPECT_EQ(dialog->Grid()->currentRow(), row);
  EXPECT_EQ(dialog->Grid()->item(row, Tdlgnetworksetting::colCheck)->checkState(), Qt::Checked);
}

TEST_F(NetworkSettings, BuiltInServersAreNeverDeleted) {
  LoadServers({{u"一", u"ok:1"}, {u"二", u"ok:2"}});
  auto dialog = Open();
  auto* grid = dialog->Grid();
  // Lets two rows be selected together.
  grid->setSelectionMode(QAbstractItemView::MultiSelection);
  grid->selectRow(RowOf(*dialog, "一"));
  grid->selectRow(RowOf(*dialog, "电信服务器2"));
  dialog->DeleteServers();
  // A selection that holds one built-in row deletes nothing at all, not even the user rows
  // selected with it.
  EXPECT_EQ(Messages, QStringList({"电信服务器2是内置服务器，不能删除。"}));
  EXPECT_EQ(Servers.Count(), 12);
  EXPECT_FALSE(Servers.Modified());

  grid->clearSelection();
  grid->selectRow(RowOf(*dialog, "一"));
  grid->selectRow(RowOf(*dialog, "二"));
  dialog->DeleteServers();
  // Only user rows selected, so both go, from the list and from the grid.
  EXPECT_EQ(Servers.Count(), 10);
  EXPECT_EQ(grid->rowCount(), 10);
  EXPECT_TRUE(Servers.Modified());
}

// ---------------------------------------------------------------------------
// Proxy
// ---------------------------------------------------------------------------

TEST_F(NetworkSettings, WithoutTheProxyLibraryTheProxyGroupIsGreyAndSwitchingOffWorks) {
  LoadServers({});
  auto dialog = Open();
  // With no table the proxy fields are disabled, while switching off still succeeds and the dialog
  // closes.
  EXPECT_FALSE(dialog->ProxyGroup()->isEnabled());
  EXPECT_TRUE(dialog->ApplyProxy());
  dialog->TestProxyButton()->click();
  EXPECT_EQ(Messages, QStringList({"您已经设置成不使用代理。"}));
  dialog->CloseButton()->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(NetworkSettings, TheProxyFieldsEditTheFirstEntryAndReachTheLibrary) {
  SetRelayTable(&TRecordingRelay::Table);
  // ProxyServer.1 is the first entry, Item(0); no active index is stored, so the dialog opens set
  // to no proxy.
  configs->Config->Values[u"ProxyServer.1"] =
      u"Address=proxy.lan\tPort=3128\tType=SOCKS9\tUser=u1\tPassword=enc1:broken";
  LoadServers({});
  auto dialog = Open();
  EXPECT_TRUE(dialog->ProxyGroup()->isEnabled());
  EXPECT_EQ(dialog->ProxyChoiceBox()->currentText(), "不使用代理");
  EXPECT_FALSE(dialog->ProxyAddressEdit()->isEnabled());

  dialog->ProxyChoiceBox()->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so it is
  // emitted by hand to fill the fields.
  emit dialog->ProxyChoiceBox()->activated(1);
  EXPECT_EQ(dialog->ProxyAddressEdit()->text(), "proxy.lan");
  EXPECT_EQ(dialog->ProxyPortEdit()->text(), "3128");
  // A stored type missing from the list shows the list's first type.
  EXPECT_EQ(dialog->ProxyTypeBox()->currentText(), "HTTP") << "a type not in the list shows the first";
  EXPECT_TRUE(dialog->ProxyAddressEdit()->isEnabled());

  // A port that is not a number keeps the dialog open, shows the error and sends nothing to the
  // library.
  dialog->ProxyPortEdit()->setText("80a");
  dialog->CloseButton()->click();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Messages, QStringList({"代理设置错误，请重新输入代理服务器信息。"}));
  EXPECT_TRUE(TRecordingRelay::Texts.isEmpty());
  // The speed test applies the proxy before it starts, so the same error stops it and a second
  // message is shown.
  dialog->TestButton()->click();
  EXPECT_FALSE(dialog->Testing()) << "the speed test applies the proxy first";
  EXPECT_EQ(Messages.size(), 2);

  dialog->ProxyTypeBox()->setCurrentText("SOCKS5");
  dialog->ProxyPortEdit()->setText("1080");
  dialog->ProxyPasswordEdit()->setText("秘密");
  dialog->CloseButton()->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Proxies.ActiveIndex(), 0);
  EXPECT_EQ(Proxies.Item(0).Type, "SOCKS5");
  EXPECT_EQ(Proxies.Item(0).Password, "秘密");
  // The library gets CRLF-separated keys; the stored user is kept and the new password replaces
  // the stored one.
  EXPECT_EQ(TRecordingRelay::Texts,
            QStringList({"ProxyType=SOCKS5\r\nProxyHost=proxy.lan\r\nProxyPort=1080\r\nUser=u1\r\npassword=秘密"}));
}

TEST_F(NetworkSettings, SwitchingOffTellsTheLibraryAndARefusalKeepsTheDialogOpen) {
  SetRelayTable(&TRecordingRelay::Table);
  // An active index of 0 opens the dialog with the first proxy in use.
  configs->Config->Values[u"ProxyServer.ActiveIndex"] = u"0";
  configs->Config->Values[u"ProxyServer.1"] = u"Address=proxy.lan\tPort=3128\tType=HTTP";
  LoadServers({});
  auto dialog = Open();
  EXPECT_EQ(dialog->ProxyChoiceBox()->currentText(), "使用代理服务器");
  EXPECT_EQ(dialog->ProxyAddressEdit()->text(), "proxy.lan");

  // The library's -1 makes the proxy test show the settings error.
  TRecordingRelay::Refuse = true;
  dialog->TestProxyButton()->click();
  EXPECT_EQ(Messages, QStringList({"代理设置错误，请重新输入代理服务器信息。"}));

  TRecordingRelay::Refuse = false;
  dialog->ProxyChoiceBox()->setCurrentIndex(0);
  // Choosing no proxy clears the fields; closing then sends "ProxyType=NONE" and stores -1 as the
  // active index.
  emit dialog->ProxyChoiceBox()->activated(0);
  EXPECT_TRUE(dialog->ProxyAddressEdit()->text().isEmpty());
  dialog->CloseButton()->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Proxies.ActiveIndex(), -1);
  EXPECT_EQ(TRecordingRelay::Texts.last(), "ProxyType=NONE");
}

// ---------------------------------------------------------------------------
// From the login
// ---------------------------------------------------------------------------

TEST_F(NetworkSettings, TheLoginsNetworkOptionsSaveTheListsOnOk) {
  SetRelayTable(&TRecordingRelay::Table);
  // The network button is enabled here because the recording table is installed.
  TdlgLoginEx login(nullptr, false);
  login.Ask = [this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return qxui::IDOK;
  };
  EXPECT_TRUE(login.NetworkButton()->isEnabled());
  int answer = QDialog::Rejected;
  // Stands in for the modal run of the settings dialog; the value it returns decides whether the
  // login saves the lists.
  login.RunNetworkSettings = [&](Tdlgnetworksetting& Dialog) {
    Dialog.Ask = login.Ask;
    Dialog.RunAddServer = [](TdlgAddServer& Add) {
      Add.AddressEdit()->setText("10.1.1.1");
      Add.OkButton()->click();
      return Add.result();
    };
    Dialog.AddServer();
    Dialog.ProxyChoiceBox()->setCurrentIndex(1);
    emit Dialog.ProxyChoiceBox()->activated(1);
    Dialog.ProxyAddressEdit()->setText("p.lan");
    Dialog.ProxyPortEdit()->setText("8081");
    Dialog.CloseButton()->click();
    return answer;
  };
  // The dialog's work is done, but the Rejected answer leaves the configuration unsaved.
  login.NetworkButton()->click();
  EXPECT_EQ(configs->Config->Saves, 0) << "a cancelled dialog saves nothing";

  answer = QDialog::Accepted;
  // The second add finds the first run's entry, still in memory, shows the message and adds
  // nothing.
  login.NetworkButton()->click();
  EXPECT_EQ(configs->Config->Saves, 1);
  // Only user entries are saved: one entry, chosen as the last server, with the first proxy
  // active.
  EXPECT_EQ(configs->Config->Values[u"Server2.Count"], u"1");
  EXPECT_EQ(configs->Config->Values[u"Server.Last"], u"10.1.1.1:9012");
  EXPECT_EQ(configs->Config->Values[u"ProxyServer.ActiveIndex"], u"0");
  // Ten built-in entries plus the single user entry.
  EXPECT_EQ(login.ServerBox()->count(), 11);
  EXPECT_EQ(login.ServerBox()->currentText(), "10.1.1.1:9012");
  EXPECT_EQ(Messages, QStringList({"名称为“10.1.1.1:9012”的服务器已经存在"}))
      << "the cancelled dialog's entry stays in the login's list in memory";
}

}  // namespace
