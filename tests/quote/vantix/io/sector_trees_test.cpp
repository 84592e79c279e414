// The quote cache's sector trees in memory: node keys, registration and
// removal, argument checks, and trees saved and loaded through the store.
#include <gtest/gtest.h>

#include "tests/quote/vantix/io/cache_test_support.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/DefaultSectorWriter.h"

namespace {

using namespace VKN::Vantix::IO;
using qxtest::expectRaised;
using VKN::Util::CArgumentException;
using VKN::Util::CArgumentNullException;
using VKN::Vantix::Util::InterfaceHandle;

constexpr const char* kShareA = "sector-share-a";
constexpr const char* kDbA = "sectors-a.bin::trees::DB_HASH";
constexpr const char* kShareB = "sector-share-b";
constexpr const char* kDbB = "sectors-b.bin::trees::DB_HASH";

class SectorTreesTest : public qxtest::DbThreadTest {
 protected:
  // Each test gets a fresh cache, held by its handle and released when the test ends.
  InterfaceHandle<DefaultQuoteCache> cache_ = new DefaultQuoteCache;
};

TEST_F(SectorTreesTest, KeysOfTreesAndSectors) {
  const SectorTreeInfo* first = cache_->add_SectorTree("t1", kShareA, kDbA);
  SectorNode* root1 = cache_->get_SectorTree("t1");
  ASSERT_NE(nullptr, root1);
  EXPECT_EQ(0x88004001u, root1->key);  // tree number 1
  // The root took the first key, so the info's counter already names the next one, which the first
  // add_Sector below takes.
  EXPECT_EQ(0x88004002u, first->keyCounter);
  EXPECT_EQ("t1", first->key);
  EXPECT_GT(first->created, 1600000000);

  SectorNode* a = cache_->add_Sector(root1);
  SectorNode* b = cache_->add_Sector(root1);
  // Keys come from the tree's counter in the order nodes are added, whatever their parent: a, then
  // b, then a's child.
  EXPECT_EQ(0x88004002u, a->key);
  EXPECT_EQ(0x88004003u, b->key);
  EXPECT_EQ(0x88004004u, cache_->add_Sector(a)->key);
  EXPECT_EQ(a, cache_->get_Sector(0x88004002));
  // get_Sector also resolves the root by its key.
  EXPECT_EQ(root1, cache_->get_Sector(0x88004001));

  cache_->add_SectorTree("t2", kShareA, kDbA);
  EXPECT_EQ(0x8800C001u, cache_->get_SectorTree("t2")->key);  // largest tree number + 2

  // Adding a tree under a key in use replaces that tree.
  cache_->add_SectorTree("t1", kShareA, kDbA);
  // Replacing t1 unregisters its old nodes, so a's key no longer resolves. The new root takes a
  // new tree number instead of reusing the old one.
  EXPECT_EQ(nullptr, cache_->get_Sector(0x88004002));
  EXPECT_EQ(0x88014001u, cache_->get_SectorTree("t1")->key);
  std::uint32_t count = 0;
  SectorTreeInfo* const* trees = cache_->get_SectorTrees(&count);
  // The replaced t1 still comes before t2 in the list.
  ASSERT_EQ(2u, count);
  EXPECT_EQ("t1", trees[0]->key);
  EXPECT_EQ("t2", trees[1]->key);
  // remove_SectorTree returns 1 when a tree was removed and 0 for a key it no longer holds.
  EXPECT_EQ(1, cache_->remove_SectorTree("t2"));
  EXPECT_EQ(0, cache_->remove_SectorTree("t2"));
}

TEST_F(SectorTreesTest, ArgumentChecks) {
  SectorNode loose;
  // An empty key raises, while an unknown key gives null instead, as the last two checks show.
  expectRaised<CArgumentException>([&] { cache_->get_SectorTree(""); }, "sector_key 不能为空字符串");
  expectRaised<CArgumentException>([&] { cache_->get_SectorTreeInfo(""); }, "sector_key不能为空字符串");
  expectRaised<CArgumentNullException>([&] { cache_->add_Sector(nullptr); },
                                       "parent_sector 参数不能为空,如果想要添加板块树，应该调用add_SectorTree方法");
  // loose belongs to no tree, so it is refused as a parent even though it carries a root's key.
  loose.key = 0x88004001;
  expectRaised<CArgumentException>([&] { cache_->add_Sector(&loose); }, "parent_sector(0x88004001)对应的板块树不存在");
  expectRaised<CArgumentNullException>([&] { cache_->remove_Sector(nullptr); }, "sector 参数不能为空");
  expectRaised<CArgumentException>([&] { cache_->remove_Sector(&loose); }, "sector对应的板块不存在");

  // A copy of a registered node is not the node the tree holds.
  cache_->add_SectorTree("t1", kShareA, kDbA);
  SectorNode copy = *cache_->get_SectorTree("t1");
  // copy carries the root's key but has another address, and it is still refused. A parent is
  // therefore recognised by its address, not by its key.
  expectRaised<CArgumentException>([&] { cache_->add_Sector(&copy); }, "parent_sector(0x88004001)对应的板块树不存在");
  EXPECT_EQ(nullptr, cache_->get_SectorTree("none"));
  EXPECT_EQ(nullptr, cache_->get_SectorTreeInfo("none"));
}

TEST_F(SectorTreesTest, RemovedSectorsLeaveTheRegistryButStayInTheirParent) {
  cache_->add_SectorTree("t1", kShareA, kDbA);
  SectorNode* root = cache_->get_SectorTree("t1");
  SectorNode* a = cache_->add_Sector(root);
  SectorNode* below = cache_->add_Sector(a);
  below->stocks = {5, 6};

  // A live child is still registered by address: the node refuses to drop it.
  EXPECT_FALSE(root->removeSubSectorAt(0));
  EXPECT_EQ(a, root->subSectorAt(0));

  // remove_Sector returns 0, marks a as removed and unregisters a and its subtree, yet a stays in
  // root's child list.
  EXPECT_EQ(0, cache_->remove_Sector(a));
  EXPECT_EQ(SectorNode::kRemoved, a->state);
  EXPECT_EQ(nullptr, cache_->get_Sector(a->key));
  EXPECT_EQ(nullptr, cache_->get_Sector(below->key));
  EXPECT_EQ(a, root->subSectorAt(0));
  // A removed node is no longer accepted as a parent.
  expectRaised<CArgumentException>([&] { cache_->add_Sector(a); }, "parent_sector(0x88004002)对应的板块树不存在");
  std::vector<std::int32_t> stocks{1};
  // below is unregistered, so its stocks 5 and 6 are not appended and the vector keeps only its 1.
  cache_->get_SectorStocks(below->key, stocks);
  EXPECT_EQ(std::vector<std::int32_t>{1}, stocks);

  // Now that a is unregistered, the node lets it be dropped.
  EXPECT_TRUE(root->removeSubSectorAt(0));
  EXPECT_EQ(nullptr, root->subSectorAt(0));
}

TEST_F(SectorTreesTest, NodeAccessorsOutsideTheLists) {
  SectorNode node;
  node.subSectors.emplace_back().name = "a";
  node.stocks = {4, 5};
  // Indexes past either end, -1 included, give null and false and leave the one child untouched.
  for (const std::int32_t n : {-1, 1, 1000}) {
    EXPECT_EQ(nullptr, node.subSectorAt(n)) << n;
    EXPECT_FALSE(node.removeSubSectorAt(n)) << n;
  }
  for (const std::int32_t n : {-1, 2}) {
    EXPECT_EQ(nullptr, node.stockAt(n)) << n;
    // Removing a stock at a bad index does nothing: the next check still finds 5 at index 1.
    node.removeStockAt(n);
  }
  EXPECT_EQ(5, *node.stockAt(1));
  node.removeStockAt(0);
  EXPECT_EQ(std::vector<std::int32_t>{5}, node.stocks);
}

TEST_F(SectorTreesTest, SectorStocksAppend) {
  cache_->add_SectorTree("t1", kShareA, kDbA);
  SectorNode* a = cache_->add_Sector(cache_->get_SectorTree("t1"));
  a->stocks = {7, 8};
  std::vector<std::int32_t> stocks{1};
  cache_->get_SectorStocks(a->key, stocks);
  // The node's stocks are appended after what the vector already held.
  EXPECT_EQ((std::vector<std::int32_t>{1, 7, 8}), stocks);
  // After the call, the vector has room for at least 100 entries.
  EXPECT_GE(stocks.capacity(), 100u);
  // An unknown key leaves the vector as it was.
  cache_->get_SectorStocks(0x12345678, stocks);
  EXPECT_EQ(3u, stocks.size());
}

// Builds tree `key` (root, two children, one grandchild) and saves it.
void buildAndSave(DefaultQuoteCache& cache, const std::string& key, const char* share, const char* db) {
  // The nodes take keys in order: the root, then root+1 for a, root+2 for b and root+3 for a's
  // child. save_SectorTree stores the tree under the share and database given when the tree was
  // added.
  SectorTreeInfo* info = cache.add_SectorTree(key, share, db);
  info->name = "name of " + key;
  SectorNode* root = cache.get_SectorTree(key);
  root->name = key;
  SectorNode* a = cache.add_Sector(root);
  a->name = "a";
  a->stocks = {1, 2};
  cache.add_Sector(root)->name = "b";
  cache.add_Sector(a)->code = 9;
  cache.save_SectorTree(key);
}

TEST_F(SectorTreesTest, TwoTreesOfOneDatabaseSaveAndLoad) {
  buildAndSave(*cache_, "t1", kShareA, kDbA);
  buildAndSave(*cache_, "t2", kShareA, kDbA);
  // This tree is only added, never saved, and belongs to database B, so loading A must not see it.
  cache_->add_SectorTree("elsewhere", kShareB, kDbB);  // another database: not listed in A

  InterfaceHandle<DefaultQuoteCache> loaded = new DefaultQuoteCache;
  // More than 4 bytes are read, which is more than an empty list's version word.
  EXPECT_GT(loaded->load_SectorTrees(kShareA, kDbA), 4);
  std::uint32_t count = 0;
  loaded->get_SectorTrees(&count);
  ASSERT_EQ(2u, count);
  for (const char* key : {"t1", "t2"}) {
    SCOPED_TRACE(key);
    const SectorTreeInfo* info = loaded->get_SectorTreeInfo(key);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(std::string("name of ") + key, info->name);
    EXPECT_EQ(kShareA, info->sharingName);
    EXPECT_EQ(kDbA, info->databaseId);
    const SectorNode* root = loaded->get_SectorTree(key);
    const SectorNode* original = cache_->get_SectorTree(key);
    EXPECT_EQ(original->key, root->key);
    // Equal encodings show that the whole tree, keys included, came back unchanged.
    EXPECT_EQ(encodeSectorTree(*original), encodeSectorTree(*root));
    // The next key of the tree follows its largest key.
    EXPECT_EQ(original->key + 4, info->keyCounter);
  }
  // t2's root is 0x8800C001, so its b, the third key handed out, is 0x8800C003.
  EXPECT_EQ("b", loaded->get_Sector(0x8800C003)->name);

  // Loading again replaces the loaded trees.
  loaded->load_SectorTrees(kShareA, kDbA);
  // Two trees again, not four: the earlier ones were replaced.
  loaded->get_SectorTrees(&count);
  EXPECT_EQ(2u, count);
}

TEST_F(SectorTreesTest, LoadingGivesCollidingNodesFreshKeys) {
  buildAndSave(*cache_, "t1", kShareA, kDbA);
  InterfaceHandle<DefaultQuoteCache> other = new DefaultQuoteCache;
  // A fresh cache numbers t9 exactly as t1 was numbered, so the combined cache receives two sets
  // of colliding keys.
  buildAndSave(*other, "t9", kShareB, kDbB);  // the same keys in another database

  InterfaceHandle<DefaultQuoteCache> both = new DefaultQuoteCache;
  both->load_SectorTrees(kShareA, kDbA);
  both->load_SectorTrees(kShareB, kDbB);
  const SectorNode* first = both->get_SectorTree("t1");
  const SectorNode* second = both->get_SectorTree("t9");
  EXPECT_EQ(0x88004001u, first->key);
  // Keys of t9 are 0x88004001..4: each collides; fresh ones follow its largest key.
  EXPECT_EQ(0x88004005u, second->key);
  EXPECT_EQ(0x88004006u, second->subSectors.front().key);
  // t9 was renumbered 0x88004005 to 0x88004008, so its counter names 0x88004009, which add_Sector
  // then uses.
  EXPECT_EQ(0x88004009u, both->get_SectorTreeInfo("t9")->keyCounter);
  for (const SectorNode* root : {first, second}) {
    EXPECT_EQ(root, both->get_Sector(root->key));
    // Every renumbered node is registered under its new key, at its own address in the tree.
    for (const SectorNode& child : root->subSectors) EXPECT_EQ(&child, both->get_Sector(child.key));
  }
  SectorNode* added = both->add_Sector(both->get_SectorTree("t9"));
  EXPECT_EQ(0x88004009u, added->key);
}

TEST_F(SectorTreesTest, TreesWithEmptyNamesSaveToTheDefaultPlace) {
  buildAndSave(*cache_, "t1", "", "");
  InterfaceHandle<DefaultQuoteCache> loaded = new DefaultQuoteCache;
  loaded->load_SectorTrees("", "");
  const SectorTreeInfo* info = loaded->get_SectorTreeInfo("t1");
  ASSERT_NE(nullptr, info);
  // The info keeps the empty names as they were given.
  EXPECT_EQ("", info->sharingName);
  EXPECT_EQ("", info->databaseId);

  loaded->get_SectorTree("t1")->name = "renamed";
  loaded->save_SectorTree("t1");
  InterfaceHandle<DefaultQuoteCache> again = new DefaultQuoteCache;
  // The tree saved with empty names is found by loading the named defaults, and the rename made
  // after the first load is there.
  again->load_SectorTrees(kDefaultSharingName, kDefaultSectorDatabaseId);
  ASSERT_NE(nullptr, again->get_SectorTree("t1"));
  EXPECT_EQ("renamed", again->get_SectorTree("t1")->name);
}

}  // namespace
