/*
 * Draws a cube view's PB-ROE scatter: each stock with a quote and finance figures on the current
 * date becomes a spot at its ROE and PB (or log2 PB). startLoad moves the kept index cache and
 * fund list into a TPBROETaskItem. runLoad, wherever the task runs, reads spots, fits the balance
 * band and ranks fund holdings. loadCompleted takes the result only if it is still the current
 * task. Spots owns the spots, while Visible, Funds, BoardStocks and Hover only point into it,
 * which is why clearSpots empties those lists before freeing Spots.
 */
#include "plugins/prism/un_PBROE.h"

#include "platform/ui/canvas.h"
#include "platform/ui/messages.h"
#include "platform/ui/rounding.h"
#include "plugins/prism/dlg_BalanceTrapSetting.h"
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/prism/un_MagicCubeIndexCalcList.h"
#include "plugins/prism/un_MarkedBoards.h"
#include "plugins/prism/un_Quarter.h"
#include "plugins/prism/un_TopStocks.h"
#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/routines/un_qx1Compatible.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QDate>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

// What one load works with and fills: made on the main thread with the
// services it needs, handed back to the view there.
struct TPBROETaskItem {
  int32_t Date = 0;
  int32_t FundQuarter = 0;                     // 0: keep the holdings already prepared
  qxcom::ComPtr<Iqx2IndexCache> Cache;         // kept from the last load; null: the two below make one
  qxcom::ComPtr<Iqx2CacheFactory> CacheFactory;
  // Pointed at the factory's shared finance cache by runLoad, then moved into Cache.
  qxcom::ComPtr<Iqx2IndexCache> NewCache;
  qxcom::ComPtr<IQuoteEnum2> Quotes;
  qxcom::ComPtr<IStkIDs> Stocks;
  // Reused from the last load when kept; when null, fund ranking is skipped.
  qxcom::ComPtr<Iqx2FundStockEnum> Funds;
  TBandParams Params;
  // Copied so the band is fitted with the view's y scale without the load reading the view.
  bool LogPB = true;
  std::vector<std::string> Notes;  // lines for standard output
  // Spots, band, ranked funds and errors; Loaded moves them into the view.
  TPBROELoad Result;
};

namespace {

constexpr qxui::TColor kStripColor = qxui::RGB(247, 148, 28);
constexpr qxui::TColor kBandColor = qxui::clOlive;
constexpr qxui::TColor kGreen = qxui::RGB(0, 128, 0);
constexpr qxui::TColor kPurple = qxui::clPurple;
constexpr qxui::TColor kInfoColor = qxui::RGB(0, 0, 128);
constexpr int kFundMarks = 100;  // the fund list's first entries get fund marks
// Room a dot keeps from the plot area's edges: the widest marker (a rank
// ring) reaches 9 pixels from its point, and the axes' pen takes 2.
constexpr int kDotRoom = 11;

// PB is clamped to 1e-7, so a zero or negative PB gives log2 of about -23.25 instead of -inf or
// NaN.
double yValue(double PB, bool Log) { return Log ? std::log2(std::max(PB, 1e-7)) : PB; }

QString text(IStkIDs& Stocks, HRESULT (IStkIDs::*Get)(int32_t, BSTR*), int32_t Row) {
  qxcom::WideString value;
  qxcom::check((Stocks.*Get)(Row, value.put()));
  // A null BSTR gives an empty string.
  return QString::fromStdU16String(std::u16string(value.get() ? value.get() : u""));
}

// Every loaded spot counts, not only the visible ones. Each point carries PB, ROE and the y used
// on screen.
TBalanceBand bandOf(const TcmBucketList<TPBROESpot>& Spots, const TBandParams& Params, bool Log) {
  std::vector<TPBROESpot*> all;
  Spots.CopyTo(&all);
  std::vector<TBandSpot> points;
  points.reserve(all.size());
  for (const TPBROESpot* spot : all) points.push_back({spot->PB, spot->ROE, yValue(spot->PB, Log)});
  return ComputeBalanceBand(points, Params);
}

// The spots of every stock with a quote and usable finance figures on the date.
void readSpots(TPBROETaskItem& Item, const Tqx2UITask& Task) {
  int32_t found = 0;
  Item.Quotes->LookupQuote(Item.Date, &found);
  int32_t count = 0;
  if (Item.Stocks) qxcom::check(Item.Stocks->Get_Count(&count));
  int32_t percent = -1;
  // A cancel stops the loop, leaving a partial Spots.
  for (int32_t row = 0; row < count && !Task.GetIsCanceled(); ++row) {
    // Counts rows done, and a message goes out only when the percentage changes. With 200 stocks,
    // row 0 gives 0, row 1 gives 1, and the last row gives 100.
    const int32_t now = int32_t((100LL * row + 100) / count);
    if (now != percent) Task.PostToOwner(WM_MC_PBROE_PROGRESS, 0, percent = now);
    int32_t id = 0;
    qxcom::check(Item.Stocks->Get_StockID(row, &id));
    const auto* quote = reinterpret_cast<const uint8_t*>(Item.Quotes->ReadQuote(id, Item.Date, 0, 1));
    TFinanceFigures figures{};
    // A stock is skipped when it has no quote record on the date or GetFinancePBROE fails for it.
    if (!quote || !GetFinancePBROE(Item.Cache.get(), id, Item.Date, Item.Quotes.get(), figures, RecordFloat(quote, 13)))
      continue;
    auto spot = std::make_unique<TPBROESpot>();
    spot->StockID = id;
    spot->Code = text(*Item.Stocks, &IStkIDs::Get_StockCode, row);
    spot->Name = text(*Item.Stocks, &IStkIDs::Get_StockName, row);
    spot->PB = figures.PB;
    spot->ROE = figures.ROE;
    spot->OlderReport = figures.State;
    spot->Quarter = figures.Quarter;
    // Spots is keyed by stock id and takes ownership.
    Item.Result.Spots.Add(id, std::move(spot));
  }
}

// The load's body, on whichever thread runs it.
void runLoad(TPBROETaskItem& Item, Tqx2baseTask& Task) {
  if (Task.GetIsCanceled()) return;
  // With no kept cache, the new cache is pointed at the shared quote cache made by the factory,
  // then kept in Cache.
  if (!Item.Cache) {
    if (!Item.CacheFactory) QXCompError(IID_Iqx2CacheFactory);
    if (!Item.NewCache) QXCompError(IID_Iqx2IndexCache);
    if (!Item.Quotes) QXCompError(IID_IQuoteEnum2);
    qxcom::check(Item.NewCache->Set_Cache(Item.CacheFactory->CreateSharedQuoteCache(kFinanceDatabaseShareName, "")));
    Item.Cache = std::move(Item.NewCache);
  }
  // Checked again because a kept cache skips the branch above.
  if (!Item.Quotes) QXCompError(IID_IQuoteEnum2);
  readSpots(Item, static_cast<const Tqx2UITask&>(Task));
  // A load cancelled while reading stops before the band is fitted; loadCompleted takes nothing
  // from a cancelled task.
  if (Task.GetIsCanceled()) return;
  Item.Notes.emplace_back("计算均衡带");
  Item.Result.Band = bandOf(Item.Result.Spots, Item.Params, Item.LogPB);
  Item.Notes.emplace_back("基金重仓股");
  if (!Item.Funds) return;
  // FundQuarter 0 means the holdings are already prepared for that quarter.
  if (Item.FundQuarter) qxcom::check(Item.Funds->Prepare(Item.FundQuarter));
  int32_t holdings = 0;
  qxcom::check(Item.Funds->Get_Count(&holdings));
  // An empty holding list zeroes FundQuarter, so loadCompleted does not record it and the next
  // load prepares the quarter again.
  if (holdings < 1) Item.FundQuarter = 0;
  RankFundHoldings(*Item.Funds, Item.Result);
}

// The owner of the view's loads lives as long as the view, so that a load's
// notification never reaches a view that is gone; the progress a load sends
// it goes on to the frame, naming the view as its sender.
class TPBROELoadOwner final : public QObject {
 public:
  // The view keeps this owner in a unique_ptr, so the owner dies with the view.
  TPBROELoadOwner(TMagicCubeViewHost& Frame, const TPB_ROEDrawItem& View) : Frame(Frame), View(View) {}

