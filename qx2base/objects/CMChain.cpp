/*
 * Implements a doubly linked list whose nodes keep gap-free indexes, and object pools built on two
 * such lists. A node's destructor unlinks it and renumbers the nodes after it, so Remove, Pop and
 * the pools drop a node simply by deleting it. The pools keep objects handed out in Used and idle
 * ones in Available, under one recursive lock. Get waits on a condition variable that Release,
 * SetMaxSize and TCMPool::Add signal. Neither pool chain owns its objects, so deleting their nodes
 * never frees an object.
 */
#include "qx2base/objects/CMChain.h"

#include <algorithm>
#include <chrono>

namespace {

TChainItem* makeChainItem() { return new TChainItem; }

}  // namespace

// ---- TChainItem ----

TChainItem::~TChainItem() {
  // The object is freed before unlinking. Pop clears Data first, so its object survives.
  if (Chain && Chain->OwnsObjects) delete Data;
  // Clear sets Removing so that no node renumbers the rest of a chain that is being discarded
  // whole.
  if (Chain && !Removing) Chain->Unlink(this);
}

// ---- TChainEnumerator ----

TChainEnumerator::TChainEnumerator(TChain* chain) : Chain(chain) { First(); }

void TChainEnumerator::First() { Current = Chain->GetFirst(); }

void TChainEnumerator::Last() { Current = Chain->GetLast(); }

void TChainEnumerator::Next() {
  if (Current) Current = Current->GetNext();
}

void TChainEnumerator::Prev() {
  if (Current) Current = Current->GetPrev();
}

TObject* TChainEnumerator::GetCurrent() const { return Current ? Current->GetData() : nullptr; }

// ---- TChain ----

TChain::TChain(bool ownsObjects) : OwnsObjects(ownsObjects) {}

TChain::~TChain() { Clear(); }

void TChain::SetItemClass(TChainItemClass itemClass) { ItemClass = itemClass; }

int32_t TChain::Add(TObject* object) {
  // The node is made and filled before the lock is taken; only the linking needs it.
  TChainItem* node = (ItemClass ? ItemClass : makeChainItem)();
  node->Chain = this;
  node->Data = object;
  std::lock_guard guard(Lock);
  node->Prev = Last;
  // The index follows the last node's, which keeps indexes 0..count-1. GetCount depends on this.
  node->Index = Last ? Last->Index + 1 : 0;
  if (Last) {
    Last->Next = node;
  } else {
    First = node;
  }
  Last = node;
  return node->Index;
}

TObject* TChain::Pop() {
  TChainItem* node = Last;
  if (!node) return nullptr;
  TObject* object = node->Data;
  node->Data = nullptr;
  // Deleting the node unlinks it through the destructor, so First and Last are updated there.
  delete node;
  return object;
}

// Deleting null does nothing when the object is absent.
void TChain::Remove(TObject* object) { delete FindChainItem(object); }

TChainItem* TChain::FindChainItem(const TObject* object) const {
  for (TChainItem* node = First; node; node = node->Next) {
    if (node->Data == object) return node;
  }
  return nullptr;
}

void TChain::Clear() {
  std::lock_guard guard(Lock);
  TChainItem* node = First;
  while (node) {
    TChainItem* next = node->Next;
    node->Removing = true;
    delete node;
    node = next;
  }
  First = nullptr;
  Last = nullptr;
}

TChainItem* TChain::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  // The walk starts from the nearer end. With ten nodes (0..9) the midpoint is 4: index 3 walks
  // forward from First, and index 7 walks back from Last.
  if (index < (First->Index + Last->Index) / 2) {
    for (TChainItem* node = First; node; node = node->Next) {
      if (node->Index == index) return node;
    }
  } else {
    for (TChainItem* node = Last; node; node = node->Prev) {
      if (node->Index == index) return node;
    }
  }
  return nullptr;
}

void TChain::Renumber(TChainItem* from, int32_t index) {
  for (TChainItem* node = from; node; node = node->Next) node->Index = index++;
}

void TChain::Unlink(TChainItem* node) {
  std::lock_guard guard(Lock);
  // The followers take over the leaving node's index. For A0 B1 C2, unlinking B gives C index 1.
  Renumber(node->Next, node->Index);
  if (First == node) First = node->Next;
  if (Last == node) Last = node->Prev;
  if (node->Prev) node->Prev->Next = node->Next;
  if (node->Next) node->Next->Prev = node->Prev;
  node->Prev = nullptr;
  node->Next = nullptr;
}

