// The data download manager and its download options over recording chunk
// clients, a session and a current user of this test: the queue and its
// states, the chunk loop with its batch saves, cancel and failure, the login
// failures, the texts of speed and progress, and the options tree.
#include "platform/com/thread_pump.h"
#include "platform/os/child_process.h"
#include "platform/ui/check_tree.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "platform/ui/main_thread_queue.h"
#include "plugins/shell/dlg_DownloadOption.h"
#include "plugins/shell/dlg_ExportKey.h"
#include "plugins/shell/dlg_IndexCalculator.h"
#include "plugins/shell/dlg_UpdateData.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_UpdateItemFetch.h"
#include "plugins/shell/un_qxshellModule.h"
#include "tests/fakes/close_during_load.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/load_gate.h"
#include "tests/fakes/queued_load.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qxcom::ComPtr;
using qxshelltest::TShellHost;

// What the service holds and what the clients were asked, per chunk name.
struct Service {
  std::map<std::string, std::vector<int32_t>> Changed;
  std::map<std::string, std::vector<int32_t>> All;
  QStringList Journal;       // "key call [id]"
  int32_t FailingChunk = 0;  // its download fails
  uint32_t FailingCode = 0;  // with this quote-module error code (none: a plain message)
  std::u16string FailingMessage;  // the message of the code's report
  std::function<void(int32_t Chunk)> WhileDownloading;
  std::function<void()> WhileSaving;
  std::function<HRESULT()> WhileListing;  // in CheckUpdate: its answer
  bool MakesNoClients = false;
};

template <class Derived, class I>
class RecordingClient : public qxcom::RefCounted<Derived, I> {
 public:
  RecordingClient(Service& Served, std::string Key) : Served(Served), Key(std::move(Key)) {}

  HRESULT Get_DueChunks(VARIANT* Result) override { return Answer(Served.Changed[Key], *Result); }
  HRESULT Download(int32_t) override {
    Note(u"download"_qs);
    if (Sink) Sink->OnProgress(0, 2, nullptr, nullptr);
    if (Served.WhileDownloading) Served.WhileDownloading(Requested);
    Downloaded += 1000;
    if (Requested == Served.FailingChunk && Served.FailingCode)
      return qxcom::safeCall(
          [&] {
            throw qxcom::OleError(E_UNEXPECTED, u"quote/com/COMChunkClient.cpp(16):\n" + Served.FailingMessage,
                                  Served.FailingCode);
          });
    if (Requested == Served.FailingChunk)
      return qxcom::safeCall([] { throw qxcom::OleError(E_FAIL, u"断线\r\n重试"); });
    return S_OK;
  }
  HRESULT Reserved5(int32_t) override { return S_OK; }
  HRESULT Get_ProgressEvent(IProgressEvent** Result) override {
    *Result = ComPtr<IProgressEvent>(Sink).detach();
    return S_OK;
  }
  HRESULT Set_ProgressEvent(IProgressEvent* Value) override {
    Sink = ComPtr<IProgressEvent>(Value);
    return S_OK;
  }
  HRESULT AddRequest(int32_t ChunkID, int32_t Force) override {
    Requested = ChunkID;
    Note(u"request "_qs + QString::number(ChunkID) + (Force ? u" forced"_qs : QString()));
    return S_OK;
  }
  HRESULT Get_RequestCount(int32_t* Result) override {
    *Result = 0;
    return S_OK;
  }
  HRESULT RemoveTempFiles() override {
    if (Served.WhileSaving) Served.WhileSaving();
    Note(u"save"_qs);
    return S_OK;
  }
  HRESULT Get_Progress(double* Done, double* Total) override {
    *Done = Downloaded;
    *Total = Downloaded / 2;  // 2,000 bytes a second
    return S_OK;
  }
  HRESULT CheckUpdate(VARIANT* Result) override {
    if (Served.WhileListing)
      if (const HRESULT answer = Served.WhileListing(); FAILED(answer)) return answer;
    return Answer(Served.All[Key], *Result);
  }
  HRESULT Reserved13(int32_t) override { return E_NOTIMPL; }
  HRESULT Clear() override { return S_OK; }

 protected:
  void Note(const QString& Call) { Served.Journal << QString::fromStdString(Key) + u' ' + Call; }

 private:
  static HRESULT Answer(const std::vector<int32_t>& IDs, VARIANT& Result) {
    Result.vt = VT_ARRAY | VT_I4;
    Result.parray = qxcom::makeIntArray(IDs);
    return S_OK;
  }

  Service& Served;
  const std::string Key;
  ComPtr<IProgressEvent> Sink;
  int32_t Requested = 0;
  double Downloaded = 0;
};

// Answers every typed chunk-client interface but the homework one.
class QuoteClient final : public RecordingClient<QuoteClient, IStockQuoteChunkClient> {
 public:
  static constexpr qxcom::InterfaceEntry<QuoteClient> interfaceTable[] = {
      qxcom::interfaceEntry<QuoteClient, IChunkClient>(IID_IChunkClient),
      qxcom::interfaceEntry<QuoteClient, IStockQuoteChunkClient>(IID_IStockQuoteChunkClient),
      qxcom::interfaceEntry<QuoteClient, IChunkClient>(IID_Iqx2FundNetValueClient),
      qxcom::interfaceEntry<QuoteClient, IChunkClient>(IID_Iqx2FundStockClient)};
  using RecordingClient::RecordingClient;
  HRESULT DownloadQuotes(int32_t) override {
    Note(u"base data"_qs);
    return S_OK;
  }
};

class HomeworkClient final : public RecordingClient<HomeworkClient, IHomeworkChunkClient> {
 public:
  static constexpr qxcom::InterfaceEntry<HomeworkClient> interfaceTable[] = {
      qxcom::interfaceEntry<HomeworkClient, IChunkClient>(IID_IChunkClient),
      qxcom::interfaceEntry<HomeworkClient, IHomeworkChunkClient>(IID_IHomeworkChunkClient)};
  using RecordingClient::RecordingClient;
  HRESULT DownloadHomework() override {
    Note(u"courses"_qs);
    return S_OK;
  }
  HRESULT DownloadHomeworkIndex() override {
    Note(u"lesson dates"_qs);
    return S_OK;
  }
};

class Session final : public qxcom::RefCounted<Session, ICommonSession> {
 public:
  static constexpr qxcom::InterfaceEntry<Session> interfaceTable[] = {
      qxcom::interfaceEntry<Session, ICommonSession>(IID_ICommonSession)};
  explicit Session(Service& Served) : Served(Served) {}
  HRESULT Reserved3(int32_t, int32_t) override { return S_OK; }
  HRESULT CreateChunkClient(BSTR Name, IChunkClient** Result) override {
    const std::string key = qxcom::utf16ToUtf8(qxshelltest::Text(Name));
    *Result = nullptr;
    if (Served.MakesNoClients) return E_FAIL;
    if (key == "homework")
      *Result = ComPtr<IChunkClient>(new HomeworkClient(Served, key)).detach();
    else
      *Result = ComPtr<IChunkClient>(new QuoteClient(Served, key)).detach();
    return S_OK;
  }
  HRESULT UpdateUserKey(BSTR, BSTR) override { return E_NOTIMPL; }

 private:
  Service& Served;
};

// A user whose login makes a session, or fails with a quote-module code.
class User final : public TDispatchedObject<User, Iqx2CurrentUser> {
 public:
  static constexpr qxcom::InterfaceEntry<User> interfaceTable[] = {
      qxcom::interfaceEntry<User, Iqx2CurrentUser>(IID_Iqx2CurrentUser)};
  explicit User(Service& Served) : Served(Served) {}
  ComPtr<ICommonSession> Current;
  uint32_t FailingCode = 0;
  int Logins = 0;
  int Dropped = 0;

  HRESULT Get_UserName(BSTR* Result) override {
    *Result = qxcom::WideString(u"demo").detach();
    return S_OK;
  }
  HRESULT Get_Session(ICommonSession** Result) override {
    *Result = ComPtr<ICommonSession>(Current).detach();
    return S_OK;
  }
  HRESULT Set_Session(ICommonSession* Value) override {
    if (!Value) ++Dropped;
    Current = ComPtr<ICommonSession>(Value);
    return S_OK;
  }
  HRESULT Login() override {
    ++Logins;
    if (FailingCode != 0) return safeCall([&] { throw qxcom::OleError(E_UNEXPECTED, u"refused", FailingCode); });
    Current = ComPtr<ICommonSession>(new Session(Served));
    return S_OK;
  }
  HRESULT Get_Password(BSTR* Result) override { return Get_UserName(Result); }
  HRESULT SetUser(BSTR, BSTR) override { return S_OK; }
  HRESULT Get_UserID(BSTR* Result) override { return Get_UserName(Result); }

