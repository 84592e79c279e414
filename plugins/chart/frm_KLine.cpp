/*
 * Shows a stock's candlestick chart in four splitter panes: candles, indicator panes, cost
 * distribution, and a pane with two value labels. It also keeps the user's line drawings for each
 * stock in the settings store. Selecting a stock saves the old stock's drawings, cancels any
 * running load and starts a task; its completion, on the GUI thread, takes the data, builds or
 * refreshes the date server and restores the drawings. Date-server notifications reach
 * DoRangeMoved, DoDatesReset and DoCurrentDateChanged through a small client object, and those
 * repaint the panes. The drawer's after-draw event adds the MAC lines onto the candle layer.
 * Teardown cancels the load before the panes go and unhooks the drawer before its layers are
 * cleared.
 */
#include "plugins/chart/frm_KLine.h"

#include "qx2base/interfaces/QuoteRecords.h"
#include "plugins/chart/un_UserDrawPainter.h"

#include "platform/ui/fonts.h"
#include "qx2base/frames/un_SyncSplitter.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QCursor>
#include <QDate>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Width in pixels of the MAC value legend layer, which sits at the drawer's kline left edge just
// below the name row.
constexpr int32_t kMacValueLayerWidth = 120;
// Smallest left offset of the two WIR value layers; a wider caption font pushes them further
// right.
constexpr int32_t kWirLabelLeft = 120;
constexpr int32_t kKlineLayerIndex = 5;  // the drawer's candle layer, whose picture the MAC lines go on

// Pairs a font made by qxui::makeFont with a colour; the negative heights used below are passed
// through unchanged.
TKlineFont windowFont(const char* family, int height, qxui::TColor color, bool bold = false) {
  QFont font = qxui::makeFont(QString::fromUtf8(family), height);
  font.setBold(bold);
  return {font, color};
}

// The window's client on its date server.
class TKlineWindowDateClient final : public TDispatchedObject<TKlineWindowDateClient, Iqx2DateClient> {
 public:
  // Lets the dispatch base answer the Iqx2DateClient interface id with this object.
  static constexpr qxcom::InterfaceEntry<TKlineWindowDateClient> interfaceTable[] = {
      qxcom::interfaceEntry<TKlineWindowDateClient, Iqx2DateClient>(IID_Iqx2DateClient)};

  explicit TKlineWindowDateClient(TfrmKLine& Window) : Window(Window) {}

  // Hands out the window's current server with one added reference for the caller to release; with
  // no server the result is null and the call still returns S_OK.
  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    *Result = Window.DateServer();
    if (*Result) (*Result)->AddRef();
    return S_OK;
  }
  // The window chooses its own server, so a server offered from outside is accepted and ignored.
  HRESULT Set_DateServer(Iqx2DateServer* /*Server*/) override { return S_OK; }
  // A change in the range count repaints exactly as a range move does.
  HRESULT DoRangeCountChanged() override { return DoRangeMoved(); }
  // Each notification forwards to the window inside safeCall and returns the HRESULT that safeCall
  // gives.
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

  // Only the after-draw notification does any work; the per-item and before-draw ones return S_OK
  // untouched.
  HRESULT DoBeforeDraw(Iqx2KlineDrawer*) override { return S_OK; }
  HRESULT DoBeforeDrawItem(Iqx2KlineDrawer*, int32_t, VARIANT_BOOL) override { return S_OK; }
  HRESULT DoAfterDrawItem(Iqx2KlineDrawer*, int32_t, VARIANT_BOOL) override { return S_OK; }
  // The MAC lines go on after all candles are drawn, so they lie on top of them.
  HRESULT DoAfterDraw(Iqx2KlineDrawer* Drawer) override {
    return safeCall([&] { Window.DrawMacLines(Drawer); });
  }

 private:
  TfrmKLine& Window;
};

// Reads one text field of a stock through the member function passed in (code or name); a failing
// HRESULT goes through qxcom::check, and the UTF-16 text becomes a QString.
QString stockText(IStkIDs& Stocks, HRESULT (IStkIDs::*Get)(int32_t, BSTR*), int32_t Index) {
  qxcom::WideString text;
  qxcom::check((Stocks.*Get)(Index, text.put()));
  return QString::fromStdU16String(text.toUtf16());
}

// Settings key of a stock's drawings; stock 600, for example, gives "UIITEM2_600".
QString drawingsKey(int32_t StockID) { return QStringLiteral("UIITEM2_") + QString::number(StockID); }

// Each drawing of the manager as the stream holds it, in the manager's order.
std::vector<TDrawingRecord> drawingRecords(TqxUIManager& Drawings) {
  std::vector<TDrawingRecord> records;
  for (int32_t i = 0; i < Drawings.ItemCount(); ++i) {
    // Each drawing is serialized through a fresh writer, so records compare byte for byte;
    // saveDrawings uses that comparison to detect changes.
    const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
    SaveDrawingToWriter(*Drawings.GetItem(i), *writer);
    records.push_back(writer->Bytes());
  }
  return records;
}

