// qxroad: a plug-in that only the end-to-end test installs. Loaded by the real
// client beside the real plug-ins, it walks the road a new user takes (log in,
// download, calculate, open every window) with synthetic mouse and key input,
// waits until each window shows its data (the data regions themselves drawn,
// candles, rows), saves its screenshot and writes what it saw to road.log in
// QX_ROAD_OUT. A message pop-up the road did not expect, a critical message
// and an error line or a broken line in the host log (QX_ROAD_HOST_LOG) end
// the road with their text. The demo user's password is read from the
// stand-in's users file named by QX_ROAD_USERS.
#include "platform/ui/color.h"
#include "plugins/chart/un_KlineWindowItems.h"
#include "qx2base/chart/kline_pane.h"
#include "qx2base/chart/un_commonKlineDrawer.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/hang_guard.h"
#include "tests/road/road_runner.h"
#include "tests/road/road_watch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaEnum>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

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

constexpr char16_t KlineWindowTitle[] = u"图线分析";

QWidget* KlineWindow() {
  QMainWindow* main = MainWindow();
  if (!main) return nullptr;
  for (QWidget* widget : main->findChildren<QWidget*>())
    if (widget->isVisible() && widget->windowTitle() == QString::fromUtf16(KlineWindowTitle)) return widget;
  return nullptr;
}

// The candlestick window's main pane (candles, cost lines, volume): the upper
// pane of its left column.
QWidget* KlineMainPane() {
  QWidget* window = KlineWindow();
  if (!window) return nullptr;
  for (QSplitter* columns : window->findChildren<QSplitter*>())
    if (auto* left = qobject_cast<QSplitter*>(columns->widget(0));
        columns->orientation() == Qt::Horizontal && left && left->count() > 0)
      return left->widget(0);
  return nullptr;
}

// The keyboard query tool, its caption "【" + what was typed + "】".
QWidget* ShownQueryTool() {
  return VisibleTopLevel([](QWidget* widget) { return widget->windowTitle().startsWith(u'【'); });
}

QString QueryToolCaption() {
  const QWidget* tool = ShownQueryTool();
  return tool ? tool->windowTitle() : QStringLiteral("none");
}

// The same once it shows Text.
QWidget* QueryTool(const QString& Text) {
  QWidget* tool = ShownQueryTool();
  return tool && tool->windowTitle() == QStringLiteral("【") + Text + QStringLiteral("】") ? tool : nullptr;
}

// Types Keys as a keyboard does, MsPerKey apart: each key reaches the window
// that has the focus as it is pressed, the main window while none has it.
void TypeLikeAKeyboard(const QString& Keys, int MsPerKey) {
  for (qsizetype at = 0; at < Keys.size(); ++at)
    QTimer::singleShot(int(at) * MsPerKey, qApp, [key = Keys[at].toLatin1()] {
      QWindow* focus = QGuiApplication::focusWindow();
      QTest::keyClick(focus ? focus : MainWindow()->windowHandle(), key);
    });
}

// The road's watch; the message that ends an indicator calculation is the
// only box the road expects, answered as its 确定 would.
TRoadWatch* Watch = nullptr;
const QString CalculationDone = QStringLiteral("计算指标成功完成");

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
// their candles, grids and trees their rows. A check measures one picture
// into a verdict; a screenshot step waits until its verdict has nothing
// unmet, then saves the picture and logs each measure beside its bound.
// ---------------------------------------------------------------------------

struct TVerdict {
  QStringList Notes;
  QStringList Unmet;

  void Expect(bool Holds, const QString& Measured, const QString& What) {
    Notes << Measured;
    if (!Holds) Unmet << What;
  }
  // False, with What unmet, when the thing to measure is missing.
  bool Found(const void* Thing, const QString& What) {
    if (!Thing) Unmet << What;
    return Thing != nullptr;
  }
};

using TShotCheck = std::function<void(const QImage& Shot, TVerdict& Verdict)>;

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

// The largest visible widget inside Parent that Match takes.
template <class T>
T* LargestIn(QWidget* Parent, const std::function<bool(T*)>& Match = [](T*) { return true; }) {
  T* largest = nullptr;
  if (Parent)
    for (T* widget : Parent->findChildren<T*>())
      if (widget->isVisible() && Match(widget) &&
          (!largest || widget->width() * widget->height() > largest->width() * largest->height()))
        largest = widget;
  return largest;
}

// The same on the page the main window shows.
template <class T>
T* LargestOnPage(const std::function<bool(T*)>& Match = [](T*) { return true; }) {
  return LargestIn<T>(ShownPage(), Match);
}

void ExpectDrawn(const QImage& Shot, const QRect& Region, double MinShare, const QString& What, TVerdict& Verdict) {
  const double share = InkShare(Shot, Region);
  Verdict.Expect(share >= MinShare,
                 QStringLiteral("%1: %2% drawn (at least %3%)").arg(What).arg(share * 100, 0, 'f', 2).arg(MinShare * 100),
                 What + QStringLiteral(" is drawn, not blank"));
}

// Candles in the upper part of a chart (below its date axis, above its
// volume bars).
void ExpectCandles(const QImage& Shot, const QRect& Chart, int MinCandles, const QString& What, TVerdict& Verdict) {
  const QRect prices(Chart.left(), Chart.top() + Chart.height() / 10, Chart.width(), Chart.height() * 3 / 10);
  const int candles = CandleCount(Shot, prices);
  Verdict.Expect(candles >= MinCandles, QStringLiteral("%1: %2 candles (at least %3)").arg(What).arg(candles).arg(MinCandles),
                 What + QStringLiteral(" draws its candles"));
}

void ExpectRows(int Rows, int MinRows, const QString& What, TVerdict& Verdict) {
  Verdict.Expect(Rows >= MinRows, QStringLiteral("%1: %2 rows (at least %3)").arg(What).arg(Rows).arg(MinRows),
                 What + QStringLiteral(" lists its rows"));
}

// The part of a page below its own tool bars.
QRect DataArea(const QWidget* Page) {
  QRect area = InWindow(Page);
  const int topBand = area.top() + area.height() / 4;
  for (const QToolBar* bar : Page->findChildren<QToolBar*>())
    if (bar->isVisible() && InWindow(bar).top() < topBand) area.setTop(std::max(area.top(), InWindow(bar).bottom() + 1));
  return area;
}

