/*
 * Draws one fund's cell and handles the mouse over it, reading all shared state through the
 * TFundBoardHost it was built with. The board calls UpdateScales after each range change, which
 * builds the cell's net-value and index mappers. paintEvent then layers the black background, the
 * frame, the title, the index candles, the hover labels, the value axis and the net-value line.
 * Mouse moves set the board's hot cell and move the date server's cursor. Clicks toggle selection
 * through the board.
 */
#include "plugins/trust/un_FundItem.h"

#include "platform/com/bstr.h"
#include "platform/com/safecall.h"
#include "platform/ui/canvas.h"
#include "plugins/trust/un_FundItemScales.h"
#include "plugins/trust/un_FundServices.h"
#include "qx2base/chart/un_KlineTool.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

// The plot area runs from 32 pixels below the top to 6 pixels above the bottom. Both mappers map
// onto this span.
constexpr int32_t kPlotTop = 32;
constexpr int32_t kPlotBottom = TFundBoardHost::ItemHeight - 6;
const QColor kAqua(0, 255, 255);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kYellow(255, 255, 0);

QString numberText(float Value) { return QString::fromStdU16String(FormatWithUnits(0, 0, Value)); }

// TRect's right and bottom lie past the edge, while QRect's are inclusive. So TRect{0, 0, 10, 20}
// becomes a 10 by 20 QRect.
QRect toQRect(const TRect& r) { return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)); }

}  // namespace

// The index bars of the board's visible dates, offered to the candle drawer.
class TFundItem::IndexBars final : public TDispatchedObject<IndexBars, Iqx2KlineDataEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<IndexBars> interfaceTable[] = {
      qxcom::interfaceEntry<IndexBars, Iqx2KlineDataEnum>(IID_Iqx2KlineDataEnum)};

  explicit IndexBars(TFundBoardHost& Board) : Board(Board) {}

  HRESULT Get_Count(int32_t* Result) override {
    // The drawer is offered one bar slot per date of the page, read by position through
    // IndexBarAt.
    return safeCall([&] { *Result = DateServerValue(Board.DateServer(), &Iqx2DateServer::Get_PageSize); });
  }
  HRESULT Get_Item(int32_t Index, Tqx2KlineData* Item) override {
    return safeCall([&] { *Item = IndexBarAt(Board.IndexQuote(), Board.DateServer(), Index); });
  }
  // Min and max are the board's index range over the visible dates.
  HRESULT Get_Min(float* Result) override { return *Result = Board.IndexLow(), S_OK; }
  HRESULT Get_Max(float* Result) override { return *Result = Board.IndexHigh(), S_OK; }

 private:
  TFundBoardHost& Board;
};

TFundItem::TFundItem(TFundBoardHost& Board, QWidget* Parent, int32_t FundID, int32_t FundIndex,
                     qxcom::ComPtr<Iqx2ValueEnum> NetValues)
    : QWidget(Parent), Board(Board), FundID_(FundID), FundIndex_(FundIndex), NetValues_(std::move(NetValues)) {
  // paintEvent fills the whole cell black first, so Qt may skip erasing it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Mouse tracking makes moves without a pressed button reach mouseMoveEvent for the hover labels.
  setMouseTracking(true);
  resize(TFundBoardHost::ItemWidth, TFundBoardHost::ItemHeight);
}

TFundItem::~TFundItem() = default;

void TFundItem::SetNetValues(qxcom::ComPtr<Iqx2ValueEnum> Values) {
  NetValues_ = std::move(Values);
  update();
}

QString TFundItem::fundText(HRESULT (Iqx2FundEnum::*Getter)(int32_t, BSTR*)) const {
  Iqx2FundEnum* funds = Board.FundEnum();
  // A board without a fund list gives an empty code and name.
  return funds ? TextAt(*funds, Getter, FundIndex_) : QString();
}

QString TFundItem::Code() const { return fundText(&Iqx2FundEnum::Get_FundCodeAt); }
QString TFundItem::Name() const { return fundText(&Iqx2FundEnum::Get_FundNameAt); }

