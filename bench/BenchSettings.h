// Sizes of the generated benchmark data, read from the environment
// (QX_BENCH_STOCKS, QX_BENCH_DAYS, ...), the folder the data lives in, and
// the synthetic trade calendar the stores are filled with.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qxbench {

inline int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// A new empty folder named `prefix` plus a random tail, under QX_BENCH_DIR
// (default the system's temporary folder).
inline std::string makeBenchFolder(const char* prefix) {
  const char* base = std::getenv("QX_BENCH_DIR");
  std::string pattern = (std::filesystem::path(base && *base ? base : std::filesystem::temp_directory_path().string()) /
                         (std::string(prefix) + "XXXXXX"))
                            .string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + pattern);
  return pattern;
}

// Trade dates: consecutive days from 1990 on, as yyyymmdd (28 days a month
// keeps them valid and ascending).
inline std::vector<std::int32_t> tradeDates(int count) {
  std::vector<std::int32_t> dates;
  for (int i = 0; i < count; ++i) dates.push_back((1990 + i / 336) * 10000 + (i / 28 % 12 + 1) * 100 + i % 28 + 1);
  return dates;
}

}  // namespace qxbench
