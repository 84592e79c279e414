// The web frames on Qt WebEngine against the web-site stand-in on loopback:
// automatic login, window.external, pop-ups and tips in the web dialog, and
// the lesson view's link rules. Screenshots go to screenshots/ of the build.
#include "platform/com/codec.h"
#include "platform/ui/language.h"
#include "plugins/lesson/dlg_ViewURL.h"
#include "plugins/lesson/frm_QXNet.h"
#include "plugins/lesson/un_LessonContainer.h"
#include "plugins/lesson/un_WebHost.h"
#include "plugins/tools/un_QueryTool.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "tests/fakes/hang_guard.h"
#include "tests/plugins/lesson/web_test_support.h"
#include "tests/plugins/tools/typing_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace qxlesson;
using namespace qxlesson_test;

namespace {

constexpr char Salt[] = "test-salt-12";

// Chromium needs its switches before the first page; as root it refuses
// its sandbox, so the tests switch it off only then.
class WebEngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string flags = "--disable-gpu --disable-background-networking --disable-component-update";
    if (::geteuid() == 0) flags += " --no-sandbox";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "lesson-web-test";
    static char* argv[] = {name, nullptr};
    App = new QApplication(argc, argv);
    // Qt's own texts in Chinese, as the host has them.
    ASSERT_TRUE(qxui::setupApplicationLanguage(*App));
    Site = new QProcess;
    Site->start(QStringLiteral("python3"), {QStringLiteral(QX_WEBSITE_STANDIN), QStringLiteral("--salt"), Salt});
    // Its first line names its port; a machine busy with other builds can
    // take a while to start the interpreter.
    QDeadlineTimer started(qxtest::kHangGuardMs);
    while (!Site->canReadLine() && !started.hasExpired()) Site->waitForReadyRead(int(started.remainingTime()));
    ASSERT_TRUE(Site->canReadLine()) << "the web site stand-in did not start";
    const QByteArray line = Site->readLine().trimmed();
    ASSERT_TRUE(line.startsWith("port "));
    SiteUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(line.mid(5))));
  }
  void TearDown() override {
    delete GetViewURLDialog(false);
    Site->kill();
    Site->waitForFinished();
    delete Site;
    delete App;
  }

  static inline QUrl SiteUrl;

 private:
  QApplication* App = nullptr;
  QProcess* Site = nullptr;
};

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new WebEngineEnvironment);

TWebSettings SiteSettings() {
  const QUrl site = WebEngineEnvironment::SiteUrl;
  return {.CommunitySite = site,
          .MicroblogPage = site.resolved(QUrl(QStringLiteral("/weibo"))),
          .TipService = site,
          .TipSalt = Salt};
}

struct FrameLog {
  QStringList Lines;
  TLogSink Sink() {
    return [this](const QString& Line) { Lines << Line; };
  }
};

TWebFrameSite UserSite(const QString& UserID, const QString& Password, FrameLog& Log) {
  return {.UserID = [UserID] { return UserID; }, .Password = [Password] { return Password; }, .Log = Log.Sink()};
}

QString PageTitle(QWebEngineView* View) { return View->page()->title(); }

// The page's script calls window.close(); a second script's answer shows the
// page has dealt with the call, and a close request it made has been handed on.
void CloseFromScript(QWebEnginePage* Page) {
  RunScript(Page, "window.close(); 1");
  RunScript(Page, "1");
  QCoreApplication::processEvents();
}