// The largest grid of the shown page lists at least MinRows rows and draws
// them.
TShotCheck GridWithRows(int MinRows, double MinShare, QString What) {
  return [=](const QImage& Shot, TVerdict& Verdict) {
    QAbstractItemView* grid = LargestOnPage<QAbstractItemView>([](QAbstractItemView* view) { return view->model(); });
    if (!Verdict.Found(grid, What + QStringLiteral(" has its grid"))) return;
    ExpectRows(grid->model()->rowCount(), MinRows, What, Verdict);
    ExpectDrawn(Shot, InWindow(grid->viewport()), MinShare, What, Verdict);
  };
}

// The charts side by side across the page, each with its candles.
TShotCheck ChartsWithCandles(int Charts, int MinCandles) {
  return [Charts, MinCandles](const QImage& Shot, TVerdict& Verdict) {
    QWidget* page = ShownPage();
    if (!Verdict.Found(page, QStringLiteral("the main window shows a page"))) return;
    const QRect area = DataArea(page);
    const int width = area.width() / Charts;
    for (int i = 0; i < Charts; ++i)
      ExpectCandles(Shot, QRect(area.left() + i * width, area.top(), width, area.height()), MinCandles,
                    QStringLiteral("chart %1").arg(i + 1), Verdict);
  };
}

// What a web page went through while the road waits on it, for the wait's
// notes: the ends of its render process and its loads, so that a page that
// stays blank tells whether its render process ended or its load stalled.
class TWebPageWatch final : public QObject {
 public:
  static TWebPageWatch& Of(QWebEnginePage& Page) {
    for (QObject* child : Page.children())
      if (auto* watch = dynamic_cast<TWebPageWatch*>(child)) return *watch;
    return *new TWebPageWatch(Page);
  }

  // "render process 1234, ended 1 time (KilledTerminationStatus, exit code 9);
  // load 40%, LoadStartedStatus 12 s ago"
  QString Note() const {
    QString note = Page.renderProcessPid() > 0 ? QStringLiteral("render process %1").arg(Page.renderProcessPid())
                                               : QStringLiteral("no render process");
    if (!Ends.isEmpty())
      note += QStringLiteral(", ended %1 time(s) (%2)").arg(Ends.size()).arg(Ends.join(QStringLiteral(", ")));
    note += Progress < 0 ? QStringLiteral("; load ") + LoadState
                         : QStringLiteral("; load %1%, %2").arg(Progress).arg(LoadState);
    if (LoadClock.isValid()) note += QStringLiteral(" %1 s ago").arg(LoadClock.elapsed() / 1000);
    return note;
  }

 private:
  explicit TWebPageWatch(QWebEnginePage& Watched) : QObject(&Watched), Page(Watched) {
    LoadState = Page.isLoading() ? QStringLiteral("loading when first seen") : QStringLiteral("idle when first seen");
    connect(&Page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus Status, int ExitCode) {
              Ends << QStringLiteral("%1, exit code %2")
                          .arg(QLatin1String(
                              QMetaEnum::fromType<QWebEnginePage::RenderProcessTerminationStatus>().valueToKey(Status)))
                          .arg(ExitCode);
            });
    connect(&Page, &QWebEnginePage::loadProgress, this, [this](int Percent) { Progress = Percent; });
    connect(&Page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& Info) {
      LoadState = QLatin1String(QMetaEnum::fromType<QWebEngineLoadingInfo::LoadStatus>().valueToKey(Info.status()));
      if (!Info.errorString().isEmpty()) LoadState += QStringLiteral(" (%1)").arg(Info.errorString());
      LoadClock.start();
    });
  }

  QWebEnginePage& Page;
  QStringList Ends;
  int Progress = -1;
  QString LoadState;
  QElapsedTimer LoadClock;
};

// The web page inside a window (the shown page without one): the text of
// its first lines drawn.
TShotCheck WebPageText(QString What, std::function<QWidget*()> Window = ShownPage) {
  return [=](const QImage& Shot, TVerdict& Verdict) {
    auto* view = LargestIn<QWebEngineView>(Window());
    if (!Verdict.Found(view, What + QStringLiteral(" shows its web page"))) return;
    constexpr int FirstLinesHeight = 120;
    const QRect page = InWindow(view);
    ExpectDrawn(Shot, QRect(page.topLeft(), QSize(page.width(), std::min(page.height(), FirstLinesHeight))), 0.005,
                What, Verdict);
    Verdict.Notes << What + QStringLiteral(", its web page: ") + TWebPageWatch::Of(*view->page()).Note();
  };
}

// The magic cube over the ticked industries: its board list holds every
// ticked board, and its chart draws their curves.
void MagicCubeBoards(const QImage& Shot, TVerdict& Verdict) {
  QWidget* page = ShownPage();
  if (!Verdict.Found(page, QStringLiteral("the main window shows a page"))) return;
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
  if (!Verdict.Found(boards, QStringLiteral("the magic cube has its board list"))) return;
  Verdict.Expect(ticked > 0, QStringLiteral("the magic cube's tree: %1 boards ticked").arg(ticked),
                 QStringLiteral("the magic cube's tree has ticked boards"));
  ExpectRows(boards->model()->rowCount(), ticked, QStringLiteral("the magic cube's board list"), Verdict);
  // The chart: the largest painted surface of the page (a widget with no
  // widgets inside), its boards' curves in the band between its axes.
  QWidget* chart = LargestOnPage<QWidget>([](QWidget* w) {
    return w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty() && !w->inherits("QAbstractScrollArea");
  });
  if (!Verdict.Found(chart, QStringLiteral("the magic cube has its chart"))) return;
  const QRect area = InWindow(chart);
  const QRect curves(area.left(), area.top() + area.height() / 5, area.width(), area.height() * 3 / 5);
  ExpectDrawn(Shot, curves, 0.02, QStringLiteral("the boards' curves"), Verdict);
}

