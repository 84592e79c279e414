// The quarterly financial reports of a stock, as the service delivers them:
// int32 stock id, int32 report quarter (year x 10 + quarter 1..4), 4 bytes
// the client does not read (kept unchanged), then the report items as
// float32. The store neither reads nor changes the items.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quote/pub/ChunkDataType.h"

namespace VKN::ChunkDataType {

template <std::size_t ItemCount>
struct CFinanceReport {
  static constexpr std::size_t kItemCount = ItemCount;
  static constexpr std::size_t kPackedSize = 12 + 4 * ItemCount;

  std::int32_t stockId = 0;
  std::int32_t quarter = 0;
  std::uint8_t unread[4] = {};
  std::array<float, ItemCount> items{};

  void pack(std::uint8_t* out) const {
    putInt32(out, stockId);
    putInt32(out + 4, quarter);
    std::memcpy(out + 8, unread, sizeof unread);
    for (std::size_t i = 0; i < ItemCount; ++i) putInt32(out + 12 + 4 * i, std::bit_cast<std::int32_t>(items[i]));
  }
  void unpack(const std::uint8_t* in) {
    stockId = getInt32(in);
    quarter = getInt32(in + 4);
    std::memcpy(unread, in + 8, sizeof unread);
    for (std::size_t i = 0; i < ItemCount; ++i) items[i] = std::bit_cast<float>(getInt32(in + 12 + 4 * i));
  }
};

// Income statement of one quarter.
struct CStockFinanceReturn : CFinanceReport<24> {};
// Balance sheet of one quarter.
struct CStockFinanceAssetDebt : CFinanceReport<23> {};

static_assert(CStockFinanceReturn::kPackedSize == 108);
static_assert(CStockFinanceAssetDebt::kPackedSize == 104);

}  // namespace VKN::ChunkDataType
