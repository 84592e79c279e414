// Typing as a user types, for tests of the keyboard query tool over a view:
// keys that the window system hands to the window they were typed in, the
// next one only a turn of the event loop after the last (the query tool that
// the first key opens has not had the focus yet), and a wait for the typing
// to settle that closes every query tool still open, keeping what it held.
#pragma once

#include "plugins/tools/un_QueryTool.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <vector>

namespace query_test {

// The query tool showing, if any.
inline TdlgQueryTool* ShownTool() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* tool = dynamic_cast<TdlgQueryTool*>(widget); tool && tool->isVisible()) return tool;
  return nullptr;
}

// One key: its code and the text it types.
struct TKey {
  int Key;
  QString Text;
};

// Digits, Latin letters and "\r" (Enter).
inline std::vector<TKey> KeysOf(const QString& Typed) {
  std::vector<TKey> keys;
  for (QChar c : Typed) {
    if (c == u'\r')
      keys.push_back({Qt::Key_Return, QStringLiteral("\r")});
    else if (c.isLetter())
      keys.push_back({Qt::Key_A + (c.toUpper().unicode() - u'A'), QString(c)});
    else
      keys.push_back({c.unicode(), QString(c)});
  }
  return keys;
}

inline void PressAndRelease(QWindow* Window, const TKey& Key) {
  if (Window) qt_handleKeyEvent(Window, QEvent::KeyPress, Key.Key, Qt::NoModifier, Key.Text);
  if (Window) qt_handleKeyEvent(Window, QEvent::KeyRelease, Key.Key, Qt::NoModifier, Key.Text);
}

// Types the keys into Window, the window that had the focus when they were
// typed: each is pressed and released through the window system one turn of
// the event loop after the one before. AllAtOnce: all are queued before the
// first is handled, as a burst the window system read in one go.
inline void TypeInto(QWindow* Window, const QString& Typed, bool AllAtOnce = false) {
  struct TTyping {
    QPointer<QWindow> Window;
    std::vector<TKey> Keys;
    // Presses the key at At, then queues the next one.
    static void PressFrom(const std::shared_ptr<const TTyping>& Self, std::size_t At) {
      if (At == Self->Keys.size()) return;
      PressAndRelease(Self->Window, Self->Keys[At]);
      QMetaObject::invokeMethod(
          qApp, [Self, At] { PressFrom(Self, At + 1); }, Qt::QueuedConnection);
    }
  };
  const auto typing = std::make_shared<const TTyping>(TTyping{Window, KeysOf(Typed)});
  if (!AllAtOnce) {
    QMetaObject::invokeMethod(
        qApp, [typing] { TTyping::PressFrom(typing, 0); }, Qt::QueuedConnection);
    return;
  }
  for (const TKey& key : typing->Keys)
    QMetaObject::invokeMethod(
        qApp, [typing, key] { PressAndRelease(typing->Window, key); }, Qt::QueuedConnection);
}

// Types the keys as a keyboard does, MsPerKey apart: each reaches the window
// that has the focus as it is pressed (a query tool that opened takes the
// focus a moment after it shows).
inline void TypeLikeAKeyboard(const QString& Typed, int MsPerKey) {
  const auto keys = std::make_shared<const std::vector<TKey>>(KeysOf(Typed));
  for (std::size_t at = 0; at < keys->size(); ++at)
    QTimer::singleShot(static_cast<int>(at) * MsPerKey, qApp,
                       [keys, at] { PressAndRelease(QGuiApplication::focusWindow(), (*keys)[at]); });
}

// Runs the event loop until the typing has settled: a probe posted once a
// turn of the loop counts the turns in which nothing the typing drives
// happened (no key, composition, queued call, window shown or hidden). After
// two quiet turns a query tool that shows has its caption kept and is closed
// with Esc; with none showing, the typing has settled.
// Keys typed into a web page come back from the page's own process, turns
// later: Until, when set, must hold (the keys have come back) before quiet
// turns count; a page that keeps them ends the wait after WaitMs.
class TTypingSettles final : public QObject {
 public:
  TTypingSettles() { qApp->installEventFilter(this); }
  ~TTypingSettles() override { qApp->removeEventFilter(this); }

  QStringList Closed;  // captions of the tools closed
  std::function<bool()> Until;
  int WaitMs = 30000;

  // False when the typing never settles (a bound on the turns ends the wait,
  // so that a broken test fails instead of hanging).
  bool Run() {
    QEventLoop loop;
    Loop = &loop;
    Turns = 0;
    Arrived = false;
    Waiting.setRemainingTime(WaitMs);
    Probe();
    loop.exec();
    Loop = nullptr;
    return Settled;
  }

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::InputMethod:
      case QEvent::MetaCall:
      case QEvent::Show:
      case QEvent::Hide:
        ++Activity;
        break;
      default:
        break;
    }
    return false;
  }
  bool event(QEvent* Event) override {
    if (Event->type() != kProbe) return QObject::event(Event);
    QuietTurns = Activity == Seen ? QuietTurns + 1 : 0;
    Seen = Activity;
    Arrived = Arrived || !Until || Until() || Waiting.hasExpired();
    if (QuietTurns >= 2 && Arrived) {
      if (TdlgQueryTool* tool = ShownTool()) {
        Closed << tool->windowTitle();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(tool, &escape);
      } else {
        Settled = true;
        Loop->quit();
        return true;
      }
    }
    if (++Turns > 100000 && Arrived) {
      Loop->quit();
      return true;
    }
    Probe();
    return true;
  }

 private:
  static constexpr QEvent::Type kProbe = QEvent::User;
  void Probe() { QCoreApplication::postEvent(this, new QEvent(kProbe)); }

  QEventLoop* Loop = nullptr;
  QDeadlineTimer Waiting;
  bool Arrived = false;  // Until has held (or the wait for it ended)
  long Activity = 0, Seen = -1;
  int QuietTurns = 0, Turns = 0;
  bool Settled = false;
};

}  // namespace query_test