// The drawings as the store keeps them: the key goes when there are none.
void storeDrawings(IqxUserInfo& Settings, const QString& Key, const std::vector<TDrawingRecord>& Drawings) {
  // With no drawings the key is removed rather than holding a zero count.
  if (Drawings.empty()) {
    Settings.DeleteKey(Key);
    return;
  }
  const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
  // Stream layout is the record count followed by each record's bytes; the whole stream is stored
  // as one hex string.
  writer->WriteInteger(int32_t(Drawings.size()));
  for (const TDrawingRecord& drawing : Drawings) writer->Write(drawing.data(), int32_t(drawing.size()));
  Settings.WriteString(Key, DrawingBytesToHex(writer->Bytes()));
}

// Keeps the stored text of a stock's drawings that did not load whole under
// a key of its own, so that saving the drawings that did load loses nothing:
// Key + ".bad", or the first of ".bad2", ".bad3" ... that is free or holds
// the same text. Returns that key.
QString keepDrawingsAside(IqxUserInfo& Settings, const QString& Key, const QString& Text) {
  // If ".bad" holds other text and ".bad2" is free, the text goes to ".bad2". If ".bad" already
  // holds this same text, it is rewritten there, so repeated failed loads add no further copies.
  QString aside = Key + QStringLiteral(".bad");
  for (int n = 2; Settings.KeyExists(aside) && Settings.ReadString(aside) != Text; ++n)
    aside = Key + QStringLiteral(".bad") + QString::number(n);
  Settings.WriteString(aside, Text);
  return aside;
}

// Gives the manager the drawings of the stored text; false when they did not
// load whole (those that did are in the manager).
bool loadDrawings(TqxUIManager& Into, const QString& Text) {
  std::vector<uint8_t> bytes;
  // Text that is not valid hex returns false before the manager is touched.
  if (!DrawingBytesFromHex(Text, bytes)) return false;
  try {
    const qxcom::ComPtr<TDefaultqx2Reader> reader(new TDefaultqx2Reader(&bytes));
    const qxcom::ComPtr<TDefaultqx2UIItemFactory> factory(new TDefaultqx2UIItemFactory);
    const qxcom::ComPtr<Iqx2UIItemCreator> creator(new Tqx2UILineItemCreator);
    // Only the line item creator is registered, so the factory can build items of that one class
    // id.
    factory->RegisterCreator(CLSID_qx2UILineItemCreator, creator.get());
    Into.LoadFromReader(reader.get(), factory.get());
    return true;
  } catch (...) {
    ApplicationHandleException(std::current_exception());
    return false;
  }
}

// What loaded of the drawings stored for a stock.
struct TStoredDrawings {
  std::vector<TDrawingRecord> Drawings;
  bool Whole;  // the stored text loaded whole
};

// Gives the manager the drawings stored for the stock and returns them. When
// the stored text does not load whole, it goes aside and the drawings that did
// load take its place at once, as another window on the stock reads them.
TStoredDrawings readStoredDrawings(IqxUserInfo& Settings, int32_t StockID, TqxUIManager& Into) {
  const QString key = drawingsKey(StockID);
  const QString text = Settings.ReadString(key);
  // Empty stored text counts as whole without calling loadDrawings, leaving the manager as it was.
  const bool whole = text.isEmpty() || loadDrawings(Into, text);
  // The records are read back from the manager, so they hold what actually loaded, in the
  // manager's order.
  std::vector<TDrawingRecord> drawings = drawingRecords(Into);
  if (!whole) {
    // The unreadable text is copied aside before the key is overwritten with what loaded, so
    // neither is lost.
    const QString aside = keepDrawingsAside(Settings, key, text);
    storeDrawings(Settings, key, drawings);
    const std::string note = "the stored drawings of stock " + std::to_string(StockID) +
                             " did not load whole; their text is kept under " + aside.toStdString();
    qWarning("%s", note.c_str());
    if (PluginMain) PluginMain->Log(note);
  }
  return {std::move(drawings), whole};
}

// The picture of the web link: a narrow upright tab, at the screen's device
// pixel ratio.
QPixmap webLinkPicture(qreal Ratio) {
  // The 18×91 logical rectangle is turned into device pixels for the pixmap size, and the ratio is
  // set so painting stays in the same logical units as the label geometry in buildWebLink.
  QPixmap picture(qxui::DevicePixels(QRect(0, 0, 18, 91), Ratio).size());
  picture.setDevicePixelRatio(Ratio);
  picture.fill(QColor(0, 0, 128));
  QPainter painter(&picture);
  painter.setPen(QColor(255, 255, 0));
  painter.setFont(qxui::makeFont(QStringLiteral("宋体"), -12));
  painter.drawText(QRect(0, 0, 18, 91), Qt::AlignCenter, QStringLiteral("W\nW\nW"));
  return picture;
}

}  // namespace

// The window as the host of the user drawings: trade dates and prices of the
// first day's adjustment, mapped through the chart's axes.
class TKlineUIHost final : public TDispatchedObject<TKlineUIHost, Iqx2UIHost> {
 public:
  // Lets the dispatch base answer the Iqx2UIHost interface id with this object.
  static constexpr qxcom::InterfaceEntry<TKlineUIHost> interfaceTable[] = {
      qxcom::interfaceEntry<TKlineUIHost, Iqx2UIHost>(IID_Iqx2UIHost)};

  explicit TKlineUIHost(TfrmKLine& Window) : Window(Window) {}

  // User drawings paint onto the candle pane's layers, so they share that pane's canvas.
  qxcom::ComPtr<Iqx2DrawCanvas> GetDrawCanvas() override {
    return qxcom::ComPtr<Iqx2DrawCanvas>(&Window.KlinePane().Layers());
  }

