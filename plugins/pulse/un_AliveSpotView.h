// The three views of the alive-spot map: the bull-and-bear map "牛熊分析"
// (SST across, BPR up), the space panel "空间分析" (the spots ranked by BPR[4]
// from bottom to top, with bars of the moving average of MAR) and the time
// panel "时间分析" (ranked by SST[4] from left to right, vertical bars). Each
// lays itself out on resizes, paints onto its back buffer, shows hover texts
// and turns a dragged rectangle into a capture.
#pragma once

#include "plugins/pulse/un_AliveSpot.h"
#include "plugins/pulse/un_AliveSpotLayout.h"
#include "qx2base/frames/CMPaint.h"
#include "qx2base/routines/un_qxPublic.h"

#include <array>

class TAliveSpotCaptureArea;

// What the views, the capture area and the toolbar read from and ask of the
// frame that holds them.
class TAliveSpotViewHost {
 public:
  virtual TAliveSpots& Spots() = 0;
  virtual const TAliveSpotOpt& Options() const = 0;
  virtual const TAliveSpotScales& Scales() const = 0;
  virtual const TAliveSpots::TList& DrawList() const = 0;
  // The current spot when it has data for the viewed day, else null.
  virtual TAliveSpotEx* CurrentSpot() const = 0;
  virtual void SetCurrentSpot(TAliveSpotEx* Spot) = 0;
  virtual TAliveSpotEx* SpotAt(QPoint Point) const = 0;
  virtual bool Loading() const = 0;
  // 0 without a date server or with an empty range.
  virtual int32_t ViewedDate() const = 0;
  virtual void StepDay(bool Forward) = 0;
  // Bit 0 the map, bit 1 the time panel, bit 2 the space panel.
  virtual void InvalidateViews(int Flags) = 0;
  virtual void RebuildDrawOrder() = 0;
  // The spots marked for board slots 1 to 3.
  virtual std::array<TAliveSpots::TList, 3>& BoardSlotLists() = 0;
  // The capture area in place of the candlestick pane, or the pane back
  // (showing the current spot or the composite index).
  virtual void ShowCaptureArea(bool Visible) = 0;
  // The frame takes the keyboard focus (a press in a view).
  virtual void TakeFocus() = 0;
  // The three views turn white for good (Ctrl+W in the stock list).
  virtual void WhitenViews() = 0;

 protected:
  ~TAliveSpotViewHost() = default;
};

// Invalidation flags of TAliveSpotViewHost::InvalidateViews.
enum : int { ivMap = 1, ivTime = 2, ivSpace = 4 };

// The value of a pixel, 0 when the mapper has no scale.
double MapperValue(Iqx2ValuePosMapper& Mapper, int32_t Pos);
int32_t MapperPos(Iqx2ValuePosMapper& Mapper, double Value);

// Width and height of a rectangle that excludes its right and bottom edge.
inline int32_t RectWidth(const TRect& R) { return R.Right - R.Left; }
inline int32_t RectHeight(const TRect& R) { return R.Bottom - R.Top; }
inline bool RectHolds(const TRect& R, QPoint P) {
  return P.x() >= R.Left && P.x() < R.Right && P.y() >= R.Top && P.y() < R.Bottom;
}

// What the three views share: the host, the capture area, the drag of a
// capture rectangle (clamped to the view while the button is down) and the
// dotted drag frame painted over the view.
class TAliveSpotPanel : public TCMPaint {
 public:
  TAliveSpotPanel(TAliveSpotViewHost& Host, TAliveSpotCaptureArea& Capture, QWidget* Parent);

 protected:
  // The view's painting, before the drag frame.
  virtual void Paint(qxui::Canvas& Canvas) = 0;
  virtual void Hover(QPoint Point) = 0;
  // The button went up after a drag over the normalised rectangle R.
  virtual void DragDone(const TRect& R, QPoint Release) = 0;

  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

  // The pixel range changes, the value range stays.
  static void SetPixelRange(Iqx2ValuePosMapper& Mapper, int32_t MinPos, int32_t MaxPos);
  // The view's client rectangle shrunk by 4 pixels.
  TRect Inner() const;
  // One line of text in the font's height.
  static int32_t LineHeight(const QFont& Font);
  static int32_t TextWidth(const QFont& Font, const QString& Text);
  // A horizontal or vertical line of two pixels (at Y and Y - 1, or X and X - 1).
  static void DoubleLine(qxui::Canvas& Canvas, QPoint From, QPoint To, bool Vertical);
  void UseFont(qxui::Canvas& Canvas, const TAliveSpotFont& Font) const;
  // The hover text on one line at the bottom centre of the rectangle.
  void PaintHoverLine(qxui::Canvas& Canvas, const QString& Text, const TRect& Box) const;

