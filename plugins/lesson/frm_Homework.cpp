/*
 * Shows one course's homework in the online classroom frame: the courses come from a background
 * load, each course's lesson dates from the homework source, and each day's lesson, thinking and
 * service texts from the same source. ChooseCourse resets the day state and picks the newest date;
 * SelectDate then drives RefreshPage, which reads the day once through LoadDay and hands the text
 * for the current tab to ShowText. ShowText unpacks the text into a lesson folder and loads it
 * into a web view that is built on first use. ShownDate and LoadedDate together decide when a day
 * is read again and when the page is redrawn.
 */
#include "plugins/lesson/frm_Homework.h"

#include "platform/com/codec.h"
#include "platform/ui/toolbar.h"
#include "plugins/lesson/un_LessonContainer.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

#include <algorithm>

namespace qxlesson {

namespace {

const QString kNoCourseText = QStringLiteral("<P><B><center>课程列表尚未下载</center></B></p>");
const QString kNoContentText = QStringLiteral("<P><B><center>本日内容尚未下载</center></B></p>");
constexpr int32_t kCourseImage = 3;
constexpr int32_t kDatePopupWidth = 280;
constexpr int32_t kReportSeconds = 15;

const QLocale& ChineseLocale() {
  static const QLocale locale(QLocale::Chinese, QLocale::China);
  return locale;
}

// Splits a YYYYMMDD number: 20110930 gives year 2011, month 9, day 30; 0 gives an invalid date.
QDate DateOf(int32_t Date) { return QDate(Date / 10000, Date / 100 % 100, Date % 100); }

// "2011年9月30日 星期五"
QString LongDateText(const QDate& Date) {
  return QStringLiteral("%1年%2月%3日 %4")
      .arg(Date.year())
      .arg(Date.month())
      .arg(Date.day())
      .arg(ChineseLocale().dayName(Date.dayOfWeek()));
}

QString ShortDateText(int32_t Date) { return ChineseLocale().toString(DateOf(Date), QLocale::ShortFormat); }

QString WideText(const qxcom::WideString& Text) { return QString::fromStdU16String(Text.toUtf16()); }

// The course load's body: the list prepared, then its courses in the order
// of their keys (equal keys in the list's order).
void ReadCourses(THomeworkCourseLoad& Load, Tqx2baseTask&) {
  // Without an enumerator the load reports an error for the course interface instead of reading.
  if (!Load.Source) QXCompError(IID_Iqx2CourseEnum);
  Iqx2CourseEnum& courses = *Load.Source;
  qxcom::check(courses.Prepare());
  int32_t count = 0;
  qxcom::check(courses.Get_Count(&count));
  struct TCourseItem {
    int32_t Key, Index;
  };
  std::vector<TCourseItem> order;
  for (int32_t i = 0; i < count; ++i) {
    TCourseItem item{0, i};
    qxcom::check(courses.Get_TypeAt(i, &item.Key));
    order.push_back(item);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.Key < b.Key; });
  for (const TCourseItem& item : order) {
    THomeworkCourse course;
    qxcom::WideString title;
    qxcom::check(courses.Get_TitleAt(item.Index, title.put()));
    qxcom::check(courses.Get_IDAt(item.Index, &course.ID));
    course.Title = WideText(title);
    Load.Courses.push_back(course);
  }
}

}  // namespace

// Searching from the end means a duplicated date yields its last index. For example, {20110928,
// 20110930} with 20110930 gives 1, and a date not in the list gives -1.
int32_t LessonPosition(const std::vector<int32_t>& Dates, int32_t Date) {
  for (auto k = int32_t(Dates.size()) - 1; k >= 0; --k)
    if (Dates[size_t(k)] == Date) return k;
  return -1;
}

TfrmHomework::TfrmHomework(THomeworkSite SiteIn) : Site(std::move(SiteIn)) {
  // Without a user-info factory there are no settings, and the two list options keep their
  // defaults of true and false.
  if (Site.UserInfo) Settings = Site.UserInfo->GetUserInfo(QStringLiteral("Homework"));
  if (Settings) {
    AutoHideList_ = Settings->ReadBool(QStringLiteral("AutoHideList"));
    DynamicSort_ = Settings->ReadBool(QStringLiteral("DynamicSort"));
  }
  FrameCaption = QStringLiteral("作业本");
  FrameImageIndex = kImageIndex;
  CourseCaption = FrameCaption;
  resize(666, 546);
  BuildForm();
}

