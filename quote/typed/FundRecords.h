// Fund records of the local store: one day of a fund's net value and one
// holding of a fund in a quarter. Little-endian, no gaps.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quote/pub/ChunkDataType.h"

namespace VKN::ChunkDataType {

// 0 fund id, 4 date (yyyymmdd), 8 float net value, 12 flag, 13 3 reserved.
struct CFundNetValue {
  static constexpr std::size_t kPackedSize = 16;
  static constexpr std::uint8_t kFilled = 1;   // copied from the previous day
  static constexpr std::uint8_t kEmpty = 255;  // a slot not yet filled

  std::int32_t fundId = -1;
  std::int32_t date = -1;
  float value = 0;
  std::uint8_t flag = kEmpty;
  std::uint8_t reserved[3] = {};

  void pack(std::uint8_t* out) const {
    putInt32(out, fundId);
    putInt32(out + 4, date);
    putInt32(out + 8, std::bit_cast<std::int32_t>(value));
    out[12] = flag;
    std::memcpy(out + 13, reserved, sizeof reserved);
  }
  void unpack(const std::uint8_t* in) {
    fundId = getInt32(in);
    date = getInt32(in + 4);
    value = std::bit_cast<float>(getInt32(in + 8));
    flag = in[12];
    std::memcpy(reserved, in + 13, sizeof reserved);
  }
};

// 0 quarter id, 4 fund id, 8 stock id, 12 float value 1, 16 reserved,
// 20 float value 2, 24 int32 value 3, 28 float value 4, 32 float value 5,
// 36 reserved. The values pass on unchanged.
struct CFundStock {
  static constexpr std::size_t kPackedSize = 40;

  std::int32_t quarterId = 0;
  std::int32_t fundId = 0;
  std::int32_t stockId = 0;
  float value1 = 0;
  std::int32_t reserved1 = 0;
  float value2 = 0;
  std::int32_t value3 = 0;
  float value4 = 0;
  float value5 = 0;
  std::int32_t reserved2 = 0;

  void pack(std::uint8_t* out) const {
    const std::int32_t words[10] = {quarterId,
                                    fundId,
                                    stockId,
                                    std::bit_cast<std::int32_t>(value1),
                                    reserved1,
                                    std::bit_cast<std::int32_t>(value2),
                                    value3,
                                    std::bit_cast<std::int32_t>(value4),
                                    std::bit_cast<std::int32_t>(value5),
                                    reserved2};
    for (int i = 0; i < 10; ++i) putInt32(out + 4 * i, words[i]);
  }
  void unpack(const std::uint8_t* in) {
    quarterId = getInt32(in);
    fundId = getInt32(in + 4);
    stockId = getInt32(in + 8);
    value1 = std::bit_cast<float>(getInt32(in + 12));
    reserved1 = getInt32(in + 16);
    value2 = std::bit_cast<float>(getInt32(in + 20));
    value3 = getInt32(in + 24);
    value4 = std::bit_cast<float>(getInt32(in + 28));
    value5 = std::bit_cast<float>(getInt32(in + 32));
    reserved2 = getInt32(in + 36);
  }
};

}  // namespace VKN::ChunkDataType