 private:
  Service& Served;
};

// Keeps what each shown box said, with its delay and auto close.
class NoteBox final : public TDispatchedObject<NoteBox, Iqx2MessageBox> {
 public:
  static constexpr qxcom::InterfaceEntry<NoteBox> interfaceTable[] = {
      qxcom::interfaceEntry<NoteBox, Iqx2MessageBox>(IID_Iqx2MessageBox)};
  QStringList Shown;
  HRESULT Show() override {
    Shown << QString::fromStdU16String(Text) + u' ' + QString::number(Delay) + (AutoClose ? u" auto"_qs : QString());
    return S_OK;
  }
  HRESULT Close() override { return S_OK; }
  HRESULT Get_Text(BSTR*) override { return E_NOTIMPL; }
  HRESULT Set_Text(BSTR Value) override {
    Text = qxshelltest::Text(Value);
    return S_OK;
  }
  HRESULT Get_Delay(int32_t*) override { return E_NOTIMPL; }
  HRESULT Set_Delay(int32_t Value) override {
    Delay = Value;
    return S_OK;
  }
  HRESULT Get_AutoClose(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Set_AutoClose(VARIANT_BOOL Value) override {
    AutoClose = Value != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Get_Event(Iqx2MessageBoxEvent**) override { return E_NOTIMPL; }
  HRESULT Set_Event(Iqx2MessageBoxEvent*) override { return S_OK; }

 private:
  std::u16string Text;
  int32_t Delay = 0;
  bool AutoClose = false;
};

// The tasks go to Threads' workers when it is set, else they run here.
class HostSite final : public IIndexCalcSite {
 public:
  explicit HostSite(TShellHost& Host) : Host(Host) {}
  qxtest::TestThreadTasks* Threads = nullptr;
  ComPtr<IUnknown> QueryService(const GUID& Iid) override {
    ComPtr<IUnknown> answer;
    Host.QueryService(Iid, answer.put());
    return answer;
  }
  bool SubmitTask(Iqx2ThreadTask* Task) override { return Threads && SUCCEEDED(Threads->manager().AddTask(Task)); }
  void CancelTask(Iqx2ThreadTask* Task) override {
    qxcom::check(Threads ? Threads->manager().CancelTask(Task) : Task->tm_CancelTask());
  }

 private:
  TShellHost& Host;
};

QStringList Range(const QString& Key, const QString& Call, int32_t From, int32_t Count) {
  QStringList calls;
  for (int32_t id = From; id < From + Count; ++id) calls << Key + u' ' + Call + u' ' + QString::number(id);
  return calls;
}

// Runs Call on the main thread and returns once it has run: at once there,
// from a worker through the main thread's queue.
void OnMainThread(const std::function<void()>& Call) {
  if (qxui::onMainThread()) return Call();
  std::promise<void> ran;
  qxui::postToMainThread([&] {
    Call();
    ran.set_value();
  });
  ran.get_future().wait();
}

class UpdateData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }

  UpdateData() {
    host->Withdraw(IID_Iqx2CurrentUser);
    host->Offer(IID_Iqx2CurrentUser, static_cast<Iqx2CurrentUser*>(user.get()));
    dialog = new TdlgUpdateData(site);
    dialog->ShowMessage = [this](const QString& Text, unsigned) {
      messages << Text;
      return answer;
    };
    dialog->RunIndexCalculation = [this] { ++calculations; };
    dialog->OpenUpgrade = [this](TUpgradeRequest Request) { upgrades.push_back(Request); };
    dialog->CloseWhenDone->setChecked(false);  // the window stays for a look
  }
  ~UpdateData() override { delete dialog.data(); }

  // Lets the queue started from the message loop run to its end.
  void Settle() {
    qxui::waitWhilePumping([this] { return !dialog || !dialog->Running(); }, qxtest::kHangGuardMs);
  }
  TqxUpdateItem& Kind(const char* Key) {
    for (const auto& item : dialog->Items())
      if (item->Key == Key) return *item;
    throw std::runtime_error(Key);
  }
  QString Row(const char* Key) {
    QCoreApplication::processEvents();
    return Kind(Key).Node->text(1);
  }
  // Runs Body with the download on the main thread, then with it on the
  // stand-in manager's workers (settled afterwards), each under its trace.
  void InBothTaskModes(const std::function<void()>& Body) {
    for (const bool onWorkers : {false, true}) {
      SCOPED_TRACE(onWorkers ? "the download on workers" : "the download on the main thread");
      std::optional<qxtest::TestThreadTasks> threads;
      if (onWorkers) site.Threads = &threads.emplace();
      Body();
      if (threads) {
        EXPECT_TRUE(threads->Settle());
      }
      site.Threads = nullptr;
    }
  }
  // Only the chunk calls of one kind.
  QStringList Calls(const QString& Key) const { return served.Journal.filter(QRegularExpression(u'^' + Key + u' ')); }

  Service served;
  ComPtr<TShellHost> host{new TShellHost};
  ComPtr<User> user{new User(served)};
  HostSite site{*host};
  QPointer<TdlgUpdateData> dialog;
  QStringList messages;
  int answer = qxui::IDOK;
  int calculations = 0;
  std::vector<TUpgradeRequest> upgrades;
};

// ---- texts ----

TEST(UpdateTexts, SpeedProgressAndLoginErrors) {
  struct Speed {
    double BytesPerSecond;
    const char* Text;
  };
  for (const Speed& row : {Speed{2048, "2.000 KBps"}, Speed{0, ""}, Speed{1024, "1024 Bps"},
                           Speed{3.5 * 1048576, "3.500 MBps"}, Speed{1048576, "1024.000 KBps"}, Speed{0.4, "0 Bps"}})
    EXPECT_EQ(SpeedText(row.BytesPerSecond), QString::fromUtf8(row.Text)) << row.BytesPerSecond;

  struct Progress {
    int32_t Position, Total;
    int Percent;
  };
  // One step ahead of the 0-based position, never past the end.
  for (const Progress& row : {Progress{0, 4, 25}, Progress{3, 4, 100}, Progress{4, 4, 100}, Progress{9, 4, 100},
                              Progress{2, 0, 0}, Progress{-5, 4, 0}, Progress{0, 300, 0}})
    EXPECT_EQ(SubPercentOf(row.Position, row.Total), row.Percent) << row.Position << "/" << row.Total;

  struct LoginError {
    uint32_t Code;
    const char* Text;
    TUpgradeRequest Upgrade;
  };
  for (const LoginError& row : {
           LoginError{0x0E000000, "登录时出现未知错误", urNone},
           LoginError{0x0D000002, "数据版本升级，需要重新启动", urRestart},
           LoginError{0x0D000005, "数据版本升级，需要重新启动", urResetData},
           LoginError{0x0F000001, "网络连接被拒绝", urNone},
           LoginError{0x0F000005, "网络连接中断", urNone},  // also a router whose service is gone
           LoginError{0x10000001, "版本错误，本地客户端版本和服务器不匹配", urClientVersion},
           LoginError{0x10000003, "帐号已经被锁定，请先登录再下载数据", urNone},
           LoginError{0x12345678, "未知错误，错误ID=0x8000FFFF", urNone},
       }) {
    const TDownloadLoginError error = DownloadLoginError({E_UNEXPECTED, row.Code, {}});
    EXPECT_EQ(error.Text, QString::fromUtf8(row.Text)) << std::hex << row.Code;
    EXPECT_EQ(error.Upgrade, row.Upgrade) << std::hex << row.Code;
  }
  EXPECT_EQ(OneLine(u"a\r\nb\nc"_qs), u"a  b c"_qs);
}

// The quote module reports network failures by code alone: the row says the
// cause in words. A refused file is reported with its reason, which the row
// shows.
TEST(UpdateTexts, FailedFetchesSayTheirCause) {
  struct Failure {
    qxcom::OleError Error;
    const char* Text;
  };
  const std::u16string head = u"COMNetwork(16):\n";
  for (const Failure& row : {
           Failure{qxcom::OleError(E_UNEXPECTED, head, 0x0F000001), "网络连接被拒绝"},
           Failure{qxcom::OleError(E_UNEXPECTED, head, 0x0F000002), "网络连接超时"},
           Failure{qxcom::OleError(E_UNEXPECTED, head, 0x0F000003), "服务器地址无法解析"},
           Failure{qxcom::OleError(E_UNEXPECTED, head, 0x0F000005), "网络连接中断"},
           Failure{qxcom::OleError(E_UNEXPECTED, head, 0x0E000000), "下载数据时出现未知错误"},
           Failure{qxcom::OleError(E_UNEXPECTED,
                                   head + u"day file /t/20240105.bin: the header counts 9 records, the list allows 3\n",
                                   0x0E000000),
                   "day file /t/20240105.bin: the header counts 9 records, the list allows 3"},
           Failure{qxcom::OleError(E_UNEXPECTED, head + u"Ice::SocketException", 0x0F000000), "未知网络错误"},
           Failure{qxcom::OleError(E_UNEXPECTED, u"COMNetwork(40):\n未知错误"), "未知错误"},
           Failure{qxcom::OleError(E_UNEXPECTED, head), "未知错误，错误ID=0x8000FFFF"},
           Failure{qxcom::OleError(E_FAIL, u"断线\r\n重试"), "断线  重试"},
       })
    EXPECT_EQ(DownloadFailureText(row.Error), QString::fromUtf8(row.Text)) << row.Error.what();
  EXPECT_EQ(DownloadFailureText(std::runtime_error("无法执行更新程序")), u"无法执行更新程序"_qs);
}

