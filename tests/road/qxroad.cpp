// qxroad: a plug-in that only the end-to-end test installs. Loaded by the real
// client beside the real plug-ins, it walks the road a new user takes (log in,
// download, calculate, open every window) with synthetic mouse and key input,
// saves a screenshot of each window, checks what it shows (data regions drawn,
// candles, rows) and writes what it saw to road.log in QX_ROAD_OUT. A message
// box other than the calculation's success ends the road with its text. The demo user's password is read from the stand-in's users file
// named by QX_ROAD_USERS.
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/road/road_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace {

using namespace qxroad;

constexpr char16_t DemoUser[] = u"demo";

TRoadRunner* Road = nullptr;

QString Env(const char* Name) { return QString::fromLocal8Bit(qgetenv(Name)); }

QString DemoPassword() {
  QFile users(Env("QX_ROAD_USERS"));
  if (!users.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  const QString prefix = QString::fromUtf16(DemoUser) + u'=';
  while (!users.atEnd()) {
    const QString line = QString::fromUtf8(users.readLine()).trimmed();
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  }
  return {};
}

// ---------------------------------------------------------------------------
// Finding what the user sees
// ---------------------------------------------------------------------------

QMainWindow* MainWindow() {
  return qobject_cast<QMainWindow*>(VisibleTopLevel([](QWidget* widget) {
    return qobject_cast<QMainWindow*>(widget) && widget->windowTitle().startsWith(QStringLiteral("青霄50 "));
  }));
}

QString PageTitle() {
  QMainWindow* main = MainWindow();
  if (!main) return {};
  const QString caption = main->windowTitle();
  const qsizetype start = caption.indexOf(QStringLiteral(" -- ["));
  return start < 0 ? QString() : caption.mid(start + 5).chopped(1);
}

template <class T>
T* Named(QWidget* Parent, const char* Name) {
  return Parent ? Parent->findChild<T*>(QString::fromLatin1(Name)) : nullptr;
}

QAbstractButton* ButtonTexted(QWidget* Parent, const QString& Text) {
  if (!Parent) return nullptr;
  for (QAbstractButton* button : Parent->findChildren<QAbstractButton*>())
    if (button->isVisible() && button->text().remove(u'&').startsWith(Text)) return button;
  return nullptr;
}

// An entry of the menus, searched through every submenu.
QAction* MenuAction(const QList<QAction*>& Actions, const QString& Text) {
  for (QAction* action : Actions) {
    if (action->text().remove(u'&') == Text) return action;
    if (action->menu())
      if (QAction* found = MenuAction(action->menu()->actions(), Text)) return found;
  }
  return nullptr;
}

QWidget* DownloadDialog() {
  return VisibleTopLevel([](QWidget* w) { return w->objectName() == u"dlgUpdateData"; });
}
QWidget* CalculationDialog() { return TopLevelTitled(QStringLiteral("指标计算")); }

// Every kind of the download dialog reads "更新完成".
bool AllKindsDownloaded() {
  auto* items = Named<QTreeWidget>(DownloadDialog(), "lvItems");
  if (!items || items->topLevelItemCount() == 0) return false;
  QTreeWidgetItem* group = items->topLevelItem(0);
  for (int i = 0; i < group->childCount(); ++i)
    if (!group->child(i)->text(1).startsWith(QStringLiteral("更新完成"))) return false;
  return group->childCount() > 0;
}

// The market browser's grid once its load has ended (the wait cursor the
// load sets is gone) with the stocks in its rows.
bool LoadedStockGrid(const QTableView* View) {
  return View->isVisible() && View->model() && View->model()->rowCount() > 0 &&
         View->cursor().shape() != Qt::WaitCursor && PageTitle().contains(QStringLiteral("行情浏览"));
}

QTableView* LoadedStockGrid() {
  QMainWindow* main = MainWindow();
  if (!main) return nullptr;
  for (QTableView* view : main->findChildren<QTableView*>())
    if (LoadedStockGrid(view)) return view;
  return nullptr;
}

bool LoadedStockGridViewport(QWidget* Widget) {
  const auto* view = qobject_cast<QTableView*>(Widget->parentWidget());
  return view && view->viewport() == Widget && LoadedStockGrid(view);
}

// Indicator calculations that ended with their message of success.
int FinishedCalculations = 0;

// The road's watch over message boxes: the message that ends an indicator
// calculation is closed as its 确定 would and counted; any other box ends the
// road with its text.
QString UnexpectedMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box || !box->isVisible()) continue;
    if (!box->text().contains(u"计算指标成功完成"))
      return QStringLiteral("a message box nobody expected: [%1] %2").arg(box->windowTitle(), box->text());
    ++FinishedCalculations;
    box->accept();
  }
  return {};
}

