/*
 * Fixed cases pin down the integer rounding helpers and the colour encoding shared by the canvas
 * code. Round, Trunc and MulDiv are each checked on halves, signs, saturation and failure. Colour
 * values are checked as packed integers, through their conversion to and from QColor, and with
 * system colours and clNone.
 */
#include "platform/ui/color.h"
#include "platform/ui/rounding.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace qxui;

// Only exact halves go to the even neighbour: 2.4999999 and 2.5000001 round normally. Values
// beyond the int64 range saturate to its ends, and NaN gives 0.
TEST(Rounding, RoundSendsExactHalvesToTheEvenNeighbour) {
  const struct {
    double value;
    int64_t expected;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.4999999, 2},
      {2.5000001, 3},
      {-2.5000001, -3},
      {7.0, 7},
      {0.0, 0},
      {1e300, std::numeric_limits<int64_t>::max()},
      {-1e300, std::numeric_limits<int64_t>::min()},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Round(c.value), c.expected) << c.value;
}

TEST(Rounding, TruncGoesTowardZero) {
  EXPECT_EQ(Trunc(2.9), 2);
  EXPECT_EQ(Trunc(-2.9), -2);
  EXPECT_EQ(Trunc(1e300), std::numeric_limits<int64_t>::max());
}

// Unlike Round, a half here goes away from zero: 5*5/10 is 2.5 and gives 3.
TEST(Rounding, MulDivRoundsHalfAwayFromZeroAndFlagsFailures) {
  const struct {
    int32_t a, b, c, expected;
  } cases[] = {
      {10, 3, 4, 8},    // 7.5
      {-10, 3, 4, -8},  // -7.5
      {10, 3, -4, -8},
      {-10, -3, -4, -8},
      {5, 5, 10, 3},                                     // 2.5
      {7, 1, 3, 2},                                      // 2.33
      {8, 1, 3, 3},                                      // 2.67
      {1, 1, 0, -1},                                     // division by zero
      {0x40000000, 4, 1, -1},                            // does not fit 32 bits
      {-0x40000000, 2, 1, -0x7FFFFFFF - 1},              // the lowest value still fits
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // the 64-bit intermediate
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// RGB packs red in bits 0 to 7, green in 8 to 15 and blue in 16 to 23, so RGB(1, 2, 3) is
// 0x030201.
TEST(Color, ValuesKeepRedInTheLowByte) {
  EXPECT_EQ(RGB(1, 2, 3), 0x030201);
  EXPECT_EQ(toQColor(clRed), QColor(255, 0, 0));
  EXPECT_EQ(toQColor(clBlue), QColor(0, 0, 255));
  EXPECT_EQ(toQColor(RGB(128, 128, 255)), QColor(128, 128, 255));
  EXPECT_EQ(fromQColor(QColor(0x12, 0x34, 0x56)), 0x563412);
}

TEST(Color, RoundTripsIncludingSystemColoursAndNone) {
  const TColor colours[] = {clBlack,  clWhite,      clRed,     clLime,      clBlue,   clFuchsia, RGB(9, 200, 77),
                            clWindow, clWindowText, clBtnFace, clHighlight, clInfoBk, clMenuBar};
  // A system colour comes back from the round trip as its resolved RGB value, so the expected side
  // goes through ColorToRGB.
  for (TColor c : colours) EXPECT_EQ(fromQColor(toQColor(c)), ColorToRGB(c)) << std::hex << c;
  EXPECT_TRUE(isSystemColor(clBtnFace));
  EXPECT_FALSE(isSystemColor(clWhite));
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  // clNone maps to alpha 0, and a transparent QColor maps back to clNone.
  EXPECT_EQ(toQColor(clNone).alpha(), 0);
  EXPECT_EQ(fromQColor(QColor(Qt::transparent)), clNone);
}