// The alive-spot map (pnlOxBear): a spot for most stocks, in the spot
// colours (hot up red, hot down blue, the others silver) on its black.
void AliveSpotMap(const QImage& Shot, TVerdict& Verdict) {
  QWidget* map = LargestOnPage<QWidget>([](QWidget* w) { return w->objectName() == u"pnlOxBear"; });
  if (!Verdict.Found(map, QStringLiteral("the alive-spot map has its map"))) return;
  const QRect area = InWindow(map) & Shot.rect();
  int spotPixels = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = Shot.pixel(x, y) & 0xFFFFFF;
      spotPixels += pixel == 0xFF0000 || pixel == 0x0000FF || pixel == 0xC0C0C0 ? 1 : 0;
    }
  constexpr int MinSpotPixels = 600;
  Verdict.Expect(spotPixels >= MinSpotPixels,
                 QStringLiteral("the map: %1 pixels of spots (at least %2)").arg(spotPixels).arg(MinSpotPixels),
                 QStringLiteral("the map shows its spots"));
}

// The fund board: its cells, each with its net values drawn below its title.
void FundCells(const QImage& Shot, TVerdict& Verdict) {
  QScrollArea* board = LargestOnPage<QScrollArea>();
  if (!Verdict.Found(board, QStringLiteral("the fund board has its cells")) || !board->widget()) return;
  const QRect viewport = InWindow(board->viewport());
  int cells = 0, drawn = 0;
  for (QWidget* cell : board->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect place = InWindow(cell);
    if (!cell->isVisible() || !viewport.contains(place)) continue;
    ++cells;
    // The lower two thirds of a cell: its curve, not its title.
    const QRect values(place.left(), place.top() + place.height() / 3, place.width(), place.height() * 2 / 3);
    drawn += InkShare(Shot, values) >= 0.02 ? 1 : 0;
  }
  constexpr int MinCells = 6;
  Verdict.Expect(cells >= MinCells, QStringLiteral("the fund cells in view: %1 (at least %2)").arg(cells).arg(MinCells),
                 QStringLiteral("the fund board shows its cells"));
  Verdict.Expect(cells > 0 && drawn == cells, QStringLiteral("the fund cells: %1 of %2 draw their values").arg(drawn).arg(cells),
                 QStringLiteral("every fund cell in view draws its values"));
}

// ---------------------------------------------------------------------------
// The candlestick window's main pane across a stock switch: the candles, the
// cost lines (MAC) drawn at the stock's values, and the cross's price label.
// ---------------------------------------------------------------------------

// What the switch steps carry from one step to the next.
struct TStockSwitch {
  QString TitleBefore;    // the page's title before the switch
  QImage Label;           // the cross's price label in the last measured picture
  QImage LabelBefore;     // the same before the switch
  QString TypedCode;      // the stock typed into the query tool
};
TStockSwitch Switch;

// Where the cross rests in the main pane: among the candles, above the volume.
QPoint CrossPoint(const QWidget* Pane) { return {Pane->width() * 3 / 5, Pane->height() * 2 / 5}; }

// The band of the main pane that holds the candles: below the labels at its
// top, above the volume bars.
QRect PriceBand(const QWidget* Pane) {
  const QRect pane = InWindow(Pane);
  return {pane.left(), pane.top() + pane.height() * 12 / 100, pane.width(), pane.height() * 58 / 100};
}

bool IsColour(QRgb Pixel, qxui::TColor Colour) {
  return (Pixel & RGB_MASK) == (qxui::toQColor(Colour).rgb() & RGB_MASK);
}

// How a line of one colour lies in a region: the pixel columns that hold the
// colour, and how far the line's height ranges across them (the middle three
// fifths of the columns' heights, so that a label in its colour weighs
// little). A line at one value is flat: it rises by nothing.
struct TLineShape {
  int Columns = 0;
  int Rise = 0;
};

TLineShape LineShape(const QImage& Shot, const QRect& Region, qxui::TColor Colour) {
  const QRect area = Region & Shot.rect();
  std::vector<int> heights;
  for (int x = area.left(); x <= area.right(); ++x) {
    std::vector<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (IsColour(Shot.pixel(x, y), Colour)) rows.push_back(y);
    if (!rows.empty()) heights.push_back(rows[rows.size() / 2]);
  }
  if (heights.empty()) return {};
  std::sort(heights.begin(), heights.end());
  const auto fifth = [&](std::size_t Fifths) { return heights[heights.size() * Fifths / 5]; };
  return {static_cast<int>(heights.size()), fifth(4) - fifth(1)};
}

// The cost lines the candles do not share a colour with: MAC(60) is drawn in
// the falling candles' green.
struct TCostLine {
  const char16_t* Name;
  int Index;
};
constexpr TCostLine DistinctCostLines[] = {{u"MAC(8)", 0}, {u"MAC(21)", 1}, {u"MAC(∞)", 3}};

// Two or more of them run across the band at the stock's values, not flat.
void ExpectCostLines(const QImage& Shot, const QRect& Band, TVerdict& Verdict) {
  constexpr int MinRise = 8;
  int across = 0;
  QStringList shapes;
  for (const TCostLine& line : DistinctCostLines) {
    const TLineShape shape = LineShape(Shot, Band, kMacLineColors[line.Index]);
    across += shape.Columns >= Band.width() / 3 && shape.Rise >= MinRise ? 1 : 0;
    shapes << QStringLiteral("%1 in %2 columns rising %3 px").arg(QString::fromUtf16(line.Name)).arg(shape.Columns).arg(shape.Rise);
  }
  Verdict.Expect(across >= 2,
                 QStringLiteral("the cost lines: %1 (at least two across a third of the pane, rising %2 px)")
                     .arg(shapes.join(QStringLiteral(", ")))
                     .arg(MinRise),
                 QStringLiteral("the cost lines are drawn at the stock's values, not flat"));
}

// The cross's price label: the box in its colour at the cross's height in the
// value axis, left of where the cross's white line starts. Empty when none
// is drawn.
QRect CrossLabel(const QImage& Shot, const QWidget* Pane) {
  const QRect pane = InWindow(Pane) & Shot.rect();
  const int y = InWindow(Pane).top() + CrossPoint(Pane).y();
  constexpr int MinLineRun = 20, Reach = 15;
  int lineStart = -1;
  for (int x = pane.left(), run = 0; x <= pane.right() && lineStart < 0; ++x) {
    run = IsColour(Shot.pixel(x, y), 0xFFFFFF) ? run + 1 : 0;
    if (run == MinLineRun) lineStart = x - MinLineRun + 1;
  }
  QRect label;
  for (int row = std::max(pane.top(), y - Reach); row <= std::min(pane.bottom(), y + Reach); ++row)
    for (int x = pane.left(); x < lineStart; ++x)
      if (IsColour(Shot.pixel(x, row), kKlineHotLabelColor)) label |= QRect(x, row, 1, 1);
  return label;
}

