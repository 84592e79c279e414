/*
 * Paints and handles input for the alive-spot map view and its two side panels. TAliveSpotPanel is
 * the shared base: it tracks the mouse for Hover and draws a focus frame while the left button
 * drags. On release it passes the rectangle to the subclass's DragDone, which sets that kind's
 * capture range on the capture area or clears it. The map view places each spot at (SST, BPR)
 * through the host's scale mappers and recomputes their pixel ranges from zoom and centre. The
 * space panel ranks spots by Bpr4 from bottom to top, and the time panel ranks them by Sst4 from
 * left to right.
 */
#include "plugins/pulse/un_AliveSpotView.h"

#include "platform/ui/rounding.h"
#include "plugins/pulse/un_AliveSpotCapture.h"
#include "qx2base/routines/un_qx1Compatible.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

namespace {

using namespace qxui;

// Each zoom key multiplies or divides the zoom by 0.8; three "+" presses give 1/0.8^3, about 1.95.
constexpr double kZoomStep = 0.8;
// An arrow press pans by 10 pixels of the map rectangle, stored as a fraction of its width or
// height.
constexpr int32_t kPanPixels = 10;
// Step in SST between the time panel's dotted level lines.
constexpr int32_t kTimeLevelStep = 240;

QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

TRect Shrunk(const TRect& R, int32_t By) { return {R.Left + By, R.Top + By, R.Right - By, R.Bottom - By}; }

void SetPen(Canvas& Canvas, TColor Colour, PenStyle Style, int Width = 1) {
  Canvas.pen = Pen{Colour, Width, Style, PenMode::Copy};
}

void Line(Canvas& Canvas, QPoint From, QPoint To) {
  Canvas.MoveTo(From.x(), From.y());
  Canvas.LineTo(To.x(), To.y());
}

void FillBox(Canvas& Canvas, const TRect& R, TColor Colour) {
  Canvas.brush = Brush{Colour, BrushStyle::Solid};
  Canvas.FillRect(ToQRect(R));
}

// The pixels of a solid one-pixel line along an axis from From towards To,
// To left out, filled as one rectangle: thousands of bars stay cheap.
void Bar(Canvas& Canvas, QPoint From, QPoint To, TColor Colour) {
  // Both directions include From and leave out To: From.x 10, To.x 4 gives [5, 11), pixels 5 to
  // 10.
  const auto span = [](int a, int b) { return b > a ? std::pair{a, b} : std::pair{b + 1, a + 1}; };
  if (From == To) return;
  if (From.y() == To.y()) {
    const auto [left, right] = span(From.x(), To.x());
    FillBox(Canvas, {left, From.y(), right, From.y() + 1}, Colour);
  } else {
    const auto [top, bottom] = span(From.y(), To.y());
    FillBox(Canvas, {From.x(), top, From.x() + 1, bottom}, Colour);
  }
}

// Text of the views is drawn with a clear brush.
void TextIn(Canvas& Canvas, const QString& Text, TRect Box, unsigned Flags) {
  // A clear brush keeps text from erasing the bars and lines under it.
  Canvas.brush.style = BrushStyle::Clear;
  QRect r = ToQRect(Box);
  Canvas.DrawText(Text, r, Flags | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
}

TColor LevelColour(const TAliveSpotOpt& Opt, int32_t Level) {
  if (Level < 0) return Opt.LevelBelowColour;
  return Level > 0 ? Opt.LevelAboveColour : Opt.LevelZeroColour;
}

}  // namespace

// Rounds a positive Sst4 down to a multiple of 240: 700/240 - 0.5 is about 2.42, which rounds to
// 2, giving 480; zero or below gives 0.
int32_t TimeLevelStart(int32_t Sst4) {
  return Sst4 > 0 ? int32_t(Round(double(Sst4) / kTimeLevelStep - 0.5)) * kTimeLevelStep : 0;
}

QString BprLabel(double Value) { return QString::fromStdU16String(FormatWithUnits(0, 0, Value)); }

// ---- the common panel ----

TAliveSpotPanel::TAliveSpotPanel(TAliveSpotViewHost& Host, TAliveSpotCaptureArea& Capture, QWidget* Parent)
    : TCMPaint(Parent), Host(Host), Capture(Capture) {
  // The base panels take no focus; a press calls Host.TakeFocus instead. Mouse tracking makes
  // Hover run without a button held.
  SetColor(clBlack);
  FillClient = true;
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  // The drag frame is drawn after Paint so it lies above everything else.
  OnPaint = [this](Canvas& Canvas) {
    Paint(Canvas);
    if (Dragging_) ::DrawFocusRect(Canvas, DragStart, DragEnd, clWhite);
  };
}

void TAliveSpotPanel::mousePressEvent(QMouseEvent* Event) {
  // Focus is taken for any button, before the left-button check.
  Host.TakeFocus();
  if (Event->button() != Qt::LeftButton) return;
  Dragging_ = true;
  DragStart = DragEnd = Event->position().toPoint();
}

void TAliveSpotPanel::mouseMoveEvent(QMouseEvent* Event) {
  if (Dragging_) {
    // The pointer is not confined to the view while dragging: the corner is
    // kept inside it instead.
    InvalidateDragFrame();
    const QPoint p = Event->position().toPoint();
    // The max with 0 keeps clamp's bounds ordered when the widget has zero size.
    DragEnd = QPoint(std::clamp(p.x(), 0, std::max(width() - 1, 0)), std::clamp(p.y(), 0, std::max(height() - 1, 0)));
    InvalidateDragFrame();
  }
  Hover(Event->position().toPoint());
}

void TAliveSpotPanel::mouseReleaseEvent(QMouseEvent* Event) {
  // Only the left button's release ends a drag; other buttons are ignored.
  if (!Dragging_ || Event->button() != Qt::LeftButton) return;
  Dragging_ = false;
  InvalidateDragFrame();
  DragDone(MakeRect(DragStart, DragEnd), Event->position().toPoint());
}

// Normalised because DragEnd may lie left of or above DragStart; widened by a pixel so the frame's
// edge lines are repainted too.
void TAliveSpotPanel::InvalidateDragFrame() { update(QRect(DragStart, DragEnd).normalized().adjusted(-1, -1, 1, 1)); }

double MapperValue(Iqx2ValuePosMapper& Mapper, int32_t Pos) {
  float value = 0;
  // A failed lookup reads as 0.
  return SUCCEEDED(Mapper.GetValue(Pos, &value)) ? value : 0.0;
}

int32_t MapperPos(Iqx2ValuePosMapper& Mapper, double Value) {
  int32_t pos = 0;
  Mapper.GetPos(float(Value), &pos);
  return pos;
}

// Keeps the mapper's value range and changes only its pixel range; a MaxPos below MinPos, as for
// the BPR y axis, puts higher values higher up.
void TAliveSpotPanel::SetPixelRange(Iqx2ValuePosMapper& Mapper, int32_t MinPos, int32_t MaxPos) {
  float low = 0, high = 0;
  Mapper.Get_MinValue(&low);
  Mapper.Get_MaxValue(&high);
  Mapper.InitMap(low, high, MinPos, MaxPos);
}

TRect TAliveSpotPanel::Inner() const { return Shrunk(TRect{0, 0, width(), height()}, 4); }

int32_t TAliveSpotPanel::LineHeight(const QFont& Font) { return QFontMetrics(Font).height(); }

int32_t TAliveSpotPanel::TextWidth(const QFont& Font, const QString& Text) {
  return QFontMetrics(Font).horizontalAdvance(Text);
}

void TAliveSpotPanel::DoubleLine(Canvas& Canvas, QPoint From, QPoint To, bool Vertical) {
  // The second line runs one pixel left for a vertical line and one pixel up for a horizontal one,
  // making it two pixels thick.
  const QPoint step = Vertical ? QPoint(1, 0) : QPoint(0, 1);
  Line(Canvas, From, To);
  Line(Canvas, From - step, To - step);
}

void TAliveSpotPanel::UseFont(Canvas& Canvas, const TAliveSpotFont& Font) const {
  Canvas.font = Font.Font;
  Canvas.fontColor = Font.Color;
  Canvas.brush.style = BrushStyle::Clear;
}

void TAliveSpotPanel::PaintHoverLine(Canvas& Canvas, const QString& Text, const TRect& Box) const {
  if (Text.isEmpty()) return;
  UseFont(Canvas, Host.Options().HoverFont);
  TextIn(Canvas, Text, Box, DT_CENTER | DT_BOTTOM);
}

// ---- the map ----

TAliveSpotMapView::TAliveSpotMapView(TAliveSpotViewHost& Host, TAliveSpotCaptureArea& Capture, QWidget* Parent)
    : TAliveSpotPanel(Host, Capture, Parent) {
  // Unlike the side panels, the map can be tabbed to so it receives the keys HandleKey reads.
  setFocusPolicy(Qt::TabFocus);
  KeyMask = DLGC_WANTARROWS | DLGC_WANTCHARS;
}

void TAliveSpotMapView::resizeEvent(QResizeEvent* Event) {
  TAliveSpotPanel::resizeEvent(Event);
  LayoutMap();
}

void TAliveSpotMapView::LayoutMap() {
  const TAliveSpotOpt& opt = Host.Options();
  MapRect_ = Inner();
  // The left margin fits an axis label eight digits wide.
  MapRect_.Left += TextWidth(opt.AxisFont.Font, QStringLiteral("00000000")) + 4;
  MapRect_.Top += LineHeight(opt.TitleFont.Font) + 4;
  // The bottom margin holds two axis lines: the SST numbers and the "VKN_SST" title.
  MapRect_.Bottom -= 2 * LineHeight(opt.AxisFont.Font) + 8;
  ScaleMap();
}

void TAliveSpotMapView::ScaleMap() {
  const TRect r = Shrunk(MapRect_, 3);
  // The zoom scales the pixel span. CenterX_/CenterY_ is the fraction of that span placed at the
  // rectangle's middle: width 400, zoom 2 gives w 800 and ox 400, so the span runs from 400 left
  // of the middle to 400 right of it.
  const int32_t w = int32_t(Round(RectWidth(r) * Zoom_)), h = int32_t(Round(RectHeight(r) * Zoom_));
  const int32_t ox = int32_t(Round(w * CenterX_)), oy = int32_t(Round(h * CenterY_));
  const TAliveSpotScales& scales = Host.Scales();
  const int32_t x0 = (r.Left + r.Right) / 2 - ox;
  SetPixelRange(*scales.Sst, x0, x0 + w);
  const int32_t y0 = (r.Top + r.Bottom) / 2 - oy;
  // Mapped bottom to top so larger BPR is drawn higher.
  SetPixelRange(*scales.Bpr, y0 + h, y0);
  // Every spot's stored position follows the new scale; drawing and SpotAt rely on it.
  for (TAliveSpotEx* spot : Host.Spots().Data())
    SetSpotPos(*spot, MapperPos(*scales.Sst, spot->Sst), MapperPos(*scales.Bpr, spot->Bpr));
  update();
}

bool TAliveSpotMapView::HandleKey(const QKeyEvent& Key) {
  const int32_t w = RectWidth(MapRect_), h = RectHeight(MapRect_);
  const bool ctrl = Key.modifiers() & Qt::ControlModifier;
  const bool keypad = Key.modifiers() & Qt::KeypadModifier;
  switch (Key.key()) {
    case Qt::Key_Space:
      Zoom_ = 1;
      CenterX_ = CenterY_ = 0.5;
      break;
    case Qt::Key_Left:
      // Ctrl+arrow changes the day instead of panning and skips the rescale.
      if (ctrl) {
        Host.StepDay(false);
        return true;
      }
      if (w > 0) CenterX_ -= double(kPanPixels) / w;
      break;
    case Qt::Key_Right:
      if (ctrl) {
        Host.StepDay(true);
        return true;
      }
      if (w < 1) return false;
      CenterX_ += double(kPanPixels) / w;
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (h < 1) return false;
      // Up subtracts: with h 200 each press moves the centre by 0.05.
      CenterY_ += (Key.key() == Qt::Key_Up ? -1.0 : 1.0) * kPanPixels / h;
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Greater:
      Zoom_ /= kZoomStep;
      break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
    case Qt::Key_Comma:
    case Qt::Key_Less:
      Zoom_ *= kZoomStep;
      break;
    case Qt::Key_Period:
      // Unshifted "." shares the ">" key, so it zooms in like ">".
      if (keypad) return false;  // the numeric pad's decimal point is no zoom key
      Zoom_ /= kZoomStep;
      break;
    default:
      return false;
  }
  ScaleMap();
  return true;
}

void TAliveSpotMapView::keyPressEvent(QKeyEvent* Event) {
  if (!HandleKey(*Event)) TAliveSpotPanel::keyPressEvent(Event);
}

// Home/PageUp and End/PageDown change the day on release, not on press.
void TAliveSpotMapView::keyReleaseEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Home:
    case Qt::Key_PageUp:
      Host.StepDay(false);
      break;
    case Qt::Key_End:
    case Qt::Key_PageDown:
      Host.StepDay(true);
      break;
    default:
      TAliveSpotPanel::keyReleaseEvent(Event);
  }
}

