/*
 * Draws one stock's daily K-lines into a paint control and handles the control's mouse, wheel and
 * keys. AttachTo creates the drawer and a back buffer once and hooks the control's painting and
 * events. SetStock records the wanted stock and starts a load. The load's worker reads the trade
 * dates through the quote enumerator, and its completion hands them to a date server that the
 * drawer follows as a client. The flavour decides when the stock id is taken and when the range
 * jumps to the last page, and keys and the wheel move or resize the server's range.
 */
#include "qxPublic/un_KlineDrawerComponent.h"

#include "platform/com/variant.h"
#include "platform/ui/fonts.h"
#include "platform/ui/rounding.h"
#include "qx2base/frames/CMPaint.h"
#include "qx2base/routines/un_qxPublic.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

namespace {

// Bars in a page when a stock is first shown or when Space is pressed.
constexpr int32_t kPageSize = 60;

// Loads the dates (none for an empty list) into the server.
void loadDates(Iqx2DateServer& Server, const std::vector<int32_t>& Dates) {
  VARIANT list{};
  if (Dates.empty()) {
    // An empty list is passed as VT_NULL rather than as a zero-length array.
    list.vt = VT_NULL;
  } else {
    list.vt = VT_ARRAY | VT_I4;
    list.parray = qxcom::makeIntArray(Dates);
  }
  const HRESULT loaded = Server.LoadDatesEx(list, int32_t(Dates.size()));
  // The array is freed before the load's result is checked.
  VariantClear(&list);
  qxcom::check(loaded);
}

void showLastPage(Iqx2DateServer& Server) {
  qxcom::check(Server.Set_PageSize(kPageSize));
  // Putting the cursor on the page's last bar and moving the range as far right as it goes shows
  // the newest 60 days.
  qxcom::check(Server.Set_Cursor(kPageSize - 1));
  qxcom::check(Server.MoveRange(INT_MAX));
}

int32_t pageSizeOf(Iqx2DateServer& Server) {
  int32_t page = 0;
  qxcom::check(Server.Get_PageSize(&page));
  return page;
}

}  // namespace

TKlineDrawerComponent::TKlineDrawerComponent(TKlinePaneFlavour Flavour, QObject* Parent)
    : QObject(Parent), Flavour(Flavour) {}

TKlineDrawerComponent::~TKlineDrawerComponent() {
  // The running load is cancelled first; then the date server drops its clients, the control's
  // paint hook and filter are removed, and the drawer loses its canvas last.
  if (RunningLoad && PluginMain) PluginMain->CancelTask(RunningLoad.get());
  RunningLoad.reset();
  if (DateServer_) DateServer_->RemoveAllClients();
  DateServer_.reset();
  QuoteEnum.reset();
  if (Control) {
    Control->OnPaint = nullptr;
    Control->removeEventFilter(this);
  }
  if (Drawer_) Drawer_->Set_qxCanavs(nullptr);
}

void TKlineDrawerComponent::AttachTo(TCMPaint* Paint) {
  // The drawer and buffer are made on the first attach only. A later attach to another control
  // reuses them, and the buffer follows that control's size only from its next Resize event.
  if (!Drawer_) {
    const QFont title = qxui::makeFont(QStringLiteral("宋体"), -12);
    const QFont text = qxui::makeFont(QStringLiteral("宋体"), -12);
    Drawer_ = qxcom::ComPtr<TqxCommonKlineDrawer>(new TqxCommonKlineDrawer(title, text, text));
    TKlineDrawConfig& config = Drawer_->DrawConfig();
    config.TitleFontColor = qxui::clWhite;
    config.AxisFontColor = qxui::clWhite;
    config.LabelFontColor = qxui::clWhite;
    // The buffer reports changed areas, and only those parts of the current control are repainted.
    Buffer = std::make_unique<TLayerBackBuffer>([this](const QRect& Area) {
      if (Control) Control->update(Area);
    });
    Buffer->Resize(Paint->width(), Paint->height(), Paint->devicePixelRatio());
    Drawer_->Set_qxCanavs(&Buffer->Layers());
  }
  Control = Paint;
  Control->setMouseTracking(true);
  // Painting only copies the buffer image; the drawing itself goes into the buffer's layers.
  Control->OnPaint = [this](qxui::Canvas& Canvas) { Canvas.Draw(0, 0, Buffer->Image()); };
  Control->installEventFilter(this);
}

int32_t TKlineDrawerComponent::EndDate() const {
  if (!hasDates()) return 0;
  int32_t date = 0;
  // Returns 0 when the server has no dates or the call fails.
  return SUCCEEDED(DateServer_->Get_RangeEndDate(&date)) ? date : 0;
}

bool TKlineDrawerComponent::hasDates() const {
  // Starts as empty, so a failed call counts as no dates.
  VARIANT_BOOL empty = VARIANT_TRUE;
  return DateServer_ && SUCCEEDED(DateServer_->Get_IsEmpty(&empty)) && !empty;
}