// The picture of the cross's price label in a screenshot; null without one.
QImage CrossLabelPicture(const QImage& Shot, const QWidget* Pane) {
  const QRect label = CrossLabel(Shot, Pane);
  return label.isEmpty() ? QImage() : Shot.copy(label);
}

// The main pane with the cross on it: its candles and the cross's price label
// (kept in Switch.Label).
void KlineWithCross(const QImage& Shot, TVerdict& Verdict) {
  QWidget* pane = KlineMainPane();
  if (!Verdict.Found(pane, QStringLiteral("the candlestick window has its main pane"))) return;
  const int candles = CandleCount(Shot, PriceBand(pane));
  Verdict.Expect(candles >= 40, QStringLiteral("the main pane: %1 candles (at least 40)").arg(candles),
                 QStringLiteral("the main pane draws its candles"));
  const QRect label = CrossLabel(Shot, pane);
  constexpr int MinLabelHeight = 8;
  Verdict.Expect(label.height() >= MinLabelHeight && label.width() >= MinLabelHeight,
                 QStringLiteral("the cross's price label: %1 x %2 px").arg(label.width()).arg(label.height()),
                 QStringLiteral("the cross's price label is drawn at the cross"));
  Switch.Label = CrossLabelPicture(Shot, pane);
}

// The same after a switch to another stock, with the cost lines, and a label
// that reads another price than before at the same height.
void SwitchedKline(const QImage& Shot, TVerdict& Verdict) {
  KlineWithCross(Shot, Verdict);
  if (QWidget* pane = KlineMainPane()) ExpectCostLines(Shot, PriceBand(pane), Verdict);
  Verdict.Expect(!Switch.Label.isNull() && Switch.Label != Switch.LabelBefore,
                 QStringLiteral("the cross's price label: %1 the one before the switch")
                     .arg(Switch.Label != Switch.LabelBefore ? QStringLiteral("not") : QStringLiteral("the same as")),
                 QStringLiteral("the cross's price label reads the new stock's price"));
}

// The price labels on a chart's value axis: runs of rows of the axis column,
// beside the candles, that hold text. A row with the cursor's label (its hot
// colour) is left out.
int PriceLabelCount(const QImage& Shot, KlinePane& Chart) {
  const TKlineDrawConfig& config = Chart.drawer().DrawConfig();
  const QRect pane = InWindow(&Chart);
  const int top = pane.top() + config.AxisRowHeight + config.TitleHeight;
  const QRect axis = QRect(pane.left(), top, config.AxisLabelWidth, pane.bottom() - config.AmountPaneHeight - 8 - top) &
                     Shot.rect();
  // The labels are right-aligned from 2 pixels into the column: its first
  // pixel shows the row's background.
  constexpr int TextMargin = 2, MinLabelRows = 4;
  const auto holdsText = [&](int y) {
    bool text = false;
    for (int x = axis.left() + TextMargin; x <= axis.right(); ++x) {
      if (IsColour(Shot.pixel(x, y), config.HotLabelColor)) return false;
      text |= Shot.pixel(x, y) != Shot.pixel(axis.left(), y);
    }
    return text;
  };
  int labels = 0, run = 0;
  for (int y = axis.top(); y <= axis.bottom(); ++y) {
    run = holdsText(y) ? run + 1 : 0;
    labels += run == MinLabelRows ? 1 : 0;
  }
  return labels;
}

// The market-index analysis: both charts with their candles, and the left
// one's price axis labelled at more than one price (an index that moves
// spans more than one of its 10 % steps).
void IndexChartsWithLabels(const QImage& Shot, TVerdict& Verdict) {
  ChartsWithCandles(2, 40)(Shot, Verdict);
  KlinePane* left = nullptr;
  if (QWidget* page = ShownPage())
    for (QWidget* widget : page->findChildren<QWidget*>())
      if (auto* chart = dynamic_cast<KlinePane*>(widget);
          chart && chart->isVisible() && (!left || InWindow(chart).left() < InWindow(left).left()))
        left = chart;
  if (!Verdict.Found(left, QStringLiteral("the market-index analysis has its charts"))) return;
  const int labels = PriceLabelCount(Shot, *left);
  Verdict.Expect(labels >= 2, QStringLiteral("the left chart's price axis: %1 labels (at least 2)").arg(labels),
                 QStringLiteral("the left chart labels more than one price"));
}

// A screenshot once the window shows what Check asks of it: the picture is
// taken again every ShotIntervalMs until its verdict holds, then saved and
// logged; After acts on the window once the picture is taken.
constexpr int ShotIntervalMs = 400;

void AddShot(const QString& Shot, std::function<QWidget*()> Window, TShotCheck Check, std::function<void()> After = {},
             int TimeoutMs = qxtest::kHangGuardMs) {
  struct TState {
    QElapsedTimer Clock;
    QImage Image;
    TVerdict Verdict;
  };
  auto state = std::make_shared<TState>();
  Road->Add({.Name = QStringLiteral("screenshot ") + Shot,
             .Ready =
                 [state, Window, Check] {
                   if (state->Clock.isValid() && state->Clock.elapsed() < ShotIntervalMs) return false;
                   state->Clock.start();
                   state->Verdict = {};
                   QWidget* window = Window();
                   if (!state->Verdict.Found(window, QStringLiteral("the window on screen"))) return false;
                   state->Image = Road->Grab(window);
                   Check(state->Image, state->Verdict);
                   return state->Verdict.Unmet.isEmpty();
                 },
             .Act =
                 [state, Shot, After] {
                   Road->Save(state->Image, Shot);
                   for (const QString& note : state->Verdict.Notes) Road->Note(QStringLiteral("  ") + note);
                   if (After) After();
                 },
             .TimeoutMs = TimeoutMs,
             .Waiting =
                 [state, Shot] {
                   if (!state->Image.isNull()) Road->Save(state->Image, Shot);
                   return state->Verdict.Unmet.join(QStringLiteral(", ")) + QStringLiteral(" (measured: ") +
                          state->Verdict.Notes.join(QStringLiteral("; ")) + u')';
                 }});
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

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
             .Act = std::move(Prepare),
             .TimeoutMs = 300000});
  AddShot(Shot, MainWindow, std::move(CheckShot));
}