TEST(UpdateTexts, ChunkIdsAreDatesWhereTheyCanBe) {
  EXPECT_EQ(ChunkIDText(20231230), u"2023/12/30"_qs);  // the program's Chinese, whatever the system's locale
  EXPECT_EQ(ChunkIDText(202304), u"202304"_qs);      // a quarter id
  EXPECT_EQ(ChunkIDText(20231301), u"20231301"_qs);  // no 13th month
  EXPECT_EQ(ChunkIDText(-20231230), u"-20231230"_qs);
}

// ---- the chunk loop ----

TEST_F(UpdateData, ChosenChunksAloneOrBesideTheChangedOnes) {
  struct Case {
    const char* Key;
    std::vector<int32_t> Chosen;
    QStringList Requests;
  };
  served.Changed = {{"homework", {20240105, 20240102}}, {"stockquote", {20240105, 20240102}}};
  for (const Case& row : {
           Case{"homework", {}, {"homework request 20240102 forced", "homework request 20240105 forced"}},
           Case{"homework", {20231229}, {"homework request 20231229 forced"}},
           Case{"stockquote",
                {20240105, 20231229},
                {"stockquote request 20231229 forced", "stockquote request 20240102 forced",
                 "stockquote request 20240105 forced"}},
       }) {
    served.Journal.clear();
    TqxUpdateItem& item = Kind(row.Key);
    item.ChosenIDs = row.Chosen;
    dialog->EnqueueItem(item, true);
    Settle();
    EXPECT_EQ(served.Journal.filter(u" request "_qs), row.Requests) << row.Key;
    EXPECT_EQ(Row(row.Key), u"更新完成"_qs);
  }
}

TEST_F(UpdateData, ChunksAreSavedAfterEveryBatchAndAtTheEnd) {
  std::vector<int32_t> changed;
  for (int32_t id = 1; id <= 120; ++id) changed.push_back(id);
  served.Changed["stockquote_new"] = changed;
  std::vector<int> percents;
  served.WhileDownloading = [&](int32_t) { percents.push_back(Kind("stockquote_new").View().Percent); };

  // 200 a batch for the generic client: one save at the end.
  dialog->EnqueueItem(Kind("stockquote_new"), true);
  Settle();
  EXPECT_EQ(Calls(u"stockquote_new"_qs).filter(u"save"_qs).size(), 1);
  EXPECT_EQ(Calls(u"stockquote_new"_qs).last(), u"stockquote_new save"_qs);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 99);  // 119 of 120

  // 50 a batch for the day quotes: after the 50th, the 100th and the last.
  served.Changed["stockquote"] = changed;
  served.Journal.clear();
  dialog->EnqueueItem(Kind("stockquote"), true);
  Settle();
  const QStringList calls = Calls(u"stockquote"_qs).filter(QRegularExpression(u"request|save"_qs));
  QStringList expected = Range(u"stockquote"_qs, u"request"_qs, 1, 50);
  expected << "stockquote save";
  for (auto& call : expected) call.replace(QRegularExpression(u"request (\\d+)$"_qs), u"request \\1 forced"_qs);
  ASSERT_GE(calls.size(), 123);
  EXPECT_EQ(calls.mid(0, 51), expected);
  EXPECT_EQ(calls[101], u"stockquote save"_qs);
  EXPECT_EQ(calls[122], u"stockquote save"_qs);
  EXPECT_EQ(calls.size(), 123);
  EXPECT_EQ(calculations, 1);  // day quotes came
}

TEST_F(UpdateData, ProgressAndSpeedShowWhileTheKindRuns) {
  served.Changed["fundnetvalue"] = {20240102, 20240103};
  QString state, speed;
  QVariant percent, subPercent;
  served.WhileDownloading = [&](int32_t Chunk) {
    if (Chunk != 20240103) return;
    QCoreApplication::processEvents();
    const QTreeWidgetItem* row = Kind("fundnetvalue").Node;
    state = row->text(1);
    speed = row->text(2);
    percent = row->data(3, Qt::UserRole);
    subPercent = row->data(4, Qt::UserRole);
  };
  dialog->EnqueueItem(Kind("fundnetvalue"), true);
  Settle();
  EXPECT_EQ(state, u"正在更新：20240103"_qs);
  EXPECT_EQ(speed, u"1.953 KBps"_qs);  // 2,000 bytes a second
  EXPECT_EQ(percent, QVariant(50));
  EXPECT_EQ(subPercent, QVariant(50));  // the client's first of two steps
  // The base data comes first, through a day-quote client.
  EXPECT_EQ(served.Journal.first(), u"stockquote base data"_qs);
  // Finished rows show their state alone.
  EXPECT_EQ(Row("fundnetvalue"), u"更新完成"_qs);
  EXPECT_EQ(Kind("fundnetvalue").Node->text(2), QString());
  EXPECT_FALSE(Kind("fundnetvalue").Node->data(3, Qt::UserRole).isValid());
}

// Calls Painted at each paint event of the widgets it watches.
class PaintWatch final : public QObject {
 public:
  std::function<void()> Painted;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && Painted) Painted();
    return QObject::eventFilter(Watched, Event);
  }
};

// The quote module checks a downloaded database file in a child process and
// waits for it, which takes seconds. A run in this thread keeps the window
// drawing meanwhile, its rows saying which kind is being received: also the
// repaint that queueing the kinds asked for, before the run began.
TEST_F(UpdateData, TheWindowDrawsWhileADownloadedFileIsChecked) {
  served.Changed["homework"] = {20240102};
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  bool checking = false;
  QStringList drawnWhileChecking;  // the homework row's state at each paint
  PaintWatch watch;
  watch.Painted = [&] {
    if (checking) drawnWhileChecking << Kind("homework").Node->text(1);
  };
  dialog->List->viewport()->installEventFilter(&watch);
  int ticksWhileChecking = 0;  // a timer's, as the road's runner polls by one
  QTimer ticker;
  ticker.callOnTimeout([&] { ticksWhileChecking += checking ? 1 : 0; });
  ticker.start(20);
  served.WhileDownloading = [&](int32_t) {
    checking = true;
    const auto check = [] {
      ::usleep(300 * 1000);
      return 0;
    };
    EXPECT_TRUE(qxos::runInChild({}, check, qxcom::pumpThreadEvents).succeeded());  // as the module's check waits
    checking = false;
  };
  QTest::mouseClick(dialog->DownloadAllButton, Qt::LeftButton);
  Settle();
  ASSERT_FALSE(drawnWhileChecking.isEmpty());
  EXPECT_EQ(drawnWhileChecking.last(), u"正在更新：20240102"_qs);
  EXPECT_GT(ticksWhileChecking, 0);
  EXPECT_EQ(Row("homework"), u"更新完成"_qs);
}

TEST_F(UpdateData, ACancelledKindSavesWhatItFetchedAndEndsCancelled) {
  served.Changed["homework"] = {20240102, 20240103, 20240104};
  served.WhileDownloading = [&](int32_t Chunk) {
    if (Chunk == 20240103) QTest::mouseClick(dialog->CancelSelectedButton, Qt::LeftButton);
  };
  dialog->List->clearSelection();
  Kind("homework").Node->setSelected(true);
  dialog->show();
  QTest::mouseClick(dialog->DownloadAllButton, Qt::LeftButton);
  Settle();
  EXPECT_EQ(Calls(u"homework"_qs).filter(QRegularExpression(u"request|save"_qs)),
            (QStringList{"homework request 20240102 forced", "homework request 20240103 forced", "homework save"}));
  EXPECT_EQ(Row("homework"), u"已经取消"_qs);
  EXPECT_EQ(Row("fundquarterstock"), u"更新完成"_qs);  // the queue went on
  EXPECT_TRUE(dialog->isVisible());                    // no closing after a cancel
  EXPECT_EQ(dialog->CloseButton->text(), u"关闭(&C)"_qs);
}

