#include "platform/ui/dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace qxui {

namespace {

constexpr const char* kAnswerProperty = "qxuiAnswer";

struct ButtonSpec {
  int answer;
  const char* text;
  QMessageBox::ButtonRole role;
};

const ButtonSpec kOk{IDOK, "确定", QMessageBox::AcceptRole};
const ButtonSpec kCancel{IDCANCEL, "取消", QMessageBox::RejectRole};
const ButtonSpec kYes{IDYES, "是(&Y)", QMessageBox::YesRole};
const ButtonSpec kNo{IDNO, "否(&N)", QMessageBox::NoRole};
const ButtonSpec kRetry{IDRETRY, "重试(&R)", QMessageBox::AcceptRole};
const ButtonSpec kAbort{IDABORT, "中止(&A)", QMessageBox::RejectRole};
const ButtonSpec kIgnore{IDIGNORE, "忽略(&I)", QMessageBox::AcceptRole};

std::vector<ButtonSpec> buttonsOf(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE:
      return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL:
      return {kYes, kNo, kCancel};
    case MB_YESNO:
      return {kYes, kNo};
    case MB_RETRYCANCEL:
      return {kRetry, kCancel};
    default:
      return {kOk};
  }
}

QMessageBox::Icon iconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Esc answers cancel where there is one, else the safe "no", else the only button.
int escapeAnswerOf(const std::vector<ButtonSpec>& buttons) {
  int answer = buttons.front().answer;
  for (const ButtonSpec& b : buttons) {
    if (b.answer == IDCANCEL) return IDCANCEL;
    if (b.answer == IDNO || b.answer == IDABORT) answer = b.answer;
  }
  return answer;
}

}  // namespace

std::unique_ptr<QMessageBox> buildMessageBox(QWidget* parent, const QString& text, const QString& caption,
                                             unsigned flags) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(caption);
  box->setText(text);
  box->setIcon(iconOf(flags));
  const std::vector<ButtonSpec> buttons = buttonsOf(flags);
  const int escapeAnswer = escapeAnswerOf(buttons);
  const size_t defaultIndex = std::min<size_t>((flags >> 8) & 0xF, buttons.size() - 1);
  for (size_t i = 0; i < buttons.size(); ++i) {
    QPushButton* button = box->addButton(QString::fromUtf8(buttons[i].text), buttons[i].role);
    button->setProperty(kAnswerProperty, buttons[i].answer);
    if (i == defaultIndex) box->setDefaultButton(button);
    if (buttons[i].answer == escapeAnswer) box->setEscapeButton(button);
  }
  return box;
}

int messageBoxAnswer(const QMessageBox& box) {
  const QAbstractButton* clicked = box.clickedButton();
  if (!clicked) clicked = box.escapeButton();
  return clicked ? clicked->property(kAnswerProperty).toInt() : IDCANCEL;
}

namespace {
QString& storedApplicationTitle() {
  static QString title;
  return title;
}
}  // namespace

void setApplicationTitle(const QString& title) { storedApplicationTitle() = title; }

QString applicationTitle() { return storedApplicationTitle(); }

void fixDialogSize(QWidget& dialog) {
  const QSize size = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
  dialog.setFixedSize(size.expandedTo(dialog.minimumSize()).expandedTo(dialog.minimumSizeHint()));
}

namespace {

struct BoxOwnerChoice {
  QPointer<const QObject> context;
  std::function<QWidget*()> choose;
};

BoxOwnerChoice& boxOwnerChoice() {
  static BoxOwnerChoice choice;
  return choice;
}

// True when owner is widget or owns it through widget's line of parents,
// across windows.
bool isOwnedBy(const QWidget* widget, const QWidget* owner) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w == owner) return true;
  return false;
}

template <class T>
void dropDeleted(std::vector<QPointer<T>>& list) {
  std::erase_if(list, [](const QPointer<T>& entry) { return !entry; });
}

