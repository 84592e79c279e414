/*
 * Builds the K-line window's stacked index panes and the base they share. Each pane owns three
 * layers on the shared draw canvas, a plot, a value strip and a one-pixel separator, whose paint
 * callbacks reach the virtual DrawPane, DrawValueText and DrawSeparator. A pane's paint reads the
 * visible slots from the window's date server and turns them into quote records or dates. It then
 * sets its ValueMapper to a value range, and only after that maps values to rows and draws quarter
 * lines and labels. CreateIndexPanes fixes the list and its order, and LayoutIndexPanes stacks the
 * first Visible panes at equal heights and hides the rest.
 */
#include "plugins/chart/un_KlineIndexPanes.h"

#include "plugins/chart/un_DateQuoteStateIndex.h"
#include "plugins/chart/un_KlineForecastPanes.h"
#include "plugins/chart/un_KlineIndexQuotePane.h"
#include "plugins/chart/un_KlineWindowPaint.h"
#include "qx2base/interfaces/QuoteRecords.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace klinepaint;
using namespace panecolor;

namespace {

// Left edge of each pane's value strip as LayoutIndexPanes places it; the strip runs from here to
// the right of the pane.
constexpr int32_t kValueStripLeft = 180;
// Indexed by a zero-area pane's Id; a cost-bias pane also reads Id + 1, so its Id stays below 3,
// as CreateIndexPanes creates it.
const char16_t* const kMacSuffixes[] = {u"(8)", u"(21)", u"(60)", u"(∞)"};

float mapperValue(Iqx2ValuePosMapper& Mapper, int32_t Pos) {
  // The mapper's result code is ignored and value starts at 0; mapperPos below works the same way
  // in the other direction.
  float value = 0;
  Mapper.GetValue(Pos, &value);
  return value;
}

int32_t mapperPos(Iqx2ValuePosMapper& Mapper, float Value) {
  int32_t pos = 0;
  Mapper.GetPos(Value, &pos);
  return pos;
}

// The column left of the plot, 40 pixels high around row Y.
QRect labelBox(int32_t Y, int32_t Right) { return edges(0, Y - 20, Right, Y + 20); }

// Pixels an axis label leaves free at the column's left edge (as the chart's
// value axis does).
constexpr int32_t kLabelMargin = 2;

// The label rounded to a whole number, its sign and unit kept: "-4201.0万"
// becomes "-4201万".
QString withoutDecimals(const QString& Text) {
  // Text without a point is returned unchanged. Only the digits right after the point are dropped,
  // rounding half away from zero: "12.5%" rounds "12.5" to "13" and keeps "%".
  const qsizetype point = Text.indexOf(u'.');
  if (point < 0) return Text;
  qsizetype end = point + 1;
  while (end < Text.size() && Text[end].isDigit()) ++end;
  return QString::number(std::round(Text.left(end).toDouble()), 'f', 0) + Text.mid(end);
}

void fillColumn(qxui::Canvas& Canvas, qxui::TColor Color, int32_t From, int32_t To, int32_t Y1, int32_t Y2) {
  if (Y1 == Y2) ++Y2;  // a zero-height column is one pixel high
  Canvas.brush = {Color, qxui::BrushStyle::Solid};
  // min and max let callers pass the value row and the base row in either order.
  Canvas.FillRect(edges(From, std::min(Y1, Y2), To, std::max(Y1, Y2)));
}

}  // namespace

// ---- the pane base ----

TIndexItem::TIndexItem(TKlineWindowState& WindowIn, Iqx2DrawCanvas& Canvas)
    : Window(WindowIn), ValueMapper(new Tqx2baseValuePosMapper), Canvas(Canvas) {
  // Index 0 paints the plot, 1 the value strip and 2 the separator; RepaintPane and RepaintValue
  // rely on this order.
  const std::function<void(TCustomDrawLayerEvent&)> handlers[3] = {
      [this](TCustomDrawLayerEvent& Layer) { DrawPane(Layer); },
      [this](TCustomDrawLayerEvent& Layer) { DrawValueText(Layer); },
      [this](TCustomDrawLayerEvent& Layer) { DrawSeparator(Layer); }};
  for (int i = 0; i < 3; ++i) {
    // Painters holds each layer event beside the layer it is registered with.
    Painters[i] = qxcom::ComPtr<TCustomDrawLayerEvent>(new TCustomDrawLayerEvent(handlers[i]));
    Layers[i] = Canvas.NewLayer(2147483647, Painters[i].get());
  }
}

TIndexItem::~TIndexItem() {
  // Every layer made in the constructor is taken off the canvas when the pane is destroyed.
  for (auto& layer : Layers) Canvas.RemoveLayer(layer.get());
}

void TIndexItem::RepaintPane() { Painters[0]->DoUpdateLayer(); }

void TIndexItem::RepaintValue() { Painters[1]->DoUpdateLayer(); }

void TIndexItem::DrawPane(TCustomDrawLayerEvent& /*Layer*/) {}

void TIndexItem::DrawSeparator(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas) return;
  setPen(*canvas, kWhite);
  // A white line along the layer's top row; LayoutIndexPanes gives this layer a height of one
  // pixel.
  drawLine(*canvas, 0, 0, Layer.PictureRect().width(), 0);
}