void TFundItem::UpdateScales() {
  Iqx2DateServer* dates = Board.DateServer();
  if (!dates) return;
  const int32_t start = DateServerValue(dates, &Iqx2DateServer::Get_RangeStart);
  const int32_t end = DateServerValue(dates, &Iqx2DateServer::Get_RangeEnd);
  std::optional<TIndexSpan> index;
  if (Board.IndexQuote()) index = FirstIndexSpan(Board.IndexQuote(), dates, Board.IndexLow(), Board.IndexHigh());
  const auto scales = ComputeFundCellScales(NetValues_.get(), start, end, index);
  // Without scales, the net-value mapper is dropped. paintEvent then skips the axis and line, and
  // mouse moves skip the value label.
  if (!scales) {
    NetValueMapper_ = nullptr;
    return;
  }
  // Mappers are created once and then only re-initialised.
  if (!NetValueMapper_) NetValueMapper_ = qxcom::ComPtr<Iqx2ValuePosMapper>(new TKlineLogarithmicValuePosMapper);
  // An index range of the cell's own gives it an index mapper. paintIndexCandles prefers that
  // mapper over the board's.
  if (scales->IndexRange) {
    if (!IndexValueMapper_) IndexValueMapper_ = qxcom::ComPtr<Iqx2ValuePosMapper>(new TKlineLogarithmicValuePosMapper);
    qxcom::check(
        IndexValueMapper_->InitMap(scales->IndexRange->first, scales->IndexRange->second, kPlotBottom, kPlotTop));
  }
  qxcom::check(NetValueMapper_->InitMap(scales->NetMin, scales->NetMax, kPlotBottom, kPlotTop));
}

void TFundItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect all(0, 0, TFundBoardHost::ItemWidth, TFundBoardHost::ItemHeight);
  painter.fillRect(all, Qt::black);
  const bool selected = Board.SelectedItem() == this;
  if (selected) {
    painter.setPen(QPen(kAqua, 2));
    painter.drawRect(QRectF(1, 1, TFundBoardHost::ItemWidth - 2, TFundBoardHost::ItemHeight - 2));
  }
  painter.setFont(Board.TitleFont());
  painter.setPen(selected ? kAqua : QColor(Qt::white));
  painter.drawText(QRect(QPoint(TFundBoardHost::ValueAxisWidth + 4, 0), QPoint(237, 19)),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Code() + ' ' + Name());

  // The candles are drawn before the labels and the net-value line, so those are painted over
  // them.
  if (Board.IsKlineVisible() && Board.IndexQuote() && Board.DateServer() && Board.DateMapper())
    paintIndexCandles(painter);

  painter.setFont(Board.LabelFont());
  // An empty rect means no hover label is showing.
  for (auto [rect, text] : {std::pair{DateRect_, DateText}, std::pair{ValueRect_, ValueText}}) {
    if (rect.isEmpty()) continue;
    painter.fillRect(rect, Qt::red);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignRight | Qt::TextSingleLine, text);
  }
  if (NetValueMapper_ && Board.DateServer() && Board.DateMapper()) {
    paintValueAxis(painter);
    paintNetValueLine(painter);
  }
}

void TFundItem::paintIndexCandles(QPainter& Painter) {
  int32_t left = 0, right = 0;
  qxcom::check(Board.DateMapper()->Get_StartPos(&left));
  qxcom::check(Board.DateMapper()->Get_EndPos(&right));
  qxui::Canvas canvas(Painter);
  qxcom::ComPtr<Iqx2KlineSimpleCanvas> surface(
      new Tqx2KlineSimpleCanvas(canvas, TRect{left, kPlotTop, right, TFundBoardHost::ItemHeight - 8}));
  qxcom::ComPtr<Iqx2KlineDataEnum> bars(new IndexBars(Board));
  Iqx2ValuePosMapper* mapper = IndexValueMapper_ ? IndexValueMapper_.get() : Board.IndexMapper();
  qxcom::ComPtr<Tqx2KlineDrawer> drawer(new Tqx2KlineDrawer);
  drawer->DrawKlineEx(surface.get(), bars.get(), mapper, Board.DateMapper(), nullptr);
}

std::vector<TFundItem::TAxisLabel> TFundItem::AxisLabels() const {
  std::vector<TAxisLabel> labels;
  if (!NetValueMapper_) return labels;
  int32_t maxPos = 0, minPos = 0;
  qxcom::check(NetValueMapper_->Get_MaxPos(&maxPos));
  qxcom::check(NetValueMapper_->Get_MinPos(&minPos));
  // At three quarters, half and a quarter of the way up.
  std::vector<int32_t> heights;
  std::vector<float> values;
  for (int n = 3; n >= 1; --n) {
    heights.push_back(int32_t(std::nearbyint((n * maxPos + (4 - n) * minPos) / 4.0)));
    qxcom::check(NetValueMapper_->GetValue(heights.back(), &values.emplace_back()));
  }
  const auto texts = AxisLabelTexts(values);
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!texts[i].empty()) labels.push_back({heights[i], QString::fromStdU16String(texts[i])});
  return labels;
}

