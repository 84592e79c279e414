#include "qx2base/frames/un_QueryToolControlHelper.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>

TPageKeyList::TPageKeyList(TClock Clock) : Clock(std::move(Clock)) {}

void TPageKeyList::ForgetKept() {
  const qint64 now = Clock();
  while (!Keys.empty() && Keys.front().KeptAt <= now) Keys.pop_front();
}

void TPageKeyList::Typed(int Key, const QString& Text) {
  ForgetKept();
  if (Keys.size() == MaxKeys) Keys.pop_front();
  Keys.push_back({Key, Text, Clock() + KeepMs});
}

void TPageKeyList::HandedBack(int Key, const QString& Text) {
  ForgetKept();
  const auto back = std::find_if(Keys.begin(), Keys.end(),
                                 [&](const THeldKey& held) { return held.Key == Key && held.Text == Text; });
  if (back != Keys.end()) Keys.erase(Keys.begin(), std::next(back));
}

bool TPageKeyList::Holding() {
  ForgetKept();
  return !Keys.empty();
}

int TPageKeyList::MsUntilKept() {
  ForgetKept();
  return Keys.empty() ? 0 : int(Keys.back().KeptAt - Clock());
}

std::size_t TPageKeyList::Count() {
  ForgetKept();
  return Keys.size();
}

namespace {

qint64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A character that starts a query: "*", a digit or a Latin letter.
bool startsQuery(const QString& text) {
  if (text.size() != 1) return false;
  const char16_t c = text.at(0).unicode();
  return c == u'*' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isTypedCharacter(const QKeyEvent* key) {
  return !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// The text with which an event starts a query; empty for any other.
QString queryText(const QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    return isTypedCharacter(key) && startsQuery(key->text()) ? key->text() : QString();
  }
  if (event->type() == QEvent::InputMethod) return static_cast<const QInputMethodEvent*>(event)->commitString();
  return {};
}

// A key pressed or a composition committed.
bool isTyping(const QEvent* event) {
  return event->type() == QEvent::KeyPress || (event->type() == QEvent::InputMethod &&
                                               !static_cast<const QInputMethodEvent*>(event)->commitString().isEmpty());
}

// The watch over the keys typed into marked views. A key reaches a page
// through the widget that has the focus inside the view; the page hands the
// keys it leaves alone back to the view's parent in order. Keys travel on
// inside a view to objects of the web engine's own that are known only by
// their address here.
class TPageKeys final : public QObject {
 public:
  TPageKeys() : QObject(qApp), Keys(SteadyMs) { qApp->installEventFilter(this); }

  void AddView(QWidget* View) {
    std::erase_if(Views, [](const QPointer<QWidget>& view) { return view.isNull(); });
    Views.emplace_back(View);
  }
  bool Holding() { return Keys.Holding(); }
  int MsUntilKept() { return Keys.MsUntilKept(); }
  void HandedBack(const QObject* Receiver, const QEvent* Event) {
    if (Event->type() != QEvent::KeyPress || Event->spontaneous() || !IsPageParent(Receiver)) return;
    const auto* key = static_cast<const QKeyEvent*>(Event);
    Keys.HandedBack(key->key(), key->text());
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    if (const QWidget* focus = QApplication::focusWidget(); Watched == focus && IsInPage(focus)) {
      const auto* key = static_cast<const QKeyEvent*>(Event);
      Keys.Typed(key->key(), key->text());
    } else {
      HandedBack(Watched, Event);
    }
    return false;
  }

 private:
  // A marked view or a widget inside one.
  bool IsInPage(const QWidget* Widget) const {
    for (; Widget; Widget = Widget->isWindow() ? nullptr : Widget->parentWidget())
      if (std::find(Views.begin(), Views.end(), Widget) != Views.end()) return true;
    return false;
  }
  bool IsPageParent(const QObject* Object) const {
    return std::any_of(Views.begin(), Views.end(),
                       [Object](const QPointer<QWidget>& view) { return view && view->parentWidget() == Object; });
  }

  std::vector<QPointer<QWidget>> Views;
  TPageKeyList Keys;
};

// Made with the first marked view.
QPointer<TPageKeys> pageKeys;

// The keys held for the query about to show, with the controls they were
// typed into.
std::deque<std::pair<QPointer<QWidget>, std::unique_ptr<QEvent>>> keysTypedAhead;

}  // namespace

void SetHandsKeysBack(QWidget* View) {
  if (!pageKeys) pageKeys = new TPageKeys;
  pageKeys->AddView(View);
}

bool PagesHoldKeys() { return pageKeys && pageKeys->Holding(); }

int MsUntilPagesKeepKeys() { return pageKeys ? pageKeys->MsUntilKept() : 0; }

void NoteKeyHandedBack(const QObject* Receiver, const QEvent* Event) {
  if (pageKeys) pageKeys->HandedBack(Receiver, Event);
}

std::unique_ptr<QEvent> TakeKeyTypedAhead() {
  if (keysTypedAhead.empty()) return nullptr;
  std::unique_ptr<QEvent> key = std::move(keysTypedAhead.front().second);
  keysTypedAhead.pop_front();
  return key;
}

Tqx2QueryToolControlItem::Tqx2QueryToolControlItem(QWidget* Control, Tqx2QueryToolControls* Owner)
    : Owner(Owner), Control_(Control), HadInputMethod(Control->testAttribute(Qt::WA_InputMethodEnabled)) {
  Control->setAttribute(Qt::WA_InputMethodEnabled, true);
  Control->installEventFilter(this);
}

Tqx2QueryToolControlItem::~Tqx2QueryToolControlItem() {
  if (Control_) {
    Control_->removeEventFilter(this);
    Control_->setAttribute(Qt::WA_InputMethodEnabled, HadInputMethod);
  }
}

bool Tqx2QueryToolControlItem::eventFilter(QObject*, QEvent* event) {
  if (!Owner || !Control_) return false;
  // No exception may leave an event handler: a failing tool lets the input through.
  try {
    return Owner->TakeInput(Control_, event);
  } catch (const std::exception& e) {
    qCritical("%s", e.what());
    return false;
  }
}

Tqx2QueryToolControls::Tqx2QueryToolControls(QObject* parent) : QObject(parent) {}

Tqx2QueryToolControls::~Tqx2QueryToolControls() { Clear(); }

void Tqx2QueryToolControls::Add(QWidget* Control) {
  if (!Control) return;
  const bool known =
      std::any_of(Items.begin(), Items.end(), [Control](const auto& item) { return item->Control() == Control; });
  Items.push_back(std::make_unique<Tqx2QueryToolControlItem>(Control, this));
  // A destroyed control leaves the list by itself.
  if (!known) connect(Control, &QObject::destroyed, this, [this](QObject* gone) { ControlDestroyed(gone); });
}

void Tqx2QueryToolControls::ControlDestroyed(QObject* Control) {
  std::erase_if(Items, [Control](const std::unique_ptr<Tqx2QueryToolControlItem>& item) {
    return item->Control() == nullptr || item->Control() == Control;
  });
}

void Tqx2QueryToolControls::Remove(QWidget* Control) {
  if (!Control) return;
  const auto found = std::find_if(
      Items.begin(), Items.end(),
      [Control](const std::unique_ptr<Tqx2QueryToolControlItem>& item) { return item->Control() == Control; });
  if (found == Items.end()) return;
  (*found)->Owner = nullptr;
  Items.erase(found);
  if (std::none_of(Items.begin(), Items.end(), [Control](const auto& item) { return item->Control() == Control; }))
    disconnect(Control, &QObject::destroyed, this, nullptr);
}

void Tqx2QueryToolControls::Clear() {
  while (!Items.empty()) Remove(Items.back()->Control());
}

void Tqx2QueryToolControls::SetCommonQueryTool(IvknQueryTool* Tool) {
  CommonTool_ = qxcom::ComPtr<IvknQueryTool>(Tool);
  StandardTool_ = CommonTool_.as<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool);
}