template <class T>
bool contains(const std::vector<QPointer<T>>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

int areaOf(const QRegion& region) {
  int area = 0;
  for (const QRect& rect : region) area += rect.width() * rect.height();
  return area;
}

// Places window where the windows above it leave the most of it in sight on
// its screen's free area: where it is, or beside them (to the left, right,
// above or below, as far into that area as it fits), the nearest of the places
// where as much shows.
void placeInSight(QWidget& window, const std::vector<QPointer<QWidget>>& above) {
  QRegion covering;
  for (const QPointer<QWidget>& other : above)
    if (other && other->isVisible()) covering += other->frameGeometry();
  const QRect frame = window.frameGeometry();
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!covering.intersects(frame) || !screen) return;
  const QRect area = screen->availableGeometry();
  const QRect around = covering.boundingRect();
  const auto fitted = [&](int left, int top) {
    return QPoint(std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                  std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
  };
  const QPoint places[] = {frame.topLeft(), fitted(around.left() - frame.width(), frame.top()),
                           fitted(around.right() + 1, frame.top()), fitted(frame.left(), around.top() - frame.height()),
                           fitted(frame.left(), around.bottom() + 1)};
  const auto inSight = [&](QPoint place) { return areaOf((QRegion(QRect(place, frame.size())) & area) - covering); };
  const auto distance = [&](QPoint place) { return (place - frame.topLeft()).manhattanLength(); };
  QPoint best = frame.topLeft();
  for (const QPoint place : places)
    if (inSight(place) > inSight(best) || (inSight(place) == inSight(best) && distance(place) < distance(best)))
      best = place;
  window.move(best);
}

class BoxKeeper;

// What the boxes asking on the main thread keep while they ask. A window
// that closes for good meanwhile (it deletes itself on close) leaves the
// boxes over it at once, and is freed only once the outermost box has
// returned and its caller has gone back to the event loop: whoever asked a
// box may still use the window when the box returns. It also keeps the order
// in which modal windows showed, so that a box that moves stays beneath
// those asked after it.
class BoxesAsking final : public QObject {
 public:
  static BoxesAsking& instance() {
    static BoxesAsking asking;
    return asking;
  }

  void enter(BoxKeeper& keeper) {
    if (keepers_.empty()) QCoreApplication::instance()->installEventFilter(this);
    keepers_.push_back(&keeper);
  }

  void leave(BoxKeeper& keeper) {
    std::erase(keepers_, &keeper);
    if (!keepers_.empty()) return;
    QCoreApplication::instance()->removeEventFilter(this);
    closing_.clear();
    modals_.clear();
    for (const QPointer<QWidget>& window : std::exchange(held_, {}))
      if (window) window->deleteLater();
  }

  // The first window of widget's line of owners (itself included) that
  // closed for good while boxes asked and is not freed yet; null when none.
  QWidget* goneOwnerOf(QWidget* widget) const {
    for (QWidget* owner = widget; owner; owner = owner->parentWidget())
      if (contains(gone_, owner)) return owner;
    return nullptr;
  }

  // The modal windows shown after window and shown still, in that order.
  std::vector<QPointer<QWidget>> shownAfter(const QWidget& window) const {
    const auto at = std::find(modals_.begin(), modals_.end(), &window);
    if (at == modals_.end()) return {};
    std::vector<QPointer<QWidget>> after(std::next(at), modals_.end());
    std::erase_if(after, [](const QPointer<QWidget>& shown) { return !shown || !shown->isVisible(); });
    return after;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  BoxesAsking() = default;
  void windowGoes(QWidget& window);
  void modalHidden(QWidget& window);
  // Tells each box asking, outermost first, while it asks.
  template <class F>
  void tellKeepers(F tell) {
    for (BoxKeeper* keeper : std::vector<BoxKeeper*>(keepers_))
      if (std::find(keepers_.begin(), keepers_.end(), keeper) != keepers_.end()) tell(*keeper);
  }

  std::vector<BoxKeeper*> keepers_;         // the outermost box first
  std::vector<QPointer<QWidget>> closing_;  // windows told to close
  std::vector<QPointer<QWidget>> gone_;     // closed for good, until freed
  std::vector<QPointer<QWidget>> held_;     // of those, the ones whose deletion waits
  std::vector<QPointer<QWidget>> modals_;   // modal windows in the order they showed
};

// Keeps a box asking while the windows it was opened over go. A window's
// destroyed signal comes before it frees its children, so the box leaves it
// in time; a window that closes for good is left at once. Moving a box hides
// it, which ends its exec: the box is shown again at once (its own set-up on
// showing does not run again) and execBox asks on. Modal windows asked after
// the box stay above it: until they have gone it shows without its modality.
// A box that moved above the next owner keeps in sight beside the modal
// windows above it that are not its own, those shown then and those shown
// later, wherever they are centred.
class BoxKeeper final : public QObject {
 public:
  explicit BoxKeeper(QDialog& box) : box_(box), asking_(BoxesAsking::instance()) {
    connect(&box, &QDialog::finished, this, [this] { answered = true; });
    asking_.enter(*this);
    leaveGoneOwners();
    watchOwners();
  }
  ~BoxKeeper() override { asking_.leave(*this); }
  BoxKeeper(const BoxKeeper&) = delete;
  BoxKeeper& operator=(const BoxKeeper&) = delete;

  bool moved = false;     // the box's exec was ended by a move
  bool answered = false;  // the box was answered (QDialog::done)

  // The window is one of the box's owners: it goes (for good).
  void ownerGoesIfOwns(QWidget& window) {
    if (contains(owners_, &window)) ownerGoes(window);
  }

  // A modal window showed, placed: the box keeps in sight if it moved.
  void modalShown(QWidget& shown) {
    if (!alive_ || !tookNextOwner_ || &shown == &box_ || isOwnedBy(&shown, &box_)) return;
    if (beneathNewer_) above_.emplace_back(&shown);
    placeInSight(box_, windowsAbove());
  }

  // A modal window hid: once those asked after the box have gone, the box
  // takes its modality back, above the rest.
  void modalHidden(const QWidget& hidden) {
    if (!alive_ || !beneathNewer_) return;
    std::erase_if(
        above_, [&](const QPointer<QWidget>& window) { return !window || window == &hidden || !window->isVisible(); });
    if (!above_.empty()) return;
    beneathNewer_ = false;
    box_.hide();
    box_.setWindowModality(modality_);
    showAgain();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return watched == &box_ && event->type() == QEvent::Show;
  }

 private:
  void watchOwners() {
    for (const QMetaObject::Connection& watch : watches_) disconnect(watch);
    watches_.clear();
    owners_.clear();
    for (QWidget* owner = box_.parentWidget(); owner; owner = owner->parentWidget()) {
      owners_.emplace_back(owner);
      watches_.push_back(connect(owner, &QObject::destroyed, this,
                                 [this](QObject* dying) { ownerGoes(*static_cast<QWidget*>(dying)); }));
    }
  }

  // A box asked over a window closed for good opens where it would move to.
  void leaveGoneOwners() {
    if (QWidget* gone = asking_.goneOwnerOf(box_.parentWidget())) box_.setParent(nextOwner(*gone), box_.windowFlags());
  }

  void ownerGoes(QWidget& dying) {
    if (!alive_) return;
    const bool shown = box_.isVisible();
    std::vector<QPointer<QWidget>> above = beneathNewer_ ? above_ : asking_.shownAfter(box_);
    if (isOwnedBy(&box_, &dying)) {
      QWidget* next = nextOwner(dying);
      box_.setParent(next, box_.windowFlags());
      centreOver(box_, next);
      tookNextOwner_ = true;
    } else if (shown) {
      box_.hide();  // a box it was asked over moved: it goes above that one again
    }
    if (shown) {
      moved = true;
      if (!above.empty() && !beneathNewer_) {
        beneathNewer_ = true;
        modality_ = box_.windowModality();
        box_.setWindowModality(Qt::NonModal);
      }
      above_ = std::move(above);
      if (tookNextOwner_) placeInSight(box_, windowsAbove());
      showAgain();
    }
    watchOwners();
  }

  // The modal windows above the box, other than its own.
  std::vector<QPointer<QWidget>> windowsAbove() const {
    std::vector<QPointer<QWidget>> above = beneathNewer_ ? above_ : asking_.shownAfter(box_);
    std::erase_if(above, [&](const QPointer<QWidget>& window) { return !window || isOwnedBy(window, &box_); });
    return above;
  }

  // Shows the box again without its own set-up on showing.
  void showAgain() {
    box_.installEventFilter(this);
    box_.show();
    box_.removeEventFilter(this);
  }

  QWidget* nextOwner(QWidget& dying) const {
    const auto usable = [&](QWidget* window) {
      return window && !isOwnedBy(window, &dying) && !isOwnedBy(window, &box_) && !asking_.goneOwnerOf(window);
    };
    if (QWidget* chosen = boxOwner(); usable(chosen)) return chosen;
    for (QWidget* owner = dying.parentWidget(); owner; owner = owner->parentWidget())
      if (usable(owner->window())) return owner->window();
    return nullptr;
  }

  QDialog& box_;
  const QPointer<QDialog> alive_{&box_};  // the box was not deleted as it asked
  BoxesAsking& asking_;
  std::vector<QMetaObject::Connection> watches_;
  std::vector<QPointer<QWidget>> owners_;
  bool tookNextOwner_ = false;  // it moved above the next owner
  // Shown beneath the modal windows asked after it, without its modality.
  bool beneathNewer_ = false;
  std::vector<QPointer<QWidget>> above_;
  Qt::WindowModality modality_ = Qt::ApplicationModal;
};

bool BoxesAsking::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Close && type != QEvent::Show && type != QEvent::ShowToParent && type != QEvent::Hide &&
      type != QEvent::DeferredDelete)
    return false;
  auto* window = qobject_cast<QWidget*>(watched);
  if (!window || !window->isWindow()) return false;
  switch (type) {
    case QEvent::Close:
      dropDeleted(closing_);
      if (!contains(closing_, window)) closing_.emplace_back(window);
      return false;
    case QEvent::Show:
      if (window->isModal()) {
        std::erase(modals_, window);
        modals_.emplace_back(window);
      }
      return false;
    case QEvent::ShowToParent:  // after the window's own show event placed it
      if (window->isModal()) tellKeepers([&](BoxKeeper& keeper) { keeper.modalShown(*window); });
      return false;
    case QEvent::Hide:
      // Closed, it deletes itself now: the hide comes before the deletion is asked.
      if (contains(closing_, window) && window->testAttribute(Qt::WA_DeleteOnClose)) windowGoes(*window);
      if (contains(modals_, window)) modalHidden(*window);
      return false;
    case QEvent::DeferredDelete:
      if (!contains(closing_, window)) return false;
      if (!contains(held_, window)) held_.emplace_back(window);
      windowGoes(*window);
      return true;
    default:
      return false;
  }
}

