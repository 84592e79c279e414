/*
 * Exercises three container families against their observable contracts: TChain, an indexed doubly
 * linked list of TChainItem nodes holding TObject pointers, optionally owning them; TcmChainNode,
 * whose objects link to each other directly; and TCMPool/TCMCustomPool, which hand objects out and
 * take them back. Tracked records its name and, when given a counter, its destruction, so tests
 * can see who frees what. The order and walk helpers turn a chain into a name string while
 * checking every back link, index and owner along the way. Pool tests also use a second thread to
 * show that a waiting Get is woken by a Release.
 */
#include "qx2base/objects/CMChain.h"
#include "qx2base/objects/cmChainNode.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// An object that counts its own destruction.
struct Tracked : TObject {
  explicit Tracked(std::string name, int* destroyed = nullptr) : Name(std::move(name)), Destroyed(destroyed) {}
  // Destroyed may be null for objects whose destruction no test counts, such as the fixtures'
  // stack objects.
  ~Tracked() override {
    if (Destroyed) ++*Destroyed;
  }
  std::string Name;
  int* Destroyed;
};

// The chain's objects in order, checking that every node carries its position.
std::string order(const TChain& chain) {
  std::string names;
  int32_t expected = 0;
  const TChainItem* prev = nullptr;
  // For each node, checks that its index equals its zero-based position, that its back link is the
  // node visited before, and that its owner is this chain. A move that forgets to renumber or
  // relink therefore fails here, even when the name string happens to come out right.
  for (const TChainItem* node = chain.GetFirst(); node; node = node->GetNext()) {
    EXPECT_EQ(node->GetIndex(), expected++) << "node " << static_cast<Tracked*>(node->GetData())->Name;
    EXPECT_EQ(node->GetPrev(), prev);
    EXPECT_EQ(node->GetChain(), &chain);
    prev = node;
    names += static_cast<Tracked*>(node->GetData())->Name;
  }
  // After the loop, prev is the last node visited, or null for an empty chain, and expected holds
  // the node count.
  EXPECT_EQ(chain.GetLast(), prev);
  EXPECT_EQ(chain.GetCount(), expected);
  return names;
}

struct ChainOfThree : ::testing::Test {
  Tracked a{"a"}, b{"b"}, c{"c"};
  // Non-owning, since a, b and c are fixture members that the chain must never delete.
  TChain chain{false};
  void SetUp() override {
    chain.Add(&a);
    chain.Add(&b);
    chain.Add(&c);
  }
  TChainItem* node(TObject* o) { return chain.FindChainItem(o); }
};

TEST(TChain, AddAndPop) {
  Tracked a{"a"}, b{"b"};
  TChain chain(true);  // Pop never frees, even in an owning chain
  EXPECT_TRUE(chain.IsEmpty());
  // Add answers the new node's index: 0 for the first object, then 1.
  EXPECT_EQ(chain.Add(&a), 0);
  EXPECT_EQ(chain.GetFirst(), chain.GetLast());
  EXPECT_EQ(chain.Add(&b), 1);
  EXPECT_EQ(chain.Pop(), &b);
  EXPECT_EQ(order(chain), "a");
  EXPECT_EQ(chain.Pop(), &a);
  EXPECT_EQ(chain.Pop(), nullptr);
  EXPECT_TRUE(chain.IsEmpty());
}