void TAliveSpotMapView::Paint(Canvas& Canvas) {
  // The order sets the layers: the capture band lies under the grid, and the hover texts lie on
  // top.
  PaintFrame(Canvas);
  PaintCaptureBand(Canvas);
  PaintGrid(Canvas);
  PaintZeroLines(Canvas);
  PaintSpots(Canvas);
  PaintHoverTexts(Canvas);
}

// The axes with their arrow heads and the titles.
void TAliveSpotMapView::PaintFrame(Canvas& Canvas) {
  const TAliveSpotOpt& opt = Host.Options();
  const TRect& m = MapRect_;
  SetPen(Canvas, opt.AxisColour, PenStyle::Solid, 2);
  Line(Canvas, {m.Left, m.Bottom}, {m.Left, m.Top});
  DrawHerringbone(Canvas, {m.Left, m.Top}, 10, 10, drUp);
  Line(Canvas, {m.Left, m.Bottom}, {m.Right, m.Bottom});
  DrawHerringbone(Canvas, {m.Right, m.Bottom}, 10, 10, drRight);
  // The dotted axis-colour pen stays set and is the one PaintGrid draws the grid with; the steps
  // in between change only the brush and font.
  SetPen(Canvas, opt.AxisColour, PenStyle::Dot);
  UseFont(Canvas, opt.TitleFont);
  TextIn(Canvas, QStringLiteral("牛熊分析"), {0, 0, m.Right, m.Top - 2}, DT_RIGHT | DT_BOTTOM);
  UseFont(Canvas, opt.AxisFont);
  TextIn(Canvas, QStringLiteral("VKN_BPR"), {0, 0, m.Left - 2, m.Top - 2}, DT_RIGHT | DT_BOTTOM);
  const int32_t line = LineHeight(opt.AxisFont.Font);
  const int32_t top = m.Bottom + line + 6;
  TextIn(Canvas, QStringLiteral("VKN_SST"), {0, top, m.Right, top + line}, DT_RIGHT | DT_TOP);
}

