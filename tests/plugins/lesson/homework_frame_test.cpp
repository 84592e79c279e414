// The online classroom frame over stand-ins of the quote module's course and
// lesson enumerators: the course order, the dates and links, the pages it
// shows and the folder it leaves behind, a frame closed while its courses
// load; and the plug-in, bound through its entry, opening its frames for its
// command words. With the thread-task switch the course loads run on
// workers. A screenshot goes to screenshots/.
#include "platform/com/codec.h"
#include "plugins/lesson/frm_Homework.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/fake_cmdline_manager.h"
#include "tests/fakes/settings_fakes.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/plugins/lesson/web_test_support.h"
#include "tests/plugins/shell/menu_shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <filesystem>
#include <map>
#include <set>

using namespace qxlesson;
using namespace qxlesson_test;

namespace {

struct FakeCourse {
  int32_t ID, Key;
  const char16_t* Title;
};

class FakeCourses final : public qxcom::RefCounted<FakeCourses, Iqx2CourseEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCourses> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCourses, Iqx2CourseEnum>(IID_Iqx2CourseEnum)};
  explicit FakeCourses(std::vector<FakeCourse> List) : List(std::move(List)) {}

  HRESULT Get_Count(int32_t* Result) override { return *Result = Prepared ? int32_t(List.size()) : 0, S_OK; }
  HRESULT Get_IDAt(int32_t Index, int32_t* Result) override { return *Result = List.at(size_t(Index)).ID, S_OK; }
  HRESULT Get_TitleAt(int32_t Index, BSTR* Result) override {
    *Result = qxcom::WideString(List.at(size_t(Index)).Title).detach();
    return S_OK;
  }
  HRESULT Prepare() override { return Prepared = true, S_OK; }
  HRESULT Get_UrlAt(int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT Get_DateAt(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_TypeAt(int32_t Index, int32_t* Result) override { return *Result = List.at(size_t(Index)).Key, S_OK; }

  std::vector<FakeCourse> List;
  bool Prepared = false;
};

// Lesson dates per course; the day's pages name the course and the date
// (unless Lessons holds the lesson), and a date listed in Missing has no
// content.
class FakeHomework final : public qxcom::RefCounted<FakeHomework, Iqx2HomeworkEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeHomework> interfaceTable[] = {
      qxcom::interfaceEntry<FakeHomework, Iqx2HomeworkEnum>(IID_Iqx2HomeworkEnum)};

  HRESULT Prepare(int32_t ClassID, int32_t Date, int32_t* Value, BSTR* Lesson, BSTR* Text2,
                  BSTR* ServiceText) override {
    *Value = Missing.count(Date) ? -1 : 0;
    *Lesson = qxcom::WideString(Lessons.count(Date) ? Lessons[Date] : Page(u"课", ClassID, Date)).detach();
    *Text2 = qxcom::WideString(Page(u"思考", ClassID, Date)).detach();
    *ServiceText = qxcom::WideString(Page(u"服务", ClassID, Date)).detach();
    return S_OK;
  }
  HRESULT Reserved4(int32_t) override { return E_NOTIMPL; }
  HRESULT PrepareIndex(int32_t ClassID, VARIANT* Dates) override {
    Dates->vt = VT_ARRAY | VT_I4;
    Dates->parray = qxcom::makeIntArray(DatesOf[ClassID]);
    return S_OK;
  }

  static std::u16string Page(const char16_t* Kind, int32_t ClassID, int32_t Date) {
    return (QStringLiteral("<p id=\"t\">") + QString::fromStdU16String(Kind) +
            QStringLiteral(" %1 %2</p>").arg(ClassID).arg(Date))
        .toStdU16String();
  }

  std::map<int32_t, std::vector<int32_t>> DatesOf;
  std::set<int32_t> Missing;
  std::map<int32_t, std::u16string> Lessons;  // in place of the generated lesson page
};

class HomeworkFrame : public ::testing::Test {
 protected:
  HomeworkFrame() { GetResourceDialog(); }
  ~HomeworkFrame() override {
    close();
    std::filesystem::remove_all(Temp);
  }

