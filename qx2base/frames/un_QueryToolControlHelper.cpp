#include "qx2base/frames/un_QueryToolControlHelper.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>

namespace {

constexpr char kHandsKeysBack[] = "qxHandsKeysBack";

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

}  // namespace

void SetHandsKeysBack(QWidget* View) { View->setProperty(kHandsKeysBack, true); }

bool HandsKeysBack(const QWidget* Widget) {
  for (; Widget; Widget = Widget->isWindow() ? nullptr : Widget->parentWidget())
    if (Widget->property(kHandsKeysBack).toBool()) return true;
  return false;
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
  if (OnBeforeQuery) OnBeforeQuery(this);
  if (!CommonTool_) return false;
  RunQuery(Text);
  return true;
}

bool Tqx2QueryToolControls::TakeInput(QWidget* Control, QEvent* Event) {
  if (QueryWaiting) {
    if (!isTyping(Event)) return false;
    HeldInput.emplace_back(Control, Event->clone());
    return true;
  }
  const QString text = queryText(Event);
  if (text.isEmpty()) return false;
  if (OnBeforeQuery) OnBeforeQuery(this);
  if (!CommonTool_) return false;
  QueryWaiting = true;
  WaitingText = text;
  QMetaObject::invokeMethod(this, &Tqx2QueryToolControls::RunWaitingQuery, Qt::QueuedConnection);
  return true;
}

// The held input goes back to its controls ahead of anything typed later:
// the tool, showing by the time it arrives, takes it there.
void Tqx2QueryToolControls::RunWaitingQuery() {
  QueryWaiting = false;
  for (auto& [control, event] : std::exchange(HeldInput, {}))
    if (control) QCoreApplication::postEvent(control, event.release());
  const QString text = std::exchange(WaitingText, QString());
  if (!CommonTool_) return;
  try {
    RunQuery(text);
  } catch (const std::exception& e) {
    qCritical("%s", e.what());
  }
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
