/*
 * Hosts the fund cells in a fixed-size content widget that scrolls only vertically, and keeps the
 * state they share: the date and index mappers, the index range, and the hot and selected cells.
 * ShowFunds must run first. It builds the cells, sorts and lays them out, and registers a
 * DateClient with the date server. The server's notices then reach DoRangeCountChanged,
 * DoRangeMoved and DoCurrentDateChanged. These rescale and repaint every cell, while the key
 * handler drives the server's page size and range.
 */
#include "plugins/trust/un_FundBoardView.h"

#include "platform/com/safecall.h"
#include "platform/ui/color.h"
#include "platform/ui/fonts.h"
#include "plugins/trust/un_FundBoardLayout.h"
#include "plugins/trust/un_FundItemScales.h"
#include "qx2base/chart/un_KlineTool.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

// The view as its date server's client; the view clears it when it goes.
class TFundBoardView::DateClient final : public TDispatchedObject<DateClient, Iqx2DateClient> {
 public:
  // The interface table lists Iqx2DateClient as the only interface this object answers to.
  static constexpr qxcom::InterfaceEntry<DateClient> interfaceTable[] = {
      qxcom::interfaceEntry<DateClient, Iqx2DateClient>(IID_Iqx2DateClient)};

  // View is a plain back pointer. The view's destructor nulls it, so a notice arriving afterwards
  // does nothing.
  explicit DateClient(TFundBoardView* View) : View(View) {}
  TFundBoardView* View;

  HRESULT Get_DateServer(Iqx2DateServer** Result) override {
    *Result = qxcom::ComPtr<Iqx2DateServer>(View ? View->DateServer() : nullptr).detach();
    return S_OK;
  }
  // The view keeps the server it was given.
  HRESULT Set_DateServer(Iqx2DateServer*) override { return S_OK; }
  HRESULT DoRangeCountChanged() override { return forward<&TFundBoardView::DoRangeCountChanged>(); }
  HRESULT DoRangeMoved() override { return forward<&TFundBoardView::DoRangeMoved>(); }
  // A reset of the dates only repaints. It does not rescale the cells.
  HRESULT DoDatesReset() override {
    return safeCall([&] {
      if (View) View->widget()->update();
    });
  }
  HRESULT DoCurrentDateChanged() override { return forward<&TFundBoardView::DoCurrentDateChanged>(); }

 private:
  // Each notice handler is bound at compile time as a member pointer. safeCall turns the call into
  // the HRESULT the server expects.
  template <void (TFundBoardView::*Notice)()>
  HRESULT forward() {
    return safeCall([&] {
      if (View) (View->*Notice)();
    });
  }
};

// The notice label is a child of the scroll area itself, not of Content, so it stays in place
// while the cells scroll. It is sized to one cell.
TFundBoardView::TFundBoardView(QWidget* Parent)
    : QScrollArea(Parent),
      Content(new QWidget),
      Panel1(new QLabel(QStringLiteral("正在读取基金净值，请稍候……"), this)),
      CellFont(qxui::makeFont(QStringLiteral("宋体"), -12)),
      DateMapper_(new Tqx2KlineDatePosMapper),
      IndexMapper_(new TKlineLogarithmicValuePosMapper) {
  // Horizontal scrolling is off here, and scrollContentsBy also drops any horizontal offset.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // StrongFocus lets the board take keys after a click; TFundItem::mousePressEvent calls
  // FocusBoard for this.
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, qxui::toQColor(qxui::clSilver));
  // Both the content and the viewport show silver, so the area below the last row matches the gaps
  // between cells.
  for (QWidget* surface : {static_cast<QWidget*>(Content), viewport()}) {
    surface->setPalette(palette);
    surface->setAutoFillBackground(true);
  }
  setWidget(Content);
  // With resizing off, the content keeps the size layoutItems gives it, and the scroll bar range
  // follows that height.
  setWidgetResizable(false);
  QPalette notice = Panel1->palette();
  notice.setColor(QPalette::Window, qxui::toQColor(qxui::ColorToRGB(qxui::clInfoBk)));
  notice.setColor(QPalette::WindowText, qxui::toQColor(qxui::clGray));
  Panel1->setPalette(notice);
  Panel1->setAutoFillBackground(true);
  Panel1->setFont(qxui::makeFont(QStringLiteral("隶书"), -19));
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->resize(ItemWidth, ItemHeight);
}

