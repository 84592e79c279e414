/*
 * Exercises the host's Qt-facing pieces through fake COM modules and real Qt events. It covers the
 * startup window's quote preload, with its progress bar and skip gestures, and the translation of
 * Qt events into message records together with the application-wide filter that offers them. It
 * also covers window title and raise handling, the command-line text helpers, the single-instance
 * socket hand-over, and finally a whole in-process host run that ends in a message box.
 * WarningBoxes captures warnings for the lifetime of each fixture. The instance and host tests
 * point XDG_RUNTIME_DIR at a temporary folder so their sockets and locks live there.
 */
#include "host/dlg_Startup.h"
#include "host/un_AppEventFilter.h"
#include "host/un_HostWindowing.h"
#include "host/un_MessageBox.h"
#include "host/un_SingleInstance.h"
#include "platform/ui/dialogs.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/temp_folder.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/fake_quote_module.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <future>

namespace {

using qxcom::ComPtr;
using qxfake::TFakeAppContext;
using qxfake::TFakeIndexCache;
using qxfake::TFakeQuoteEnum2;

// Records warnings instead of showing them.
struct WarningBoxes {
  // Warning texts in the order they were raised; the caption argument is dropped.
  std::vector<QString> texts;
  qxhost::TWarningBox previous;
  WarningBoxes() {
    // SetWarningBox returns the handler it replaces, and that handler is kept so the destructor
    // can put it back. The lambda captures this, so the object must outlive any warning raised
    // while it is installed.
    previous = qxhost::SetWarningBox([this](const QString& text, const QString&) { texts.push_back(text); });
  }
  ~WarningBoxes() { qxhost::SetWarningBox(previous); }
};

// Each test gets a fresh context, quote enumerator, index cache and upgrader. SetUp offers only
// the upgrader and the quote module, so running without an index cache is the default; tests that
// need the cache offer it themselves.
struct PreloadFixture : ::testing::Test {
  ComPtr<TFakeAppContext> context{new TFakeAppContext};
  ComPtr<TFakeQuoteEnum2> quotes{new TFakeQuoteEnum2};
  ComPtr<TFakeIndexCache> indexCache{new TFakeIndexCache};
  ComPtr<qxfake::TFakeDBUpgrader> upgrader{new qxfake::TFakeDBUpgrader};
  qxhost::TdlgStartup window;
  WarningBoxes boxes;

