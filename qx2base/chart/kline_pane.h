// The K-line pane of a view: a common K-line drawer on a layered draw canvas
// whose target is a back buffer, shown by the paint event; mouse moves go to the
// drawer, resizes to the canvas. The pane owns the canvas and the drawer and
// breaks the reference cycle between them (each holds the other) when it goes.
#pragma once

#include "qx2base/chart/un_QX2_DrawCanvas.h"
#include "qx2base/chart/un_commonKlineDrawer.h"
#include "qx2base/export.h"

#include <QImage>
#include <QWidget>
#include <memory>

class QX2BASE_API KlinePane : public QWidget {
 public:
  explicit KlinePane(QWidget* parent = nullptr);
  ~KlinePane() override;

  TqxCommonKlineDrawer& drawer() { return *drawer_; }
  Tqx2DrawCanvas& layers() { return *layers_; }
  const QImage& backBuffer() const { return buffer_; }
  // Resizes at once (also without a shown window).
  void setPaneSize(int width, int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage buffer_;
  std::unique_ptr<qxui::Canvas> target_;
  qxcom::ComPtr<Tqx2DrawCanvas> layers_;
  qxcom::ComPtr<TqxCommonKlineDrawer> drawer_;
};