void TAliveSpotMapView::PaintCaptureBand(Canvas& Canvas) {
  const TAliveSpotCaptureState& state = Capture.State();
  if (!state.Active(ckMap)) return;
  const TAliveSpotScales& scales = Host.Scales();
  TRect band = MapRect_;
  // Only an axis with Low < High narrows the band; otherwise the band spans the map on that axis.
  // High BPR maps to the band's top.
  if (state.BprLow < state.BprHigh) {
    band.Top = MapperPos(*scales.Bpr, state.BprHigh);
    band.Bottom = MapperPos(*scales.Bpr, state.BprLow);
  }
  if (state.SstLow < state.SstHigh) {
    band.Left = MapperPos(*scales.Sst, state.SstLow);
    band.Right = MapperPos(*scales.Sst, state.SstHigh);
  }
  const QRect shown = ToQRect(band).intersected(ToQRect(MapRect_));
  // No band is drawn when it is off the map or covers all of it.
  if (shown.isEmpty() || shown == ToQRect(MapRect_)) return;
  Canvas.brush = Brush{Host.Options().CaptureBandColour, BrushStyle::Solid};
  Canvas.FillRect(shown);
}

void TAliveSpotMapView::PaintGrid(Canvas& Canvas) {
  const TAliveSpotOpt& opt = Host.Options();
  const TAliveSpotScales& scales = Host.Scales();
  const TRect& m = MapRect_;
  UseFont(Canvas, opt.AxisFont);
  const int32_t line = LineHeight(opt.AxisFont.Font);
  for (int32_t i = 1; i <= 9; ++i) {
    // i runs from the right edge leftward: Left 100, Right 600, i 2 gives (200 + 4000)/10 = 420.
    // Even i label SST under the map, odd i label BPR at its left, giving 4 SST and 5 BPR labels.
    const int32_t x = int32_t(Round((i * m.Left + (10 - i) * m.Right) / 10.0));
    const int32_t y = int32_t(Round((i * m.Top + (10 - i) * m.Bottom) / 10.0));
    Line(Canvas, {x, m.Top}, {x, m.Bottom});
    Line(Canvas, {m.Left, y}, {m.Right, y});
    if (i % 2 == 0) {
      const QString sst = QString::number(Round(MapperValue(*scales.Sst, x)));
      TextIn(Canvas, sst, {x - 100, m.Bottom + 2, x + 100, m.Bottom + 2 + line}, DT_CENTER | DT_TOP);
    } else {
      TextIn(Canvas, BprLabel(MapperValue(*scales.Bpr, y)), {0, y - line, m.Left - 2, y + line}, DT_RIGHT | DT_VCENTER);
    }
  }
}