  void SetUp() override {
    context->Offer(IID_Iqx2DBUpgrader, upgrader.get());
    context->Offer(IID_IQuoteEnum2, quotes.get());
    // Five stocks and two trade dates. The tests count reads against these five stocks, and each
    // read is expected to use the last date, 20240103.
    quotes->StockIDs = {0x01010001, 0x01010002, 0x02010003, 0x02010004, 0x01010005};
    quotes->TradeDates = {20240102, 20240103};
    // The window is shown before the preload so the tests can check which of its widgets become
    // visible.
    window.show();
  }
};

TEST_F(PreloadFixture, ReadsTheLastDateOfEveryStockThenThePacks) {
  context->Offer(IID_Iqx2IndexCache, indexCache.get());
  int maximumSeen = 0;
  // AfterRead runs after each stock read, so the maximum is sampled while the preload is in
  // progress rather than after it has finished.
  quotes->AfterRead = [&](std::size_t) { maximumSeen = window.ProgressBar()->maximum(); };
  EXPECT_TRUE(window.PreloadQuoteData(context.get()));
  // The upgrade runs once and is given no progress callback.
  EXPECT_EQ(upgrader->Upgrades, 1);
  EXPECT_FALSE(upgrader->CallbackGiven);
  EXPECT_EQ(quotes->CacheCount, 1);
  EXPECT_EQ(indexCache->ItemLimit, 1);
  // Five stocks give five last-date reads, each with the latest trade date, followed by one pack
  // read per stock with the same date.
  ASSERT_EQ(quotes->Reads.size(), 5u);
  EXPECT_EQ(quotes->Reads[0], std::make_tuple(0x01010001, 20240103, 0, 1));
  ASSERT_EQ(indexCache->PackReads.size(), 5u);
  EXPECT_EQ(indexCache->PackReads[4], std::make_tuple(0x01010005, 20240103, 1, 1));
  // With the index cache present, the bar covers both passes: 5 stocks times 2 steps gives 10.
  EXPECT_EQ(maximumSeen, 10);
  EXPECT_EQ(window.ProgressBar()->value(), 9);  // the second pass starts where the first ended
  EXPECT_TRUE(window.ProgressBar()->isVisible());
  EXPECT_TRUE(window.SkipLink()->isVisible());
}

// Without trade dates, the date passed is 99999999. Without an index cache only one pass is
// counted, so the maximum and the final value are both 5.
TEST_F(PreloadFixture, WithoutTradeDatesOrIndexCache) {
  quotes->TradeDates.clear();
  EXPECT_TRUE(window.PreloadQuoteData(context.get()));
  ASSERT_EQ(quotes->Reads.size(), 5u);
  EXPECT_EQ(std::get<1>(quotes->Reads[0]), 99999999);
  EXPECT_EQ(window.ProgressBar()->maximum(), 5);
  EXPECT_EQ(window.ProgressBar()->value(), 5);
}

// With nothing to read there is nothing to show: the bar and the skip link stay hidden, yet the
// preload still reports success.
TEST_F(PreloadFixture, EmptyStockListShowsNeitherBarNorLink) {
  quotes->StockIDs.clear();
  EXPECT_TRUE(window.PreloadQuoteData(context.get()));
  EXPECT_FALSE(window.ProgressBar()->isVisible());
  EXPECT_FALSE(window.SkipLink()->isVisible());
}

TEST_F(PreloadFixture, EscBeforeThePreloadDoesNotCountEscDuringItStopsAtTheNextStock) {
  context->Offer(IID_Iqx2IndexCache, indexCache.get());
  QKeyEvent early(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent directly and handled at once, before the preload starts; the assertions below show this
  // Esc does not cut the run short.
  QApplication::sendEvent(&window, &early);
  quotes->AfterRead = [&](std::size_t reads) {
    // Posted rather than sent, so it reaches the window only when the preload next processes
    // events. The reads stop at three and the pack pass never starts.
    if (reads == 3)
      QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  };
  EXPECT_TRUE(window.PreloadQuoteData(context.get()));
  EXPECT_EQ(quotes->Reads.size(), 3u);
  EXPECT_TRUE(indexCache->PackReads.empty());
}

// A press on the skip link and a double-click on the window each stop the preload at the stock
// being read. The second run reads again from the start, so a skip does not carry over to the next
// call.
TEST_F(PreloadFixture, DoubleClickAndLinkSkipToo) {
  quotes->AfterRead = [&](std::size_t reads) {
    if (reads == 1) {
      QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(window.SkipLink(), &click);
    }
  };
  window.PreloadQuoteData(context.get());
  EXPECT_EQ(quotes->Reads.size(), 1u);
  // Reads accumulates across calls, so it is emptied before the second run is counted.
  quotes->Reads.clear();
  quotes->AfterRead = [&](std::size_t reads) {
    if (reads == 2) {
      QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(&window, &twice);
    }
  };
  window.PreloadQuoteData(context.get());
  EXPECT_EQ(quotes->Reads.size(), 2u);
}

// The context offers nothing. Without the quote module the preload warns once, returns false and
// hides the window.
TEST_F(PreloadFixture, NoQuoteModuleWarnsAndEnds) {
  ComPtr<TFakeAppContext> empty(new TFakeAppContext);
  EXPECT_FALSE(window.PreloadQuoteData(empty.get()));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], QStringLiteral("找不到行情组件，请检查软件安装是否正确。"));
  EXPECT_FALSE(window.isVisible());
}

TEST(StartupWindow, LooksAsDesigned) {
  qxhost::TdlgStartup window;
  window.show();
  EXPECT_EQ(window.size(), QSize(339, 121));
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  // The status label shows exactly the text given, here the base status followed by the file being
  // loaded.
  window.SetStatus(window.StatusBase() + u" 加载 qxfeed.qx5");
  EXPECT_EQ(window.StatusLabel()->text(), QStringLiteral("青霄50正在启动，请稍候…… 加载 qxfeed.qx5"));
  const QImage shot = window.grab().toImage();
  // The screenshot is kept for inspection; the pixel checks below read from the same image.
  shot.save(qxtest::screenshotFolder() + "/startup.png");
  // The banner is painted, the area under it is white.
  EXPECT_NE(shot.pixelColor(300, 10), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(330, 70), QColor(Qt::white));
}

