#include "plugins/chart/frm_KLine.h"

#include "plugins/chart/un_QuoteRecords.h"

#include "platform/ui/fonts.h"
#include "qx2base/frames/un_SyncSplitter.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t kMacValueLayerWidth = 120;
constexpr int32_t kWirLabelLeft = 120;
constexpr int32_t kKlineLayerIndex = 5;  // the drawer's candle layer, whose picture the MAC lines go on

TKlineFont windowFont(const char* family, int height, qxui::TColor color, bool bold = false) {
  QFont font = qxui::makeFont(QString::fromUtf8(family), height);
  font.setBold(bold);
  return {font, color};
}

// The window's client on its date server.
class TKlineWindowDateClient final : public TDispatchedObject<TKlineWindowDateClient, Iqx2DateClient> {
 public:
  static constexpr qxcom::InterfaceEntry<TKlineWindowDateClient> interfaceTable[] = {
      qxcom::interfaceEntry<TKlineWindowDateClient, Iqx2DateClient>(IID_Iqx2DateClient)};

  explicit TKlineWindowDateClient(TfrmKLine& Window) : Window(Window) {}

  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    *Result = Window.DateServer();
    if (*Result) (*Result)->AddRef();
    return S_OK;
  }
  HRESULT Set_DateServer(Iqx2DateServer* /*Server*/) override { return S_OK; }
  HRESULT DoRangeCountChanged() override { return DoRangeMoved(); }
  HRESULT DoRangeMoved() override {
    return safeCall([&] { Window.DoRangeMoved(); });
  }
  HRESULT DoDatesReset() override {
    return safeCall([&] { Window.DoDatesReset(); });
  }
  HRESULT DoCurrentDateChanged() override {
    return safeCall([&] { Window.DoCurrentDateChanged(); });
  }

 private:
  TfrmKLine& Window;
};

// The candlestick drawer's draw event: the MAC lines after the candles.
class TKlineWindowDrawEvent final : public TDispatchedObject<TKlineWindowDrawEvent, Iqx2KlineDrawEvent> {
 public:
  static constexpr qxcom::InterfaceEntry<TKlineWindowDrawEvent> interfaceTable[] = {
      qxcom::interfaceEntry<TKlineWindowDrawEvent, Iqx2KlineDrawEvent>(IID_Iqx2KlineDrawEvent)};

  explicit TKlineWindowDrawEvent(TfrmKLine& Window) : Window(Window) {}

  HRESULT DoBeforeDraw(Iqx2KlineDrawer*) override { return S_OK; }
  HRESULT DoBeforeDrawItem(Iqx2KlineDrawer*, int32_t, VARIANT_BOOL) override { return S_OK; }
  HRESULT DoAfterDrawItem(Iqx2KlineDrawer*, int32_t, VARIANT_BOOL) override { return S_OK; }
  HRESULT DoAfterDraw(Iqx2KlineDrawer* Drawer) override {
    return safeCall([&] { Window.DrawMacLines(Drawer); });
  }

 private:
  TfrmKLine& Window;
};

void repaintItem(Tqx2baseDrawLayerEvent* Item) {
  if (Item) Item->DoUpdateLayer();
}

}  // namespace

// ---- paint box ----

TKlinePaintBox::TKlinePaintBox(QWidget* Parent) : QWidget(Parent), LayersCanvas(new Tqx2DrawCanvas) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  LayersCanvas->Set_BackgroundColor(qxui::clBlack);
  LayersCanvas->OnTargetPainted = [this](const Tqx2Bounds& area) {
    update(QRect(area.Left, area.Top, area.Width, area.Height));
  };
}

TKlinePaintBox::~TKlinePaintBox() {
  LayersCanvas->Set_DrawCanvas(nullptr);
  LayersCanvas->ClearLayers();
}

