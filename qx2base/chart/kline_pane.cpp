/*
 * Builds the pane's K-line drawer with yellow titles, silver axis text and white labels. It
 * attaches the drawer to the paint box's layered canvas and passes mouse position changes to it.
 */
#include "qx2base/chart/kline_pane.h"

#include "platform/ui/fonts.h"

#include <QMouseEvent>

KlinePane::KlinePane(QWidget* parent)
    : TLayerPaintBox(parent),
      drawer_(new TqxCommonKlineDrawer(qxui::makeFont(QStringLiteral("宋体"), -14),
                                       qxui::makeFont(QStringLiteral("宋体"), -12),
                                       qxui::makeFont(QStringLiteral("宋体"), -12))) {
  TKlineDrawConfig& config = drawer_->DrawConfig();
  config.TitleFontColor = qxui::clYellow;
  config.AxisFontColor = qxui::clSilver;
  config.LabelFontColor = qxui::clWhite;
  drawer_->Set_qxCanavs(&Layers());
}

KlinePane::~KlinePane() { drawer_->Set_qxCanavs(nullptr); }

void KlinePane::mouseMoveEvent(QMouseEvent* event) { drawer_->SetMousePosition(event->position().toPoint()); }

// When the mouse leaves, the cross position is set to (-1, -1) instead of keeping the last point
// inside.
void KlinePane::leaveEvent(QEvent* /*event*/) { drawer_->SetCrossPosition({-1, -1}); }