void Click(QAbstractButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

// The magic cube shows the boards ticked in its board tree: every industry
// board is ticked through its group's check mark.
void TickIndustryBoards() {
  for (auto* tree : MainWindow()->findChildren<QTreeView*>()) {
    auto* model = qobject_cast<QStandardItemModel*>(tree->model());
    if (!tree->isVisible() || !model || model->rowCount() == 0) continue;
    QStandardItem* group = model->item(0);
    if (group->text() != QStringLiteral("行业") || !group->isCheckable()) continue;
    group->setCheckState(Qt::Checked);
    return;
  }
  Road->Check(false, QStringLiteral("the magic cube has its board tree"));
}

void RunCommandWord(const char16_t* Word) {
  const auto manager = PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
  Road->Check(static_cast<bool>(manager), QStringLiteral("the command-line manager exists"));
  qxcom::check(manager->ProcessCmdLine(qxcom::WideString(Word).get()));
}

// ---------------------------------------------------------------------------
// What a window shows: its data regions hold a share of drawn pixels, charts
// their candles, grids and trees their rows (each measure goes to the road
// log beside the bound it must reach)
// ---------------------------------------------------------------------------

// A widget's rectangle in the screenshot of its window.
QRect InWindow(const QWidget* Widget) { return {Widget->mapTo(Widget->window(), QPoint(0, 0)), Widget->size()}; }

// The page the main window shows: the top of the stack of pages behind its
// bars (a page raised to the top comes last among its siblings).
QWidget* ShownPage() {
  QMainWindow* main = MainWindow();
  QWidget* pages = main ? main->centralWidget() : nullptr;
  QWidget* shown = nullptr;
  if (pages)
    for (QObject* child : pages->children())
      if (auto* page = qobject_cast<QWidget*>(child); page && page->isVisible()) shown = page;
  return shown;
}

// The part of a page below its own tool bars.
QRect DataArea(const QWidget* Page) {
  QRect area = InWindow(Page);
  const int topBand = area.top() + area.height() / 4;
  for (const QToolBar* bar : Page->findChildren<QToolBar*>())
    if (bar->isVisible() && InWindow(bar).top() < topBand) area.setTop(std::max(area.top(), InWindow(bar).bottom() + 1));
  return area;
}

void CheckDrawn(const QImage& Shot, const QRect& Region, double MinShare, const QString& What) {
  const double share = InkShare(Shot, Region);
  Road->Note(QStringLiteral("  %1: %2% drawn (at least %3%)").arg(What).arg(share * 100, 0, 'f', 2).arg(MinShare * 100));
  Road->Check(share >= MinShare, What + QStringLiteral(" is drawn, not blank"));
}

// Candles in the upper part of a chart (below its date axis, above its
// volume bars).
void CheckCandles(const QImage& Shot, const QRect& Chart, int MinCandles, const QString& What) {
  const QRect prices(Chart.left(), Chart.top() + Chart.height() / 10, Chart.width(), Chart.height() * 3 / 10);
  const int candles = CandleCount(Shot, prices);
  Road->Note(QStringLiteral("  %1: %2 candles (at least %3)").arg(What).arg(candles).arg(MinCandles));
  Road->Check(candles >= MinCandles, What + QStringLiteral(" draws its candles"));
}

void CheckRows(int Rows, int MinRows, const QString& What) {
  Road->Note(QStringLiteral("  %1: %2 rows (at least %3)").arg(What).arg(Rows).arg(MinRows));
  Road->Check(Rows >= MinRows, What + QStringLiteral(" lists its rows"));
}

// The largest visible item view of the shown page: its grid.
QAbstractItemView* PageGrid() {
  QWidget* page = ShownPage();
  QAbstractItemView* largest = nullptr;
  if (page)
    for (QAbstractItemView* view : page->findChildren<QAbstractItemView*>())
      if (view->isVisible() && view->model() &&
          (!largest || view->width() * view->height() > largest->width() * largest->height()))
        largest = view;
  return largest;
}

// A grid lists at least MinRows rows and draws them.
void CheckGrid(const QImage& Shot, int MinRows, double MinShare, const QString& What) {
  QAbstractItemView* grid = PageGrid();
  Road->Check(grid != nullptr, What + QStringLiteral(" has its grid"));
  CheckRows(grid->model()->rowCount(), MinRows, What);
  CheckDrawn(Shot, InWindow(grid->viewport()), MinShare, What);
}

// The checks of each page's screenshot.
using TShotCheck = std::function<void(const QImage& Shot)>;

void CheckPageDrawn(const QImage& Shot, double MinShare, const QString& What) {
  QWidget* page = ShownPage();
  Road->Check(page != nullptr, QStringLiteral("the main window shows a page"));
  CheckDrawn(Shot, DataArea(page), MinShare, What);
}

TShotCheck PageDrawn(double MinShare) {
  return [MinShare](const QImage& Shot) { CheckPageDrawn(Shot, MinShare, QStringLiteral("the page")); };
}

// The charts side by side across the page, each with its candles.
TShotCheck ChartsWithCandles(int Charts, int MinCandles) {
  return [Charts, MinCandles](const QImage& Shot) {
    const QRect area = DataArea(ShownPage());
    CheckDrawn(Shot, area, 0.05, QStringLiteral("the page"));
    const int width = area.width() / Charts;
    for (int i = 0; i < Charts; ++i)
      CheckCandles(Shot, QRect(area.left() + i * width, area.top(), width, area.height()), MinCandles,
                   QStringLiteral("chart %1").arg(i + 1));
  };
}

// The magic cube over the ticked industries: its board list holds every
// ticked board, and its chart is drawn.
void CheckMagicCube(const QImage& Shot) {
  QWidget* page = ShownPage();
  int ticked = 0;
  QTableView* boards = nullptr;
  for (QAbstractItemView* view : page->findChildren<QAbstractItemView*>()) {
    if (!view->isVisible()) continue;
    if (auto* model = qobject_cast<QStandardItemModel*>(view->model()); model && model->rowCount() > 0)
      for (int i = 0; i < model->item(0)->rowCount(); ++i)
        ticked += model->item(0)->child(i)->checkState() == Qt::Checked ? 1 : 0;
    else if (auto* table = qobject_cast<QTableView*>(view))
      boards = table;
  }
  Road->Check(boards != nullptr, QStringLiteral("the magic cube has its board list"));
  Road->Check(ticked > 0, QStringLiteral("the magic cube's tree has ticked boards"));
  CheckRows(boards->model()->rowCount(), ticked, QStringLiteral("the magic cube's board list"));
  CheckPageDrawn(Shot, 0.05, QStringLiteral("the magic cube"));
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

TRoadStep Pause(int Ms) {
  auto clock = std::make_shared<QElapsedTimer>();
  return {.Name = QStringLiteral("pause %1 ms").arg(Ms), .Ready = [clock, Ms] {
            if (!clock->isValid()) clock->start();
            return clock->elapsed() >= Ms;
          }};
}

// A page opened by its command word: the main window's caption names it, and
// its screenshot shows what CheckShot asks of it.
// Prepare, when given, acts on the page like a user before its screenshot.
void AddPageByWord(const char16_t* Word, const QString& Title, const QString& Shot, TShotCheck CheckShot,
                   std::function<void()> Prepare = {}) {
  Road->Add(
      {.Name = QStringLiteral("command word ") + QString::fromUtf16(Word), .Act = [Word] { RunCommandWord(Word); }});
  // The market browser may run the indicator calculation first.
  Road->Add({.Name = QStringLiteral("page ") + Title,
             .Ready = [Title] { return PageTitle().contains(Title); },
             .TimeoutMs = 300000});
  Road->Add(Pause(1500));
  if (Prepare) {
    Road->Add({.Name = QStringLiteral("on the page ") + Title, .Act = std::move(Prepare)});
    Road->Add(Pause(1500));
  }
  Road->Add({.Name = QStringLiteral("screenshot ") + Shot,
             .Act = [Shot, CheckShot = std::move(CheckShot)] { CheckShot(Road->Screenshot(MainWindow(), Shot)); }});
}

void AddLogin() {
  Road->Add({.Name = QStringLiteral("login dialog"),
             .Ready = [] { return TopLevelTitled(QStringLiteral("登录青霄50")) != nullptr; },
             .Act =
                 [] {
                   Road->Note(
                       QStringLiteral("login dialog shown %1 ms after the program started").arg(MsSinceProcessStart()));
                   QWidget* dialog = TopLevelTitled(QStringLiteral("登录青霄50"));
                   auto* name = Named<QComboBox>(dialog, "edtName");
                   auto* password = Named<QLineEdit>(dialog, "edtPassword");
                   auto* login = Named<QAbstractButton>(dialog, "btnLogin");
                   Road->Check(name && password && login, QStringLiteral("the login dialog has its fields"));
                   // The driver's own time (typing, the screenshot) is no part of the start-up.
                   QElapsedTimer driver;
                   driver.start();
                   name->lineEdit()->clear();
                   QTest::keyClicks(name->lineEdit(), QString::fromUtf16(DemoUser));
                   password->clear();
                   QTest::keyClicks(password, DemoPassword());
                   const QImage shot = Road->Screenshot(dialog, QStringLiteral("login"));
                   Road->Note(QStringLiteral("name and password typed (and the dialog's screenshot taken) in %1 ms")
                                  .arg(driver.elapsed()));
                   Road->Check(name->currentText() == QString::fromUtf16(DemoUser) && !password->text().isEmpty() &&
                                   password->text() == DemoPassword(),
                               QStringLiteral("the login dialog holds the typed name and password"));
                   // The typed name and the password's dots, inside the fields' frames.
                   CheckDrawn(shot, InWindow(name->lineEdit()).adjusted(2, 2, -2, -2), 0.03,
                              QStringLiteral("the typed name"));
                   CheckDrawn(shot, InWindow(password).adjusted(3, 3, -3, -3), 0.03,
                              QStringLiteral("the typed password"));
                   Click(login);
                 }});
  Road->Add({.Name = QStringLiteral("main window"),
             .Ready = [] { return MainWindow() && MainWindow()->windowTitle().contains(QStringLiteral("[demo]")); },
             .Act =
                 [] {
                   Road->Note(
                       QStringLiteral("main window shown %1 ms after the program started").arg(MsSinceProcessStart()));
                   // Maximized, as a window manager would show it.
                   MainWindow()->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
                 }});
  // The microblog page's tip for the user opens in the web dialog, which
  // stays on top: read and closed before the main window is looked at.
  Road->Add({.Name = QStringLiteral("tip dialog"),
             .Ready = [] { return TopLevelTitled(QStringLiteral("今日提示")) != nullptr; }});
  Road->Add(Pause(1000));
  Road->Add({.Name = QStringLiteral("screenshot tip dialog"), .Act = [] {
               QWidget* dialog = TopLevelTitled(QStringLiteral("今日提示"));
               Road->Check(dialog != nullptr, QStringLiteral("the tip dialog stays open until closed"));
               const QImage shot = Road->Screenshot(dialog, QStringLiteral("tip_dialog"));
               CheckDrawn(shot, shot.rect(), 0.002, QStringLiteral("the tip"));
               dialog->close();
             }});
  Road->Add(Pause(1500));
  // The first page, 青霄微博, shows the site's microblog page (a heading and a
  // line: about 0.16% of the page's pixels), named in the caption by its title.
  Road->Add({.Name = QStringLiteral("screenshot main window"), .Act = [] {
               Road->Note(QStringLiteral("  the caption names the page: ") + PageTitle());
               Road->Check(PageTitle() == QStringLiteral("青霄——青霄微博"),
                           QStringLiteral("the first page shows the microblog page"));
               CheckPageDrawn(Road->Screenshot(MainWindow(), QStringLiteral("main_window")), 0.001,
                              QStringLiteral("the first page"));
             }});
}

void TriggerMenu(const QString& Text) {
  QAction* action = MenuAction(MainWindow()->menuBar()->actions(), Text);
  Road->Check(action != nullptr, QStringLiteral("the menu has ") + Text);
  action->trigger();
}

QTreeWidget* DownloadList() { return Named<QTreeWidget>(DownloadDialog(), "lvItems"); }

// The download dialog's list: its kinds, and how far they have come.
void CheckDownloadList(const QImage& Shot, const QString& What) {
  QTreeWidget* list = DownloadList();
  Road->Check(list && list->topLevelItemCount() == 1, QStringLiteral("the download dialog lists its kinds"));
  CheckRows(list->topLevelItem(0)->childCount(), 5, QStringLiteral("the kinds to download"));
  CheckDrawn(Shot, InWindow(list->viewport()), 0.015, What);
}

// The index calculation while it runs: its 中止 button shown.
QWidget* RunningCalculation() {
  QWidget* dialog = CalculationDialog();
  auto* stop = ButtonTexted(dialog, QStringLiteral("中止"));
  return stop ? dialog : nullptr;
}

// Every kind from the stand-in; the index calculation follows the quotes on
// its own and closes when done.
void AddDownload() {
  Road->Add({.Name = QStringLiteral("menu 数据接收"), .Act = [] { TriggerMenu(QStringLiteral("数据接收")); }});
  Road->Add({.Name = QStringLiteral("download dialog"),
             .Ready = [] { return DownloadDialog() != nullptr; },
             .Act =
                 [] {
                   // Kept open when done, for its screenshot.
                   Named<QCheckBox>(DownloadDialog(), "chkCloseWhenDone")->setChecked(false);
                   Click(Named<QAbstractButton>(DownloadDialog(), "btnDownloadAll"));
                 }});
  Road->Add(Pause(1500));
  Road->Add({.Name = QStringLiteral("screenshot download running"), .Act = [] {
               const QImage shot = Road->Screenshot(DownloadDialog(), QStringLiteral("download_running"));
               CheckDownloadList(shot, QStringLiteral("the download running"));
               QTreeWidgetItem* kinds = DownloadList()->topLevelItem(0);
               bool started = false;
               for (int i = 0; i < kinds->childCount(); ++i)
                 started = started || !kinds->child(i)->text(1).startsWith(QStringLiteral("等待"));
               Road->Check(started, QStringLiteral("the download has started on its first kind"));
             }});
  // After its countdown the calculation starts by itself.
  Road->Add({.Name = QStringLiteral("index calculation running"),
             .Ready = [] { return RunningCalculation() != nullptr; },
             .TimeoutMs = 600000});
  Road->Add({.Name = QStringLiteral("screenshot index calculation"), .Act = [] {
               QWidget* dialog = RunningCalculation();
               Road->Check(dialog != nullptr, QStringLiteral("the index calculation still runs"));
               const QImage shot = Road->Screenshot(dialog, QStringLiteral("index_calculation"));
               auto* progress = dialog->findChild<QProgressBar*>();
               Road->Check(progress && progress->isVisible(), QStringLiteral("the index calculation shows its progress"));
               CheckDrawn(shot, InWindow(progress), 0.05, QStringLiteral("the progress bar"));
             }});
  Road->Add({.Name = QStringLiteral("calculation and download done"),
             .Ready = [] { return !CalculationDialog() && AllKindsDownloaded(); },
             .Act =
                 [] {
                   Road->Check(FinishedCalculations == 1,
                               QStringLiteral("the index calculation ended with \"计算指标成功完成\""));
                 },
             .TimeoutMs = 900000});
  Road->Add({.Name = QStringLiteral("screenshot download done"), .Act = [] {
               CheckDownloadList(Road->Screenshot(DownloadDialog(), QStringLiteral("download_done")),
                                 QStringLiteral("the download done"));
               Click(Named<QAbstractButton>(DownloadDialog(), "btnClose"));
             }});
}

void AddMarketBrowser() {
  AddPageByWord(u"hqll", QStringLiteral("行情浏览"), QStringLiteral("market_browser"), [](const QImage& Shot) {
    CheckGrid(Shot, 100, 0.1, QStringLiteral("the stock grid"));
  });
  Road->Add(
      {.Name = QStringLiteral("market browser lists stocks"), .Ready = [] { return LoadedStockGrid() != nullptr; }});
}

// A double click on the browser's first stock opens its candlestick window.
void AddCandlestickWindow() {
  Road->Add({.Name = QStringLiteral("double click the first stock"), .Act = [] {
               QTableView* grid = LoadedStockGrid();
               const QRect cell = grid->visualRect(grid->model()->index(0, 1));
               // An item view opens on a double click only after the press of a first click.
               QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
               QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
             }});
  Road->Add({.Name = QStringLiteral("page 图线分析"),
             .Ready = [] { return PageTitle().startsWith(QStringLiteral("图线分析 ")); }});
  Road->Add(Pause(2000));
  Road->Add({.Name = QStringLiteral("screenshot candlestick window"), .Act = [] {
               ChartsWithCandles(1, 40)(Road->Screenshot(MainWindow(), QStringLiteral("candlestick_window")));
             }});
}

void AddBoards() {
  Road->Add({.Name = QStringLiteral("menu 板块编辑"), .Act = [] { TriggerMenu(QStringLiteral("板块编辑")); }});
  Road->Add({.Name = QStringLiteral("board manager"),
             .Ready = [] { return TopLevelTitled(QStringLiteral("板块")) != nullptr; }});
  Road->Add(Pause(1000));
  Road->Add({.Name = QStringLiteral("screenshot board manager"), .Act = [] {
               QWidget* dialog = TopLevelTitled(QStringLiteral("板块"));
               const QImage shot = Road->Screenshot(dialog, QStringLiteral("board_manager"));
               // The board tree: the user's own group and the industries.
               QTreeView* tree = nullptr;
               for (QTreeView* view : dialog->findChildren<QTreeView*>())
                 if (view->isVisible() && view->model() && view->model()->rowCount() > 0) tree = view;
               Road->Check(tree != nullptr, QStringLiteral("the board manager shows its board tree"));
               CheckRows(tree->model()->rowCount(), 2, QStringLiteral("the board groups"));
               CheckDrawn(shot, InWindow(tree->viewport()), 0.01, QStringLiteral("the board tree"));
               dialog->close();
             }});
}

void AddQuit() {
  Road->Add({.Name = QStringLiteral("close the main window"), .Act = [] { MainWindow()->close(); }});
  Road->Add({.Name = QStringLiteral("confirm closing"),
             .Ready = [] { return TopLevelTitled(QStringLiteral("退出确认")) != nullptr; },
             .Act =
                 [] {
                   Road->Complete();
                   Click(ButtonTexted(TopLevelTitled(QStringLiteral("退出确认")), QStringLiteral("确认")));
                 }});
}

// ---------------------------------------------------------------------------
// Timing mode (QX_ROAD_TIMING set): start-up to the main window, the market
// browser until its grid has painted the loaded stocks, and a stock's
// candlestick window until every pane has painted, then the client closes.
// On a store without indicator values the browser first runs the indicator
// calculation of the browse date (minutes at full size; kept for later
// starts), hence its long wait.
// Paint times come from an event filter, not from the runner's polling, so
// they are not rounded to its interval.
// ---------------------------------------------------------------------------

// Records when a widget matching What first paints after Arm().
class TPaintClock final : public QObject {
 public:
  explicit TPaintClock(std::function<bool(QWidget*)> What) : Match(std::move(What)) { qApp->installEventFilter(this); }
  void Arm() {
    Painted.clear();
    Clock.start();
  }
  // Milliseconds from Arm() to the last first paint of a matching widget;
  // -1 before any.
  qint64 LastFirstPaintMs() const {
    qint64 last = -1;
    for (const qint64 at : Painted) last = std::max(last, at);
    return last;
  }
  qsizetype PaintedWidgets() const { return Painted.size(); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && Clock.isValid() && Watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(Watched);
      if (!Painted.contains(widget) && Match(widget)) Painted.insert(widget, Clock.elapsed());
    }
    return false;
  }

 private:
  std::function<bool(QWidget*)> Match;
  QElapsedTimer Clock;
  QHash<QWidget*, qint64> Painted;
};

constexpr char16_t KlineWindowTitle[] = u"图线分析";

// The candlestick window or one of its panes (walking up the parents keeps
// the paint filter cheap).
bool InsideKlineWindow(QWidget* Widget) {
  for (QWidget* at = Widget; at && !at->isWindow(); at = at->parentWidget())
    if (at->windowTitle() == QString::fromUtf16(KlineWindowTitle)) return true;
  return false;
}

QWidget* KlineWindow() {
  QMainWindow* main = MainWindow();
  if (!main) return nullptr;
  for (QWidget* widget : main->findChildren<QWidget*>())
    if (widget->isVisible() && widget->windowTitle() == QString::fromUtf16(KlineWindowTitle)) return widget;
  return nullptr;
}

void AddTimingSteps() {
  static TPaintClock* browserPaint = nullptr;
  static TPaintClock* klinePaint = nullptr;
  AddLogin();
  Road->Add({.Name = QStringLiteral("market browser by its command word"), .Act = [] {
               browserPaint = new TPaintClock(LoadedStockGridViewport);
               browserPaint->setParent(Road);
               browserPaint->Arm();
               RunCommandWord(u"hqll");
             }});
  Road->Add({.Name = QStringLiteral("market browser painted with its stocks"),
             .Ready =
                 [] { return browserPaint->PaintedWidgets() > 0; },
             .Act =
                 [] {
                   const QTableView* grid = LoadedStockGrid();
                   Road->Check(grid != nullptr, QStringLiteral("the market browser shows its stocks"));
                   Road->Note(QStringLiteral("market browser shown with %1 stocks %2 ms after its command word")
                                  .arg(grid->model()->rowCount())
                                  .arg(browserPaint->LastFirstPaintMs()));
                 },
             .TimeoutMs = 1200000});
  Road->Add(Pause(1000));
  Road->Add({.Name = QStringLiteral("screenshot market browser"), .Act = [] {
               if (QWidget* dialog = QApplication::activeModalWidget()) {
                 Road->Screenshot(dialog, QStringLiteral("timing_browser_dialog"));
                 dialog->close();
               }
               Road->Screenshot(MainWindow(), QStringLiteral("timing_market_browser"));
             }});
  Road->Add({.Name = QStringLiteral("candlestick window of the first row"), .Act = [] {
               klinePaint = new TPaintClock(InsideKlineWindow);
               klinePaint->setParent(Road);
               QTableView* grid = LoadedStockGrid();
               Road->Check(grid != nullptr, QStringLiteral("the market browser still shows its stocks"));
               const QRect cell = grid->visualRect(grid->model()->index(0, 1));
               // An item view opens on a double click only after the press of a first click.
               QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
               klinePaint->Arm();
               QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
             }});
  Road->Add({.Name = QStringLiteral("candlestick window painted"),
             .Ready = [] { return KlineWindow() && klinePaint->PaintedWidgets() > 0; },
             .Act =
                 [] {
                   Road->Note(QStringLiteral("candlestick window of %1 shown with %2 painted panes %3 ms after the "
                                             "double click")
                                  .arg(PageTitle())
                                  .arg(klinePaint->PaintedWidgets())
                                  .arg(klinePaint->LastFirstPaintMs()));
                 },
             .TimeoutMs = 60000});
  Road->Add(Pause(1000));
  Road->Add({.Name = QStringLiteral("screenshot candlestick window"),
             .Act = [] { Road->Screenshot(MainWindow(), QStringLiteral("timing_kline_window")); }});
  AddQuit();
}

void StartRoad(Iqx2AppContext*) {
  const QString out = Env("QX_ROAD_OUT");
  if (out.isEmpty()) return;
  Road = new TRoadRunner(out);
  Road->Watch(UnexpectedMessageBox);
  if (!Env("QX_ROAD_TIMING").isEmpty()) {
    AddTimingSteps();
    Road->Start();
    return;
  }
  AddLogin();
  AddDownload();
  AddMarketBrowser();
  AddCandlestickWindow();
  AddPageByWord(u"dpfx", QStringLiteral("大盘分析"), QStringLiteral("market_analysis"), ChartsWithCandles(2, 40));
  AddPageByWord(u"jgkp", QStringLiteral("机构看盘"), QStringLiteral("institution_watch"), ChartsWithCandles(1, 40));
  AddPageByWord(u"cymf", QStringLiteral("产业魔方"), QStringLiteral("magic_cube"), CheckMagicCube, TickIndustryBoards);
  AddBoards();
  AddPageByWord(u"hddt", QStringLiteral("活点地图"), QStringLiteral("alive_spot_map"), PageDrawn(0.03));
  AddPageByWord(u"jjjz", QStringLiteral("基金净值"), QStringLiteral("fund_board"), PageDrawn(0.1));
  AddPageByWord(u"jjjb", QStringLiteral("基金季报"), QStringLiteral("fund_holdings"), [](const QImage& Shot) {
    CheckGrid(Shot, 10, 0.1, QStringLiteral("the holdings grid"));
  });
  AddPageByWord(u"wljs", QStringLiteral("作业本"), QStringLiteral("classroom"), PageDrawn(0.005));
  AddQuit();
  Road->Start();
}

const Tqx2PluginRegistration Registration({
    .OnInitialize = StartRoad,
    .OnDestroy =
        [](TqxPluginMain*) {
          delete Road;
          Road = nullptr;
        },
});

}  // namespace
