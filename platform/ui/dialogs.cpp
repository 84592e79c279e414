#include "platform/ui/dialogs.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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

// Keeps a box asking while the windows it was opened over go. A window's
// destroyed signal comes before it frees its children, so the box leaves it
// in time. Moving a box hides it, which ends its exec: the box is shown again
// at once (its own set-up on showing does not run again) and execBox asks on.
class BoxKeeper final : public QObject {
 public:
  explicit BoxKeeper(QDialog& box) : box_(box) {
    connect(&box, &QDialog::finished, this, [this] { answered = true; });
    watchOwners();
  }

  bool moved = false;     // the box's exec was ended by a move
  bool answered = false;  // the box was answered (QDialog::done)

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return watched == &box_ && event->type() == QEvent::Show;
  }

 private:
  void watchOwners() {
    for (const QMetaObject::Connection& watch : watches_) disconnect(watch);
    watches_.clear();
    for (QWidget* owner = box_.parentWidget(); owner; owner = owner->parentWidget())
      watches_.push_back(connect(owner, &QObject::destroyed, this,
                                 [this](QObject* dying) { ownerGoes(*static_cast<QWidget*>(dying)); }));
  }

  void ownerGoes(QWidget& dying) {
    const bool shown = box_.isVisible();
    if (isOwnedBy(&box_, &dying)) {
      QWidget* next = nextOwner(dying);
      box_.setParent(next, box_.windowFlags());
      centreOver(box_, next);
    } else if (shown) {
      box_.hide();  // a box it was asked over moved: it goes above that one again
    }
    if (shown) {
      moved = true;
      box_.installEventFilter(this);
      box_.show();
      box_.removeEventFilter(this);
    }
    watchOwners();
  }

  QWidget* nextOwner(QWidget& dying) const {
    const auto usable = [&](QWidget* window) {
      return window && !isOwnedBy(window, &dying) && !isOwnedBy(window, &box_);
    };
    if (QWidget* chosen = boxOwner(); usable(chosen)) return chosen;
    for (QWidget* owner = dying.parentWidget(); owner; owner = owner->parentWidget())
      if (usable(owner->window())) return owner->window();
    return nullptr;
  }

  QDialog& box_;
  std::vector<QMetaObject::Connection> watches_;
};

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
  BoxKeeper keeper(box);
  const QPointer<QDialog> alive(&box);
  int result = QDialog::Rejected;
  do {
    keeper.moved = false;
    keeper.answered = false;
    result = box.exec();
  } while (alive && keeper.moved && !keeper.answered);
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