TEST(MayAutoLogin, OnlyTheLoginPageOverHttpsOrLoopback) {
  const QUrl https("https://site.test/c2c/login.aspx");
  const QUrl loop("http://127.0.0.1:8080/c2c/login.aspx");
  struct Case {
    const char* Loaded;
    QUrl Login;
    bool May;
  };
  const Case cases[] = {
      {"https://site.test/c2c/login.aspx", https, true},
      {"HTTPS://SITE.TEST/C2C/Login.aspx", https, true},
      {"https://site.test/c2c/login.aspx?next=1", https, true},
      {"http://site.test/c2c/login.aspx", QUrl("http://site.test/c2c/login.aspx"), false},
      {"https://other.test/c2c/login.aspx", https, false},
      {"https://site.test:8443/c2c/login.aspx", https, false},
      {"https://site.test/c2c/main.aspx", https, false},
      {"http://127.0.0.1:8080/c2c/login.aspx", loop, true},
      {"http://127.0.0.1:8081/c2c/login.aspx", loop, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayAutoLogin(QUrl(c.Loaded), c.Login), c.May) << c.Loaded;
}

TEST(CommunityFrame, LogsInAutomaticallyWithValuesUnchanged) {
  FrameLog log;
  GetResourceDialog();
  const QString user = QStringLiteral("USER'\");1");
  auto* frame = TfrmQXBase::Create<TfrmQXNet>(SiteSettings(), UserSite(user, QStringLiteral("p'w\"d"), log));
  frame->resize(900, 500);
  frame->show();
  frame->DoAfterShow();
  ASSERT_TRUE(WaitUntil([&] { return PageTitle(frame->Browser()).startsWith(QStringLiteral("已登录")); }))
      << PageTitle(frame->Browser()).toStdString();
  EXPECT_EQ(PageTitle(frame->Browser()), QStringLiteral("已登录：") + user);
  // The frame takes the title from the view's signal, which may come after the page has it.
  EXPECT_TRUE(WaitUntil([&] { return frame->Get_Title() == QStringLiteral("青霄——已登录：") + user; }))
      << frame->Get_Title().toStdString();
  EXPECT_TRUE(log.Lines.contains(QStringLiteral("开始自动登录")));
  ASSERT_NE(frame->AddressBox(), nullptr);
  EXPECT_EQ(frame->AddressBox()->text(), SiteSettings().LoginPage().toString());
  SaveScreenshot(frame, "community_logged_in");

  // The site's own pages see window.external with a null authentication
  // object; window.close() leaves the frame alone.
  frame->OpenURL(SiteSettings().MainPage());
  ASSERT_TRUE(WaitUntil([&] { return PageTitle(frame->Browser()) == QStringLiteral("社区首页"); }));
  EXPECT_EQ(RunScript(frame->Browser()->page(), "String(window.external.VKNAuthenC)").toString(), "null");
  CloseFromScript(frame->Browser()->page());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(PageTitle(frame->Browser()), QStringLiteral("社区首页"));
  frame->BeforeDestruction();
  delete frame;
}

TEST(CommunityFrame, WithoutAutoLoginHomeIsTheMainPageAndPopupsFollowTheirOption) {
  FrameLog log;
  auto* frame = TfrmQXBase::Create<TfrmQXNet>(SiteSettings(), UserSite("U", "P", log));
  frame->AutoLoginOption()->setChecked(false);
  frame->GoHome();
  ASSERT_TRUE(WaitUntil([&] { return PageTitle(frame->Browser()) == QStringLiteral("社区首页"); }));
  EXPECT_FALSE(log.Lines.contains(QStringLiteral("开始自动登录")));

  // Pop-ups: refused with the option off (the page sees its new window
  // closed), shown in the web dialog with it on.
  frame->PopupOption()->setChecked(false);
  RunScript(frame->Browser()->page(), "window.popup = window.open('/tip'); 1");
  EXPECT_TRUE(WaitUntil([&] {
    return RunScript(frame->Browser()->page(), "!window.popup || window.popup.closed").toBool();
  })) << "the pop-up was refused";
  EXPECT_EQ(GetViewURLDialog(false), nullptr);
  frame->PopupOption()->setChecked(true);
  RunScript(frame->Browser()->page(), "window.open('/tip'); 1");
  ASSERT_TRUE(WaitUntil([] { return GetViewURLDialog(false) != nullptr; }));
  TdlgViewURL* dialog = GetViewURLDialog(false);
  EXPECT_TRUE(WaitUntil([&] { return dialog->windowTitle() == QStringLiteral("青霄50——今日提示"); }));
  dialog->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  frame->BeforeDestruction();
  delete frame;
}

// The menu a user's right click at At of the view opens: its entries (the
// page's actions, separators left out) and their texts. The menu is saved
// as a screenshot under Name when one is given, then closed.
struct PageMenu {
  QStringList Texts;
  QList<QAction*> Entries;

  void Choose(const QString& Text) const {
    const qsizetype at = Texts.indexOf(Text);
    if (at < 0) {
      ADD_FAILURE() << "no entry " << Text.toStdString() << " in " << Texts.join(u' ').toStdString();
      return;
    }
    Entries[at]->trigger();
  }
};

PageMenu RightClick(QWebEngineView* View, QPoint At, const char* Name = nullptr) {
  QTest::mouseClick(View->focusProxy(), Qt::RightButton, {}, At);
  QMenu* menu = nullptr;
  WaitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
  PageMenu seen;
  if (!menu) return seen;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isVisible()) continue;
    seen.Texts << action->text();
    seen.Entries << action;
  }
  if (Name) {
    EXPECT_GT(qxtest::DistinctColours(menu->grab().toImage(), menu->rect()), 1) << Name;
    SaveScreenshot(menu, Name);
  }
  menu->close();
  return seen;
}