void TKlinePaintBox::SyncSize() {
  if (Buffer.size() == size() && Target) return;
  LayersCanvas->Set_DrawCanvas(nullptr);
  Target.reset();
  Buffer = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
  Buffer.fill(Qt::black);
  Target = std::make_unique<qxui::Canvas>(&Buffer);
  LayersCanvas->Set_CanvasBounds(QX2Bounds(0, 0, width(), height()));
  LayersCanvas->Set_DrawCanvas(Target.get());
  if (OnResized) OnResized();
}

void TKlinePaintBox::resizeEvent(QResizeEvent* /*Event*/) { SyncSize(); }

void TKlinePaintBox::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  painter.drawImage(Event->rect(), Buffer, Event->rect());
}

void TKlinePaintBox::mouseMoveEvent(QMouseEvent* Event) {
  if (OnMouseMoved) OnMouseMoved(Event->position().toPoint());
}

void TKlinePaintBox::mouseDoubleClickEvent(QMouseEvent* /*Event*/) {
  if (OnDoubleClicked) OnDoubleClicked();
}

void TKlinePaintBox::leaveEvent(QEvent* /*Event*/) {
  if (OnMouseLeft) OnMouseLeft();
}

// ---- window ----

TfrmKLine::TfrmKLine(TKlineWindowServices ServicesIn, QWidget* Parent)
    : QWidget(Parent), Services(std::move(ServicesIn)), KlineDrawer(std::make_unique<TqxKlineDrawer2>()) {
  setWindowTitle(QStringLiteral("图线分析"));
  resize(527, 416);
  buildPanes();
  Data.Drawer = KlineDrawer.get();
  Data.CostDateFont = windowFont("宋体", -19, qxui::clWhite);
  KlineDrawer->SetNameFont(windowFont("楷体_GB2312", -21, 0x00FFFF, true));
  KlineDrawer->SetAxisFont(windowFont("宋体", -12, qxui::clSilver));
  KlineDrawer->SetHotFont(windowFont("宋体", -12, qxui::clWhite));
  pntKline->SyncSize();
  KlineDrawer->Set_DrawCanvas(&pntKline->Layers());
  DrawEvent = qxcom::ComPtr<Iqx2KlineDrawEvent>(new TKlineWindowDrawEvent(*this));
  KlineDrawer->SetDrawEvent(DrawEvent.get());
  DateClient = qxcom::ComPtr<Iqx2DateClient>(new TKlineWindowDateClient(*this));

  MacValueItem = qxcom::ComPtr<TMACCurrentValueDrawItem>(new TMACCurrentValueDrawItem(Data));
  pntKline->Layers().NewLayer(pntKline->Layers().GetLayerCount(), MacValueItem.get());
  pntKline->OnResized = [this] {
    TKlineDrawConfig2& config = KlineDrawer->Config();
    if (auto layer = MacValueItem->GetAttachedDrawLayer())
      layer->Set_Bounds(
          QX2Bounds(config.KlineLeft(), config.NameHeight(), kMacValueLayerWidth, config.TopDateHeight()));
  };
  pntKline->OnResized();

  IndexValueItem = qxcom::ComPtr<TIndexMouseValueDrawItem>(new TIndexMouseValueDrawItem(Data));
  pntIndex->SyncSize();
  pntIndex->Layers().NewLayer(0, IndexValueItem.get());

  CostItem = qxcom::ComPtr<TCostDistDrawItem>(new TCostDistDrawItem(Data));
  pntCostDistribute->SyncSize();
  pntCostDistribute->Layers().NewLayer(0, CostItem.get());
  CostItem->DoCanvasDimensionChanged(&pntCostDistribute->Layers());
  pntCostDistribute->OnDoubleClicked = [this] {
    Data.CostCompareOff = !Data.CostCompareOff;
    CostItem->DoUpdateLayer();
  };

  WirItem = qxcom::ComPtr<TWIRDrawItem>(new TWIRDrawItem(Data));
  pntNone->SyncSize();
  pntNone->Layers().NewLayer(0, WirItem.get());
  for (int kind = 0; kind < 2; ++kind) {
    WirValueItems[kind] = qxcom::ComPtr<TWIRCurrentValueDrawItem>(
        new TWIRCurrentValueDrawItem(Data, TWIRCurrentValueDrawItem::Kind(kind)));
    WirValueLayers[kind] = pntNone->Layers().NewLayer(kind + 1, WirValueItems[kind].get());
  }
  WirItem->OnResized = [this](int32_t width, int32_t height) {
    const int32_t labelHeight = KlineDrawer->Config().TopDateHeight() - 1;
    // Right of the longer caption, so that a wide font does not run the two together.
    const int32_t left = std::max(
        kWirLabelLeft, TWIRDrawItem::CaptionWidth(KlineDrawer->Metrics(KlineDrawer->Config().HotFont().Font)) + 8);
    WirValueLayers[0]->Set_Bounds(QX2Bounds(left, 1, width - left, labelHeight));
    WirValueLayers[1]->Set_Bounds(QX2Bounds(left, height / 2 + 2, width - left, labelHeight));
  };
  WirItem->DoCanvasDimensionChanged(&pntNone->Layers());

  pntNone->OnMouseLeft = [this] { SetSelectedQuarter(-1); };
  for (TKlinePaintBox* pane : {pntKline, pntIndex, pntCostDistribute, pntNone})
    pane->OnMouseMoved = [this, pane](QPoint point) { mouseMoved(*pane, point); };
  applySettings();
}

