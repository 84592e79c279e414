// The sector tree store: the stored form of a tree and of the tree list,
// reading back into existing nodes, and values that are damaged or cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "quote/db/SharedDB.h"
#include "quote/pub/RecordBytes.h"
#include "quote/vantix/io/DefaultSectorReader.h"
#include "quote/vantix/io/DefaultSectorWriter.h"
#include "quote/vantix/util/InterfaceHandle.h"
#include "tests/quote/db/db_test_support.h"

namespace {

using namespace VKN::Vantix::IO;
using Bytes = std::vector<std::uint8_t>;
using VKN::Util::Handle;
using VKN::Vantix::Util::InterfaceHandle;
using VKN::VKNChunk::CSharedDB;

// Writes each byte as two lowercase hex digits, in order, so an encoded image can be compared with
// kSampleImage as one string. The three-character buffer holds the two digits plus the terminator
// snprintf writes.
std::string hex(const Bytes& bytes) {
  std::string text;
  char two[3];
  for (const std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

// Root "AB" with a live child "c" (second text "x", stock 7) and a removed
// child; stocks 1, -1, 3.
SectorNode sampleTree() {
  SectorNode root;
  root.key = 0x88004001;
  root.code = 5;
  root.changeCount = 2;
  root.name = "AB";
  root.stocks = {1, -1, 3};
  // emplace_back returns a reference to the new child. child is used only before the next
  // emplace_back, which may reallocate subSectors and leave that reference dangling.
  SectorNode& child = root.subSectors.emplace_back();
  child.key = 0x88004002;
  child.code = 1;
  child.name = "c";
  child.secondText = "x";
  child.stocks = {7};
  SectorNode& removed = root.subSectors.emplace_back();
  removed.key = 0x88004003;
  removed.name = "gone";
  removed.state = SectorNode::kRemoved;
  // The removed child has a child of its own, so the image shows that a removed node's whole
  // subtree is left out, not just the node.
  removed.subSectors.emplace_back().name = "below";
  return root;
}

// Half its character count is the length in bytes that putTree must return for this tree.
const char* const kSampleImage =
    "01000000"  // version
    "01400088"
    "05000000"
    "02000000"
    "02000000"
    "4142"      // key, code, change count, "AB"
    "00000000"  // second text
    "01000000"  // one live child
    "02400088"
    "01000000"
    "00000000"
    "01000000"
    "63"
    "01000000"
    "78"
    "00000000"
    "01000000"
    "07000000"  // no children, stock 7
    "02000000"
    "01000000"
    "03000000";  // stocks 1 and 3

class SectorStoreTest : public qxtest::DbThreadTest {
 protected:
  // The writer and the reader get the same database handle, so what putTree stores under a key,
  // readTree reads back straight away.
  SectorStoreTest() : db_(new CSharedDB("sector-store-test", "sectors.bin::trees::DB_HASH")) {
    writer_ = new DefaultSectorWriter;
    writer_->setDB(db_);
    reader_ = new DefaultSectorReader;
    reader_->setDB(db_);
  }

  // Stores the bytes under the key directly, with a null transaction and without the encoder, so a
  // test can plant cut or damaged values that the writer never produces.
  void putRaw(const std::string& key, const Bytes& value) {
    Dbt keyItem = VKN::Vantix::Util::itemOf(key.data(), key.size());
    Dbt valueItem = VKN::Vantix::Util::itemOf(value.data(), value.size());
    VKN::Vantix::Util::DBPtrHost::put(db_, nullptr, &keyItem, &valueItem);
  }

  Handle<CSharedDB> db_;
  InterfaceHandle<DefaultSectorWriter> writer_;
  InterfaceHandle<DefaultSectorReader> reader_;
};

TEST_F(SectorStoreTest, TreeImageLeavesOutRemovedNodesAndMinusOneStocks) {
  const SectorNode root = sampleTree();
  EXPECT_EQ(kSampleImage, hex(encodeSectorTree(root)));
  EXPECT_EQ(static_cast<std::int32_t>(std::string(kSampleImage).size() / 2), writer_->putTree(root, "tree-1"));

  SectorNode read;
  // Writing the same tree again returns the same length, and readTree must report exactly that
  // many bytes read.
  EXPECT_EQ(writer_->putTree(root, "tree-1"), reader_->readTree(read, "tree-1"));
  EXPECT_EQ(0x88004001u, read.key);
  EXPECT_EQ(5, read.code);
  EXPECT_EQ(2, read.changeCount);
  EXPECT_EQ("AB", read.name);
  // The -1 is dropped, and 1 and 3 keep their order.
  EXPECT_EQ((std::vector<std::int32_t>{1, 3}), read.stocks);
  ASSERT_EQ(1u, read.subSectors.size());
  const SectorNode& child = read.subSectors.front();
  EXPECT_EQ(0x88004002u, child.key);
  EXPECT_EQ("c", child.name);
  EXPECT_EQ("x", child.secondText);
  EXPECT_EQ((std::vector<std::int32_t>{7}), child.stocks);
  EXPECT_EQ(0, child.state);
}

TEST_F(SectorStoreTest, RemovedRootStoresTheVersionAloneAndReadsAsNoChange) {
  SectorNode removed = sampleTree();
  removed.state = SectorNode::kRemoved;
  // A removed root is stored as the 4-byte version word and nothing else.
  EXPECT_EQ(4, writer_->putTree(removed, "tree-1"));

  SectorNode target = sampleTree();
  EXPECT_EQ(4, reader_->readTree(target, "tree-1"));
  // Encoding the target again and comparing it with a fresh sampleTree shows that reading such an
  // image changed no field and no child.
  EXPECT_EQ(hex(encodeSectorTree(sampleTree())), hex(encodeSectorTree(target)));
  EXPECT_EQ(0, reader_->readTree(target, "absent"));
}

TEST_F(SectorStoreTest, ReadingReusesTheNodesAlreadyThere) {
  SectorNode stored;
  stored.key = 1;
  stored.subSectors.emplace_back().name = "only";
  writer_->putTree(stored, "tree-1");

  SectorNode target;
  // The target starts with three children where the store has one. The first is marked removed and
  // carries a grandchild, so the checks below see what reading keeps and what it replaces.
  for (const char* name : {"a", "b", "c"}) target.subSectors.emplace_back().name = name;
  target.subSectors.front().state = SectorNode::kRemoved;
  target.subSectors.front().subSectors.emplace_back();
  // The first child's address shows that readTree fills this node in place rather than building a
  // new one.
  const SectorNode* first = &target.subSectors.front();
  reader_->readTree(target, "tree-1");
  // The surplus children b and c are dropped.
  ASSERT_EQ(1u, target.subSectors.size());
  EXPECT_EQ(first, &target.subSectors.front());
  EXPECT_EQ("only", first->name);
  // The reused node's old grandchild is gone, because the stored child had none.
  EXPECT_TRUE(first->subSectors.empty());
  EXPECT_EQ(SectorNode::kRemoved, first->state);  // reading never changes a state
}

TEST_F(SectorStoreTest, ReservedSlotsDoNothing) {
  EXPECT_EQ(0, writer_->reserved0(7));
  EXPECT_EQ(0, writer_->reserved2(7));
  std::vector<SectorTreeInfo> infos(1);
  // With nothing stored under the list key, readTreeList returns 0 and clears the vector. A stored
  // empty list, by contrast, leaves the vector as it was.
  EXPECT_EQ(0, reader_->readTreeList(infos));
  EXPECT_TRUE(infos.empty());  // absent list: emptied
}

TEST_F(SectorStoreTest, TreeList) {
  // A null array with a count of 0 still stores the 4-byte version word.
  EXPECT_EQ(4, writer_->putTreeList(nullptr, 0));
  std::vector<SectorTreeInfo> infos(1);
  infos[0].key = "kept";
  EXPECT_EQ(4, reader_->readTreeList(infos));
  ASSERT_EQ(1u, infos.size());  // nothing appended, nothing dropped

  SectorTreeInfo written[2];
  written[0].key = "k1";
  written[0].name = "one";
  written[0].thirdText = "t";
  written[0].created = 1700000000;
  // This value is wider than 32 bits, so the read-back check shows that modified keeps all its
  // bits.
  written[0].modified = 0x123456789;
  written[0].keyCounter = 99;  // not stored
  written[1].key = "k2";
  const std::int32_t length = writer_->putTreeList(written, 2);
  // The total is 4 for the version, then, per description, 12 fixed bytes plus the text lengths
  // plus 16. "k1", "one" and "t" give 12 + 6 + 16 = 34, and "k2" alone gives 30, so 68 in all.
  EXPECT_EQ(4 + (12 + 2 + 3 + 1 + 16) + (12 + 2 + 16), length);
  EXPECT_EQ(length, reader_->readTreeList(infos));
  // readTreeList appends: the kept entry stays first, and the two read descriptions land at
  // indexes 1 and 2.
  ASSERT_EQ(3u, infos.size());
  EXPECT_EQ("k1", infos[1].key);
  EXPECT_EQ("one", infos[1].name);
  EXPECT_EQ("t", infos[1].thirdText);
  EXPECT_EQ(1700000000, infos[1].created);
  EXPECT_EQ(0x123456789, infos[1].modified);
  EXPECT_EQ(0u, infos[1].keyCounter);
  EXPECT_EQ("k2", infos[2].key);

  // A list cut inside its second description keeps the first.
  Bytes cut = encodeSectorTreeList(written, 2);
  // Dropping the last 3 bytes cuts into the second description. The read still returns the full
  // stored length but keeps only the complete first description.
  cut.resize(cut.size() - 3);
  putRaw(kSectorTreeListKey, cut);
  infos.clear();
  EXPECT_EQ(static_cast<std::int32_t>(cut.size()), reader_->readTreeList(infos));
  ASSERT_EQ(1u, infos.size());
  EXPECT_EQ("k1", infos[0].key);

  // Another version: the list stays as it was.
  Bytes foreign = encodeSectorTreeList(written, 2);
  // Changing the first byte gives another version. The read still returns the stored length but
  // appends nothing, so the one entry from the cut list remains.
  foreign[0] = 2;
  putRaw(kSectorTreeListKey, foreign);
  EXPECT_EQ(static_cast<std::int32_t>(foreign.size()), reader_->readTreeList(infos));
  EXPECT_EQ(1u, infos.size());
}

TEST_F(SectorStoreTest, DamagedTreeValuesAreUnreadableAndChangeNothing) {
  const Bytes image = encodeSectorTree(sampleTree());
  // Copies the good image and overwrites one 32-bit little-endian word at a byte offset, so each
  // case damages a single field.
  auto withWord = [&](std::size_t offset, std::uint32_t word) {
    Bytes bytes = image;
    VKN::VKNChunk::storeLE(bytes.data() + offset, word);
    return bytes;
  };
  // A complete chain of 100000 nested nodes (stack depth, not bytes, is the danger).
  Bytes deep = {1, 0, 0, 0};
  // Each level appends a 24-byte node whose byte 20 is the low byte of its children count: 1 on
  // every level but the last, so the nodes nest 100000 deep. The 400000 zero bytes after them give
  // one zero stock count per node.
  constexpr int kLevels = 100000;
  for (int level = 0; level < kLevels; ++level) {
    const std::uint8_t children = level + 1 < kLevels ? 1 : 0;
    const Bytes node = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, children, 0, 0, 0};
    deep.insert(deep.end(), node.begin(), node.end());
  }
  deep.resize(deep.size() + 4 * kLevels, 0);  // every node's stock count 0
  const struct {
    const char* what;
    Bytes value;
  } cases[] = {
      {"children count 0x7FFFFFFF", withWord(26, 0x7FFFFFFF)},
      {"stock count 0x7FFFFFFF", withWord(image.size() - 12, 0x7FFFFFFF)},
      {"name length past the end", withWord(16, 0xFFFFFFF0)},
      {"cut inside a child", Bytes(image.begin(), image.begin() + 40)},
      {"nested deeper than any tree", deep},
  };
  // Each value is planted under one key and read into a fresh sampleTree. Every case must return 0
  // and leave the target exactly as built, both children included, so no partial read leaks into
  // the nodes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    putRaw("damaged", c.value);
    SectorNode target = sampleTree();
    EXPECT_EQ(0, reader_->readTree(target, "damaged"));
    EXPECT_EQ(hex(encodeSectorTree(sampleTree())), hex(encodeSectorTree(target)));
    EXPECT_EQ(2u, target.subSectors.size());
  }
}

}  // namespace