// Community pages whose frame is shown at 900 x 500 without automatic login.
class CommunityPages : public ::testing::Test {
 protected:
  CommunityPages() {
    GetResourceDialog();
    Frame->resize(900, 500);
    Frame->show();
    Frame->AutoLoginOption()->setChecked(false);
  }
  ~CommunityPages() override {
    if (TdlgViewURL* dialog = GetViewURLDialog(false)) {
      dialog->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Frame->BeforeDestruction();
    delete Frame;
  }

  // Once the page titled Title has drawn two frames: the engine routes a
  // click to a page only after it has drawn.
  bool Shows(const QString& Title) {
    if (!WaitUntil([&] { return PageTitle(Browser()) == Title; })) return false;
    RunScript(Browser()->page(),
              "window.drawn = false;"
              "requestAnimationFrame(() => requestAnimationFrame(() => window.drawn = true)); 1");
    return WaitUntil([&] { return RunScript(Browser()->page(), "window.drawn").toBool(); });
  }
  TMyWebBrowser* Browser() const { return Frame->Browser(); }
  // A spot of the page away from its text and links.
  QPoint Blank() const { return {Browser()->width() - 20, Browser()->height() - 20}; }

  FrameLog Log;
  TfrmQXNet* Frame = TfrmQXBase::Create<TfrmQXNet>(SiteSettings(), UserSite("U", "P", Log));
};

// The page menu in Chinese, with the tool bar's texts for going back, forward
// and refreshing, and only entries that do something: no saving (this frame
// keeps no downloads), and the entries that open a window only while pages
// may open windows.
TEST_F(CommunityPages, ThePageMenuIsChineseAndEveryEntryActs) {
  Frame->GoHome();
  ASSERT_TRUE(Shows(QStringLiteral("社区首页")));
  Frame->OpenURL(SiteSettings().MicroblogPage);
  ASSERT_TRUE(Shows(QStringLiteral("青霄微博")));

  PageMenu menu = RightClick(Browser(), Blank(), "community_page_menu");
  ASSERT_EQ(menu.Texts.join(u' ').toStdString(), "后退 前进 刷新 查看页面源代码");
  menu.Choose(QStringLiteral("后退"));
  EXPECT_TRUE(Shows(QStringLiteral("社区首页")));
  RightClick(Browser(), Blank()).Choose(QStringLiteral("前进"));
  EXPECT_TRUE(Shows(QStringLiteral("青霄微博")));

  QSignalSpy loads(Browser(), &QWebEngineView::loadFinished);
  RightClick(Browser(), Blank()).Choose(QStringLiteral("刷新"));
  EXPECT_TRUE(WaitUntil([&] { return loads.size() == 1; }));
  ASSERT_TRUE(Shows(QStringLiteral("青霄微博")));

  RightClick(Browser(), Blank()).Choose(QStringLiteral("查看页面源代码"));
  ASSERT_TRUE(WaitUntil([] { return GetViewURLDialog(false) != nullptr; }));
  EXPECT_TRUE(WaitUntil([] {
    return GetViewURLDialog(false)->Browser()->url() ==
           QUrl(QStringLiteral("view-source:") + SiteSettings().MicroblogPage.toString());
  })) << GetViewURLDialog(false)->Browser()->url().toString().toStdString();

  Frame->PopupOption()->setChecked(false);
  EXPECT_EQ(RightClick(Browser(), Blank()).Texts.join(u' ').toStdString(), "后退 前进 刷新");
}

TEST_F(CommunityPages, TheMenusOfLinksPicturesAndFieldsAreChineseWithoutSaving) {
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  picture.save(&buffer, "PNG");
  const QString pictureUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
  const QUrl tip = SiteSettings().CommunitySite.resolved(QUrl(QStringLiteral("/tip")));
  Browser()->setHtml(QStringLiteral("<title>链接</title><p><a id=\"link\" href=\"%1\">今日提示</a></p>"
                                    "<p><img id=\"pic\" src=\"%2\"></p><p><input id=\"field\" value=\"文字\"></p>")
                         .arg(tip.toString(), pictureUrl),
                     SiteSettings().CommunitySite);
  ASSERT_TRUE(Shows(QStringLiteral("链接")));

  struct Case {
    const char* Id;
    const char* Texts;
  };
  const Case cases[] = {
      {"link", "后退 前进 刷新 在新窗口中打开链接 复制链接地址"},
      {"pic", "后退 前进 刷新 复制图片 复制图片地址"},
      {"field", "撤销 重做 剪切 复制 粘贴 粘贴并匹配样式 全选"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RightClick(Browser(), ElementMiddle(Browser()->page(), c.Id)).Texts.join(u' ').toStdString(), c.Texts)
        << c.Id;

  RightClick(Browser(), ElementMiddle(Browser()->page(), "link")).Choose(QStringLiteral("复制链接地址"));
  EXPECT_TRUE(WaitUntil([&] { return QGuiApplication::clipboard()->text() == tip.toString(); }));
  RightClick(Browser(), ElementMiddle(Browser()->page(), "pic")).Choose(QStringLiteral("复制图片地址"));
  EXPECT_TRUE(WaitUntil([&] { return QGuiApplication::clipboard()->text() == pictureUrl; }));
  RightClick(Browser(), ElementMiddle(Browser()->page(), "link")).Choose(QStringLiteral("在新窗口中打开链接"));
  ASSERT_TRUE(WaitUntil([] { return GetViewURLDialog(false) != nullptr; }));
  EXPECT_TRUE(WaitUntil([] { return GetViewURLDialog(false)->windowTitle() == QStringLiteral("青霄50——今日提示"); }));
}

TEST(WebDialog, OneWindowFollowingItsPageAndGoneWhenClosed) {
  TdlgViewURL* dialog = GetViewURLDialog(true);
  ViewURL(dialog, SiteSettings().MainPage());
  ASSERT_TRUE(WaitUntil([&] { return dialog->windowTitle() == QStringLiteral("青霄50——社区首页"); }));
  EXPECT_EQ(dialog->size(), QSize(880, 650));
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dialog->Browser()->contextMenuPolicy(), Qt::NoContextMenu);

  EXPECT_EQ(GetViewURLDialog(true), dialog);
  ViewURL(GetViewURLDialog(true), SiteSettings().MicroblogPage);
  ASSERT_TRUE(WaitUntil([&] { return dialog->windowTitle() == QStringLiteral("青霄50——青霄微博"); }));
  CloseFromScript(dialog->Browser()->page());
  EXPECT_EQ(GetViewURLDialog(false), dialog);

  dialog->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(GetViewURLDialog(false), nullptr);
}

TEST(MicroblogFrame, HomeShowsTheTipInTheWebDialog) {
  FrameLog log;
  auto* frame = TfrmQXBase::Create<TTFrameWeibo>(SiteSettings(), UserSite("User1", "P", log));
  frame->GoHome();
  ASSERT_TRUE(WaitUntil([&] { return GetViewURLDialog(false) != nullptr; })) << log.Lines.join('\n').toStdString();
  TdlgViewURL* dialog = GetViewURLDialog(false);
  ASSERT_TRUE(WaitUntil([&] { return dialog->windowTitle() == QStringLiteral("青霄50——今日提示"); }));
  EXPECT_TRUE(WaitUntil([&] { return PageTitle(frame->Browser()) == QStringLiteral("青霄微博"); }));
  SaveScreenshot(dialog, "tip_dialog");
  dialog->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  frame->BeforeDestruction();
  delete frame;
}

// The microblog page in the main window's page area, where a query-tool
// component watches the keys the page leaves alone. A date typed fast on the
// page reaches one query tool whole and in order: keys typed one a turn (the
// page still holds the first ones when the tool opens on the one it handed
// back, and the later ones reach the window the user typed in), keys handed
// to the page's focus widget in one go, and keys typed 15 ms apart into the
// window that has the focus (the tool takes it while the page still holds
// keys typed before).
TEST(MicroblogFrame, ADateTypedFastOnThePageReachesOneQueryToolInOrder) {
  const QString date = QStringLiteral("20260601");
  struct Case {
    const char* Name;
    std::function<void(QWidget& Pages)> Type;
  };
  const Case cases[] = {
      {"one key a turn", [&](QWidget& Pages) { query_test::TypeInto(Pages.windowHandle(), date); }},
      {"in one go", [&](QWidget&) { QTest::keyClicks(QApplication::focusWidget(), date); }},
      {"15 ms a key", [&](QWidget&) { query_test::TypeLikeAKeyboard(date, 15); }},
  };
  GetResourceDialog();
  for (const Case& c : cases) {
    FrameLog log;
    QWidget pages;
    auto* frame = TfrmQXBase::Create<TTFrameWeibo>(SiteSettings(), UserSite("User1", "P", log));
    (new QVBoxLayout(&pages))->addWidget(frame);
    Tqx2QueryToolControls keys;
    const qxcom::ComPtr<TqxQueryTool> tool(new TqxQueryTool);
    keys.SetCommonQueryTool(tool.get());
    keys.Add(&pages);
    pages.resize(750, 350);
    pages.show();
    frame->Browser()->load(SiteSettings().MicroblogPage);
    ASSERT_TRUE(WaitUntil([&] { return PageTitle(frame->Browser()) == QStringLiteral("青霄微博"); })) << c.Name;
    pages.activateWindow();
    frame->Browser()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == frame->Browser()->focusProxy(); },
                                qxtest::kHangGuardMs))
        << c.Name;

    query_test::TTypingSettles typing;
    // The page hands the keys back from its own process, some turns later.
    typing.Until = [&] {
      const TdlgQueryTool* shown = query_test::ShownTool();
      return shown && shown->windowTitle().size() >= date.size() + 2;
    };
    c.Type(pages);
    ASSERT_TRUE(typing.Run()) << c.Name;
    EXPECT_EQ(typing.Closed.join(" ").toStdString(), "【20260601】") << c.Name;
    frame->BeforeDestruction();
    delete frame;
  }
}

