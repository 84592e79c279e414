/*
 * Builds the 12-byte little-endian key of a quote table from three 32-bit fields, and orders such
 * keys for Berkeley DB. A DayKey fills its array once in the constructor, and item() exposes those
 * bytes. compareDayKeys reads two well-formed keys back field by field and falls back to a plain
 * byte order for keys of any other size.
 */
#include "quote/vantix/io/DayKey.h"

#include <algorithm>
#include <cstring>

#include "quote/pub/RecordBytes.h"
#include "quote/vantix/util/dbptrhost.h"

namespace VKN::Vantix::IO {

using VKN::VKNChunk::loadLE;
using VKN::VKNChunk::storeLE;

DayKey::DayKey(std::uint32_t date, std::uint32_t stockId, std::uint32_t third) {
  storeLE(bytes_.data(), date);
  storeLE(bytes_.data() + 4, stockId);
  storeLE(bytes_.data() + 8, third);
}

Dbt DayKey::item() const { return Util::itemOf(bytes_.data(), bytes_.size()); }

int compareDayKeys(Db*, const Dbt* a, const Dbt* b) {
  const auto* left = static_cast<const std::uint8_t*>(a->get_data());
  const auto* right = static_cast<const std::uint8_t*>(b->get_data());
  const std::uint32_t leftSize = a->get_size();
  const std::uint32_t rightSize = b->get_size();
  if (leftSize == DayKey::kSize && rightSize == DayKey::kSize) {
    // The fields are decoded before comparing because little-endian bytes put the low byte first.
    // Compared bytewise, 256 (00 01 00 00) would sort before 1 (01 00 00 00).
    for (std::size_t offset = 0; offset < DayKey::kSize; offset += 4) {
      const std::uint32_t x = loadLE<std::uint32_t>(left + offset);
      const std::uint32_t y = loadLE<std::uint32_t>(right + offset);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  const std::uint32_t common = std::min(leftSize, rightSize);
  if (common > 0) {
    if (const int order = std::memcmp(left, right, common)) return order;
  }
  if (leftSize == rightSize) return 0;
  return leftSize < rightSize ? -1 : 1;
}

}  // namespace VKN::Vantix::IO
