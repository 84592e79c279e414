/*
 * Draws the composite index as candles in an indicator pane and shows the current date's open,
 * high, low, close and change as value text. LoadData gives each load its own quote enumerator,
 * and the window later shows it as IndexQuotes. DrawPane scans the visible dates for the lowest
 * low and highest high, maps that range onto the plot and draws the growth lines. It then hands
 * the range and the date server to TSZZSKlineDrawItemQuoteHelper, which serves one candle per
 * visible slot to Tqx2KlineDrawer. IndexRecordOfDate ties each date to its record.
 */
#include "plugins/chart/un_KlineIndexQuotePane.h"

#include "plugins/chart/un_KlineWindowPaint.h"
#include "qx2base/interfaces/QuoteRecords.h"

#include <algorithm>

using namespace klinepaint;

namespace {
constexpr qxui::TColor kGreen = 0x00FF00;
}

// Answers -1 unless the record that GetDateIndex gives lies inside the enumeration and carries
// exactly Date, so a record of another date never stands in.
int32_t IndexRecordOfDate(IQuoteEnum2& Quotes, int32_t Date) {
  int32_t count = 0, record = -1;
  if (FAILED(Quotes.Get_Count(&count)) || count <= 0 || FAILED(Quotes.GetDateIndex(Date, &record))) return -1;
  if (record < 0 || record >= count) return -1;
  return ReadDayQuote(Quotes.Get_ItemAt(record)).Date == Date ? record : -1;
}

// ---- the candles of the visible dates ----

HRESULT TSZZSKlineDrawItemQuoteHelper::Get_Count(int32_t* Result) {
  return safeCall([&] { *Result = serverValue(Dates, &Iqx2DateServer::Get_RangeCount); });
}

// The item starts zeroed with Date -1, which is what a slot without an index record answers. Index
// counts from the range start: with start 120, Index 3 reads date slot 123.
HRESULT TSZZSKlineDrawItemQuoteHelper::Get_Item(int32_t Index, Tqx2KlineData* Item) {
  return safeCall([&] {
    *Item = {};
    Item->Date = -1;
    int32_t date = 0;
    Dates.Get_Dates(serverValue(Dates, &Iqx2DateServer::Get_RangeStart) + Index, &date);
    const int32_t record = IndexRecordOfDate(Quotes, date);
    if (record < 0) return;
    const TDayQuoteFields day = ReadDayQuote(Quotes.Get_ItemAt(record));
    *Item = {day.Date, day.Open, day.High, day.Low, day.Close, day.LastClose};
  });
}

// Min and Max are the lowest low and highest high that DrawPane found, passed in through the
// constructor.
HRESULT TSZZSKlineDrawItemQuoteHelper::Get_Min(float* Result) {
  *Result = Min;
  return S_OK;
}

HRESULT TSZZSKlineDrawItemQuoteHelper::Get_Max(float* Result) {
  *Result = Max;
  return S_OK;
}

// ---- the pane ----

TSZZSKlineDrawItem::TSZZSKlineDrawItem(TKlineWindowState& Window, Iqx2DrawCanvas& Canvas,
                                       std::function<qxcom::ComPtr<IQuoteEnum2>()> NewQuoteEnum)
    : TIndexItem(Window, Canvas), NewQuoteEnum(std::move(NewQuoteEnum)) {}

// A load that already holds index quotes is left alone. A missing enumerator raises a component
// error before PrepareByID is reached.
void TSZZSKlineDrawItem::LoadData(TKlineStockData& Load) {
  if (Load.IndexQuotes) return;
  qxcom::ComPtr<IQuoteEnum2> quotes = NewQuoteEnum ? NewQuoteEnum() : qxcom::ComPtr<IQuoteEnum2>();
  if (!quotes) QXCompError(IID_IQuoteEnum2);
  qxcom::check(quotes->PrepareByID(kIndexID));
  Load.IndexQuotes = std::move(quotes);
}

void TSZZSKlineDrawItem::drawGrowthLines(qxui::Canvas& Canvas, const QRect& Plot, float Lowest, float Highest) {
  const int32_t left = config().KlineLeft(), half = config().TopDateHeight() / 2;
  for (const float v : GrowthLineValues(Lowest, Highest)) {
    int32_t y = 0;
    ValueMapper->GetPos(v, &y);
    setPen(Canvas, config().CoordinateLineColor(), qxui::PenStyle::Dot);
    drawLine(Canvas, left + 1, y, Plot.right() + 1, y);
    // The label box reaches half the date strip's height above and below the row and is pushed
    // inside the plot rows.
    drawAxisLabel(Canvas, numberText(v), rowLabelBox(y, half, 2, left - 2, Plot.top(), Plot.bottom() + 1));
  }
}

