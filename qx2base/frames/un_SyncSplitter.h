// Splitters that move together: when the user moves one, the others take
// the same pane sizes, so panes in parallel columns stay equal. Two forms:
// a pair of TSyncSplitter partners, or a TSplitterSynchronizer over any
// number of splitters. A splitter that is being brought in line is marked
// busy and passes nothing on, so no move comes back.
#pragma once

#include "qx2base/export.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <memory>
#include <vector>

class QX2BASE_API TSyncSplitter : public QObject {
 public:
  explicit TSyncSplitter(QSplitter* Splitter = nullptr, QObject* parent = nullptr);
  ~TSyncSplitter() override;

  void SetSplitter(QSplitter* Splitter);
  QSplitter* Splitter() const { return Splitter_; }

  // Both objects of a pair point to each other.
  QPointer<TSyncSplitter> Partner;
  bool Busy = false;

 private:
  void SplitterMoved();

  QPointer<QSplitter> Splitter_;
  QMetaObject::Connection Hook;
};

class QX2BASE_API TSplitterSynchronizer : public QObject {
 public:
  explicit TSplitterSynchronizer(QObject* parent = nullptr);
  ~TSplitterSynchronizer() override;

  void Add(QSplitter* Splitter);
  void Remove(QSplitter* Splitter);
  void Clear();
  int Count() const { return int(Items.size()); }

 private:
  struct TSplitterItem {
    QPointer<QSplitter> Splitter;
    bool Busy = false;
    QMetaObject::Connection Moved;
    QMetaObject::Connection Destroyed;
  };

  void InternalRemove(size_t Index);
  void BroadCast(const TSplitterItem* Source);

  std::vector<std::unique_ptr<TSplitterItem>> Items;
};
