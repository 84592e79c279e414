/*
 * Implements the straight line and its tool on top of the shared drawing and tool bases. The tool
 * copies its colour, width and style into each line it creates; the line stores two value points
 * and clamps its stored attributes into a TLinePen whenever it is painted or hit-tested. During a
 * drag, each new point replaces the line's end, so the line never holds more than two points.
 * Moving an end from outside rebuilds the bounds and repaints the line's layer.
 */
#include "plugins/chart/un_UserDrawPainter.h"

#include <cmath>

namespace {

constexpr int32_t kDefaultColor = 65535;  // yellow
constexpr qxui::TColor kSelectionFrame = 0x800080;

const qxui::PenStyle kPenStyles[] = {qxui::PenStyle::Solid, qxui::PenStyle::Dash, qxui::PenStyle::Dot,
                                     qxui::PenStyle::DashDot, qxui::PenStyle::DashDotDot};

// Used by Pen so that stored values outside the ranges the editor offers still yield a usable pen.
int32_t inRangeOr(int32_t value, int32_t low, int32_t high, int32_t fallback) {
  return value >= low && value <= high ? value : fallback;
}

}  // namespace

void AddLineAttributes(Tqx2AttributeManager& Attributes, qxcom::ComPtr<Iqx2Attribute>& Color,
                       qxcom::ComPtr<Iqx2Attribute>& Width, qxcom::ComPtr<Iqx2Attribute>& Style) {
  Color = Attributes.AddAttribute(QStringLiteral("颜色"), atqxColor, kDefaultColor);
  Width = Attributes.AddAttribute(QStringLiteral("线宽"), atqxPenWidth, 1);
  Style = Attributes.AddAttribute(QStringLiteral("线型"), atqxPenStyle, 0);
}

// ---- the line ----

Tqx2UILineItem::Tqx2UILineItem() { AddLineAttributes(*Attributes, Color, Width, Style); }

HRESULT Tqx2UILineItem::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_Iqx2UILineItem) {
    *out = static_cast<Iqx2UILineItem*>(this);
    AddRef();
    return S_OK;
  }
  return Tqx2UIItem::QueryInterface(iid, out);
}

TLinePen Tqx2UILineItem::Pen() {
  // The style is clamped to 0..4 because Draw uses it as an index into the five entries of
  // kPenStyles.
  return {qxui::TColor(Color->GetValue().toInt() & 0xFFFFFF), inRangeOr(Width->GetValue().toInt(), 1, 20, 1),
          inRangeOr(Style->GetValue().toInt(), 0, 4, 0)};
}

void Tqx2UILineItem::SaveOwnData(Iqx2Writer& Writer) {
  // The order colour, width, style must match LoadOwnData, which reads the values back
  // positionally.
  Writer.WriteInteger(Color->GetValue().toInt());
  Writer.WriteInteger(Width->GetValue().toInt());
  Writer.WriteInteger(Style->GetValue().toInt());
}

void Tqx2UILineItem::LoadOwnData(Iqx2Reader& Reader) {
  // The values are stored as read, with no range check; Pen clamps them when the line is painted.
  Color->SetValue(Reader.ReadInteger());
  Width->SetValue(Reader.ReadInteger());
  Style->SetValue(Reader.ReadInteger());
}

void Tqx2UILineItem::CalcRect() {
  // The rectangle runs from the first point to the last without ordering the corners. A line with
  // no points gets an empty rectangle.
  Bounds = Points.empty() ? RRectF{} : RRectF{Points.front().X, Points.front().Y, Points.back().X, Points.back().Y};
}

void Tqx2UILineItem::AdjustBounds(TRect& Rect) { InflateByPen(Rect, Pen().Width); }

void Tqx2UILineItem::Draw(qxui::Canvas& Canvas, const TRect& /*Clip*/) {
  QPoint p1, p2;
  // Nothing is drawn until both ends map to pixels, or when they fall on the same pixel.
  if (!screenEnds(p1, p2) || p1 == p2) return;
  const TLinePen pen = Pen();
  DrawOutline(Canvas, {pen.Color, pen.Width, kPenStyles[pen.Style]}, [&] {
    Canvas.MoveTo(p1.x(), p1.y());
    Canvas.LineTo(p2.x(), p2.y());
    // Only a selected line also gets the dotted frame around its bounds.
    if (!GetSelected()) return;
    Canvas.pen = {kSelectionFrame, 1, qxui::PenStyle::Dot};
    const TRect frame = GetBounds(false);
    Canvas.Rectangle(frame.Left, frame.Top, frame.Right, frame.Bottom);
  });
}