  // X is a trade date and Y a price in first-day adjustment. The date must exist in the server and
  // both values must be finite, else false. The x position comes from the date's slot relative to
  // the range start: index 250 with start 200 maps slot 50. The price is converted to the drawer's
  // current adjustment before it is mapped to y.
  bool ValueToPoint(const RPointF& Value, QPoint& Point) override {
    Iqx2DateServer* dates = Window.DateServer();
    if (!dates || !std::isfinite(Value.X) || !std::isfinite(Value.Y)) return false;
    int32_t index = -1, start = 0, x = 0, y = 0;
    dates->IndexOfDate(int32_t(std::lround(Value.X)), &index);
    if (index < 0) return false;
    dates->Get_RangeStart(&start);
    TqxKlineDrawer2& drawer = Window.Drawer();
    drawer.GetDateMapper().GetPos(index - start, &x);
    drawer.GetValueMapper().GetPos(drawer.GetQuoteDRValue(kdmFirstDay, index, float(Value.Y)), &y);
    Point = {x, y};
    return true;
  }

  // Inverse of ValueToPoint. The x gives a slot that must lie inside the visible count; index is
  // slot plus start, so slot 10 with start 200 is index 210, which must have a quote. The y value
  // is taken back from the drawer's current adjustment to first-day adjustment.
  bool PointToValue(const QPoint& Point, RPointF& Value) override {
    Iqx2DateServer* dates = Window.DateServer();
    if (!dates) return false;
    TqxKlineDrawer2& drawer = Window.Drawer();
    int32_t slot = -1, count = 0, start = 0, date = 0;
    drawer.GetDateMapper().GetDateIndex(Point.x(), &slot);
    dates->Get_RangeCount(&count);
    if (slot < 0 || slot >= count) return false;
    dates->Get_RangeStart(&start);
    const int32_t index = slot + start;
    if (drawer.GetQuoteIndex(index) < 0) return false;
    dates->Get_Dates(index, &date);
    float shown = 0;
    drawer.GetValueMapper().GetValue(Point.y(), &shown);
    Value = {double(date), double(drawer.TransferValue(drawer.GetDRMode(), kdmFirstDay, index, shown))};
    return true;
  }

 private:
  TfrmKLine& Window;
};

// Popup lines for an ex-right record. The integer at offset 4 is a yyyymmdd date, split by /10000,
// /100%100 and %100; the byte at offset 8 holds flags, and each set flag adds one line with its
// float figures formatted to three decimals.
QStringList ExRightInfoLines(const QxQuoteRecord* Event) {
  using qxrecord::fieldAt;
  const int32_t date = fieldAt<int32_t>(Event, 4);
  const int32_t flags = fieldAt<uint8_t>(Event, 8);
  auto figure = [&](size_t offset) { return QString::number(double(fieldAt<float>(Event, offset)), 'f', 3); };
  QStringList lines{QStringLiteral("除权除息日：") +
                    QDate(date / 10000, date / 100 % 100, date % 100).toString(QStringLiteral("yyyy-MM-dd"))};
  if (flags & 0x08) lines << QStringLiteral("每10股派现金") + figure(16) + QStringLiteral("元");
  if (flags & 0x10) lines << QStringLiteral("每10股送") + figure(20) + QStringLiteral("股");
  if (flags & 0x20)
    lines << QStringLiteral("每10股配") + figure(24) + QStringLiteral("股，配股价格") + figure(28) +
                 QStringLiteral("元");
  return lines;
}

// ---- paint box ----

TKlinePaintBox::TKlinePaintBox(QWidget* Parent) : TLayerPaintBox(Parent) { setFocusPolicy(Qt::StrongFocus); }

// Lets the window reposition its layers whenever the pane's buffer changes size.
void TKlinePaintBox::BufferResized() {
  if (OnResized) OnResized();
}

// Draws the cross-hair. The horizontal line spans Left to Width at the pointer's y, and the
// vertical one spans Top to Height at its x. Each line is hidden while the pointer is outside
// 0..Height (rows) or 0..Width (columns). With Height 300 and the pointer at y 320, the horizontal
// line hides while the vertical one can still show.
void PlaceCrossLines(Iqx2DrawLayer& Across, Iqx2DrawLayer& Down, QPoint P, int32_t Left, int32_t Top, int32_t Width,
                     int32_t Height) {
  const bool inRows = P.y() >= 0 && P.y() <= Height, inColumns = P.x() >= 0 && P.x() <= Width;
  if (inRows) Across.Set_Bounds(QX2Bounds(Left, P.y(), Width - Left, 1));
  Across.Set_LayerVisible(inRows);
  if (inColumns) Down.Set_Bounds(QX2Bounds(P.x(), Top, 1, Height - Top));
  Down.Set_LayerVisible(inColumns);
}