 protected:
  bool event(QEvent* Event) override {
    const qxui::WindowMessageEvent* message = qxui::windowMessage(Event);
    if (!message) return QObject::event(Event);
    // Sent on at once with WParam replaced by the view's address, so the frame can tell which view
    // reports; LParam keeps the percentage. With no frame widget the message is dropped but still
    // counted as handled.
    if (QWidget* frame = Frame.FrameWidget()) qxui::sendMessage(frame, message->msg, intptr_t(&View), message->lParam);
    return true;
  }

 private:
  TMagicCubeViewHost& Frame;
  const TPB_ROEDrawItem& View;
};

// The point of the line through A and B at X.
QPoint onLine(QPoint A, QPoint B, int X) {
  if (A.x() == B.x()) return {X, A.y()};
  // The point on line AB at X: A (0,10), B (10,20) and X 20 give (20,30).
  return {X, int(qxui::Round(double(X - B.x()) * (B.y() - A.y()) / (B.x() - A.x()) + B.y()))};
}

// Where a spot's dot goes in the plot area: a stock beyond the axes' ranges
// sits at the nearer edge, its marker whole inside the area and off the axis
// labels.
QPoint placeInPlot(QPoint At, const QRect& Plot) {
  // With kDotRoom 11 and a plot starting at x 100, the inner left edge is 111, so a point at x 50
  // is drawn at 111.
  const QRect inner = Plot.adjusted(kDotRoom, kDotRoom, -kDotRoom, -kDotRoom);
  return {std::max(inner.left(), std::min(inner.right(), At.x())),
          std::max(inner.top(), std::min(inner.bottom(), At.y()))};
}

void circle(qxui::Canvas& Canvas, QPoint At, int Radius, qxui::TColor Colour) {
  Canvas.brush = {Colour, qxui::BrushStyle::Solid};
  // The +1 makes the box 2×Radius+1 wide, centred on At.
  Canvas.Ellipse(At.x() - Radius, At.y() - Radius, At.x() + Radius + 1, At.y() + Radius + 1);
}

}  // namespace

// ---- fund holdings and hover order ----

void RankFundHoldings(Iqx2FundStockEnum& Holdings, TPBROELoad& Load) {
  int32_t count = 0;
  qxcom::check(Holdings.Get_Count(&count));
  for (int32_t row = 0; row < count; ++row) {
    try {
      int32_t id = 0;
      float shares = 0, floating = 0;
      qxcom::check(Holdings.Get_StockIDAt(row, &id));
      // Holdings of stocks with no spot are skipped.
      TPBROESpot* spot = Load.Spots.Find(id);
      if (!spot) continue;
      qxcom::check(Holdings.Get_SharesAt(row, &shares));
      qxcom::check(Holdings.Get_Value7At(row, &floating));
      // No float shares: nothing to measure the holding against.
      if (shares > 0 && floating > 0) spot->FundRatio += double(shares) / double(floating);
    } catch (const std::exception& error) {
      Load.Errors.push_back(std::string("基金持仓读取错误：") + error.what());
    }
  }
  // FundRatio adds up over rows, so a stock held by several funds gathers all their shares. Only
  // stocks with a positive total are ranked.
  Load.Spots.CopyTo(&Load.Funds, [](int32_t, TPBROESpot* Spot, bool&) { return Spot->FundRatio > 0; });
  // Largest ratio first; stable_sort keeps CopyTo's order among equal ratios.
  std::stable_sort(Load.Funds.begin(), Load.Funds.end(),
                   [](const TPBROESpot* a, const TPBROESpot* b) { return a->FundRatio > b->FundRatio; });
  // Rank 1 is the largest holding; only ranks up to kFundMarks get fund marks.
  for (std::size_t i = 0; i < Load.Funds.size(); ++i) Load.Funds[i]->FundRank = int32_t(i + 1);
}

bool HoversBefore(const TPBROESpot* A, const TPBROESpot* B) {
  // Order for hover: selected first, then stocks with a leading rank (higher rank number first),
  // then fund-ranked ones (higher rank number first), then codes in descending case-insensitive
  // order.
  if (A->Selected != B->Selected) return A->Selected;
  if ((A->LeadingRank > 0) != (B->LeadingRank > 0)) return A->LeadingRank > 0;
  if (A->LeadingRank > 0) return A->LeadingRank > B->LeadingRank;
  if ((A->FundRank > 0) != (B->FundRank > 0)) return A->FundRank > 0;
  if (A->FundRank > 0) return A->FundRank > B->FundRank;
  return A->Code.compare(B->Code, Qt::CaseInsensitive) > 0;
}

