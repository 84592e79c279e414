// The stored layout of the market browser's grid ("Viewer"): column order,
// widths and visibility of both bands as versioned bytes of our own.
#pragma once

#include <QByteArray>

namespace qxui {
class FrozenTableView;
}

namespace mb {

QByteArray SaveGridLayout(const qxui::FrozenTableView& grid);
// False, leaving the grid as it was, when the bytes are not a layout of
// this grid (another format, another version, another column count).
bool RestoreGridLayout(qxui::FrozenTableView& grid, const QByteArray& layout);

}  // namespace mb