void Tqx2QueryToolControls::SetStandardQueryTool(Iqx2StandardQueryTool* Tool) {
  StandardTool_ = qxcom::ComPtr<Iqx2StandardQueryTool>(Tool);
  CommonTool_ = StandardTool_.as<IvknQueryTool>(IID_IvknQueryTool);
}

bool Tqx2QueryToolControls::DoQueryStock(const QString& Text) {
  if (QueryWaiting) return false;
  if (OnBeforeQuery) OnBeforeQuery(this);
  if (!CommonTool_) return false;
  QueryWaiting = true;
  WaitingText = Text;
  QMetaObject::invokeMethod(this, &Tqx2QueryToolControls::RunWaitingQuery, Qt::QueuedConnection);
  return true;
}

bool Tqx2QueryToolControls::TakeInput(QWidget* Control, QEvent* Event) {
  if (QueryWaiting) {
    if (!isTyping(Event)) return false;
    HeldInput.emplace_back(Control, Event->clone());
    return true;
  }
  const QString text = queryText(Event);
  return !text.isEmpty() && DoQueryStock(text);
}

// The held input is handed to the tool as it shows. What it leaves (it
// closed first, or was showing already) goes back to the controls, ahead of
// anything typed later. The tool is modal: this object may be gone when it
// returns.
void Tqx2QueryToolControls::RunWaitingQuery() {
  QueryWaiting = false;
  std::move(HeldInput.begin(), HeldInput.end(), std::back_inserter(keysTypedAhead));
  HeldInput.clear();
  const QString text = std::exchange(WaitingText, QString());
  if (CommonTool_) {
    try {
      RunQuery(text);
    } catch (const std::exception& e) {
      qCritical("%s", e.what());
    }
  }
  for (auto& [control, event] : std::exchange(keysTypedAhead, {}))
    if (control) QCoreApplication::postEvent(control, event.release());
}

void Tqx2QueryToolControls::RunQuery(const QString& Text) {
  const qxcom::ComPtr<IvknQueryTool> tool = CommonTool_;  // stays alive through the pop-up
  const QPointer<Tqx2QueryToolControls> self(this);
  qxcom::WideString text(Text.toStdU16String());
  qxcom::check(tool->Set_QueryText(text.get()));
  qxcom::check(tool->Set_Visible(VARIANT_TRUE));
  if (!self) return;
  qxcom::ComPtr<IvknQueryProcessor> selected;
  qxcom::check(tool->Get_SelectedProcessor(selected.put()));
  if (selected && OnQueryDone) OnQueryDone(this);
}