// The expected results show that MoveToLast places the node just before the current last (abc with
// a moved gives bac), while MoveTo with a null target sends it to the very end. Moving b after a,
// or moving a node relative to itself, leaves the order unchanged.
TEST_F(ChainOfThree, MovesKeepPositionsContiguous) {
  struct Case {
    const char* what;
    void (*move)(ChainOfThree&);
    const char* result;
  } cases[] = {
      {"MoveToFirst(c)", [](ChainOfThree& t) { t.chain.MoveToFirst(t.node(&t.c)); }, "cab"},
      {"MoveTo(a, null)", [](ChainOfThree& t) { t.chain.MoveTo(t.node(&t.a), nullptr, false); }, "bca"},
      {"MoveToLast(a) ends before the last", [](ChainOfThree& t) { t.chain.MoveToLast(t.node(&t.a)); }, "bac"},
      {"MoveTo(b, a, after) stays", [](ChainOfThree& t) { t.chain.MoveTo(t.node(&t.b), t.node(&t.a), true); }, "abc"},
      {"MoveTo(a, c, after)", [](ChainOfThree& t) { t.chain.MoveTo(t.node(&t.a), t.node(&t.c), true); }, "bca"},
      {"MoveTo(c, b, before)", [](ChainOfThree& t) { t.chain.MoveTo(t.node(&t.c), t.node(&t.b), false); }, "acb"},
      {"MoveTo(b, b)", [](ChainOfThree& t) { t.chain.MoveTo(t.node(&t.b), t.node(&t.b), true); }, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clear on this non-owning chain frees nothing, so calling SetUp again re-adds the same three
    // objects for each case.
    chain.Clear();
    SetUp();
    c.move(*this);
    EXPECT_EQ(order(chain), c.result);
  }
}

TEST_F(ChainOfThree, NodeOfAnotherChainIsNotMoved) {
  Tracked x{"x"};
  TChain other(false);
  other.Add(&x);
  // The node belongs to other, so neither chain changes and other keeps its single node.
  chain.MoveTo(other.GetFirst(), node(&b), true);
  EXPECT_EQ(order(chain), "abc");
  EXPECT_EQ(other.GetCount(), 1);
}

TEST_F(ChainOfThree, RemoveRenumbersAndGetItemWalksFromEitherEnd) {
  chain.Remove(&a);
  EXPECT_EQ(order(chain), "bc");
  chain.Remove(&a);  // not in the chain any more
  EXPECT_EQ(chain.GetCount(), 2);

  Tracked d{"d"}, e{"e"};
  chain.Add(&d);
  chain.Add(&e);
  ASSERT_EQ(order(chain), "bcde");
  // Valid indices run from 0 to Count-1; -1 and Count both answer null.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(chain.GetItem(i)->GetIndex(), i);
  EXPECT_EQ(chain.GetItem(-1), nullptr);
  EXPECT_EQ(chain.GetItem(4), nullptr);

  // After the delete, the remaining b, d and e must be renumbered 0, 1 and 2, which order checks.
  delete chain.GetItem(1);  // deleting a node unlinks it
  EXPECT_EQ(order(chain), "bde");
}

TEST(TChain, OwningChainFreesItsObjects) {
  int destroyed = 0;
  TChain* chain = new TChain(true);
  auto* kept = new Tracked("kept", &destroyed);
  chain->Add(new Tracked("x", &destroyed));
  chain->Add(kept);
  chain->Add(new Tracked("y", &destroyed));
  // In an owning chain, Remove destroys the object, here x.
  chain->Remove(chain->GetFirst()->GetData());
  EXPECT_EQ(destroyed, 1);
  TObject* popped = chain->Pop();  // never freed by the chain
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(chain->GetFirst()->GetData(), kept);
  // Deleting the chain destroys only kept; popped (y) left the chain, so the test deletes it
  // itself.
  delete chain;
  EXPECT_EQ(destroyed, 2);
  delete popped;
}

TEST_F(ChainOfThree, ForEachStopsWhenAsked) {
  std::string seen;
  const bool finished = chain.ForEach(
      [&](TChainItem* item, void* data, bool& Continue) {
        seen += static_cast<Tracked*>(item->GetData())->Name;
        EXPECT_EQ(data, &seen);
        Continue = item->GetData() != &b;
      },
      &seen);
  EXPECT_FALSE(finished);
  EXPECT_EQ(seen, "ab");
  // A callback that never clears Continue visits everything, and ForEach answers true.
  EXPECT_TRUE(chain.ForEach([](TChainItem*, void*, bool&) {}, nullptr));
}

TEST_F(ChainOfThree, Enumerator) {
  auto it = chain.CreateEnumerator();
  EXPECT_EQ(it->GetCurrent(), &a);
  it->Next();
  it->Next();
  EXPECT_EQ(it->GetCurrent(), &c);
  it->Next();
  EXPECT_EQ(it->GetCurrent(), nullptr);
  // Past the end, Prev does not re-enter the chain; only Last repositions the enumerator, after
  // which Prev reaches b.
  it->Prev();  // not positioned: stays so
  EXPECT_EQ(it->GetCurrent(), nullptr);
  it->Last();
  it->Prev();
  EXPECT_EQ(it->GetCurrent(), &b);
}

TEST(TChain, ItemClassMakesTheNodes) {
  // Static so that the local struct's constructor can reach it; a local class cannot use the
  // enclosing function's automatic variables.
  static int made = 0;
  struct CountedItem : TChainItem {
    CountedItem() { ++made; }
  };
  Tracked a{"a"};
  TChain chain(false);
  chain.SetItemClass([]() -> TChainItem* { return new CountedItem; });
  chain.Add(&a);
  EXPECT_EQ(made, 1);
  EXPECT_NE(dynamic_cast<CountedItem*>(chain.GetFirst()), nullptr);
}

// ---- TcmChainNode ----

struct Node : TcmChainNode {
  explicit Node(char n) : Name(n) {}
  char Name;
};

std::string walk(TcmChainNode* any) {
  std::string names;
  // Starts from the head whatever node it is given, and checks each forward link against the next
  // node's back link.
  for (TcmChainNode* n = any->GetChainHead(); n; n = n->GetNext()) {
    if (n->GetNext()) {
      EXPECT_EQ(n->GetNext()->GetPrev(), n);
    }
    names += static_cast<Node*>(n)->Name;
  }
  return names;
}

TEST(TcmChainNode, LinkMoveAndUnlink) {
  Node a('a'), b('b'), c('c'), d('d');
  // The second argument chooses the side: false links after the target, true links before it.
  b.AddToChain(&a, false);  // a b
  c.AddToChain(&b, false);  // a b c
  d.AddToChain(&a, true);   // d a b c
  EXPECT_EQ(walk(&c), "dabc");
  EXPECT_EQ(c.GetChainHead(), &d);
  EXPECT_EQ(d.GetChainTail(), &c);

  d.MoveToTail();  // ends just before the tail
  EXPECT_EQ(walk(&a), "abdc");
  c.MoveToHead();  // ends just after the head
  EXPECT_EQ(walk(&a), "acbd");
  a.MoveToHead();  // already the head
  EXPECT_EQ(walk(&a), "acbd");

  b.MakeALone();
  EXPECT_EQ(walk(&a), "acd");
  EXPECT_EQ(walk(&b), "b");

  b.AddToChain(&b, true);  // linking to itself only unlinks
  EXPECT_EQ(walk(&b), "b");
  {
    // e unlinks itself when destroyed at the end of this block, which restores acd.
    Node e('e');
    e.AddToChain(&c, false);
    EXPECT_EQ(walk(&a), "aced");
  }
  EXPECT_EQ(walk(&a), "acd");
}

// ---- pools ----

TEST(TCMPool, ReleaseKeepsAtMostPoolSize) {
  int destroyed = 0;
  // Pool size 2, max size 10. Release keeps an object only while available plus in-use objects
  // stay below the pool size.
  TCMPool pool(2, 10);
  auto *x = new Tracked("x", &destroyed), *y = new Tracked("y", &destroyed), *z = new Tracked("z", &destroyed);
  pool.Add(x);
  pool.Add(y);
  pool.Add(z);
  // Null is not added, so three objects are available.
  pool.Add(nullptr);
  EXPECT_EQ(pool.GetAvailableCount(), 3);
  // Get(0) does not wait, and hands objects out in the order they were added.
  TObject* got[3] = {pool.Get(0), pool.Get(0), pool.Get(0)};
  EXPECT_EQ(got[0], x);
  EXPECT_EQ(got[2], z);
  EXPECT_EQ(pool.GetUsedCount(), 3);
  EXPECT_EQ(pool.GetPeak(), 3);

  pool.Release(got[0]);  // 0 available + 2 used is not below 2: destroyed
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(pool.GetAvailableCount(), 0);
  pool.Release(got[1]);  // 0 + 1 is below 2: kept
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(pool.GetAvailableCount(), 1);

  Tracked stranger("s");
  pool.Release(&stranger);  // not handed out: ignored
  EXPECT_EQ(pool.GetAvailableCount(), 1);

  pool.Delete(got[2]);  // in use: untouched
  EXPECT_EQ(destroyed, 1);
  pool.Delete(got[1]);  // available: destroyed
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(pool.GetAvailableCount(), 0);
}  // the pool destroys z, still in use

TEST(TCMPool, SizesAndDestruction) {
  int destroyed = 0;
  {
    TCMPool pool(3, 3);
    // The max stays at 3, so this setter does not lower it to 1 here.
    pool.SetMaxSize(1);
    EXPECT_EQ(pool.GetMaxSize(), 3);
    for (const char* n : {"a", "b", "c", "d"}) pool.Add(new Tracked(n, &destroyed));
    TObject* used = pool.Get(0);
    pool.SetPoolSize(2);  // 3 available + 1 used: two available go
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(pool.GetAvailableCount(), 1);
    // A negative size is clamped to 0, which discards the last available object. The one still in
    // use survives until the pool is destroyed, bringing the count to 4.
    pool.SetPoolSize(-5);
    EXPECT_EQ(pool.GetPoolSize(), 0);
    EXPECT_EQ(pool.GetAvailableCount(), 0);
    EXPECT_EQ(destroyed, 3);
    (void)used;
  }
  EXPECT_EQ(destroyed, 4);
}

TEST(TCMPool, GetOnAnEmptyPoolTimesOut) {
  TCMPool pool(1, 1);
  const auto start = std::chrono::steady_clock::now();
  // With a zero wait, Get on an empty pool answers null at once; with 30 it waits at least 30 ms
  // before answering null.
  EXPECT_EQ(pool.Get(0), nullptr);
  EXPECT_EQ(pool.Get(30), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(TCMPool, GetWaitsForAReleaseFromAnotherThread) {
  TCMPool pool(1, 1);
  pool.Add(new Tracked("only"));
  TObject* held = pool.Get(0);
  ASSERT_NE(held, nullptr);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pool.Release(held);
  });
  const auto start = std::chrono::steady_clock::now();
  // Must return held well before the hang guard expires, showing that the release woke the waiter
  // rather than the timeout.
  EXPECT_EQ(pool.Get(qxtest::kHangGuardMs), held);
  EXPECT_LT(std::chrono::steady_clock::now() - start, qxtest::kPromptly) << "woken by the release";
  releaser.join();
}

// A pool that makes its own objects while fewer than MaxSize are in use.
struct MakingPool : TCMCustomPool {
  MakingPool(int32_t poolSize, int32_t maxSize, int* destroyed)
      : TCMCustomPool(poolSize, maxSize), Destroyed(destroyed) {}
  // Called here, and not left to the base destructor, so that the overridden DestroyPoolItem is
  // still dispatched; by the time the base destructor runs, virtual calls no longer reach this
  // class.
  ~MakingPool() override { DestroyAllItems(); }
  TObject* CreatePoolItem() override { return new Tracked(std::to_string(++Made)); }
  void DestroyPoolItem(TObject* object) override {
    ++*Destroyed;
    // Counts the object, then lets the base class actually destroy it.
    TCMCustomPool::DestroyPoolItem(object);
  }
  int Made = 0;
  int* Destroyed;
};

TEST(TCMCustomPool, CreatesUpToMaxSizeAndDestroysThroughTheDerivedClass) {
  int destroyed = 0;
  {
    MakingPool pool(1, 2, &destroyed);
    TObject* first = pool.Get(0);
    TObject* second = pool.Get(0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(pool.Get(0), nullptr);  // two in use: no third
    EXPECT_EQ(pool.Made, 2);
    EXPECT_EQ(pool.GetPeak(), 2);
    pool.Release(first);  // 0 + 1 is not below 1: destroyed
    EXPECT_EQ(destroyed, 1);
    EXPECT_NE(pool.Get(0), nullptr);  // one in use again: a new one is made
    EXPECT_EQ(pool.Made, 3);
  }
  // Three in total: first at its release, and the second and third at the pool's destruction.
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