// ---- the view ----

TPB_ROEDrawItem::TPB_ROEDrawItem(TMagicCubeViewHost* Frame)
    : TMagicCubeDrawItem(Frame), LoadOwner(std::make_unique<TPBROELoadOwner>(*Frame, *this)) {}

// A load still running stops; its notification finds its owner gone.
TPB_ROEDrawItem::~TPB_ROEDrawItem() {
  if (Running && PluginMain) PluginMain->CancelTask(Running.get());
}

QString TPB_ROEDrawItem::Title() const {
  const int32_t date = Frame->CurrentDate();
  // No date gives an empty title.
  if (date <= 0) return {};
  TQuarter quarter;
  quarter.SetDateInt(date);
  // The quarter before the current date's, the same step startLoad takes for fund holdings.
  quarter.Prior();
  return QStringLiteral("PB-ROE 采用 %1 年第 %2 季度财务数据").arg(quarter.Year()).arg(quarter.Quarter());
}

qxcom::ComPtr<IqxUIManager> TPB_ROEDrawItem::CreateUIManager() {
  qxcom::ComPtr<IqxUIManager> manager = TMagicCubeDrawItem::CreateUIManager();
  if (!manager) return manager;
  const auto selectors = manager->GetSelectors();
  if (selectors && selectors->Count() > 0) {
    // The first selector becomes the current tool.
    selectors->First();
    qxcom::ComPtr<IqxUISelector> first;
    selectors->Current(first);
    if (first) manager->Set_CurrentTool(first.get());
  }
  return manager;
}

void TPB_ROEDrawItem::SetupStockColumns(TdlgBoardStock& Dialog) {
  if (Companion)
    Companion->SetupStockColumns(Dialog);
  else
    TMagicCubeDrawItem::SetupStockColumns(Dialog);
}

void TPB_ROEDrawItem::FillStockColumns(TdlgBoardStock& Dialog, TFinanceBoardData& Board) {
  // Without a companion, no columns are filled.
  if (Companion) Companion->FillStockColumns(Dialog, Board);
}

void TPB_ROEDrawItem::ComputeBoardValues() {
  if (Companion) Companion->ComputeBoardValues();
}

void TPB_ROEDrawItem::DataChanged() {
  // Reloads only when the current date differs from the loaded one; reload also ignores a date
  // already requested.
  if (Frame->CurrentDate() != LoadedDate_) reload();
  if (Companion) Companion->DataChanged();
}

void TPB_ROEDrawItem::CurrentDateChanged() {
  TMagicCubeDrawItem::CurrentDateChanged();
  // The strip is rebuilt at the next paint.
  Recompute = true;
}

void TPB_ROEDrawItem::SelectionChanged() {
  TMagicCubeDrawItem::SelectionChanged();
  Recompute = true;
}

void TPB_ROEDrawItem::Activate() {
  TMagicCubeDrawItem::Activate();
  Recompute = true;
}

void TPB_ROEDrawItem::PickBoards() {
  TMagicCubeDrawItem::PickBoards();
  // Visible is rebuilt from the BoardList that the base call just changed.
  rebuildVisible();
}

void TPB_ROEDrawItem::RebuildBoards() {
  TMagicCubeDrawItem::RebuildBoards();
  rebuildVisible();
}

// ---- loading ----

void TPB_ROEDrawItem::WaitForLoad() { CancelUILoad(Running); }

void TPB_ROEDrawItem::clearSpots() {
  // The pointer must go because FreeAll below frees the spot. The pointer lists are cleared first,
  // since they point into Spots.
  if (SelectedSpot) SelectedSpot = nullptr;  // its stock id stays remembered
  Funds.clear();
  BoardStocks.clear();
  Hover.clear();
  Visible.clear();
  Spots.FreeAll();
}

void TPB_ROEDrawItem::reload() {
  const int32_t date = Frame->CurrentDate();
  // Two data changes for the same date before a load ends start only one load.
  if (date == RequestedDate) return;
  RequestedDate = date;
  // Cancels the running load; its completion will find the task canceled and take nothing.
  WaitForLoad();
  clearSpots();
  startLoad(RequestedDate);  // a date asked for during the wait replaces this one
}

void TPB_ROEDrawItem::startLoad(int32_t Date) {
  // The reports and holdings read so far are kept from load to load, until
  // a download changed the store: then they are read anew.
  if (const TStoreDates now = TStoreDates::Now(); now != StoreRead) {
    StoreRead = now;
    IndexCache.reset();
    LoadedFundQuarter = 0;
  }
  TPBROETaskItem item;
  item.Date = Date;
  TQuarter quarter;
  quarter.SetCode(TQuarter::QuarterCodeOfDateInt(Date));
  quarter.Prior();
  // 0 when the kept holdings are already prepared for the previous quarter.
  item.FundQuarter = quarter.Code() != LoadedFundQuarter ? quarter.Code() : 0;
  // The cache leaves the view for the load, and only loadCompleted puts one back. After a canceled
  // load, the next load builds a new one.
  item.Cache = std::move(IndexCache);
  if (!item.Cache) {
    item.CacheFactory = PluginService<Iqx2CacheFactory>(IID_Iqx2CacheFactory, true);
    item.NewCache = PluginService<Iqx2IndexCache>(IID_Iqx2IndexCache);
  }
  // Given back through ReturnQuoteEnum in loadCompleted.
  item.Quotes = Frame->BorrowQuoteEnum();
  item.Stocks = qxcom::ComPtr<IStkIDs>(Frame->Stocks());
  item.Funds = FundStocks ? FundStocks : PluginService<Iqx2FundStockEnum>(IID_Iqx2FundStockEnum);
  item.Params = Params;
  item.LogPB = LogPB;
  // LoadOwner is the task's owner, so progress and completion reach the view through it.
  Running = NewUILoad<TPBROETaskItem>(
      LoadOwner.get(), std::move(item), runLoad,
      [this](TPBROETaskItem&& Item, Tqx2baseTask& Task) { loadCompleted(std::move(Item), Task); });
  SubmitUITask(*Running);
}