  // Unless told not to, until the course load has come back.
  TfrmHomework& open(std::vector<FakeCourse> List, bool Settled = true) {
    Courses = qxcom::ComPtr<FakeCourses>(new FakeCourses(std::move(List)));
    THomeworkSite site;
    site.NewCourses = [this] { return qxcom::ComPtr<Iqx2CourseEnum>(Courses); };
    site.SubmitTask = [this](Tqx2UITask& Task) { return Threads && SUCCEEDED(Threads->manager().AddTask(&Task)); };
    site.Homework = Homework;
    site.TempData = Temp;
    site.UserInfo = Settings;
    site.Message = [this](const QString& Text, int32_t Seconds) {
      Messages << QStringLiteral("%1 %2").arg(Text).arg(Seconds);
    };
    site.OpenExternally = [this](const QUrl& Url) { Opened << Url.toString(); };
    Frame = TfrmQXBase::Create<TfrmHomework>(std::move(site));
    Frame->resize(760, 480);
    Frame->show();
    Frame->DoAfterShow();
    if (Settled && Threads) {
      EXPECT_TRUE(Threads->Settle());
    }
    return *Frame;
  }

  void close() {
    if (!Frame) return;
    Frame->BeforeDestruction();
    delete Frame;
    Frame = nullptr;
  }

  // The text of the page shown, once it reads Expected.
  bool pageShows(const QString& Expected) {
    return WaitUntil([&] {
      return Frame->View() &&
             RunScript(Frame->View()->page(), QStringLiteral("document.body.innerText")).toString().trimmed() ==
                 Expected;
    });
  }
  QString pageText() {
    return RunScript(Frame->View()->page(), QStringLiteral("document.body.innerText")).toString().trimmed();
  }

  const std::filesystem::path Temp =
      std::filesystem::temp_directory_path() / ("qxlesson-homework-" + std::to_string(::getpid()));
  qxcom::ComPtr<FakeCourses> Courses;
  qxcom::ComPtr<FakeHomework> Homework{new FakeHomework};
  qxcom::ComPtr<qxfake::SettingsFactory> Settings;  // none unless a test gives them
  TfrmHomework* Frame = nullptr;
  QStringList Messages, Opened;
  // Last, so that its workers stop first (the frame is gone by then).
  std::unique_ptr<qxtest::TestThreadTasks> Threads = qxtest::ThreadTasksIfWanted();
};

TEST(LessonPosition, FoundFromTheEnd) {
  const std::vector<int32_t> dates = {20110926, 20110928, 20110930};
  EXPECT_EQ(2, LessonPosition(dates, 20110930));
  EXPECT_EQ(0, LessonPosition(dates, 20110926));
  EXPECT_EQ(-1, LessonPosition(dates, 20110927));
  EXPECT_EQ(-1, LessonPosition({}, 20110927));
}

