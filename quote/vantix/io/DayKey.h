// The key of a record in a stock's quote table: 12 bytes, little-endian
// (trade date, stock id, 0), and the key order of those tables, under
// which a stock's records lie in ascending date order.
#pragma once

#include <db_cxx.h>

#include <array>
#include <cstdint>

namespace VKN::Vantix::IO {

class DayKey {
 public:
  static constexpr std::size_t kSize = 12;

  DayKey(std::uint32_t date, std::uint32_t stockId, std::uint32_t third = 0);

  const std::uint8_t* data() const { return bytes_.data(); }
  // A Berkeley DB item over the key's bytes (valid while the key lives).
  Dbt item() const;

 private:
  std::array<std::uint8_t, kSize> bytes_;
};

// Two 12-byte keys compare as three unsigned 32-bit fields, first field
// first; any other pair compares bytewise (unsigned), the shorter first
// when one is a prefix of the other. Negative, 0 or positive.
int compareDayKeys(Db* db, const Dbt* a, const Dbt* b);

}  // namespace VKN::Vantix::IO