// A lesson page unpacked into a folder of its own under a temporary folder
// and shown in a lesson view; the addresses its links hand to the outside
// opener are kept.
class LessonView : public ::testing::Test {
 protected:
  LessonView() {
    View.setPage(Page);
    QObject::connect(Page, &QWebEnginePage::loadingChanged, [this](const QWebEngineLoadingInfo& Load) {
      (Load.status() == QWebEngineLoadingInfo::LoadStartedStatus ? Started : Ended) << Load.url();
    });
    View.resize(600, 300);
    View.show();
  }
  ~LessonView() override {
    View.setPage(nullptr);
    delete Page;
    delete Profile;
    std::filesystem::remove_all(Temp);
  }

  // Unpacks the container under the title "课程" and shows its page.
  void Show(const std::string& Container) {
    const auto folder = UnpackLessonContainer(Container, qxcom::utf8ToGbk("课程"), Temp);
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString((folder / "vknhtml.html").string()));
    Page->ShowLesson(page);
    ASSERT_TRUE(WaitUntil([&] { return Ended.contains(page); }));
  }

  bool PictureShown(int Width) {
    return WaitUntil([&] { return RunScript(Page, "document.getElementById('pic').naturalWidth").toInt() == Width; });
  }

  // A user's click in the middle of the element with the id.
  void Click(const char* Id) {
    const QPoint middle = ElementMiddle(Page, Id);
    ASSERT_FALSE(middle.isNull());
    QTest::mouseClick(View.focusProxy(), Qt::LeftButton, {}, middle);
  }

  const std::filesystem::path Temp =
      std::filesystem::temp_directory_path() / ("qxlesson-web-" + std::to_string(::getpid()));
  QStringList Opened;
  QList<QUrl> Started, Ended;  // the addresses of the loads begun and ended
  QWebEngineProfile* Profile = NewLessonProfile(nullptr);
  THtmlView View{nullptr};
  TLessonPage* Page = new TLessonPage(Profile, &View, [this](const QUrl& Url) { Opened << Url.toString(); });
};