bool Tqx2UILineItem::HitTest(const QPoint& Point) {
  QPoint p1, p2;
  if (!screenEnds(p1, p2)) return false;
  const TRect r = GetBounds(false);
  const double x = Point.x(), y = Point.y();
  double d;
  // Inside the bounds, the distance is measured to the line itself. Outside them, it is measured
  // to the nearer end.
  if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
    // Vertical and horizontal lines are handled separately because the slope would divide by zero
    // or be zero, and -1/k would then fail.
    if (p1.x() == p2.x()) {
      d = std::abs(x - p2.x());
    } else if (p1.y() == p2.y()) {
      d = std::abs(y - p2.y());
    } else {
      const double k = double(p1.y() - p2.y()) / double(p1.x() - p2.x());
      const double kPerp = -1 / k;
      const double b = p1.y() - k * p1.x();
      const double bPerp = y - kPerp * x;
      // The foot of the perpendicular from the mouse. For example, with ends (0,0) and (10,10) and
      // the mouse at (10,0): k=1, kPerp=-1, b=0, bPerp=10, so the foot is (5,5) and d≈7.07.
      const double fx = (bPerp - b) / (k - kPerp);
      const double fy = bPerp + kPerp * fx;
      d = std::hypot(x - fx, y - fy);
    }
  } else {
    d = std::min(std::hypot(x - p1.x(), y - p1.y()), std::hypot(x - p2.x(), y - p2.y()));
  }
  // The tolerance grows with the pen. For example, width 4 accepts points up to 4 pixels away.
  return d <= 2 + Pen().Width / 2.0;
}

bool Tqx2UILineItem::CanAddPoint(double X, double Y) { return IsNewDrawingPoint(Points, X, Y); }

void Tqx2UILineItem::BeforeAddPoint(const RPointF& /*Point*/) {
  // Keeps only the first point, so that during a drag each new point replaces the previous end
  // instead of extending the line.
  if (Points.size() > 1) Points.resize(1);
}

void Tqx2UILineItem::AfterAddPoint(const RPointF& /*Point*/) {
  if (Points.size() > 1) DoUpdateLayer();
}

bool Tqx2UILineItem::screenEnds(QPoint& P1, QPoint& P2) {
  return Points.size() > 1 && toScreen(Points.front(), P1) && toScreen(Points.back(), P2);
}

void Tqx2UILineItem::moveEnd(RPointF& End, const RPointF& Point) {
  if (End.X == Point.X && End.Y == Point.Y) return;
  QPoint pixel;
  // An end the host cannot map to a pixel is ignored, and the line stays as it was.
  if (!toScreen(Point, pixel)) return;
  End = Point;
  CalcRect();
  updateLayerBounds();
  if (const qxcom::ComPtr<Iqx2DrawLayer> layer = GetAttachedDrawLayer()) layer->Get_LayerEvent()->DoUpdateLayer();
}

qxcom::ComPtr<Iqx2UIItem> Tqx2UILineItemCreator::CreateItem(const GUID& Identifier) {
  if (Identifier != CLSID_qx2UILineItemCreator) return {};
  return qxcom::ComPtr<Iqx2UIItem>(static_cast<Tqx2UIItem*>(new Tqx2UILineItem));
}

// ---- the tool ----

Tqx2UILinePainter::Tqx2UILinePainter() {
  Caption = QStringLiteral("直线");
  Hint = QStringLiteral("直线");
  AddLineAttributes(*Attributes, Color, Width, Style);
}

qxcom::ComPtr<Tqx2UIItem> Tqx2UILinePainter::CreateItem() {
  qxcom::ComPtr<Tqx2UILineItem> line(new Tqx2UILineItem);
  // The new line takes the tool's current colour, width and style, so editing the tool's
  // attributes affects only lines drawn afterwards.
  line->ColorAttr().SetValue(Color->GetValue());
  line->WidthAttr().SetValue(Width->GetValue());
  line->StyleAttr().SetValue(Style->GetValue());
  return line;
}

void Tqx2UILinePainter::MouseMove(int32_t Shift, double X, double Y) {
  // Only a drag with the left button over a line already started changes anything.
  if (!(Shift & ssqxLeft) || !CurrentItem) return;
  const qxcom::ComPtr<Iqx2UIManager> manager = GetManager();
  const qxcom::ComPtr<Iqx2UIHost> host = manager ? manager->GetHost() : nullptr;
  if ((Shift & ssqxShift) && host && !CurrentItem->GetPoints().empty()) {
    QPoint start, mouse;
    host->ValueToPoint(CurrentItem->GetPoints().front(), start);
    host->ValueToPoint({X, Y}, mouse);
    // For example, with the first point at pixel (100,100) and the mouse at (130,110), the
    // vertical offset of 10 is less than the horizontal offset of 30. The y coordinate is
    // therefore snapped to 100, making the line horizontal.
    if (std::abs(mouse.y() - start.y()) < std::abs(mouse.x() - start.x()))
      mouse.setY(start.y());
    else
      mouse.setX(start.x());
    RPointF value{X, Y};
    host->PointToValue(mouse, value);
    X = value.X;
    Y = value.Y;
  }
  Tqx2UIPainter::MouseMove(Shift, X, Y);
}
