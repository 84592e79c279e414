/*
 * Builds the institution watch window: three layered paint panes in splitters (candles with amount
 * bars above, then two lower panes) and a status line, all laid out on one date server. A load
 * task prepares the index quotes, reads the forecast records and loads trade dates into a date
 * server. loadDone adopts the results, and RangeRecompute then derives the visible low, high and
 * largest amount, sets the price and amount mappers and repaints. TCCTVWindowLink stands between
 * the window and the drawing and date interfaces: it feeds the candle layer its data, draws an
 * amount bar after each candle and relays the date server's notices until Detach cuts it off.
 * Mouse moves set the date cursor and place the cross lines and value labels, and keys and the
 * wheel move or zoom the date range.
 */
#include "plugins/chart/frm_CCTV.h"

#include "plugins/chart/un_KlineWindowPaint.h"

#include "qxPublic/un_qx2PluginMain.h"

#include <QDate>
#include <QKeyEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

const QString TfrmCCTV::kIndexTitle = QStringLiteral("1A0001 上证指数");

namespace {

// The lower panes' value text is placed at x 120 and y 1, 200 wide and one pixel less tall than
// the axis row.
constexpr int32_t kValueLayerLeft = 120;
constexpr int32_t kValueLayerWidth = 200;

// Derives the height of the amount area under the candles from the K-line height and the config's
// axis row and title heights.
int32_t amountHeightFor(int32_t Height, const TKlineDrawConfig& Config) {
  return TKlineDrawConfig::AmountPaneHeightFor(Height, Config.AxisRowHeight, Config.TitleHeight);
}

QString formatted(int32_t UnitLevel, double Value) {
  return QString::fromStdU16String(FormatWithUnits(UnitLevel, 0, Value));
}

// Reads one field of a quote record through a getter pointer. The HRESULT is dropped, so a failed
// read gives the value-initialised T, for example 0.
template <class T>
T quoteField(IQuoteEnum& Quotes, HRESULT (IQuoteEnum::*Getter)(int32_t, T*), int32_t Record) {
  T value{};
  (Quotes.*Getter)(Record, &value);
  return value;
}

}  // namespace