QString TIndexItem::numberText(double Value) { return QString::fromStdU16String(FormatWithUnits(0, 0, Value)); }

void TIndexItem::drawAxisLabel(qxui::Canvas& Canvas, const QString& Text, const QRect& Box) const {
  const TKlineFont& font = config().AxisFont();
  Canvas.font = font.Font;
  Canvas.fontColor = font.Color;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  // The column is measured for "-000.000"; a value with a unit ("-4201.0万")
  // can fill it to the edge or beyond: such a label drops its decimals rather
  // than its sign or its first digits at the column's left edge.
  const QString text = Canvas.TextWidth(Text) > Box.width() - kLabelMargin ? withoutDecimals(Text) : Text;
  QRect box = Box;
  Canvas.DrawText(text, box, qxui::DT_RIGHT | qxui::DT_VCENTER | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
}

QRect TIndexItem::rowLabelBox(int32_t Y, int32_t Half, int32_t Left, int32_t Right, int32_t Top, int32_t Bottom) {
  // A box that overflows is shifted, not clipped, so it keeps its height of 2 * Half: Y 3, Half 7
  // and Top 0 give top -4, which is moved to 0..14. Only one side is corrected, so a box taller
  // than Top..Bottom keeps its top at Top.
  int32_t top = Y - Half, bottom = Y + Half;
  if (top < Top) {
    bottom += Top - top;
    top = Top;
  } else if (bottom > Bottom) {
    top -= bottom - Bottom;
    bottom = Bottom;
  }
  return edges(Left, top, Right, bottom);
}

void TIndexItem::drawTextPieces(qxui::Canvas& Canvas, const TTextPieces& Pieces, QRect& Box, int32_t Gap) const {
  // Each piece starts where the last one ended, plus Gap. Box is updated in place, so afterwards
  // its left edge lies past the last piece.
  for (const auto& [text, color] : Pieces)
    Box.setLeft(Box.left() + drawLabel(Canvas, config().HotFont().Font, color, text, Box) + Gap);
}

QString TIndexItem::GetValueTextAt(int32_t Y) { return numberText(mapperValue(*ValueMapper, Y)); }

QRect TIndexItem::drawFrame(qxui::Canvas& Canvas, const QRect& Layer, const QString& Caption) {
  const TKlineFont& font = config().HotFont();
  Canvas.font = font.Font;
  // The caption strip is the caption's height plus 2 pixels, starts at KlineLeft and has a
  // coordinate line just below it.
  const int32_t height = Canvas.TextHeight(Caption) + 2;
  const int32_t left = config().KlineLeft();
  drawLabel(Canvas, font.Font, font.Color, Caption, edges(left, 0, Layer.right() + 1, height));
  setPen(Canvas, config().CoordinateLineColor());
  drawLine(Canvas, left, height, Layer.right() + 1, height);
  // The plot starts one row under that line and reaches the layer's bottom-right corner.
  return QRect(QPoint(left, height + 1), Layer.bottomRight());
}

void TIndexItem::drawQuarterLines(qxui::Canvas& Canvas, const std::function<QString(float, int32_t)>& Label) {
  int32_t minPos = 0, maxPos = 0, start = 0, end = 0;
  ValueMapper->Get_MinPos(&minPos);
  ValueMapper->Get_MaxPos(&maxPos);
  Window.Drawer->GetDateMapper().Get_StartPos(&start);
  Window.Drawer->GetDateMapper().Get_EndPos(&end);
  setPen(Canvas, config().CoordinateLineColor(), qxui::PenStyle::Dot);
  // Rows at a quarter, half and three quarters of the way between the mapper's extreme positions,
  // in integer arithmetic: MinPos 100 and MaxPos 20 give rows 80, 60 and 40. ValueMapper must be
  // initialised first. Label receives each row's value and its index, 1 being the middle row.
  const int32_t rows[] = {(minPos * 3 + maxPos) / 4, (minPos + maxPos) / 2, (minPos + maxPos * 3) / 4};
  for (int32_t k = 0; k < 3; ++k) {
    drawLine(Canvas, start, rows[k], end, rows[k]);
    // Each label sits in the column left of the date area and ends one pixel before its start.
    drawAxisLabel(Canvas, Label(mapperValue(*ValueMapper, rows[k]), k), labelBox(rows[k], start - 1));
  }
}

std::vector<int32_t> TIndexItem::visibleRecords() const {
  std::vector<int32_t> records;
  Iqx2DateServer* server = serverOf(Window);
  // No visible range or no quotes yields no slots at all.
  if (serverEmpty(server) || !Window.Quotes) return records;
  const int32_t start = serverValue(*server, &Iqx2DateServer::Get_RangeStart);
  const int32_t count = serverValue(*server, &Iqx2DateServer::Get_RangeCount);
  // Entries start at -1 and are then filled, slot by slot, from the date server's tags for
  // positions start..start + count - 1.
  records.assign(size_t(std::max(count, 0)), -1);
  for (int32_t i = 0; i < count; ++i) server->Get_DateTags(start + i, &records[size_t(i)]);
  return records;
}

bool TIndexItem::ensureChipFigures(const std::vector<int32_t>& Records, int32_t Before) {
  // Finds the lowest and highest record among Records and ignores negatives; with none it asks for
  // nothing and returns false. Otherwise figures are ensured from Before records ahead of the
  // lowest, clamped at 0, up to the highest: records 10..30 with Before 1 ask for 9..30.
  int32_t first = INT32_MAX, last = -1;
  for (int32_t record : Records)
    if (record >= 0) {
      first = std::min(first, record);
      last = std::max(last, record);
    }
  if (last < 0) return false;
  Window.EnsureChipFigures(std::max(first - Before, 0), last);
  return true;
}

void TIndexItem::slotRange(int32_t Slot, int32_t& From, int32_t& To) const {
  // From and To are the slot's first and last pixel columns; callers use To + 1 as a fill's right
  // edge.
  Window.Drawer->GetDateMapper().GetDateRange(Slot, &From, &To);
}

int32_t TIndexItem::slotPos(int32_t Slot) const {
  int32_t x = 0;
  Window.Drawer->GetDateMapper().GetPos(Slot, &x);
  return x;
}

int32_t TIndexItem::currentRecord() const {
  Iqx2DateServer* server = serverOf(Window);
  if (serverEmpty(server)) return -1;
  int32_t record = -1;
  // The record tag at the cursor's date index, or -1 without a visible range.
  server->Get_DateTags(serverValue(*server, &Iqx2DateServer::Get_CurrentIndex), &record);
  return record;
}

int32_t TIndexItem::visibleDate(int32_t Slot) const {
  Iqx2DateServer* server = serverOf(Window);
  int32_t date = 0;
  // Slot counts from the start of the visible range; with no range the date stays 0, as it does in
  // currentDate.
  if (!serverEmpty(server)) server->Get_Dates(serverValue(*server, &Iqx2DateServer::Get_RangeStart) + Slot, &date);
  return date;
}

int32_t TIndexItem::currentDate() const {
  Iqx2DateServer* server = serverOf(Window);
  int32_t date = 0;
  if (!serverEmpty(server)) server->Get_Dates(serverValue(*server, &Iqx2DateServer::Get_CurrentIndex), &date);
  return date;
}

// ---- areas around zero ----

std::vector<TZeroAreaRun> ZeroAreaRuns(const std::vector<TZeroAreaDay>& Days, const std::function<int32_t(double)>& YOf,
                                       int32_t ZeroY) {
  // Splits the days into filled areas around the zero row. A run closes where a day is invalid or
  // the sign flips. Each Polygon starts and ends on the zero row, while Outline, the curve stroked
  // over it, drops those zero-row ends where the run meets a gap and keeps them where it meets a
  // sign change, so neighbouring outlines join at the crossing.
  std::vector<TZeroAreaRun> runs;
  TZeroAreaRun run;
  bool open = false, startsAtGap = false;
  const TZeroAreaDay* previous = nullptr;
  auto close = [&](int32_t X, bool EndsAtGap) {
    run.Polygon.emplace_back(X, ZeroY);
    run.Outline.assign(run.Polygon.begin() + (startsAtGap ? 1 : 0), run.Polygon.end() - (EndsAtGap ? 1 : 0));
    runs.push_back(std::move(run));
    // run is moved from and then reset, so the next run starts empty.
    run = {};
    open = false;
  };
  auto start = [&](int32_t X, bool AtGap) {
    run.Polygon.emplace_back(X, ZeroY);
    open = true;
    startsAtGap = AtGap;
  };
  for (const TZeroAreaDay& day : Days) {
    if (!day.Valid) {
      // open implies a valid day has been seen since the last gap, so previous is set here.
      if (open) close(previous->X, true);
      previous = nullptr;
      continue;
    }
    if (!open) {
      // A run after a gap, or at the start of the data, begins on the zero row under its first
      // day.
      start(day.X, true);
    } else if ((previous->Value > 0 && day.Value < 0) || (previous->Value < 0 && day.Value > 0)) {
      const int32_t crossing =
          int32_t(std::lround((day.Value * previous->X - previous->Value * day.X) / (day.Value - previous->Value)));
      close(crossing, false);
      start(crossing, false);
    }
    run.Polygon.emplace_back(day.X, YOf(day.Value));
    run.Positive = day.Value > 0;
    previous = &day;
  }
  // A run still open at the end closes under the last valid day.
  if (open) close(previous->X, true);
  return runs;
}

TZeroAreaIndexItem::TZeroAreaIndexItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas, TKind Kind, int32_t Id)
    : TIndexItem(Window, Canvas), Kind(Kind), Id(Id) {}