void TKlineDrawerComponent::ScrollToDate(int32_t Date) {
  if (DateServer_) qxcom::check(DateServer_->MoveRangeToDate(Date));
}

void TKlineDrawerComponent::OpenKlineWindow() {
  // 0 and -1 both mean no stock.
  if (StockID_ == 0 || StockID_ == -1 || !PluginMain) return;
  PluginMain->ShowKlineFrame(StockID_, EndDate(), {});
}

void TKlineDrawerComponent::SetStock(int32_t StockID, const QString& Code, const QString& Name, int32_t ScrollDate) {
  // Asking for the same stock only scrolls; nothing reloads.
  if (StockID == StockID_) {
    if (ScrollDate > 0) ScrollToDate(ScrollDate);
    return;
  }
  // The magic-cube pane takes the id at once; the alive-spot pane takes it only in completeLoad.
  if (Flavour == TKlinePaneFlavour::MagicCube) StockID_ = StockID;
  // A stock asked for while the wait below lets the events flow replaces
  // this one: the pane shows the last one asked for.
  Wanted = {StockID, Code, Name, ScrollDate, {}};
  cancelRunningLoad();
  // The drawer has no quote source until the new load completes.
  if (Drawer_) Drawer_->Set_QuoteEnum(nullptr);
  // -1 clears the pane: no code, no name and an empty date list.
  if (Wanted.StockID == -1) {
    if (Drawer_) {
      Drawer_->StockCode.clear();
      Drawer_->StockName.clear();
    }
    if (DateServer_) loadDates(*DateServer_, {});
    return;
  }
  startLoad(Wanted);
}

void TKlineDrawerComponent::ReloadStock(int32_t ScrollDate) {
  QuoteEnum.reset();
  // Dropping QuoteEnum makes startLoad ask the host for a fresh enumerator; nothing loads when no
  // stock is wanted.
  if (Wanted.StockID == 0 || Wanted.StockID == -1) return;
  Wanted.ScrollDate = ScrollDate;
  cancelRunningLoad();
  startLoad(Wanted);
}

void TKlineDrawerComponent::cancelRunningLoad() {
  if (!RunningLoad) return;
  // The magic-cube pane cancels through CancelUILoad; the other flavour asks the host to cancel
  // and drops its handle.
  if (Flavour == TKlinePaneFlavour::MagicCube) {
    CancelUILoad(RunningLoad);
    return;
  }
  if (PluginMain) PluginMain->CancelTask(RunningLoad.get());
  RunningLoad.reset();
}

// The load's source of daily records travels with its info, so that a load
// running elsewhere never touches the component.
struct TKlineDrawerComponent::TLoadJob {
  TLoadDataTaskInfo Info;
  qxcom::ComPtr<IQuoteEnum> QuoteEnum;
};

void TKlineDrawerComponent::startLoad(TLoadDataTaskInfo Info) {
  // The host answers on the main thread only: the enumerator is asked for
  // here until one is kept.
  TLoadJob job{std::move(Info), QuoteEnum ? QuoteEnum : PluginService<IQuoteEnum>(IID_IQuoteEnum)};
  RunningLoad = NewUILoad<TLoadJob>(
      this, std::move(job), [](TLoadJob& Job, Tqx2baseTask& Task) { readTradeDates(Job, Task); },
      [this](TLoadJob&& Job, Tqx2baseTask& Task) {
        // A completion from a task that is no longer the running load is ignored, so an older
        // stock never replaces a newer one.
        if (RunningLoad.get() != &Task) return;
        // The first enumerator that completes a load is kept and reused by later loads.
        if (!QuoteEnum) QuoteEnum = std::move(Job.QuoteEnum);
        completeLoad(&Task, Job.Info);
      });
  SubmitUITask(*RunningLoad);
}

