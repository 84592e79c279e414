/*
 * Converts doubles to 64-bit integers (half to even, or toward zero) with clamping, and scales
 * 32-bit integers through a 64-bit product rounded half away from zero.
 */
#include "platform/ui/rounding.h"

#include <cmath>
#include <limits>

namespace qxui {

namespace {

int64_t saturate(double whole) {
  if (std::isnan(whole)) return 0;
  // 2^63 is exactly representable; every double below it converts safely.
  constexpr double kLimit = 9223372036854775808.0;
  if (whole >= kLimit) return std::numeric_limits<int64_t>::max();
  if (whole < -kLimit) return std::numeric_limits<int64_t>::min();
  return int64_t(whole);
}

}  // namespace

int64_t Round(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  // A half moves up only from an odd floor: -2.5 has floor -3, fraction 0.5 and fmod -1, so it
  // becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return saturate(whole);
}

int64_t Trunc(double value) { return saturate(std::trunc(value)); }

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = int64_t(a) * int64_t(b);
  int64_t quotient = product / c;
  const int64_t remainder = product % c;
  const int64_t absRemainder = remainder < 0 ? -remainder : remainder;
  const int64_t absDivisor = c < 0 ? -int64_t(c) : int64_t(c);
  // Division truncates, so a remainder of half the divisor or more steps one away from zero: 7*1/2
  // gives 3 with remainder 1, then 4.
  if (2 * absRemainder >= absDivisor) quotient += ((product < 0) != (c < 0)) ? -1 : 1;
  if (quotient > std::numeric_limits<int32_t>::max() || quotient < std::numeric_limits<int32_t>::min()) return -1;
  return int32_t(quotient);
}

}  // namespace qxui
