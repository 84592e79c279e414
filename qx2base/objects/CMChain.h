#pragma once

// TChain: a doubly linked list of objects whose nodes know their position
// (0, 1, 2, ... without gaps), guarded by its own re-entrant lock.
// TCMCustomPool / TCMPool: object pools built on two chains.

#include "qx2base/export.h"
#include "qx2base/objects/TObject.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TChain;

// A node of a chain. Deleting a node frees its object when the chain owns its
// objects and unlinks the node from its chain.
class QX2BASE_API TChainItem : public TObject {
 public:
  TChainItem() = default;
  TChainItem(const TChainItem&) = delete;
  TChainItem& operator=(const TChainItem&) = delete;
  ~TChainItem() override;

  TChain* GetChain() const { return Chain; }
  TObject* GetData() const { return Data; }
  TChainItem* GetPrev() const { return Prev; }
  TChainItem* GetNext() const { return Next; }
  int32_t GetIndex() const { return Index; }

 private:
  friend class TChain;
  TChain* Chain = nullptr;
  TObject* Data = nullptr;
  TChainItem* Prev = nullptr;
  TChainItem* Next = nullptr;
  int32_t Index = 0;
  bool Removing = false;  // set while the chain clears itself
};

// Makes the nodes of a chain; a chain uses plain TChainItem nodes unless told otherwise.
using TChainItemClass = TChainItem* (*)();

// A cursor over a chain; it does not lock the chain.
class QX2BASE_API TChainEnumerator : public TObject {
 public:
  explicit TChainEnumerator(TChain* chain);

  void First();
  void Last();
  // Move when positioned; stay unpositioned otherwise.
  void Next();
  void Prev();
  // The current node's object, or null.
  TObject* GetCurrent() const;
  TChainItem* GetCurrentItem() const { return Current; }

 private:
  TChainItem* Current = nullptr;
  TChain* Chain;
};

class QX2BASE_API TChain : public TObject {
 public:
  // Called for each node with the data given to ForEach; clearing Continue stops the walk.
  using TChainCallback = std::function<void(TChainItem* item, void* data, bool& Continue)>;

  explicit TChain(bool ownsObjects = false);
  TChain(const TChain&) = delete;
  TChain& operator=(const TChain&) = delete;
  ~TChain() override;

  void SetItemClass(TChainItemClass itemClass);
  bool GetOwnsObjects() const { return OwnsObjects; }
  TChainItem* GetFirst() const { return First; }
  TChainItem* GetLast() const { return Last; }

  // Appends a node for the object; returns its index.
  int32_t Add(TObject* object);
  // Detaches the last node and returns its object, never freeing it; null when empty.
  TObject* Pop();
  // Frees the first node that holds the object (and the object in an owning chain).
  void Remove(TObject* object);
  TChainItem* FindChainItem(const TObject* object) const;
  // Frees every node (and object, when owning).
  void Clear();
  // The node at the index, or null when out of range.
  TChainItem* GetItem(int32_t index) const;
  int32_t GetCount() const { return Last ? Last->Index + 1 : 0; }
  bool IsEmpty() const { return Last == nullptr; }

  // Moves a node of this chain next to another node of this chain: after it or
  // before it. A null target moves the node to the end.
  void MoveTo(TChainItem* node, TChainItem* target, bool after);
  void MoveToFirst(TChainItem* node) { MoveTo(node, First, false); }
  // Note: the node ends up just before the current last node.
  void MoveToLast(TChainItem* node) { MoveTo(node, Last, false); }

  // Calls the callback for each node from the first while Continue stays true,
  // holding the chain's lock; returns the final Continue.
  bool ForEach(const TChainCallback& callback, void* data);

  void LockChain() { Lock.lock(); }
  void UnLockChain() { Lock.unlock(); }

  // A new enumerator positioned on the first node; the caller owns it.
  std::unique_ptr<TChainEnumerator> CreateEnumerator() { return CreateCustomEnumerator<TChainEnumerator>(); }
  template <class Enumerator>
  std::unique_ptr<Enumerator> CreateCustomEnumerator() {
    return std::make_unique<Enumerator>(this);
  }

 private:
  friend class TChainItem;
  void Unlink(TChainItem* node);
  static void Renumber(TChainItem* from, int32_t index);

  TChainItemClass ItemClass = nullptr;
  TChainItem* First = nullptr;
  TChainItem* Last = nullptr;
  bool OwnsObjects;
  std::recursive_mutex Lock;
};

// An object pool: Get hands out available objects (creating new ones while
// fewer than MaxSize are in use), Release takes them back and keeps at most
// PoolSize objects in all.
//
// A derived class that overrides DestroyPoolItem calls DestroyAllItems in its
// own destructor: the base destructor can only reach the base DestroyPoolItem.
class QX2BASE_API TCMCustomPool : public TObject {
 public:
  TCMCustomPool(int32_t poolSize, int32_t maxSize);
  TCMCustomPool(const TCMCustomPool&) = delete;
  TCMCustomPool& operator=(const TCMCustomPool&) = delete;
  ~TCMCustomPool() override;

  // An object, or null when none became available within the timeout (milliseconds).
  TObject* Get(uint32_t timeout);
  // Takes back an object handed out by Get; anything else is ignored.
  void Release(TObject* object);

  void SetPoolSize(int32_t size);
  void SetMaxSize(int32_t size);
  int32_t GetPoolSize() const { return PoolSize; }
  int32_t GetMaxSize() const { return MaxSize; }
  int32_t GetPeak() const;
  int32_t GetAvailableCount() const;
  int32_t GetUsedCount() const;

  void LockPool() { Lock.lock(); }
  void UnLockPool() { Lock.unlock(); }

 protected:
  // A new object for the pool, or null.
  virtual TObject* CreatePoolItem() = 0;
  virtual void DestroyPoolItem(TObject* object);
  void DestroyAllItems();

  // Wakes the callers waiting in Get; called with the pool locked after a change.
  void PoolChanged() { Changed.notify_all(); }

  mutable std::recursive_mutex Lock;
  TChain Available{false};
  TChain Used{false};

 private:
  int32_t PoolSize;
  int32_t MaxSize;
  int32_t Peak = 0;
  std::condition_variable_any Changed;
};

// A pool that creates nothing: it hands out only the objects given to it with Add.
class QX2BASE_API TCMPool : public TCMCustomPool {
 public:
  using TCMCustomPool::TCMCustomPool;
  ~TCMPool() override;

  // Makes an object available (null is ignored).
  void Add(TObject* object);
  // Destroys an available object; an object in use is not touched.
  void Delete(TObject* object);

 protected:
  TObject* CreatePoolItem() override { return nullptr; }
};
