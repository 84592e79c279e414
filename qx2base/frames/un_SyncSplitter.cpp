/*
 * Keeps splitters' pane sizes in step: a TSyncSplitter copies its splitter's moves to its Partner,
 * and a TSplitterSynchronizer copies any member's move to every other member. Both copy through
 * followSizes and set the target's Busy flag around the copy.
 */
#include "qx2base/frames/un_SyncSplitter.h"

namespace {

// Gives the target the source's pane sizes; splitters with another number
// of panes are left alone. Setting sizes emits no move, so nothing echoes.
void followSizes(QSplitter* target, const QSplitter* source) {
  if (target && source && target->count() == source->count()) target->setSizes(source->sizes());
}

}  // namespace

TSyncSplitter::TSyncSplitter(QSplitter* Splitter, QObject* parent) : QObject(parent) { SetSplitter(Splitter); }

TSyncSplitter::~TSyncSplitter() { SetSplitter(nullptr); }

void TSyncSplitter::SetSplitter(QSplitter* Splitter) {
  // Returning early on the same splitter keeps Hook intact; otherwise the old connection is
  // dropped before a new one is made, so at most one splitter feeds this object.
  if (Splitter == Splitter_) return;
  disconnect(Hook);
  Splitter_ = Splitter;
  if (Splitter) Hook = connect(Splitter, &QSplitter::splitterMoved, this, [this] { SplitterMoved(); });
}

void TSyncSplitter::SplitterMoved() {
  // Busy is set on the partner, not here, so that a move reported by the partner's splitter during
  // the copy stops at its Busy check.
  if (!Partner || Busy) return;
  Partner->Busy = true;
  followSizes(Partner->Splitter(), Splitter_);
  Partner->Busy = false;
}

TSplitterSynchronizer::TSplitterSynchronizer(QObject* parent) : QObject(parent) {}

TSplitterSynchronizer::~TSplitterSynchronizer() { Clear(); }

void TSplitterSynchronizer::Add(QSplitter* Splitter) {
  if (!Splitter) return;
  auto item = std::make_unique<TSplitterItem>();
  TSplitterItem* raw = item.get();
  raw->Splitter = Splitter;
  // The lambdas hold the raw item pointer; InternalRemove disconnects both connections before
  // erasing the item.
  raw->Moved = connect(Splitter, &QSplitter::splitterMoved, this, [this, raw] {
    if (!raw->Busy) BroadCast(raw);
  });
  // A destroyed splitter leaves the synchronizer.
  raw->Destroyed = connect(Splitter, &QObject::destroyed, this, [this, raw] {
    // The item is found by address, since its index shifts as other items are removed.
    for (size_t i = 0; i < Items.size(); ++i) {
      if (Items[i].get() == raw) {
        InternalRemove(i);
        return;
      }
    }
  });
  Items.push_back(std::move(item));
}

void TSplitterSynchronizer::Remove(QSplitter* Splitter) {
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Items[i]->Splitter == Splitter) {
      InternalRemove(i);
      return;
    }
  }
}

void TSplitterSynchronizer::InternalRemove(size_t Index) {
  disconnect(Items[Index]->Moved);
  disconnect(Items[Index]->Destroyed);
  Items.erase(Items.begin() + std::ptrdiff_t(Index));
}

void TSplitterSynchronizer::Clear() {
  while (!Items.empty()) InternalRemove(Items.size() - 1);
}

// With Source at 100/300, a two-pane member takes 100/300 and a three-pane member keeps its sizes.
void TSplitterSynchronizer::BroadCast(const TSplitterItem* Source) {
  for (const std::unique_ptr<TSplitterItem>& item : Items) {
    if (item.get() == Source) continue;
    item->Busy = true;
    followSizes(item->Splitter, Source->Splitter);
    item->Busy = false;
  }
}