void TAliveSpotMapView::PaintZeroLines(Canvas& Canvas) {
  const TAliveSpotScales& scales = Host.Scales();
  const TRect& m = MapRect_;
  // Each white zero line is two pixels wide and is drawn only when 0 falls inside the map.
  if (const int32_t x = MapperPos(*scales.Sst, 0); x >= m.Left && x < m.Right)
    FillBox(Canvas, {x, m.Top, x + 2, m.Bottom}, clWhite);
  if (const int32_t y = MapperPos(*scales.Bpr, 0); y >= m.Top && y < m.Bottom)
    FillBox(Canvas, {m.Left, y, m.Right, y + 2}, clWhite);
}

void TAliveSpotMapView::PaintSpots(Canvas& Canvas) {
  const TAliveSpotOpt& opt = Host.Options();
  SetPen(Canvas, Color(), PenStyle::Solid);
  if (Host.Loading()) {
    // The spots the frame has taken from the running load so far.
    const TAliveSpotScales& scales = Host.Scales();
    const int32_t date = Host.ViewedDate();
    TAliveSpots& spots = Host.Spots();
    for (int i = 0; i < spots.Count(); ++i) {
      TAliveSpotEx& spot = spots.Item(i);
      // The load fills spots on another thread, so the date is read with acquire ordering. Spots
      // still holding another day's values are skipped.
      if (spot.ValueDate.load(std::memory_order_acquire) != date) continue;
      // Positions are recomputed here because spots arrive after the last ScaleMap.
      SetSpotPos(spot, MapperPos(*scales.Sst, spot.Sst), MapperPos(*scales.Bpr, spot.Bpr));
      if (RectHolds(MapRect_, spot.Pos)) DrawAliveSpot(spot, false, Canvas, opt);
    }
    UseFont(Canvas, opt.TitleFont);
    Canvas.fontColor = clWhite;
    TextIn(Canvas, QStringLiteral("正在加载数据，请稍侯……"), MapRect_, DT_CENTER | DT_VCENTER);
  } else {
    for (const TAliveSpotEx* spot : Host.DrawList())
      if (RectHolds(MapRect_, spot->Pos)) DrawAliveSpot(*spot, false, Canvas, opt);
  }
  // Captured spots are drawn again after the others so they stay on top. The current spot is drawn
  // last, highlighted, and without the map-rectangle check.
  for (const TAliveSpotEx* spot : Host.Spots().CapturedSpots())
    if (RectHolds(MapRect_, spot->Pos)) DrawAliveSpot(*spot, false, Canvas, opt);
  if (const TAliveSpotEx* current = Host.CurrentSpot()) DrawAliveSpot(*current, true, Canvas, opt);
}