TEST_F(UpdateData, AFailingDownloadSavesFirstAndTheQueueGoesOn) {
  served.Changed["fundquarterstock"] = {202301, 202302, 202303};
  served.FailingChunk = 202302;
  dialog->show();
  // Every kind waits in the queue before the first one runs.
  QTest::mouseClick(dialog->DownloadAllButton, Qt::LeftButton);
  for (const auto& item : dialog->Items()) EXPECT_EQ(item->StatusText(), u"等待更新...."_qs) << item->Key;
  Settle();
  EXPECT_EQ(Calls(u"fundquarterstock"_qs).filter(QRegularExpression(u"request|save"_qs)),
            (QStringList{"fundquarterstock request 202301 forced", "fundquarterstock request 202302 forced",
                         "fundquarterstock save"}));
  EXPECT_EQ(Row("fundquarterstock"), u"更新失败，错误信息：断线  重试"_qs);
  served.FailingCode = 0x0F000001;
  dialog->EnqueueItem(Kind("fundquarterstock"), true);
  Settle();
  EXPECT_EQ(Row("fundquarterstock"), u"更新失败，错误信息：网络连接被拒绝"_qs);
  for (const char* key : {"homework", "stockquote", "stockquote_new", "fundnetvalue"})
    EXPECT_EQ(Row(key), u"更新完成"_qs) << key;
  // A connection lost on the way says so, and the row's whole text is its tip.
  served.FailingCode = 0x0F000005;
  dialog->EnqueueItem(Kind("fundquarterstock"), true);
  Settle();
  EXPECT_EQ(Row("fundquarterstock"), u"更新失败，错误信息：网络连接中断"_qs);
  EXPECT_EQ(Kind("fundquarterstock").Node->toolTip(1), Row("fundquarterstock"));
  qxshelltest::SaveShot(*dialog, "update_data_failed.png");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(calculations, 0);  // no day quotes came
}

// A day file the quote module refused: the row says so in the program's
// language, naming the file by its kind and day, which the column shows
// after the row's fixed head; the tip has the whole text.
TEST_F(UpdateData, ARefusedDayFileNamesItsKindAndDayInItsRow) {
  served.Changed["stockquote"] = {20240105};
  served.FailingChunk = 20240105;
  served.FailingCode = 0x0E000000;
  served.FailingMessage = u"行情 2024/01/05 校验码不符";
  dialog->show();
  dialog->EnqueueItem(Kind("stockquote"), true);
  Settle();
  const QString row = Row("stockquote");
  EXPECT_EQ(row, u"更新失败，错误信息：行情 2024/01/05 校验码不符"_qs);
  EXPECT_EQ(Kind("stockquote").Node->toolTip(1), row);
  const QTreeWidget& list = *Kind("stockquote").Node->treeWidget();
  const int margins = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
  EXPECT_LE(QFontMetrics(list.font()).horizontalAdvance(row) + margins, list.columnWidth(1))
      << "the column cuts the reason";
  int columns = 0;
  for (int column = 0; column < list.columnCount(); ++column) columns += list.columnWidth(column);
  EXPECT_LE(columns, list.viewport()->width()) << "the list scrolls sideways";
  qxshelltest::SaveShot(*dialog, "update_data_refused_day_file.png");
}

TEST_F(UpdateData, WhenEverythingSucceededTheWindowClosesItselfUnlessToldNot) {
  dialog->show();
  dialog->CloseWhenDone->setChecked(false);
  QTest::mouseClick(dialog->DownloadAllButton, Qt::LeftButton);
  Settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());

  dialog->CloseWhenDone->setChecked(true);
  QTest::mouseClick(dialog->DownloadAllButton, Qt::LeftButton);
  Settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(dialog);
}

// The window stays on top: the calculation it opens after day quotes came
// must belong to it, or the window manager puts it underneath.
TEST_F(UpdateData, TheCalculationAfterTheDownloadLiesAboveTheWindow) {
  served.Changed["stockquote"] = {20240102};
  TdlgUpdateData own(site);
  own.ShowMessage = dialog->ShowMessage;
  own.CloseWhenDone->setChecked(false);
  own.show();
  bool opened = false;
  QWidget* owner = nullptr;
  QWindow* transientParent = nullptr;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    opened = true;
    owner = modal->parentWidget();
    transientParent = modal->windowHandle() ? modal->windowHandle()->transientParent() : nullptr;
    modal->close();
  });
  watch.start(10);
  for (const auto& item : own.Items())
    if (item->Key == "stockquote") own.EnqueueItem(*item, true);
  qxui::waitWhilePumping([&] { return !own.Running() && opened; }, qxtest::kHangGuardMs);
  ASSERT_TRUE(opened) << "day quotes came: the calculation opens";
  EXPECT_EQ(owner, &own);
  EXPECT_EQ(transientParent, own.windowHandle());
}

// Windows that find indicators missing ask the calculation service. From the
// queueing of the day quotes until the calculation the download ends with has
// ended, the service shows no dialog of its own, whenever it is asked: that
// calculation stores what the windows lack. Then it shows its dialog again.
TEST_F(UpdateData, WhileADownloadOwesACalculationWindowsAskForNoneOfTheirOwn) {
  served.Changed["stockquote"] = {20240102};
  served.Changed["fundnetvalue"] = {20240102};
  const ComPtr<Tqx2SimpleIndexCalculateDialog> service(new Tqx2SimpleIndexCalculateDialog(site));
  int shown = 0;  // dialogs the service showed, each closed at once
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* calculator = dynamic_cast<TdlgIndexCalculator*>(QApplication::activeModalWidget())) {
      ++shown;
      static_cast<QDialog*>(calculator)->reject();
    }
  });
  answer.start(5);
  QStringList asked;
  const auto ask = [&](const QString& Moment) {
    OnMainThread([&] {
      asked << Moment;
      service->Execute();
    });
  };
  served.WhileDownloading = [&](int32_t) {
    ask(Kind("stockquote").State() == usRunning ? u"while the quotes come"_qs : u"after the quotes were stored"_qs);
  };
  dialog->RunIndexCalculation = [&] {
    ++calculations;
    ask(u"while the download's calculation asks"_qs);
  };
  InBothTaskModes([&] {
    shown = calculations = 0;
    asked.clear();
    host->LogLines->Lines.clear();
    dialog->EnqueueItem(Kind("stockquote"), false);
    dialog->EnqueueItem(Kind("fundnetvalue"), false);
    ask(u"queued"_qs);
    Settle();
    EXPECT_EQ(asked.size(), 4) << asked.join(u", "_qs).toStdString();
    EXPECT_EQ(calculations, 1);
    EXPECT_EQ(shown, 0) << "a window's own calculation was shown";
    EXPECT_EQ(host->LogLines->Lines.count(u"指标计算正在进行或将在数据接收完成后进行，不再另开指标计算"_qs), 4)
        << "each ask that opened nothing is logged";

    service->Execute();
    EXPECT_EQ(shown, 1) << "the download and its calculation over, a window's ask shows the dialog";
  });
}

TEST_F(UpdateData, ClosedWhileRunningTheWindowHidesAndTheDownloadGoesOn) {
  served.Changed["homework"] = {20240102, 20240103};
  const ComPtr<NoteBox> box(new NoteBox);
  host->Offer(IID_Iqx2MessageBox, static_cast<Iqx2MessageBox*>(box.get()));
  bool closed = false;
  served.WhileDownloading = [&](int32_t) {
    if (closed) return;
    closed = true;
    EXPECT_EQ(dialog->CloseButton->text(), u"隐藏(&H)"_qs);
    QTest::mouseClick(dialog->CloseButton, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
  };
  dialog->CloseWhenDone->setChecked(false);
  dialog->show();
  dialog->EnqueueItem(Kind("homework"), true);
  Settle();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Calls(u"homework"_qs).filter(u"request"_qs).size(), 2);
  EXPECT_EQ(box->Shown, QStringList{"数据接收转入后台自动运行 5 auto"});
  // Shown again, the finished rows start empty.
  dialog->show();
  EXPECT_EQ(Row("homework"), QString());
}

// ---- the queue's states ----