// The window as its candle drawing's data and draw event and as its date
// server's client; cut off from the window when it goes.
class TCCTVWindowLink final
    : public TDispatchedObject<TCCTVWindowLink, Iqx2KlineDrawEvent, Iqx2KlineDataEnum, Iqx2DateClient> {
 public:
  static constexpr qxcom::InterfaceEntry<TCCTVWindowLink> interfaceTable[] = {
      qxcom::interfaceEntry<TCCTVWindowLink, Iqx2KlineDrawEvent>(IID_Iqx2KlineDrawEvent),
      qxcom::interfaceEntry<TCCTVWindowLink, Iqx2KlineDataEnum>(IID_Iqx2KlineDataEnum),
      qxcom::interfaceEntry<TCCTVWindowLink, Iqx2DateClient>(IID_Iqx2DateClient)};

  explicit TCCTVWindowLink(TfrmCCTV& Window) : Window(&Window) {}
  // After this every notice returns S_OK without touching the window, so a late call from the date
  // server or the drawer does nothing.
  void Detach() { Window = nullptr; }

  HRESULT DoBeforeDraw(Iqx2KlineDrawer*) override { return S_OK; }
  HRESULT DoBeforeDrawItem(Iqx2KlineDrawer*, int32_t, VARIANT_BOOL) override { return S_OK; }
  // Index is the candle's visible slot; the window draws that slot's amount bar once the candle is
  // drawn.
  HRESULT DoAfterDrawItem(Iqx2KlineDrawer* Drawer, int32_t Index, VARIANT_BOOL Rising) override {
    return call([&] { Window->DrawAmountBar(*Drawer, Index, Rising != VARIANT_FALSE); });
  }
  HRESULT DoAfterDraw(Iqx2KlineDrawer*) override { return S_OK; }

  // The candle count is the date server's page size, not the number of quote records; slots
  // without a record come back from Get_Item as the empty item.
  HRESULT Get_Count(int32_t* Result) override {
    *Result = 0;
    return call([&] {
      if (Window->DateServer()) Window->DateServer()->Get_PageSize(Result);
    });
  }
  // A slot past the range, a date without an index record, or a non-trade day keeps the default
  // item, whose date is -1.
  HRESULT Get_Item(int32_t Index, Tqx2KlineData* Item) override {
    *Item = Tqx2KlineData{-1, 0, 0, 0, 0, 0};
    return call([&] {
      int32_t record = -1;
      if (Index < Window->RangeCount() && Window->RecordOf(Window->RangeStart() + Index, record))
        *Item = Window->RecordData(record);
    });
  }
  // Get_Min and Get_Max read the window directly rather than through call, so they give 0 after
  // Detach.
  HRESULT Get_Min(float* Result) override {
    *Result = Window ? Window->MinLow() : 0;
    return S_OK;
  }
  HRESULT Get_Max(float* Result) override {
    *Result = Window ? Window->MaxHigh() : 0;
    return S_OK;
  }

  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    *Result = Window ? qxcom::ComPtr<Iqx2DateServer>(Window->DateServer()).detach() : nullptr;
    return S_OK;
  }
  HRESULT Set_DateServer(Iqx2DateServer*) override {
    return call([&] { Window->DateServerSet(); });
  }
  HRESULT DoRangeCountChanged() override {
    return call([&] { Window->RangeCountChanged(); });
  }
  HRESULT DoRangeMoved() override {
    return call([&] { Window->RangeRecompute(); });
  }
  HRESULT DoDatesReset() override { return S_OK; }
  HRESULT DoCurrentDateChanged() override {
    return call([&] { Window->CurrentDateChanged(); });
  }

 private:
  // Every window notice goes through this method: after Detach it returns S_OK without running
  // Body; otherwise safeCall runs it.
  template <class F>
  HRESULT call(F&& Body) {
    if (!Window) return S_OK;
    return safeCall(std::forward<F>(Body));
  }
  TfrmCCTV* Window;
};

TfrmCCTV::TfrmCCTV(QWidget* Parent) : TfrmQXBase(Parent), DrawConfig(CCTVDrawConfig()) {}

TfrmCCTV::~TfrmCCTV() {
  // Once Link is detached, any notice the date server still sends returns without reaching the
  // window; the panes' layers are then cleared.
  leaveDateServer();
  for (TKlinePaintBox* pane : {pntKline, pntMarketExpect, pntOrganForecast})
    if (pane) pane->Layers().ClearLayers();
}

// ---- lifecycle ----

void TfrmCCTV::DoCreate() {
  TfrmQXBase::DoCreate();
  FrameCaption = QStringLiteral("机构看盘");
  setWindowTitle(FrameCaption);
  // The link must exist before the load, because takeDates registers it as the date server's
  // client, and CandleData and CandleEvent dereference it.
  Link = qxcom::ComPtr<TCCTVWindowLink>(new TCCTVWindowLink(*this));
  buildForm();
  buildLayers();
  startLoad();
}

void TfrmCCTV::buildForm() {
  // The K-line pane is the top of an outer vertical splitter, and an inner splitter below it holds
  // the expectation and forecast panes. The stretch factors 66:34 and 51:49 keep the initial
  // 660:340 and 510:490 shares on resize.
  RzSplitter1 = new QSplitter(Qt::Vertical, this);
  pntKline = new TKlinePaintBox(RzSplitter1);
  RzSplitter2 = new QSplitter(Qt::Vertical, RzSplitter1);
  pntMarketExpect = new TKlinePaintBox(RzSplitter2);
  pntOrganForecast = new TKlinePaintBox(RzSplitter2);
  for (QSplitter* split : {RzSplitter1, RzSplitter2}) {
    split->setHandleWidth(2);
    split->setChildrenCollapsible(false);
    // Dragging either splitter returns the keyboard focus to the K-line pane, as DoAfterShow does.
    connect(split, &QSplitter::splitterMoved, this, [this] { pntKline->setFocus(); });
  }
  RzSplitter1->setStretchFactor(0, 66);
  RzSplitter1->setStretchFactor(1, 34);
  RzSplitter1->setSizes({660, 340});
  RzSplitter2->setStretchFactor(0, 51);
  RzSplitter2->setStretchFactor(1, 49);
  RzSplitter2->setSizes({510, 490});
  auto* status = new QFrame(this);
  status->setFixedHeight(19);
  auto* statusLayout = new QVBoxLayout(status);
  statusLayout->setContentsMargins(2, 0, 2, 0);
  sttp1 = new QLabel(status);
  statusLayout->addWidget(sttp1);
  FrameLayout()->addWidget(RzSplitter1, 1);
  FrameLayout()->addWidget(status);
  for (TKlinePaintBox* pane : {pntKline, pntMarketExpect, pntOrganForecast}) {
    pane->SyncSize();
    // Each pane reports moves in its own coordinates; mouseMoved maps them into the window so that
    // all panes share one point.
    pane->OnMouseMoved = [this, pane](QPoint point) { mouseMoved(*pane, point); };
    pane->OnMouseLeft = [this] { mouseLeft(); };
  }
}