TfrmHomework::~TfrmHomework() {
  // The page is detached from the view before it is deleted, and the page is deleted before the
  // profile it was made with.
  if (HtmlView) HtmlView->setPage(nullptr);
  delete LessonPage;
  delete Profile;
  // Only the lesson folder this frame made, never through a link.
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!TempFolder.empty() && TempFolder.filename().string().starts_with("vknhtml") &&
      !std::filesystem::is_symlink(TempFolder))
    std::filesystem::remove_all(TempFolder, error);
}

// ---- the form ----

void TfrmHomework::BuildForm() {
  CreateFrameToolBar();
  qxui::ToolBar* bar = ToolBar();
  CourseMenu = new QMenu(this);
  // A split button: its arrow keeps clear of the course title; both parts open the list.
  CourseItem = bar->addDropDownButton(
      FrameCaption, FrameCaption, -1, CourseMenu,
      [this] { static_cast<QToolButton*>(ToolBar()->widgetForAction(CourseItem))->showMenu(); },
      qxui::ItemShows::Caption);
  CourseItem->setData(-1);
  bar->beginGroup();
  bar->addWidget(new QLabel(QStringLiteral("选择日期："), bar));
  DateEdit = new QLineEdit(bar);
  DateEdit->setReadOnly(true);
  DateEdit->setFixedWidth(200);
  DateEdit->installEventFilter(this);
  bar->addWidget(DateEdit);
  // Each link is a tool button that starts disabled, plus a shortcut scoped to this frame and its
  // children; both run the same member, and UpdateLinks enables the button once a date is shown.
  auto link = [&](const QString& Caption, const QString& Hint, void (TfrmHomework::*Go)(), Qt::Key Key) {
    auto* button = new QToolButton(bar);
    button->setText(Caption);
    button->setToolTip(Hint);
    button->setAutoRaise(true);
    button->setEnabled(false);
    connect(button, &QToolButton::clicked, this, [this, Go] { (this->*Go)(); });
    bar->addWidget(button);
    auto* shortcut = new QShortcut(QKeySequence(Key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, Go] { (this->*Go)(); });
    return button;
  };
  Previous = link(QStringLiteral("上一课"), QStringLiteral("上一课 (F3)"), &TfrmHomework::PreviousLesson, Qt::Key_F3);
  Next = link(QStringLiteral("下一课"), QStringLiteral("下一课 (F4)"), &TfrmHomework::NextLesson, Qt::Key_F4);

  auto* body = new QWidget(this);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  Tabs = new QTabBar(body);
  Tabs->setShape(QTabBar::RoundedWest);
  // The tab order has to match TPage, because tab indexes are used directly as page numbers and as
  // indexes into Texts.
  for (const char* caption : {"网上教室(&C)", "今日思考(&H)", "服 务 窗(&S)", "查询成绩(&Q)"})
    Tabs->addTab(QString::fromUtf8(caption));
  Tabs->setTabVisible(kThinkPage, false);
  Tabs->setTabVisible(kScorePage, false);
  // Every tab change redraws through RefreshPage, which for the lesson tabs also reloads the shown
  // day if it is not loaded yet.
  connect(Tabs, &QTabBar::currentChanged, this, [this](int) { RefreshPage(); });
  row->addWidget(Tabs, 0, Qt::AlignTop);
  Pages = new QStackedWidget(body);
  // PagePanel starts empty; EnsureView adds the web view to its layout on the first page shown.
  PagePanel = new QWidget(Pages);
  new QVBoxLayout(PagePanel);
  PagePanel->layout()->setContentsMargins(0, 0, 0, 0);
  Pages->addWidget(PagePanel);
  ScorePanel = BuildScorePanel();
  Pages->addWidget(ScorePanel);
  row->addWidget(Pages, 1);
  FrameLayout()->addWidget(body, 1);

  PageMenu = new QMenu(this);
  PageMenu->addAction(QStringLiteral("复制(&C)"), this, [this] {
    if (HtmlView) HtmlView->triggerPageAction(QWebEnginePage::Copy);
  });
  PageMenu->addSeparator();
  PageMenu->addAction(QStringLiteral("页面设置"), this, [this] { QPageSetupDialog(&Printer, this).exec(); });
  PageMenu->addAction(QStringLiteral("打印"), this, [this] {
    if (HtmlView && QPrintDialog(&Printer, this).exec() == QDialog::Accepted) HtmlView->print(&Printer);
  });

  DatePopup = new QFrame(this, Qt::Popup);
  DatePopup->setFrameShape(QFrame::Box);
  auto* popupLayout = new QVBoxLayout(DatePopup);
  popupLayout->setContentsMargins(1, 1, 1, 1);
  DateList = new QTreeWidget(DatePopup);
  DateList->setHeaderHidden(true);
  DateList->installEventFilter(this);
  popupLayout->addWidget(DateList);
  DatePopup->resize(kDatePopupWidth, 260);
  // Only day items carry a date, so double-clicking a month node does nothing.
  connect(DateList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) { ChooseTreeDate(Item); });
}

