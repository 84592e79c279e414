// Sizes of the generated benchmark data, read from the environment
// (QX_BENCH_STOCKS, QX_BENCH_DAYS, ...), and the synthetic trade calendar the
// stores are filled with.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qxbench {

inline int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// Trade dates: consecutive days from 1990 on, as yyyymmdd (28 days a month
// keeps them valid and ascending).
inline std::vector<std::int32_t> tradeDates(int count) {
  std::vector<std::int32_t> dates;
  for (int i = 0; i < count; ++i) dates.push_back((1990 + i / 336) * 10000 + (i / 28 % 12 + 1) * 100 + i % 28 + 1);
  return dates;
}

}  // namespace qxbench
