#pragma once

// Drawing helpers the K-line window's painters share: pens, lines and
// one-line labels on a layer's canvas, and what they read of the date server.

#include "plugins/chart/un_KlineWindowState.h"

namespace klinepaint {

constexpr qxui::TColor kYellow = 0x00FFFF, kRed = 0x0000FF, kFuchsia = 0xFF00FF, kBlue = 0xFF0000, kAqua = 0xFFFF00,
                       kWhite = 0xFFFFFF;

inline void drawLine(qxui::Canvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

inline void setPen(qxui::Canvas& canvas, qxui::TColor color, qxui::PenStyle style = qxui::PenStyle::Solid) {
  canvas.pen = {color, 1, style, qxui::PenMode::Copy};
}

// Text bottom-aligned on one line in Box; answers the text's width.
inline int drawLabel(qxui::Canvas& canvas, const QFont& font, qxui::TColor color, const QString& text, QRect box,
                     unsigned align = qxui::DT_LEFT) {
  canvas.font = font;
  canvas.fontColor = color;
  canvas.brush.style = qxui::BrushStyle::Clear;
  canvas.DrawText(text, box, align | qxui::DT_BOTTOM | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
  return canvas.TextWidth(text);
}

inline QRect edges(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

// Half to the even neighbour, as the quarter pane's positions round.
inline int roundEven(double v) { return int(std::nearbyint(v)); }

inline Iqx2DateServer* serverOf(const TKlineWindowState& window) {
  return window.Drawer ? window.Drawer->Get_DateServer() : nullptr;
}

inline bool serverEmpty(Iqx2DateServer* server) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  return !server || FAILED(server->Get_IsEmpty(&empty)) || (empty != VARIANT_FALSE);
}

inline int32_t serverValue(Iqx2DateServer& server, HRESULT (Iqx2DateServer::*getter)(int32_t*)) {
  int32_t value = 0;
  (server.*getter)(&value);
  return value;
}

}  // namespace klinepaint