// The pointer position is passed on rounded to whole pixels.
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
    : TfrmQXBase(Parent),
      Services(std::move(ServicesIn)),
      Loader(std::make_shared<TKlineStockLoader>(Services.Load)),
      KlineDrawer(std::make_unique<TqxKlineDrawer2>()) {
  setWindowTitle(QStringLiteral("图线分析"));
  resize(527, 416);
  buildPanes();
  buildWebLink();
  // Data is shared by all the draw items and reaches the owned drawer through this pointer.
  Data.Drawer = KlineDrawer.get();
  Data.CostDateFont = windowFont("宋体", -19, qxui::clWhite);
  KlineDrawer->SetNameFont(windowFont("楷体_GB2312", -21, 0x00FFFF, true));
  KlineDrawer->SetAxisFont(windowFont("宋体", -12, qxui::clSilver));
  KlineDrawer->SetHotFont(windowFont("宋体", -12, qxui::clWhite));
  pntKline->SyncSize();
  KlineDrawer->Set_DrawCanvas(&pntKline->Layers());
  // The draw event holds a reference to the window; the destructor unsets it on the drawer before
  // the window goes.
  DrawEvent = qxcom::ComPtr<Iqx2KlineDrawEvent>(new TKlineWindowDrawEvent(*this));
  KlineDrawer->SetDrawEvent(DrawEvent.get());
  // Clicking an ex-right marker pops up that record's details at the cursor.
  KlineDrawer->SetOnMarkerClick([this](TqxKlineDrawer2*, const QxQuoteRecord* Event) { ShowExRightInfo(Event); });
  DateClient = qxcom::ComPtr<Iqx2DateClient>(new TKlineWindowDateClient(*this));

  MacValueItem = qxcom::ComPtr<TMACCurrentValueDrawItem>(new TMACCurrentValueDrawItem(Data));
  // Added at the current layer count, the MAC legend becomes the topmost layer of the candle pane.
  pntKline->Layers().NewLayer(pntKline->Layers().GetLayerCount(), MacValueItem.get());
  // Keeps the legend at the kline's left edge under the name row, as tall as the top date row; it
  // is called once at once for the initial bounds.
  pntKline->OnResized = [this] {
    TKlineDrawConfig2& config = KlineDrawer->Config();
    if (auto layer = MacValueItem->GetAttachedDrawLayer())
      layer->Set_Bounds(
          QX2Bounds(config.KlineLeft(), config.NameHeight(), kMacValueLayerWidth, config.TopDateHeight()));
  };
  pntKline->OnResized();

  pntIndex->SyncSize();
  // The panes' creation order seeds the default name order, which applySettings may then replace
  // with the stored one.
  IndexPanes = CreateIndexPanes(Data, pntIndex->Layers(), Services.IndexSources);
  for (const auto& pane : IndexPanes) Layout.IndexOrder << pane->GetName();
  IndexValueItem = qxcom::ComPtr<TIndexMouseValueDrawItem>(new TIndexMouseValueDrawItem(Data));
  pntIndex->Layers().NewLayer(pntIndex->Layers().GetLayerCount(), IndexValueItem.get());
  pntIndex->OnResized = [this] { layoutIndexPanes(); };

  CostItem = qxcom::ComPtr<TCostDistDrawItem>(new TCostDistDrawItem(Data));
  pntCostDistribute->SyncSize();
  pntCostDistribute->Layers().NewLayer(0, CostItem.get());
  CostItem->DoCanvasDimensionChanged(&pntCostDistribute->Layers());
  // A double click toggles the cost comparison and repaints the cost pane.
  pntCostDistribute->OnDoubleClicked = [this] {
    Data.CostCompareOff = !Data.CostCompareOff;
    CostItem->DoUpdateLayer();
  };

  WirItem = qxcom::ComPtr<TWIRDrawItem>(new TWIRDrawItem(Data));
  pntNone->SyncSize();
  pntNone->Layers().NewLayer(0, WirItem.get());
  // The two WIR value items take layers 1 and 2, above WirItem at layer 0.
  for (int kind = 0; kind < 2; ++kind) {
    WirValueItems[kind] = qxcom::ComPtr<TWIRCurrentValueDrawItem>(
        new TWIRCurrentValueDrawItem(Data, TWIRCurrentValueDrawItem::Kind(kind)));
    WirValueLayers[kind] = pntNone->Layers().NewLayer(kind + 1, WirValueItems[kind].get());
  }
  // Kind 0 sits at the top of the pane and kind 1 just below its middle. A caption 130 pixels wide
  // gives a left of 138; a 100-pixel caption keeps the default 120.
  WirItem->OnResized = [this](int32_t width, int32_t height) {
    const int32_t labelHeight = KlineDrawer->Config().TopDateHeight() - 1;
    // Right of the longer caption, so that a wide font does not run the two together.
    const int32_t left = std::max(
        kWirLabelLeft, TWIRDrawItem::CaptionWidth(KlineDrawer->Metrics(KlineDrawer->Config().HotFont().Font)) + 8);
    WirValueLayers[0]->Set_Bounds(QX2Bounds(left, 1, width - left, labelHeight));
    WirValueLayers[1]->Set_Bounds(QX2Bounds(left, height / 2 + 2, width - left, labelHeight));
  };
  WirItem->DoCanvasDimensionChanged(&pntNone->Layers());

  // Settings come last because they reorder the index panes created above and lay them out.
  buildCrossLayers();
  connectPaneInput();
  buildIndexQuery();
  applySettings();

  Host = qxcom::ComPtr<TKlineUIHost>(new TKlineUIHost(*this));
  Drawings = qxcom::ComPtr<TqxUIManager>(new TqxUIManager);
  // The drawings map their dates and prices through TKlineUIHost; a single line painter is both
  // added and made current.
  Drawings->SetHost(Host.get());
  const qxcom::ComPtr<Iqx2UIPainter> line(new Tqx2UILinePainter);
  Drawings->AddPainter(line.get());
  Drawings->SetCurrentPainter(line.get());

  // The stock table arrives on a task of its own; the window takes it in
  // the completion, on the GUI thread.
  struct TStockTableLoad {
    std::function<qxcom::ComPtr<IStkIDs>()> Make;
    qxcom::ComPtr<IStkIDs> Table;
  };
  const qxcom::ComPtr<Tqx2UITask> table = NewUILoad<TStockTableLoad>(
      this, {Services.NewStockTable, {}},
      [](TStockTableLoad& Load, Tqx2baseTask&) {
        // A missing table factory leaves Table null, and stockTableLoaded then shows the
        // internal-error hint.
        if (Load.Make) Load.Table = Load.Make();
      },
      [this](TStockTableLoad&& Load, Tqx2baseTask&) {
        Stocks = std::move(Load.Table);
        stockTableLoaded();
      });
  runTask(*table);
}