// The score query of the hidden fourth page: its controls only.
QWidget* TfrmHomework::BuildScorePanel() {
  auto* panel = new QWidget(Pages);
  auto* column = new QVBoxLayout(panel);
  auto* start = new QPushButton(QStringLiteral("开始查询(&Q)"), panel);
  auto* other = new QCheckBox(QStringLiteral("查询其他名次的分数"), panel);
  auto* rank = new QSpinBox(panel);
  rank->setRange(1, 100000);
  rank->setEnabled(false);
  // The rank box is usable only while the check box is ticked.
  connect(other, &QCheckBox::toggled, rank, &QSpinBox::setEnabled);
  for (QWidget* control :
       std::initializer_list<QWidget*>{start, other, rank, new QGroupBox(QStringLiteral(" 查询结果 "), panel)})
    column->addWidget(control);
  column->addStretch();
  return panel;
}

QString TfrmHomework::Get_Title() {
  // ShownDate starts at -1 and is 0 when there is no date, so the short date is appended only once
  // a real lesson date is shown.
  return ShownDate > 0 ? FrameCaption + QLatin1Char(' ') + ShortDateText(ShownDate) : FrameCaption;
}

void TfrmHomework::DoAfterShow() {
  TfrmQXBase::DoAfterShow();
  // The course list is read again on every show that still finds no lesson dates, including after
  // an earlier load that failed.
  if (LessonDates.empty()) ReloadCourses();
}

// ---- courses ----

void TfrmHomework::ReloadCourses() {
  // The menu and list are emptied first, so a failed load leaves no stale courses behind.
  CourseMenu->clear();
  CourseList.clear();
  // A fresh enumerator is made for each load; when NewCourses is missing the source is null and
  // ReadCourses reports an error.
  CourseLoad = NewUILoad<THomeworkCourseLoad>(
      this, {Site.NewCourses ? Site.NewCourses() : nullptr, {}}, ReadCourses,
      [this](THomeworkCourseLoad&& Loaded, Tqx2baseTask& Task) { CoursesLoaded(std::move(Loaded), Task); });
  SubmitUITask(*CourseLoad, Site.SubmitTask);
}

void TfrmHomework::CoursesLoaded(THomeworkCourseLoad&& Loaded, Tqx2baseTask& Task) {
  // Each new ReloadCourses replaces CourseLoad, so a result from an earlier task is dropped here.
  if (CourseLoad.get() != &Task) return;  // a later reading is on its way
  CourseLoad.reset();
  if (!Task.GetIsRunOk()) {
    if (Site.Log) Site.Log(QStringLiteral("网络教室读取课程失败：") + QString::fromStdString(Task.GetErrorMessage()));
    return;
  }
  CourseMenu->clear();
  CourseList = std::move(Loaded.Courses);
  for (size_t index = 0; index < CourseList.size(); ++index)
    qxui::addMenuItem(CourseMenu, CourseList[index].Title, kCourseImage,
                      [this, index = int32_t(index)] { ChooseCourse(index); });
  // The refresh item always comes last in the menu, after the course items.
  qxui::addMenuItem(
      CourseMenu, QStringLiteral("刷新(&F)"), -1, [this] { ReloadCourses(); }, true);
  if (CourseList.empty()) {
    // With no courses the frame falls back to the plain caption and no dates, and a message asks
    // for the classroom data (shown for 15 seconds).
    ChooseCourse(-1);
    if (Site.Message) Site.Message(QStringLiteral("网络教室没有数据。请您先接收网络教室数据。"), 15);
  } else {
    ChooseCourse(0);
  }
}

