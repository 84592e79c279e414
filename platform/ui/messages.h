// Private window messages between the views: a message number and two
// pointer-sized values delivered to a QObject as a custom event.
//
// The event type is a fixed number, not a registered one, so that a message
// means the same in every module whatever order they load in.
#pragma once

#include <QEvent>
#include <cstdint>
#include <functional>

class QObject;

namespace qxui {

inline constexpr QEvent::Type kWindowMessageEvent = QEvent::Type(QEvent::User + 0x400);

// WM_USER: private message numbers start here.
inline constexpr uint32_t WM_USER = 0x400;

class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(uint32_t msg, intptr_t wParam, intptr_t lParam)
      : QEvent(kWindowMessageEvent), msg(msg), wParam(wParam), lParam(lParam) {}

  const uint32_t msg;
  const intptr_t wParam;
  const intptr_t lParam;
  // Answer of a sent message; the receiver sets it.
  intptr_t result = 0;
};

// The message inside an event, or null when the event is none.
inline WindowMessageEvent* windowMessage(QEvent* event) {
  return event && event->type() == kWindowMessageEvent ? static_cast<WindowMessageEvent*>(event) : nullptr;
}

// Queues the message for the receiver's thread; false when there is no receiver.
bool postMessage(QObject* receiver, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);

// Delivers the message and answers the receiver's result. On the receiver's
// own thread it runs at once; from another thread it waits until the
// receiver's thread has handled it (0 when the receiver is gone by then). A
// send to the main thread that is waiting when the application object goes,
// or comes later, ends at once with 0.
intptr_t sendMessage(QObject* receiver, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);

// Keeps the calling thread's events flowing until `finished` answers true or
// the time runs out (a negative timeout waits without limit). Answers
// whether it finished. Windows stay responsive while a task runs elsewhere.
// A quit of the application asked meanwhile does not end the wait.
bool waitWhilePumping(const std::function<bool()>& finished, int timeoutMs = -1);

// Whether a waitWhilePumping runs on the calling thread.
bool waitRunning();
// Runs `then` once no waitWhilePumping runs on the calling thread: at once
// when none does, else when the outermost one returns.
void afterWaits(std::function<void()> then);

}  // namespace qxui