void TChain::MoveTo(TChainItem* node, TChainItem* target, bool after) {
  if (!node || node == target) return;
  std::lock_guard guard(Lock);
  if (!target) {
    // The recursive mutex lets this nested call take the lock again on the same thread.
    if (Last) MoveTo(node, Last, true);
    return;
  }
  if (node->Chain != this || target->Chain != this) return;

  TChainItem* oldNext = node->Next;
  const int32_t oldIndex = node->Index;
  if (First == node) First = node->Next;
  if (Last == node) Last = node->Prev;
  if (node->Prev) node->Prev->Next = node->Next;
  if (node->Next) node->Next->Prev = node->Prev;

  if (after) {
    node->Prev = target;
    node->Next = target->Next;
    if (target->Next) {
      target->Next->Prev = node;
    } else {
      Last = node;
    }
    target->Next = node;
  } else {
    node->Next = target;
    node->Prev = target->Prev;
    if (target->Prev) {
      target->Prev->Next = node;
    } else {
      First = node;
    }
    target->Prev = node;
  }

  // Renumber from whichever of the old successor and the moved node comes first.
  const int32_t movedIndex = node->Prev ? node->Prev->Index + 1 : 0;
  // Example: A0 B1 C2 D3, moving B after D. oldNext is C and oldIndex is 1; D still has index 3,
  // so movedIndex is 4. Renumbering from C gives C1 D2 B3. Moving D before B instead leaves
  // oldNext null, so renumbering starts at D with A's 0+1: D1 B2 C3.
  if (oldNext && oldIndex < movedIndex) {
    Renumber(oldNext, oldIndex);
  } else {
    Renumber(node, movedIndex);
  }
}

bool TChain::ForEach(const TChainCallback& callback, void* data) {
  std::lock_guard guard(Lock);
  bool Continue = true;
  // The lock is held across every callback. Because it is recursive, a callback on this thread may
  // call other locking chain methods.
  for (TChainItem* node = First; node && Continue; node = node->Next) callback(node, data, Continue);
  return Continue;
}

// ---- TCMCustomPool ----

TCMCustomPool::TCMCustomPool(int32_t poolSize, int32_t maxSize) : PoolSize(poolSize), MaxSize(maxSize) {}

TCMCustomPool::~TCMCustomPool() { DestroyAllItems(); }

void TCMCustomPool::DestroyPoolItem(TObject* object) { delete object; }

void TCMCustomPool::DestroyAllItems() {
  std::lock_guard guard(Lock);
  // Pop frees only the node; DestroyPoolItem then frees the object.
  for (TChain* chain : {&Used, &Available}) {
    while (TObject* object = chain->Pop()) DestroyPoolItem(object);
  }
}

TObject* TCMCustomPool::Get(uint32_t timeout) {
  using Clock = std::chrono::steady_clock;
  // The wait ends once more whole milliseconds than the timeout have passed.
  const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t{timeout} + 1);
  std::unique_lock guard(Lock);
  for (;;) {
    // A new object is made only when none is idle and fewer than MaxSize are in use. A null from
    // CreatePoolItem leaves the caller waiting.
    if (Available.IsEmpty() && Used.GetCount() < MaxSize) {
      if (TObject* created = CreatePoolItem()) Available.Add(created);
    }
    Peak = std::max(Peak, Available.GetCount() + Used.GetCount());
    if (!Available.IsEmpty()) {
      TChainItem* node = Available.GetFirst();
      TObject* object = node->GetData();
      Used.Add(object);
      // Removes the object's node from Available without freeing the object, which is now listed
      // in Used.
      delete node;
      return object;
    }
    // A wake-up before the deadline, whether spurious or from PoolChanged, loops back and checks
    // again.
    if (Changed.wait_until(guard, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
      return nullptr;
    }
  }
}

void TCMCustomPool::Release(TObject* object) {
  std::lock_guard guard(Lock);
  TChainItem* node = Used.FindChainItem(object);
  if (!node) return;
  delete node;
  // Counts after the node is gone. With PoolSize 2 and two objects in use, the returned object is
  // kept, since one in use is below 2.
  if (Available.GetCount() + Used.GetCount() < PoolSize) {
    Available.Add(object);
  } else {
    DestroyPoolItem(object);
  }
  PoolChanged();
}

void TCMCustomPool::SetPoolSize(int32_t size) {
  size = std::max(size, 0);
  std::lock_guard guard(Lock);
  if (size == PoolSize) return;
  PoolSize = size;
  // Only idle objects are destroyed; objects in use stay, even when they exceed the new size.
  while (!Available.IsEmpty() && Available.GetCount() + Used.GetCount() > PoolSize) {
    TChainItem* node = Available.GetFirst();
    TObject* object = node->GetData();
    delete node;
    DestroyPoolItem(object);
  }
}

void TCMCustomPool::SetMaxSize(int32_t size) {
  std::lock_guard guard(Lock);
  // MaxSize never drops below PoolSize. Waiters are woken because Get may now create objects.
  MaxSize = std::max(size, PoolSize);
  PoolChanged();
}

int32_t TCMCustomPool::GetPeak() const {
  std::lock_guard guard(Lock);
  return Peak;
}

int32_t TCMCustomPool::GetAvailableCount() const {
  std::lock_guard guard(Lock);
  return Available.GetCount();
}

int32_t TCMCustomPool::GetUsedCount() const {
  std::lock_guard guard(Lock);
  return Used.GetCount();
}

// ---- TCMPool ----

TCMPool::~TCMPool() = default;

void TCMPool::Add(TObject* object) {
  if (!object) return;
  std::lock_guard guard(Lock);
  // No PoolSize check applies here, so Add can raise the total above PoolSize.
  Available.Add(object);
  PoolChanged();
}

void TCMPool::Delete(TObject* object) {
  if (!object) return;
  std::lock_guard guard(Lock);
  TChainItem* node = Available.FindChainItem(object);
  if (!node) return;
  delete node;
  DestroyPoolItem(object);
}