QString TZeroAreaIndexItem::GetName() const {
  // Id picks the suffix; a cost-bias name joins the suffixes at Id and Id + 1.
  if (Kind == kFloatingProfit) return QStringLiteral("浮动赢利") + QString::fromStdU16String(kMacSuffixes[Id]);
  return QStringLiteral("成本乖离") + QString::fromStdU16String(kMacSuffixes[Id]) + QLatin1Char('_') +
         QString::fromStdU16String(kMacSuffixes[Id + 1]);
}

QString TZeroAreaIndexItem::caption() const {
  // Only the floating-profit caption differs from GetName, adding its code ahead of the suffix.
  return Kind == kFloatingProfit ? QStringLiteral("浮动赢利 VKN_PR") + QString::fromStdU16String(kMacSuffixes[Id])
                                 : GetName();
}

bool TZeroAreaIndexItem::ValueAt(int32_t Record, double& Value) const {
  // No record or no quotes gives no value.
  if (Record < 0 || !Window.Quotes) return false;
  auto mac = [&](int32_t List, float& Out) {
    Iqx2ValueEnum& values = *Window.MacLists[size_t(List)];
    VARIANT_BOOL valid = VARIANT_FALSE;
    int32_t count = 0;
    values.Get_Count(&count);
    // A record past the end of the list, a failing or false validity check, or a cost of 0 or less
    // yields no value.
    if (Record >= count || FAILED(values.Get_Valid(Record, &valid)) || valid == VARIANT_FALSE) return false;
    values.Get_Item(Record, &Out);
    return Out > 0;  // a cost of 0 gives no ratio
  };
  float a = 0, b = 0;
  if (Kind == kFloatingProfit) {
    if (!mac(Id, a)) return false;
    const TDayQuoteFields day = ReadDayQuote(Window.Quotes->Get_ItemAt(Record));
    const double price = double(day.Close) * day.TotalDR;
    // The negated test rejects zero, negative and NaN prices.
    if (!(price > 0)) return false;
    // A price equal to the cost gives 0, a price above it a positive value and one below it a
    // negative value; the log ratio is divided by LnOf1_1.
    Value = std::log(price / a) / LnOf1_1;
    return true;
  }
  if (!mac(Id, a) || !mac(Id + 1, b)) return false;
  // Both costs are converted by the window's ShownPrice for this record before they are compared.
  const double shownA = Window.ShownPrice(Record, a), shownB = Window.ShownPrice(Record, b);
  if (!(shownB > 0)) return false;
  // Percent gap of the first cost over the second: shown values 11 and 10 give 10.
  Value = (shownA - shownB) / shownB * 100;
  return true;
}

