// The stored layout of the market browser's grid ("Viewer"): column order,
// widths and visibility of both bands and the grid's filter, as versioned
// bytes of our own.
#pragma once

#include <QByteArray>

namespace qxui {
class FrozenTableView;
}

namespace mb {

struct TMBFilter;

QByteArray SaveGridLayout(const qxui::FrozenTableView& grid, const TMBFilter* filter = nullptr);
// False, leaving the grid and the filter as they were, when the bytes are
// not a layout of this grid (another format, another version, another
// column count, a damaged filter). The filter read back is switched off.
bool RestoreGridLayout(qxui::FrozenTableView& grid, const QByteArray& layout, TMBFilter* filter = nullptr);

}  // namespace mb