TfrmKLine::~TfrmKLine() {
  cancelLoad();  // its body reads the panes (a window that was never shown is freed without DoDestroy)
  // From here the order matters: the date server drops its clients, and the drawer loses its
  // server and draw event, before any layers are cleared. The index panes are freed before their
  // pane's layers, and the drawer's canvas is unset before the candle layers go.
  BeforeDestruction();
  if (Dates) Dates->RemoveAllClients();
  KlineDrawer->Set_DateServer(nullptr);
  KlineDrawer->SetDrawEvent(nullptr);
  IndexPanes.clear();
  for (TKlinePaintBox* pane : {pntIndex, pntCostDistribute, pntNone}) pane->Layers().ClearLayers();
  KlineDrawer->Set_DrawCanvas(nullptr);
  pntKline->Layers().ClearLayers();
}

void TfrmKLine::DoDestroy() {
  if (PluginMain) PluginMain->Log("图线分析窗口开始释放内存");
  // The load is cancelled first, so nothing touches the stock data while SelectStock(-1) saves the
  // drawings and clears everything.
  cancelLoad();
  SelectStock(-1);  // saves the current stock's drawings
  Drawings->Detach();
  if (Services.QueryTool) Services.QueryTool->RemoveProcessor(IndexQuery.get());
  saveSettings();
  TfrmQXBase::DoDestroy();
}

bool TfrmKLine::DoInitialize(Iqxshell* Shell) {
  // The base is initialized before the tool bar is built.
  const bool done = TfrmQXBase::DoInitialize(Shell);
  buildToolBar();
  // The panes take their final sizes (with the tool bar just added) before
  // the first stock is drawn into them, not after: a pane drawn and then
  // resized is drawn twice.
  if (ToolBar()) ToolBar()->show();
  FrameLayout()->activate();
  // If the stock table is already here the start stock is selected now; otherwise stockTableLoaded
  // does it when the table arrives.
  if (Stocks) SelectStockID(StartStockID);
  return done;
}

void TfrmKLine::DoAfterShow() {
  setFocus();
  int32_t count = 0;
  if (Stocks) Stocks->Get_Count(&count);
  // When nothing is selected yet and the table has stocks, the first one is shown.
  if (CurrentIndex < 0 && count > 0) SelectStock(0);
  TfrmQXBase::DoAfterShow();
  Drawings->HostShown();
}

void TfrmKLine::StoreMayHaveChanged() {
  // Acts only with no load running, a stock shown, and a store-changed service that reports a
  // change.
  if (Loading || !Data.StockID || !Services.StoreChanged || !Services.StoreChanged()) return;
  // The drawings go back to what is stored and come again with the load.
  saveDrawings();
  Drawings->ClearItems();
  startLoad();
}

void TfrmKLine::DoBeforeHide() {
  TfrmQXBase::DoBeforeHide();
  if (PluginMain) PluginMain->Log("隐藏图线分析");
  Drawings->HostHidden();
}

Iqx2UIHost& TfrmKLine::UIHost() { return *Host; }

Iqx2DrawLayer* TfrmKLine::MacValueLayer() const { return MacValueItem->GetAttachedDrawLayer().get(); }

void TfrmKLine::hint(const QString& Text, int32_t DelaySeconds) {
  // Without a hint service the text is dropped.
  if (Services.Hint) Services.Hint(Text, DelaySeconds);
}

void TfrmKLine::runTask(Tqx2UITask& Task) { SubmitUITask(Task, Services.SubmitTask); }

void TfrmKLine::stockTableLoaded() {
  if (!Stocks) {
    hint(QStringLiteral("内部错误，无法获取股票列表"));
    return;
  }
  int32_t count = 0;
  Stocks->Get_Count(&count);
  // An empty table only adds a hint; the start stock is still tried below.
  if (count == 0) hint(QStringLiteral("您还没有接收行情数据，请先接收数据，接收完成后再打开图线分析"));
  SelectStockID(StartStockID);
}

void TfrmKLine::buildWebLink() {
  // The web link label exists only when the link is allowed.
  if (!IsWebLinkAllowed(Services.WebLink)) return;
  Image1 = new QLabel(splLeft->widget(0));
  Image1->setPixmap(webLinkPicture(Image1->devicePixelRatio()));
  Image1->setGeometry(0, 26, 18, 91);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->setToolTip(Services.WebLink.toString());
  Image1->installEventFilter(this);
}