TEST_F(UpdateData, QueueingAndCancellingFollowTheKindsState) {
  served.Changed["homework"] = {20240102};
  QStringList seen;
  served.WhileDownloading = [&](int32_t) {
    TqxUpdateItem& running = Kind("homework");
    TqxUpdateItem& other = Kind("stockquote");
    const auto step = [&](const char* What, std::function<void()> Act) {
      messages.clear();
      Act();
      seen << QString::fromUtf8(What) + u": "_qs + QString::number(running.State()) + u'/' +
                  QString::number(other.State()) + (messages.isEmpty() ? QString() : u" "_qs + messages.join(u'|'));
    };
    step("queue other", [&] { dialog->EnqueueItem(other, true); });
    step("again", [&] { dialog->EnqueueItem(other, true); });
    step("again quietly", [&] { dialog->EnqueueItem(other, false); });
    step("queue running", [&] { dialog->EnqueueItem(running, true); });
    step("cancel other", [&] { dialog->CancelItem(other, true); });
    step("cancel idle", [&] { dialog->CancelItem(other, true); });
    step("cancel running", [&] { dialog->CancelItem(running, true); });
    step("cancel again", [&] { dialog->CancelItem(running, true); });
    step("queue cancelling", [&] { dialog->EnqueueItem(running, true); });
  };
  dialog->EnqueueItem(Kind("homework"), true);
  Settle();
  EXPECT_EQ(seen, (QStringList{
                      "queue other: 3/1",
                      "again: 3/1 下载项目“行情数据”已经加到列表中了，不用重复添加。",
                      "again quietly: 3/1",
                      "queue running: 3/1 下载项目“网络教室”正在执行，不用重复添加。",
                      "cancel other: 3/0",
                      "cancel idle: 3/0 您只能取消排队中或者正在进行中的任务。",
                      "cancel running: 2/0",
                      "cancel again: 2/0 正在取消，请稍等。",
                      "queue cancelling: 3/0",
                  }));
  EXPECT_EQ(Row("homework"), u"更新完成"_qs);
  EXPECT_TRUE(Calls(u"stockquote"_qs).isEmpty());  // cancelled while waiting: never asked
}

TEST_F(UpdateData, TheSelectionStandsForItsKindsAndTheGroupForAll) {
  dialog->show();
  dialog->CloseWhenDone->setChecked(false);
  dialog->List->clearSelection();
  Kind("fundnetvalue").Node->setSelected(true);
  Kind("homework").Node->setSelected(true);
  QTest::mouseClick(dialog->DownloadSelectedButton, Qt::LeftButton);
  Settle();
  EXPECT_EQ(Row("homework"), u"更新完成"_qs);
  EXPECT_EQ(Row("fundnetvalue"), u"更新完成"_qs);
  EXPECT_EQ(Row("stockquote"), QString());
  // Several rows: no messages; the group row alone: one kind's message each.
  QTest::mouseClick(dialog->CancelSelectedButton, Qt::LeftButton);
  EXPECT_TRUE(messages.isEmpty());
  dialog->List->clearSelection();
  dialog->GroupRow->setSelected(true);
  QTest::mouseClick(dialog->CancelSelectedButton, Qt::LeftButton);
  EXPECT_EQ(messages.size(), 5);
}

// ---- the queue on workers ----

// What the window hears of its queue's runs, in order: "next", "refresh" or
// "done" with the kind's key (and a done's outcome); refreshes that follow
// one of the same kind count once.
class RunMessages final : public QObject {
 public:
  RunMessages(TdlgUpdateData& Window, QStringList& Heard) : Window(Window), Heard(Heard) {
    Window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    const qxui::WindowMessageEvent* message = qxui::windowMessage(Event);
    if (!message) return false;
    const auto key = [&](intptr_t Index) { return QString::fromStdString(Window.Items().at(Index)->Key); };
    QString heard;
    if (message->msg == WM_DOWNLOAD_NEXT) heard = u"next "_qs + key(message->wParam);
    if (message->msg == WM_DOWNLOAD_REFRESH) heard = u"refresh "_qs + key(message->wParam);
    if (message->msg == WM_DOWNLOAD_DONE)
      heard = u"done "_qs + key(message->lParam) + u' ' + QString::number(message->wParam);
    if (!heard.isEmpty() && (Heard.isEmpty() || Heard.last() != heard)) Heard << heard;
    return false;
  }

 private:
  TdlgUpdateData& Window;
  QStringList& Heard;
};

TEST_F(UpdateData, OnWorkersEachKindReportsInOrderBeforeTheQueueEnds) {
  qxtest::TestThreadTasks threads;
  site.Threads = &threads;
  served.Changed = {{"homework", {20240102, 20240103}}, {"stockquote", {20240102, 20240103, 20240104}}};
  served.FailingChunk = 202301;
  served.Changed["fundquarterstock"] = {202301};
  QStringList heard;
  RunMessages listener(*dialog, heard);
  dialog->RunIndexCalculation = [&] { heard << u"calculation"_qs; };
  QTest::mouseClick(dialog->DownloadAllButton, Qt::LeftButton);
  Settle();
  ASSERT_TRUE(threads.Settle());
  site.Threads = nullptr;
  QStringList expected;
  for (const char* key : {"homework", "stockquote", "stockquote_new", "fundnetvalue"})
    expected << u"next "_qs + key << u"refresh "_qs + key << u"done "_qs + key + u" 1"_qs;
  expected << "next fundquarterstock"
           << "refresh fundquarterstock"
           << "done fundquarterstock 0"
           << "calculation";
  EXPECT_EQ(heard, expected);
  for (const char* key : {"homework", "stockquote", "stockquote_new", "fundnetvalue"})
    EXPECT_EQ(Row(key), u"更新完成"_qs) << key;
  EXPECT_EQ(Row("fundquarterstock"), u"更新失败，错误信息：断线  重试"_qs);
  EXPECT_EQ(Calls(u"stockquote"_qs).filter(u"request"_qs).size(), 3);
}

// On workers: the running kind, cancelled between two chunks, saves what came
// and ends cancelled; a kind cancelled while it waited is never asked; the
// queue goes on, and the window stays after a cancel.
TEST_F(UpdateData, OnWorkersACancelStopsTheRunningKindAndSkipsAWaitingOne) {
  qxtest::TestThreadTasks threads;
  site.Threads = &threads;
  served.Changed = {{"homework", {20240102, 20240103, 20240104}}, {"stockquote", {20240102}}};
  served.Changed["fundnetvalue"] = {20240102};
  qxtest::LoadGate gate;
  served.WhileDownloading = [&](int32_t Chunk) {
    if (Chunk == 20240103) gate.Pass();
  };
  dialog->show();
  dialog->CloseWhenDone->setChecked(true);
  for (const char* key : {"homework", "stockquote", "fundnetvalue"}) dialog->EnqueueItem(Kind(key), true);
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return gate.Reached(); }, qxtest::kHangGuardMs));
  dialog->CancelItem(Kind("stockquote"), true);
  dialog->CancelItem(Kind("homework"), true);
  EXPECT_EQ(Row("homework"), u"正在取消..."_qs);
  EXPECT_EQ(Row("stockquote"), QString());
  gate.Open();
  Settle();
  ASSERT_TRUE(threads.Settle());
  site.Threads = nullptr;
  EXPECT_EQ(Calls(u"homework"_qs).filter(QRegularExpression(u"request|save"_qs)),
            (QStringList{"homework request 20240102 forced", "homework request 20240103 forced", "homework save"}));
  EXPECT_EQ(Row("homework"), u"已经取消"_qs);
  EXPECT_TRUE(Calls(u"stockquote"_qs).filter(QRegularExpression(u"request|save"_qs)).isEmpty());
  EXPECT_EQ(Kind("stockquote").State(), usIdle);
  EXPECT_EQ(Row("fundnetvalue"), u"更新完成"_qs);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(calculations, 0);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// The manager goes while its queue downloads on a worker: the run is
// cancelled and ends alone, saving what came; its end finds no window, so no
// calculation opens though quotes came, and the kind queued behind is never
// asked.
TEST_F(UpdateData, AWindowThatGoesWhileItsQueueRunsCancelsItAndHearsNothingMore) {
  qxtest::TestThreadTasks threads;
  site.Threads = &threads;
  served.Changed = {{"stockquote", {20240102, 20240103, 20240104}}, {"fundnetvalue", {20240102}}};
  qxtest::LoadGate gate;
  std::atomic<bool> downloadWentOn{false};
  served.WhileDownloading = [&](int32_t) {
    gate.Pass();
    downloadWentOn = true;
  };
  dialog->CloseWhenDone->setChecked(true);
  dialog->EnqueueItem(Kind("stockquote"), false);
  dialog->EnqueueItem(Kind("fundnetvalue"), false);
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return gate.Reached(); }, qxtest::kHangGuardMs));
  qxtest::CloseWhileTheLoadWaits(dialog->QueueTask(), gate, threads, [&] {
    QTimer::singleShot(0, [&] { gate.Open(); });  // the window waits for its run with the events flowing
    delete dialog.data();
    // The store the run writes into may close once the window is gone.
    EXPECT_TRUE(downloadWentOn);
  });
  site.Threads = nullptr;
  EXPECT_EQ(calculations, 0);
  EXPECT_EQ(Calls(u"stockquote"_qs).filter(QRegularExpression(u"request|save"_qs)),
            (QStringList{"stockquote request 20240102 forced", "stockquote save"}));
  EXPECT_TRUE(Calls(u"fundnetvalue"_qs).isEmpty());
}