QWidget* LoginDialog() { return TopLevelTitled(QStringLiteral("登录青霄50")); }
QWidget* TipDialog() { return TopLevelTitled(QStringLiteral("今日提示")); }

void AddLogin() {
  Road->Add({.Name = QStringLiteral("login dialog"),
             .Ready = [] { return LoginDialog() != nullptr; },
             .Act =
                 [] {
                   Road->Note(
                       QStringLiteral("login dialog shown %1 ms after the program started").arg(MsSinceProcessStart()));
                   auto* name = Named<QComboBox>(LoginDialog(), "edtName");
                   auto* password = Named<QLineEdit>(LoginDialog(), "edtPassword");
                   Road->Check(name && password && Named<QAbstractButton>(LoginDialog(), "btnLogin"),
                               QStringLiteral("the login dialog has its fields"));
                   name->lineEdit()->clear();
                   QTest::keyClicks(name->lineEdit(), QString::fromUtf16(DemoUser));
                   password->clear();
                   QTest::keyClicks(password, DemoPassword());
                   Road->Check(name->currentText() == QString::fromUtf16(DemoUser) && !password->text().isEmpty() &&
                                   password->text() == DemoPassword(),
                               QStringLiteral("the login dialog holds the typed name and password"));
                 }});
  // The typed name and the password's dots, inside the fields' frames.
  AddShot(
      QStringLiteral("login"), LoginDialog,
      [](const QImage& Shot, TVerdict& Verdict) {
        auto* name = Named<QComboBox>(LoginDialog(), "edtName");
        auto* password = Named<QLineEdit>(LoginDialog(), "edtPassword");
        ExpectDrawn(Shot, InWindow(name->lineEdit()).adjusted(2, 2, -2, -2), 0.03, QStringLiteral("the typed name"),
                    Verdict);
        ExpectDrawn(Shot, InWindow(password).adjusted(3, 3, -3, -3), 0.03, QStringLiteral("the typed password"),
                    Verdict);
      },
      [] { Click(Named<QAbstractButton>(LoginDialog(), "btnLogin")); });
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
  Road->Add({.Name = QStringLiteral("tip dialog"), .Ready = [] { return TipDialog() != nullptr; }});
  AddShot(QStringLiteral("tip_dialog"), TipDialog, WebPageText(QStringLiteral("the tip"), TipDialog),
          [] { TipDialog()->close(); });
  // The first page, 青霄微博, shows the site's microblog page (a heading and a
  // line), named in the caption by its title.
  Road->Add({.Name = QStringLiteral("page 青霄微博"),
             .Ready = [] { return !TipDialog() && PageTitle() == QStringLiteral("青霄——青霄微博"); }});
  AddShot(QStringLiteral("main_window"), MainWindow, WebPageText(QStringLiteral("the microblog page")));
}

void TriggerMenu(const QString& Text) {
  QAction* action = MenuAction(MainWindow()->menuBar()->actions(), Text);
  Road->Check(action != nullptr, QStringLiteral("the menu has ") + Text);
  action->trigger();
}

QTreeWidget* DownloadList() { return Named<QTreeWidget>(DownloadDialog(), "lvItems"); }

// The download dialog's list: its kinds, and how far they have come.
TShotCheck DownloadListShown(QString What) {
  return [What](const QImage& Shot, TVerdict& Verdict) {
    QTreeWidget* list = DownloadList();
    if (!Verdict.Found(list && list->topLevelItemCount() == 1 ? list : nullptr,
                       QStringLiteral("the download dialog lists its kinds")))
      return;
    ExpectRows(list->topLevelItem(0)->childCount(), 5, QStringLiteral("the kinds to download"), Verdict);
    ExpectDrawn(Shot, InWindow(list->viewport()), 0.015, What, Verdict);
  };
}

// The state the download dialog shows for its first kind.
QString FirstKindState() {
  QTreeWidget* list = DownloadList();
  if (!list || list->topLevelItemCount() == 0 || list->topLevelItem(0)->childCount() == 0) return {};
  return list->topLevelItem(0)->child(0)->text(1);
}

// The first kind is being received and its row says so: the dialog keeps
// drawing while a kind runs, not only once it has ended.
bool FirstKindShownRunning() {
  const QString state = FirstKindState();
  const auto shows = [&state](const char16_t* Text) { return state.startsWith(QString::fromUtf16(Text)); };
  return !state.isEmpty() && !shows(u"等待") && !shows(u"更新完成") && !shows(u"更新失败") && !shows(u"已经取消");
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
  const auto firstKindWaited = [] {
    return QStringLiteral("the first kind running (it shows \"%1\")").arg(FirstKindState());
  };
  Road->Add({.Name = QStringLiteral("download shows its first kind running"),
             .Ready = FirstKindShownRunning,
             .Waiting = firstKindWaited});
  AddShot(QStringLiteral("download_running"), DownloadDialog, DownloadListShown(QStringLiteral("the download running")));
  // After its countdown the calculation starts by itself; its picture is
  // taken at once, while it runs.
  Road->Add({.Name = QStringLiteral("index calculation running"),
             .Ready = [] { return RunningCalculation() != nullptr; },
             .TimeoutMs = 600000});
  AddShot(QStringLiteral("index_calculation"), RunningCalculation, [](const QImage& Shot, TVerdict& Verdict) {
    auto* progress = RunningCalculation()->findChild<QProgressBar*>();
    if (!Verdict.Found(progress && progress->isVisible() ? progress : nullptr,
                       QStringLiteral("the index calculation shows its progress")))
      return;
    ExpectDrawn(Shot, InWindow(progress), 0.05, QStringLiteral("the progress bar"), Verdict);
  });
  Road->Add({.Name = QStringLiteral("calculation and download done"),
             .Ready = [] { return !CalculationDialog() && AllKindsDownloaded(); },
             .Act =
                 [] {
                   Road->Check(Watch->Accepted(CalculationDone) == 1,
                               QStringLiteral("the index calculation ended with \"计算指标成功完成\""));
                 },
             .TimeoutMs = 900000});
  AddShot(QStringLiteral("download_done"), DownloadDialog, DownloadListShown(QStringLiteral("the download done")),
          [] { Click(Named<QAbstractButton>(DownloadDialog(), "btnClose")); });
}