void TFundItem::paintValueAxis(QPainter& Painter) {
  Painter.setPen(kGray);
  const int32_t h = Painter.fontMetrics().height();
  for (const TAxisLabel& label : AxisLabels())
    Painter.drawText(QRect(0, label.Y - h / 2, TFundBoardHost::ValueAxisWidth, h), Qt::AlignRight | Qt::TextSingleLine,
                     label.Text);
  if (!Board.IsValueVisible()) return;
  const int32_t current = DateServerValue(Board.DateServer(), &Iqx2DateServer::Get_CurrentIndex);
  VARIANT_BOOL valid = VARIANT_FALSE;
  float value = 0;
  // A failed read or an invalid slot at the current date leaves the current value unshown.
  if (FAILED(NetValues_->Get_Valid(current, &valid)) || !valid || FAILED(NetValues_->Get_Item(current, &value))) return;
  Painter.setPen(kYellow);
  Painter.drawText(QRect(QPoint(2, 2), QPoint(TFundBoardHost::ValueAxisWidth - 3, 21)),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, numberText(value));
}

void TFundItem::paintNetValueLine(QPainter& Painter) {
  Iqx2DateServer* dates = Board.DateServer();
  const auto runs =
      NetValueRuns(NetValues_.get(), DateServerValue(dates, &Iqx2DateServer::Get_RangeStart),
                   DateServerValue(dates, &Iqx2DateServer::Get_RangeEnd), Board.DateMapper(), NetValueMapper_.get());
  Painter.setPen(QPen(kYellow, 3));
  // Each run is drawn as its own polyline, so dates without a value leave gaps in the line.
  for (const auto& run : runs) {
    QPolygon line;
    for (const TLinePoint& p : run) line << QPoint(p.X, p.Y);
    Painter.drawPolyline(line);
  }
}

void TFundItem::mousePressEvent(QMouseEvent* Event) {
  QWidget::mousePressEvent(Event);
  Board.FocusBoard();
  // Clicking the selected cell deselects it. Focusing the board first sends later keys to its
  // keyPressEvent.
  Board.SelectItem(Board.SelectedItem() == this ? nullptr : this);
}

void TFundItem::ClearHoverLabels() {
  for (QRect* rect : {&DateRect_, &ValueRect_}) {
    if (rect->isEmpty()) continue;
    // The old area is repainted before the rect is emptied, so the label it held is erased.
    update(*rect);
    *rect = QRect();
  }
}

void TFundItem::mouseMoveEvent(QMouseEvent* Event) {
  QWidget::mouseMoveEvent(Event);
  Iqx2DateServer* dates = Board.DateServer();
  if (!dates || !Board.DateMapper()) return;
  if (Board.HotItem() != this) {
    // Only one cell shows hover labels at a time.
    if (Board.HotItem()) Board.HotItem()->ClearHoverLabels();
    Board.SetHotItem(this);
  }
  ClearHoverLabels();
  const QPoint at = Event->position().toPoint();
  int32_t slot = 0;
  // The column under the pointer becomes a date slot, which is handed to the server's cursor at
  // the end.
  qxcom::check(Board.DateMapper()->GetDateIndex(at.x(), &slot));
  const QFontMetrics metrics(Board.LabelFont());
  // The text comes from the server's current date as it is before this move's Set_Cursor.
  // ShowCurrentDate refreshes it when the board passes on the current-date notice.
  DateText = QString::fromStdU16String(DateToString(DateServerValue(dates, &Iqx2DateServer::Get_CurrentDate), true));
  const int32_t h = metrics.height();
  DateRect_ = toQRect(PlaceDateLabel(at.x(), metrics.horizontalAdvance(DateText), TFundBoardHost::ValueAxisWidth,
                                     TFundBoardHost::ItemWidth));
  if (NetValueMapper_) {
    float value = 0;
    qxcom::check(NetValueMapper_->GetValue(at.y(), &value));
    ValueText = numberText(value);
    // The value label is centred on the pointer's height in the value-axis column.
    ValueRect_ = QRect(0, at.y() - h / 2, TFundBoardHost::ValueAxisWidth, h);
  }
  update(DateRect_);
  if (!ValueRect_.isEmpty()) update(ValueRect_);
  qxcom::check(dates->Set_Cursor(slot));
}

void TFundItem::ShowCurrentDate() {
  Iqx2DateServer* dates = Board.DateServer();
  if (!dates) return;
  DateText = QString::fromStdU16String(DateToString(DateServerValue(dates, &Iqx2DateServer::Get_CurrentDate), true));
  // Only a cell whose date label is showing repaints it.
  if (!DateRect_.isEmpty()) update(DateRect_);
}

// The strip covers the current-value text that paintValueAxis draws, from 2 to 21 pixels down.
void TFundItem::RepaintCurrentValue() { update(QRect(QPoint(0, 2), QPoint(TFundBoardHost::ValueAxisWidth - 1, 21))); }