void BoxesAsking::windowGoes(QWidget& window) {
  if (contains(gone_, &window)) return;
  dropDeleted(gone_);
  gone_.emplace_back(&window);
  // Outermost first: a box asked over another one goes above it again.
  tellKeepers([&](BoxKeeper& keeper) { keeper.ownerGoesIfOwns(window); });
}

void BoxesAsking::modalHidden(QWidget& window) {
  std::erase(modals_, &window);
  dropDeleted(modals_);
  tellKeepers([&](BoxKeeper& keeper) { keeper.modalHidden(window); });
}

}  // namespace

void setBoxOwnerChoice(QObject& context, std::function<QWidget*()> choice) {
  boxOwnerChoice() = {&context, std::move(choice)};
}

void endBoxOwnerChoice(const QObject& context) {
  if (boxOwnerChoice().context == &context) boxOwnerChoice() = {};
}

QWidget* boxOwner(QWidget* fallback) {
  const BoxOwnerChoice& choice = boxOwnerChoice();
  QWidget* chosen = choice.context && choice.choose ? choice.choose() : nullptr;
  return chosen ? chosen : fallback;
}

int execBox(QDialog& box) {
  // A box that deletes itself on close goes once answered, not at a move.
  const bool deleteOnClose = box.testAttribute(Qt::WA_DeleteOnClose);
  box.setAttribute(Qt::WA_DeleteOnClose, false);
  // A file dialog of Qt's own: one of the desktop's cannot move.
  if (auto* files = qobject_cast<QFileDialog*>(&box)) files->setOption(QFileDialog::DontUseNativeDialog);
  const QPointer<QDialog> alive(&box);
  int result = QDialog::Rejected;
  {
    BoxKeeper keeper(box);
    do {
      keeper.moved = false;
      keeper.answered = false;
      result = box.exec();
    } while (alive && keeper.moved && !keeper.answered);
  }
  if (deleteOnClose) delete alive.data();
  return result;
}

int messageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
  const std::unique_ptr<QMessageBox> box = buildMessageBox(parent, text, caption, flags);
  execBox(*box);
  return messageBoxAnswer(*box);
}

bool inputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(value);
  dialog.setOkButtonText(QStringLiteral("确定"));
  dialog.setCancelButtonText(QStringLiteral("取消"));
  if (execBox(dialog) != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}

QStringList toQtFilters(const QString& filter) {
  QStringList result;
  const QStringList parts = filter.split(QLatin1Char('|'));
  if (filter.isEmpty()) return result;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    const QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QStringLiteral("*");
    const QString spaced = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    const QString shownPatterns = QLatin1Char('(') + patterns + QLatin1Char(')');
    if (description.endsWith(shownPatterns)) description.chop(shownPatterns.size());
    description = description.trimmed();
    result << (description.isEmpty() ? QLatin1Char('(') + spaced + QLatin1Char(')')
                                     : description + QStringLiteral(" (") + spaced + QLatin1Char(')'));
  }
  return result;
}

int filterIndexOf(const QStringList& qtFilters, const QString& chosen) { return int(qtFilters.indexOf(chosen)) + 1; }

void centreOver(QWidget& window, const QWidget* owner) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  const QRect area = owner && owner != &window ? owner->frameGeometry()
                     : screen                  ? screen->availableGeometry()
                                               : QRect();
  if (!area.isValid()) return;
  QRect frame = window.frameGeometry();
  frame.moveCenter(area.center());
  window.move(frame.topLeft());
}

}  // namespace qxui