void TPB_ROEDrawItem::loadCompleted(TPBROETaskItem&& Item, const Tqx2baseTask& Task) {
  // A completion from a task that has been replaced no longer matches Running and is ignored.
  if (Running.get() != &Task) return;
  Running.reset();
  if (Task.GetIsCanceled()) return;
  if (Item.Quotes) Frame->ReturnQuoteEnum(Item.Quotes.get());
  IndexCache = std::move(Item.Cache);
  FundStocks = Item.Funds;
  if (PluginMain) {
    for (const std::string& note : Item.Notes) PluginMain->WriteStdOut(note);
    for (const std::string& error : Item.Result.Errors) PluginMain->Log(error);
  }
  // Notes and errors were written first, so a failed load still logs them.
  if (!Task.GetIsRunOk()) {
    if (PluginMain) PluginMain->Log("读取 PB-ROE 数值出错：" + Task.GetErrorMessage());
    // The loaded date stays and the request is forgotten, so the next data change retries.
    RequestedDate = LoadedDate_;
    if (PluginMain) PluginMain->ShowMessage(u"读取 PB-ROE 数值出现错误。", 5);
    return;
  }
  // Recorded only when holdings were prepared and not empty.
  if (Item.FundQuarter > 0) LoadedFundQuarter = Item.FundQuarter;
  Loaded(Item.Date, std::move(Item.Result));
  // The frame shows the progress and the title only of its current view.
  if (QWidget* frame = Frame->FrameWidget()) qxui::postMessage(frame, WM_MC_PBROE_PROGRESS, intptr_t(this), 0);
  Frame->UpdateStatus();
}

void TPB_ROEDrawItem::Loaded(int32_t Date, TPBROELoad&& Load) {
  clearSpots();
  // clearSpots freed the old spots before the new ones are taken.
  Spots = std::move(Load.Spots);
  Funds = std::move(Load.Funds);
  Band_ = std::move(Load.Band);
  LoadedDate_ = Date;
  RequestedDate = Date;
  SelectedSpot = nullptr;
  // Reselects by the remembered id. If that stock is missing, the id stays for a later load.
  if (TPBROESpot* spot = Spots.Find(SelectedStockID)) {
    SelectedSpot = spot;
    spot->Selected = true;
  }
  resetAxes();
  rebuildVisible();
  Recompute = true;
  invalidate();
}

double TPB_ROEDrawItem::YOf(const TPBROESpot& Spot) const { return yValue(Spot.PB, LogPB); }

void TPB_ROEDrawItem::resetAxes() {
  XLow = Band_.ROEMin;
  XHigh = Band_.ROEMax;
  const TPBROERange box{Band_.PBMin, Band_.PBMax, Band_.ROEMin, Band_.ROEMax};
  std::vector<TPBROESpot*> inside;
  Spots.CopyTo(&inside, [&](int32_t, TPBROESpot* Spot, bool&) { return box.Passes(Spot->PB, Spot->ROE); });
  // The top of the y axis is the band's PB maximum.
  YHigh = yValue(Band_.PBMax, LogPB);
  if (inside.empty()) {
    // With no spot inside the band's box, the bottom of the y axis is the band's PB minimum.
    YLow = yValue(Band_.PBMin, LogPB);
    return;
  }
  // The spot at 99% in descending PB order sets the bottom of the axis. With 1000 spots, at is
  // 990, so nine spots fall below the axis. at is always less than the size.
  const std::size_t at = std::size_t(std::floor(double(inside.size()) * 0.99));
  std::nth_element(inside.begin(), inside.begin() + std::ptrdiff_t(at), inside.end(),
                   [](const TPBROESpot* a, const TPBROESpot* b) { return a->PB > b->PB; });
  YLow = YOf(*inside[at]);
}

void TPB_ROEDrawItem::rebuildVisible() {
  // Flags are cleared first, so a spot no longer on any board becomes hidden.
  for (TPBROESpot* spot : Visible) spot->Visible = false;
  Visible.clear();
  if (Spots.Count() == 0) return;
  for (TFinanceBoardData* board : BoardList) {
    for (int32_t id : board->StockIDs()) {
      TPBROESpot* spot = Spots.Find(id);
      // A stock on several boards is added once. In log mode a non-positive PB is hidden, because
      // yValue would clamp it.
      if (!spot || spot->Visible || (LogPB && spot->PB <= 0)) continue;
      spot->Visible = true;
      Visible.push_back(spot);
    }
  }
}

void TPB_ROEDrawItem::recomputeBand() {
  // Refits on the main thread from the spots already loaded.
  Band_ = bandOf(Spots, Params, LogPB);
  Recompute = true;
  RecomputeStrip();
  resetAxes();
  rebuildVisible();
}

void TPB_ROEDrawItem::invalidate() {
  if (QWidget* panel = Frame->CubePanel()) panel->update();
}

// ---- the chosen boards' stocks and the strip ----

bool TPB_ROEDrawItem::isCompanionLeadingStocks() const { return dynamic_cast<TTopSDARDrawItem2*>(Companion); }