TfrmKLine::~TfrmKLine() {
  saveSettings();
  if (Dates) Dates->RemoveAllClients();
  KlineDrawer->Set_DateServer(nullptr);
  KlineDrawer->SetDrawEvent(nullptr);
  for (TKlinePaintBox* pane : {pntIndex, pntCostDistribute, pntNone}) pane->Layers().ClearLayers();
  KlineDrawer->Set_DrawCanvas(nullptr);
  pntKline->Layers().ClearLayers();
}

void TfrmKLine::buildPanes() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  splMain = new QSplitter(Qt::Horizontal, this);
  splLeft = new QSplitter(Qt::Vertical, splMain);
  splRight = new QSplitter(Qt::Vertical, splMain);
  pntKline = new TKlinePaintBox(splLeft);
  pntIndex = new TKlinePaintBox(splLeft);
  pntCostDistribute = new TKlinePaintBox(splRight);
  pntNone = new TKlinePaintBox(splRight);
  for (QSplitter* split : {splLeft, splRight}) {
    split->setHandleWidth(2);
    split->setChildrenCollapsible(false);
  }
  splMain->setChildrenCollapsible(false);
  splMain->setStretchFactor(0, 1);
  splMain->setStretchFactor(1, 0);
  splRight->setMinimumWidth(160);
  splMain->setSizes({width() - 263, 263});
  Synchronizer = new TSplitterSynchronizer(this);
  Synchronizer->Add(splLeft);
  Synchronizer->Add(splRight);
  connect(splLeft, &QSplitter::splitterMoved, this, [this] {
    if (height() > 0) Layout.IndexPaneRatio = double(pntIndex->height()) / height();
  });
  stt1 = new QFrame(this);
  stt1->setFixedHeight(19);
  auto* statusLayout = new QVBoxLayout(stt1);
  statusLayout->setContentsMargins(2, 0, 2, 0);
  sttp1 = new QLabel(stt1);
  statusLayout->addWidget(sttp1);
  outer->addWidget(splMain, 1);
  outer->addWidget(stt1);
}

void TfrmKLine::applySettings() {
  if (Services.Settings) Layout = ReadKlineSettings(*Services.Settings, width(), Layout);
  splMain->setSizes({std::max(width() - Layout.RightWidth, 1), Layout.RightWidth});
  resizeEvent(nullptr);
}