// ---------------------------------------------------------------------------

TEST(EventRecords, KeysMouseAndWheel) {
  QWidget widget;
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
  // messageOf yields an empty result for events it does not translate. Window holds the widget's
  // address as an integer.
  auto key = qxhost::messageOf(&widget, &tab);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Message, qxhost::WM_KEYDOWN);
  // Tab maps to key code 0x09 even with Control held.
  EXPECT_EQ(key->WParam, 0x09);
  EXPECT_EQ(key->Window, reinterpret_cast<intptr_t>(&widget));
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Q, Qt::ShiftModifier, QStringLiteral("Q"));
  key = qxhost::messageOf(&widget, &up);
  EXPECT_EQ(key->Message, qxhost::WM_KEYUP);
  // A key release uses the character code as WParam and sets LParam to 0xC0000001.
  EXPECT_EQ(key->WParam, 'Q');
  EXPECT_EQ(static_cast<uint32_t>(key->LParam), 0xC0000001u);

  QMouseEvent right(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(110, 120), Qt::RightButton, Qt::RightButton,
                    Qt::ControlModifier);
  auto mouse = qxhost::messageOf(&widget, &right);
  EXPECT_EQ(mouse->Message, qxhost::WM_RBUTTONDOWN);
  // WParam combines one flag for the held right button and one for Control. LParam packs the local
  // position with y in the high 16 bits and x in the low: (20 << 16) | 10.
  EXPECT_EQ(mouse->WParam, 0x02 | 0x08);
  EXPECT_EQ(mouse->LParam, (20 << 16) | 10);

  QWheelEvent wheel(QPointF(5, 6), QPointF(300, 400), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  auto turned = qxhost::messageOf(&widget, &wheel);
  EXPECT_EQ(turned->Message, qxhost::WM_MOUSEWHEEL);
  EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(turned->WParam) >> 16), -120);
  // Unlike the button press, the wheel record packs the global position (300, 400). The angle
  // delta -120 sits as a signed 16-bit value in the high half of WParam.
  EXPECT_EQ(turned->LParam, (400 << 16) | 300);

  QEvent paint(QEvent::Paint);
  // A paint event has no message equivalent, so no record is made.
  EXPECT_FALSE(qxhost::messageOf(&widget, &paint));
  EXPECT_EQ(qxhost::virtualKeyOf(Qt::Key_F5), 0x74u);
  EXPECT_EQ(qxhost::virtualKeyOf(Qt::Key_PageDown), 0x22u);
}

// Counts the key presses that actually reach the widget; accepting them stops propagation to a
// parent.
class KeyCounter : public QWidget {
 public:
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ++keys;
    event->accept();
  }
};