// The date in the date box of the shown page (the market browser's browse
// date).
QDate BrowseDateShown() {
  const QDateEdit* box = LargestOnPage<QDateEdit>();
  return box ? box->date() : QDate();
}

// The code in a row of the market browser's grid (its column "代码").
QString GridCode(const QTableView* Grid, int Row) {
  const QAbstractItemModel* model = Grid->model();
  for (int column = 0; column < model->columnCount(); ++column)
    if (model->headerData(column, Qt::Horizontal).toString() == QStringLiteral("代码"))
      return model->index(Row, column).data().toString();
  return {};
}

// The market browser opened by its command word shows the last trade date.
QDate LastTradeDate;

void AddMarketBrowser() {
  AddPageByWord(u"hqll", QStringLiteral("行情浏览"), QStringLiteral("market_browser"),
                [](const QImage& Shot, TVerdict& Verdict) {
                  if (Verdict.Found(LoadedStockGrid(), QStringLiteral("the market browser has loaded its stocks")))
                    GridWithRows(100, 0.1, QStringLiteral("the stock grid"))(Shot, Verdict);
                  LastTradeDate = BrowseDateShown();
                });
}

// A double click on the browser's first stock opens its candlestick window.
void AddCandlestickWindow() {
  Road->Add({.Name = QStringLiteral("double click the first stock"), .Act = [] {
               QTableView* grid = LoadedStockGrid();
               // The stock the query tool switches to later: one further down the list.
               Switch.TypedCode = GridCode(grid, 9);
               Road->Check(!Switch.TypedCode.isEmpty(), QStringLiteral("the market browser shows its stocks' codes"));
               const QRect cell = grid->visualRect(grid->model()->index(0, 1));
               // An item view opens on a double click only after the press of a first click.
               QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
               QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
             }});
  Road->Add({.Name = QStringLiteral("page 图线分析"),
             .Ready = [] { return PageTitle().startsWith(QStringLiteral("图线分析 ")); }});
  AddShot(QStringLiteral("candlestick_window"), MainWindow, ChartsWithCandles(1, 40));
}

// The checks after a switch of the candlestick window's stock (to the code
// Code gives, or to any other stock without one): the page names the new
// stock, the main pane's picture (Shot) shows its candles, cost lines and
// cross label, and the label reads the same when the mouse leaves the cross
// and comes back (a label left from the stock before would read otherwise
// then).
void AddSwitchedStockChecks(const QString& Shot, std::function<QString()> Code = [] { return QString(); }) {
  Road->Add({.Name = QStringLiteral("page 图线分析 of another stock"), .Ready = [Code] {
               const QString title = PageTitle();
               return title.startsWith(QStringLiteral("图线分析 ") + Code()) && title != Switch.TitleBefore;
             }});
  AddShot(Shot, MainWindow, SwitchedKline, [] {
    QWidget* pane = KlineMainPane();
    QTest::mouseMove(pane, CrossPoint(pane) + QPoint(0, pane->height() / 10));
    QTest::mouseMove(pane, CrossPoint(pane));
  });
  Road->Add(
      {.Name = QStringLiteral("the cross's price label as the mouse comes back ") + Shot,
       .Ready =
           [] {
             QWidget* pane = KlineMainPane();
             if (!pane) return false;
             return CrossLabelPicture(Road->Grab(pane), pane) == Switch.Label;
           },
       .Waiting = [] { return QStringLiteral("the cross's price label to read as it did before the mouse moved"); }});
}

// Before a switch: the page's title and the cross's label as they are.
void RememberStockShown() {
  Switch.TitleBefore = PageTitle();
  Switch.LabelBefore = Switch.Label;
}

// The candlestick window switches stock by PageDown, then by a code typed
// into the query tool (Enter on its row); after each, its main pane draws the
// new stock's cost lines, and the cross that rests on the pane labels the new
// stock's price.
void AddStockSwitches() {
  Road->Add({.Name = QStringLiteral("the cross on the main pane"), .Act = [] {
               QWidget* pane = KlineMainPane();
               Road->Check(pane != nullptr, QStringLiteral("the candlestick window has its main pane"));
               QTest::mouseMove(pane, CrossPoint(pane));
             }});
  AddShot(QStringLiteral("candlestick_cross"), MainWindow, KlineWithCross);
  Road->Add({.Name = QStringLiteral("PageDown"), .Act = [] {
               RememberStockShown();
               QTest::keyClick(KlineMainPane(), Qt::Key_PageDown);
             }});
  AddSwitchedStockChecks(QStringLiteral("candlestick_page_down"));
  Road->Add({.Name = QStringLiteral("type a stock code"), .Act = [] {
               RememberStockShown();
               QTest::keyClicks(KlineMainPane(), Switch.TypedCode);
             }});
  Road->Add({.Name = QStringLiteral("query tool of the typed code"),
             .Ready = [] { return QueryTool(Switch.TypedCode) != nullptr; },
             .Act = [] { QTest::keyClick(QueryTool(Switch.TypedCode), Qt::Key_Return); }});
  AddSwitchedStockChecks(QStringLiteral("candlestick_typed_code"), [] { return Switch.TypedCode + u' '; });
}

// A trade date of the demo market before its last, typed on the microblog
// page: the query tool offers it, and Enter on its row opens the market
// browser on that date.
constexpr char16_t TypedDate[] = u"20260601";

QWidget* MicroblogView() {
  return LargestOnPage<QWidget>([](QWidget* w) { return w->inherits("QWebEngineView"); });
}

// The market browser on the shown page with its stocks loaded, on the typed
// date rather than the last trade date.
void BrowserOnTypedDate(const QImage& Shot, TVerdict& Verdict) {
  const QDate typed = QDate::fromString(QString::fromUtf16(TypedDate), QStringLiteral("yyyyMMdd"));
  const QDate shown = BrowseDateShown();
  Verdict.Expect(shown == typed && shown < LastTradeDate,
                 QStringLiteral("the browse date: %1 (typed %2, the last trade date %3)")
                     .arg(shown.toString(Qt::ISODate), typed.toString(Qt::ISODate), LastTradeDate.toString(Qt::ISODate)),
                 QStringLiteral("the market browser opens on the typed date, not on the last trade date"));
  QTableView* grid = LargestOnPage<QTableView>([](QTableView* view) { return LoadedStockGrid(view); });
  if (Verdict.Found(grid, QStringLiteral("the market browser has loaded its stocks")))
    GridWithRows(100, 0.1, QStringLiteral("the stock grid"))(Shot, Verdict);
}