void TfrmHomework::ChooseCourse(int32_t Index) {
  const bool none = Index < 0 || Index >= int32_t(CourseList.size());
  CourseID = none ? -1 : CourseList[size_t(Index)].ID;
  CourseCaption = none ? QStringLiteral("作业本") : CourseList[size_t(Index)].Title;
  CourseItem->setText(CourseCaption);
  CourseItem->setData(CourseID);
  FrameCaption = none ? QStringLiteral("作业本") : QStringLiteral("作业本——") + CourseCaption;
  // Another course: the day loaded before belongs to the old one.
  LoadedDate = 0;
  LessonDates.clear();
  if (!none) {
    VARIANT dates{};
    // PrepareIndex returns the course's dates as a variant array; it is converted to LessonDates
    // and then cleared.
    qxcom::check(Site.Homework->PrepareIndex(CourseID, &dates));
    Tqx2DateArray list;
    VarArrayToDates(dates, list);
    VariantClear(&dates);
    LessonDates = std::move(list);
  }
  if (LessonDates.empty()) {
    SelectDate(0);
  } else {
    // Clearing ShownDate stops SelectDate from returning early when the new course's newest date
    // equals the date shown for the old course, so the page is still redrawn.
    ShownDate = 0;
    SelectDate(LessonDates.back());
  }
  DoUpdateSelf();
}

// ---- dates ----

void TfrmHomework::SelectDate(int32_t Date) {
  // Zero also replaces all three texts with the no-course notice; LoadDay(0) then reads nothing,
  // so that notice is what gets shown.
  if (Date == 0) {
    ShownDate = 0;
    DateEdit->clear();
    for (QString& text : Texts) text = kNoCourseText;
  } else {
    // Choosing the date already shown does nothing, which avoids a redundant page load.
    if (Date == ShownDate) return;
    ShownDate = Date;
    DateEdit->setText(LongDateText(DateOf(Date)));
  }
  RefreshPage();
  UpdateLinks();
  DoUpdateSelf();
}

void TfrmHomework::UpdateLinks() {
  // For example, with dates {a, b, c}: showing b gives position 1 and enables both links, showing
  // c disables Next, and a date not in the list disables both.
  const int32_t pos = LessonPosition(LessonDates, ShownDate);
  Previous->setEnabled(pos > 0);
  Next->setEnabled(pos >= 0 && pos + 1 < int32_t(LessonDates.size()));
}

void TfrmHomework::PreviousLesson() {
  const int32_t pos = LessonPosition(LessonDates, ShownDate);
  // If the shown date is not in the list there is nothing to step from, so the link is disabled
  // instead.
  if (pos < 0) {
    Previous->setEnabled(false);
    return;
  }
  if (pos > 0) SelectDate(LessonDates[size_t(pos) - 1]);
}

void TfrmHomework::NextLesson() {
  const int32_t pos = LessonPosition(LessonDates, ShownDate);
  if (pos < 0) {
    Next->setEnabled(false);
    return;
  }
  if (pos + 1 < int32_t(LessonDates.size())) SelectDate(LessonDates[size_t(pos) + 1]);
}

void TfrmHomework::ShowDatePopup() {
  DateList->clear();
  QTreeWidgetItem* month = nullptr;
  QTreeWidgetItem* shown = nullptr;
  int32_t monthKey = 0;
  // Walking the list backwards puts the newest dates first. A new month node starts whenever
  // YYYYMM changes, e.g. 20110930 / 100 = 201109.
  for (auto it = LessonDates.rbegin(); it != LessonDates.rend(); ++it) {
    const QDate date = DateOf(*it);
    // Dates that do not form a valid calendar date are left out of the tree.
    if (!date.isValid()) continue;
    if (!month || *it / 100 != monthKey) {
      monthKey = *it / 100;
      month = new QTreeWidgetItem(DateList, {QStringLiteral("%1年%2月").arg(date.year()).arg(date.month())});
      month->setExpanded(true);
    }
    auto* day = new QTreeWidgetItem(
        month, {QStringLiteral("%1日 %2").arg(date.day(), 2).arg(ChineseLocale().dayName(date.dayOfWeek()))});
    day->setData(0, Qt::UserRole, *it);
    if (*it == ShownDate) shown = day;
  }
  // The popup opens directly below the date box, at its left edge.
  DatePopup->move(DateEdit->mapToGlobal(QPoint(0, DateEdit->height())));
  DatePopup->show();
  if (shown) {
    // Scrolled once the list has its size: the day with its month's node
    // above it where both fit.
    DateList->setCurrentItem(shown);
    DateList->scrollToItem(shown->parent());
    DateList->scrollToItem(shown);
  }
  DateList->setFocus();
}

void TfrmHomework::ChooseTreeDate(QTreeWidgetItem* Item) {
  // Month nodes carry no date, so a null item or a month is ignored and the popup stays open.
  if (!Item || !Item->data(0, Qt::UserRole).isValid()) return;
  DatePopup->hide();
  SelectDate(Item->data(0, Qt::UserRole).toInt());
}

