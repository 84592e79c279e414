/*
 * Decodes and encodes the fund information pack, walking its fields in the same order both ways,
 * and builds id lookups over the decoded fund and group lists in memory.
 */
#include "quote/typed/FundInfo.h"

#include "quote/pub/StoredText.h"

namespace VKN::ChunkDataType {

namespace {

using namespace VKNChunk::detail;

constexpr char kWhat[] = "fund information pack";
// Smallest stored fund and group: their integers and empty texts.
constexpr std::size_t kMinFundSize = 3 * 4 + 3 * 4;
// A group takes at least 12 bytes (its id, the caption's int32 length and its value), and a fund
// at least 24 (three int32 and three text lengths); these minimums go to readStoredCount as the
// fewest bytes one entry can take.
constexpr std::size_t kMinGroupSize = 4 + 4 + 4;

}  // namespace

int CFundInfoPack::read(const std::uint8_t* bytes, std::size_t length) {
  StoredReader in(bytes, length, kWhat);
  // The pack is decoded into a local and moved into *this only at the end, so an exception thrown
  // midway leaves the pack as it was.
  CFundInfoPack pack;
  for (std::int32_t& value : pack.header) value = in.getInt32();
  pack.funds.resize(readStoredCount(in, kMinFundSize, kWhat));
  for (CFundInfo& fund : pack.funds) {
    fund.fundId = in.getInt32();
    fund.groupId = in.getInt32();
    fund.attribute = in.getInt32();
    fund.code = readStoredText(in, kWhat);
    fund.name = readStoredText(in, kWhat);
    fund.thirdText = readStoredText(in, kWhat);
  }
  pack.groups.resize(readStoredCount(in, kMinGroupSize, kWhat));
  for (CFundGroup& group : pack.groups) {
    group.groupId = in.getInt32();
    group.caption = readStoredText(in, kWhat);
    group.value = in.getInt32();
  }
  *this = std::move(pack);
  return 0;
}

void CFundInfoPack::write(std::vector<std::uint8_t>& out) const {
  // Clearing first makes out hold this pack's bytes alone; the header comes before the counts, in
  // the order read expects.
  out.clear();
  for (std::int32_t value : header) appendInt32(out, value);
  appendInt32(out, static_cast<std::int32_t>(funds.size()));
  for (const CFundInfo& fund : funds) {
    appendInt32(out, fund.fundId);
    appendInt32(out, fund.groupId);
    appendInt32(out, fund.attribute);
    appendStoredText(out, fund.code);
    appendStoredText(out, fund.name);
    appendStoredText(out, fund.thirdText);
  }
  appendInt32(out, static_cast<std::int32_t>(groups.size()));
  for (const CFundGroup& group : groups) {
    appendInt32(out, group.groupId);
    appendStoredText(out, group.caption);
    appendInt32(out, group.value);
  }
}

void CFundInfoPack::fundIds(std::vector<std::int32_t>& out) const {
  out.clear();
  out.reserve(funds.size());
  for (const CFundInfo& fund : funds) out.push_back(fund.fundId);
}

void CFundInfoPack::buildIdIndex(std::unordered_map<std::int32_t, std::size_t>& fundPositions,
                                 std::unordered_map<std::int32_t, std::size_t>& groupPositions) const {
  fundPositions.clear();
  groupPositions.clear();
  // operator[] overwrites, so a duplicate id keeps its last position: ids 7, 9, 7 map 7 to 2.
  for (std::size_t i = 0; i < funds.size(); ++i) fundPositions[funds[i].fundId] = i;
  for (std::size_t i = 0; i < groups.size(); ++i) groupPositions[groups[i].groupId] = i;
}

void CFundInfoPack::buildGroupIndex(std::unordered_map<std::int32_t, std::vector<std::size_t>>& out) const {
  out.clear();
  // Positions are pushed in ascending order, so each list follows the fund list; a group id that
  // no CFundGroup carries still gets an entry.
  for (std::size_t i = 0; i < funds.size(); ++i) out[funds[i].groupId].push_back(i);
}

void CFundInfoPack::clear() {
  header[0] = header[1] = header[2] = 0;
  funds.clear();
  groups.clear();
}

}  // namespace VKN::ChunkDataType