void TPB_ROEDrawItem::RecomputeStrip() {
  // Works only after something set Recompute, and only with spots loaded.
  if (!Recompute || Spots.Count() == 0) return;
  for (TPBROESpot* spot : BoardStocks) {
    spot->TopFour = false;
    spot->CumReturn = 0;
    spot->LeadingRank = 0;
    spot->StrongIndex = 0;
    spot->StrongRank = 0;
    spot->InSelectedBoards = false;
  }
  BoardStocks.clear();
  const bool strong = isCompanionLeadingStocks();
  for (int b = 0; b < Frame->ChosenCount(); ++b) {
    TFinanceBoardData* board = Frame->ChosenBoards(b);
    TTopStockSDR& leaders = *board->GetData<TTopStockSDR>(QStringLiteral("TTopStockSDR"));
    leaders.Load();
    // The list is walked from last to first, and a stock already gathered is skipped. LeadingRank
    // is position+1, so the top leader gets rank 1. Without the companion, positions 0 to 3 are
    // TopFour.
    for (int position = int(leaders.StockIDs.size()) - 1; position >= 0; --position) {
      TPBROESpot* spot = Spots.Find(leaders.StockIDs[std::size_t(position)]);
      if (!spot || spot->InSelectedBoards) continue;
      spot->InSelectedBoards = true;
      BoardStocks.push_back(spot);
      // A stock without a value stays in BoardStocks with LeadingRank 0.
      if (const auto& value = leaders.Values[std::size_t(position)]) {
        spot->CumReturn = *value;
        spot->LeadingRank = position + 1;
        if (!strong) spot->TopFour = position < 4;
      }
    }
    if (!strong) continue;
    TTopStockStrongIndex& index = *board->GetData<TTopStockStrongIndex>(QStringLiteral("Top4StockStrongIndex"));
    index.Load();
    for (std::size_t position = 0; position < index.StockIDs.size(); ++position) {
      TPBROESpot* spot = Spots.Find(index.StockIDs[position]);
      // Strong ranks apply only to stocks already gathered from the chosen boards; here TopFour
      // comes from the strong order.
      if (!spot || !spot->InSelectedBoards || !index.Values[position]) continue;
      spot->StrongIndex = *index.Values[position];
      spot->StrongRank = int32_t(position + 1);
      spot->TopFour = position < 4;
    }
  }
  // Only board stocks with ROE above 8 and inside the band's box count. Five or more points are
  // needed for a fit; otherwise StripLine gets a default-constructed value.
  std::vector<TBandSpot> points;
  for (const TPBROESpot* spot : BoardStocks)
    if (spot->ROE > 8 && spot->ROE <= Band_.ROEMax && spot->PB >= Band_.PBMin && spot->PB <= Band_.PBMax)
      points.push_back({spot->PB, spot->ROE, YOf(*spot)});
  StripLine = points.size() > 4 ? FitLine(points) : TFittedLine{};
  Recompute = false;
}

// ---- options ----

void TPB_ROEDrawItem::SetDisplayStyle(int Value) {
  // Setting the same style again does not repaint.
  if (Value == Style) return;
  Style = Value;
  invalidate();
}

void TPB_ROEDrawItem::SetShowNames(bool Value) {
  Names = Value;
  invalidate();
}

void TPB_ROEDrawItem::SetBandSettings(const TBandSettings& Value) {
  if (!(Value.Params == Params)) {
    Params = Value.Params;
    // Refitted only when spots exist and no load runs.
    if (!Running && Spots.Count() > 0) recomputeBand();
    invalidate();
  }
  // Equal values mean a change: with ShowBand true and HideBand true, the band is hidden.
  if (Value.HideBand == ShowBand) {
    ShowBand = !Value.HideBand;
    invalidate();
  }
}

void TPB_ROEDrawItem::EditBand() {
  // Nothing changes when the dialog gives no value.
  if (const auto entered = EditBalanceBand(Frame->FrameWidget(), BandSettings())) SetBandSettings(*entered);
}

// ---- selection, hover, boards ----

void TPB_ROEDrawItem::Select(TPBROESpot* Spot) {
  if (SelectedSpot) SelectedSpot->Selected = false;
  SelectedSpot = Spot;
  SelectedStockID = Spot ? Spot->StockID : -1;
  if (!Spot) {
    invalidate();
    return;
  }
  Spot->Selected = true;
  // Shifts the window while keeping its width. With Low 0, High 10 and Value 12, the window
  // becomes 2 to 12.
  const auto bringIn = [](double Value, double& Low, double& High) {
    const double length = High - Low;
    if (Value < std::min(Low, High)) Low = Value, High = Value + length;
    if (Value > std::max(Low, High)) High = Value, Low = Value - length;
  };
  bringIn(YOf(*Spot), YLow, YHigh);
  bringIn(Spot->ROE, XLow, XHigh);
  // drawInfo then shows the selection rather than the hover until a hover is found.
  ShowSelected = true;
  invalidate();
}

void TPB_ROEDrawItem::UpdateHover(QPoint At) {
  Hover.clear();
  for (TPBROESpot* spot : Visible) {
    const QPoint d = At - spot->Point;
    bool inside;
    // Hit boxes match the markers drawn: 8 pixels for a leader's ring, 6 for a fund mark, the
    // triangle's extent for an older report, 4 otherwise.
    if (spot->LeadingRank > 0)
      inside = std::abs(d.x()) <= 8 && std::abs(d.y()) <= 8;
    else if (spot->FundRank >= 1 && spot->FundRank <= kFundMarks)
      inside = std::abs(d.x()) <= 6 && std::abs(d.y()) <= 6;
    else if (spot->OlderReport)
      inside = std::abs(d.x()) <= 4 && d.y() >= -5 && d.y() <= 2;
    else
      inside = std::abs(d.x()) <= 4 && std::abs(d.y()) <= 4;
    if (inside) Hover.push_back(spot);
  }
  // The front entry is the one Click, the right button and DblClick act on.
  std::sort(Hover.begin(), Hover.end(), HoversBefore);
  if (!Hover.empty()) ShowSelected = false;
  const TMarkedBoards& marks = Frame->MarkedBoards();
  if (marks.Count() == 0) return;
  // Stocks on any marked board move to the front, keeping the order among themselves.
  std::stable_partition(Hover.begin(), Hover.end(), [&](const TPBROESpot* spot) {
    for (int m = 0; m < marks.Count(); ++m) {
      const auto& ids = marks.Item(m).StockIDs;
      if (std::find(ids.begin(), ids.end(), spot->StockID) != ids.end()) return true;
    }
    return false;
  });
}

std::vector<TFinanceBoardData*> TPB_ROEDrawItem::boardsOf(const TPBROESpot& Spot) const {
  std::vector<TFinanceBoardData*> boards;
  for (TFinanceBoardData* board : BoardList) {
    const TStkIDArray ids = board->StockIDs();
    if (std::find(ids.begin(), ids.end(), Spot.StockID) != ids.end()) boards.push_back(board);
  }
  return boards;
}