void TZeroAreaIndexItem::DrawPane(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas || !Window.Drawer) return;
  const QRect area = Layer.PictureRect();
  canvas->brush = {qxui::clBlack, qxui::BrushStyle::Solid};
  canvas->FillRect(area);
  const QRect plot = drawFrame(*canvas, area, caption());
  const std::vector<int32_t> records = visibleRecords();
  std::vector<TZeroAreaDay> days(records.size());
  double largest = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    // Each slot keeps its pixel x even when it has no value, so ZeroAreaRuns can break runs there.
    days[i].X = slotPos(int32_t(i));
    days[i].Valid = ValueAt(records[i], days[i].Value);
    if (days[i].Valid) largest = std::max(largest, std::fabs(days[i].Value));
  }
  if (records.empty()) return;
  // The range is symmetric around 0, so 0 maps to about the middle of the plot, where the middle
  // quarter line is labelled "0.0" and the dotted line is drawn.
  ValueMapper->InitMap(float(-largest), float(largest), plot.bottom() - 2, plot.top() + 2);
  drawQuarterLines(*canvas, [](float v, int32_t row) { return row == 1 ? QStringLiteral("0.0") : numberText(v); });
  const int32_t zeroY = mapperPos(*ValueMapper, 0);
  for (const TZeroAreaRun& run : ZeroAreaRuns(
           days, [&](double v) { return mapperPos(*ValueMapper, float(v)); }, zeroY)) {
    // Each run is filled without an outline first, then its Outline is stroked in red or green
    // over the fill.
    canvas->pen.style = qxui::PenStyle::Clear;
    canvas->brush = {run.Positive ? kPurple : kLightBlue, qxui::BrushStyle::Solid};
    canvas->Polygon(run.Polygon);
    setPen(*canvas, run.Positive ? kRed : kGreen);
    canvas->Polyline(run.Outline);
  }
  setPen(*canvas, config().CoordinateLineColor(), qxui::PenStyle::Dot);
  // Drawn last, so the zero line shows over the filled areas.
  const int32_t middle = (plot.top() + plot.bottom()) / 2;
  drawLine(*canvas, plot.left(), middle, plot.right() + 1, middle);
}

void TZeroAreaIndexItem::DrawValueText(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  double value = 0;
  if (!canvas || !Window.Drawer || !ValueAt(currentRecord(), value)) return;
  drawLabel(*canvas, config().HotFont().Font, kYellow, numberText(value) + unit(), Layer.PictureRect());
}

// ---- COMMON and MAGIC values ----

TPackValueIndexItem::TPackValueIndexItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas, TKind Kind)
    : TIndexItem(Window, Canvas), Kind(Kind) {}

QString TPackValueIndexItem::GetName() const {
  switch (Kind) {
    case kMoneyFlow:
      return QStringLiteral("资金流量 VKN_MF");
    case kCapitalStock:
      return QStringLiteral("资金存量 VKN_CAS");
    case kBasePosition:
      break;
  }
  return QStringLiteral("基础位移 VKN_BPR");
}

bool TPackValueIndexItem::ValueAt(int32_t Record, float& Value) const {
  switch (Kind) {
    case kMoneyFlow:
      return Window.Common.Float(Record, TCommonIndexRecord::MoneyFlow, Value);
    case kCapitalStock:
      return Window.Common.Float(Record, TCommonIndexRecord::CapitalStock, Value);
    case kBasePosition:
      break;
  }
  // kBasePosition reads the magic record's BPR; the two money kinds read fields of the common
  // record.
  return Window.Magic.Float(Record, TMagicIndexRecord::BPR, Value);
}

