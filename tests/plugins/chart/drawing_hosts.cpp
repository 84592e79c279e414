/*
 * Gives user drawings two hosts. PixelHost uses pixel coordinates as its values and renders its
 * layered canvas into a black image. DrawingChart is a K-line pane over generated quotes, and its
 * ChartValueMap turns (date, price) values into pane pixels and back through the drawer's date and
 * price mappers. The pane forwards mouse press, move and release to its TqxUIManager in value
 * coordinates, with Qt modifiers and buttons turned into the manager's shift flags. Events over a
 * point that maps to no listed date are dropped. The constructor wires the quotes, the date server
 * and the drawing host in that order, and the destructor unhooks them.
 */
#include "tests/plugins/chart/drawing_hosts.h"

#include "plugins/chart/un_UserDrawPainter.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>

PixelHost::PixelHost(int Width, int Height)
    : Image(Width, Height, QImage::Format_RGB32),
      Target(std::make_unique<qxui::Canvas>(&Image)),
      Layers(new Tqx2DrawCanvas) {
  Image.fill(Qt::black);
  Layers->Set_BackgroundColor(qxui::clBlack);
  Layers->Set_CanvasBounds(QX2Bounds(0, 0, Width, Height));
  // The layered canvas paints into Image through Target, so Target must exist before Layers. The
  // member order guarantees this.
  Layers->Set_DrawCanvas(Target.get());
}

PixelHost::~PixelHost() {
  // Layers are cleared and the canvas detached before Target is destroyed.
  Layers->ClearLayers();
  Layers->Set_DrawCanvas(nullptr);
}

bool PixelHost::ValueToPoint(const RPointF& Value, QPoint& Point) {
  // Rounds to the nearest pixel, so 10.5 becomes 11 and 10.4 becomes 10.
  Point = QPoint(int(std::lround(Value.X)), int(std::lround(Value.Y)));
  return true;
}

bool PixelHost::PointToValue(const QPoint& Point, RPointF& Value) {
  Value = {double(Point.x()), double(Point.y())};
  return true;
}

const QImage& PixelHost::Render() {
  Image.fill(Qt::black);
  // Clears the image and repaints layers 0 through the last one over the full bounds, so nothing
  // from a previous render remains.
  Layers->InternalDrawLayer(0, Layers->GetLayerCount() - 1, Layers->Get_CanvasBounds());
  return Image;
}

// Dates on the pane's date axis (all visible) and prices on its price axis.
class ChartValueMap final : public TDispatchedObject<ChartValueMap, Iqx2UIHost> {
 public:
  static constexpr qxcom::InterfaceEntry<ChartValueMap> interfaceTable[] = {
      qxcom::interfaceEntry<ChartValueMap, Iqx2UIHost>(IID_Iqx2UIHost)};

  ChartValueMap(KlinePane& Pane, const std::vector<int32_t>& Dates) : Pane(Pane), Dates(Dates) {}

  qxcom::ComPtr<Iqx2DrawCanvas> GetDrawCanvas() override { return qxcom::ComPtr<Iqx2DrawCanvas>(&Pane.Layers()); }

  bool ValueToPoint(const RPointF& Value, QPoint& Point) override {
    // The date is truncated to an integer and must be in the list, otherwise there is no point.
    const auto found = std::find(Dates.begin(), Dates.end(), int32_t(Value.X));
    if (found == Dates.end()) return false;
    int32_t from = 0, to = 0, y = 0;
    Pane.drawer().GetDateMapper()->GetDateRange(int32_t(found - Dates.begin()), &from, &to);
    Pane.drawer().GetPriceMapper()->GetPos(float(Value.Y), &y);
    // X is the middle of the date's pixel span, so a span of 100 to 108 gives 104. Y comes from
    // the price mapper.
    Point = QPoint((from + to) / 2, y);
    return true;
  }

