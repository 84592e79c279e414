// Runs the user's road through the real client as a list of steps, each
// waiting for what the user would wait for (a window, a caption, a finished
// download) before it acts. The runner polls from the client's own event
// loop and never blocks it, so modal dialogs and long tasks run as they do for
// a user. Every step's time goes to the road log; the first failure ends the
// road with a screenshot of the screen.
#pragma once

#include "tests/fakes/hang_guard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace qxroad {

struct TRoadStep {
  QString Name;
  // Polled until true; a step without one is ready at once.
  std::function<bool()> Ready{};
  // Runs once ready, queued on the event loop (an action may open a modal
  // dialog: the runner keeps polling inside that dialog's loop).
  std::function<void()> Act{};
  // A step that waits longer than this has hung, unless it says otherwise
  // (a download, say).
  int TimeoutMs = qxtest::kHangGuardMs;
  // What the step still waits for, named when it times out.
  std::function<QString()> Waiting{};
};

class TRoadRunner final : public QObject {
 public:
  // OutFolder receives road.log and the screenshots.
  explicit TRoadRunner(QString OutFolder);

  void Add(TRoadStep Step);
  // Polled before every step's Ready: a non-empty text ends the road with
  // it (a message box nobody expected, say).
  void Watch(std::function<QString()> Alarm);
  void Start();

  // The checks of a step's Ready or Act: a false condition ends the road.
  void Check(bool Condition, const QString& What);
  void Note(const QString& Line);
  // The window as the screen shows it now (web pages included); empty when
  // the window is not on screen.
  QImage Grab(QWidget* Window);
  // Saves a picture as <Name>.png.
  void Save(const QImage& Image, const QString& Name);
  // Logs the road as complete; the last step calls it before it closes
  // the client.
  void Complete();

 private:
  void Poll();
  void Fail(const QString& Reason);

  QString Folder;
  QFile Log;
  std::vector<TRoadStep> Steps;
  std::function<QString()> Alarm;
  std::size_t Current = 0;
  // The step waited for or acting: a failure names it.
  QString StepName = QStringLiteral("start");
  bool Acting = false;
  bool Ended = false;
  QTimer Ticker;
  QElapsedTimer StepClock;
  QElapsedTimer RoadClock;
};

// Top-level helpers for the steps.
QWidget* VisibleTopLevel(const std::function<bool(QWidget*)>& Match);
QWidget* TopLevelTitled(const QString& TitlePart);
// Milliseconds since this process started (as the kernel counts it).
qint64 MsSinceProcessStart();
// The share (0 to 1) of a region's pixels that differ from its most common
// colour, its background: a blank area has none.
double InkShare(const QImage& Image, const QRect& Region);
// The candles drawn in a region of a chart: runs of pixel columns that hold
// the rising red or the falling green (a wick is a run of one column).
int CandleCount(const QImage& Image, const QRect& Region);

}  // namespace qxroad