void TfrmKLine::saveSettings() {
  if (!Services.Settings) return;
  Layout.RightWidth = splRight->width();
  WriteKlineSettings(*Services.Settings, Layout);
}

void TfrmKLine::resizeEvent(QResizeEvent* /*Event*/) {
  // The splitters share out their height in these proportions.
  const int lower = int(std::lround(1000 * Layout.IndexPaneRatio));
  splLeft->setSizes({1000 - lower, lower});
  splRight->setSizes({1000 - lower, lower});
}

QString TfrmKLine::Caption() const {
  return Data.StockID ? Data.StockCode + QLatin1Char(' ') + Data.StockName : QStringLiteral("图线分析");
}

QString TfrmKLine::Title() const {
  return Data.StockID ? QStringLiteral("图线分析 ") + Data.StockCode + QLatin1Char(' ') + Data.StockName : QString();
}

void TfrmKLine::SetWindowDate(int32_t Date) {
  WindowDate = Date;
  if (Dates) Dates->MoveRangeToDate(Date);
}

void TfrmKLine::SetSelectedQuarter(int32_t Slot) {
  if (Slot == Data.SelectedQuarter) return;
  Data.SelectedQuarter = Slot;
  for (auto& item : WirValueItems) item->DoUpdateLayer();
}

void TfrmKLine::SelectStock(int32_t StockID, const QString& Code, const QString& Name) {
  if (StockID == Data.StockID) return;
  Data.StockID = StockID;
  Data.StockCode = Code;
  Data.StockName = Name;
  Data.ResetStockData();
  if (Dates) Dates->LoadDates(VARIANT{});
  KlineDrawer->SetStockName(Code, Name);
  if (StockID == 0) return;
  try {
    loadStockData();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    if (Services.Hint) Services.Hint(QStringLiteral("读取行情数据出现意外错误。"), 15);
    return;
  }
  KlineDrawer->Set_QuoteEnum(Data.Quotes.get());
  buildDateServer();
}

void TfrmKLine::loadStockData() {
  if (!Data.Quotes) {
    if (Services.NewQuoteEnum) Data.Quotes = Services.NewQuoteEnum();
    if (!Data.Quotes) throw std::runtime_error("no quote enumerator");
  }
  QElapsedTimer clock;
  clock.start();
  if (FAILED(Data.Quotes->PrepareByID(Data.StockID))) throw std::runtime_error("the stock's quotes cannot be read");
  int32_t count = 0;
  Data.Quotes->Get_Count(&count);
  std::printf("读取个股行情数据：%d 天，%g s\r\n", count, clock.nsecsElapsed() / 1e9);
  Data.ResetStockData();
  Data.LoadMacLists();
  loadQuarters();
}

void TfrmKLine::loadQuarters() {
  if (!HasReportQuarters(Data.StockID) || !Services.FinanceFigures) return;
  for (int32_t k = 0; k < kReportQuarterCount; ++k) {
    TReportQuarterSlot& slot = Data.Quarters[size_t(k)];
    if (slot.QuarterCode <= 0 || !Services.FinanceFigures(Data.StockID, slot.QuarterCode, slot.ROE, slot.WIR)) continue;
    slot.HasData = true;
    Data.LastQuarterWithData = k;
  }
}