void TfrmCCTV::buildLayers() {
  // Cross-line layers start hidden; PlaceCrossLines moves and shows them with the mouse.
  const auto cross = [](Tqx2DrawCanvas& Canvas, int32_t At) {
    const qxcom::ComPtr<Iqx2DrawLayerEvent> painter(new TCrossLayerEvent);
    qxcom::ComPtr<Iqx2DrawLayer> layer = Canvas.NewLayer(At, painter.get());
    layer->Set_LayerVisible(false);
    return layer;
  };
  Tqx2DrawCanvas& kline = pntKline->Layers();
  const qxcom::ComPtr<Iqx2DrawLayerEvent> candles(new TKlineLayerEvent(*this));
  // Layer order on the K-line canvas is 0 candles, 1 hot date, 2 hot value (hidden until the mouse
  // is over the price or amount area), and 3 and 4 the cross lines.
  KlineLayers[0] = kline.NewLayer(0, candles.get());
  candles->DoCanvasDimensionChanged(&kline);
  const qxcom::ComPtr<Iqx2DrawLayerEvent> hotDate(new TKlineHotDateLayerEvent(*this));
  KlineLayers[1] = kline.NewLayer(1, hotDate.get());
  const qxcom::ComPtr<Iqx2DrawLayerEvent> hotValue(new TKlineHotValueLayerEvent(*this));
  KlineLayers[2] = kline.NewLayer(2, hotValue.get());
  KlineLayers[2]->Set_LayerVisible(false);
  Crosses[0][0] = cross(kline, 3);
  Crosses[0][1] = cross(kline, 4);

  TKlinePaintBox* lower[2] = {pntMarketExpect, pntOrganForecast};
  for (int k = 0; k < 2; ++k) {
    Tqx2DrawCanvas& canvas = lower[k]->Layers();
    // k == 0 builds the expectation pane and k == 1 the forecast pane. Each lower canvas has its
    // pane at 0, its cross lines at 1 and 2, and its value text at 3, on top.
    const qxcom::ComPtr<Iqx2DrawLayerEvent> pane(new TCCTVLayerEvent(*this, k == 0));
    PaneLayers[k] = canvas.NewLayer(0, pane.get());
    pane->DoCanvasDimensionChanged(&canvas);
    Crosses[k + 1][0] = cross(canvas, 1);
    Crosses[k + 1][1] = cross(canvas, 2);
    const qxcom::ComPtr<Iqx2DrawLayerEvent> value(
        k == 0 ? static_cast<Iqx2DrawLayerEvent*>(new TvknMEHotValueLayerEvent(*this))
               : new TOrganFCValueLayerEvent(*this));
    ValueLayers[k] = canvas.NewLayer(3, value.get());
    ValueLayers[k]->Set_Bounds(QX2Bounds(kValueLayerLeft, 1, kValueLayerWidth, DrawConfig.AxisRowHeight - 1));
  }
}

