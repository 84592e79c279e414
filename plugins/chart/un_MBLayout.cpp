#include "plugins/chart/un_MBLayout.h"

#include "platform/ui/frozen_table.h"

#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>

namespace mb {

namespace {
constexpr quint32 kMagic = 0x514D4231;  // "QMB1"
constexpr quint16 kVersion = 1;
}  // namespace

QByteArray SaveGridLayout(const qxui::FrozenTableView& grid) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << kMagic << kVersion << qint32(grid.horizontalHeader()->count()) << grid.horizontalHeader()->saveState()
      << grid.frozenView()->horizontalHeader()->saveState();
  return bytes;
}

bool RestoreGridLayout(qxui::FrozenTableView& grid, const QByteArray& layout) {
  QDataStream in(layout);
  quint32 magic = 0;
  quint16 version = 0;
  qint32 columns = -1;
  QByteArray main, frozen;
  in >> magic >> version >> columns >> main >> frozen;
  if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion ||
      columns != grid.horizontalHeader()->count())
    return false;
  const QByteArray before = grid.horizontalHeader()->saveState();
  if (!grid.horizontalHeader()->restoreState(main)) return false;
  if (!grid.frozenView()->horizontalHeader()->restoreState(frozen)) {
    grid.horizontalHeader()->restoreState(before);
    return false;
  }
  grid.setFrozenColumnCount(grid.frozenColumnCount());  // widths of the fixed band
  return true;
}

}  // namespace mb