TEST(EventFilter, OffersEachEventOnceAndAHandledOneStops) {
  std::vector<Tqx2AppMessage> offered;
  bool handle = false;
  // The first callback receives each translated message and returns whether it was handled; the
  // second callback always answers true here.
  qxhost::TAppEventFilter filter(
      [&](Tqx2AppMessage& message) {
        offered.push_back(message);
        return handle;
      },
      [] { return true; });
  qApp->installEventFilter(&filter);
  KeyCounter widget;
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(&widget, &key);
  QApplication::sendEvent(&widget, &key);  // the same event again (as a parent would get it)
  // The second delivery of the same event object is not offered again, yet the widget still
  // receives it: one offer, two key presses.
  EXPECT_EQ(offered.size(), 1u);
  EXPECT_EQ(widget.keys, 2);
  handle = true;
  QKeyEvent other(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  QApplication::sendEvent(&widget, &other);
  EXPECT_EQ(offered.size(), 2u);
  // Once the callback reports the message handled, the event never reaches the widget and its
  // count stays at 2.
  EXPECT_EQ(widget.keys, 2);
  // The filter is application-wide, so it must be removed before this stack object is destroyed.
  qApp->removeEventFilter(&filter);
}

// ---------------------------------------------------------------------------

// Qt appends an application display name to every window caption; the
// program's title must stay out of the captions.
TEST(HostWindowing, TheApplicationTitleLeavesWindowCaptionsAlone) {
  const QString displayName = QGuiApplication::applicationDisplayName();
  qxhost::applicationWindowing().setTitle(u"青霄50 [demo]");
  EXPECT_EQ(qxui::applicationTitle(), QStringLiteral("青霄50 [demo]"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), displayName);
}

// A second start brings the main window up from the task bar and leaves a
// maximised one maximised.
TEST(HostWindowing, BringingToFrontOnlyUndoesMinimising) {
  // Shown maximised at a smaller size, so an unwanted un-maximise would be visible.
  QMainWindow window;
  window.resize(782, 536);
  window.showMaximized();
  const auto bringToFront = qxhost::applicationWindowing().bringToFront;
  // bringToFront acts on the window mainWindow() finds, so that must be this one.
  ASSERT_EQ(qxhost::mainWindow(), &window);
  bringToFront();
  // WindowActive is masked out because focus depends on the window system. A window that is
  // already maximised is left as it is.
  EXPECT_EQ(window.windowState() & ~Qt::WindowActive, Qt::WindowMaximized);
  // Minimised on top of maximised: bringing to front clears only the minimised bit.
  window.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
  bringToFront();
  EXPECT_EQ(window.windowState() & ~Qt::WindowActive, Qt::WindowMaximized);
  // A plain minimised window comes back to the normal state, not maximised.
  window.setWindowState(Qt::WindowMinimized);
  bringToFront();
  EXPECT_EQ(window.windowState() & ~Qt::WindowActive, Qt::WindowNoState);
}

TEST(CommandLineText, JoinAndCut) {
  const char* args[] = {"/opt/qx 50/qxhost", "hqll", "", "600000"};
  // Arguments containing a space, and empty arguments, are wrapped in double quotes; the rest are
  // joined as they are, with single spaces between them.
  EXPECT_EQ(qxhost::joinCommandLine(4, const_cast<char**>(args)), "\"/opt/qx 50/qxhost\" hqll \"\" 600000");
  // Plain ASCII is cut to exactly the byte limit.
  EXPECT_EQ(qxhost::cutUtf8(std::string(5000, 'x'), 4031).size(), 4031u);
  // "青" is three bytes: a cut inside it drops the whole character.
  EXPECT_EQ(qxhost::cutUtf8("ab青", 4), "ab");
  EXPECT_EQ(qxhost::cutUtf8("ab青", 5), "ab青");
}

// Each test gets its own runtime folder through XDG_RUNTIME_DIR, and the socket path is built from
// a program folder inside it.
struct InstanceFixture : ::testing::Test {
  qxtest::TempFolder runtime;
  std::string socketPath;
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    socketPath = qxhost::instanceSocketPath(runtime.path() + "program/");
  }
  // Hands over from another thread while this one serves the events.
  qxhost::THandOver handOver(const std::string& text, std::vector<QString>& arrived) {
    // The client call blocks until the server answers, and the server answers only while this
    // thread processes Qt events. So the client runs on another thread while this one pumps events
    // every 5 ms until the answer is ready.
    auto answer = std::async(std::launch::async,
                             [&] { return qxhost::handOverCommandLine(socketPath, text, qxtest::kHangGuardMs); });
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
      QCoreApplication::processEvents();
    // One more pass after the answer handles whatever is still queued before the result is
    // returned.
    QCoreApplication::processEvents();
    (void)arrived;
    return answer.get();
  }
};

TEST_F(InstanceFixture, CommandLinesArriveAndAClosingInstanceSaysSo) {
  // The qx50 runtime subfolder must be owner-only: all owner bits set, none for group or others.
  EXPECT_EQ(std::filesystem::status(runtime / "qx50").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A socket left behind by a crashed instance.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is value-initialised and strncpy stops one byte short, so the last byte stays zero
  // and the path stays terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // Binding creates the socket file. Closing without unlinking leaves that file on disk with no
  // listener, and Start below must cope with it.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);

  qxhost::TInstanceServer server;
  std::string error;
  ASSERT_TRUE(server.Start(socketPath, &error)) << error;
  std::vector<QString> arrived;
  QObject::connect(&server, &qxhost::TInstanceServer::CommandLineArrived,
                   [&](const QString& text) { arrived.push_back(text); });
  // A text with non-ASCII characters arrives unchanged.
  EXPECT_EQ(handOver("/opt/qxhost kline 青霄", arrived), qxhost::THandOver::Accepted);
  EXPECT_EQ(handOver(std::string(5000, 'x'), arrived), qxhost::THandOver::Accepted);
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_EQ(arrived[0], QStringLiteral("/opt/qxhost kline 青霄"));
  // The 5000-character text is accepted but arrives cut to 4031 characters.
  EXPECT_EQ(arrived[1].size(), 4031);
  // After SetClosing the server answers Closing and does not emit CommandLineArrived, so the count
  // stays at 2.
  server.SetClosing();
  EXPECT_EQ(handOver("late", arrived), qxhost::THandOver::Closing);
  EXPECT_EQ(arrived.size(), 2u);
}

TEST_F(InstanceFixture, NobodyListeningIsUnreachable) {
  std::string error;
  QElapsedTimer timer;
  timer.start();
  // No server has been started, so the hand-over reports Unreachable with an error text, and it
  // returns in under kPromptly milliseconds.
  EXPECT_EQ(qxhost::handOverCommandLine(socketPath, "x", 300, &error), qxhost::THandOver::Unreachable);
  EXPECT_FALSE(error.empty());
  EXPECT_LT(timer.elapsed(), std::chrono::milliseconds(qxtest::kPromptly).count());
}

}  // namespace

