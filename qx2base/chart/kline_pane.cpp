#include "qx2base/chart/kline_pane.h"

#include "platform/ui/fonts.h"

#include <QMouseEvent>
#include <QPainter>

KlinePane::KlinePane(QWidget* parent)
    : QWidget(parent),
      layers_(new Tqx2DrawCanvas),
      drawer_(new TqxCommonKlineDrawer(qxui::makeFont(QStringLiteral("宋体"), -14),
                                       qxui::makeFont(QStringLiteral("宋体"), -12),
                                       qxui::makeFont(QStringLiteral("宋体"), -12))) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  TKlineDrawConfig& config = drawer_->DrawConfig();
  config.TitleFontColor = qxui::clYellow;
  config.AxisFontColor = qxui::clSilver;
  config.LabelFontColor = qxui::clWhite;
  layers_->Set_BackgroundColor(qxui::clBlack);
  layers_->OnTargetPainted = [this](const Tqx2Bounds& area) {
    update(QRect(area.Left, area.Top, area.Width, area.Height));
  };
  drawer_->Set_qxCanavs(layers_.get());
}

KlinePane::~KlinePane() {
  drawer_->Set_qxCanavs(nullptr);
  layers_->Set_DrawCanvas(nullptr);
}

void KlinePane::setPaneSize(int width, int height) {
  layers_->Set_DrawCanvas(nullptr);
  target_.reset();
  buffer_ = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  buffer_.fill(Qt::black);
  target_ = std::make_unique<qxui::Canvas>(&buffer_);
  layers_->Set_CanvasBounds(QX2Bounds(0, 0, width, height));
  layers_->Set_DrawCanvas(target_.get());
}

void KlinePane::resizeEvent(QResizeEvent* /*event*/) {
  if (buffer_.size() != size()) setPaneSize(width(), height());
}

void KlinePane::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.drawImage(event->rect(), buffer_, event->rect());
}

void KlinePane::mouseMoveEvent(QMouseEvent* event) { drawer_->SetMousePosition(event->position().toPoint()); }

void KlinePane::leaveEvent(QEvent* /*event*/) { drawer_->SetCrossPosition({-1, -1}); }