TEST_F(HomeworkFrame, CoursesInKeyOrderShowTheNewestLessonAndTheLinksMoveThroughTheDates) {
  Homework->DatesOf = {{3, {20110905, 20110926, 20110930}}, {7, {20110930}}};
  TfrmHomework& frame = open({{7, 2, u"均线课"}, {3, 1, u"K线课"}});
  ASSERT_EQ(2u, frame.Courses().size());
  EXPECT_EQ(QStringLiteral("K线课"), frame.Courses()[0].Title);
  EXPECT_EQ(QStringLiteral("作业本——K线课"), frame.Get_Caption());
  EXPECT_EQ(QStringLiteral("K线课"), frame.CourseButton()->text());
  EXPECT_EQ(QStringLiteral("2011年9月30日 星期五"), frame.DateBox()->text());
  EXPECT_TRUE(frame.Get_Title().startsWith(QStringLiteral("作业本——K线课 2011")));
  EXPECT_TRUE(frame.PreviousLink()->isEnabled());
  EXPECT_FALSE(frame.NextLink()->isEnabled());
  ASSERT_TRUE(pageShows(QStringLiteral("课 3 20110930"))) << pageText().toStdString();

  // F3 goes one lesson back and enables the next link; at the first lesson
  // the previous link is off.
  QTest::keyClick(frame.DateBox(), Qt::Key_F3);
  EXPECT_EQ(20110926, frame.CurrentDate());
  EXPECT_TRUE(frame.NextLink()->isEnabled());
  frame.PreviousLesson();
  EXPECT_EQ(20110905, frame.CurrentDate());
  EXPECT_FALSE(frame.PreviousLink()->isEnabled());
  ASSERT_TRUE(pageShows(QStringLiteral("课 3 20110905")));
  frame.NextLesson();
  EXPECT_EQ(20110926, frame.CurrentDate());

  // The service page; the hidden thinking page shows an empty page once.
  frame.ShowPage(TfrmHomework::kServicePage);
  ASSERT_TRUE(pageShows(QStringLiteral("服务 3 20110926")));
  frame.ShowPage(TfrmHomework::kThinkPage);
  ASSERT_TRUE(pageShows(QString()));
  frame.ShowPage(TfrmHomework::kLessonPage);
  ASSERT_TRUE(pageShows(QStringLiteral("课 3 20110926")));

  // The other course has a lesson on the date shown before: its own page.
  frame.NextLesson();
  frame.ChooseCourse(1);
  EXPECT_EQ(20110930, frame.CurrentDate());
  EXPECT_FALSE(frame.PreviousLink()->isEnabled());
  EXPECT_FALSE(frame.NextLink()->isEnabled());
  EXPECT_TRUE(pageShows(QStringLiteral("课 7 20110930"))) << pageText().toStdString();
}

// Closed while its course list loads on a worker, the frame hears nothing of
// the load: the notification, which would report the empty list, is dropped
// on the main thread.
TEST_F(HomeworkFrame, AFrameClosedWhileItsCoursesLoadHearsNothingOfIt) {
  if (!Threads) Threads = std::make_unique<qxtest::TestThreadTasks>();
  open({}, false);
  const qxcom::ComPtr<Tqx2UITask> load(Frame->CourseLoadTask());
  ASSERT_NE(nullptr, load.get()) << "the courses are loading";
  close();
  ASSERT_TRUE(Threads->Settle());
  EXPECT_EQ(Tqx2UITask::TNotification::OwnerGone, load->Notification());
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
  EXPECT_TRUE(Courses->Prepared) << "the load ran to its end";
}

TEST_F(HomeworkFrame, ListOptionsComeFromTheHomeworkSection) {
  EXPECT_TRUE(open({}).AutoHideList()) << "without settings";
  EXPECT_FALSE(Frame->DynamicSort());
  close();

  Settings = qxcom::ComPtr<qxfake::SettingsFactory>(new qxfake::SettingsFactory);
  Settings->Section->Values[QStringLiteral("|AutoHideList")] = QStringLiteral("0");
  Settings->Section->Values[QStringLiteral("|DynamicSort")] = QStringLiteral("1");
  TfrmHomework& frame = open({});
  EXPECT_EQ(Settings->Opened, std::vector<QString>{QStringLiteral("Homework")});
  EXPECT_FALSE(frame.AutoHideList());
  EXPECT_TRUE(frame.DynamicSort());
}

TEST_F(HomeworkFrame, TheDatePopupListsMonthsNewestFirstAndChoosesADay) {
  Homework->DatesOf = {{3, {20110830, 20110905, 20110926}}};
  TfrmHomework& frame = open({{3, 1, u"K线课"}});
  frame.ShowDatePopup();
  QTreeWidget& tree = *frame.DateTree();
  ASSERT_EQ(2, tree.topLevelItemCount());
  EXPECT_EQ(QStringLiteral("2011年9月"), tree.topLevelItem(0)->text(0));
  EXPECT_EQ(QStringLiteral("26日 星期一"), tree.topLevelItem(0)->child(0)->text(0));
  EXPECT_EQ(QStringLiteral(" 5日 星期一"), tree.topLevelItem(0)->child(1)->text(0));
  EXPECT_EQ(QStringLiteral("2011年8月"), tree.topLevelItem(1)->text(0));
  EXPECT_EQ(tree.topLevelItem(0)->child(0), tree.currentItem());
  tree.setCurrentItem(tree.topLevelItem(1)->child(0));
  QTest::keyClick(&tree, Qt::Key_Return);
  EXPECT_EQ(20110830, frame.CurrentDate());
  EXPECT_FALSE(tree.isVisible());
  EXPECT_TRUE(pageShows(QStringLiteral("课 3 20110830")));
}

