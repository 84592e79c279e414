// The fund information pack: the list of funds and of the groups they belong
// to, as the quote service delivers it (this system only decodes it).
//
// Stored value, little-endian, no gaps; a text is an int32 byte count and the
// bytes: three int32 header values, int32 fund count N, N funds {int32 fund
// id, int32 group id, int32 attribute, code, name, third text}, int32 group
// count M, M groups {int32 group id, caption, int32 value}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace VKN::ChunkDataType {

struct CFundInfo {
  std::int32_t fundId = 0;   // key of the fund's net values and holdings
  std::int32_t groupId = 0;  // a CFundGroup of the same pack
  std::int32_t attribute = 0;
  std::string code;  // GBK bytes, as stored
  std::string name;
  std::string thirdText;
};

struct CFundGroup {
  std::int32_t groupId = 0;
  std::string caption;
  std::int32_t value = 0;
};

class CFundInfoPack {
 public:
  std::int32_t header[3] = {};
  std::vector<CFundInfo> funds;
  std::vector<CFundGroup> groups;

  // Decodes a stored value; answers 0. A value that ends before its counts
  // and lengths say raises CBadQuoteDataException and leaves the pack as it
  // was.
  int read(const std::uint8_t* bytes, std::size_t length);

  // The stored value of the pack (the service's form; used to make data).
  void write(std::vector<std::uint8_t>& out) const;

  // The fund ids in list order.
  void fundIds(std::vector<std::int32_t>& out) const;

  // Fund id -> position in the fund list, group id -> position in the group
  // list; a later position of the same id wins.
  void buildIdIndex(std::unordered_map<std::int32_t, std::size_t>& fundPositions,
                    std::unordered_map<std::int32_t, std::size_t>& groupPositions) const;

  // Group id -> positions of its funds, in fund-list order.
  void buildGroupIndex(std::unordered_map<std::int32_t, std::vector<std::size_t>>& out) const;

  void clear();
};

}  // namespace VKN::ChunkDataType