// ---------------------------------------------------------------------------
// The whole program in this process, for the paths that end in a message box.

#include "host/un_HostProgram.h"

namespace {

// Runs the whole host in this process against a nearly empty program folder. Each run stops early
// at a warning, which WarningBoxes captures instead of showing.
struct HostRun : ::testing::Test {
  qxtest::TempFolder runtime;
  qxtest::TempFolder app;
  WarningBoxes boxes;
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // An empty plugin folder; a test adds plugins to it before calling run().
    std::filesystem::create_directories(app / "qx50bin");
  }
  // The instance lock path is derived from the program folder. It is removed after each test so it
  // cannot block the next run.
  void TearDown() override { ::unlink(qxhost::instanceLockPath(app.path()).c_str()); }
  qxhost::THostResult run() {
    qxhost::THostStart start;
    start.programFolder = app.path();
    start.programFile = app / "qxhost";
    // The argument list starts with the program file itself, as argv would.
    start.arguments = {start.programFile};
    std::filesystem::create_directories(app / "Log");
    // The Log folder is created first because the log is opened inside it.
    start.mainLog = qxcom::ComPtr<qxhost::TqxLog>(new qxhost::TqxLog(app / "Log/vkn.Log"));
    return qxhost::RunHost(*qApp, start);
  }
  std::string log() const { return qxtest::readFile(app / "Log/vkn.Log"); }
};

TEST_F(HostRun, NoPluginEndsWithTheStartupErrorAndANormalEnd) {
  const auto result = run();
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], QStringLiteral("启动错误，找不到必须的青霄50运行文件。请重新安装青霄50。"));
  const std::string text = log();
  EXPECT_TRUE(text.starts_with("\r\n【")) << text;  // an empty line first
  // Each line carries its text after a marker ending in "  0】" and ends with CRLF; the start line
  // names the process ID.
  EXPECT_NE(text.find("  0】青霄50 开始启动，句柄：" + std::to_string(::getpid()) + "\r\n"), std::string::npos);
  // The program path is logged together with version 0.0.0.0.
  EXPECT_NE(text.find("  0】" + (app / "qxhost") + "，0.0.0.0\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("  0】青霄50 正常退出\r\n")) << text;
}

TEST_F(HostRun, NoQuoteModuleWarnsAndShutsDownInOrder) {
  // The test plugin is linked, not copied, into qx50bin. With a plugin present, startup gets past
  // the missing-files error and stops at the missing quote module instead.
  std::filesystem::create_symlink(std::string(QX_TEST_PLUGIN_DIR) + "/a_first.qx5", app / "qx50bin/a_first.qx5");
  const auto result = run();
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], QStringLiteral("找不到行情组件，请检查软件安装是否正确。"));
  const std::string text = log();
  // The plugin is finalised before the normal exit is logged. The main form is never created, so
  // MainFormCreated never reaches the plugin.
  const std::size_t finalized = text.find("插件 a_first：Finalize");
  EXPECT_EQ(text.find("插件 a_first：MainFormCreated"), std::string::npos);
  const std::size_t ended = text.find("青霄50 正常退出");
  ASSERT_NE(finalized, std::string::npos) << text;
  ASSERT_NE(ended, std::string::npos) << text;
  EXPECT_LT(finalized, ended);
}

}  // namespace