bool TfrmCCTV::DoInitialize(Iqxshell* Shell) {
  const bool done = TfrmQXBase::DoInitialize(Shell);
  // Re-derives the amount height from the K-line pane's current height; if quotes have already
  // arrived, the range is recomputed with it.
  DrawConfig.AmountPaneHeight = amountHeightFor(pntKline->height(), DrawConfig);
  if (Quotes) RangeRecompute();
  return done;
}

void TfrmCCTV::DoAfterShow() {
  TfrmQXBase::DoAfterShow();
  pntKline->setFocus();
}

void TfrmCCTV::DoDestroy() {
  if (Loading) {
    // Moving the task out of Loading first means a loadDone that still arrives finds its task is
    // not Loading and returns.
    const qxcom::ComPtr<Tqx2UITask> task = std::move(Loading);
    if (PluginMain) PluginMain->CancelTask(task.get());
  }
  leaveDateServer();
  pntKline->Layers().ClearLayers();
  TfrmQXBase::DoDestroy();
}

void TfrmCCTV::StoreMayHaveChanged() {
  // Does nothing while a load runs, or while the store's trade dates still match those taken when
  // the last load started.
  if (Loading || !TStoreDates::Now().Replaces(LoadedDates)) return;
  startLoad();
}

void TfrmCCTV::leaveDateServer() {
  if (Link) Link->Detach();
  if (Dates) Dates->RemoveAllClients();
}

// ---- load ----

void TfrmCCTV::startLoad() {
  // The store's dates are taken when the load starts, so a download during the load still counts
  // as a change the next time.
  LoadedDates = TStoreDates::Now();
  // The host services are asked for here, before the task runs; the empty forecast vector is
  // filled by loadData.
  TLoadData inputs{PluginService<IQuoteEnum>(IID_IQuoteEnum),
                   PluginService<Iqx2CCTVDataEnum>(IID_Iqx2CCTVDataEnum),
                   PluginService<Iqx2DateServer>(IID_Iqx2DateServer),
                   {}};
  // loadData is static and so runs the task body without the window; loadDone gets the filled data
  // back.
  Loading = NewUILoad<TLoadData>(
      this, std::move(inputs), [](TLoadData& Data, Tqx2baseTask&) { loadData(Data); },
      [this](TLoadData&& Data, Tqx2baseTask& Task) { loadDone(std::move(Data), Task); });
  SubmitUITask(*Loading);
}

void TfrmCCTV::loadData(TLoadData& Data) {
  if (Data.Quotes) qxcom::check(Data.Quotes->PrepareByID(kIndexID));
  if (const auto& forecast = Data.ForecastData) {
    qxcom::check(forecast->Prepare());
    int32_t count = 0;
    forecast->Get_Count(&count);
    // A negative count is taken as no records.
    Data.Forecasts.resize(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
      TForecastRecord& record = Data.Forecasts[size_t(i)];
      forecast->Get_Value0At(i, &record.Date);
      forecast->Get_Value1At(i, &record.Bull);
      forecast->Get_Value2At(i, &record.Bear);
    }
  }
  if (Data.Dates && Data.Quotes) {
    // The trade-date list comes as a VARIANT that is cleared before the load result is checked, so
    // a failed load still releases it.
    VARIANT dates{};
    qxcom::check(Data.Quotes->Get_GlobalTradeDateList(&dates));
    const HRESULT loaded = Data.Dates->LoadDatesEx(dates, 0);
    VariantClear(&dates);
    qxcom::check(loaded);
    // A freshly loaded server shows 100 dates with the cursor on slot 99.
    qxcom::check(Data.Dates->Set_PageSize(100));
    qxcom::check(Data.Dates->Set_Cursor(99));
  }
}

void TfrmCCTV::loadDone(TLoadData&& Data, Tqx2baseTask& Task) {
  if (&Task != static_cast<Tqx2baseTask*>(Loading.get())) return;  // cancelled when the window closed
  Loading.reset();
  if (!Task.GetIsRunOk()) return;  // a failed load shows nothing more
  Quotes = std::move(Data.Quotes);
  ForecastRecords = std::move(Data.Forecasts);
  DateIndexOfData.clear();
  // Maps each forecast date to its record index; when a date repeats, the later record wins.
  for (size_t i = 0; i < ForecastRecords.size(); ++i) DateIndexOfData[ForecastRecords[i].Date] = int32_t(i);
  if (Data.Dates) takeDates(std::move(Data.Dates));
  RangeRecompute();
}

