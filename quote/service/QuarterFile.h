#pragma once
// The quarter file of the finance families, as the service serves it
// (little-endian): int32 chunk id, int32 record size, a 16-byte digest that
// readers do not check, int32 packed length, then a zlib (or gzip) stream of
// that many bytes holding the statements back to back
// (quote/typed/FinanceRecords.h).

#include <array>
#include <cstddef>
#include <cstdint>

namespace VKN::Service::Files {

struct QuarterFileHeader {
  static constexpr std::size_t kSize = 28;
  std::int32_t chunkId = 0;
  std::int32_t recordSize = 0;
  std::array<std::uint8_t, 16> digest{};
  std::int32_t packedLength = 0;

  void pack(std::uint8_t* out) const;
  void unpack(const std::uint8_t* in);
};

}  // namespace VKN::Service::Files
