// An owner-drawn surface: its user paints everything in OnPaint onto the
// control's back buffer; the control only prepares the canvas (font, brush
// in the control's colour, pen width 1) and, with FillClient, clears it first.
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/color.h"
#include "qx2base/export.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

// Key groups a control asks to receive instead of the focus navigation.
enum : uint32_t {
  DLGC_WANTARROWS = 0x1,
  DLGC_WANTTAB = 0x2,
  DLGC_WANTALLKEYS = 0x4,
  DLGC_WANTCHARS = 0x80,
};

class QX2BASE_API TCMPaint : public QWidget {
 public:
  explicit TCMPaint(QWidget* parent = nullptr);

  std::function<void(qxui::Canvas& Canvas)> OnPaint;
  bool FillClient = false;
  // The keys the control takes; arrows, Tab, characters and Enter/Esc that
  // it does not claim go to the focus navigation or to the parent.
  uint32_t KeyMask = DLGC_WANTARROWS | DLGC_WANTCHARS;

  qxui::TColor Color() const { return Color_; }
  void SetColor(qxui::TColor Value);
  // What was painted last (the back buffer, at the screen's device pixel ratio).
  const QImage& BackBuffer() const { return Buffer; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  qxui::TColor Color_ = qxui::clWindow;
  QImage Buffer;
};
