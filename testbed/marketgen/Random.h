#pragma once
// A seeded generator whose numbers are the same on every build: the standard
// engine, with our own conversions (the library's distributions may differ
// between implementations).

#include <cmath>
#include <cstdint>
#include <random>

namespace Testbed {

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  // Uniform in [0, 1).
  double uniform() { return double(engine_() >> 11) * 0x1.0p-53; }
  // Uniform integer in [low, high].
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(uniform() * double(high - low + 1));
  }
  bool chance(double probability) { return uniform() < probability; }
  // Standard normal (Box-Muller).
  double normal() {
    const double u = 1.0 - uniform();
    const double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace Testbed