TEST_F(LessonView, LinksLeaveOnlyForWebAddressesAndReloadKeysAreSwallowed) {
  // A page with links and a picture of its own folder, named in Chinese.
  Show(LessonWithPicture(QStringLiteral("<h1>第一课 均线</h1>\r\n<p>今天学习移动平均线。</p>\r\n"
                                        "<p><a id=\"web\" href=\"https://lesson.test/click\">更多</a> "
                                        "<a id=\"mail\" href=\"mailto:teacher@lesson.test\">写信</a></p>\r\n"),
                         QStringLiteral("图.png"), QSize(120, 60), QColor(0x20, 0x80, 0xC0)));
  EXPECT_EQ(PageTitle(&View), QStringLiteral("课程"));
  EXPECT_EQ(RunScript(Page, "document.querySelector('h1').textContent").toString(), QStringLiteral("第一课 均线"));
  EXPECT_TRUE(PictureShown(120));
  SaveScreenshot(&View, "lesson_page");

  const QUrl lesson = View.url();
  for (const char* target : {"https://lesson.test/more", "file:///etc/passwd", "data:text/html,x"})
    RunScript(Page, QStringLiteral("location.href = '%1'; 1").arg(QLatin1String(target)));
  // Chromium hands mailto and the other outside schemes on only after a
  // user's click.
  Click("mail");
  Click("web");
  // The click on "web" is the last request: every one before it was decided.
  EXPECT_TRUE(WaitUntil([&] { return Ended.contains(QUrl(QStringLiteral("https://lesson.test/click"))); }));
  EXPECT_EQ(Opened.join(u' ').toStdString(), "https://lesson.test/more https://lesson.test/click");
  EXPECT_EQ(View.url(), lesson);

  // The reloading keys never reach the page: a key typed after them does,
  // and it is the only one the page saw (Ctrl alone aside); nothing loaded.
  RunScript(Page, "window.keys = []; addEventListener('keydown', e => e.key == 'Control' || keys.push(e.key)); 1");
  const qsizetype loads = Started.size();
  QTest::keyClick(View.focusProxy(), Qt::Key_F5);
  QTest::keyClick(View.focusProxy(), Qt::Key_N, Qt::ControlModifier);
  QTest::keyClick(View.focusProxy(), Qt::Key_A);
  const auto keys = [&] { return RunScript(Page, "keys.join(' ')").toString().toStdString(); };
  ASSERT_TRUE(WaitUntil([&] { return !keys().empty(); }));
  EXPECT_EQ(keys(), "a");
  EXPECT_EQ(Started.size(), loads);
}

TEST_F(LessonView, PageScriptReadsNoOtherLocalFileButThePictureShows) {
  std::filesystem::create_directories(Temp);
  const auto secret = Temp / "secret.txt";
  std::ofstream(secret) << "secret";
  // The page's own script asks for a file outside the lesson folder and
  // writes the outcome into the title.
  const QString script =
      QStringLiteral(
          "<script>var r = new XMLHttpRequest();"
          "r.onload = function() { document.title = 'read ' + r.responseText; };"
          "r.onerror = function() { document.title = 'refused'; };"
          "try { r.open('GET', '%1'); r.send(); } catch (e) { document.title = 'refused'; }</script>\r\n")
          .arg(QUrl::fromLocalFile(QString::fromStdString(secret.string())).toString());
  Show(LessonWithPicture(script, QStringLiteral("图.png"), QSize(80, 40), QColor(0x30, 0xA0, 0x50)));
  ASSERT_TRUE(WaitUntil([&] { return PageTitle(&View) != QStringLiteral("课程"); })) << "the request never ended";
  EXPECT_EQ(PageTitle(&View).toStdString(), "refused");
  EXPECT_TRUE(PictureShown(80));
}

}  // namespace
