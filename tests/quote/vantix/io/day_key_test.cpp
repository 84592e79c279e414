// The day key and the key order of the quote tables.
#include <gtest/gtest.h>

#include <vector>

#include "quote/vantix/io/DayKey.h"

namespace {

using VKN::Vantix::IO::compareDayKeys;
using VKN::Vantix::IO::DayKey;

using Bytes = std::vector<std::uint8_t>;

// Turns the comparator's result into -1, 0 or 1, so cases can state just the sign whatever
// magnitude comes back.
int sign(int value) { return (value > 0) - (value < 0); }

int compare(const Bytes& a, const Bytes& b) {
  Dbt left(const_cast<std::uint8_t*>(a.data()), static_cast<std::uint32_t>(a.size()));
  Dbt right(const_cast<std::uint8_t*>(b.data()), static_cast<std::uint32_t>(b.size()));
  // The comparator is called with a null database handle and only the two items.
  return sign(compareDayKeys(nullptr, &left, &right));
}

// The third field defaults to 0, and exactly DayKey::kSize bytes of the key are copied.
Bytes key(std::uint32_t date, std::uint32_t id, std::uint32_t third = 0) {
  const DayKey k(date, id, third);
  return Bytes(k.data(), k.data() + DayKey::kSize);
}

TEST(DayKeyTest, KeyIsDateIdZeroLittleEndian) {
  EXPECT_EQ((Bytes{0xe6, 0xd6, 0x34, 0x01, 0x07, 0, 0, 0, 0, 0, 0, 0}), key(20240102, 7));
}

TEST(DayKeyTest, Order) {
  struct Case {
    const char* what;
    Bytes a, b;
    int expected;
  };
  const Case cases[] = {
      // Twelve-byte keys: numeric order of the fields, not byte order.
      {"later date", key(20240102, 7), key(20231231, 7), 1},
      {"date decides before id", key(20240101, 9), key(20240102, 1), -1},
      {"high byte of the date", key(0x100, 1), key(0xff, 1), 1},
      {"same date, id", key(20240102, 2), key(20240102, 0x100), -1},
      {"third field", key(20240102, 2, 1), key(20240102, 2, 0), 1},
      {"equal", key(20240102, 2), key(20240102, 2), 0},
      // Other lengths: bytes, then the shorter first.
      {"12 vs 8, bytewise", key(0x100, 1), Bytes{0xff, 0, 0, 0, 1, 0, 0, 0}, -1},
      {"prefix is shorter", Bytes{1, 2, 3}, Bytes{1, 2, 3, 0}, -1},
      {"longer after prefix", Bytes{1, 2, 3, 0}, Bytes{1, 2, 3}, 1},
      {"text keys", Bytes{'a', 'b'}, Bytes{'a', 'c'}, -1},
      {"unsigned bytes", Bytes{0x80}, Bytes{0x7f}, 1},
      {"empty", Bytes{}, Bytes{0}, -1},
  };
  // Each case's name is printed with its failure.
  for (const Case& c : cases) EXPECT_EQ(c.expected, compare(c.a, c.b)) << c.what;
}

}  // namespace
