#include "platform/ui/messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace qxui {

bool postMessage(QObject* receiver, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (!receiver) return false;
  QCoreApplication::postEvent(receiver, new WindowMessageEvent(msg, wParam, lParam));
  return true;
}

intptr_t sendMessage(QObject* receiver, uint32_t msg, intptr_t wParam, intptr_t lParam) {
  if (!receiver) return 0;
  WindowMessageEvent event(msg, wParam, lParam);
  if (receiver->thread() == QThread::currentThread()) {
    QCoreApplication::sendEvent(receiver, &event);
    return event.result;
  }
  // The call runs in the receiver's thread; should the receiver be deleted
  // before that, the call is dropped and the wait ends all the same.
  QMetaObject::invokeMethod(
      receiver, [receiver, &event] { QCoreApplication::sendEvent(receiver, &event); }, Qt::BlockingQueuedConnection);
  return event.result;
}

bool waitWhilePumping(const std::function<bool()>& finished, int timeoutMs) {
  if (finished()) return true;
  const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (finished() || deadline.hasExpired()) loop.quit();
  });
  poll.start(5);
  loop.exec();
  return finished();
}

}  // namespace qxui