QString TPackValueIndexItem::FormatValue(double Value) const {
  if (Kind == kBasePosition) return numberText(Value) + QStringLiteral(" [格]");
  // Amounts are shown in 万元 and switch to 亿元 above 10000, since 10000 万元 make one 亿元: 25000 shows
  // as 2.5 [亿元], while 10000 itself and any negative value stay in 万元.
  return Value > 10000 ? numberText(Value / 10000) + QStringLiteral(" [亿元]")
                       : numberText(Value) + QStringLiteral(" [万元]");
}

QString TPackValueIndexItem::GetValueTextAt(int32_t Y) {
  // Base position keeps the base formatting; the money kinds format the mapped value with
  // FormatWithUnits(1, 0, ...) instead.
  if (Kind == kBasePosition) return TIndexItem::GetValueTextAt(Y);
  return QString::fromStdU16String(FormatWithUnits(1, 0, mapperValue(*ValueMapper, Y)));
}

void TPackValueIndexItem::DrawPane(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas || !Window.Drawer) return;
  const QRect plot = drawFrame(*canvas, Layer.PictureRect(), GetName());
  const std::vector<int32_t> records = visibleRecords();
  float low = 0, high = 0, v = 0;
  bool found = false;
  // low and high span only the records that have a value; with none the pane keeps just its frame.
  for (int32_t record : records)
    if (ValueAt(record, v)) {
      low = found ? std::min(low, v) : v;
      high = found ? std::max(high, v) : v;
      found = true;
    }
  if (!found) return;
  // Capital stock is drawn as a line; money flow and base position are drawn as columns around
  // zero.
  if (Kind == kCapitalStock)
    drawLine(*canvas, plot, records, low, high);
  else
    drawColumns(*canvas, plot, records, low, high);
}

void TPackValueIndexItem::drawColumns(qxui::Canvas& Canvas, const QRect& Plot, const std::vector<int32_t>& Records,
                                      float Low, float High) {
  // The range is symmetric, so columns grow up for positive values and down for negative ones from
  // the middle zero row.
  const float m = std::max(std::fabs(Low), std::fabs(High));
  ValueMapper->InitMap(-m, m, Plot.bottom() - 2, Plot.top() + 2);
  drawQuarterLines(Canvas, [](float v, int32_t row) { return row == 1 ? QStringLiteral("0.0") : numberText(v); });
  int32_t top = 0, start = 0;
  ValueMapper->Get_MaxPos(&top);
  Window.Drawer->GetDateMapper().Get_StartPos(&start);
  // The top row gets its own label above the three quarter lines.
  drawAxisLabel(Canvas, numberText(mapperValue(*ValueMapper, top)), labelBox(top, start - 1));
  const int32_t zero = mapperPos(*ValueMapper, 0);
  Canvas.pen.style = qxui::PenStyle::Clear;
  for (size_t i = 0; i < Records.size(); ++i) {
    float v = 0;
    // A zero value draws no column, although fillColumn would give it one pixel.
    if (!ValueAt(Records[i], v) || v == 0) continue;
    int32_t from = 0, to = 0;
    slotRange(int32_t(i), from, to);
    fillColumn(Canvas, v > 0 ? kRed : kBlue, from, to + 1, mapperPos(*ValueMapper, v), zero);
  }
}