// Keys typed on the microblog page as a fast typist types them, 15 ms a key,
// each key reaching the window that has the focus as it is pressed: the
// first opens the query tool, which takes the focus while the page still
// holds keys typed before.
void AddTypedOnMicroblogPage(const QString& Keys) {
  // The button of the page shown would hide it.
  Road->Add({.Name = QStringLiteral("page button 青霄微博"), .Act = [] {
               QAbstractButton* button = ButtonTexted(MainWindow(), QStringLiteral("青霄微博"));
               Road->Check(button != nullptr, QStringLiteral("the main window has the page button 青霄微博"));
               if (PageTitle() != QStringLiteral("青霄——青霄微博")) Click(button);
             }});
  // A click on the page, below its lines, gives it the keys. The main window
  // is made active first, as a window manager would on the click (under Xvfb
  // no window is active once the query tool has closed).
  Road->Add({.Name = QStringLiteral("a click on the page 青霄微博"),
             .Ready = [] { return PageTitle() == QStringLiteral("青霄——青霄微博") && MicroblogView(); },
             .Act =
                 [] {
                   MainWindow()->activateWindow();
                   QWidget* view = MicroblogView();
                   const QPoint blank(view->width() / 2, view->height() - 40);
                   // The click reaches the widget that draws the page there.
                   QWidget* page = view->childAt(blank) ? view->childAt(blank) : view;
                   QTest::mouseClick(page, Qt::LeftButton, {}, page->mapFrom(view, blank));
                 }});
  Road->Add({.Name = QStringLiteral("type %1 on the microblog page, 15 ms a key").arg(Keys),
             .Ready =
                 [] {
                   const QWidget* focus = QApplication::focusWidget();
                   const QWidget* view = MicroblogView();
                   return focus && view && (focus == view || view->isAncestorOf(focus));
                 },
             .Act = [Keys] { TypeLikeAKeyboard(Keys, 15); },
             .Waiting =
                 [] {
                   const QWidget* focus = QApplication::focusWidget();
                   return QStringLiteral("the microblog page to have the keyboard focus (it is on %1)")
                       .arg(focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("nothing"));
                 }});
}

// A code of the demo market typed on the start page before the first
// download, while the store holds no stock (Esc closes the query tool), and
// again after it: the main window keeps the query tool the first made, and
// that tool lists the stock the download brought. Enter opens the stock's
// candlestick window, not the market browser on a date its digits make.
constexpr char16_t StartPageCode[] = u"600006";

void AddCodeOnStartPage(bool Downloaded) {
  const QString code = QString::fromUtf16(StartPageCode);
  const QString when = Downloaded ? QStringLiteral("after the download") : QStringLiteral("before the download");
  AddTypedOnMicroblogPage(code);
  Road->Add(
      {.Name = QStringLiteral("query tool of the code typed on the start page ") + when,
       .Ready = [code] { return QueryTool(code) != nullptr; },
       .Act = [code, Downloaded] { QTest::keyClick(QueryTool(code), Downloaded ? Qt::Key_Return : Qt::Key_Escape); },
       .Waiting = [] { return QStringLiteral("the query tool of the code (shown: %1)").arg(QueryToolCaption()); }});
  if (!Downloaded) {
    Road->Add({.Name = QStringLiteral("query tool closed"), .Ready = [] { return !ShownQueryTool(); }});
    return;
  }
  Road->Add(
      {.Name = QStringLiteral("page 图线分析 of the code typed on the start page"),
       .Ready = [code] { return PageTitle().startsWith(QStringLiteral("图线分析 ") + code + u' '); },
       .Waiting =
           [] { return QStringLiteral("the stock's candlestick window (the page shown: %1)").arg(PageTitle()); }});
}

void AddBrowserOnTypedDate() {
  AddTypedOnMicroblogPage(QString::fromUtf16(TypedDate));
  Road->Add({.Name = QStringLiteral("query tool of the typed date"),
             .Ready = [] { return QueryTool(QString::fromUtf16(TypedDate)) != nullptr; },
             .Waiting = [] { return QStringLiteral("the query tool of the date (shown: %1)").arg(QueryToolCaption()); }});
  AddShot(
      QStringLiteral("query_tool_date"), [] { return QueryTool(QString::fromUtf16(TypedDate)); },
      [](const QImage& Shot, TVerdict& Verdict) {
        auto* list = LargestIn<QAbstractScrollArea>(QueryTool(QString::fromUtf16(TypedDate)));
        if (Verdict.Found(list, QStringLiteral("the query tool lists its answers")))
          ExpectDrawn(Shot, InWindow(list->viewport()), 0.01, QStringLiteral("the query tool's answers"), Verdict);
      },
      [] { QTest::keyClick(QueryTool(QString::fromUtf16(TypedDate)), Qt::Key_Return); });
  // The browser may first offer the indicator calculation of that date.
  Road->Add({.Name = QStringLiteral("page 行情浏览 of the typed date"),
             .Ready = [] { return PageTitle().contains(QStringLiteral("行情浏览")); },
             .TimeoutMs = 300000});
  AddShot(QStringLiteral("market_browser_date"), MainWindow, BrowserOnTypedDate);
}

void AddBoards() {
  Road->Add({.Name = QStringLiteral("menu 板块编辑"), .Act = [] { TriggerMenu(QStringLiteral("板块编辑")); }});
  Road->Add({.Name = QStringLiteral("board manager"),
             .Ready = [] { return TopLevelTitled(QStringLiteral("板块")) != nullptr; }});
  AddShot(
      QStringLiteral("board_manager"), [] { return TopLevelTitled(QStringLiteral("板块")); },
      [](const QImage& Shot, TVerdict& Verdict) {
        // The board tree: the user's own group and the industries.
        QTreeView* tree = LargestIn<QTreeView>(TopLevelTitled(QStringLiteral("板块")),
                                               [](QTreeView* view) { return view->model() && view->model()->rowCount() > 0; });
        if (!Verdict.Found(tree, QStringLiteral("the board manager shows its board tree"))) return;
        ExpectRows(tree->model()->rowCount(), 2, QStringLiteral("the board groups"), Verdict);
        ExpectDrawn(Shot, InWindow(tree->viewport()), 0.01, QStringLiteral("the board tree"), Verdict);
      },
      [] { TopLevelTitled(QStringLiteral("板块"))->close(); });
}

