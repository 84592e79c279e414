#include "plugins/tools/un_QueryTool.h"

#include "platform/ui/color.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"

#include <QApplication>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

namespace {

const QColor kSelectedColor = qxui::toQColor(15720415);  // RGB 223, 223, 239
const QColor kCaptionTop(246, 247, 251);
const QColor kCaptionBottom(214, 219, 232);
const QColor kCaptionLine(176, 184, 204);

QString TextOf(const std::function<HRESULT(BSTR*)>& Get) {
  qxcom::WideString text;
  qxcom::check(Get(text.put()));
  return QString::fromStdU16String(text.toUtf16());
}

// No exception may leave a Qt event handler; a failing processor or callback
// is reported like any other error of the application.
template <class F>
void Guarded(F&& Body) {
  try {
    Body();
  } catch (const std::exception& e) {
    qWarning("query tool: %s", e.what());
  }
}

// While the tool's window shows, the application's input: every key typed
// reaches the tool in the order typed, and the other windows' mouse input and
// the window system's requests to close them are dropped. A modal window or a
// popup opened meanwhile (a callback's message box, a menu) takes its input
// as usual.
// Keys come three ways, each in the order typed: held while the tool was
// about to show (typed into it first); handed back by a page they were typed
// into before the tool showed, or held and given back to their controls
// (both typed in as they arrive); and typed now, into the tool or into
// another window, which go in behind the keys the pages still hold.
class TQueryToolInput final : public QObject {
 public:
  explicit TQueryToolInput(QWidget* Tool) : Tool(Tool) {
    qApp->installEventFilter(this);
    WakeUp.setSingleShot(true);
    connect(&WakeUp, &QTimer::timeout, this, [this] { TypeWaitingKeys(); });
  }
  // The keys still waiting go back to the windows they were typed into.
  ~TQueryToolInput() override {
    qApp->removeEventFilter(this);
    for (auto& [window, key] : Waiting)
      if (window && !IsTool(window)) QCoreApplication::postEvent(window, key.release());
  }
  TQueryToolInput(const TQueryToolInput&) = delete;
  TQueryToolInput& operator=(const TQueryToolInput&) = delete;

  void TypeKeysTypedAhead() {
    for (std::unique_ptr<QEvent> key; Taking() && (key = TakeKeyTypedAhead());)
      QCoreApplication::sendEvent(Tool, key.get());
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress:
      case QEvent::InputMethod:
        return Taking() && IsWindowOrWidget(Watched) && Typed(Watched, Event);
      case QEvent::ShortcutOverride:
        if (!Behind(Watched)) return false;
        Event->accept();  // no shortcut of a window behind fires; the key press follows
        return true;
      case QEvent::Close:
        if (!Event->spontaneous()) return false;
        [[fallthrough]];
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
        if (!Behind(Watched)) return false;
        Event->ignore();
        return true;
      default:
        return false;
    }
  }

 private:
  bool Taking() const {
    const QWidget* modal = QApplication::activeModalWidget();
    return Tool && Tool->isVisible() && (!modal || modal == Tool) && !QApplication::activePopupWidget();
  }

  static bool IsWindowOrWidget(const QObject* Watched) { return Watched->isWidgetType() || Watched->isWindowType(); }

  // Another window of the application, or a widget in one.
  bool Behind(const QObject* Watched) const { return Taking() && IsWindowOrWidget(Watched) && !IsTool(Watched); }

  // The tool's own window, or a widget in it.
  bool IsTool(const QObject* Watched) const {
    if (!Tool) return false;
    if (Watched->isWidgetType()) return static_cast<const QWidget*>(Watched)->window() == Tool;
    return Watched == Tool->windowHandle();
  }

  // A key pressed or a composition committed. Typed by the user, it reaches
  // a window first (a test may hand it to a widget); the program's own go to
  // widgets: keys handed back by pages and given back by controls, and the
  // keys this filter types into the tool. A view passes keys on to a window
  // of its own, which is left alone.
  bool Typed(QObject* Watched, QEvent* Event) {
    const bool byUser = Event->spontaneous();
    if (IsTool(Watched)) return byUser && KeysAhead() && Wait(Watched, *Event);
    if (Watched->isWindowType() && !byUser) return false;
    if (!byUser) {
      NoteKeyHandedBack(Watched, Event);
      TypeIn(*Event);
      TypeWaitingKeys();
      return true;
    }
    return KeysAhead() ? Wait(Watched, *Event) : TypeIn(*Event);
  }

  bool KeysAhead() const { return !Waiting.empty() || PagesHoldKeys(); }

  bool TypeIn(const QEvent& Event) {
    const std::unique_ptr<QEvent> typed(Event.clone());
    QCoreApplication::sendEvent(Tool, typed.get());
    return true;
  }