// Queued behind other work on a busy task manager, the run of a window that
// goes is cancelled before it starts: the window does not wait for a worker
// to come free, and the run, when one does, fetches nothing and finds no
// window.
TEST_F(UpdateData, AWindowThatGoesBeforeItsRunStartsDoesNotWaitForAWorker) {
  qxtest::TestThreadTasks threads;
  site.Threads = &threads;
  qxtest::LoadGate busy;
  std::atomic<int> held{0};
  std::vector<ComPtr<Tqx2baseTask>> others;
  for (int i = 0; i < 2; ++i) {
    others.emplace_back(new Tqx2baseTask(
        0,
        [&](Tqx2baseTask*) {
          ++held;
          busy.Pass();
        },
        nullptr, false));
    ASSERT_EQ(threads.manager().AddTask(others.back().get()), S_OK);
  }
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return held == 2; }, qxtest::kHangGuardMs));
  served.Changed["stockquote"] = {20240102};
  dialog->EnqueueItem(Kind("stockquote"), false);
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return dialog->QueueTask() != nullptr; }, qxtest::kHangGuardMs));
  const ComPtr<Tqx2UITask> run(dialog->QueueTask());
  bool waited = false;
  QTimer::singleShot(0, [&] {  // for a window that would wait for its run
    waited = true;
    busy.Open();
  });
  delete dialog.data();
  EXPECT_FALSE(waited) << "the window waited for a worker to come free";
  busy.Open();
  ASSERT_TRUE(threads.Settle());
  site.Threads = nullptr;
  EXPECT_TRUE(run->GetIsCanceled());
  EXPECT_EQ(run->Notification(), Tqx2UITask::TNotification::OwnerGone);
  EXPECT_TRUE(served.Journal.isEmpty()) << served.Journal.join(u'|').toStdString();
  EXPECT_EQ(user->Logins, 0);
}

// ---- sessions and logins ----

TEST_F(UpdateData, ASessionThatCannotServeIsDroppedAndTheUserLogsInAgain) {
  user->Current = ComPtr<ICommonSession>(new Session(served));
  served.MakesNoClients = true;
  user->FailingCode = 0x10000001;
  dialog->EnqueueItem(Kind("homework"), true);
  Settle();
  EXPECT_EQ(user->Dropped, 1);
  EXPECT_EQ(user->Logins, 1);
  EXPECT_EQ(Row("homework"), u"更新失败，错误信息：版本错误，本地客户端版本和服务器不匹配"_qs);
  EXPECT_EQ(messages, QStringList{"客户端版本和服务器不匹配，您可能需要升级青霄50。\r\n\r\n点击”确定”开始升级。"});
  EXPECT_EQ(upgrades, std::vector<TUpgradeRequest>{urClientVersion});

  // Declined, the upgrade does not open; the restart needs no question.
  answer = qxui::IDCANCEL;
  dialog->EnqueueItem(Kind("homework"), true);
  Settle();
  user->FailingCode = 0x0D000005;
  dialog->EnqueueItem(Kind("homework"), true);
  Settle();
  QCoreApplication::processEvents();
  EXPECT_EQ(upgrades, (std::vector<TUpgradeRequest>{urClientVersion, urResetData}));

  // A session that cannot make the kind's client fails the kind.
  user->FailingCode = 0;
  dialog->EnqueueItem(Kind("homework"), true);
  Settle();
  EXPECT_EQ(Row("homework"), u"更新失败，错误信息：无法执行更新程序"_qs);

  // Every kind refused for the client's version: the question comes once,
  // when the queue has ended.
  user->FailingCode = 0x10000001;
  answer = qxui::IDOK;
  messages.clear();
  upgrades.clear();
  QTest::mouseClick(dialog->DownloadAllButton, Qt::LeftButton);
  Settle();
  EXPECT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
  EXPECT_EQ(upgrades, std::vector<TUpgradeRequest>{urClientVersion});
  for (const auto& item : dialog->Items()) EXPECT_EQ(item->State(), usFinished) << item->Key;
}

TEST_F(UpdateData, WithoutAUserNothingIsFetched) {
  host->Withdraw(IID_Iqx2CurrentUser);
  dialog->EnqueueItem(Kind("stockquote"), true);
  Settle();
  EXPECT_EQ(Row("stockquote"), u"更新失败，错误信息：无法读取用户信息"_qs);
  EXPECT_TRUE(served.Journal.isEmpty());
}

// ---- the download options ----

// ---- quitting ----

// The program ends while the download runs (in this thread, or on a worker
// of the thread-task manager): the main window asks once and hides, the
// running kind stops after the chunk it fetches and stores what it fetched,
// the kinds behind it are not asked, no calculation and no message follow,
// and the application's loop ends once the run has.
class QuitDuringDownload : public UpdateData, public ::testing::WithParamInterface<bool> {
 protected:
  QuitDuringDownload() {
    if (GetParam()) site.Threads = &threads;
    window.ConfirmClose = [this] {
      ++asked;
      return true;
    };
    ConnectShellWork(window);
    downloads->ShowMessage = dialog->ShowMessage;
    downloads->RunIndexCalculation = dialog->RunIndexCalculation;
    downloads->OpenUpgrade = dialog->OpenUpgrade;
    downloads->CloseWhenDone->setChecked(false);
    served.Changed = {
        {"homework", {20240102}}, {"stockquote", {20240102, 20240103, 20240104}}, {"fundnetvalue", {20240102}}};
    window.show();
    downloads->show();
  }
  ~QuitDuringDownload() override {
    EXPECT_TRUE(threads.Settle(qxtest::kHangGuardMs));
    site.Threads = nullptr;
    delete downloads.data();
  }

  // Runs the application's loop from the queueing of every kind until the
  // window ends it (or a bound far above any honest run).
  int RunTheLoop() {
    QTimer::singleShot(0, [this] { QTest::mouseClick(downloads->DownloadAllButton, Qt::LeftButton); });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(qxtest::kHangGuardMs);
    return QCoreApplication::exec();
  }
  void ExpectNothingAfterTheQuit() {
    EXPECT_FALSE(downloads->Running());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(downloads->isVisible());
    EXPECT_EQ(calculations, 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u" | "_qs).toStdString();
    EXPECT_TRUE(Calls(u"fundnetvalue"_qs).isEmpty());
  }

  qxtest::TestThreadTasks threads;
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  Tfmqxshell window;
  QPointer<TdlgUpdateData> downloads = GetUpdateDataDialog(site, true);
  int asked = 0;
};

TEST_P(QuitDuringDownload, ClosedWhileAChunkComes) {
  served.WhileDownloading = [&](int32_t Chunk) {
    if (Chunk == 20240103) OnMainThread([&] { window.close(); });
  };
  EXPECT_EQ(RunTheLoop(), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(
      Calls(u"stockquote"_qs).filter(QRegularExpression(u"request|save"_qs)),
      (QStringList{"stockquote request 20240102 forced", "stockquote request 20240103 forced", "stockquote save"}));
  for (const auto& item : downloads->Items())
    if (item->Key == "stockquote") {
      EXPECT_EQ(item->StatusText(), u"已经取消"_qs);
    }
  ExpectNothingAfterTheQuit();
  window.close();
  EXPECT_EQ(asked, 1) << "asked once";
}

TEST_P(QuitDuringDownload, EndedByTheMenuWhileTheQuotesAreWrittenBack) {
  served.Changed["stockquote"] = {20240102};
  served.WhileSaving = [&] {
    if (Calls(u"stockquote"_qs).filter(u"save"_qs).isEmpty() && !Calls(u"stockquote"_qs).isEmpty())
      OnMainThread([&] { window.DoCommand(1); });
  };
  EXPECT_EQ(RunTheLoop(), 0);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Calls(u"stockquote"_qs).filter(QRegularExpression(u"request|save"_qs)),
            (QStringList{"stockquote request 20240102 forced", "stockquote save"}));
  ExpectNothingAfterTheQuit();
}

TEST_P(QuitDuringDownload, ClosedAsItStarts) {
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(downloads->DownloadAllButton, Qt::LeftButton);
    window.close();
  });
  EXPECT_EQ(RunTheLoop(), 0);
  EXPECT_TRUE(Calls(u"homework"_qs).filter(u"request"_qs).isEmpty());
  EXPECT_TRUE(Calls(u"stockquote"_qs).isEmpty());
  ExpectNothingAfterTheQuit();
}