// In a date list longer than its drop-down, the list opens on the shown
// date with its month's node in sight, wherever the date is.
TEST_F(HomeworkFrame, TheDateListOpensWithTheShownDatesMonthInSight) {
  std::vector<int32_t> dates;
  for (int32_t month = 1; month <= 9; ++month)
    for (int32_t day : {3, 8, 13, 18, 23, 27}) dates.push_back(20110000 + month * 100 + day);
  Homework->DatesOf = {{3, dates}};
  TfrmHomework& frame = open({{3, 1, u"K线课"}});
  QTreeWidget& tree = *frame.DateTree();
  const struct {
    int32_t Date;
    const char* What;
  } cases[] = {
      {20110927, "the newest lesson, first in the list"},
      {20110627, "the newest day of an older month"},
      {20110313, "a day further down an older month"},
      {20110103, "the oldest lesson, last in the list"},
  };
  for (const auto& c : cases) {
    frame.SelectDate(c.Date);
    frame.ShowDatePopup();
    const QTreeWidgetItem* day = tree.currentItem();
    ASSERT_TRUE(day && day->parent()) << c.What;
    EXPECT_EQ(c.Date, day->data(0, Qt::UserRole).toInt()) << c.What;
    const QRect inSight = tree.viewport()->rect();
    EXPECT_TRUE(inSight.contains(tree.visualItemRect(day->parent())))
        << c.What << ": its month " << qPrintable(day->parent()->text(0));
    EXPECT_TRUE(inSight.contains(tree.visualItemRect(day))) << c.What;
    QTest::keyClick(&tree, Qt::Key_Escape);
    EXPECT_FALSE(tree.isVisible());
  }
}

// A user's click on the date box, through its window as the platform sends
// it: what was open on top once the click had been handled (saved as the
// screenshot Name), and whether the date list was up then.
struct TDateBoxClick {
  QString PopupClass;  // the class of the window on top, empty for none
  bool ListShown = false;
};

TDateBoxClick ClickDateBox(TfrmHomework& Frame, Qt::MouseButton Button, const char* Name) {
  TDateBoxClick seen;
  bool looked = false;
  // Runs inside a menu's own event loop when a menu opens, else after the click.
  QTimer::singleShot(0, [&] {
    looked = true;
    seen.ListShown = Frame.DateTree()->isVisible();
    if (QWidget* popup = QApplication::activePopupWidget()) {
      seen.PopupClass = QString::fromLatin1(popup->metaObject()->className());
      SaveScreenshot(popup, Name);
      popup->close();
    }
  });
  QLineEdit* box = Frame.DateBox();
  QWindow* window = box->window()->windowHandle();
  QTest::mouseClick(window, Button, {}, window->mapFromGlobal(box->mapToGlobal(box->rect().center())));
  EXPECT_TRUE(WaitUntil([&] { return looked; }));
  return seen;
}

TEST_F(HomeworkFrame, TheDateBoxListsTheDatesOnALeftClickAndShowsItsMenuOnARightClick) {
  Homework->DatesOf = {{3, {20110905, 20110926}}};
  TfrmHomework& frame = open({{3, 1, u"K线课"}});
  const TDateBoxClick right = ClickDateBox(frame, Qt::RightButton, "homework_date_box_menu");
  EXPECT_EQ("QMenu", right.PopupClass.toStdString());
  EXPECT_FALSE(right.ListShown);
  const TDateBoxClick left = ClickDateBox(frame, Qt::LeftButton, "homework_date_list");
  EXPECT_EQ("QFrame", left.PopupClass.toStdString()) << "the date list's drop-down";
  EXPECT_TRUE(left.ListShown);
}

