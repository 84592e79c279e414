// The online classroom: the courses the data download stored, their lesson
// dates and each day's lesson and service pages, read in an embedded lesson
// browser. The course comes from the tool bar's drop-down button, the date
// from a calendar drop-down or the previous/next links (F3/F4).
#pragma once

#include "plugins/lesson/un_WebHost.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QPrinter>

#include <filesystem>
#include <functional>
#include <vector>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWebEngineProfile;

namespace qxlesson {

// What the classroom frame reads and where it goes.
struct THomeworkSite {
  // A course enumerator of its own for each reading of the course list.
  std::function<qxcom::ComPtr<Iqx2CourseEnum>()> NewCourses;
  qxcom::ComPtr<Iqx2HomeworkEnum> Homework;
  std::filesystem::path TempData;  // the lesson folders go here
  // The current user's settings; none without them.
  qxcom::ComPtr<Iqx2UserInfoFactory> UserInfo;
  // The main window's message box: a text closing itself after Seconds.
  std::function<void(const QString& Text, int32_t Seconds)> Message;
  std::function<void(const QUrl& Url)> OpenExternally;
  // Hands the course load to a task manager (true when one took it);
  // without one it runs at once.
  TUITaskSubmitter SubmitTask;
  TLogSink Log;
};

// One course as the drop-down lists it.
struct THomeworkCourse {
  int32_t ID = -1;
  QString Title;
};

// The course load: the enumerator it prepares, and the courses it read from
// it in the drop-down's order.
struct THomeworkCourseLoad {
  qxcom::ComPtr<Iqx2CourseEnum> Source;
  std::vector<THomeworkCourse> Courses;
};

// The position of Date in Dates searched from the end, -1 when absent.
int32_t LessonPosition(const std::vector<int32_t>& Dates, int32_t Date);

class TfrmHomework final : public TfrmQXBase {
 public:
  static constexpr int32_t kFrameID = 1;
  static constexpr int32_t kImageIndex = 25;
  enum TPage { kLessonPage, kThinkPage, kServicePage, kScorePage };

  explicit TfrmHomework(THomeworkSite Site);
  ~TfrmHomework() override;

  int32_t Get_FrameID() override { return kFrameID; }
  QString Get_Caption() override { return FrameCaption; }
  QString Get_Title() override;
  int32_t Get_ImageIndex() override { return kImageIndex; }
  void DoAfterShow() override;

  // Reads the course list again (on a task) and chooses the first course.
  void ReloadCourses();
  // The course load in flight, or null.
  Tqx2UITask* CourseLoadTask() const { return CourseLoad.get(); }
  // The course at Index of Courses(), or none with -1.
  void ChooseCourse(int32_t Index);
  // A lesson date of the course; 0 for none.
  void SelectDate(int32_t Date);
  void PreviousLesson();
  void NextLesson();
  void ShowPage(TPage Page);

  const std::vector<THomeworkCourse>& Courses() const { return CourseList; }
  const std::vector<int32_t>& Dates() const { return LessonDates; }
  int32_t CurrentDate() const { return ShownDate; }
  QAction* CourseButton() const { return CourseItem; }
  QLineEdit* DateBox() const { return DateEdit; }
  QToolButton* PreviousLink() const { return Previous; }
  QToolButton* NextLink() const { return Next; }
  QTabBar* PageTabs() const { return Tabs; }
  THtmlView* View() const { return HtmlView; }
  // The folder of the page shown last (empty before the first).
  const std::filesystem::path& LessonFolder() const { return TempFolder; }
  // Opens the date drop-down, built from the dates, on the shown date with
  // its month's node in sight.
  void ShowDatePopup();
  QTreeWidget* DateTree() const { return DateList; }
  // The list options of the user's "Homework" section (without settings: true and false).
  bool AutoHideList() const { return AutoHideList_; }
  bool DynamicSort() const { return DynamicSort_; }

  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildForm();
  QWidget* BuildScorePanel();
  void CoursesLoaded(THomeworkCourseLoad&& Loaded, Tqx2baseTask& Task);
  void RefreshPage();
  void LoadDay(int32_t Date);
  void ShowText(const QString& Text, const QString& Title);
  void EnsureView();
  void UpdateLinks();
  void ChooseTreeDate(QTreeWidgetItem* Item);

  THomeworkSite Site;
  qxcom::ComPtr<IqxUserInfo> Settings;
  bool AutoHideList_ = true;
  bool DynamicSort_ = false;
  std::vector<THomeworkCourse> CourseList;
  qxcom::ComPtr<Tqx2UITask> CourseLoad;
  int32_t CourseID = -1;
  QString CourseCaption;
  std::vector<int32_t> LessonDates;
  int32_t ShownDate = -1;
  int32_t LoadedDate = 0;
  QString Texts[3];  // lesson, thinking, service
  std::filesystem::path TempFolder;
  bool EmptyShown = true;

  QAction* CourseItem = nullptr;
  QMenu* CourseMenu = nullptr;
  QLineEdit* DateEdit = nullptr;
  QToolButton* Previous = nullptr;
  QToolButton* Next = nullptr;
  QTabBar* Tabs = nullptr;
  QStackedWidget* Pages = nullptr;
  QWidget* PagePanel = nullptr;
  QWidget* ScorePanel = nullptr;
  QFrame* DatePopup = nullptr;
  QTreeWidget* DateList = nullptr;
  QMenu* PageMenu = nullptr;
  QWebEngineProfile* Profile = nullptr;
  THtmlView* HtmlView = nullptr;
  TLessonPage* LessonPage = nullptr;
  QPrinter Printer;
};

}  // namespace qxlesson