void TfrmCCTV::takeDates(qxcom::ComPtr<Iqx2DateServer> Loaded) {
  // On the first load, the loaded server becomes the window's and the link becomes its client.
  if (!Dates) {
    Dates = std::move(Loaded);
    Dates->AddDateClient(Link.get());
    return;
  }
  int32_t count = 0;
  qxcom::check(Loaded->Get_DateCount(&count));
  // Later loads copy all count dates into the server the window already has, so the link stays its
  // client.
  qxcom::check(Dates->CopyDates(Loaded.get(), 0, count - 1));
}

// ---- data ----

bool TfrmCCTV::HasDates() const {
  // Starts as empty, so a failed Get_IsEmpty counts as no dates.
  VARIANT_BOOL empty = VARIANT_TRUE;
  return Dates && SUCCEEDED(Dates->Get_IsEmpty(&empty)) && empty == VARIANT_FALSE;
}

int32_t TfrmCCTV::RangeStart() const {
  return Dates ? klinepaint::serverValue(*Dates, &Iqx2DateServer::Get_RangeStart) : 0;
}

int32_t TfrmCCTV::RangeCount() const {
  // RangeCount is 0 whenever the server is empty, which keeps loops over start .. start+count
  // empty even though RangeStart asks the server regardless.
  return HasDates() ? klinepaint::serverValue(*Dates, &Iqx2DateServer::Get_RangeCount) : 0;
}

bool TfrmCCTV::RecordOf(int32_t DateIndex, int32_t& Record) const {
  if (!Quotes || !Dates) return false;
  int32_t date = 0, count = 0, state = 0;
  // Goes from date-server index to date, then from date to quote record. A failed lookup (Record
  // stays -1) or a record outside 0..count-1 gives false.
  if (FAILED(Dates->Get_Dates(DateIndex, &date))) return false;
  Record = -1;
  Quotes->GetDateIndex(date, &Record);
  Quotes->Get_Count(&count);
  if (Record < 0 || Record >= count) return false;
  Quotes->Get_StateAt(Record, &state);
  // A store without the record of every trade date would give another day's.
  return IsTradeDay(state) && quoteField(*Quotes, &IQuoteEnum::Get_DateAt, Record) == date;
}

Tqx2KlineData TfrmCCTV::RecordData(int32_t Record) const {
  IQuoteEnum& q = *Quotes;
  return {quoteField(q, &IQuoteEnum::Get_DateAt, Record),  quoteField(q, &IQuoteEnum::Get_OpenAt, Record),
          quoteField(q, &IQuoteEnum::Get_HighAt, Record),  quoteField(q, &IQuoteEnum::Get_LowAt, Record),
          quoteField(q, &IQuoteEnum::Get_CloseAt, Record), quoteField(q, &IQuoteEnum::Get_LastCloseAt, Record)};
}

float TfrmCCTV::AmountOf(int32_t Record) const { return quoteField(*Quotes, &IQuoteEnum::Get_AmountAt, Record); }

int32_t TfrmCCTV::ForecastOf(int32_t DateIndex) const {
  int32_t date = 0;
  // Also gives -1 when the server cannot give the date.
  if (!Dates || FAILED(Dates->Get_Dates(DateIndex, &date))) return -1;
  const auto found = DateIndexOfData.find(date);
  return found == DateIndexOfData.end() ? -1 : found->second;
}

Iqx2KlineDataEnum& TfrmCCTV::CandleData() const { return *Link; }
Iqx2KlineDrawEvent& TfrmCCTV::CandleEvent() const { return *Link; }

// ---- date client ----

void TfrmCCTV::DateServerSet() {
  // Nothing can be mapped before buildLayers or the first load. The date map is built from the
  // page size, the axis label width and the candle layer's width.
  if (!KlineLayers[0] || !Dates) return;
  int32_t page = 0;
  Dates->Get_PageSize(&page);
  DatePositions->InitMap(page, DrawConfig.AxisLabelWidth, KlineLayers[0]->Get_Bounds().Width);
}