  bool PointToValue(const QPoint& Point, RPointF& Value) override {
    int32_t index = -1;
    float price = 0;
    Pane.drawer().GetDateMapper()->GetDateIndex(Point.x(), &index);
    // index stays -1 when the mapper finds no date, and the point is rejected along with any index
    // past the list.
    if (index < 0 || index >= int32_t(Dates.size())) return false;
    Pane.drawer().GetPriceMapper()->GetValue(Point.y(), &price);
    Value = {double(Dates[size_t(index)]), double(price)};
    return true;
  }

 private:
  KlinePane& Pane;
  std::vector<int32_t> Dates;
};

DrawingChart::DrawingChart(const std::vector<int32_t>& Dates, int Width, int Height)
    : Dates(Dates),
      Server(new FakeDateServer),
      Quotes(new FakeQuoteEnum(Dates, GenerateSeries(Dates, 7))),
      Map(new ChartValueMap(*this, Dates)),
      Drawings(new TqxUIManager) {
  ResizeBuffer(Width, Height);
  resize(Width, Height);
  drawer().Set_QuoteEnum(Quotes.get());
  // The page size equals the date count, so every date fits on one page.
  Server->Set_PageSize(int32_t(Dates.size()));
  // The drawer is registered as a date client before Load.
  Server->AddDateClient(&drawer());
  Server->Load(Dates);
  Drawings->SetHost(Map.get());
  const qxcom::ComPtr<Tqx2UILinePainter> line(new Tqx2UILinePainter);
  Drawings->AddPainter(line.get());
  Drawings->SetCurrentPainter(line.get());
}

DrawingChart::~DrawingChart() {
  // The manager is detached and its painters cleared before the server drops its clients. The
  // ComPtr members are released after this.
  Drawings->Detach();
  Drawings->ClearPainters();
  Server->RemoveAllClients();
}

Iqx2UIHost& DrawingChart::Host() { return *Map; }

QPoint DrawingChart::Pixel(double Date, double Price) {
  QPoint point(-1, -1);
  Map->ValueToPoint({Date, Price}, point);
  return point;
}

template <class F>
void DrawingChart::passOn(QMouseEvent& Event, F&& Pass) {
  RPointF value;
  // When a point lies off the date list, the manager never sees the event.
  if (!Map->PointToValue(Event.position().toPoint(), value)) return;
  int32_t shift = 0;
  if (Event.modifiers() & Qt::ShiftModifier) shift |= ssqxShift;
  if (Event.modifiers() & Qt::AltModifier) shift |= ssqxAlt;
  if (Event.modifiers() & Qt::ControlModifier) shift |= ssqxCtrl;
  if (Event.buttons() & Qt::LeftButton) shift |= ssqxLeft;
  if (Event.buttons() & Qt::RightButton) shift |= ssqxRight;
  Pass(shift, value);
}

namespace {
int32_t buttonOf(Qt::MouseButton Button) {
  // Any button other than left or right is reported as middle.
  return Button == Qt::LeftButton ? mbqxLeft : Button == Qt::RightButton ? mbqxRight : mbqxMiddle;
}
}  // namespace

void DrawingChart::mousePressEvent(QMouseEvent* event) {
  passOn(*event, [&](int32_t shift, RPointF v) { Drawings->MouseDown(buttonOf(event->button()), shift, v.X, v.Y); });
}

void DrawingChart::mouseMoveEvent(QMouseEvent* event) {
  // The pane's own move handling runs before the manager sees the move, while press and release go
  // only to the manager.
  KlinePane::mouseMoveEvent(event);
  passOn(*event, [&](int32_t shift, RPointF v) { Drawings->MouseMove(shift, v.X, v.Y); });
}

void DrawingChart::mouseReleaseEvent(QMouseEvent* event) {
  passOn(*event, [&](int32_t shift, RPointF v) { Drawings->MouseUp(buttonOf(event->button()), shift, v.X, v.Y); });
}