bool TfrmKLine::eventFilter(QObject* Watched, QEvent* Event) {
  // Releasing the mouse on the label opens the link and consumes the event; every other event goes
  // to the base filter.
  if (Watched == Image1 && Event->type() == QEvent::MouseButtonRelease) {
    if (Services.OpenUrl) Services.OpenUrl(Services.WebLink);
    return true;
  }
  return TfrmQXBase::eventFilter(Watched, Event);
}

void TfrmKLine::ShowExRightInfo(const QxQuoteRecord* Event) {
  if (!Event) return;
  QMenu popup(this);
  for (const QString& line : ExRightInfoLines(Event)) popup.addAction(line);
  // exec blocks until the menu closes; the lines are display-only actions.
  popup.exec(QCursor::pos());
}

void TfrmKLine::buildPanes() {
  QVBoxLayout* outer = FrameLayout();
  splMain = new QSplitter(Qt::Horizontal, this);
  splLeft = new QSplitter(Qt::Vertical, splMain);
  splRight = new QSplitter(Qt::Vertical, splMain);
  pntKline = new TKlinePaintBox(splLeft);
  pntIndex = new TKlinePaintBox(splLeft);
  pntCostDistribute = new TKlinePaintBox(splRight);
  pntNone = new TKlinePaintBox(splRight);
  // Both vertical splitters get 2-pixel handles, and their panes cannot be collapsed to nothing.
  for (QSplitter* split : {splLeft, splRight}) {
    split->setHandleWidth(2);
    split->setChildrenCollapsible(false);
  }
  splMain->setChildrenCollapsible(false);
  splMain->setStretchFactor(0, 1);
  splMain->setStretchFactor(1, 0);
  splRight->setMinimumWidth(160);
  // The right side starts 263 pixels wide; applySettings then resizes it to the stored RightWidth.
  splMain->setSizes({width() - 263, 263});
  Synchronizer = new TSplitterSynchronizer(this);
  Synchronizer->Add(splLeft);
  Synchronizer->Add(splRight);
  // Dragging the left splitter records the index pane's share of the window height, which
  // resizeEvent reuses; the height check avoids dividing by zero.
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
  // ReadKlineSettings receives the current width and the current layout along with the store.
  if (Services.Settings) Layout = ReadKlineSettings(*Services.Settings, width(), Layout);
  // The panes in the order of the names read.
  std::stable_sort(IndexPanes.begin(), IndexPanes.end(), [this](const auto& a, const auto& b) {
    return Layout.IndexOrder.indexOf(a->GetName()) < Layout.IndexOrder.indexOf(b->GetName());
  });
  layoutIndexPanes();
  // The left part keeps at least 1 pixel even when the stored right width reaches the window
  // width.
  splMain->setSizes({std::max(width() - Layout.RightWidth, 1), Layout.RightWidth});
  // resizeEvent is called directly to apply the stored ratio; it ignores its event argument.
  resizeEvent(nullptr);
}

void TfrmKLine::layoutIndexPanes() {
  LayoutIndexPanes(IndexPanes, Layout.VisibleIndexCount, pntIndex->width(), pntIndex->height(),
                   KlineDrawer->Config().TopDateHeight());
  // Only the first VisibleIndexCount panes are repainted, capped by the number of panes.
  for (int32_t i = 0; i < Layout.VisibleIndexCount && i < int32_t(IndexPanes.size()); ++i) {
    IndexPanes[size_t(i)]->RepaintPane();
    IndexPanes[size_t(i)]->RepaintValue();
  }
}

void TfrmKLine::saveSettings() {
  if (!Services.Settings) return;
  // The width is read from the splitter and the order from the current panes, so the user's drag
  // and reordering are what get saved.
  Layout.RightWidth = splRight->width();
  Layout.IndexOrder.clear();
  for (const auto& pane : IndexPanes) Layout.IndexOrder << pane->GetName();
  WriteKlineSettings(*Services.Settings, Layout);
}

void TfrmKLine::resizeEvent(QResizeEvent* /*Event*/) {
  // The splitters share out their height in these proportions.
  const int lower = int(std::lround(1000 * Layout.IndexPaneRatio));
  splLeft->setSizes({1000 - lower, lower});
  splRight->setSizes({1000 - lower, lower});
}

QString TfrmKLine::Caption() const {
  // StockID 0 means no stock is selected.
  return Data.StockID ? Data.StockCode + QLatin1Char(' ') + Data.StockName : QStringLiteral("图线分析");
}

QString TfrmKLine::Title() const {
  return Data.StockID ? QStringLiteral("图线分析 ") + Data.StockCode + QLatin1Char(' ') + Data.StockName : QString();
}

void TfrmKLine::SetWindowDate(int32_t Date) {
  // The date is remembered even without a server; DoDatesReset applies it once dates arrive.
  WindowDate = Date;
  if (Dates) Dates->MoveRangeToDate(Date);
}

void TfrmKLine::SetSelectedQuarter(int32_t Slot) {
  // Selecting the same slot again repaints nothing.
  if (Slot == Data.SelectedQuarter) return;
  Data.SelectedQuarter = Slot;
  for (auto& item : WirValueItems) item->DoUpdateLayer();
}