void TfrmCCTV::RangeCountChanged() {
  // A new page size needs the date map rebuilt before the range is recomputed.
  DateServerSet();
  RangeRecompute();
}

void TfrmCCTV::KlineLayerResized(int32_t Width, int32_t Height) {
  initMappers(Width, Height);
  // The lower panes and the hot date are placed on the K-line pane's date axis.
  for (const auto& layer : PaneLayers)
    if (layer) layer->Get_LayerEvent()->DoUpdateLayer();
  // ValueLayers[1] exists only once buildLayers has finished, so a resize that arrives earlier
  // skips CurrentDateChanged, which repaints both value layers.
  if (ValueLayers[1]) CurrentDateChanged();
}

void TfrmCCTV::initMappers(int32_t Width, int32_t Height) {
  DrawConfig.AmountPaneHeight = amountHeightFor(Height, DrawConfig);
  if (Dates) {
    int32_t page = 0;
    Dates->Get_PageSize(&page);
    DatePositions->InitMap(page, DrawConfig.AxisLabelWidth, Width);
  }
  // Low maps to y Height-AmountHeight-8 and High to the axis row plus title height; amount 0 maps
  // to the bottom and MaxAmount to the amount area's top. For example, height 400, amount 100,
  // axis row 20 and title 18 give Low at 292, High at 38, 0 at 400 and MaxAmount at 300.
  if (RangeValid) {
    Prices->InitMap(Low, High, Height - DrawConfig.AmountPaneHeight - 8,
                    DrawConfig.AxisRowHeight + DrawConfig.TitleHeight);
    Amounts->InitMap(0, MaxAmount, Height, Height - DrawConfig.AmountPaneHeight);
  }
}

void TfrmCCTV::RangeRecompute() {
  // Only visible dates with an index record count, and the first such day seeds Low, High and
  // MaxAmount. With none, RangeValid stays false, the price and amount mappers keep their old
  // setting and the hot value label stays hidden.
  RangeValid = false;
  const int32_t start = RangeStart(), count = RangeCount();
  for (int32_t g = start; g < start + count; ++g) {
    int32_t record = -1;
    if (!RecordOf(g, record)) continue;
    const Tqx2KlineData day = RecordData(record);
    const float amount = AmountOf(record);
    if (!RangeValid) {
      Low = day.Low;
      High = day.High;
      MaxAmount = amount;
      RangeValid = true;
      continue;
    }
    Low = std::min(Low, day.Low);
    High = std::max(High, day.High);
    MaxAmount = std::max(MaxAmount, amount);
  }
  // KlineLayers[0] is dereferenced here, so buildLayers must have run first.
  const Tqx2Bounds bounds = KlineLayers[0]->Get_Bounds();
  initMappers(bounds.Width, bounds.Height);
  for (Iqx2DrawLayer* layer : {KlineLayers[0].get(), PaneLayers[0].get(), PaneLayers[1].get()})
    layer->Get_LayerEvent()->DoUpdateLayer();
  CurrentDateChanged();
}

void TfrmCCTV::DrawAmountBar(Iqx2KlineDrawer& Drawer, int32_t Index, bool Rising) {
  int32_t record = -1;
  // Slots without a record get no bar.
  if (Index >= RangeCount() || !RecordOf(RangeStart() + Index, record)) return;
  qxcom::ComPtr<Iqx2KlineSimpleCanvas> canvas;
  Drawer.Get_KlineCanvas(canvas.put());
  if (!canvas) return;
  int32_t x1 = 0, x2 = 0, y0 = 0, y1 = 0;
  DatePositions->GetDateRange(Index, &x1, &x2);
  // The date range may come in either order; the bar spans x1..x2 inclusive.
  if (x1 > x2) std::swap(x1, x2);
  Amounts->GetPos(AmountOf(record), &y1);
  Amounts->GetPos(0, &y0);
  // Draws from the zero line to the amount, one pixel taller than their distance: y0 400 and y1
  // 300 give top 300 and height 101. Rising is passed on to the canvas.
  canvas->DrawRect(x1, std::min(y0, y1), x2 - x1 + 1, std::abs(y1 - y0) + 1, Rising ? VARIANT_TRUE : VARIANT_FALSE);
}