  bool Wait(QObject* Window, const QEvent& Event) {
    Waiting.emplace_back(Window, Event.clone());
    TypeWaitingKeys();
    return true;
  }

  // The keys waiting go in once the pages hold none typed before them; until
  // then a timer wakes up when the pages' keys count as kept.
  void TypeWaitingKeys() {
    while (!Waiting.empty() && Taking() && !PagesHoldKeys()) {
      const std::unique_ptr<QEvent> key = std::move(Waiting.front().second);
      Waiting.pop_front();
      QCoreApplication::sendEvent(Tool, key.get());
    }
    if (!Waiting.empty() && PagesHoldKeys()) WakeUp.start(MsUntilPagesKeepKeys() + 1);
  }

  const QPointer<QWidget> Tool;
  std::deque<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> Waiting;
  QTimer WakeUp;
};

}  // namespace

// ---- the list of button groups ----

TQueryButtonList::TQueryButtonList(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setFocusPolicy(Qt::NoFocus);
  viewport()->setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  setPalette(colours);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
}

int TQueryButtonList::RowHeight() const { return fontMetrics().height() + 8; }

int TQueryButtonList::GroupTop(int Group) const {
  int rows = 0;
  for (int i = 0; i < Group; ++i) rows += 1 + static_cast<int>(Groups[i].Texts.size());
  return rows * RowHeight();
}

TQueryButtonList::TPlace TQueryButtonList::PlaceAt(int Y) const {
  if (Y < 0) return {};
  int row = Y / RowHeight();
  for (int group = 0; group < GroupCount(); ++group) {
    const int buttons = static_cast<int>(Groups[group].Texts.size());
    if (row == 0) return {};  // a caption row
    if (row <= buttons) return {group, row - 1};
    row -= 1 + buttons;
  }
  return {};
}

bool TQueryButtonList::HasGroup(const void* Owner) const {
  return std::any_of(Groups.begin(), Groups.end(), [Owner](const TGroup& group) { return group.Owner == Owner; });
}

void TQueryButtonList::AddGroup(const void* Owner, const QString& Caption) {
  Groups.push_back({Owner, Caption, {}});
  UpdateScrollRange();
}

void TQueryButtonList::RemoveGroup(const void* Owner) {
  const auto found =
      std::find_if(Groups.begin(), Groups.end(), [Owner](const TGroup& group) { return group.Owner == Owner; });
  if (found == Groups.end()) return;
  const int index = static_cast<int>(found - Groups.begin());
  Groups.erase(found);
  if (Selected.Group == index)
    Selected = {};
  else if (Selected.Group > index)
    --Selected.Group;
  UpdateScrollRange();
}

void TQueryButtonList::SetButtons(const void* Owner, const QStringList& Texts) {
  for (int group = 0; group < GroupCount(); ++group) {
    if (Groups[group].Owner != Owner) continue;
    Groups[group].Texts = Texts;
    if (Selected.Group == group) Selected = {};
  }
  UpdateScrollRange();
}

void TQueryButtonList::Select(TPlace Place) {
  Selected = Place;
  if (Place.Group >= 0) {
    // Scroll the button into view.
    const int top = GroupTop(Place.Group) + (Place.Button + 1) * RowHeight();
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
      bar->setValue(top);
    else if (top + RowHeight() > bar->value() + viewport()->height())
      bar->setValue(top + RowHeight() - viewport()->height());
  }
  viewport()->update();
}

void TQueryButtonList::SelectFirst() {
  for (int group = 0; group < GroupCount(); ++group)
    if (!Groups[group].Texts.isEmpty()) return Select({group, 0});
  Select({});
}

void TQueryButtonList::SelectNextGroup() {
  if (Selected.Group < 0) return;
  for (int step = 1; step < GroupCount(); ++step) {
    const int group = (Selected.Group + step) % GroupCount();
    if (!Groups[group].Texts.isEmpty()) return Select({group, 0});
  }
}

void TQueryButtonList::MoveSelection(int Step) {
  std::vector<TPlace> places;
  for (int group = 0; group < GroupCount(); ++group)
    for (int button = 0; button < Groups[group].Texts.size(); ++button) places.push_back({group, button});
  if (places.empty()) return;
  const auto current = std::find_if(places.begin(), places.end(), [this](const TPlace& place) {
    return place.Group == Selected.Group && place.Button == Selected.Button;
  });
  const int at = current == places.end() ? 0 : static_cast<int>(current - places.begin()) + Step;
  Select(places[std::clamp(at, 0, static_cast<int>(places.size()) - 1)]);
}