void TKlineDrawerComponent::readTradeDates(TLoadJob& Job, Tqx2baseTask& Task) {
  // A cancelled task ends with no dates.
  if (Task.GetIsCanceled()) return;
  if (!Job.QuoteEnum) QXCompError(IID_IQuoteEnum);
  IQuoteEnum& quotes = *Job.QuoteEnum;
  qxcom::check(quotes.PrepareByID(Job.Info.StockID));
  int32_t count = 0;
  qxcom::check(quotes.Get_Count(&count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t date = 0, state = 0;
    qxcom::check(quotes.Get_DateAt(i, &date));
    qxcom::check(quotes.Get_StateAt(i, &state));
    // Days whose state is not a trade day are left out of the date list.
    if (IsTradeDay(state)) Job.Info.TradeDates.push_back(date);
  }
}

void TKlineDrawerComponent::completeLoad(Tqx2baseTask* Task, TLoadDataTaskInfo& Info) {
  // The load no longer counts as running, so cancelRunningLoad has nothing left to cancel.
  RunningLoad.reset();
  if (Flavour == TKlinePaneFlavour::AliveSpot) StockID_ = Info.StockID;
  try {
    // A failed read is logged, and the pane is still filled with whatever dates were read.
    if (!Task->GetIsRunOk() && PluginMain) PluginMain->Log("读取日线数据出错：" + Task->GetErrorMessage());
    if (!Drawer_) return;
    Drawer_->StockCode = Info.StockCode;
    Drawer_->StockName = Info.StockName;
    Drawer_->Set_QuoteEnum(QuoteEnum.get());
    // An existing server just gets the new dates. A first one is fetched from the host, filled,
    // and only then takes the drawer as client. The alive-spot pane goes to the last page before
    // the client is added, the magic-cube pane after.
    if (DateServer_) {
      loadDates(*DateServer_, Info.TradeDates);
      if (Flavour == TKlinePaneFlavour::MagicCube) showLastPage(*DateServer_);
    } else {
      auto server = PluginMain ? PluginMain->QueryService<Iqx2DateServer>(IID_Iqx2DateServer) : nullptr;
      if (!server) QXCompError(IID_Iqx2DateServer);
      loadDates(*server, Info.TradeDates);
      if (Flavour == TKlinePaneFlavour::AliveSpot) showLastPage(*server);
      DateServer_ = server;
      qxcom::check(DateServer_->AddDateClient(Drawer_.get()));
      if (Flavour == TKlinePaneFlavour::MagicCube) showLastPage(*DateServer_);
    }
    // A positive scroll date then overrides the last-page position.
    if (Info.ScrollDate > 0) ScrollToDate(Info.ScrollDate);
  } catch (const std::exception& error) {
    if (PluginMain) PluginMain->Log(std::string("显示日线出错：") + error.what());
  }
}

bool TKlineDrawerComponent::keyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  // Without a date server, no key is taken.
  if (!DateServer_) return false;
  Iqx2DateServer& server = *DateServer_;
  const bool shift = Modifiers & Qt::ShiftModifier;
  const bool ctrl = Modifiers & Qt::ControlModifier;
  // Shift steps a whole page, Ctrl one bar, and no modifier 1% of the page, rounded and at least
  // 1: a 60-bar page gives 1, a 300-bar page gives 3.
  const auto step = [&] {
    if (shift) return pageSizeOf(server);
    if (ctrl) return 1;
    return std::max(int32_t(qxui::Round(pageSizeOf(server) / 100.0)), 1);
  };
  switch (Key) {
    case Qt::Key_Space:
      qxcom::check(server.Set_PageSize(kPageSize));
      return true;
    case Qt::Key_End:
      qxcom::check(server.MoveRange(INT_MAX));
      return true;
    case Qt::Key_Home:
      qxcom::check(server.MoveRange(-INT_MAX));
      return true;
    case Qt::Key_Left:
      qxcom::check(server.MoveRange(-step()));
      return true;
    case Qt::Key_Right:
      qxcom::check(server.MoveRange(step()));
      return true;
    case Qt::Key_Comma:
      // Comma widens the page by 10% and Period narrows it: 60 becomes 66 and 55 (54.5 rounded)
      // respectively.
      qxcom::check(server.Set_PageSize(int32_t(qxui::Round(pageSizeOf(server) * 1.1))));
      return true;
    case Qt::Key_Period:
      qxcom::check(server.Set_PageSize(int32_t(qxui::Round(pageSizeOf(server) / 1.1))));
      return true;
    default:
      return false;
  }
}

bool TKlineDrawerComponent::eventFilter(QObject* Watched, QEvent* Event) {
  // Events of other objects, and every event before a drawer exists, pass through untouched.
  if (Watched != Control.data() || !Drawer_) return false;
  switch (Event->type()) {
    case QEvent::Resize:
      Buffer->Resize(Control->width(), Control->height(), Control->devicePixelRatio());
      return false;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(Event);
      return keyDown(key->key(), key->modifiers());
    }
    case QEvent::MouseButtonPress:
      // Taking focus on a click lets later key presses reach this filter.
      if (Control->focusPolicy() != Qt::NoFocus) Control->setFocus(Qt::MouseFocusReason);
      return false;
    case QEvent::MouseMove:
      Drawer_->SetMousePosition(static_cast<QMouseEvent*>(Event)->position().toPoint());
      return false;
    case QEvent::Leave:
      // (-1, -1) hides the cross when the mouse leaves.
      Drawer_->SetCrossPosition({-1, -1});
      return false;
    case QEvent::Wheel: {
      if (!hasDates()) return false;
      const int delta = static_cast<QWheelEvent*>(Event)->angleDelta().y();
      if (delta == 0) return false;
      // Each wheel event moves one bar: rolling down moves the range forward, rolling up moves it
      // back.
      qxcom::check(DateServer_->MoveRange(delta < 0 ? 1 : -1));
      return true;
    }
    case QEvent::MouseButtonDblClick:
      // A double click opens the full K-line window at the shown end date, and the event is
      // consumed.
      OpenKlineWindow();
      return true;
    default:
      return false;
  }
}
