/*
 * Drives a list of steps through the running client from a 100 ms timer, and gives the steps
 * helpers for windows, process age and screenshots. On each tick, Poll checks the alarm first,
 * then the current step's Ready, and once that holds it queues the step's Act. Current, Acting and
 * Ended carry the state from one tick to the next. Fail logs, saves a full-screen picture and
 * exits the process, while Complete only stops the timer.
 */
#include "tests/road/road_runner.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QTextStream>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qxroad {

namespace {

constexpr int PollIntervalMs = 100;
// Pixels of an upright run that make a candle's body or wick.
constexpr int MinCandleHeight = 5;

}  // namespace

TRoadRunner::TRoadRunner(QString OutFolder) : Folder(std::move(OutFolder)), Log(Folder + QStringLiteral("/road.log")) {
  // Made first because the log file lives inside it.
  QDir().mkpath(Folder);
  Log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
  Ticker.setInterval(PollIntervalMs);
  connect(&Ticker, &QTimer::timeout, this, &TRoadRunner::Poll);
}

void TRoadRunner::Add(TRoadStep Step) { Steps.push_back(std::move(Step)); }

void TRoadRunner::Watch(std::function<QString()> Alarm) { this->Alarm = std::move(Alarm); }

void TRoadRunner::Start() {
  RoadClock.start();
  StepClock.start();
  // Both clocks start with the timer, so the first step's timeout and the road's total time count
  // from here.
  Ticker.start();
}

void TRoadRunner::Note(const QString& Line) {
  // Flushed after every line so the log keeps all that was written before Fail's _Exit, which
  // skips normal shutdown.
  QTextStream(&Log) << Line << '\n';
  Log.flush();
}

void TRoadRunner::Check(bool Condition, const QString& What) {
  if (!Condition) Fail(QStringLiteral("check failed: ") + What);
}

void TRoadRunner::Poll() {
  // Acting means an action is already queued and must run before the next step is looked at.
  if (Acting || Ended) return;
  if (Alarm)
    if (const QString alarm = Alarm(); !alarm.isEmpty()) return Fail(alarm);
  // Passing the last step without Complete is a failure; Complete sets Ended, so Poll would have
  // returned above.
  if (Current == Steps.size()) return Fail(QStringLiteral("the road ended without closing the client"));
  TRoadStep& step = Steps[Current];
  StepName = step.Name;
  if (step.Ready && !step.Ready()) {
    // StepClock restarts when the previous step acts, so a TimeoutMs of 5000 fails 5 s after that
    // action began, checked once per tick.
    if (StepClock.elapsed() > step.TimeoutMs)
      Fail(QStringLiteral("timed out waiting") + (step.Waiting ? QStringLiteral(" for ") + step.Waiting() : QString()));
    return;
  }
  if (Ended) return;
  Note(QStringLiteral("ok %1 after %2 ms").arg(step.Name).arg(StepClock.elapsed()));
  Acting = true;
  // Queued, so an action that opens a modal dialog returns to a loop that
  // keeps this runner polling.
  QTimer::singleShot(0, this, [this] {
    // Copied before Current advances: Act runs with StepClock already timing the next step, while
    // StepName still names this one for a failing Check.
    std::function<void()> act = Steps[Current].Act;
    StepName = Steps[Current].Name;
    ++Current;
    StepClock.restart();
    Acting = false;
    if (act) act();
  });
}

QImage TRoadRunner::Grab(QWidget* Window) {
  if (!Window || !Window->isVisible()) return {};
  QWidget* top = Window->window();
  QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
  // Grabs the whole top-level window around the given widget by its native id; a window without a
  // screen uses the primary one.
  return screen->grabWindow(top->winId()).toImage();
}

void TRoadRunner::Save(const QImage& Image, const QString& Name) { Image.save(Folder + u'/' + Name + QStringLiteral(".png")); }

void TRoadRunner::Fail(const QString& Reason) {
  if (Ended) return;
  Ended = true;
  Ticker.stop();
  Note(QStringLiteral("FAIL %1: %2").arg(StepName, Reason));
  // Window id 0 grabs the whole screen, not only the client's windows.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen->grabWindow(0).save(Folder + QStringLiteral("/failure.png"));
  // The client cannot be trusted to close in order after a failed step.
  std::_Exit(3);
}

void TRoadRunner::Complete() {
  // Ended turns a later Fail into a no-op; the process keeps running for the client to close.
  Ended = true;
  Ticker.stop();
  Note(QStringLiteral("road complete in %1 ms").arg(RoadClock.elapsed()));
}

QWidget* VisibleTopLevel(const std::function<bool(QWidget*)>& Match) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && Match(widget)) return widget;
  return nullptr;
}

QWidget* TopLevelTitled(const QString& TitlePart) {
  return VisibleTopLevel([&](QWidget* widget) { return widget->windowTitle().contains(TitlePart); });
}

qint64 MsSinceProcessStart() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  QFile uptime(QStringLiteral("/proc/uptime"));
  // Reads Linux's /proc; -1 when either file cannot be opened.
  if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly)) return -1;
  // The start time is field 22, counted after the command name's closing
  // parenthesis (the name may hold blanks).
  const QByteArray line = stat.readAll();
  // Skipping ") " puts field 3 at index 0, so index 19 is field 22, the start in clock ticks since
  // boot.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 20) return -1;
  const double startSeconds = fields[19].toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
  // With 100 ticks per second, a start of 1200 ticks is 12 s after boot; an uptime of 15.5 s gives
  // 3500 ms.
  return static_cast<qint64>((upSeconds - startSeconds) * 1000);
}

double InkShare(const QImage& Image, const QRect& Region) {
  const QRect area = Region & Image.rect();
  if (area.isEmpty()) return 0;
  QHash<QRgb, int> colours;
  int total = 0;
  // Samples every second pixel each way: a 4 by 4 region gives 4 samples, and if 3 share a colour
  // the share is 0.25.
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) {
      ++colours[Image.pixel(x, y)];
      ++total;
    }
  int background = 0;
  for (const int count : colours) background = std::max(background, count);
  return 1.0 - static_cast<double>(background) / total;
}

int CandleCount(const QImage& Image, const QRect& Region) {
  const QRect area = Region & Image.rect();
  const auto candleColoured = [&](int X, int Y) {
    const QRgb pixel = Image.pixel(X, Y);
    const int red = qRed(pixel), green = qGreen(pixel), blue = qBlue(pixel);
    // Strong red or strong green with little blue; grey grid lines and text never count.
    return blue < 80 && ((red > 200 && green < 80) || (green > 200 && red < 80));
  };
  // A candle's body or wick is an upright run of its colour; the chart's
  // lines cross a column in a few pixels.
  const auto holdsCandle = [&](int X) {
    int run = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      run = candleColoured(X, y) ? run + 1 : 0;
      // A crossing line leaves fewer than five stacked pixels and does not count.
      if (run >= MinCandleHeight) return true;
    }
    return false;
  };
  int candles = 0;
  bool inCandle = false;
  for (int x = area.left(); x <= area.right(); ++x) {
    const bool holds = holdsCandle(x);
    // Neighbouring columns make one candle: columns 10 to 14 holding, 15 not, and 16 holding give
    // 2.
    if (holds && !inCandle) ++candles;
    inCandle = holds;
  }
  return candles;
}

}  // namespace qxroad
