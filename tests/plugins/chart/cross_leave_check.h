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

// The mouse moves onto Pane at At and leaves it: every band shows something
// of the cross meanwhile and is as it was before once the mouse has gone.
inline void ExpectTheCrossGoesWithTheMouse(QWidget& Pane, QPoint At, const std::vector<TCrossBand>& Bands,
                                           const char* What) {
  std::vector<QImage> before;
  for (const TCrossBand& band : Bands) before.push_back(band.Grab());
  QMouseEvent move(QEvent::MouseMove, QPointF(At), Pane.mapToGlobal(QPointF(At)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&Pane, &move);
  for (size_t i = 0; i < Bands.size(); ++i)
    EXPECT_FALSE(before[i] == Bands[i].Grab()) << What << ", " << Bands[i].What << ": the cross shows under the mouse";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&Pane, &leave);
  for (size_t i = 0; i < Bands.size(); ++i)
    EXPECT_TRUE(before[i] == Bands[i].Grab()) << What << ", " << Bands[i].What << ": nothing of the cross is left";
}

}  // namespace chart_test