void TPackValueIndexItem::drawLine(qxui::Canvas& Canvas, const QRect& Plot, const std::vector<int32_t>& Records,
                                   float Low, float High) {
  // Axis labels show values divided by 10000; the line itself uses the unscaled values.
  constexpr float kScale = 10000;
  // Unlike the columns, this range runs from the lowest to the highest visible value and need not
  // include zero.
  ValueMapper->InitMap(Low, High, Plot.bottom() - 2, Plot.top() + 2);
  drawQuarterLines(Canvas, [](float v, int32_t) { return numberText(v / kScale); });
  int32_t top = 0, start = 0;
  ValueMapper->Get_MaxPos(&top);
  Window.Drawer->GetDateMapper().Get_StartPos(&start);
  drawAxisLabel(Canvas, numberText(mapperValue(*ValueMapper, top) / kScale), labelBox(top, start - 1));
  Canvas.pen = {kYellow, 2, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  std::vector<QPoint> run;
  // The loop runs one step past the end so the final run is drawn; each record without a value
  // ends a run and leaves a gap in the line.
  for (size_t i = 0; i <= Records.size(); ++i) {
    float v = 0;
    if (i == Records.size() || !ValueAt(Records[i], v)) {
      Canvas.Polyline(run);
      run.clear();
      continue;
    }
    run.emplace_back(slotPos(int32_t(i)), mapperPos(*ValueMapper, v));
  }
}

void TPackValueIndexItem::DrawValueText(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  float v = 0;
  if (!canvas || !Window.Drawer || !ValueAt(currentRecord(), v)) return;
  drawLabel(*canvas, config().HotFont().Font, kYellow, FormatValue(v), Layer.PictureRect());
}

// ---- turnover ----

void TExchangeIndexItem::LoadData(TKlineStockData& Load) {
  int32_t count = 0;
  if (Load.Quotes) Load.Quotes->Get_Count(&count);
  // Turnover is reset to one invalid entry per quote and is filled only for chip stocks; without
  // quotes it is sized zero.
  Load.Turnover->InitValues(count, VARIANT_FALSE, 0);
  if (!IsChipStock(Load.StockID)) return;
  for (int32_t i = 0; i < count; ++i) {
    const TDayQuoteFields day = ReadDayQuote(Load.Quotes->Get_ItemAt(i));
    // Volume over TQ times 100, only for days with a positive TQ; other days stay invalid.
    if (day.TQ > 0) Load.Turnover->Setqx2Value(i, day.Volume / day.TQ * 100);
  }
}

bool TExchangeIndexItem::ValueAt(int32_t Record, float& Value) const {
  Iqx2ValueEnum& turnover = *Window.Turnover;
  VARIANT_BOOL valid = VARIANT_FALSE;
  int32_t count = 0;
  turnover.Get_Count(&count);
  // A record outside 0..count - 1, a failing validity call or an invalid entry yields no value.
  if (Record < 0 || Record >= count || FAILED(turnover.Get_Valid(Record, &valid)) || valid == VARIANT_FALSE)
    return false;
  turnover.Get_Item(Record, &Value);
  return true;
}

void TExchangeIndexItem::DrawPane(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas || !Window.Drawer) return;
  const QRect plot = drawFrame(*canvas, Layer.PictureRect(), GetName());
  const std::vector<int32_t> records = visibleRecords();
  float low = 0, high = 0;
  bool found = false;
  for (int32_t record : records) {
    float v = 0;
    if (!ValueAt(record, v)) continue;
    low = found ? std::min(low, v) : v;
    high = found ? std::max(high, v) : v;
    found = true;
  }
  if (!found) return;
  // The floor is 0 or lower, so when all turnovers are positive the columns rise from zero: values
  // 2..8 map the range 0..8.
  low = std::min(low, 0.0f);
  ValueMapper->InitMap(low, high, plot.bottom() - 2, plot.top() + 2);
  drawQuarterLines(*canvas, [](float v, int32_t) { return numberText(v); });
  // Columns span from the floor's row to each value's row.
  const int32_t base = mapperPos(*ValueMapper, low);
  canvas->pen.style = qxui::PenStyle::Clear;
  for (size_t i = 0; i < records.size(); ++i) {
    float v = 0;
    if (!ValueAt(records[i], v)) continue;
    int32_t from = 0, to = 0;
    slotRange(int32_t(i), from, to);
    fillColumn(*canvas, kBlue, from, to + 1, mapperPos(*ValueMapper, v), base);
  }
}

void TExchangeIndexItem::DrawValueText(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  float v = 0;
  if (!canvas || !Window.Drawer || !ValueAt(currentRecord(), v)) return;
  drawLabel(*canvas, config().HotFont().Font, kYellow, numberText(v) + QStringLiteral(" %"),
            Layer.PictureRect());
}

// ---- chip figure lines ----

TChipLineIndexItem::TChipLineIndexItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas, TKind Kind)
    : TIndexItem(Window, Canvas), Kind(Kind) {}

QString TChipLineIndexItem::GetName() const {
  return Kind == kNearChips ? QStringLiteral("近邻筹码 ASR") : QStringLiteral("获利纵横");
}

void TChipLineIndexItem::drawFigureLine(qxui::Canvas& Canvas, const std::vector<int32_t>& Records,
                                        float TDayChipFigures::*Field, qxui::TColor Color, int32_t Width) {
  Canvas.pen = {Color, Width, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  std::vector<QPoint> run;
  for (size_t i = 0; i <= Records.size(); ++i) {
    // Past the end, or where the window has no figures for the record, the current run is stroked
    // and restarted, so gaps break the line.
    const TDayChipFigures* day = i < Records.size() ? Window.GetDayFigures(Records[i]) : nullptr;
    if (!day) {
      Canvas.Polyline(run);
      run.clear();
      continue;
    }
    // Field picks which figure of the day gives the row.
    run.emplace_back(slotPos(int32_t(i)), mapperPos(*ValueMapper, day->*Field));
  }
}

void TChipLineIndexItem::DrawPane(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas || !Window.Drawer) return;
  const QRect plot = drawFrame(*canvas, Layer.PictureRect(), GetName());
  const std::vector<int32_t> records = visibleRecords();
  // With no visible record, or with none of them having figures yet, the plot stays empty beyond
  // its frame.
  if (!ensureChipFigures(records, 0)) return;
  if (std::none_of(records.begin(), records.end(), [&](int32_t r) { return Window.GetDayFigures(r); })) return;
  // Both figures are percentages and use a fixed 0..100 scale.
  ValueMapper->InitMap(0, 100, plot.bottom() - 2, plot.top() + 2);
  int32_t start = 0, end = 0, top = 0;
  Window.Drawer->GetDateMapper().Get_StartPos(&start);
  Window.Drawer->GetDateMapper().Get_EndPos(&end);
  ValueMapper->Get_MaxPos(&top);
  const qxui::TColor gainColors[] = {kGreen, kBlue, kRed};
  for (int32_t k = 0; k < 3; ++k) {
    const float value = 25.0f * float(k + 1);
    const int32_t y = mapperPos(*ValueMapper, value);
    // Dotted rows at 25, 50 and 75, in the coordinate colour in the near-chips pane and in green,
    // blue and red in the other pane.
    setPen(*canvas, Kind == kNearChips ? config().CoordinateLineColor() : gainColors[k], qxui::PenStyle::Dot);
    drawLine(*canvas, start, y, end, y);
    drawAxisLabel(*canvas, numberText(value), labelBox(y, start - 1));
  }
  // The top row is labelled 100.
  drawAxisLabel(*canvas, numberText(100), labelBox(top, start - 1));
  if (Kind == kNearChips) {
    drawFigureLine(*canvas, records, &TDayChipFigures::NearChips, kYellow, 2);
    return;
  }
  // The other pane draws near chips thin and white beneath the yellow profit-ratio line.
  drawFigureLine(*canvas, records, &TDayChipFigures::NearChips, kWhite, 1);
  drawFigureLine(*canvas, records, &TDayChipFigures::ProfitRatio, kYellow, 1);
}