void AddQuit() {
  // Every line the host log gained during the road was whole (the watch
  // checks each as it reads it), the last one too.
  Road->Add({.Name = QStringLiteral("the host log ends with a whole line"),
             .Ready = [] { return Watch->HostLogEndsWhole(); },
             .Waiting = [] { return QStringLiteral("the end of the line: ") + Watch->HostLogUnfinishedLine(); }});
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
// Quitting during the download (QX_ROAD_PHASE set): the main window is closed
// while the day quotes come, with the download dialog shown; the exit
// confirmation must lie over that dialog. The road ends as the exit is
// confirmed, and the client must end by itself. In the phase "quit-again" the
// client first finds the stock list an earlier quit left (the query tool
// lists the code typed on the start page and opens its candlestick window).
// ---------------------------------------------------------------------------

// The day quotes' row names the date being fetched.
bool QuotesComing() {
  QTreeWidget* list = DownloadList();
  if (!list || list->topLevelItemCount() == 0 || list->topLevelItem(0)->childCount() < 2) return false;
  return list->topLevelItem(0)->child(1)->text(1).startsWith(QStringLiteral("正在更新：2"));
}

QWidget* ExitConfirmation() { return TopLevelTitled(QStringLiteral("退出确认")); }

void AddQuitDuringDownload() {
  Road->Add({.Name = QStringLiteral("menu 数据接收"), .Act = [] { TriggerMenu(QStringLiteral("数据接收")); }});
  Road->Add({.Name = QStringLiteral("download dialog"),
             .Ready = [] { return DownloadDialog() != nullptr; },
             .Act = [] { Click(Named<QAbstractButton>(DownloadDialog(), "btnDownloadAll")); }});
  // The classroom's lessons come first: minutes on a busy machine, as in the whole download's wait.
  Road->Add({.Name = QStringLiteral("the day quotes coming"), .Ready = QuotesComing, .TimeoutMs = 900000});
  Road->Add(
      {.Name = QStringLiteral("close the main window during the download"), .Act = [] { MainWindow()->close(); }});
  Road->Add({.Name = QStringLiteral("confirm closing over the download"),
             .Ready = [] { return ExitConfirmation() != nullptr; },
             .Act =
                 [] {
                   Road->Check(ExitConfirmation()->parentWidget() == DownloadDialog(),
                               QStringLiteral("the exit confirmation lies over the download dialog"));
                   Road->Note(QStringLiteral("the day quotes stopped at: ") +
                              DownloadList()->topLevelItem(0)->child(1)->text(1));
                   Road->Complete();
                   Click(ButtonTexted(ExitConfirmation(), QStringLiteral("确认")));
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

// The candlestick window or one of its panes (walking up the parents keeps
// the paint filter cheap).
bool InsideKlineWindow(QWidget* Widget) {
  for (QWidget* at = Widget; at && !at->isWindow(); at = at->parentWidget())
    if (at->windowTitle() == QString::fromUtf16(KlineWindowTitle)) return true;
  return false;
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
  Road->Add({.Name = QStringLiteral("a dialog over the market browser"), .Act = [] {
               if (QWidget* dialog = QApplication::activeModalWidget()) {
                 Road->Save(Road->Grab(dialog), QStringLiteral("timing_browser_dialog"));
                 dialog->close();
               }
             }});
  AddShot(QStringLiteral("timing_market_browser"), MainWindow, GridWithRows(1, 0.05, QStringLiteral("the stock grid")));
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
                 }});
  AddShot(QStringLiteral("timing_kline_window"), MainWindow, ChartsWithCandles(1, 40));
  AddQuit();
}

void StartRoad(Iqx2AppContext*) {
  const QString out = Env("QX_ROAD_OUT");
  if (out.isEmpty()) return;
  Road = new TRoadRunner(out);
  Watch = new TRoadWatch(Env("QX_ROAD_HOST_LOG"));
  Watch->ExpectMessageBox(CalculationDone);
  // A table not made yet: the store says so and answers that it is absent.
  Watch->ExpectLogLine(QRegularExpression(QStringLiteral("fail to open database\\[.*\\(errorno=2\\)$")));
  Road->Watch([] { return Watch->Fault(); });
  if (!Env("QX_ROAD_TIMING").isEmpty()) {
    AddTimingSteps();
    Road->Start();
    return;
  }
  if (const QString phase = Env("QX_ROAD_PHASE"); !phase.isEmpty()) {
    AddLogin();
    if (phase == QStringLiteral("quit-again")) AddCodeOnStartPage(true);
    AddQuitDuringDownload();
    Road->Start();
    return;
  }
  AddLogin();
  AddCodeOnStartPage(false);
  AddDownload();
  AddMarketBrowser();
  AddCandlestickWindow();
  AddStockSwitches();
  AddCodeOnStartPage(true);
  AddBrowserOnTypedDate();
  AddPageByWord(u"dpfx", QStringLiteral("大盘分析"), QStringLiteral("market_analysis"), IndexChartsWithLabels);
  AddPageByWord(u"jgkp", QStringLiteral("机构看盘"), QStringLiteral("institution_watch"), ChartsWithCandles(1, 40));
  AddPageByWord(u"cymf", QStringLiteral("产业魔方"), QStringLiteral("magic_cube"), MagicCubeBoards, TickIndustryBoards);
  AddBoards();
  AddPageByWord(u"hddt", QStringLiteral("活点地图"), QStringLiteral("alive_spot_map"), AliveSpotMap);
  AddPageByWord(u"jjjz", QStringLiteral("基金净值"), QStringLiteral("fund_board"), FundCells);
  AddPageByWord(u"jjjb", QStringLiteral("基金季报"), QStringLiteral("fund_holdings"),
                GridWithRows(10, 0.1, QStringLiteral("the holdings grid")));
  AddPageByWord(u"wljs", QStringLiteral("作业本"), QStringLiteral("classroom"),
                WebPageText(QStringLiteral("the lesson")));
  AddQuit();
  Road->Start();
}

const Tqx2PluginRegistration Registration({
    .OnInitialize = StartRoad,
    .OnDestroy =
        [](TqxPluginMain*) {
          delete Road;
          Road = nullptr;
          delete Watch;
          Watch = nullptr;
        },
});

}  // namespace