void TSZZSKlineDrawItem::DrawPane(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas || !Window.Drawer) return;
  const QRect area = Layer.PictureRect();
  const QRect plot = drawFrame(*canvas, area, GetName());
  Iqx2DateServer* dates = serverOf(Window);
  if (!Window.IndexQuotes || serverEmpty(dates)) return;
  float lowest = 0, highest = 0;
  // found lets the first record seed the range, so a range lying entirely above zero does not
  // start at 0.
  bool found = false;
  const int32_t count = serverValue(*dates, &Iqx2DateServer::Get_RangeCount);
  for (int32_t slot = 0; slot < count; ++slot) {
    const int32_t record = IndexRecordOfDate(*Window.IndexQuotes, visibleDate(slot));
    if (record < 0) continue;
    const TDayQuoteFields day = ReadDayQuote(Window.IndexQuotes->Get_ItemAt(record));
    lowest = found ? std::min(lowest, day.Low) : day.Low;
    highest = found ? std::max(highest, day.High) : day.High;
    found = true;
  }
  // When no visible date has an index record, only the frame is drawn.
  if (!found) return;
  // The range is mapped two pixels inside the plot at each end, so the extreme highs and lows do
  // not touch the frame.
  ValueMapper->InitMap(lowest, highest, plot.bottom() - 2, plot.top() + 2);
  drawGrowthLines(*canvas, plot, lowest, highest);
  canvas->pen = {kRed, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  canvas->brush = {kRed, qxui::BrushStyle::Solid};
  const qxcom::ComPtr<Tqx2KlineSimpleCanvas> candles(
      new Tqx2KlineSimpleCanvas(*canvas, TRect{0, 0, area.width(), area.height()}));
  qxcom::check(candles->Set_RisingColor(kRed));
  qxcom::check(candles->Set_FallingColor(kGreen));
  const qxcom::ComPtr<TSZZSKlineDrawItemQuoteHelper> bars(
      new TSZZSKlineDrawItemQuoteHelper(*Window.IndexQuotes, *dates, lowest, highest));
  const qxcom::ComPtr<Tqx2KlineDrawer> drawer(new Tqx2KlineDrawer);
  qxcom::check(
      drawer->DrawKlineEx(candles.get(), bars.get(), ValueMapper.get(), &Window.Drawer->GetDateMapper(), nullptr));
}

TTextPieces TSZZSKlineDrawItem::ValuePieces(int32_t Record) const {
  const TDayQuoteFields day = ReadDayQuote(Window.IndexQuotes->Get_ItemAt(Record));
  TTextPieces pieces = {{QStringLiteral(" 开: ") + numberText(day.Open), kYellow},
                        {QStringLiteral(" 高: ") + numberText(day.High), kAqua},
                        {QStringLiteral(" 低: ") + numberText(day.Low), kFuchsia},
                        {QStringLiteral(" 收: ") + numberText(day.Close), kWhite}};
  // The change compares the close with the record before it. Record 0 has no change piece. With a
  // close of 3300 against 3000, the piece reads 10.00% in red.
  if (Record > 0) {
    const double previous = ReadDayQuote(Window.IndexQuotes->Get_ItemAt(Record - 1)).Close;
    const double change = (day.Close / previous - 1) * 100;
    pieces.emplace_back(QStringLiteral(" 涨幅: ") + numberText(change) + QLatin1Char('%'), change >= 0 ? kRed : kGreen);
  }
  return pieces;
}

void TSZZSKlineDrawItem::DrawValueText(TCustomDrawLayerEvent& Layer) {
  qxui::Canvas* canvas = Layer.GetInternalCanvas();
  if (!canvas || !Window.IndexQuotes) return;
  // The text follows the current date, not the last visible slot, and is empty when that date has
  // no index record.
  const int32_t record = IndexRecordOfDate(*Window.IndexQuotes, currentDate());
  if (record < 0) return;
  QRect box = Layer.PictureRect();
  drawTextPieces(*canvas, ValuePieces(record), box);
}
