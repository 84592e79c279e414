// A panel painted by its user: OnCustomDraw may take over the panel's own
// drawing (bevel and caption), OnPaint draws on top. A click gives it the
// keyboard focus; it receives the arrow keys.
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/color.h"
#include "qx2base/export.h"

#include <QFrame>
#include <QImage>
#include <QString>
#include <functional>

class QX2BASE_API TPaintPanel : public QFrame {
 public:
  explicit TPaintPanel(QWidget* parent = nullptr);

  std::function<void(qxui::Canvas& Canvas)> OnPaint;
  std::function<void(qxui::Canvas& Canvas, bool& ADone)> OnCustomDraw;

  bool FocusOnMouseDown() const { return FocusOnMouseDown_; }
  void SetFocusOnMouseDown(bool Value) { FocusOnMouseDown_ = Value; }

  QString Caption;
  qxui::TColor Color = qxui::clBtnFace;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintAsPanel(qxui::Canvas& Canvas);

  bool FocusOnMouseDown_ = true;
  QImage Buffer;
};