void TChipLineIndexItem::DrawValueText(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  const TDayChipFigures* day = Window.Drawer ? Window.GetDayFigures(currentRecord()) : nullptr;
  if (!canvas || !day) return;
  QRect box = Layer.PictureRect();
  if (Kind == kNearChips) {
    drawLabel(*canvas, config().HotFont().Font, kYellow, numberText(day->NearChips) + QStringLiteral(" %"), box);
    return;
  }
  // Spread of profit ratio over near chips, computed in double: 80 and 20 give 60, shown red since
  // it is above 50; 0..50 is shown green and negatives white.
  const double spread = double(day->ProfitRatio) - day->NearChips;
  // The profit ratio is yellow above 50 and orange otherwise.
  const TTextPieces pieces = {{QStringLiteral(" [获利盘]: ") + numberText(day->ProfitRatio) + QLatin1Char('%'),
                               day->ProfitRatio > 50 ? kYellow : kOrange},
                              {QStringLiteral(" [近邻筹码]: ") + numberText(day->NearChips) + QLatin1Char('%'), kWhite},
                              {QStringLiteral(" [获利纵横]: ") + numberText(spread), spread > 50   ? kRed
                                                                                     : spread >= 0 ? kGreen
                                                                                                   : kWhite}};
  drawTextPieces(*canvas, pieces, box);
}

// ---- cost distribution candles ----

const TDayChipFigures* TCostDistKLine::PreviousDay(int32_t Record) const {
  // Maps the record to its trade-date index and back from the index one earlier; the first trade
  // date, or an index of 0 or less, has no previous day.
  const int32_t trade = Window.Drawer->GetTradeDateIndexByQuoteIndex(Record);
  return trade > 0 ? Window.GetDayFigures(Window.Drawer->GetQuoteIndexByTradeDateIndex(trade - 1)) : nullptr;
}

bool TCostDistKLine::IsQuietRise(const TDayChipFigures& Day, const TDayChipFigures& Previous) {
  // Both tests are strict: turnover under 3 and a PrevRatioClose more than 20 above the previous
  // day's.
  return Day.Turnover < 3 && Day.PrevRatioClose - Previous.PrevRatioClose > 20;
}

void TCostDistKLine::DrawPane(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas || !Window.Drawer) return;
  const QRect plot = drawFrame(*canvas, Layer.PictureRect(), GetName());
  const std::vector<int32_t> records = visibleRecords();
  // Before 1 also asks for figures of the record before the first visible one.
  if (!ensureChipFigures(records, 1)) return;
  ValueMapper->InitMap(0, 100, plot.bottom() - 2, plot.top() + 2);
  drawQuarterLines(*canvas, [](float v, int32_t) { return numberText(v); });
  for (size_t i = 0; i < records.size(); ++i) {
    const TDayChipFigures* day = Window.GetDayFigures(records[i]);
    if (!day) continue;
    const TDayChipFigures* previous = PreviousDay(records[i]);
    // Red when the ratio closes above its open and green otherwise, ties included; a quiet rise
    // turns either colour fuchsia.
    qxui::TColor color = day->PrevRatioOpen < day->PrevRatioClose ? kRed : kGreen;
    if (previous && IsQuietRise(*day, *previous)) color = kFuchsia;
    int32_t from = 0, to = 0;
    slotRange(int32_t(i), from, to);
    const int32_t x = slotPos(int32_t(i));
    setPen(*canvas, color);
    // A wick from high to low at the slot's x, then the body between open and close, one pixel
    // high when the two match.
    drawLine(*canvas, x, mapperPos(*ValueMapper, day->PrevRatioHigh), x, mapperPos(*ValueMapper, day->PrevRatioLow));
    fillColumn(*canvas, color, from, to + 1, mapperPos(*ValueMapper, day->PrevRatioOpen),
               mapperPos(*ValueMapper, day->PrevRatioClose));
  }
}

