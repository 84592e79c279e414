/*
 * Encodes sector trees and the tree list into their stored form and puts them under their keys.
 * Removed nodes and stock ids of -1 are left out, so a reader sees only live entries. A tree whose
 * root is removed encodes to the format version alone, which the reader reports as Removed. Each
 * count is written ahead of the items it counts.
 */
#include "quote/vantix/io/DefaultSectorWriter.h"

#include "quote/pub/RecordBytes.h"

namespace VKN::Vantix::IO {

using VKN::VKNChunk::ByteAppender;

namespace {

// Room for the whole tree, removed nodes included (an upper bound).
std::size_t estimateTree(const SectorNode& node) {
  // 28 bytes of fixed fields per node (seven 4-byte fields) plus text and stock bytes; removed
  // nodes and -1 ids are counted too, which only overestimates.
  std::size_t size = 28 + node.name.size() + node.secondText.size() + 4 * node.stocks.size();
  for (const SectorNode& child : node.subSectors) size += estimateTree(child);
  return size;
}

void appendNode(ByteAppender& out, const SectorNode& node) {
  out.field(node.key);
  out.field(node.code);
  out.field(node.changeCount);
  out.text(node.name);
  out.text(node.secondText);
  // The count goes out before the children, so it must match the children appended below exactly;
  // both loops use the same state test.
  std::uint32_t live = 0;
  for (const SectorNode& child : node.subSectors) live += child.state != SectorNode::kRemoved;
  out.field(live);
  for (const SectorNode& child : node.subSectors)
    if (child.state != SectorNode::kRemoved) appendNode(out, child);
  std::uint32_t stocks = 0;
  // Ids of -1 are counted out by the same test the loop below uses to skip them.
  for (const std::int32_t id : node.stocks) stocks += id != -1;
  out.field(stocks);
  for (const std::int32_t id : node.stocks)
    if (id != -1) out.field(id);
}

std::int32_t putValue(const Util::DBPtrHost& host, const std::string& key, const ByteVector& value) {
  Dbt keyItem = Util::itemOf(key.data(), key.size());
  Dbt valueItem = Util::itemOf(value.data(), value.size());
  Util::DBPtrHost::put(host.getDB(), nullptr, &keyItem, &valueItem);
  return static_cast<std::int32_t>(value.size());
}

}  // namespace

ByteVector encodeSectorTree(const SectorNode& root) {
  ByteAppender out(4 + estimateTree(root));
  out.field(kSectorFormatVersion);
  if (root.state != SectorNode::kRemoved) appendNode(out, root);
  return out.take();
}

ByteVector encodeSectorTreeList(const SectorTreeInfo* infos, std::uint32_t count) {
  std::size_t capacity = 4;
  // 4 bytes for the version, then 28 per description (three 4-byte text lengths and two 8-byte
  // times) plus its text bytes.
  for (std::uint32_t i = 0; i < count; ++i)
    capacity += 28 + infos[i].key.size() + infos[i].name.size() + infos[i].thirdText.size();
  ByteAppender out(capacity);
  out.field(kSectorFormatVersion);
  for (std::uint32_t i = 0; i < count; ++i) {
    out.text(infos[i].key);
    out.text(infos[i].name);
    out.text(infos[i].thirdText);
    out.field(infos[i].created);
    out.field(infos[i].modified);
  }
  return out.take();
}

std::int32_t DefaultSectorWriter::putTree(const SectorNode& root, const std::string& key) {
  return putValue(*this, key, encodeSectorTree(root));
}

std::int32_t DefaultSectorWriter::putTreeList(const SectorTreeInfo* infos, std::uint32_t count) {
  return putValue(*this, kSectorTreeListKey, encodeSectorTreeList(infos, count));
}

}  // namespace VKN::Vantix::IO