void TPB_ROEDrawItem::showBoardsOf(const TPBROESpot& Spot, bool Shortcut) {
  const std::vector<TFinanceBoardData*> boards = boardsOf(Spot);
  if (boards.empty()) {
    if (PluginMain)
      PluginMain->Log(QStringLiteral("WARNING: 股票 %1 %2 %3 没有找到所属板块")
                          .arg(Spot.StockID)
                          .arg(Spot.Code, Spot.Name)
                          .toStdString());
    return;
  }
  // With Shortcut and a single board, PopupBoardChoice gets 0 and an empty caption instead of the
  // stock.
  if (boards.size() == 1 && Shortcut)
    Frame->PopupBoardChoice(boards, 0, {});
  else
    Frame->PopupBoardChoice(boards, Spot.StockID, Spot.Code + QLatin1Char(' ') + Spot.Name);
}

// ---- mouse and keys ----

void TPB_ROEDrawItem::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TMagicCubeDrawItem::MouseMove(Shift, X, Y);
  MousePoint = {X, Y};
  UpdateHover(MousePoint);
  invalidate();
}

void TPB_ROEDrawItem::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TMagicCubeDrawItem::MouseDown(Button, Shift, X, Y);
  // Only the right button opens the boards.
  if (Button != TMouseButton::mbRight) return;
  UpdateHover({X, Y});
  if (!Hover.empty()) showBoardsOf(*Hover.front(), false);
}

void TPB_ROEDrawItem::Click() {
  TMagicCubeDrawItem::Click();
  // Clicking the selected spot again opens its boards, and clicking empty space clears the
  // selection.
  if (Hover.empty())
    Select(nullptr);
  else if (Hover.front() == SelectedSpot)
    showBoardsOf(*SelectedSpot, true);
  else
    Select(Hover.front());
}

void TPB_ROEDrawItem::DblClick(bool& Handled) {
  TMagicCubeDrawItem::DblClick(Handled);
  if (Hover.empty()) return;
  // Handled is set even when no K-line factory is available.
  Handled = true;
  const auto windows =
      PluginMain ? PluginMain->QueryService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory) : nullptr;
  if (!windows) return;
  qxcom::ComPtr<IqxFrame> window;
  qxcom::check(windows->CreateFrame(Frame->CurrentDate(), Hover.front()->StockID, window.put()));
}

bool TPB_ROEDrawItem::KeyDown(int QtKey, Qt::KeyboardModifiers Modifiers) {
  // Each arrow key moves the window by a fiftieth of its range.
  const double xStep = (XHigh - XLow) / 50, yStep = (YHigh - YLow) / 50;
  switch (QtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (SelectedSpot) showBoardsOf(*SelectedSpot, true);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const double step = QtKey == Qt::Key_Left ? -xStep : xStep;
      XLow += step, XHigh += step;
      invalidate();
      return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const double step = QtKey == Qt::Key_Up ? yStep : -yStep;
      YLow += step, YHigh += step;
      invalidate();
      return true;
    }
    case Qt::Key_F7:
      // Cycles 0, 1, 2, 0.
      SetDisplayStyle((Style + 1) % 3);
      Frame->PBROEOptionsChanged();
      return true;
    case Qt::Key_F8:
      SetShowNames(!Names);
      Frame->PBROEOptionsChanged();
      return true;
    default:
      return TMagicCubeDrawItem::KeyDown(QtKey, Modifiers);
  }
}

bool TPB_ROEDrawItem::Zoom(bool Out) {
  const double factor = Out ? 1.1 : 0.9;
  // The low ends stay fixed. Zooming out turns X 0 to 20 into 0 to 22.
  XHigh = XLow + (XHigh - XLow) * factor;
  YHigh = YLow + (YHigh - YLow) * factor;
  invalidate();
  return true;
}

void TPB_ROEDrawItem::CaptureStocks(const TRect& R) {
  TStkIDArray ids;
  // The rectangle is half-open: Right and Bottom are excluded.
  for (const TPBROESpot* spot : Visible)
    if (spot->Point.x() >= R.Left && spot->Point.x() < R.Right && spot->Point.y() >= R.Top &&
        spot->Point.y() < R.Bottom)
      ids.push_back(spot->StockID);
  if (ids.empty()) return;
  // The board is made once per view and named after the current date (the yyyymmdd int split by
  // 10000 and 100); later captures add to the same board.
  if (!NewBoard) {
    NewBoard = PluginMain ? PluginMain->QueryService<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard) : nullptr;
    if (!NewBoard) return;
    const int32_t date = Frame->CurrentDate();
    const QString name = QStringLiteral("产业魔方 ") +
                         QDate(date / 10000, date / 100 % 100, date % 100).toString(QStringLiteral("yyyy-MM-dd"));
    qxcom::check(NewBoard->Set_BoardName(qxcom::WideString(name.toStdU16String()).get()));
  }
  AddStocksToBoard(*NewBoard, ids);
  qxcom::check(NewBoard->Show());
}

// ---- painting ----