void TAliveSpotMapView::PaintHoverTexts(Canvas& Canvas) {
  UseFont(Canvas, Host.Options().HoverFont);
  if (!ValueHoverRect.isEmpty()) Canvas.TextOut(ValueHoverRect.left(), ValueHoverRect.top(), ValueHoverText_);
  if (!SpotHoverRect.isEmpty()) Canvas.TextOut(SpotHoverRect.left(), SpotHoverRect.top(), SpotHoverText_);
}

void TAliveSpotMapView::ClearHover() {
  // The old areas are invalidated before their rectangles are cleared.
  update(ValueHoverRect);
  update(SpotHoverRect);
  ValueHoverRect = SpotHoverRect = QRect();
}

void TAliveSpotMapView::Hover(QPoint Point) {
  ClearHover();
  // Outside the map both hover texts are simply removed.
  if (!RectHolds(MapRect_, Point)) return;
  const TAliveSpotScales& scales = Host.Scales();
  const QFontMetrics metrics(Host.Options().HoverFont.Font);
  ValueHoverText_ = QString::asprintf("(BPR: %.2f, SST: %d)", MapperValue(*scales.Bpr, Point.y()),
                                      int(Round(MapperValue(*scales.Sst, Point.x()))));
  const QSize value(metrics.horizontalAdvance(ValueHoverText_), metrics.height());
  // The value text is centred at the bottom of the panel.
  ValueHoverRect = QRect(QPoint((width() - value.width()) / 2, height() - value.height()), value);
  update(ValueHoverRect);
  if (const TAliveSpotEx* spot = Host.SpotAt(Point)) {
    SpotHoverText_ = QString::asprintf("%s %s [BPR:%.1f, SST:%d, MAR:%.2f]", qPrintable(spot->Code),
                                       qPrintable(spot->Name), spot->Bpr, spot->Sst, spot->Mar * 100);
    SpotHoverRect =
        QRect(QPoint(MapRect_.Left + 12, 2), QSize(metrics.horizontalAdvance(SpotHoverText_), metrics.height()));
    update(SpotHoverRect);
  }
}