void TfrmKLine::SelectStockID(int32_t StockID) {
  if (!Stocks) return;
  int32_t index = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  Stocks->IndexOfID(StockID, &index, &found);
  // An unknown id, or the stock already shown, changes nothing. The browse position becomes the
  // id's place in BrowseList, or -1.
  if (found == VARIANT_FALSE || index == CurrentIndex) return;
  const auto at = std::find(BrowseList.begin(), BrowseList.end(), StockID);
  BrowsePosition = at == BrowseList.end() ? -1 : int32_t(at - BrowseList.begin());
  SelectStock(index);
}

void TfrmKLine::SelectStock(int32_t Index) {
  if (Index == CurrentIndex) return;
  // The old stock's drawings are saved before CurrentIndex moves, and the running load is
  // cancelled before its data is forgotten.
  saveDrawings();
  CurrentIndex = Index;
  cancelLoad();
  Data.ForgetStockData();
  if (Dates && !ImmediateUpdate_) Dates->LoadDates(VARIANT{});
  Drawings->ClearItems();
  int32_t count = 0;
  if (Stocks) Stocks->Get_Count(&count);
  // An index of -1 or one past the table leaves the window with no stock: empty code and name, and
  // no load.
  const bool valid = Index >= 0 && Index < count;
  Data.StockID = 0;
  Data.StockCode.clear();
  Data.StockName.clear();
  if (valid) {
    qxcom::check(Stocks->Get_StockID(Index, &Data.StockID));
    Data.StockCode = stockText(*Stocks, &IStkIDs::Get_StockCode, Index);
    Data.StockName = stockText(*Stocks, &IStkIDs::Get_StockName, Index);
  }
  KlineDrawer->SetStockName(Data.StockCode, Data.StockName);
  // The legend is repainted because its place depends on the new name.
  MacValueItem->DoUpdateLayer();  // the legend keeps clear of the new name
  if (valid) startLoad();
  DoUpdateSelf();
}

void TfrmKLine::startLoad() {
  if (Services.PrepareLoad) Services.PrepareLoad();
  // The task reads nothing the GUI thread may change while it runs: its own
  // data and the panes as they stand now (the window waits for it before
  // they change or go).
  std::vector<TIndexItem*> panes;
  for (const auto& pane : IndexPanes) panes.push_back(pane.get());
  // The body captures its own copy of the shared loader and the pane pointers, and it polls the
  // task for cancellation; the completion runs on the window.
  Loading = NewUILoad<TKlineStockData>(
      this, Data.NewLoad(Data.StockID),
      [loader = Loader, panes](TKlineStockData& Load, Tqx2baseTask& Task) {
        loader->Load(Load, panes, [&Task] { return Task.GetIsCanceled(); });
      },
      [this](TKlineStockData&& Load, Tqx2baseTask& Task) { loadStockDone(Task, std::move(Load)); });
  runTask(*Loading);
  // With ImmediateUpdate_ the task is run or waited for at once instead of later.
  if (ImmediateUpdate_ && Loading) Loading->RunNowOrWait();
}

void TfrmKLine::cancelLoad() {
  if (!Loading) return;
  // Loading is emptied before the wait, so a completion that runs meanwhile no longer matches it
  // and drops its result.
  const qxcom::ComPtr<Tqx2UITask> task = std::move(Loading);
  if (Services.CancelTask)
    Services.CancelTask(*task);
  else
    task->tm_CancelTask();
  // After the wait the task no longer reads the panes or the window's data.
  task->RunNowOrWait();
}

void TfrmKLine::loadStockDone(Tqx2baseTask& Task, TKlineStockData&& Load) {
  if (&Task != static_cast<Tqx2baseTask*>(Loading.get())) return;  // overtaken by another selection
  const qxcom::ComPtr<Tqx2UITask> done = std::move(Loading);
  // A cancelled task's results are dropped; Loading was already released above.
  if (Task.GetIsCanceled()) return;
  if (PluginMain)
    for (const std::string& line : Load.TimingLines) PluginMain->WriteStdOut(line);
  if (!Task.GetIsRunOk()) {
    if (PluginMain) PluginMain->Log(Task.GetErrorMessage());
    hint(QStringLiteral("读取行情数据出现意外错误。"));
    return;
  }
  // The drawings are restored last because the host maps their values through the date server
  // built just before.
  Data.TakeLoad(std::move(Load));
  KlineDrawer->Set_QuoteEnum(Data.Quotes.get());
  buildDateServer();
  restoreDrawings();
}

void TfrmKLine::saveDrawings() {
  // A stock whose drawings were never restored (its load failed, or was left
  // or closed before it came back) keeps what is stored, and so does one
  // whose drawings were not changed here. The changes made here go onto what
  // is stored now, so those another window on the stock stored meanwhile stay.
  const TRestoredDrawings restored = std::exchange(RestoredDrawings, {});
  if (restored.StockID == 0 || !Services.Settings) return;
  const std::vector<TDrawingRecord> shown = drawingRecords(*Drawings);
  // Unchanged drawings leave the store untouched.
  if (shown == restored.Drawings) return;
  const qxcom::ComPtr<TqxUIManager> storedNow(new TqxUIManager);
  // The current store is read into a scratch manager; text that does not load whole is moved aside
  // there just as on restore.
  const TStoredDrawings stored = readStoredDrawings(*Services.Settings, restored.StockID, *storedNow);
  const std::vector<TDrawingRecord> changed =
      ApplyDrawingChanges(stored.Drawings, restored.Drawings, shown, stored.Whole);
  if (changed != stored.Drawings) storeDrawings(*Services.Settings, drawingsKey(restored.StockID), changed);
}