void TPB_ROEDrawItem::drawBand(qxui::Canvas& Canvas) {
  const std::size_t n = Band_.X.size();
  std::vector<QPoint> upper, lower;
  for (std::size_t i = 0; i < n; ++i) {
    upper.emplace_back(ValueToPixelX(Band_.X[i]), ValueToPixelY(Band_.Upper[i]));
    lower.emplace_back(ValueToPixelX(Band_.X[i]), ValueToPixelY(Band_.Lower[i]));
  }
  std::vector<QPoint> outline;
  const bool extend = Params.Method == bmRegression;
  const int x0 = AxisBox.left(), x1 = AxisBox.right();
  // In regression mode, the first and last segments of each edge are extended to the axis box's
  // sides. With a single point, onLine gets two equal x values and extends horizontally.
  if (extend) outline.push_back(onLine(upper[0], upper[std::min<std::size_t>(1, n - 1)], x0));
  outline.insert(outline.end(), upper.begin(), upper.end());
  if (extend) {
    outline.push_back(onLine(upper[n - std::min<std::size_t>(2, n)], upper[n - 1], x1));
    outline.push_back(onLine(lower[n - std::min<std::size_t>(2, n)], lower[n - 1], x1));
  }
  // The lower edge is added right to left, so the outline runs around the band.
  outline.insert(outline.end(), lower.rbegin(), lower.rend());
  if (extend) outline.push_back(onLine(lower[0], lower[std::min<std::size_t>(1, n - 1)], x0));
  Canvas.pen = {kBandColor, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush = {kBandColor, qxui::BrushStyle::Solid};
  Canvas.Polygon(outline);
}

void TPB_ROEDrawItem::drawStrip(qxui::Canvas& Canvas) {
  RecomputeStrip();
  if (!(Band_.ROEMax > 8) || StripLine.Intercept == 0 || StripLine.Slope == 0) return;
  // The strip's vertical half-height. For slope 1, it is round(5 / cos 45°), which is 7.
  const int d = int(qxui::Round(std::fabs(5 / std::cos(std::atan(double(StripLine.Slope))))));
  // The strip runs from ROE 8 to the band's ROE maximum.
  const QPoint from(ValueToPixelX(8), ValueToPixelY(StripLine.At(8)));
  const QPoint to(ValueToPixelX(Band_.ROEMax), ValueToPixelY(StripLine.At(Band_.ROEMax)));
  const QPoint shift(0, d);
  const QPoint strip[] = {from - shift, to - shift, to + shift, from + shift};
  Canvas.pen = {kStripColor, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.brush = {kStripColor, qxui::BrushStyle::Solid};
  Canvas.Polygon(strip);
}

void TPB_ROEDrawItem::drawGrid(qxui::Canvas& Canvas, int Height) {
  const int x0 = AxisBox.left(), x1 = AxisBox.right(), y0 = AxisBox.top(), y1 = AxisBox.bottom();
  Canvas.fontColor = qxui::clMaroon;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  const auto roeLabel = [&](int X) {
    const QString label = FormatValue(PixelToValueX(X));
    const int width = Canvas.TextWidth(label);
    Canvas.TextOut(X - width / 2, y1 + 2, label);
  };
  const auto pbLabel = [&](int Y) {
    const double value = PixelToValueY(Y);
    const QString label = FormatValue(LogPB ? std::exp2(value) : value);
    // Each PB label is right-aligned to the axis and centred on its line.
    Canvas.TextOut(x0 - 2 - Canvas.TextWidth(label), Y - Height / 2, label);
  };
  roeLabel(x0);
  pbLabel(y1);
  Canvas.pen = {qxui::clMaroon, 1, qxui::PenStyle::Dot, qxui::PenMode::Copy};
  for (int i = 1; i <= 9; ++i) {
    // The grid lines sit at tenths of the box; i 1 gives the line nearest the bottom and the left
    // edge.
    const int y = int(qxui::Round((i * y0 + (10 - i) * y1) / 10.0));
    const int x = int(qxui::Round((i * x0 + (10 - i) * x1) / 10.0));
    Canvas.MoveTo(x0, y);
    Canvas.LineTo(x1, y);
    Canvas.MoveTo(x, y0);
    Canvas.LineTo(x, y1);
    roeLabel(x);
    pbLabel(y);
  }
}

void TPB_ROEDrawItem::drawSpot(qxui::Canvas& Canvas, const TPBROESpot& Spot, bool FundMark, bool RankMark) {
  // Style 1 hides stocks outside the chosen boards, and style 2 greys them.
  if (Style == 1 && !Spot.InSelectedBoards) return;
  const QPoint at = Spot.Point;
  Canvas.pen = {BackColor(), 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  if (Style == 2 && !Spot.InSelectedBoards) {
    circle(Canvas, at, 4, qxui::clGray);
  } else if (FundMark && Spot.FundRank >= 1 && Spot.FundRank <= kFundMarks) {
    circle(Canvas, at, 6, kPurple);
  } else if (Spot.OlderReport) {
    Canvas.brush = {kGreen, qxui::BrushStyle::Solid};
    const QPoint triangle[] = {at + QPoint(0, -5), at + QPoint(4, 2), at + QPoint(-4, 2)};
    Canvas.Polygon(triangle);
  } else {
    circle(Canvas, at, 4, kGreen);
  }
  if (RankMark && Spot.LeadingRank > 0) {
    // The negated test also sends NaN to the blue ring. A positive return draws a red disc for the
    // top four and a red ring otherwise.
    if (!(Spot.CumReturn > 0))
      DrawRing(Canvas, at, 6, 9, qxui::clBlue, qxui::clBlue);
    else if (Spot.TopFour)
      circle(Canvas, at, 8, qxui::clRed);
    else
      DrawRing(Canvas, at, 6, 9, qxui::clRed, qxui::clRed);
  }
  // The selection ring is drawn over every other marker of the spot.
  if (Spot.Selected) {
    Canvas.pen = {qxui::RGB(60, 50, 50), 3, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    circle(Canvas, at, 6, qxui::clAqua);
  }
  if (Names && Spot.InSelectedBoards) {
    Canvas.brush.style = qxui::BrushStyle::Clear;
    Canvas.fontColor = qxui::clBlack;
    Canvas.TextOut(at.x() + 10, at.y() - 10, Spot.Code + QLatin1Char(' ') + Spot.Name);
  }
}

void TPB_ROEDrawItem::drawMarks(qxui::Canvas& Canvas) {
  const TMarkedBoards& marks = Frame->MarkedBoards();
  for (int m = 0; m < marks.Count(); ++m) {
    Canvas.pen = {marks.Item(m).Color, 1, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    Canvas.brush = {marks.Item(m).Color, qxui::BrushStyle::Solid};
    for (int32_t id : marks.Item(m).StockIDs) {
      const TPBROESpot* spot = Spots.Find(id);
      if (!spot || !spot->Visible || (Style == 1 && !spot->InSelectedBoards)) continue;
      // A stock on several marks shows the colour of the last mark in the list.
      Canvas.Rectangle(QRect(spot->Point - QPoint(5, 5), spot->Point + QPoint(5, 5)));
    }
  }
}

void TPB_ROEDrawItem::drawInfo(qxui::Canvas& Canvas, const QRect& Rect, int Height) {
  Canvas.fontColor = kInfoColor;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  const auto number = [](double Value) { return QString::number(Value, 'f', 2); };
  if (Rect.contains(MousePoint)) {
    const double y = PixelToValueY(MousePoint.y());
    const QString where = QStringLiteral("(PB：") + number(LogPB ? std::exp2(y) : y) + QStringLiteral("，ROE：") +
                          number(PixelToValueX(MousePoint.x())) + QStringLiteral(")");
    QRect bottom = Rect.adjusted(0, 0, 0, -2);
    Canvas.DrawText(where, bottom, qxui::DT_CENTER | qxui::DT_BOTTOM | qxui::DT_SINGLELINE | qxui::DT_NOPREFIX);
  }
  // The selection comes first when ShowSelected is set, then the front hover, then the selection.
  const TPBROESpot* info = ShowSelected && SelectedSpot ? SelectedSpot : !Hover.empty() ? Hover.front() : SelectedSpot;
  if (!info || !info->Visible) return;
  int y = Rect.top() + 4;
  const int x = AxisBox.left() + 50;
  const auto line = [&](const QString& Text) {
    Canvas.TextOut(x, y, Text);
    y += Height + 2;
  };
  line(info->Code + QLatin1Char(' ') + info->Name + QStringLiteral(" [PB：") + number(info->PB) +
       QStringLiteral("，ROE：") + number(info->ROE) + QStringLiteral("，季度：") + QString::number(info->Quarter) +
       QStringLiteral("]"));
  if (info->LeadingRank > 0) line(QStringLiteral("归零日累计收益：") + number(info->CumReturn));
  if (info->StrongRank > 0) line(QStringLiteral("强势指数：") + number(info->StrongIndex));
  // FundRatio is a share fraction, shown as a percentage.
  if (info->FundRank > 0) line(QStringLiteral("基金持仓：") + number(info->FundRatio * 100) + QStringLiteral("%"));
}

void TPB_ROEDrawItem::Paint(qxui::Canvas& Canvas, const QRect& Rect) {
  const int left = Rect.left(), top = Rect.top(), right = Rect.left() + Rect.width(),
            bottom = Rect.top() + Rect.height();
  Canvas.brush.style = qxui::BrushStyle::Clear;
  const int h = Canvas.TextHeight(QStringLiteral("0123456789.一二三四五六日"));
  // The margins leave room for PB labels on the left and for the ROE labels and cursor readout at
  // the bottom. YMapper maps YLow to the bottom edge.
  const int x0 = left + 40, x1 = right - 4, y0 = top + h + 4, y1 = bottom - 2 * h - 10;
  AxisBox = QRect(QPoint(x0, y0), QPoint(x1, y1));
  Canvas.fontColor = qxui::clMaroon;
  QRect pbCell(QPoint(left, top + 2), QPoint(x0, top + h + 2));
  Canvas.DrawText(QStringLiteral("PB"), pbCell, qxui::DT_RIGHT | qxui::DT_SINGLELINE);
  QRect roeCell(QPoint(left, y1 + 2), QPoint(x1, bottom));
  Canvas.DrawText(QStringLiteral("ROE"), roeCell, qxui::DT_RIGHT | qxui::DT_SINGLELINE);
  XMapper.SetRate(XLow, XHigh, x0, x1);
  YMapper.SetRate(YLow, YHigh, y1, y0);

  Canvas.pen = {qxui::clMaroon, 2, qxui::PenStyle::Solid, qxui::PenMode::Copy};
  Canvas.MoveTo(x0, y1);
  Canvas.LineTo(x0, y0);
  DrawHerringbone(Canvas, {x0, y0}, 10, 10, drUp);
  Canvas.MoveTo(x0, y1);
  Canvas.LineTo(x1, y1);
  DrawHerringbone(Canvas, {x1, y1}, 10, 10, drRight);

  // The axes are drawn before these early returns.
  if (Frame->CurrentDate() <= 0) return DrawMessage(Canvas, Rect, QStringLiteral("没有行情数据。"));
  if (BoardList.empty()) return DrawMessage(Canvas, Rect, QStringLiteral("没有选择显示板块。"));
  // During a load, the message is drawn over the previous spots, which are still painted.
  if (Running) DrawMessage(Canvas, Rect, QStringLiteral("正在加载PB-ROE数据，请稍候..."));

  // Points are worked out on every paint; hover, marks and capture read them.
  for (TPBROESpot* spot : Visible)
    spot->Point = placeInPlot({ValueToPixelX(spot->ROE), ValueToPixelY(YOf(*spot))}, AxisBox);
  if (!Visible.empty() && !Band_.X.empty()) {
    QPainter& painter = Canvas.painter();
    painter.save();
    // Clipped so the band and strip stay inside the axes.
    painter.setClipRect(AxisBox);
    if (ShowBand) drawBand(Canvas);
    drawStrip(Canvas);
    painter.restore();
  }
  drawGrid(Canvas, h);
  const int roe8 = ValueToPixelX(8);
  // The ROE 8 line is drawn only when it falls strictly inside the box.
  if (roe8 > x0 && roe8 < x1) {
    Canvas.pen = {qxui::clBlue, 2, qxui::PenStyle::Solid, qxui::PenMode::Copy};
    Canvas.MoveTo(roe8, y0);
    Canvas.LineTo(roe8, y1);
  }
  const QFont saved = Canvas.font;
  Canvas.font.setBold(true);
  if (Canvas.font.pixelSize() > 0)
    Canvas.font.setPixelSize(Canvas.font.pixelSize() + 3);  // two points larger
  else
    Canvas.font.setPointSizeF(Canvas.font.pointSizeF() + 2);
  Canvas.fontColor = qxui::clMaroon;
  Canvas.brush.style = qxui::BrushStyle::Clear;
  Canvas.TextOut(x0 + 8, y0, QStringLiteral("高估"));
  Canvas.TextOut(x1 - 40, y1 - 20, QStringLiteral("低估"));
  Canvas.font = saved;

  // Drawing order sets what ends up on top: all visible spots, then the top fund holdings with
  // fund marks, then board stocks with rank marks, then marks and info, and the selected spot
  // last.
  for (const TPBROESpot* spot : Visible) drawSpot(Canvas, *spot, false, false);
  for (std::size_t i = 0; i < Funds.size() && i < std::size_t(kFundMarks); ++i)
    if (Funds[i]->Visible) drawSpot(Canvas, *Funds[i], true, false);
  // Called again because drawStrip is skipped when nothing is visible or the band is empty, and
  // BoardStocks must still be current.
  RecomputeStrip();
  for (const TPBROESpot* spot : BoardStocks)
    if (spot->Visible) drawSpot(Canvas, *spot, true, true);
  drawMarks(Canvas);
  drawInfo(Canvas, Rect, h);
  if (SelectedSpot && SelectedSpot->Visible) drawSpot(Canvas, *SelectedSpot, true, true);
}