// The running kind goes on after the quit until the test lets it go: the
// loop waits for it (the quit looks at it again and again meanwhile) and ends
// once it has ended.
TEST_P(QuitDuringDownload, TheLoopWaitsForTheRunningKindToEnd) {
  std::promise<void> letGo;
  std::shared_future<void> goesOn = letGo.get_future().share();
  bool letGone = false;
  const auto running = window.WorkRunning;
  int looks = 0;
  window.WorkRunning = [&, running] {
    if (window.Quitting() && ++looks == 3) {
      letGone = true;
      letGo.set_value();
    }
    return running();
  };
  served.WhileDownloading = [&](int32_t Chunk) {
    if (Chunk != 20240103) return;
    OnMainThread([&] { window.close(); });
    if (qxui::onMainThread())
      qxui::waitWhilePumping([&] { return letGone; }, qxtest::kHangGuardMs);
    else
      goesOn.wait_for(qxtest::kHangGuard);
  };
  EXPECT_EQ(RunTheLoop(), 0);
  EXPECT_TRUE(letGone) << "the loop ended while the kind still ran";
  if (!letGone) letGo.set_value();
  EXPECT_TRUE(threads.Settle(qxtest::kHangGuardMs));
  ExpectNothingAfterTheQuit();
}

INSTANTIATE_TEST_SUITE_P(InThisThreadAndOnWorkers, QuitDuringDownload, ::testing::Bool());

// What asks over the main window asks over the download, which stays on top.
TEST_F(UpdateData, TheExitConfirmationLiesAboveTheDownload) {
  const ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  Tfmqxshell window;
  ConnectShellWork(window);
  const QPointer<TdlgUpdateData> downloads = GetUpdateDataDialog(site, true);
  window.show();
  downloads->show();
  QWidget* owner = nullptr;
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    owner = modal ? modal->parentWidget() : nullptr;
    if (modal) modal->close();
  });
  window.close();
  EXPECT_EQ(owner, downloads.data());
  EXPECT_TRUE(window.isVisible()) << "not confirmed";
  delete downloads.data();
}

// A box over the download window (which stays on top) leaves it as the
// window closes itself at its queue's end, not only once it is freed: the
// calculation the download asks for runs at once, in a loop of its own,
// and meanwhile the box shows above the main window, as it was.
TEST_F(UpdateData, ABoxOverTheWindowLeavesItAsTheWindowClosesAtItsQueuesEnd) {
  const ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
  Tfmqxshell window;
  ConnectShellWork(window);
  window.show();
  served.Changed["stockquote"] = {20240102};
  InBothTaskModes([&] {
    const QPointer<TdlgUpdateData> downloads = GetUpdateDataDialog(site, true);
    downloads->ShowMessage = dialog->ShowMessage;
    downloads->show();
    QPointer<TdlgExportKey> lock;
    bool calculated = false, windowKept = false, lockAboveTheMain = false;
    downloads->RunIndexCalculation = [&] {
      QDialog calculation(qxui::boxOwner());
      QTimer::singleShot(0, &calculation, [&] {
        calculated = true;
        windowKept = downloads && !downloads->isVisible();
        lockAboveTheMain = lock && lock->isVisible() && lock->parentWidget() == &window &&
                           lock->windowHandle()->transientParent() == window.windowHandle();
        calculation.accept();
      });
      qxui::execBox(calculation);
    };
    QString typed;
    QTimer::singleShot(0, [&] {
      lock = dynamic_cast<TdlgExportKey*>(QApplication::activeModalWidget());
      ASSERT_TRUE(lock);
      EXPECT_EQ(lock->parentWidget(), downloads.data());
      lock->LockPasswordBox()->setText(u"锁定"_qs);
      for (const auto& item : downloads->Items())
        if (item->Key == "stockquote") downloads->EnqueueItem(*item, false);
      qxui::waitWhilePumping([&] { return calculated; }, qxtest::kHangGuardMs);
      typed = lock->LockPasswordBox()->text();
      lock->close();
    });
    window.DoCommand(8);  // 锁定帐号, over the download window
    EXPECT_TRUE(calculated);
    EXPECT_TRUE(windowKept) << "the download window is not freed before the calculation ends";
    EXPECT_TRUE(lockAboveTheMain) << "the box left the closed window at once";
    EXPECT_EQ(typed, u"锁定"_qs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(downloads);
  });
}

class DownloadOptions : public UpdateData {
 protected:
  std::unique_ptr<TdlgDownloadOption> Open(const char* Key) {
    auto options = std::make_unique<TdlgDownloadOption>(site);
    options->ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
    options->SetItem(Kind(Key));
    return options;
  }
  // A download window of its own, shown, that closes itself once all came
  // (as by default), with the messages and no calculation.
  QPointer<TdlgUpdateData> OpenSelfClosingWindow() {
    const QPointer<TdlgUpdateData> window = new TdlgUpdateData(site);
    window->ShowMessage = dialog->ShowMessage;
    window->RunIndexCalculation = [] {};
    EXPECT_TRUE(window->CloseWhenDone->isChecked());
    window->show();
    return window;
  }
  static TqxUpdateItem* KindOf(const TdlgUpdateData& Window, const char* Key) {
    for (const auto& item : Window.Items())
      if (item->Key == Key) return item.get();
    throw std::runtime_error(Key);
  }
  static QStringList Rows(const QTreeWidget& Tree) {
    QStringList rows;
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* Node, int Depth) {
      rows << QString(Depth * 2, u' ') + Node->text(0) + (Node->checkState(0) == Qt::Checked ? u" ✓"_qs : QString());
      for (int i = 0; i < Node->childCount(); ++i) walk(Node->child(i), Depth + 1);
    };
    for (int i = 0; i < Tree.topLevelItemCount(); ++i) walk(Tree.topLevelItem(i), 0);
    return rows;
  }
};

TEST_F(DownloadOptions, DatesAreGroupedByYearAndMonthAndChangedOnesChecked) {
  served.All["stockquote"] = {20231229, 20231230, 20240103};
  served.Changed["stockquote"] = {20231230, 20240103};
  const auto options = Open("stockquote");
  EXPECT_EQ(Rows(*options->Tree), (QStringList{"2023 年", "  2023 年 12 月", "    2023/12/29", "    2023/12/30 ✓",
                                               "2024 年 ✓", "  2024 年 1 月 ✓", "    2024/1/3 ✓"}));
  const auto* changed = options->Tree->topLevelItem(0)->child(0)->child(1);
  EXPECT_EQ(changed->background(0).color(), QColor(192, 220, 192));
  EXPECT_EQ(options->Tree->topLevelItem(0)->child(0)->child(0)->background(0).style(), Qt::NoBrush);
  EXPECT_EQ(options->GetChosenIDs(), (std::vector<int32_t>{20231230, 20240103}));

  // Only leaves count, whatever the rows above them show.
  options->Tree->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  options->Tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(options->GetChosenIDs(), (std::vector<int32_t>{20231229, 20231230}));
  qxshelltest::SaveShot(*options, "download_options.png");
}

TEST_F(DownloadOptions, QuartersStayNumbersAtTheTopLevelAndAnEmptyListChoosesNothing) {
  served.All["fundquarterstock"] = {202303, 202304};
  served.Changed["fundquarterstock"] = {202304};
  auto options = Open("fundquarterstock");
  EXPECT_EQ(Rows(*options->Tree), (QStringList{"202303", "202304 ✓"}));

  options = Open("homework");
  EXPECT_EQ(options->Tree->topLevelItemCount(), 0);
  EXPECT_TRUE(options->GetChosenIDs().empty());
}

TEST_F(DownloadOptions, AFailedListingSaysWhyAndKeepsTheTree) {
  served.All["stockquote"] = {20240103};
  const auto options = Open("stockquote");
  user->Current.reset();
  user->FailingCode = 0x10000002;
  options->SetItem(Kind("stockquote"));
  EXPECT_EQ(messages, QStringList{"刷新列表错误：错误的用户名或者密码"});
  EXPECT_EQ(options->Tree->topLevelItemCount(), 1);

  user->FailingCode = 0;
  served.MakesNoClients = true;
  options->SetItem(Kind("stockquote"));
  EXPECT_EQ(messages.last(), u"刷新列表错误：无法执行更新程序"_qs);
}