TEST_F(HomeworkFrame, NoCoursesNoDatesAndNoContentSayWhatIsMissing) {
  TfrmHomework& frame = open({});
  EXPECT_EQ(QStringList{QStringLiteral("网络教室没有数据。请您先接收网络教室数据。 15")}, Messages);
  EXPECT_EQ(QStringLiteral("作业本"), frame.Get_Caption());
  EXPECT_TRUE(frame.DateBox()->text().isEmpty());
  EXPECT_FALSE(frame.PreviousLink()->isEnabled());
  EXPECT_FALSE(frame.NextLink()->isEnabled());
  EXPECT_TRUE(pageShows(QStringLiteral("课程列表尚未下载")));
  close();

  // A course without dates, then one whose newest day was not downloaded.
  Homework->DatesOf = {{5, {20110901}}};
  Homework->Missing = {20110901};
  TfrmHomework& second = open({{4, 1, u"空课"}, {5, 2, u"缺课"}});
  EXPECT_EQ(0, second.CurrentDate());
  EXPECT_TRUE(pageShows(QStringLiteral("课程列表尚未下载")));
  second.ChooseCourse(1);
  EXPECT_TRUE(pageShows(QStringLiteral("本日内容尚未下载")));
}

TEST_F(HomeworkFrame, ALessonWithAPictureAndItsFolderGoneWithTheFrame) {
  const std::string container =
      LessonWithPicture(QStringLiteral("<h2>第三课 成交量</h2>\r\n<p>放量上涨说明买盘积极，缩量回调可以关注。</p>\r\n"),
                        QStringLiteral("量.png"), QSize(160, 90), QColor(0xC0, 0x40, 0x30));
  // The stored lesson as the enumerator hands it out: wide text of the GBK container.
  Homework->DatesOf = {{9, {20110926, 20110930}}};
  Homework->Lessons[20110930] = qxcom::gbkToUtf16(container);
  open({{9, 1, u"量价关系"}});
  ASSERT_TRUE(WaitUntil([&] {
    return RunScript(Frame->View()->page(),
                     QStringLiteral("document.images.length ? document.images[0].naturalWidth : 0"))
               .toInt() == 160;
  }));
  const std::filesystem::path folder = Frame->LessonFolder();
  EXPECT_TRUE(std::filesystem::exists(folder / "vknhtml.html"));
  SaveScreenshot(Frame, "homework_lesson");
  close();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Ends the render process of the frame's page with Signal and waits until the
// page has a render process again.
bool EndRenderProcess(QWebEnginePage& Page, int Signal) {
  const qint64 ended = Page.renderProcessPid();
  if (ended <= 0 || ::kill(pid_t(ended), Signal) != 0) return false;
  return WaitUntil([&] {
    const qint64 pid = Page.renderProcessPid();
    return pid > 0 && pid != ended;
  });
}

// A lesson whose render process ends, killed or crashing, comes back on a
// new one; one that ends every time it comes back is given up after a few
// times, and the frame says why it stays blank.
TEST_F(HomeworkFrame, ALessonWhoseRenderProcessEndsIsShownAgainOrSaysWhy) {
  Homework->DatesOf = {{3, {20110926, 20110930}}};
  TfrmHomework& frame = open({{3, 1, u"K线课"}});
  ASSERT_TRUE(pageShows(QStringLiteral("课 3 20110930")));
  QWebEnginePage& page = *frame.View()->page();
  for (const int signal : {SIGKILL, SIGSEGV}) {
    ASSERT_TRUE(EndRenderProcess(page, signal)) << "signal " << signal << ": the page has a render process again";
    EXPECT_TRUE(pageShows(QStringLiteral("课 3 20110930"))) << "signal " << signal << ": " << pageText().toStdString();
  }
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();

  // Another lesson, its render process killed each time it comes back.
  frame.SelectDate(20110926);
  ASSERT_TRUE(pageShows(QStringLiteral("课 3 20110926")));
  for (int again = 0; again < TLessonPage::kShowAgainLimit; ++again)
    ASSERT_TRUE(EndRenderProcess(page, SIGKILL)) << "shown again " << again + 1 << " times";
  const qint64 last = page.renderProcessPid();
  ASSERT_EQ(0, ::kill(pid_t(last), SIGKILL));
  ASSERT_TRUE(WaitUntil([&] { return !Messages.isEmpty(); }));
  ASSERT_EQ(1, Messages.size()) << Messages.join(u'|').toStdString();
  EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("本页无法显示：显示进程已结束（被终止，退出码 ")))
      << Messages[0].toStdString();
  EXPECT_TRUE(Messages[0].endsWith(QStringLiteral(" 15"))) << Messages[0].toStdString();
}