void TQueryButtonList::Click() {
  if (Selected.Group >= 0 && OnButtonClicked) OnButtonClicked(Groups[Selected.Group].Owner, Selected.Button);
}

void TQueryButtonList::mousePressEvent(QMouseEvent* Event) {
  const TPlace place = PlaceAt(Event->position().toPoint().y() + verticalScrollBar()->value());
  if (place.Group < 0 || Event->button() != Qt::LeftButton) return;
  Select(place);
  Click();
}

void TQueryButtonList::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollRange();
}

void TQueryButtonList::UpdateScrollRange() {
  const int total = GroupTop(GroupCount());
  // Decided here at once: the scroll area would only do it in a queued call.
  setVerticalScrollBarPolicy(total > viewport()->height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(RowHeight());
  viewport()->update();
}

QSize TQueryButtonList::sizeHint() const { return {183, 315}; }

void TQueryButtonList::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int width = viewport()->width();
  const int row = RowHeight();
  QFont bold = font();
  bold.setBold(true);
  int y = -verticalScrollBar()->value();
  for (int group = 0; group < GroupCount(); ++group) {
    const QRect caption(0, y, width, row);
    QLinearGradient fill(caption.topLeft(), caption.bottomLeft());
    fill.setColorAt(0, kCaptionTop);
    fill.setColorAt(1, kCaptionBottom);
    painter.fillRect(caption, fill);
    painter.setPen(kCaptionLine);
    painter.drawLine(caption.bottomLeft(), caption.bottomRight());
    painter.setPen(Qt::black);
    painter.setFont(bold);
    painter.drawText(caption.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, Groups[group].Caption);
    painter.setFont(font());
    y += row;
    for (int button = 0; button < Groups[group].Texts.size(); ++button, y += row) {
      const QRect place(0, y, width, row);
      if (group == Selected.Group && button == Selected.Button) {
        painter.fillRect(place.adjusted(1, 1, -1, -1), kSelectedColor);
        painter.setPen(kSelectedColor.darker(140));
        painter.drawRect(place.adjusted(1, 1, -2, -2));
        painter.setPen(Qt::black);
      }
      painter.drawText(place.adjusted(12, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, Groups[group].Texts[button]);
    }
  }
}

// ---- the window ----

TdlgQueryTool::TdlgQueryTool() : List(new TQueryButtonList(this)) {
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(u"【】"_qs);
  setFont(qxui::makeFont(u"宋体"_qs, -12));
  setFixedSize(183, 315);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(List);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
}

// Tab moves between groups instead of between controls.
bool TdlgQueryTool::event(QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Tab) {
    if (OnTab) Guarded(OnTab);
    return true;
  }
  return QDialog::event(Event);
}

void TdlgQueryTool::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Escape:
      return accept();
    case Qt::Key_Backspace:
      if (OnBackspace) Guarded(OnBackspace);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Nothing to choose: the query is over, as with Esc.
      if (List->SelectedGroup() < 0) return accept();
      return Guarded([this] { List->Click(); });
    case Qt::Key_Up:
    case Qt::Key_Down:
      return List->MoveSelection(Event->key() == Qt::Key_Up ? -1 : 1);
    default:
      break;
  }
  const QString text = Event->text();
  const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
  if (printable && !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && OnTyped)
    return Guarded([&] { OnTyped(text); });
  QDialog::keyPressEvent(Event);
}

void TdlgQueryTool::ShowModal() {
  // Over a modal window (a dialog's command opened the tool) only a modal
  // window of its own takes input.
  setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
  TQueryToolInput input(this);
  QEventLoop loop;
  ModalLoop = &loop;
  connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
  show();
  raise();
  activateWindow();
  input.TypeKeysTypedAhead();
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
}

void TdlgQueryTool::setVisible(bool Visible) {
  QDialog::setVisible(Visible);
  if (!Visible && ModalLoop) ModalLoop->quit();
}

// A committed composition arrives whole: one refill for all its characters.
void TdlgQueryTool::inputMethodEvent(QInputMethodEvent* Event) {
  if (!Event->commitString().isEmpty() && OnTyped) Guarded([&] { OnTyped(Event->commitString()); });
  Event->accept();
}

// ---- the tool ----

TQueryToolCore::TQueryToolCore(IvknQueryTool* Self) : Self(Self) {}

TQueryToolCore::~TQueryToolCore() {
  ClearProcessors();
  Dialog.reset();
}

void TQueryToolCore::AddProcessor(IvknQueryProcessor* Processor, int32_t Order) {
  if (!Processor) return;
  TItem item{qxcom::ComPtr<IvknQueryProcessor>(Processor)};
  if (Items.empty() || Order <= 0) {
    Items.push_front(std::move(item));
    return;
  }
  auto after = Items.begin();
  for (int32_t step = 0; step < Order && std::next(after) != Items.end(); ++step) ++after;
  Items.insert(std::next(after), std::move(item));
}