// Closed while its listing runs on a worker, the dialog does not wait for
// it; the listing's end step, which would report its failure, is dropped on
// the main thread.
TEST_F(DownloadOptions, ADialogClosedDuringItsListingHearsNothingOfIt) {
  qxtest::TestThreadTasks threads;
  site.Threads = &threads;
  std::promise<void> closed;
  const std::shared_future<void> whenClosed = closed.get_future().share();
  std::atomic<bool> listing{false};
  served.WhileListing = [&] {
    listing = true;
    whenClosed.wait();
    return E_FAIL;
  };
  auto options = Open("stockquote");
  ASSERT_TRUE(qxui::waitWhilePumping([&] { return listing.load(); }, qxtest::kHangGuardMs));
  const ComPtr<Tqx2UITask> task(options->ListingTask());
  options.reset();
  closed.set_value();
  ASSERT_TRUE(threads.Settle());
  site.Threads = nullptr;
  EXPECT_EQ(task->Notification(), Tqx2UITask::TNotification::OwnerGone);
  EXPECT_FALSE(task->GetIsRunOk());
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// Every worker busy (a download and a calculation): a dialog closed, or set
// to another kind, while its listing waits in the queue takes the listing
// back and ends it at once, instead of waiting for a worker to come free.
TEST_F(DownloadOptions, ClosedOrSetAgainWhileEveryWorkerIsBusyItDoesNotWaitForAWorker) {
  qxtest::TestThreadTasks threads;
  site.Threads = &threads;
  std::atomic<int> listings{0};
  served.WhileListing = [&] {
    ++listings;
    return S_OK;
  };
  std::unique_ptr<TdlgDownloadOption> options;
  const auto listing = [&](bool Expected) {
    return [&, Expected](Tqx2UITask&) {
      EXPECT_EQ(options->ListingTask() != nullptr, Expected) << "the new kind's listing waits in the queue";
    };
  };
  qxtest::EndTheQueuedLoadWhileEveryWorkerIsBusy(
      threads,
      [&] {
        options = Open("stockquote");
        return options->ListingTask();
      },
      {{"closed", [&] { options->reject(); }, listing(false)},
       {"set to another kind", [&] { options->SetItem(Kind("homework")); }, listing(true)}});
  options.reset();
  site.Threads = nullptr;
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
  EXPECT_EQ(listings, 1) << "only the listing of the kind set last asked the service";
}

TEST_F(DownloadOptions, TheManagerHandsTheChoiceToTheKindAndRefusesBusyKinds) {
  served.All["homework"] = {20240102, 20240103};
  dialog->show();
  dialog->CloseWhenDone->setChecked(false);
  dialog->List->clearSelection();
  QTest::mouseClick(dialog->OptionsButton, Qt::LeftButton);
  EXPECT_EQ(messages, QStringList{"请先选择需要设置选项的下载项目。"});

  Kind("homework").Node->setSelected(true);
  QTimer::singleShot(0, [] {
    auto* options = dynamic_cast<TdlgDownloadOption*>(QApplication::activeModalWidget());
    ASSERT_TRUE(options);
    options->Tree->topLevelItem(0)->child(0)->child(1)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(options->OkButton, Qt::LeftButton);
  });
  QTest::mouseClick(dialog->OptionsButton, Qt::LeftButton);
  EXPECT_EQ(Kind("homework").ChosenIDs, std::vector<int32_t>{20240103});

  // Busy kinds refuse: waiting, cancelling, running.
  messages.clear();
  served.Changed["homework"] = {20240102};
  served.WhileDownloading = [&](int32_t) {
    dialog->EnqueueItem(Kind("stockquote"), false);
    dialog->List->clearSelection();
    for (const char* key : {"stockquote", "homework"}) {
      Kind(key).Node->setSelected(true);
      QTest::mouseClick(dialog->OptionsButton, Qt::LeftButton);
      Kind(key).Node->setSelected(false);
    }
    dialog->CancelItem(Kind("homework"), false);
    Kind("homework").Node->setSelected(true);
    QTest::mouseClick(dialog->OptionsButton, Qt::LeftButton);
  };
  dialog->EnqueueItem(Kind("homework"), false);
  Settle();
  EXPECT_EQ(messages, (QStringList{"当前项目正在等待更新，请取消下载后再设置选项。", "当前项目正在下载，不能设置选项。",
                                   "当前项目正在取消中，请稍后再设置选项。"}));
}

// The options of a finished kind asked while another kind downloads: the
// queue ends with everything fetched, but the window stays for the choice,
// which the kind takes for the next download.
TEST_F(DownloadOptions, TheWindowStaysForTheChoiceOfItsOptionsWhenItsQueueEnds) {
  served.All["homework"] = {20240102, 20240103};
  served.Changed["fundnetvalue"] = {20240102};
  InBothTaskModes([&] {
    const QPointer<TdlgUpdateData> window = OpenSelfClosingWindow();
    const auto kind = [&](const char* Key) { return KindOf(*window, Key); };
    TqxUpdateItem* const homework = kind("homework");
    homework->Node->setSelected(true);
    // Once the options ask, the other kind is queued; once they list the
    // kind's dates and the queue has ended (or the window has closed under
    // them), a date is ticked and the choice confirmed.
    bool queued = false, confirmed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* options = dynamic_cast<TdlgDownloadOption*>(QApplication::activeModalWidget());
      if (!options || confirmed) return;
      if (!queued) {
        queued = true;
        return window->EnqueueItem(*kind("fundnetvalue"), false);
      }
      if (options->Tree->topLevelItemCount() == 0 || (window && window->isVisible() && window->Running())) return;
      confirmed = true;
      options->Tree->topLevelItem(0)->child(0)->child(1)->setCheckState(0, Qt::Checked);
      QTest::mouseClick(options->OkButton, Qt::LeftButton);
    });
    watch.start(5);
    bool edited = false;
    QTimer::singleShot(0, [&] {  // from the event loop, as the user's click
      QTest::mouseClick(window->OptionsButton, Qt::LeftButton);
      edited = true;
    });
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return edited; }, qxtest::kHangGuardMs));
    EXPECT_TRUE(confirmed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window) << "the window stays";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(kind("fundnetvalue")->StatusText(), u"更新完成"_qs);
    EXPECT_EQ(homework->ChosenIDs, std::vector<int32_t>{20240103});
    delete window.data();
  });
}

// The options of a finished kind answered while another kind still
// downloads: a window told to close once everything came stays at the
// queue's end, as the choice waits for the kind's next download, and closes
// itself once a download has fetched it.
TEST_F(DownloadOptions, AChoiceMadeWhileTheQueueRunsKeepsTheWindowUntilADownloadFetchesIt) {
  served.All["homework"] = {20240102, 20240103};
  served.Changed["homework"] = {20240102};
  served.Changed["fundnetvalue"] = {20240102};
  InBothTaskModes([&] {
    const QPointer<TdlgUpdateData> window = OpenSelfClosingWindow();
    TqxUpdateItem* const homework = KindOf(*window, "homework");
    TqxUpdateItem* const funds = KindOf(*window, "fundnetvalue");
    // Once the options show their dates, one is ticked and the choice confirmed.
    std::atomic<bool> confirmed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* options = dynamic_cast<TdlgDownloadOption*>(QApplication::activeModalWidget());
      if (!options || confirmed || options->Tree->topLevelItemCount() == 0) return;
      options->Tree->topLevelItem(0)->child(0)->child(1)->setCheckState(0, Qt::Checked);
      QTest::mouseClick(options->OkButton, Qt::LeftButton);
      confirmed = true;
    });
    watch.start(5);
    served.WhileDownloading = [&](int32_t) {
      if (funds->State() != usRunning || confirmed) return;
      qxui::postToMainThread([&] {
        window->List->clearSelection();
        homework->Node->setSelected(true);
        QTest::mouseClick(window->OptionsButton, Qt::LeftButton);
      });
      if (qxui::onMainThread()) {
        qxui::waitWhilePumping([&] { return confirmed.load(); }, qxtest::kHangGuardMs);
        return;
      }
      QElapsedTimer waited;
      waited.start();
      while (!confirmed && waited.elapsed() < qxtest::kHangGuardMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    window->EnqueueItem(*homework, false);
    window->EnqueueItem(*funds, false);
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return !window || !window->Running(); }, qxtest::kHangGuardMs));
    EXPECT_TRUE(confirmed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window) << "the window closed itself and took the choice with it";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(homework->ChosenIDs, (std::vector<int32_t>{20240102, 20240103})) << "the changed day comes checked";

    served.WhileDownloading = {};
    served.Journal.clear();
    window->EnqueueItem(*homework, false);
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return !window || !window->Running(); }, qxtest::kHangGuardMs));
    EXPECT_TRUE(Calls(u"homework"_qs).contains(u"homework request 20240103 forced"_qs))
        << Calls(u"homework"_qs).join(u'|').toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "the choice fetched, the window closes itself";
    delete window.data();
  });
}

}  // namespace
