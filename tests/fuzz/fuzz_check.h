// The properties the fuzz targets check besides running cleanly: a property
// that does not hold ends the run as a crash would, so that libFuzzer keeps
// the input and the replay of the kept inputs fails on it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace qxfuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  std::abort();
}

}  // namespace qxfuzz