void TQueryToolCore::RemoveItem(std::list<TItem>::iterator Item) {
  if (Dialog) Dialog->Buttons()->RemoveGroup(&*Item);
  if (Chosen == &*Item) {
    Chosen = nullptr;
    Index = -1;
  }
  Items.erase(Item);
}

void TQueryToolCore::RemoveProcessor(IvknQueryProcessor* Processor) {
  const auto found = std::find_if(Items.begin(), Items.end(),
                                  [Processor](const TItem& item) { return item.Processor.get() == Processor; });
  if (found != Items.end()) RemoveItem(found);
}

void TQueryToolCore::ClearProcessors() {
  while (!Items.empty()) RemoveItem(std::prev(Items.end()));
}

std::vector<IvknQueryProcessor*> TQueryToolCore::Processors() const {
  std::vector<IvknQueryProcessor*> processors;
  for (const TItem& item : Items) processors.push_back(item.Processor.get());
  return processors;
}

bool TQueryToolCore::Visible() const { return Dialog && Dialog->isVisible(); }

void TQueryToolCore::CreateWindow() {
  Dialog = std::make_unique<TdlgQueryTool>();
  Dialog->OnTyped = [this](const QString& Characters) { Typed(Characters); };
  Dialog->OnBackspace = [this] { Backspace(); };
  Dialog->OnTab = [this] { Dialog->Buttons()->SelectNextGroup(); };
  Dialog->Buttons()->OnButtonClicked = [this](const void* Owner, int Button) { Choose(Owner, Button); };
}

void TQueryToolCore::SetVisible(bool Value) {
  if (!Value) {
    if (Dialog) Dialog->done(QDialog::Accepted);
    return;
  }
  if (!Dialog) CreateWindow();
  Refill();
  if (Dialog->isVisible()) return;  // already showing: the refill is all
  // Over the middle of the window the user was typing in.
  qxui::centreOver(*Dialog, QApplication::activeWindow());
  Dialog->ShowModal();
}

void TQueryToolCore::SetQueryText(const QString& Value) {
  if (Value == Text) return;
  Text = Value;
  if (Visible()) Refill();
}

IvknQueryProcessor* TQueryToolCore::SelectedProcessor() const { return Chosen ? Chosen->Processor.get() : nullptr; }

void TQueryToolCore::Refill() {
  Chosen = nullptr;
  Index = -1;
  Dialog->setWindowTitle(QStringLiteral("【") + Text + QStringLiteral("】"));
  TQueryButtonList& list = *Dialog->Buttons();
  const qxcom::WideString query(Text.toStdU16String());
  for (const TItem& item : Items) {
    IvknQueryProcessor& processor = *item.Processor;
    VARIANT_BOOL changed = VARIANT_FALSE;
    qxcom::check(processor.Query(query.get(), &changed));
    if (!Enabled && changed == VARIANT_FALSE) continue;
    int32_t count = 0;
    qxcom::check(processor.GetCount(&count));
    if (!Enabled && count < 1) {
      list.RemoveGroup(&item);
      continue;
    }
    if (!list.HasGroup(&item))
      list.AddGroup(&item, TextOf([&](BSTR* caption) { return processor.GetCaption(caption); }));
    QStringList texts;
    for (int32_t i = 0; i < count; ++i) texts << TextOf([&](BSTR* text) { return processor.GetItemText(i, text); });
    list.SetButtons(&item, texts);
  }
  list.SelectFirst();
}

void TQueryToolCore::Typed(const QString& Characters) {
  Text += Characters;
  Refill();
}

void TQueryToolCore::Backspace() {
  if (Text.isEmpty()) return Dialog->accept();
  // A character outside the basic plane is two code units.
  const bool pair = Text.size() >= 2 && Text.back().isLowSurrogate() && Text[Text.size() - 2].isHighSurrogate();
  Text.chop(pair ? 2 : 1);
  Refill();
}

void TQueryToolCore::Choose(const void* Owner, int Button) {
  const auto found = std::find_if(Items.begin(), Items.end(), [Owner](const TItem& item) { return &item == Owner; });
  if (found == Items.end()) return;
  Chosen = &*found;
  Index = Button;
  if (CallBack) {
    const qxcom::ComPtr<IvknQueryCallBack> callBack = CallBack;
    qxcom::check(callBack->DoQueryResult(Self, Chosen->Processor.get(), Index));
  } else {
    Dialog->done(QDialog::Accepted);
  }
}