void TfrmCCTV::CurrentDateChanged() {
  if (HasDates()) {
    int32_t date = 0, pos = 0, x = 0;
    Dates->Get_CurrentDate(&date);
    Dates->Get_CurrentPos(&pos);
    const QString text = QString::fromStdU16String(DateToString(date, true));
    const QFontMetrics metrics(DrawConfig.HotLabelFont);
    const int32_t w = metrics.horizontalAdvance(text), h = metrics.height();
    DatePositions->GetPos(pos, &x);
    // Centres the hot date on the cursor's x while keeping it inside the pane: x 5 with a label 60
    // wide gives left 0, and near the right edge left becomes the pane width minus w minus 1.
    int32_t left = std::max(x - w / 2, 0);
    if (left + w >= pntKline->width()) left = pntKline->width() - w - 1;
    const qxcom::ComPtr<ITextValue> value(new TTextValueImpl(text));
    const qxcom::ComPtr<Iqx2DrawLayerEvent> painter = HotDateLayer().Get_LayerEvent();
    painter->SetUserData(value.get());
    HotDateLayer().Set_Bounds(QX2Bounds(left, 0, w, h));
    painter->DoUpdateLayer();
  }
  // The value texts and the status line update even without dates.
  repaintLowerValues();
  sttp1->setText(statusText());
}

void TfrmCCTV::repaintLowerValues() {
  for (const auto& layer : ValueLayers) layer->Get_LayerEvent()->DoUpdateLayer();
}

QString TfrmCCTV::statusText() const {
  QString text;
  int32_t current = -1;
  if (HasDates()) {
    int32_t date = 0;
    Dates->Get_CurrentDate(&date);
    Dates->Get_CurrentIndex(&current);
    // The date is an integer of the form yyyymmdd, split by /10000, /100%100 and %100 into year,
    // month and day.
    text = QLatin1Char(' ') + QDate(date / 10000, date / 100 % 100, date % 100).toString(QStringLiteral("yyyy-MM-dd"));
  }
  text += QLatin1Char(' ') + kIndexTitle;
  int32_t record = -1;
  // Without an index record for the current index, the line shows only the date and the index
  // title.
  if (current < 0 || !RecordOf(current, record)) return text;
  const Tqx2KlineData day = RecordData(record);
  // Without a previous close the change is "--".
  const double change = day.LastClose != 0 ? (double(day.Close) / day.LastClose - 1) * 100 : NAN;
  // Prices and the change use unit level 0; volume and amount use level 1.
  text += QStringLiteral(" 开: ") + formatted(0, day.Open) + QStringLiteral(" 高: ") + formatted(0, day.High) +
          QStringLiteral(" 低: ") + formatted(0, day.Low) + QStringLiteral(" 收: ") + formatted(0, day.Close) +
          QStringLiteral(" 涨幅: ") + formatted(0, change) + QStringLiteral("%") + QStringLiteral(" 量: ") +
          formatted(1, quoteField(*Quotes, &IQuoteEnum::Get_VolumeAt, record)) + QStringLiteral(" 额: ") +
          formatted(1, AmountOf(record));
  return text;
}

// ---- input ----

void TfrmCCTV::mouseMoved(TKlinePaintBox& Pane, QPoint Point) {
  // Points from all panes go into window coordinates first; the same point reported twice does
  // nothing.
  const QPoint point = Pane.mapTo(this, Point);
  if (point == LastMouse) return;
  LastMouse = point;
  if (!HasDates()) return;
  const QPoint p = pntKline->mapFrom(this, point);
  int32_t slot = 0;
  // The x on the K-line pane picks the date slot for every pane, since all panes share its date
  // axis.
  DatePositions->GetDateIndex(p.x(), &slot);
  Dates->Set_Cursor(slot);
  showHotValue(p);
  TKlinePaintBox* panes[3] = {pntKline, pntMarketExpect, pntOrganForecast};
  for (int k = 0; k < 3; ++k) {
    const QPoint at = panes[k]->mapFrom(this, point);
    const int32_t w = panes[k]->width(), h = panes[k]->height();
    // Only the K-line pane has a title band above its plot, so the lower panes pass 0.
    PlaceCrossLines(*Crosses[k][0], *Crosses[k][1], at, DrawConfig.AxisLabelWidth, k == 0 ? DrawConfig.TitleHeight : 0,
                    w, h);
  }
}

