/*
 * roots_ and trees_ map a tree's key text to its root node and its description. nodes_ maps every
 * node key to the node's address, and treeOfNode_ maps it to the owning description; enroll()
 * fills both and withdraw() empties them. New node keys come from the description's keyCounter
 * through freeKey(), which skips keys registered in any tree. Loading and saving open the shared
 * database for the given names, with empty names taken as the defaults. Each write stores the tree
 * and that database's whole tree list in one transaction, aborting it on any exception.
 */
#include "quote/vantix/io/SectorTreeSet.h"

#include <algorithm>
#include <ctime>

#include "quote/db/DbFlags.h"
#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DefaultSectorReader.h"
#include "quote/vantix/io/DefaultSectorWriter.h"
#include "quote/vantix/util/InterfaceHandle.h"
#include "quote/vantix/util/Raise.h"

namespace VKN::Vantix::IO {

using Util::InterfaceHandle;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDB;
namespace DbFlags = VKN::VKNChunk::DbFlags;

namespace {

constexpr const char* kSource = "io\\DefaultQuoteCache";

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::uint32_t largestKey(const SectorNode& node) {
  std::uint32_t largest = node.key;
  // Recurses through the whole subtree, so the result is the largest key anywhere below node.
  for (const SectorNode& child : node.subSectors) largest = std::max(largest, largestKey(child));
  return largest;
}

// A tree stored with empty names lives in the default place, for loading
// and saving alike.
std::string sharingNameOf(const std::string& name) { return name.empty() ? kDefaultSharingName : name; }
std::string databaseIdOf(const std::string& id) { return id.empty() ? kDefaultSectorDatabaseId : id; }

}  // namespace

SectorNode* SectorTreeSet::getTree(const std::string& key) {
  if (key.empty()) VANTIX_RAISE(CArgumentException, kSource, "sector_key 不能为空字符串");
  const auto found = roots_.find(key);
  return found == roots_.end() ? nullptr : &found->second;
}

SectorNode* SectorTreeSet::getSector(std::uint32_t nodeKey) {
  const auto found = nodes_.find(nodeKey);
  return found == nodes_.end() ? nullptr : found->second;
}

SectorTreeInfo* const* SectorTreeSet::getTrees(std::uint32_t* count) {
  treeList_.clear();
  for (auto& [key, tree] : trees_) treeList_.push_back(&tree);
  if (count) *count = static_cast<std::uint32_t>(treeList_.size());
  return treeList_.empty() ? nullptr : treeList_.data();
}

SectorTreeInfo* SectorTreeSet::getTreeInfo(const std::string& key) {
  if (key.empty()) VANTIX_RAISE(CArgumentException, kSource, "sector_key不能为空字符串");
  const auto found = trees_.find(key);
  return found == trees_.end() ? nullptr : &found->second;
}

SectorTreeInfo* SectorTreeSet::addTree(const std::string& key, const std::string& sharingName,
                                       const std::string& databaseId) {
  // An existing tree of the same key is dropped first, so its nodes leave the registries before
  // the new root is entered.
  removeTree(key);
  std::uint32_t largest = 0;
  bool any = false;
  for (const auto& [text, root] : roots_) {
    if (!SectorKeys::isSystemKey(root.key)) continue;
    largest = any ? std::max(largest, SectorKeys::treeNumber(root.key)) : SectorKeys::treeNumber(root.key);
    any = true;
  }
  SectorNode& root = roots_[key];
  // The new root takes two past the largest tree number among system-made roots, or 1 when there
  // are none. With tree numbers 1 and 3 present, the new root's tree number is 5, so its key is
  // 0x88014001.
  root.key = SectorKeys::rootKey(any ? largest + 2 : 1);
  SectorTreeInfo& tree = trees_[key];
  tree.key = key;
  tree.keyCounter = SectorKeys::next(root.key);
  tree.sharingName = sharingName;
  tree.databaseId = databaseId;
  tree.created = tree.modified = now();
  // keyCounter is passed by reference, so if the root's key is already taken, enroll advances it
  // together with the root's key.
  enroll(root, tree, tree.keyCounter);
  return &tree;
}

SectorNode* SectorTreeSet::addSector(SectorNode* parent) {
  if (!parent)
    VANTIX_RAISE(CArgumentNullException, kSource,
                 "parent_sector 参数不能为空,如果想要添加板块树，应该调用add_SectorTree方法");
  if (!registered(parent))
    VANTIX_RAISE(CArgumentException, kSource, "parent_sector(0x%08x)对应的板块树不存在", parent->key);
  // registered() has just confirmed the key, so at() finds the entry.
  SectorTreeInfo& tree = *treeOfNode_.at(parent->key);
  SectorNode& child = parent->subSectors.emplace_back();
  // freeKey advances keyCounter to the first unused key, and the next line moves it past the key
  // just given.
  child.key = freeKey(tree.keyCounter);
  tree.keyCounter = SectorKeys::next(tree.keyCounter);
  tree.modified = now();
  nodes_[child.key] = &child;
  treeOfNode_[child.key] = &tree;
  return &child;
}

std::int32_t SectorTreeSet::removeSector(SectorNode* sector) {
  if (!sector) VANTIX_RAISE(CArgumentNullException, kSource, "sector 参数不能为空");
  if (!registered(sector)) VANTIX_RAISE(CArgumentException, kSource, "sector对应的板块不存在");
  // The node stays in its parent's list, marked so that removeSubSectorAt() may destroy it later.
  sector->state = SectorNode::kRemoved;
  // withdraw() unregisters the whole subtree, children first.
  withdraw(*sector);
  return 0;
}

std::int32_t SectorTreeSet::removeTree(const std::string& key) {
  if (roots_.count(key) == 0 && trees_.count(key) == 0) return 0;
  dropTree(key);
  return 1;
}

void SectorTreeSet::saveTree(const std::string& key) {
  const auto tree = trees_.find(key);
  const auto root = roots_.find(key);
  // Nothing is written unless both the description and the root exist.
  if (tree == trees_.end() || root == roots_.end()) return;
  writeToStore(tree->second.sharingName, tree->second.databaseId, &root->second, key);
}

void SectorTreeSet::saveTreeList(const std::string& sharingName, const std::string& databaseId) {
  writeToStore(sharingName, databaseId, nullptr, {});
}

void SectorTreeSet::writeToStore(const std::string& treeSharingName, const std::string& databaseId,
                                 const SectorNode* root, const std::string& key) {
  // The list below compares resolved names, so trees saved with an empty name and with the default
  // name share one list.
  const std::string sharingName = sharingNameOf(treeSharingName);
  Handle<CSharedDB> db = new CSharedDB(sharingName, databaseIdOf(databaseId));
  InterfaceHandle<DefaultSectorWriter> writer = new DefaultSectorWriter;
  writer->setDB(db);
  // The tree list replaces the one stored in that database: it names every
  // tree kept there.
  std::vector<SectorTreeInfo> sameDatabase;
  for (const auto& [text, info] : trees_)
    if (sharingNameOf(info.sharingName) == sharingName) sameDatabase.push_back(info);
  writer->beginTransaction(DbFlags::kTxnNoSync);
  try {
    if (root) writer->putTree(*root, key);
    writer->putTreeList(sameDatabase.data(), static_cast<std::uint32_t>(sameDatabase.size()));
    writer->commitTransaction(DbFlags::kTxnNoSync);
  } catch (...) {
    // The open transaction is aborted before the exception goes on, so no half-written tree or
    // list is committed.
    Util::abortOpenTransaction(*writer->getClientDB());
    throw;
  }
}

void SectorTreeSet::clear() {
  nodes_.clear();
  treeOfNode_.clear();
  treeList_.clear();
  roots_.clear();
  trees_.clear();
}

std::int32_t SectorTreeSet::loadTrees(const std::string& sharingName, const std::string& databaseId) {
  Handle<CSharedDB> db = new CSharedDB(sharingNameOf(sharingName), databaseIdOf(databaseId));
  InterfaceHandle<DefaultSectorReader> reader = new DefaultSectorReader;
  reader->setDB(db);
  std::vector<SectorTreeInfo> infos;
  const std::int32_t result = reader->readTreeList(infos);
  for (SectorTreeInfo& info : infos) {
    SectorNode read;
    // A listed tree with no stored record is skipped, and any in-memory tree of that key stays as
    // it is.
    if (reader->readTree(read, info.key) == 0) continue;
    // The old tree of this key leaves the registries before its root and description are replaced.
    dropTree(info.key);
    SectorNode& root = roots_[info.key] = std::move(read);
    SectorTreeInfo& tree = trees_[info.key] = std::move(info);
    // The names are stored as the caller gave them, possibly empty, not the resolved defaults.
    tree.sharingName = sharingName;
    tree.databaseId = databaseId;
    // Counting starts at the largest key in the loaded tree, so any key that collides with another
    // tree is moved past it.
    std::uint32_t counter = largestKey(root);
    enroll(root, tree, counter);
    tree.keyCounter = SectorKeys::next(counter);
  }
  // The result is the tree list's stored length, not the number of trees loaded.
  return result;
}

void SectorTreeSet::appendStocks(std::uint32_t nodeKey, std::vector<std::int32_t>& stocks) {
  const SectorNode* node = getSector(nodeKey);
  if (!node) return;
  if (stocks.capacity() < 100) stocks.reserve(100);
  stocks.insert(stocks.end(), node->stocks.begin(), node->stocks.end());
}

void SectorTreeSet::enroll(SectorNode& node, SectorTreeInfo& tree, std::uint32_t& counter) {
  // For example, if key 0x88004002 is already registered and counter is 0x88004005, the node gets
  // 0x88004006 or the next free key after it.
  if (nodes_.count(node.key) != 0) {
    counter = SectorKeys::next(counter);
    node.key = freeKey(counter);
  }
  nodes_[node.key] = &node;
  treeOfNode_[node.key] = &tree;
  for (SectorNode& child : node.subSectors) enroll(child, tree, counter);
}

void SectorTreeSet::withdraw(SectorNode& node) {
  for (SectorNode& child : node.subSectors) withdraw(child);
  const auto found = nodes_.find(node.key);
  if (found == nodes_.end() || found->second != &node) return;  // not this node's entry
  nodes_.erase(found);
  treeOfNode_.erase(node.key);
}

void SectorTreeSet::dropTree(const std::string& key) {
  if (const auto root = roots_.find(key); root != roots_.end()) {
    withdraw(root->second);
    roots_.erase(root);
  }
  trees_.erase(key);
}

std::uint32_t SectorTreeSet::freeKey(std::uint32_t& counter) const {
  while (nodes_.count(counter) != 0) counter = SectorKeys::next(counter);
  return counter;
}

bool SectorTreeSet::registered(const SectorNode* node) const {
  const auto found = nodes_.find(node->key);
  // The address is compared as well, so a node whose key now belongs to another registered node
  // counts as unregistered.
  return found != nodes_.end() && found->second == node;
}

}  // namespace VKN::Vantix::IO