void TCostDistKLine::DrawValueText(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  const int32_t record = Window.Drawer ? currentRecord() : -1;
  const TDayChipFigures* day = Window.GetDayFigures(record);
  if (!canvas || !day) return;
  QRect box = Layer.PictureRect();
  // 长 is close minus open.
  TTextPieces pieces = {
      {QStringLiteral(" 开: ") + numberText(day->PrevRatioOpen), kYellow},
      {QStringLiteral(" 高: ") + numberText(day->PrevRatioHigh), kAqua},
      {QStringLiteral(" 低: ") + numberText(day->PrevRatioLow), kFuchsia},
      {QStringLiteral(" 收: ") + numberText(day->PrevRatioClose), kWhite},
      {QStringLiteral(" 长: ") + numberText(double(day->PrevRatioClose) - day->PrevRatioOpen), kAqua}};
  const TDayChipFigures* previous = PreviousDay(record);
  // The close difference appears only when a previous day has figures.
  if (previous)
    pieces.emplace_back(
        QStringLiteral(" 收盘差: ") + numberText(double(day->PrevRatioClose) - previous->PrevRatioClose), kYellow);
  drawTextPieces(*canvas, pieces, box);
  const QString quiet = QStringLiteral("无量长阳 ");
  // The quiet-rise mark goes right-aligned into what is left of the box after the pieces, and only
  // when it fits there.
  if (previous && IsQuietRise(*day, *previous) && canvas->TextWidth(quiet) <= box.width())
    drawLabel(*canvas, config().HotFont().Font, kFuchsia, quiet, box, qxui::DT_RIGHT);
}

// ---- the window's list ----

std::vector<std::unique_ptr<TIndexItem>> CreateIndexPanes(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas,
                                                          const TIndexPaneSources& Sources) {
  // Seventeen panes in a fixed order; LayoutIndexPanes shows a leading count of them, so this
  // order decides which panes appear first. Both forecast panes share one enumerator factory and
  // the window's one series.
  std::vector<std::unique_ptr<TIndexItem>> panes;
  panes.push_back(std::make_unique<TSZZSKlineDrawItem>(Window, Canvas, Sources.NewQuoteEnum));
  for (auto kind :
       {TPackValueIndexItem::kMoneyFlow, TPackValueIndexItem::kCapitalStock, TPackValueIndexItem::kBasePosition})
    panes.push_back(std::make_unique<TPackValueIndexItem>(Window, Canvas, kind));
  panes.push_back(std::make_unique<TExchangeIndexItem>(Window, Canvas));
  panes.push_back(
      std::make_unique<TCCTVKlineDrawItem>(Window, Canvas, TCCTVKlineDrawItem::kForecast, Sources.NewForecastEnum));
  // Floating profit uses ids 0..3 and so all four suffixes; cost bias uses 0..2, since it also
  // reads Id + 1.
  for (int32_t id = 0; id < 4; ++id)
    panes.push_back(std::make_unique<TZeroAreaIndexItem>(Window, Canvas, TZeroAreaIndexItem::kFloatingProfit, id));
  for (int32_t id = 0; id < 3; ++id)
    panes.push_back(std::make_unique<TZeroAreaIndexItem>(Window, Canvas, TZeroAreaIndexItem::kCostBias, id));
  panes.push_back(std::make_unique<TCostDistKLine>(Window, Canvas));
  panes.push_back(std::make_unique<TChipLineIndexItem>(Window, Canvas, TChipLineIndexItem::kNearChips));
  panes.push_back(std::make_unique<TChipLineIndexItem>(Window, Canvas, TChipLineIndexItem::kGainVersusNearChips));
  panes.push_back(
      std::make_unique<TCCTVKlineDrawItem>(Window, Canvas, TCCTVKlineDrawItem::kExpectation, Sources.NewForecastEnum));
  return panes;
}

void LayoutIndexPanes(const std::vector<std::unique_ptr<TIndexItem>>& Panes, int32_t Visible, int32_t Width,
                      int32_t Height, int32_t TopDateHeight) {
  // Visible is clamped to 0..the number of panes.
  Visible = std::clamp(Visible, 0, int32_t(Panes.size()));
  // Each visible pane gets the same height: Height 299 and Visible 3 give 100; with no visible
  // pane nothing is sized.
  const int32_t h = Visible > 0 ? (Height + 1) / Visible : 0;
  int32_t top = 0;
  for (int32_t i = 0; i < int32_t(Panes.size()); ++i) {
    TIndexItem& pane = *Panes[size_t(i)];
    if (i >= Visible) {
      // Panes past Visible hide all three of their layers.
      for (Iqx2DrawLayer* layer : {&pane.PaneLayer(), &pane.ValueLayer(), &pane.SeparatorLayer()})
        layer->Set_LayerVisible(false);
      continue;
    }
    // Only panes after the first get a separator, a one-pixel row at the current top that pushes
    // their plot down one row: with h 100 the plots start at 0, 101 and 202.
    pane.SeparatorLayer().Set_LayerVisible(i > 0);
    if (i > 0) {
      pane.SeparatorLayer().Set_Bounds(QX2Bounds(0, top, Width, 1));
      ++top;
    }
    // The value strip starts one row under the pane's top and kValueStripLeft pixels in, is
    // TopDateHeight - 1 rows high, and lies over the top of the pane layer.
    pane.ValueLayer().Set_Bounds(QX2Bounds(kValueStripLeft, top + 1, Width - kValueStripLeft, TopDateHeight - 1));
    pane.ValueLayer().Set_LayerVisible(true);
    pane.PaneLayer().Set_Bounds(QX2Bounds(0, top, Width, h));
    pane.PaneLayer().Set_LayerVisible(true);
    top += h;
  }
}
