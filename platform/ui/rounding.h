// The rounding rules the views' arithmetic was written for.
#pragma once

#include <cstdint>

namespace qxui {

// Nearest integer; an exact half goes to the even neighbour (2.5 -> 2,
// 3.5 -> 4, -2.5 -> -2). Values outside the 64-bit range saturate; NaN is 0.
int64_t Round(double value);

// Toward zero, saturating like Round.
int64_t Trunc(double value);

// a * b / c with a 64-bit intermediate, rounded half away from zero.
// Answers -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace qxui
