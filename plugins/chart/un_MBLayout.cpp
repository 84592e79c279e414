/*
 * Serialises the grid's header layout and filter into a QDataStream record and reads one back.
 * SaveGridLayout writes magic, version, column count, both header states and then the filter.
 * RestoreGridLayout checks that prefix before it changes anything, and applies the filter only
 * once both headers are restored.
 */
#include "plugins/chart/un_MBLayout.h"

#include "platform/ui/frozen_table.h"
#include "plugins/chart/un_MBFilter.h"

#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>

namespace mb {

namespace {
constexpr quint32 kMagic = 0x514D4231;  // "QMB1"
constexpr quint16 kVersion = 2;         // 1 had no filter
}  // namespace

QByteArray SaveGridLayout(const qxui::FrozenTableView& grid, const TMBFilter* filter) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << kMagic << kVersion << qint32(grid.horizontalHeader()->count()) << grid.horizontalHeader()->saveState()
      << grid.frozenView()->horizontalHeader()->saveState();
  // Without a filter a default TMBFilter is written, so every version-2 record carries one.
  WriteMBFilter(out, filter ? *filter : TMBFilter{});
  return bytes;
}

bool RestoreGridLayout(qxui::FrozenTableView& grid, const QByteArray& layout, TMBFilter* filter) {
  QDataStream in(layout);
  quint32 magic = 0;
  quint16 version = 0;
  qint32 columns = -1;
  QByteArray main, frozen;
  in >> magic >> version >> columns >> main >> frozen;
  // Stream errors, a wrong magic, versions outside 1..kVersion, or a column count that differs
  // from the grid all reject the bytes.
  if (in.status() != QDataStream::Ok || magic != kMagic || version < 1 || version > kVersion ||
      columns != grid.horizontalHeader()->count())
    return false;
  TMBFilter stored;
  // A version-1 record holds no filter, so stored stays default-constructed.
  if (version >= 2 && !ReadMBFilter(in, stored)) return false;
  const QByteArray before = grid.horizontalHeader()->saveState();
  if (!grid.horizontalHeader()->restoreState(main)) return false;
  if (!grid.frozenView()->horizontalHeader()->restoreState(frozen)) {
    // The main header is put back as it was, so a failed frozen restore does not leave the two
    // bands out of step.
    grid.horizontalHeader()->restoreState(before);
    return false;
  }
  // Setting the same frozen count again makes the view re-apply the widths of its fixed band.
  grid.setFrozenColumnCount(grid.frozenColumnCount());  // widths of the fixed band
  // The caller's filter is touched only after every step has succeeded.
  if (filter) *filter = std::move(stored);
  return true;
}

}  // namespace mb