  TAliveSpotViewHost& Host;
  TAliveSpotCaptureArea& Capture;

 private:
  void InvalidateDragFrame();

  bool Dragging_ = false;
  QPoint DragStart, DragEnd;
};

// The bull-and-bear map (pnlOxBear).
class TAliveSpotMapView final : public TAliveSpotPanel {
 public:
  TAliveSpotMapView(TAliveSpotViewHost& Host, TAliveSpotCaptureArea& Capture, QWidget* Parent = nullptr);

  const TRect& MapRect() const { return MapRect_; }
  double Zoom() const { return Zoom_; }
  double CenterX() const { return CenterX_; }
  double CenterY() const { return CenterY_; }
  QString ValueHoverText() const { return ValueHoverText_; }
  QString SpotHoverText() const { return SpotHoverText_; }

  // The map's pixel ranges from the zoom and the centre; every spot with data
  // is placed anew and the map repainted.
  void ScaleMap();
  // The frame's keys for the map: reset, pan, zoom and Ctrl+arrow day steps.
  // Answers whether the key was consumed.
  bool HandleKey(const QKeyEvent& Key);

 protected:
  void Paint(qxui::Canvas& Canvas) override;
  void Hover(QPoint Point) override;
  void DragDone(const TRect& R, QPoint Release) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

 private:
  void LayoutMap();
  void PaintFrame(qxui::Canvas& Canvas);
  void PaintCaptureBand(qxui::Canvas& Canvas);
  void PaintGrid(qxui::Canvas& Canvas);
  void PaintZeroLines(qxui::Canvas& Canvas);
  void PaintSpots(qxui::Canvas& Canvas);
  void PaintHoverTexts(qxui::Canvas& Canvas);
  void ClearHover();

  TRect MapRect_{};
  double Zoom_ = 1, CenterX_ = 0.5, CenterY_ = 0.5;
  QString ValueHoverText_, SpotHoverText_;
  QRect ValueHoverRect, SpotHoverRect;
};

// A side panel: its plot ranks the spots, a text line under it shows the
// hover text.
class TAliveSpotSidePanel : public TAliveSpotPanel {
 public:
  using TAliveSpotPanel::TAliveSpotPanel;

  const TRect& PlotRect() const { return PlotRect_; }
  QString HoverText() const { return HoverText_; }

 protected:
  // The plot and the text line anew from the panel's size.
  virtual void LayoutPanel() = 0;
  void resizeEvent(QResizeEvent* Event) override;

  TRect PlotRect_{}, TextRect{};
  QString HoverText_;
};

// The space panel (pnlBPR).
class TAliveSpotSpacePanel final : public TAliveSpotSidePanel {
 public:
  using TAliveSpotSidePanel::TAliveSpotSidePanel;

 protected:
  void Paint(qxui::Canvas& Canvas) override;
  void Hover(QPoint Point) override;
  void DragDone(const TRect& R, QPoint Release) override;
  void LayoutPanel() override;

 private:
  void PaintBar(qxui::Canvas& Canvas, const TAliveSpotEx& Spot, int32_t Y) const;
};

// The time panel (pnlSST).
class TAliveSpotTimePanel final : public TAliveSpotSidePanel {
 public:
  using TAliveSpotSidePanel::TAliveSpotSidePanel;

  // The x of rank K of N.
  int32_t RankX(int32_t K, int32_t N) const;

 protected:
  void Paint(qxui::Canvas& Canvas) override;
  void Hover(QPoint Point) override;
  void DragDone(const TRect& R, QPoint Release) override;
  void LayoutPanel() override;

 private:
  void PaintBar(qxui::Canvas& Canvas, const TAliveSpotEx& Spot, int32_t X) const;
};

// The time panel's first level: Round(Sst4 / 240 - 0.5) x 240 (half to even)
// for a positive SST[4] of the top rank, else 0.
int32_t TimeLevelStart(int32_t Sst4);
// A BPR label: "-" and the absolute value, "0.0" above 100, else "0.00".
QString BprLabel(double Value);