void TAliveSpotMapView::DragDone(const TRect& R, QPoint Release) {
  // With no range from the drag, only this view's capture bit is cleared.
  if (const auto values = MapCaptureOf(R, *Host.Scales().Bpr, *Host.Scales().Sst))
    Capture.SetCaptureRange(ckMap, *values);
  else
    Capture.ClearCapture(1u << ckMap);
  // A click without movement picks the spot under the mouse, or none.
  if (R.Left == R.Right && R.Top == R.Bottom) Host.SetCurrentSpot(Host.SpotAt(Release));
}

void TAliveSpotMapView::mouseDoubleClickEvent(QMouseEvent* Event) {
  const int32_t date = Host.ViewedDate();
  if (date == 0 || !PluginMain) return;
  const TAliveSpotEx* spot = Host.SpotAt(Event->position().toPoint());
  if (!spot) return;
  if (const auto factory = PluginMain->QueryService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory)) {
    qxcom::ComPtr<IqxFrame> frame;
    // Opens the factory's frame for the spot at the viewed date; the returned frame is not used
    // here.
    factory->CreateFrame(date, spot->StockID, frame.put());
  }
}

// ---- the side panels ----

void TAliveSpotSidePanel::resizeEvent(QResizeEvent* Event) {
  TAliveSpotPanel::resizeEvent(Event);
  LayoutPanel();
}

void TAliveSpotSpacePanel::LayoutPanel() {
  const TAliveSpotOpt& opt = Host.Options();
  PlotRect_ = TextRect = Inner();
  PlotRect_.Top += LineHeight(opt.TitleFont.Font) + 4;
  PlotRect_.Bottom -= LineHeight(opt.AxisFont.Font) + 4;
  TextRect.Top = PlotRect_.Bottom + 1;
  // Room for axis labels ten digits wide.
  PlotRect_.Left += TextWidth(opt.AxisFont.Font, QStringLiteral("0000000000"));
  SetPixelRange(*Host.Scales().SpaceValue, PlotRect_.Left, PlotRect_.Right);
  // Rank 0 maps to the bottom.
  SetPixelRange(*Host.Scales().Rank, PlotRect_.Bottom, PlotRect_.Top);
}

void TAliveSpotSpacePanel::PaintBar(Canvas& Canvas, const TAliveSpotEx& Spot, int32_t Y) const {
  const TAliveSpotOpt& opt = Host.Options();
  const int32_t mid = (PlotRect_.Left + PlotRect_.Right) / 2;
  // Bars grow from the plot's horizontal middle to AvgMarSpace; their colour follows its sign.
  Bar(Canvas, {mid, Y}, {MapperPos(*Host.Scales().SpaceValue, Spot.AvgMarSpace), Y},
      Spot.AvgMarSpace >= 0 ? opt.BarUpColour : opt.BarDownColour);
}

