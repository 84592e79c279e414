// Records and answers the message boxes that open while a test runs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace qxtest {

// While it lives, every message box that opens is recorded (text and
// caption) and answered with the button whose text is `Answer` (its default
// button when empty).
class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(QString Answer = {}) : answer(std::move(Answer)) {
    QObject::connect(&timer, &QTimer::timeout, [this] { closeOpenBox(); });
    timer.start(5);
  }
  QStringList Texts;
  QStringList Captions;

 private:
  void closeOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->isHidden()) return;
    Texts << box->text();
    Captions << box->windowTitle();
    QAbstractButton* button = box->defaultButton();
    for (auto* candidate : box->buttons())
      if (!answer.isEmpty() && candidate->text() == answer) button = candidate;
    if (!button && !box->buttons().isEmpty()) button = box->buttons().front();
    button->click();
  }

  QString answer;
  QTimer timer;
};

}  // namespace qxtest
