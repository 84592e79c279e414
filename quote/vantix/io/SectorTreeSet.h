// The sector trees the quote cache keeps in memory: every loaded tree with
// its description, and two registries that find any node of any tree by its
// key, and the tree a node belongs to. Trees are read and written whole
// through the sector store (DefaultSectorReader / DefaultSectorWriter).
//
// Nodes and descriptions keep their addresses until their tree is removed,
// reloaded or cleared.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "quote/vantix/io/SectorNode.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"

namespace VKN::Vantix::IO {

// Where sector trees are stored when the caller names no place.
inline constexpr const char* kDefaultSharingName = kQuoteDatabaseShareName;
inline constexpr const char* kDefaultSectorDatabaseId = "vantix.bin::vantix::DB_HASH";

class SectorTreeSet {
 public:
  SectorNode* getTree(const std::string& key);
  SectorNode* getSector(std::uint32_t nodeKey);
  // Every description, ordered by key text; null when there is none.
  SectorTreeInfo* const* getTrees(std::uint32_t* count);
  SectorTreeInfo* getTreeInfo(const std::string& key);

  SectorTreeInfo* addTree(const std::string& key, const std::string& sharingName, const std::string& databaseId);
  SectorNode* addSector(SectorNode* parent);
  std::int32_t removeSector(SectorNode* sector);
  std::int32_t removeTree(const std::string& key);
  void saveTree(const std::string& key);
  // Writes the list of the trees held for the shared database of that name
  // (a tree removed from memory thereby leaves the stored list too).
  void saveTreeList(const std::string& sharingName, const std::string& databaseId);
  void clear();
  std::int32_t loadTrees(const std::string& sharingName, const std::string& databaseId);
  void appendStocks(std::uint32_t nodeKey, std::vector<std::int32_t>& stocks);

 private:
  // Enters `node` and its subtree; a key already taken gets the next free
  // value of `counter`.
  void enroll(SectorNode& node, SectorTreeInfo& tree, std::uint32_t& counter);
  void withdraw(SectorNode& node);
  void dropTree(const std::string& key);
  // Writes `root` as tree `key` (when given) and the database's tree list
  // in one transaction.
  void writeToStore(const std::string& sharingName, const std::string& databaseId, const SectorNode* root,
                    const std::string& key);
  // The next key of the tree's counter that no registered node has.
  std::uint32_t freeKey(std::uint32_t& counter) const;
  bool registered(const SectorNode* node) const;

  std::map<std::string, SectorTreeInfo> trees_;
  std::map<std::string, SectorNode> roots_;
  std::unordered_map<std::uint32_t, SectorNode*> nodes_;
  std::unordered_map<std::uint32_t, SectorTreeInfo*> treeOfNode_;
  std::vector<SectorTreeInfo*> treeList_;
};

}  // namespace VKN::Vantix::IO