// Out of a pane, also into the next one (whose first move shows them
// again): no cross lines and no price label. The date cursor stays.
void TfrmCCTV::mouseLeft() {
  // (-1, -1) lies outside every pane. LastMouse takes it so that the next move is handled, even to
  // the point last seen.
  const QPoint away(-1, -1);
  LastMouse = away;
  showHotValue(away);
  for (const auto& cross : Crosses) PlaceCrossLines(*cross[0], *cross[1], away, 0, 0, 0, 0);
}

void TfrmCCTV::showHotValue(QPoint Point) {
  const auto within = [](Iqx2ValuePosMapper& Mapper, int32_t Y) {
    int32_t a = 0, b = 0;
    Mapper.Get_MinPos(&a);
    Mapper.Get_MaxPos(&b);
    return Y >= std::min(a, b) && Y <= std::max(a, b);
  };
  // Uses the price area first, then the amount area, depending on which mapper's span holds y;
  // between them, or before a valid range, the label is hidden.
  Iqx2ValuePosMapper* mapper = !RangeValid                   ? nullptr
                               : within(*Prices, Point.y())  ? Prices.get()
                               : within(*Amounts, Point.y()) ? Amounts.get()
                                                             : nullptr;
  if (!mapper) {
    HotValueLayer().Set_LayerVisible(false);
    return;
  }
  float value = 0;
  mapper->GetValue(Point.y(), &value);
  const QString text = formatted(0, value);
  const QFontMetrics metrics(DrawConfig.LabelFont);
  const int32_t w = metrics.horizontalAdvance(text), h = metrics.height();
  const qxcom::ComPtr<ITextValue> holder(new TTextValueImpl(text));
  const qxcom::ComPtr<Iqx2DrawLayerEvent> painter = HotValueLayer().Get_LayerEvent();
  painter->SetUserData(holder.get());
  // The label sits right-aligned against the axis label width and is centred vertically on the
  // mouse.
  HotValueLayer().Set_Bounds(QX2Bounds(DrawConfig.AxisLabelWidth - w - 1, Point.y() - h / 2, w, h));
  HotValueLayer().Set_LayerVisible(true);
  painter->DoUpdateLayer();
}

void TfrmCCTV::keyPressEvent(QKeyEvent* Event) {
  bool handled = false;
  if (Dates) {
    const TKlineVirtualKey key = VirtualKeyOf(*Event);
    // Space sets the page back to 100 dates; other keys go to MoveOrZoomByKey with HundredthOfPage
    // as the step.
    if (key == vkSpace) {
      Dates->Set_PageSize(100);
      handled = true;
    } else {
      handled = MoveOrZoomByKey(*Dates, key, Event->modifiers(), HundredthOfPage);
    }
  }
  const QChar typed = KeyPressCharOf(*Event);
  if (typed == QChar(23)) {  // Ctrl+W
    setWhiteBackground();
    handled = true;
  } else if (Dates && ZoomByChar(*Dates, typed)) {
    handled = true;
  }
  // Keys not used here go to the base window.
  if (handled)
    Event->accept();
  else
    TfrmQXBase::keyPressEvent(Event);
}

void TfrmCCTV::wheelEvent(QWheelEvent* Event) {
  if (!Dates) return;
  Wheel.Turn(*Dates, Event->angleDelta().y(), Event->modifiers());
  Event->accept();
}

void TfrmCCTV::setWhiteBackground() {
  // Ctrl+W repaints all three panes on white.
  for (TKlinePaintBox* pane : {pntKline, pntMarketExpect, pntOrganForecast}) PaintOnWhite(pane->Layers());
}
