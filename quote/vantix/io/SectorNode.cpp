/*
 * Reaches a node's children and stock ids by index with bounds checks, so a negative or too-large
 * n yields null, false or no change.
 */
#include "quote/vantix/io/SectorNode.h"

#include <iterator>

namespace VKN::Vantix::IO {

namespace {

std::list<SectorNode>::iterator childAt(std::list<SectorNode>& children, std::int32_t n) {
  if (n < 0 || static_cast<std::size_t>(n) >= children.size()) return children.end();
  // std::next walks the list node by node, so the cost grows with n.
  return std::next(children.begin(), n);
}

}  // namespace

SectorNode* SectorNode::subSectorAt(std::int32_t n) {
  const auto child = childAt(subSectors, n);
  return child == subSectors.end() ? nullptr : &*child;
}

bool SectorNode::removeSubSectorAt(std::int32_t n) {
  const auto child = childAt(subSectors, n);
  // False covers both an n out of range and a child that is still live.
  if (child == subSectors.end() || child->state != kRemoved) return false;
  subSectors.erase(child);
  return true;
}

std::int32_t* SectorNode::stockAt(std::int32_t n) {
  if (n < 0 || static_cast<std::size_t>(n) >= stocks.size()) return nullptr;
  return &stocks[static_cast<std::size_t>(n)];
}

void SectorNode::removeStockAt(std::int32_t n) {
  if (n < 0 || static_cast<std::size_t>(n) >= stocks.size()) return;
  stocks.erase(stocks.begin() + n);
}

}  // namespace VKN::Vantix::IO