// A lesson whose load does not finish, its render process stopped, is shown
// again each time the page's patience runs out, and then said to stay blank.
TEST_F(HomeworkFrame, ALessonWhoseLoadStallsIsShownAgainOrSaysWhy) {
  Homework->DatesOf = {{3, {20110926, 20110930}}};
  TfrmHomework& frame = open({{3, 1, u"K线课"}});
  ASSERT_TRUE(pageShows(QStringLiteral("课 3 20110930")));
  auto& page = static_cast<TLessonPage&>(*frame.View()->page());
  page.SetLoadPatience(std::chrono::milliseconds(300));
  const auto stopped = pid_t(page.renderProcessPid());
  ASSERT_EQ(0, ::kill(stopped, SIGSTOP));
  frame.SelectDate(20110926);
  const bool told = WaitUntil([&] { return !Messages.isEmpty(); });
  ::kill(stopped, SIGKILL);
  ASSERT_TRUE(told);
  ASSERT_EQ(1, Messages.size()) << Messages.join(u'|').toStdString();
  EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("本页无法显示：0.3 秒内未载入完（进度 ")))
      << Messages[0].toStdString();
}

QString CaptionOf(Iqx2MenuItem& Item) {
  qxcom::WideString text;
  EXPECT_EQ(S_OK, Item.Get_Caption(text.put()));
  return QString::fromStdU16String(text.toUtf16());
}

std::u16string FrameCaption(IqxFrame& Frame) {
  BSTR caption = nullptr;
  Frame.Get_Caption(&caption);
  return qxcom::WideString::attach(caption).toUtf16();
}

