/*
 * Decodes sector trees and the tree list from their stored form, and reads both from the database.
 * A ByteReader checks every take against the bytes that remain and throws IncompleteSectorValue
 * when one runs short. The decoders catch that exception to report a tree as unreadable, or to
 * stop the list early. readTree decodes into a scratch tree first and only then refills the
 * caller's root, so a bad value leaves the root untouched.
 */
#include "quote/vantix/io/DefaultSectorReader.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "quote/pub/RecordBytes.h"

namespace VKN::Vantix::IO {

using Util::DbValue;

namespace {

// Raised inside this unit only, when a stored value ends early.
VKN_DECLARE_EXCEPTION(IncompleteSectorValue);
using ValueReader = VKN::VKNChunk::detail::ByteReader<IncompleteSectorValue>;

std::uint32_t readU32(ValueReader& in) { return VKN::VKNChunk::loadLE<std::uint32_t>(in.take(4)); }
std::int32_t readI32(ValueReader& in) { return in.getInt32(); }
std::int64_t readI64(ValueReader& in) { return VKN::VKNChunk::loadLE<std::int64_t>(in.take(8)); }
// A 32-bit length followed by that many bytes; the take checks the length against what remains, so
// a huge length throws instead of reading past the end.
std::string readText(ValueReader& in) {
  const std::uint32_t length = readU32(in);
  const std::uint8_t* bytes = in.take(length);
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Smallest stored node: key, code, change count, two text lengths and two counts.
constexpr std::size_t kMinNodeSize = 28;

SectorNode readNode(ValueReader& in, int depth) {
  // The depth cap bounds the recursion, so a value nested deeper than kMaxSectorDepth counts as
  // unreadable instead of exhausting the stack.
  if (depth > kMaxSectorDepth) throw IncompleteSectorValue("io\\DefaultSectorReader", __LINE__);
  SectorNode node;
  node.key = readU32(in);
  node.code = readI32(in);
  node.changeCount = readI32(in);
  node.name = readText(in);
  node.secondText = readText(in);
  const std::uint32_t children = readU32(in);
  // The child count is checked against the remaining bytes at kMinNodeSize per child, so a count
  // the value cannot hold fails before the loop runs.
  in.require(children, kMinNodeSize);
  for (std::uint32_t i = 0; i < children; ++i) node.subSectors.push_back(readNode(in, depth + 1));
  const std::uint32_t stocks = readU32(in);
  // The same check at four bytes per id comes before the resize, so the vector is never sized from
  // a count larger than the value allows.
  in.require(stocks, 4);
  node.stocks.resize(stocks);
  for (std::int32_t& id : node.stocks) id = readI32(in);
  return node;
}

// Gives `target` the content of `source`, keeping the target's own nodes
// (and so their addresses) where the stored tree has a node at that place.
// States stay as they were; nodes added start with state 0.
void refill(SectorNode& target, SectorNode&& source) {
  target.key = source.key;
  target.code = source.code;
  target.changeCount = source.changeCount;
  target.name = std::move(source.name);
  target.secondText = std::move(source.secondText);
  // Children are paired by position; for example, three kept and five read refills three in place
  // and moves the other two over.
  auto kept = target.subSectors.begin();
  auto read = source.subSectors.begin();
  for (; kept != target.subSectors.end() && read != source.subSectors.end(); ++kept, ++read)
    refill(*kept, std::move(*read));
  // Target children beyond the stored ones are dropped; surplus stored nodes are then moved over
  // by splice, which relinks list nodes without copying them.
  target.subSectors.erase(kept, target.subSectors.end());
  target.subSectors.splice(target.subSectors.end(), source.subSectors, read, source.subSectors.end());
  target.stocks = std::move(source.stocks);
}

// The stored value under `key`; false when absent.
bool readValue(const Util::DBPtrHost& host, const char* key, std::size_t keyLength, DbValue& value) {
  Dbt keyItem = Util::itemOf(key, keyLength);
  return Util::DBPtrHost::get(host.getDB(), nullptr, &keyItem, &value) == 0;
}

}  // namespace

SectorTreeDecoding decodeSectorTree(const std::uint8_t* bytes, std::size_t length, SectorNode& root) {
  ValueReader in(bytes, length, "sector tree");
  try {
    if (readU32(in) != kSectorFormatVersion) return SectorTreeDecoding::OtherFormat;
    if (in.remaining() == 0) return SectorTreeDecoding::Removed;
    // root is assigned only after the whole tree has decoded, so an exception part-way leaves it
    // as it was.
    root = readNode(in, 1);
  } catch (const IncompleteSectorValue&) {
    return SectorTreeDecoding::Unreadable;
  }
  return SectorTreeDecoding::Read;
}

void decodeSectorTreeList(const std::uint8_t* bytes, std::size_t length, std::vector<SectorTreeInfo>& infos) {
  ValueReader in(bytes, length, "sector tree list");
  try {
    if (readU32(in) != kSectorFormatVersion) return;
    while (in.remaining() > 0) {
      SectorTreeInfo info;
      info.key = readText(in);
      info.name = readText(in);
      info.thirdText = readText(in);
      info.created = readI64(in);
      info.modified = readI64(in);
      infos.push_back(std::move(info));
    }
  } catch (const IncompleteSectorValue&) {
    // The descriptions before the incomplete one stay.
  }
}

std::int32_t DefaultSectorReader::readTree(SectorNode& root, const std::string& key) {
  DbValue value;
  // An absent key answers 0 and leaves root unchanged, just as an unreadable value does.
  if (!readValue(*this, key.data(), key.size(), value)) return 0;
  SectorNode stored;
  switch (decodeSectorTree(value.bytes(), value.size(), stored)) {
    case SectorTreeDecoding::Unreadable:
      return 0;
    case SectorTreeDecoding::Read:
      refill(root, std::move(stored));
      break;
    case SectorTreeDecoding::OtherFormat:
    // These cases leave root as is but still return the value's size, so a nonzero answer does not
    // mean root was refilled.
    case SectorTreeDecoding::Removed:
      break;
  }
  return static_cast<std::int32_t>(value.size());
}

std::int32_t DefaultSectorReader::readTreeList(std::vector<SectorTreeInfo>& infos) {
  DbValue value;
  // With no stored list, the caller's vector is emptied; otherwise the descriptions are appended
  // to what it already holds.
  if (!readValue(*this, kSectorTreeListKey, std::strlen(kSectorTreeListKey), value)) {
    infos.clear();
    return 0;
  }
  if (infos.capacity() == 0) infos.reserve(1000);
  decodeSectorTreeList(value.bytes(), value.size(), infos);
  return static_cast<std::int32_t>(value.size());
}

}  // namespace VKN::Vantix::IO
