// What the mouse leaves behind on a chart when it goes: bands of rows of the
// panes' pictures, before the mouse comes, while it is there and once the
// pane has had the leave the platform sends.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace chart_test {

// The rows of a widget's picture around a height: a cross line and its
// value label there.
struct TCrossBand {
  QWidget* Picture;
  int Y;
  const char* What;

  QImage Grab() const {
    constexpr int kRows = 24;
    return Picture->grab().toImage().copy(0, Y - kRows / 2, Picture->width(), kRows);
  }
};

// The pane the mouse moves onto at a point and then leaves, and the bands
// where the cross shows meanwhile.
struct TCrossLeaveCase {
  QWidget* Pane;
  QPoint At;
  std::vector<TCrossBand> Bands;
  const char* What;
};

// The mouse moves onto the case's pane and leaves it: every band shows
// something of the cross meanwhile and is as it was before once the mouse
// has gone.
inline void ExpectTheCrossGoesWithTheMouse(const TCrossLeaveCase& Case) {
  std::vector<QImage> before;
  for (const TCrossBand& band : Case.Bands) before.push_back(band.Grab());
  QMouseEvent move(QEvent::MouseMove, QPointF(Case.At), Case.Pane->mapToGlobal(QPointF(Case.At)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Case.Pane, &move);
  for (size_t i = 0; i < Case.Bands.size(); ++i)
    EXPECT_FALSE(before[i] == Case.Bands[i].Grab())
        << Case.What << ", " << Case.Bands[i].What << ": the cross shows under the mouse";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Case.Pane, &leave);
  for (size_t i = 0; i < Case.Bands.size(); ++i)
    EXPECT_TRUE(before[i] == Case.Bands[i].Grab())
        << Case.What << ", " << Case.Bands[i].What << ": nothing of the cross is left";
}

}  // namespace chart_test