// The plug-in bound through its entry over a host context with a main window
// (the main-window plug-in's own menu) and a command-line manager: its menu
// entries, the microblog frame at start, and its command words and numbers.
TEST(LessonPlugin, MenusAndCommandWordsOpenTheClassroomOrTheCommunity) {
  const qxcom::ComPtr<qxfake::TFakeAppContext> host(new qxfake::TFakeAppContext);
  const qxcom::ComPtr<qxfake::TFakeCmdLineManager> commands(new qxfake::TFakeCmdLineManager);
  const qxcom::ComPtr<qxtest::MenuShell> shell(new qxtest::MenuShell);
  host->Offer(IID_Iqx2CmdLineProcessorManager, static_cast<Iqx2CmdLineProcessorManager*>(commands.get()));
  host->Offer(IID_Iqxshell, static_cast<Iqxshell*>(shell.get()));
  host->Values[u"TEMPDATA"] =
      (std::filesystem::temp_directory_path() / ("qxlesson-plugin-" + std::to_string(::getpid()))).u16string();
  IUnknown* entry = nullptr;
  ASSERT_EQ(S_OK, VKNQueryInterface(IID_Iqx2Plugin3, &entry));
  const auto plugin = qxcom::ComPtr<Iqx2Plugin3>::attach(static_cast<Iqx2Plugin3*>(entry));
  const char* id = nullptr;
  plugin->GetPluginID(&id);
  EXPECT_STREQ("{29ED78E5-90F0-4361-BB65-DB2266EF5A18}", id);
  ASSERT_EQ(S_OK, plugin->Initialize(host.get()));
  ASSERT_EQ(S_OK, plugin->MainFormCreated());
  auto& added = shell->Manager->Added;
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ(u"青霄微博", FrameCaption(*added[0]));

  // "网络教室" first in the main menu, then the community sub-menu.
  qxcom::ComPtr<Iqx2MenuItem> classroom, community;
  ASSERT_EQ(S_OK, shell->Root->FindByCaption(qxcom::WideString(u"网络教室").get(), classroom.put()));
  ASSERT_EQ(S_OK, shell->Root->FindByCaption(qxcom::WideString(u"青霄社区").get(), community.put()));
  int32_t order = -1, image = -1;
  classroom->Get_Order(&order);
  classroom->Get_ImageIndex(&image);
  EXPECT_EQ(0, order);
  EXPECT_EQ(TfrmHomework::kImageIndex, image);
  community->Get_Order(&order);
  EXPECT_EQ(7, order);
  qxcom::ComPtr<Iqx2SubMenuItem> communityMenu;
  ASSERT_EQ(S_OK, community->QueryInterface(IID_Iqx2SubMenuItem, reinterpret_cast<void**>(communityMenu.put())));
  int32_t count = 0;
  communityMenu->Get_Count(&count);
  QStringList entries;
  for (int32_t i = 0; i < count; ++i) {
    qxcom::ComPtr<Iqx2MenuItem> item;
    communityMenu->Get_Items(i, item.put());
    entries << CaptionOf(*item);
  }
  EXPECT_EQ((QStringList{"青霄论坛", "青霄社区主站", "青霄社区镜像 1", "青霄社区镜像 2"}), entries);

  // Without the quote module's classroom data the classroom is not made.
  qxcom::ComPtr<Iqx2MenuAction> open;
  classroom->Get_Action(open.put());
  EXPECT_NE(S_OK, open->DoClick(classroom.get()));
  EXPECT_EQ(1u, added.size());
  const qxcom::ComPtr<FakeCourses> courses(new FakeCourses({}));
  const qxcom::ComPtr<FakeHomework> homework(new FakeHomework);
  host->Offer(IID_Iqx2CourseEnum, static_cast<Iqx2CourseEnum*>(courses.get()));
  host->Offer(IID_Iqx2HomeworkEnum, static_cast<Iqx2HomeworkEnum*>(homework.get()));
  const qxcom::ComPtr<qxfake::SettingsFactory> settings(new qxfake::SettingsFactory);
  host->Offer(IID_Iqx2UserInfoFactory, static_cast<Iqx2UserInfoFactory*>(settings.get()));
  EXPECT_EQ(S_OK, open->DoClick(classroom.get()));
  ASSERT_EQ(2u, added.size());
  EXPECT_EQ(u"作业本", FrameCaption(*added[1]));
  EXPECT_EQ(settings->Opened, std::vector<QString>{QStringLiteral("Homework")}) << "the user's classroom settings";

  struct Case {
    const char16_t* text;
    const char16_t* caption;  // of the frame opened; none when not taken
  };
  const Case cases[] = {{u"1", u"作业本"},       {u"6", u"青霄社区"}, {u"zyb", u"作业本"}, {u"classroom", u"作业本"},
                        {u"qxnet", u"青霄社区"}, {u"7", nullptr},     {u"abc", nullptr}};
  for (const Case& c : cases) {
    const size_t before = added.size();
    commands->ProcessCmdLine(qxcom::WideString(c.text).get());
    if (!c.caption) {
      EXPECT_EQ(before, added.size()) << qxcom::utf16ToUtf8(c.text);
      continue;
    }
    ASSERT_EQ(before + 1, added.size()) << qxcom::utf16ToUtf8(c.text);
    EXPECT_EQ(std::u16string(c.caption), FrameCaption(*added.back())) << qxcom::utf16ToUtf8(c.text);
  }
  for (const auto& frame : added) {
    intptr_t control = 0;
    frame->Get_DControl(&control);
    if (auto* page = dynamic_cast<TfrmQXBase*>(reinterpret_cast<QWidget*>(control))) page->BeforeDestruction();
  }
  added.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  plugin->Finalize();
}

}  // namespace
