// The mouse state every drawing tool is driven with: Qt's modifiers and
// buttons as the flags the tools test (the chart's drawing stream and its
// tools take the same numbers).

#include "qx2base/chart/drawing_tools.h"

#include <gtest/gtest.h>

namespace {

TEST(DrawingTools, ShiftStateHasOneFlagPerKeyAndButton) {
  const struct {
    Qt::KeyboardModifiers Keys;
    Qt::MouseButtons Buttons;
    TShiftState Expected;
  } cases[] = {
      {Qt::NoModifier, Qt::NoButton, 0},
      {Qt::ShiftModifier, Qt::NoButton, 1},
      {Qt::AltModifier, Qt::NoButton, 2},
      {Qt::ControlModifier, Qt::NoButton, 4},
      {Qt::NoModifier, Qt::LeftButton, 8},
      {Qt::NoModifier, Qt::RightButton, 16},
      {Qt::NoModifier, Qt::MiddleButton, 32},
      {Qt::ShiftModifier | Qt::ControlModifier, Qt::LeftButton | Qt::RightButton, 1 | 4 | 8 | 16},
      // Keys and buttons the tools do not know add nothing.
      {Qt::MetaModifier | Qt::KeypadModifier, Qt::BackButton, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ShiftStateOf(c.Keys, c.Buttons), c.Expected) << c.Expected;
}

}  // namespace