void TfrmKLine::buildDateServer() {
  const bool first = !Dates;
  if (first) {
    if (Services.NewDateServer) Dates = Services.NewDateServer();
    if (!Dates) {
      if (Services.Hint) Services.Hint(QStringLiteral("内部错误，日期服务组件缺失。"), 5);
      return;
    }
  }
  std::vector<int32_t> dates, records;
  int32_t count = 0;
  Data.Quotes->Get_Count(&count);
  for (int32_t k = 0; k < count; ++k) {
    const TDayQuoteFields day = ReadDayQuote(Data.Quotes->Get_ItemAt(k));
    if (!IsTradeDay(day.State)) continue;
    dates.push_back(day.Date);
    records.push_back(k);
  }
  VARIANT list{};
  list.vt = VT_ARRAY | VT_I4;
  list.parray = qxcom::makeIntArray(dates);
  Dates->LoadDates(list);
  VariantClear(&list);
  for (size_t i = 0; i < records.size(); ++i) Dates->Set_DateTags(int32_t(i), records[i]);
  if (!first) {
    DoDatesReset();
    return;
  }
  Dates->Set_PageSize(100);
  Dates->Set_Cursor(99);
  Dates->MoveRangeToDate(TqxKlineDrawer2::kNoDate);
  KlineDrawer->Set_DateServer(Dates.get());
  Dates->AddDateClient(DateClient.get());
  DoDatesReset();
}

void TfrmKLine::DoDatesReset() {
  VARIANT_BOOL empty = VARIANT_TRUE;
  Dates->Get_IsEmpty(&empty);
  int32_t end = 0;
  if (empty == VARIANT_FALSE && WindowDate > 0 && (Dates->Get_RangeEndDate(&end), end != WindowDate)) {
    Dates->MoveRangeToDate(WindowDate);
    int32_t moved = 0;
    Dates->Get_RangeEndDate(&moved);
    if (moved == end) DoRangeMoved();
  } else {
    DoRangeMoved();
  }
  repaintQuarterItems();
}

void TfrmKLine::repaintQuarterItems() {
  WirItem->DoUpdateLayer();
  for (auto& item : WirValueItems) item->DoUpdateLayer();
}

void TfrmKLine::DoRangeMoved() { DoCurrentDateChanged(); }

void TfrmKLine::DoCurrentDateChanged() {
  CostItem->DoUpdateLayer();
  MacValueItem->DoUpdateLayer();
  sttp1->setText(Data.StatusText());
}

void TfrmKLine::DrawMacLines(Iqx2KlineDrawer* Drawer) {
  qxcom::ComPtr<Iqx2KlineSimpleCanvas> simple;
  qxcom::ComPtr<Iqx2ValuePosMapper> values;
  qxcom::ComPtr<Iqx2DatePosMapper> dates;
  Drawer->Get_KlineCanvas(simple.put());
  Drawer->Get_ValuePosMapper(values.put());
  Drawer->Get_DatePosMapper(dates.put());
  Tqx2baseDrawLayerEvent* candles = KlineDrawer->GetPainter(kKlineLayerIndex);
  qxui::Canvas* canvas = candles ? candles->GetInternalCanvas() : nullptr;
  if (!simple || !values || !dates || !canvas) return;
  const int savedWidth = canvas->pen.width;
  const qxcom::ComPtr<Tqx2ValueDrawer> lines(new Tqx2ValueDrawer);
  for (int32_t i = 0; i < TKlineWindowState::kMacCount; ++i) {
    canvas->pen.width = kMacLineWidths[i];
    simple->Set_RisingColor(int32_t(kMacLineColors[i]));
    simple->Set_FallingColor(int32_t(kMacLineColors[i]));
    const qxcom::ComPtr<Tqx2MacValueEnum> series(new Tqx2MacValueEnum(Data, i));
    lines->DrawLine(simple.get(), series.get(), values.get(), dates.get());
  }
  canvas->pen.width = savedWidth;
}

void TfrmKLine::mouseMoved(TKlinePaintBox& Pane, QPoint Point) {
  if (&Pane == pntKline) {
    Data.LastMousePoint = Point;
    KlineDrawer->SetMousePosition(Point);
    CostItem->DoUpdateLayer();
  } else if (&Pane == pntNone) {
    const double column = WirItem->GetColumnWidth();
    const int32_t slot = column > 0 ? int32_t(Point.x() / column) : -1;
    SetSelectedQuarter(slot >= 0 && slot < kReportQuarterCount ? slot : -1);
  }
}