bool TfrmHomework::eventFilter(QObject* Watched, QEvent* Event) {
  // A left press opens the date list; a right one leaves the box to show its
  // own menu.
  if (Watched == DateEdit && Event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    ShowDatePopup();
    return true;
  }
  // Tabbing into the box opens the list as well; the focus event is not consumed, so the base
  // filter still sees it.
  if (Watched == DateEdit && Event->type() == QEvent::FocusIn) {
    const auto reason = static_cast<QFocusEvent*>(Event)->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) ShowDatePopup();
  }
  // Return and Enter choose the current item and Escape closes the popup; these keys are consumed
  // so the tree does not also handle them.
  if (Watched == DateList && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ChooseTreeDate(DateList->currentItem());
      return true;
    }
    if (key == Qt::Key_Escape) {
      DatePopup->hide();
      return true;
    }
  }
  return TfrmQXBase::eventFilter(Watched, Event);
}

// ---- the page ----

void TfrmHomework::ShowPage(TPage Page) { Tabs->setCurrentIndex(Page); }

void TfrmHomework::RefreshPage() {
  const int tab = Tabs->currentIndex();
  // The score tab only switches the stack; it neither reads a day nor loads a page.
  if (tab == kScorePage) {
    Pages->setCurrentWidget(ScorePanel);
    return;
  }
  // LoadDay returns at once when the date is already loaded, so switching tabs on the same day
  // only re-shows texts that are already read.
  LoadDay(ShownDate);
  Pages->setCurrentWidget(PagePanel);
  QString title = CourseCaption;
  if (DateOf(ShownDate).isValid()) title += QLatin1Char(' ') + ShortDateText(ShownDate);
  if (tab == kServicePage) title += QStringLiteral(" 服务窗");
  // The thinking tab always passes an empty text, which ShowText treats as an empty page.
  ShowText(tab == kThinkPage ? QString() : Texts[tab], title);
}

void TfrmHomework::LoadDay(int32_t Date) {
  if (Date == LoadedDate) return;
  LoadedDate = Date;
  if (Date == 0) return;
  int32_t status = 0;
  qxcom::WideString lesson, think, service;
  qxcom::check(Site.Homework->Prepare(CourseID, Date, &status, lesson.put(), think.put(), service.put()));
  Texts[kLessonPage] = WideText(lesson);
  Texts[kThinkPage] = WideText(think);
  Texts[kServicePage] = WideText(service);
  // A negative status replaces the lesson and service texts with the no-content notice; the
  // thinking text is kept as read.
  if (status < 0) Texts[kLessonPage] = Texts[kServicePage] = kNoContentText;
}

// The profile, view and page are built together on the first page shown and kept until the
// destructor.
void TfrmHomework::EnsureView() {
  if (HtmlView) return;
  Profile = NewLessonProfile(nullptr);
  HtmlView = new THtmlView(PagePanel);
  LessonPage = new TLessonPage(Profile, nullptr, Site.OpenExternally);
  LessonPage->SetLog(Site.Log);
  LessonPage->SetReporter([this](const QString& Why) {
    if (Site.Message) Site.Message(QStringLiteral("本页无法显示：") + Why, kReportSeconds);
  });
  HtmlView->setPage(LessonPage);
  HtmlView->SetPopupMenu(PageMenu);
  PagePanel->layout()->addWidget(HtmlView);
  // The lesson pages keep no history.
  connect(HtmlView, &QWebEngineView::loadFinished, this, [this] { LessonPage->history()->clear(); });
}

void TfrmHomework::ShowText(const QString& Text, const QString& Title) {
  if (Text.isEmpty()) {
    // Since EmptyShown starts as true, an empty text shown before any other page does not load a
    // page at all.
    if (EmptyShown) return;  // an empty page is not loaded twice in a row
    EmptyShown = true;
  } else {
    EmptyShown = false;
  }
  // Text and title are converted to GBK for the container, and each call replaces TempFolder with
  // the newly unpacked folder.
  TempFolder = UnpackLessonContainer(qxcom::utf16ToGbk(Text.toStdU16String()),
                                     qxcom::utf16ToGbk(Title.toStdU16String()), Site.TempData);
  EnsureView();
  LessonPage->ShowLesson(QUrl::fromLocalFile(QString::fromStdString((TempFolder / LessonPageName).string())));
}

}  // namespace qxlesson