void TAliveSpotSpacePanel::Paint(Canvas& Canvas) {
  const TAliveSpotOpt& opt = Host.Options();
  const TAliveSpotScales& scales = Host.Scales();
  const TRect& p = PlotRect_;
  UseFont(Canvas, opt.TitleFont);
  const TRect title{0, 0, p.Right, p.Top - 2};
  TextIn(Canvas, QStringLiteral("VKN_BPR[4]"), title, DT_LEFT | DT_BOTTOM);
  TextIn(Canvas, QStringLiteral("空间分析"), title, DT_RIGHT | DT_BOTTOM);

  const TAliveSpots::TList& ranked = Host.Spots().SortedList(skBpr4);
  const int32_t n = int32_t(ranked.size());
  // With no ranked spots only the titles are drawn.
  if (n == 0) return;
  const TAliveSpotCaptureState& state = Capture.State();
  if (state.Active(ckSpace) && state.SpaceRankLow != state.SpaceRankHigh)
    FillBox(
        Canvas,
        {p.Left, MapperPos(*scales.Rank, state.SpaceRankHigh), p.Right, MapperPos(*scales.Rank, state.SpaceRankLow)},
        opt.CaptureBandColour);

  UseFont(Canvas, opt.AxisFont);
  std::vector<QPoint> curve;
  curve.reserve(std::size_t(n));
  // Walking ranks upward, a dotted line marks each rank where Bpr4 first exceeds level, which then
  // rises by one, up to 3; the last rank gets no line. Bpr4 values -5, -2.5, 0.3 give one line, at
  // rank 1, in the below colour.
  int32_t level = -3, lastLabel = p.Bottom;
  for (int32_t j = 0; j < n; ++j) {
    const TAliveSpotEx& spot = *ranked[std::size_t(j)];
    const int32_t y = MapperPos(*scales.Rank, j);
    curve.emplace_back(MapperPos(*scales.SpaceValue, spot.AvgMar1Space), y);
    if (j < n - 1 && level <= 3 && level < spot.Bpr4) {
      SetPen(Canvas, LevelColour(opt, level), PenStyle::Dot);
      DoubleLine(Canvas, {p.Left, y}, {p.Right, y}, false);
      ++level;
    }
    PaintBar(Canvas, spot, y);
    // A new label is drawn only more than 15 pixels above the previous one, and only where it fits
    // below the plot's top.
    if (lastLabel - y > 15) {
      if (y - 15 >= p.Top) TextIn(Canvas, BprLabel(spot.Bpr4), {0, y - 15, p.Left - 2, y + 15}, DT_RIGHT | DT_VCENTER);
      lastLabel = y - 15;
    }
  }
  if (const TAliveSpotEx* current = Host.CurrentSpot()) {
    // The current spot's row comes from its RankSpace by MulDiv, not from the rank mapper.
    const int32_t y = p.Bottom - MulDiv(RectHeight(p), current->RankSpace, n);
    SetPen(Canvas, opt.CurrentColour, PenStyle::Dot);
    Line(Canvas, {p.Left, y}, {p.Right, y});
    PaintBar(Canvas, *current, y);
  }
  SetPen(Canvas, opt.CurveColour, PenStyle::Solid);
  Canvas.Polyline(curve);
  PaintHoverLine(Canvas, HoverText_, TextRect);
}

void TAliveSpotSpacePanel::Hover(QPoint Point) {
  HoverText_.clear();
  if (RectHolds(PlotRect_, Point)) {
    const TAliveSpotScales& scales = Host.Scales();
    const TAliveSpots::TList& ranked = Host.Spots().SortedList(skBpr4);
    // The pointer's rank is rounded from the y mapper and must index the list.
    const int64_t r = Round(MapperValue(*scales.Rank, Point.y()));
    if (r >= 0 && r < int64_t(ranked.size()))
      HoverText_ = QString::asprintf("(BPR: %.2f, MAR: %.2f)", ranked[std::size_t(r)]->Bpr4,
                                     MapperValue(*scales.SpaceValue, Point.x()) * 100);
  }
  update(ToQRect(TextRect));
}

void TAliveSpotSpacePanel::DragDone(const TRect& R, QPoint) {
  if (const auto ranks = SpaceCaptureOf(R, *Host.Scales().Rank, Host.Spots().DataCount()))
    Capture.SetCaptureRange(ckSpace, {double((*ranks)[0]), double((*ranks)[1])});
  else
    Capture.ClearCapture(1u << ckSpace);
}

void TAliveSpotTimePanel::LayoutPanel() {
  const TAliveSpotOpt& opt = Host.Options();
  PlotRect_ = TextRect = Inner();
  PlotRect_.Bottom -= LineHeight(opt.AxisFont.Font) + 4;
  TextRect.Top = PlotRect_.Bottom + 1;
  // The top margin fits the taller of the two fonts, because the Sst4 labels share the title row.
  PlotRect_.Top += 4 + std::max(LineHeight(opt.TitleFont.Font), LineHeight(opt.AxisFont.Font));
  SetPixelRange(*Host.Scales().TimeValue, PlotRect_.Bottom, PlotRect_.Top);
}

int32_t TAliveSpotTimePanel::RankX(int32_t K, int32_t N) const {
  // Rank K of N lies K/N of the way across: width 500, n 1000, k 250 gives Left + 125.
  return PlotRect_.Left + MulDiv(RectWidth(PlotRect_), K, N);
}

void TAliveSpotTimePanel::PaintBar(Canvas& Canvas, const TAliveSpotEx& Spot, int32_t X) const {
  const TAliveSpotOpt& opt = Host.Options();
  Bar(Canvas, {X, (PlotRect_.Top + PlotRect_.Bottom) / 2}, {X, MapperPos(*Host.Scales().TimeValue, Spot.AvgMarTime)},
      Spot.AvgMarTime >= 0 ? opt.BarUpColour : opt.BarDownColour);
}

