// The K-line pane of a view: a common K-line drawer on the layered back buffer
// of a paint box; mouse moves go to the drawer, resizes to the canvas. The
// pane owns the drawer and detaches it from the canvas when it goes (each
// holds the other).
#pragma once

#include "qx2base/chart/layer_paint_box.h"
#include "qx2base/chart/un_commonKlineDrawer.h"
#include "qx2base/export.h"

class QX2BASE_API KlinePane : public TLayerPaintBox {
 public:
  explicit KlinePane(QWidget* parent = nullptr);
  ~KlinePane() override;

  TqxCommonKlineDrawer& drawer() { return *drawer_; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  qxcom::ComPtr<TqxCommonKlineDrawer> drawer_;
};