TFundBoardView::~TFundBoardView() {
  // Client is set only once ShowFunds has found at least one cell.
  if (!Client) return;
  // The back pointer is nulled before deregistering, so a notice sent during or after removal is
  // ignored.
  static_cast<DateClient*>(Client.get())->View = nullptr;
  if (Dates) Dates->RemoveDateClient(Client.get());
}

void TFundBoardView::ShowFunds(Iqx2FundEnum* FundList, Iqx2DateServer* DateList, IQuoteEnum* IndexQuote) {
  // The cells of a load before (the window loads again after a download) go.
  if (Dates && Client) Dates->RemoveDateClient(Client.get());
  // Hot and Selected are cleared before the cells are deleted, so they never point at a freed
  // cell.
  Hot = Selected = nullptr;
  qDeleteAll(Items_);
  Items_.clear();
  Funds = qxcom::ComPtr<Iqx2FundEnum>(FundList);
  Dates = qxcom::ComPtr<Iqx2DateServer>(DateList);
  Index = qxcom::ComPtr<IQuoteEnum>(IndexQuote);
  // The date axis spans from just right of the value-axis column to 2 pixels short of the cell's
  // right edge.
  qxcom::check(DateMapper_->InitMap(DateServerValue(Dates.get(), &Iqx2DateServer::Get_PageSize), ValueAxisWidth + 2,
                                    ItemWidth - 2));
  int32_t count = 0, dateCount = DateServerValue(Dates.get(), &Iqx2DateServer::Get_DateCount);
  qxcom::check(Funds->Get_Count(&count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t kind = 0, id = 0;
    qxcom::check(Funds->Get_Value8At(i, &kind));
    // Funds of any other kind get no cell. The loop index i is kept as the cell's row in the fund
    // list, which it uses to read its code and name.
    if (kind != 2) continue;
    qxcom::check(Funds->Get_FundIDAt(i, &id));
    auto* item = new TFundItem(*this, Content, id, i, NewNetValueList(dateCount));
    // Cells stay hidden until layoutItems places and shows them.
    item->hide();
    Items_.push_back(item);
  }
  if (Items_.empty()) return ShowNoData();
  Panel1->hide();
  SortItems(true);
  // Registration comes only after the cells exist. DoRangeMoved then computes the index range and
  // the cell scales once without waiting for a notice.
  Client = qxcom::ComPtr<Iqx2DateClient>(new DateClient(this));
  qxcom::check(Dates->AddDateClient(Client.get()));
  DoRangeMoved();
}

void TFundBoardView::ShowNoData() { Panel1->setText(QStringLiteral("没有可以显示的数据")); }

void TFundBoardView::SortItems(bool ByCode) {
  std::vector<std::pair<QString, TFundItem*>> keyed;
  for (TFundItem* item : Items_) keyed.emplace_back(ByCode ? item->Code() : item->Name(), item);
  // std::sort is not stable, so cells with equal keys have no fixed order. QString compares by
  // UTF-16 code units.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) Items_[i] = keyed[i].second;
  layoutItems();
}

void TFundBoardView::layoutItems() {
  if (Items_.empty()) return;
  const int32_t width = viewport()->width();
  // A scroll position of 0 is passed because the cells sit inside Content, and the scroll area
  // moves Content itself.
  const auto places = LayoutFundCells(int32_t(Items_.size()), width, 0);
  for (size_t i = 0; i < Items_.size(); ++i) {
    Items_[i]->move(places[i].Left, places[i].Top);
    Items_[i]->show();
  }
  // The height ends one row step below the last row's top. For example, 5 cells in 4 columns put
  // the second row at 169, so the height is 169 + 160 + 7 = 336.
  Content->resize(std::max(width, 1), places.back().Top + ItemHeight + 2 * 2 + 3);
}

void TFundBoardView::resizeEvent(QResizeEvent* Event) {
  QScrollArea::resizeEvent(Event);
  layoutItems();
}

void TFundBoardView::wheelEvent(QWheelEvent* Event) {
  const int delta = Event->angleDelta().y();
  // A purely horizontal wheel turn goes to the default handling.
  if (delta == 0) return QScrollArea::wheelEvent(Event);
  // Each wheel event scrolls exactly one single step, however large the delta.
  verticalScrollBar()->triggerAction(delta > 0 ? QAbstractSlider::SliderSingleStepSub
                                               : QAbstractSlider::SliderSingleStepAdd);
  Event->accept();
}

void TFundBoardView::scrollContentsBy(int, int Dy) { QScrollArea::scrollContentsBy(0, Dy); }

void TFundBoardView::SelectItem(TFundItem* Item) {
  // Repainting both the old and the new cell moves the aqua selection frame.
  if (Item == Selected) return;
  if (Selected) Selected->update();
  Selected = Item;
  if (Selected) Selected->update();
}

void TFundBoardView::SetKlineVisible(bool Visible) {
  KlineVisible = Visible;
  Content->update();
}

void TFundBoardView::SetValueVisible(bool Visible) {
  ValueVisible = Visible;
  Content->update();
}

void TFundBoardView::DoRangeCountChanged() {
  // The date axis keeps the value-axis column free after a zoom too.
  qxcom::check(DateMapper_->InitMap(DateServerValue(Dates.get(), &Iqx2DateServer::Get_PageSize), ValueAxisWidth + 2,
                                    ItemWidth - 2));
  DoRangeMoved();
}

void TFundBoardView::DoRangeMoved() {
  if (!Dates) return;
  if (Index) {
    bool found = false;
    // The index range is rebuilt from scratch over the visible dates. A negative start is clamped
    // to 0.
    IndexLow_ = IndexHigh_ = 0;
    const int32_t last = DateServerValue(Dates.get(), &Iqx2DateServer::Get_RangeEnd);
    for (int32_t p = std::max(DateServerValue(Dates.get(), &Iqx2DateServer::Get_RangeStart), 0); p <= last; ++p) {
      const int32_t q = IndexRecordAt(Index.get(), Dates.get(), p);
      // A date without an index record contributes no bar.
      if (q < 0) continue;
      float low = 0, high = 0;
      qxcom::check(Index->Get_LowAt(q, &low));
      qxcom::check(Index->Get_HighAt(q, &high));
      IndexLow_ = found ? std::min(IndexLow_, low) : low;
      IndexHigh_ = found ? std::max(IndexHigh_, high) : high;
      found = true;
    }
    // When no visible date has a bar, the mapper keeps its previous range while the low and high
    // stay 0. The mapper's pixel range matches the cells' plot area, from ItemHeight - 6 up to 32.
    if (found) qxcom::check(IndexMapper_->InitMap(IndexLow_, IndexHigh_, ItemHeight - 6, 32));
  }
  for (TFundItem* item : Items_) {
    // Each cell recomputes its own scales before repainting, since they depend on the new range
    // and index bounds.
    item->UpdateScales();
    item->update();
  }
  DoCurrentDateChanged();
}

void TFundBoardView::DoCurrentDateChanged() {
  // Only the hovered cell shows a date label, so only its text is refreshed. Every cell repaints
  // its current-value strip.
  if (Hot) Hot->ShowCurrentDate();
  for (TFundItem* item : Items_) item->RepaintCurrentValue();
}

void TFundBoardView::keyPressEvent(QKeyEvent* Event) {
  if (!Dates) return QScrollArea::keyPressEvent(Event);
  const int32_t page = DateServerValue(Dates.get(), &Iqx2DateServer::Get_PageSize);
  const QString text = Event->text();
  // The characters are checked before the key codes, so these keys always zoom. With a page of
  // 100, '+' asks for 91 dates and '-' asks for 110.
  if (text.size() == 1 && QStringLiteral("+.=>").contains(text)) {
    qxcom::check(Dates->Set_PageSize(ZoomedPageSize(page, true)));
    return;
  }
  if (text.size() == 1 && QStringLiteral(",-<_").contains(text)) {
    qxcom::check(Dates->Set_PageSize(ZoomedPageSize(page, false)));
    return;
  }
  const bool shift = Event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = Event->modifiers() & Qt::ControlModifier;
  switch (Event->key()) {
    case Qt::Key_Space:
      // Space resets the page to 60 dates.
      qxcom::check(Dates->Set_PageSize(60));
      return;
    case Qt::Key_PageUp:
      verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
      return;
    case Qt::Key_PageDown:
      verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
      return;
    case Qt::Key_End:
      // INT_MAX and -INT_MAX move the range as far as the server allows, to the last or the first
      // dates.
      qxcom::check(Dates->MoveRange(INT_MAX));
      return;
    case Qt::Key_Home:
      qxcom::check(Dates->MoveRange(-INT_MAX));
      return;
    case Qt::Key_Left:
      qxcom::check(Dates->MoveRange(-ArrowStep(page, shift, ctrl)));
      return;
    case Qt::Key_Right:
      qxcom::check(Dates->MoveRange(ArrowStep(page, shift, ctrl)));
      return;
    default:
      QScrollArea::keyPressEvent(Event);
  }
}