void TAliveSpotTimePanel::Paint(Canvas& Canvas) {
  const TAliveSpotOpt& opt = Host.Options();
  const TRect& p = PlotRect_;
  UseFont(Canvas, opt.TitleFont);
  const QString title = QStringLiteral("时间分析"), axis = QStringLiteral("VKN_SST[4]");
  TextIn(Canvas, title, {0, 0, p.Right, p.Top - 2}, DT_RIGHT | DT_BOTTOM);
  // titleLeft is the right limit for the next Sst4 label; it moves left as labels are placed.
  int32_t titleLeft = p.Right - TextWidth(opt.TitleFont.Font, title) - 2;
  TextIn(Canvas, axis, {p.Left, 0, p.Right, p.Top - 2}, DT_LEFT | DT_BOTTOM);
  const int32_t labelMin = p.Left + TextWidth(opt.TitleFont.Font, axis) + 2;

  const TAliveSpots::TList& ranked = Host.Spots().SortedList(skSst4);
  const int32_t n = int32_t(ranked.size());
  if (n > 0) {
    const TAliveSpotCaptureState& state = Capture.State();
    if (state.Active(ckTime) && state.TimeRankLow != state.TimeRankHigh)
      FillBox(Canvas, {RankX(state.TimeRankLow, n), p.Top, RankX(state.TimeRankHigh, n), p.Bottom},
              opt.CaptureBandColour);
    UseFont(Canvas, opt.AxisFont);
    int32_t level = 0;
    // Going from the highest Sst4 down, level starts at TimeLevelStart of the top spot. A spot
    // more than 240 below level lowers it one step and draws a line: with a top of 700, level is
    // 480, and a spot at 230 sets it to 240. There is at most one step per spot.
    for (int32_t k = n - 1; k >= 0; --k) {
      const TAliveSpotEx& spot = *ranked[std::size_t(k)];
      const int32_t x = RankX(k, n);
      if (k == n - 1) {
        level = TimeLevelStart(spot.Sst4);
      } else if (spot.Sst4 < level - kTimeLevelStep) {
        level -= kTimeLevelStep;
        SetPen(Canvas, LevelColour(opt, level), PenStyle::Dot);
        DoubleLine(Canvas, {x, p.Top}, {x, p.Bottom}, true);
      }
      PaintBar(Canvas, spot, x);
      // Each label is 60 pixels wide and must end right of the axis title.
      if (x < titleLeft && x - labelMin - 60 > 0) {
        TextIn(Canvas, QString::number(spot.Sst4), {x - 60, 0, x, p.Top - 2}, DT_RIGHT | DT_BOTTOM);
        titleLeft = x - 60;
      }
    }
    if (const TAliveSpotEx* current = Host.CurrentSpot()) {
      const int32_t x = RankX(current->RankTime, n);
      SetPen(Canvas, opt.CurrentColour, PenStyle::Dot);
      Line(Canvas, {x, p.Top}, {x, p.Bottom});
      PaintBar(Canvas, *current, x);
    }
  }
  PaintHoverLine(Canvas, HoverText_, TextRect);
}

void TAliveSpotTimePanel::Hover(QPoint Point) {
  HoverText_.clear();
  const TAliveSpots::TList& ranked = Host.Spots().SortedList(skSst4);
  const int32_t n = int32_t(ranked.size());
  if (RectHolds(PlotRect_, Point) && RectWidth(PlotRect_) > 0) {
    // The rank is the pointer's fraction of the plot width times n, rounded.
    const int64_t r = Round(double(Point.x() - PlotRect_.Left) / RectWidth(PlotRect_) * n);
    if (r >= 0 && r < n)
      HoverText_ = QString::asprintf("(SST: %d, MAR: %.2f)", ranked[std::size_t(r)]->Sst4,
                                     MapperValue(*Host.Scales().TimeValue, Point.y()) * 100);
  }
  update(ToQRect(TextRect));
}

void TAliveSpotTimePanel::DragDone(const TRect& R, QPoint) {
  // The time ranks come from the plot rectangle directly rather than from a mapper.
  if (const auto ranks = TimeCaptureOf(R, PlotRect_, Host.Spots().DataCount()))
    Capture.SetCaptureRange(ckTime, {double((*ranks)[0]), double((*ranks)[1])});
  else
    Capture.ClearCapture(1u << ckTime);
}