void TfrmKLine::restoreDrawings() {
  if (!Services.Settings) return;
  // The drawings as loaded become the baseline that saveDrawings compares against.
  RestoredDrawings = {Data.StockID, readStoredDrawings(*Services.Settings, Data.StockID, *Drawings).Drawings};
}

void TfrmKLine::buildDateServer() {
  // The dates go onto a new server with their records as tags, so that a
  // shown server takes both at once: its clients, the candles with the cost
  // lines among them, never see the new dates with the old tags.
  const qxcom::ComPtr<Iqx2DateServer> loaded = Services.NewDateServer ? Services.NewDateServer() : nullptr;
  // Without a server the hint shows for 5 seconds, and any existing server stays as it is.
  if (!loaded) {
    hint(QStringLiteral("内部错误，日期服务组件缺失。"), 5);
    return;
  }
  std::vector<int32_t> dates, records;
  int32_t count = 0;
  Data.Quotes->Get_Count(&count);
  for (int32_t k = 0; k < count; ++k) {
    const TDayQuoteFields day = ReadDayQuote(Data.Quotes->Get_ItemAt(k));
    // Suspended days are skipped unless ShowSuspendedDays_ is set. The tags then map a date
    // position to its record: if record 2 is skipped, positions 0, 1, 2 tag records 0, 1, 3.
    if (!ShowSuspendedDays_ && !IsTradeDay(day.State)) continue;
    dates.push_back(day.Date);
    records.push_back(k);
  }
  VARIANT list{};
  list.vt = VT_ARRAY | VT_I4;
  list.parray = qxcom::makeIntArray(dates);
  loaded->LoadDates(list);
  // The array is released once the server has loaded the dates.
  VariantClear(&list);
  for (size_t i = 0; i < records.size(); ++i) loaded->Set_DateTags(int32_t(i), records[i]);
  if (Dates) {
    // With no dates the copied range runs from 0 to -1.
    Dates->CopyDates(loaded.get(), 0, int32_t(dates.size()) - 1);  // tells the window too (DoDatesReset)
    return;
  }
  Dates = loaded;
  // A first server gets a page of 100 dates with the cursor on the last slot, and its range is
  // moved to kNoDate. Only then is it given to the drawer and joined by the window's client.
  // DoDatesReset is called directly because the freshly added client saw no reset.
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
  // The remembered window date is applied only when there are dates, the date is positive, and it
  // differs from the current range end.
  if (empty == VARIANT_FALSE && WindowDate > 0 && (Dates->Get_RangeEndDate(&end), end != WindowDate)) {
    Dates->MoveRangeToDate(WindowDate);
    int32_t moved = 0;
    Dates->Get_RangeEndDate(&moved);
    // When the move leaves the end date as it was, the panes are repainted here directly.
    if (moved == end) DoRangeMoved();
  } else {
    DoRangeMoved();
  }
  // The WIR items are repainted on every reset.
  repaintQuarterItems();
}

void TfrmKLine::repaintQuarterItems() {
  WirItem->DoUpdateLayer();
  for (auto& item : WirValueItems) item->DoUpdateLayer();
}

void TfrmKLine::DoRangeMoved() {
  // A range move repaints the visible index panes, then everything the current date affects.
  for (int32_t i = 0; i < Layout.VisibleIndexCount && i < int32_t(IndexPanes.size()); ++i)
    IndexPanes[size_t(i)]->RepaintPane();
  DoCurrentDateChanged();
}

void TfrmKLine::DoCurrentDateChanged() {
  CostItem->DoUpdateLayer();
  MacValueItem->DoUpdateLayer();
  for (int32_t i = 0; i < Layout.VisibleIndexCount && i < int32_t(IndexPanes.size()); ++i)
    IndexPanes[size_t(i)]->RepaintValue();
  // The status line shows the current state's text.
  sttp1->setText(Data.StatusText());
}

void TfrmKLine::DrawMacLines(Iqx2KlineDrawer* Drawer) {
  qxcom::ComPtr<Iqx2ValuePosMapper> values;
  qxcom::ComPtr<Iqx2DatePosMapper> dates;
  Drawer->Get_ValuePosMapper(values.put());
  Drawer->Get_DatePosMapper(dates.put());
  // The MAC lines go onto the internal canvas of the candle layer's painter.
  Tqx2baseDrawLayerEvent* candles = KlineDrawer->GetPainter(kKlineLayerIndex);
  qxui::Canvas* canvas = candles ? candles->GetInternalCanvas() : nullptr;
  // Without either mapper or that canvas nothing is drawn.
  if (!values || !dates || !canvas) return;
  // The candles' pen is saved and restored afterwards, so only the MAC lines use the widths and
  // colours set below.
  const qxui::Pen savedPen = canvas->pen;
  for (int32_t i = 0; i < TKlineWindowState::kMacCount; ++i) {
    canvas->pen.width = kMacLineWidths[i];
    canvas->pen.color = kMacLineColors[i];
    // One line is drawn for each MAC, with width and colour taken from the tables at the same
    // index.
    const qxcom::ComPtr<Tqx2MacValueEnum> series(new Tqx2MacValueEnum(Data, i));
    DrawValueLine(*canvas, *series, *values, *dates);
  }
  canvas->pen = savedPen;
}
